#pragma once
// A custom button of the overlay that stays lit while pressed: a long press of 0.2 s highlights
// it for as long as the finger stays down, even when it wanders up to 30 pt, and the normal tap
// still works beside it. Main thread only.

#include "Platform/UI/Button.h"
#include "Platform/UI/GestureRecognizer.h"

#include <memory>

class OVVideoOverlayButton : public ui::Button, public ui::GestureRecognizerDelegate {
public:
    static constexpr double kMinimumPressDuration = 0.2;
    static constexpr double kAllowableMovement = 30;

    static std::shared_ptr<OVVideoOverlayButton> make(const gfx::Rect& frame = {});
    const char* className() const override { return "OVVideoOverlayButton"; }

    // Highlights while the press lasts.
    void longPressRecognizer(ui::GestureRecognizer& recognizer);
    const std::shared_ptr<ui::LongPressGestureRecognizer>& longPress() const { return longPress_; }

    bool gestureRecognizerShouldRecognizeSimultaneously(ui::GestureRecognizer& recognizer,
                                                        ui::GestureRecognizer& other) override;
    bool gestureRecognizerShouldRequireFailureOf(ui::GestureRecognizer& recognizer,
                                                 ui::GestureRecognizer& other) override;
    bool gestureRecognizerShouldBeRequiredToFailBy(ui::GestureRecognizer& recognizer,
                                                   ui::GestureRecognizer& other) override;

protected:
    explicit OVVideoOverlayButton(const gfx::Rect& frame);
    // Adds the long press (every kind's factory runs it once).
    void build();

private:
    std::shared_ptr<ui::LongPressGestureRecognizer> longPress_;
};
