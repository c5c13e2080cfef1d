#pragma once
// The list's row for a folder that could not be loaded: a message and the error's description,
// each on as many lines as it needs. One layout places the texts and measures the row's height
// (the space below the description equals the message's distance from the top). Main thread only.

#include "Source/ui-framework/OVTableViewCell.h"

#include <memory>
#include <string>

namespace ui {
class Label;
}
class OVLayout;

class OVBrowseErrorTableViewCell : public OVTableViewCell {
public:
    explicit OVBrowseErrorTableViewCell(Style style = Style::Default, std::string reuseIdentifier = "");
    const char* className() const override { return "OVBrowseErrorTableViewCell"; }

    const std::shared_ptr<ui::Label>& messageLabel() const { return messageLabel_; }
    const std::shared_ptr<ui::Label>& descriptionLabel() const { return descriptionLabel_; }
    // Plain text, never markup or a format.
    std::string errorMessage() const;
    void setErrorMessage(const std::string& text);
    std::string errorDescription() const;
    void setErrorDescription(const std::string& text);

    float verticalMargin() const { return verticalMargin_; }
    // Drops the built layout.
    void setVerticalMargin(float v);
    float horizontalMargin() const { return horizontalMargin_; }
    void setHorizontalMargin(float v) { horizontalMargin_ = v; }
    float spacing() const { return spacing_; }
    void setSpacing(float v) { spacing_ = v; }

    // The height the layout needs at that width.
    float cellHeightForWidth(float width);
    const std::shared_ptr<OVLayout>& layout();
    void layoutSubviews() override;

private:
    std::shared_ptr<ui::Label> messageLabel_;
    std::shared_ptr<ui::Label> descriptionLabel_;
    std::shared_ptr<OVLayout> layout_;
    float verticalMargin_ = 0;
    float horizontalMargin_ = 0;
    float spacing_ = 0;
};
