#pragma once
// A swipe recognizer that remembers the view the gesture's first touch landed on, so that its
// owner can let a swipe begin only when it started on the owner's own view (and not on a
// button or the scrubber above it). Main thread only.

#include "Platform/UI/GestureRecognizer.h"

#include <memory>

class OVVideoOverlayControllerSwipeGestureRecognizer : public ui::SwipeGestureRecognizer {
public:
    OVVideoOverlayControllerSwipeGestureRecognizer() = default;
    const char* className() const override { return "OVVideoOverlayControllerSwipeGestureRecognizer"; }

    // The view of the touch that began the gesture (held weakly).
    std::shared_ptr<ui::View> actualView() const { return actualView_.lock(); }

    void touchesBegan(const ui::TouchSet& touches, const ui::Event& event) override;

private:
    std::weak_ptr<ui::View> actualView_;
};
