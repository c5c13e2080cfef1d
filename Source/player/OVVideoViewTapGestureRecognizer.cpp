/*
 * The first touch of a gesture fixes a reference point, and a later one farther from it than the
 * limit fails the gesture before the platform's tap counting sees it.
 */
#include "Source/player/OVVideoViewTapGestureRecognizer.h"

#include "Platform/UI/Touch.h"

#include <cmath>

void OVVideoViewTapGestureRecognizer::touchesBegan(const ui::TouchSet& touches, const ui::Event& event)
{
    const auto touch = touches.empty() ? nullptr : *touches.begin();
    if (touch) {
        const gfx::Point at = touch->windowLocation();
        if (!began_) {
            began_ = true;
            firstPoint_ = at;
        } else if (std::hypot(at.x - firstPoint_.x, at.y - firstPoint_.y) > kMaximumTapSeparation) {
            // Somewhere else: a tap of its own, not the second tap of the first.
            setState(ui::GestureState::Failed);
            return;
        }
        actualView_ = touch->view();
    }
    ui::TapGestureRecognizer::touchesBegan(touches, event);
}

void OVVideoViewTapGestureRecognizer::reset()
{
    // firstPoint_ may stay as it is, since the next touch down overwrites it while began_ is
    // false.
    began_ = false;
    ui::TapGestureRecognizer::reset();
}
