#pragma once
// A finger dragging a scrubber's knob to a time, as the footer suites do it: down on the knob's
// centre, past the 15 pt dead zone first (the knob stays), then from there to the goal, the
// caller's pump run after each step. The finger stays down.

#include "Platform/Graphics/Geometry.h"
#include "Source/player/OVScrubber.h"
#include "Tests/Support/InputSimulator.h"

#include <functional>

namespace player_test {

// The knob's centre in window coordinates.
inline gfx::Point scrubberKnobCentre(OVScrubber& scrubber)
{
    auto k = scrubber.knobView();
    auto r = k->superview()->convertRectToView(k->frame(), nullptr);
    return {r.origin.x + r.size.width / 2, r.origin.y + r.size.height / 2};
}

struct KnobDrag {
    int finger = 0;
    gfx::Point at;  // where the finger rests
};

inline KnobDrag dragScrubberKnobTo(OVScrubber& s, testing_support::InputSimulator& in, float seconds,
                                   const std::function<void(double)>& pump)
{
    const gfx::Point start = scrubberKnobCentre(s);
    const double x = s.convertPointToView({s.sliderPositionForPercent(seconds / s.maxPosition()), 0}, nullptr).x;
    const int finger = in.touchDown(start);
    pump(0);
    const double side = x >= start.x ? 1 : -1;
    in.touchMove(finger, {start.x + side * 20, start.y});
    pump(0.02);
    in.touchMove(finger, {start.x + side * 21, start.y});
    pump(0.02);
    const double moved = s.convertPointToView({s.sliderPositionForPercent(s.positionPercent()), 0}, nullptr).x;
    const gfx::Point goal{start.x + side * 21 + (x - moved), start.y};
    in.touchMove(finger, goal);
    pump(0.02);
    return {finger, goal};
}

}  // namespace player_test
