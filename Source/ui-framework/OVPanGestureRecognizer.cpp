/*
 * Notes where and when a touch goes down, then derives from that an average velocity and, for the
 * plain pan, an early decision about direction. Both recognizers do their own bookkeeping first
 * and then pass the call to the platform class. The direction lock acts only while the gesture is
 * still Possible; once it has begun, moves go straight through.
 */
#include "Source/ui-framework/OVPanGestureRecognizer.h"

#include "Platform/Foundation/Clock.h"
#include "Platform/UI/View.h"

#include <cmath>

namespace {

constexpr double kHoldDistance = 20;

// A move from a base of 10 to 110 in half a second gives 200 points per second. With no time
// elapsed the result is zero, which avoids a division by zero.
gfx::Point averageVelocity(gfx::Point translation, gfx::Point base, double startTime)
{
    double elapsed = fnd::Clock::absoluteTime() - startTime;
    if (!(elapsed > 0)) return {};
    return {(translation.x - base.x) / elapsed, (translation.y - base.y) / elapsed};
}

// Where a touch is in the superview of the recognizer's view (window coordinates without one).
gfx::Point locationInSuperview(const ui::GestureRecognizer& recognizer, const ui::Touch& touch)
{
    // Superview coordinates stay put when the recognizer's own view is dragged along by the
    // gesture, so distances remain comparable.
    auto view = recognizer.view();
    auto superview = view ? view->superview() : nullptr;
    return touch.locationInView(superview.get());
}

}  // namespace

// --- plain pan ---------------------------------------------------------------------------------

gfx::Point OVPanGestureRecognizer::averageVelocityInView(const ui::View* view) const
{
    return averageVelocity(translationInView(view), translation_, startTime_);
}

void OVPanGestureRecognizer::setTranslation(gfx::Point translation, const ui::View* view)
{
    // Kept as the base to subtract later, so a translation preset by the caller does not count as
    // finger movement. The start time is not touched.
    translation_ = translation;
    PanGestureRecognizer::setTranslation(translation, view);
}

void OVPanGestureRecognizer::touchesBegan(const ui::TouchSet& touches, const ui::Event& event)
{
    if (!touches.empty()) {
        originView_ = touches.front()->view();
        originalLocation_ = locationInSuperview(*this, *touches.front());
    }
    startTime_ = fnd::Clock::absoluteTime();
    PanGestureRecognizer::touchesBegan(touches, event);
}

void OVPanGestureRecognizer::touchesMoved(const ui::TouchSet& touches, const ui::Event& event)
{
    if (direction_ != DirectionNone && state() == ui::GestureState::Possible && !touches.empty()) {
        gfx::Point p = locationInSuperview(*this, *touches.front());
        double dx = std::fabs(p.x - originalLocation_.x);
        double dy = std::fabs(p.y - originalLocation_.y);
        double d = std::sqrt(dx * dx + dy * dy);
        bool horizontal = direction_ == DirectionHorizontal;
        // Steepness is tested before distance, so a steep move fails a horizontal lock however
        // short it is: dx 4, dy 10 fails, while dx 8, dy 10 is held at about 12.8 points.
        if (dy > 2 * dx && horizontal) {
            setState(ui::GestureState::Failed);
        } else if (horizontal && dx < dy && d < kHoldDistance) {
            return;  // held: the pan does not see the move
        } else if (2 * dx > dy && direction_ == DirectionVertical) {
            // A vertical lock needs dy to be at least twice dx: dx 6, dy 10 fails, dx 4, dy 10
            // goes on to the platform pan.
            setState(ui::GestureState::Failed);
        } else if (horizontal && dx > dy && d < kHoldDistance) {
            return;
        }
    }
    PanGestureRecognizer::touchesMoved(touches, event);
}

void OVPanGestureRecognizer::reset()
{
    PanGestureRecognizer::reset();
    originalLocation_ = {};
}

// --- screen-edge pan ----------------------------------------------------------------------------

gfx::Point OVScreenEdgePanGestureRecognizer::averageVelocityInView(const ui::View* view) const
{
    return averageVelocity(translationInView(view), translation_, startTime_);
}

void OVScreenEdgePanGestureRecognizer::setTranslation(gfx::Point translation, const ui::View* view)
{
    translation_ = translation;
    ScreenEdgePanGestureRecognizer::setTranslation(translation, view);
}

void OVScreenEdgePanGestureRecognizer::touchesBegan(const ui::TouchSet& touches, const ui::Event& event)
{
    if (!touches.empty()) originalLocation_ = locationInSuperview(*this, *touches.front());
    startTime_ = fnd::Clock::absoluteTime();
    ScreenEdgePanGestureRecognizer::touchesBegan(touches, event);
}

void OVScreenEdgePanGestureRecognizer::reset()
{
    ScreenEdgePanGestureRecognizer::reset();
    originalLocation_ = {};
}
