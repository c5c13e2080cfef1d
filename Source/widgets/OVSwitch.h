#pragma once
// A switch that reports only real changes: a value-changed action goes out when the value differs
// from the one last reported or set from code, and then each value-changed action once, however
// many actions the platform fires for the change. Actions for other events are never sent.
// Main thread only.

#include "Platform/UI/Switch.h"

class OVSwitch : public ui::Switch {
public:
    explicit OVSwitch(const gfx::Rect& frame = {});
    const char* className() const override { return "OVSwitch"; }

    using ui::Switch::setOn;
    void setOn(bool on, bool animated) override;
    void sendAction(const Action& action, const ui::Event* event) override;
    void endTracking(const ui::Touch* touch, const ui::Event* event) override;

    bool lastValue() const { return lastValue_; }

private:
    bool lastValue_ = false;
    bool userFlip_ = false;
    bool sending_ = false;
};
