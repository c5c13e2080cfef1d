#pragma once
// An on/off switch. Setting the value from code sends nothing; a user's flip (a tap, or a drag
// that ends inside) toggles it and sends value changed. 51 x 31 points. Main-thread only.

#include "Platform/UI/Control.h"

#include <optional>

namespace ui {

class Switch : public Control {
public:
    explicit Switch(const gfx::Rect& frame = {});
    const char* className() const override { return "Switch"; }

    bool isOn() const { return on_; }
    void setOn(bool on) { setOn(on, false); }
    virtual void setOn(bool on, bool animated);
    const std::optional<gfx::Color>& onTintColor() const { return onTint_; }
    void setOnTintColor(std::optional<gfx::Color> c) { onTint_ = c; setNeedsDisplay(); }

    gfx::Size intrinsicContentSize() const override { return {51, 31}; }
    gfx::Size sizeThatFits(gfx::Size) const override { return {51, 31}; }
    void endTracking(const Touch* touch, const Event* event) override;
    bool drawsContent() const override { return true; }

private:
    bool on_ = false;
    std::optional<gfx::Color> onTint_;
};

}  // namespace ui
