#pragma once
// A button row of the phone menu: a title on the left and the current value on the right.
// Selected, it becomes a title bar with the title centred and a "Back" button. A touch presses
// the row (half alpha) while it stays within 20 pt of the row, and lifting it there selects the
// row. Sizes come from the stylesheet (0 without one). Main thread only.

#include "Source/player/OVVideoDetailPhoneMenuControllerItem.h"

#include <memory>
#include <string>

namespace ui {
class Button;
class Label;
class Touch;
}  // namespace ui
class OVLayout;

class OVVideoDetailInitialMenuControllerButtonItem : public OVVideoDetailPhoneMenuControllerItem {
public:
    // How far around the row a touch still counts as on it; the row's fly-in.
    static constexpr double kTouchSlop = 20;
    static constexpr double kFlyInDuration = 0.5;
    static constexpr double kPressedAlpha = 0.5;

    // initWithTitle:initialAnimationDelay: (the row comes whole from here; the title is plain text).
    static std::shared_ptr<OVVideoDetailInitialMenuControllerButtonItem> create(const std::string& title,
                                                                               double initialAnimationDelay);
    explicit OVVideoDetailInitialMenuControllerButtonItem(double initialAnimationDelay);  // use create()
    const char* className() const override { return "OVVideoDetailInitialMenuControllerButtonItem"; }

    std::string value() const;
    // Plain text.
    void setValue(const std::string& value);
    std::string title() const;
    double initialAnimationDelay() const { return initialAnimationDelay_; }

    void layoutSubviews() override;
    // The alphas of the look (run on every layout pass).
    void updateAlpha();
    void itemDidChange() override;
    void performSelectionAnimation() override;
    void performDeselectionAnimation() override;
    void performInitialAnimation() override;
    std::string menuTitle() const override { return title(); }
    const std::shared_ptr<OVLayout>& layout();
    gfx::Size intrinsicContentSize() const override;

    // A touch counts while the row is not selected and the touch lies within the row's bounds
    // grown by 20 pt on every side (edges included).
    bool touchInView(const ui::Touch& touch) const;
    bool pointInView(gfx::Point point) const;
    void setPressed(bool pressed);
    bool beginTracking(const ui::Touch& touch, const ui::Event* event) override;
    bool continueTracking(const ui::Touch& touch, const ui::Event* event) override;
    void endTracking(const ui::Touch* touch, const ui::Event* event) override;
    void cancelTracking(const ui::Event* event) override;

    float height() const { return height_; }
    void setHeight(float v);
    float heightSelected() const { return heightSelected_; }
    void setHeightSelected(float v);
    float margin() const { return margin_; }
    void setMargin(float v);
    float valueLabelOffset() const { return valueLabelOffset_; }
    void setValueLabelOffset(float v);

    const std::shared_ptr<ui::Label>& titleLabel() const { return titleLabel_; }
    const std::shared_ptr<ui::Label>& valueLabel() const { return valueLabel_; }

private:
    void addViews(const std::string& title);

    std::shared_ptr<ui::Label> titleLabel_;
    std::shared_ptr<ui::Label> valueLabel_;
    double initialAnimationDelay_ = 0;
    float height_ = 0;
    float heightSelected_ = 0;
    float margin_ = 0;
    float valueLabelOffset_ = 0;
};
