/*
 * Plays scripted fingers into the shared event dispatcher. Every gesture comes down to two steps:
 * send delivers one batch of touch changes and then runs the main loop's pending work, and wait
 * moves the manual clock. Finger ids come from a counter that only rises, so a lifted finger's id
 * is not handed out again. A finger's place is not kept here: lifting, cancelling and scrolling
 * read it back from the dispatcher's active touches, so they need a finger that is still down.
 */
#include "Tests/Support/InputSimulator.h"

#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/UI/ScrollView.h"
#include "Platform/UI/View.h"

#include <algorithm>
#include <cmath>

namespace testing_support {

InputSimulator::InputSimulator(std::shared_ptr<ui::View> root) : root_(std::move(root))
{
    // A manual clock that is already installed stays in place; wait relies on there being one.
    if (!fnd::Clock::isManual()) fnd::Clock::installManual();
}

void InputSimulator::send(const std::vector<ui::TouchInput>& changes)
{
    ui::EventDispatcher::shared().sendTouches(root_, changes);
    fnd::RunLoop::main().runPending();
}

int InputSimulator::touchDown(gfx::Point p)
{
    int id = nextFinger_++;
    send({{id, ui::TouchPhase::Began, p}});
    return id;
}

void InputSimulator::touchMove(int finger, gfx::Point p) { send({{finger, ui::TouchPhase::Moved, p}}); }

void InputSimulator::touchUp(int finger)
{
    // Stays default-constructed when no active touch has this id; the end is sent all the same.
    gfx::Point at;
    for (auto& t : ui::EventDispatcher::shared().activeTouches())
        if (t->identifier() == finger) at = t->windowLocation();
    send({{finger, ui::TouchPhase::Ended, at}});
}

void InputSimulator::touchCancel(int finger)
{
    gfx::Point at;
    for (auto& t : ui::EventDispatcher::shared().activeTouches())
        if (t->identifier() == finger) at = t->windowLocation();
    send({{finger, ui::TouchPhase::Cancelled, at}});
}

void InputSimulator::wait(double seconds)
{
    // A wait of zero leaves the clock alone but still runs pending work.
    if (seconds > 0) fnd::Clock::manual()->advance(seconds);
    fnd::RunLoop::main().runPending();
}

void InputSimulator::tap(gfx::Point p, int count)
{
    for (int i = 0; i < count; ++i) {
        // The gap comes only between taps, so a second finger lands 0.15 s after the first one
        // did.
        if (i > 0) wait(0.1);
        int f = touchDown(p);
        wait(0.05);
        touchUp(f);
    }
}

void InputSimulator::longPress(gfx::Point p, double seconds)
{
    int f = touchDown(p);
    wait(seconds);
    touchUp(f);
}

int InputSimulator::drag(const std::vector<gfx::Point>& path, double duration, bool lift)
{
    // Ids start at 1, so 0 stands for no finger.
    if (path.empty()) return 0;
    int f = touchDown(path.front());
    if (path.size() > 1) {
        // Rounded to whole steps, at least one, and dt then divides the duration exactly: 0.1 s
        // gives 6 moves. A zero duration gives a single move straight to the last point.
        int steps = std::max(1, static_cast<int>(std::lround(duration / kStep)));
        double dt = duration / steps;
        double segments = static_cast<double>(path.size() - 1);
        for (int i = 1; i <= steps; ++i) {
            double pos = segments * i / steps;
            // Each segment takes equal time, whatever its length. With three points and 6 steps, i
            // = 3 gives pos 1, the start of segment 1. At i = 6 pos is 2, and the limit keeps k at
            // 1 with local 1, which is the last point; without it path[k + 1] would run past the
            // end.
            size_t k = std::min(static_cast<size_t>(pos), path.size() - 2);
            double local = pos - static_cast<double>(k);
            gfx::Point a = path[k], b = path[k + 1];
            // Waiting before the move puts the last move at the full duration, with no time
            // passing before the lift.
            wait(dt);
            touchMove(f, {a.x + (b.x - a.x) * local, a.y + (b.y - a.y) * local});
        }
    }
    if (lift) touchUp(f);
    return f;
}

int InputSimulator::path(const std::vector<Step>& steps, bool lift)
{
    if (steps.empty()) return 0;
    wait(steps.front().after);
    int f = touchDown(steps.front().point);
    for (size_t i = 1; i < steps.size(); ++i) {
        wait(steps[i].after);
        touchMove(f, steps[i].point);
    }
    if (lift) touchUp(f);
    return f;
}

void InputSimulator::swipe(gfx::Point from, gfx::Point to, double duration) { drag({from, to}, duration); }

void InputSimulator::pinch(gfx::Point center, double fromDistance, double toDistance, double duration)
{
    int a = nextFinger_++, b = nextFinger_++;
    // Side -1 is the left finger and 1 the right: centre x 100 and distance 40 give 80 and 120.
    auto at = [&](double d, int side) { return gfx::Point{center.x + side * d / 2, center.y}; };
    // Both fingers share one event, so no pending work runs between their touches.
    send({{a, ui::TouchPhase::Began, at(fromDistance, -1)}, {b, ui::TouchPhase::Began, at(fromDistance, 1)}});
    int steps = std::max(1, static_cast<int>(std::lround(duration / kStep)));
    double d = fromDistance;
    for (int i = 1; i <= steps; ++i) {
        wait(duration / steps);
        d = fromDistance + (toDistance - fromDistance) * i / steps;
        send({{a, ui::TouchPhase::Moved, at(d, -1)}, {b, ui::TouchPhase::Moved, at(d, 1)}});
    }
    send({{a, ui::TouchPhase::Ended, at(d, -1)}, {b, ui::TouchPhase::Ended, at(d, 1)}});
}

int InputSimulator::scrollBegin(const ui::ScrollView& scrollView, gfx::Point p)
{
    // The bounds origin turns a visible point into the scroll view's own coordinates: scrolled to
    // (0, 200), the point (10, 20) becomes (10, 220).
    gfx::Point o = scrollView.bounds().origin;
    return touchDown(scrollView.convertPointToView({p.x + o.x, p.y + o.y}, root_.get()));
}

void InputSimulator::scrollMove(int finger, gfx::Point delta, double duration)
{
    // Read once, before the first move: each move is placed from this start, so rounding does not
    // add up.
    gfx::Point start;
    for (auto& t : ui::EventDispatcher::shared().activeTouches())
        if (t->identifier() == finger) start = t->windowLocation();
    int steps = std::max(1, static_cast<int>(std::lround(duration / kStep)));
    for (int i = 1; i <= steps; ++i) {
        wait(duration / steps);
        touchMove(finger, {start.x + delta.x * i / steps, start.y + delta.y * i / steps});
    }
}

void InputSimulator::scrollRelease(int finger, bool withVelocity)
{
    if (!withVelocity) {
        // Held still past the recognizer's velocity window.
        gfx::Point at;
        for (auto& t : ui::EventDispatcher::shared().activeTouches())
            if (t->identifier() == finger) at = t->windowLocation();
        // The pause must come before the lift, since touchUp itself takes no clock time.
        wait(0.2);
        touchMove(finger, at);
    }
    touchUp(finger);
}

bool InputSimulator::finishScrolling(const ui::ScrollView& scrollView, double limit)
{
    // The limit counts simulated seconds. A view already at rest returns before any time passes,
    // and the check after the loop catches a stop during the last step.
    for (double waited = 0; waited < limit; waited += kStep) {
        if (!scrollView.isDecelerating() && !scrollView.isScrollAnimating()) return true;
        wait(kStep);
    }
    return !scrollView.isDecelerating() && !scrollView.isScrollAnimating();
}

void InputSimulator::scrollDrag(const ui::ScrollView& scrollView, gfx::Point from, gfx::Point delta, double duration,
                                bool withVelocity)
{
    int f = scrollBegin(scrollView, from);
    scrollMove(f, delta, duration);
    scrollRelease(f, withVelocity);
}

}  // namespace testing_support
