#pragma once
// The section header of home-style tables: a title and an optional toggle button on tinted
// glass over the home background. Three tint strips (behind the title, behind the button, and
// the gap between) lie in the see-through background; with a button a one-pixel clear line
// parts the two tinted areas, and the button's strip clears while a finger is on the button.
// Main thread only.

#include "Platform/Graphics/Color.h"
#include "Platform/UI/TableHeaderFooterView.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace ui {
class Button;
class Label;
}
class OVHomeBackgroundOverlayView;
class OVLayout;

class OVHomeTableViewHeaderView : public ui::TableHeaderFooterView {
public:
    using ButtonAction = std::function<void(OVHomeTableViewHeaderView& header)>;

    static std::shared_ptr<OVHomeTableViewHeaderView> make(const std::string& reuseIdentifier);
    struct Token {
    private:
        Token() = default;
        friend class OVHomeTableViewHeaderView;
    };
    OVHomeTableViewHeaderView(Token, std::string reuseIdentifier);
    const char* className() const override { return "OVHomeTableViewHeaderView"; }

    // Each setter drops the layout and asks for a new pass. Texts are shown as they are.
    std::string title() const;
    void setTitle(const std::string& title);
    void setButtonTitle(std::optional<std::string> title);
    void setButtonTitleSelected(std::optional<std::string> title);
    bool buttonSelected() const;
    void setButtonSelected(bool selected);
    void setButtonAction(ButtonAction action);
    double sideMargin() const { return sideMargin_; }
    void setSideMargin(double margin);
    // nullopt: the home background's tint.
    std::optional<gfx::Color> backgroundTintColor() const;
    void setBackgroundTintColor(std::optional<gfx::Color> color);

    const std::shared_ptr<ui::Label>& titleLabel() const { return label_; }
    const std::shared_ptr<ui::Button>& button() const { return button_; }
    const std::shared_ptr<OVHomeBackgroundOverlayView>& backgroundOverlayView() const { return overlay_; }
    const std::shared_ptr<ui::View>& backgroundTintLabel() const { return tintLabel_; }
    const std::shared_ptr<ui::View>& backgroundTintButton() const { return tintButton_; }
    const std::shared_ptr<ui::View>& backgroundTintSpace() const { return tintSpace_; }
    bool backgroundRegisteredForLayoutUpdates() const { return registered_; }

    void prepareForReuse() override;
    void layoutSubviews() override;
    void didMoveToWindow() override;

private:
    void setUp();
    void invalidate();
    bool buttonHasTitle() const;
    // The rules the title, the button and the strips are placed by in the content view; made
    // when missing, dropped whenever the content changes.
    const std::shared_ptr<OVLayout>& layout();

    std::shared_ptr<OVLayout> layout_;
    std::shared_ptr<OVHomeBackgroundOverlayView> overlay_;
    std::shared_ptr<ui::View> tintLabel_, tintButton_, tintSpace_;
    std::shared_ptr<ui::Label> label_;
    std::shared_ptr<ui::Button> button_;
    bool registered_ = false;
    ButtonAction buttonAction_;
    double sideMargin_ = 0;
};
