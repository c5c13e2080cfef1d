#pragma once
// A table cell whose content view is placed by a frame layout; it measures its height for a
// width with the layout's content-size actions.

#include "Source/ui-framework/OVLayout.h"
#include "Source/ui-framework/OVTableViewCell.h"

#include <memory>
#include <string>

class OVTableViewCellWithLayout : public OVTableViewCell {
public:
    explicit OVTableViewCellWithLayout(Style style = Style::Default, std::string reuseIdentifier = "");
    const char* className() const override { return "OVTableViewCellWithLayout"; }

    const std::shared_ptr<OVLayout>& layout() const { return layout_; }
    // The platform's layout, then the layout in the content view.
    void layoutSubviews() override;
    float cellHeightForWidth(float width);

private:
    std::shared_ptr<OVLayout> layout_;
};
