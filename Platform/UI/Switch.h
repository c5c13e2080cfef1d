#pragma once
// An on/off switch. Setting the value from code sends nothing; a user's flip (a tap, or a drag
// that ends inside) toggles it and sends value changed. 51 x 31 points. Main-thread only.
// Drawn flat: a rounded track, filled with the on tint (green unless set) when on and white with
// a grey rim when off, and a white knob at the end of its state; an animated change slides the
// knob and blends the fill over kAnimationDuration on the frame clock, which it leaves alone
// once the knob has arrived. Disabled, it shows faded.

#include "Platform/UI/Control.h"

#include <memory>
#include <optional>

namespace ui {

class DisplayLink;

class Switch : public Control {
public:
    static constexpr double kAnimationDuration = 0.25;

    explicit Switch(const gfx::Rect& frame = {});
    ~Switch() override;
    const char* className() const override { return "Switch"; }

    bool isOn() const { return on_; }
    void setOn(bool on) { setOn(on, false); }
    virtual void setOn(bool on, bool animated);
    const std::optional<gfx::Color>& onTintColor() const { return onTint_; }
    void setOnTintColor(std::optional<gfx::Color> c);
    // Where the knob is now: 0 at the off end, 1 at the on end (between while it slides).
    double knobPosition() const { return position_; }

    gfx::Size intrinsicContentSize() const override { return {51, 31}; }
    gfx::Size sizeThatFits(gfx::Size) const override { return {51, 31}; }
    void endTracking(const Touch* touch, const Event* event) override;
    bool drawsContent() const override { return true; }
    void drawRect(const gfx::Rect& rect) override;
    void stateDidChange() override { setNeedsDisplay(); }
    void tintColorDidChange() override { setNeedsDisplay(); }
    void didMoveToWindow() override;

private:
    void stopSliding();

    bool on_ = false;
    std::optional<gfx::Color> onTint_;
    double position_ = 0;
    double slideFrom_ = 0;
    double slideStart_ = 0;
    std::shared_ptr<DisplayLink> slide_;
};

}  // namespace ui
