#pragma once
// The section header of the conversion queue: a title and an optional toggle button on a
// translucent tint, so that what lies behind the table shows through. It has the interface of
// the home pane's see-through header (title, button titles, selected state, button action) and
// stands in for it on this screen. Main thread only.

#include "Platform/UI/Button.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/TableHeaderFooterView.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

class OVConversionQueueHeaderView : public ui::TableHeaderFooterView {
public:
    using ButtonAction = std::function<void(OVConversionQueueHeaderView& header)>;
    // The tint over the background: black at this opacity.
    static constexpr double kTintAlpha = 0.35;

    explicit OVConversionQueueHeaderView(std::string reuseIdentifier = "");
    const char* className() const override { return "OVConversionQueueHeaderView"; }

    std::string title() const { return label_->text(); }
    void setTitle(const std::string& title);
    // No title (nullopt) hides the button.
    void setButtonTitle(std::optional<std::string> title);
    void setButtonTitleSelected(std::optional<std::string> title);
    bool buttonSelected() const { return button_->isSelected(); }
    void setButtonSelected(bool selected);
    void setButtonAction(ButtonAction action) { buttonAction_ = std::move(action); }
    const std::shared_ptr<ui::Label>& titleLabel() const { return label_; }
    const std::shared_ptr<ui::Button>& button() const { return button_; }
    float sideMargin() const { return sideMargin_; }
    void setSideMargin(float margin);

    void prepareForReuse() override;
    void layoutSubviews() override;

private:
    void buttonTapped();

    std::shared_ptr<ui::View> tint_;
    std::shared_ptr<ui::Label> label_;
    std::shared_ptr<ui::Button> button_;
    std::optional<std::string> buttonTitle_;
    ButtonAction buttonAction_;
    float sideMargin_ = 15;
};
