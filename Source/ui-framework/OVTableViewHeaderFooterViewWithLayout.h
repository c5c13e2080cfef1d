#pragma once
// A table header or footer whose content view is placed by a frame layout; it measures its
// height for a width with the layout's content-size actions.

#include "Source/ui-framework/OVLayout.h"

#include "Platform/UI/TableHeaderFooterView.h"

#include <memory>
#include <string>

class OVTableViewHeaderFooterViewWithLayout : public ui::TableHeaderFooterView {
public:
    explicit OVTableViewHeaderFooterViewWithLayout(std::string reuseIdentifier = "");
    const char* className() const override { return "OVTableViewHeaderFooterViewWithLayout"; }

    const std::shared_ptr<OVLayout>& layout() const { return layout_; }
    // The platform's layout, then the layout in the content view.
    void layoutSubviews() override;
    float headerFooterHeightForWidth(float width);

private:
    std::shared_ptr<OVLayout> layout_;
};
