#pragma once
// Scripted touches for tests: fingers go down, move and lift on a view tree, with the manual
// clock advanced between steps so that timers (long presses, tap intervals) fire in order.
// Points are in the root view's own coordinates (window coordinates for a window).

#include "Platform/Graphics/Geometry.h"
#include "Platform/UI/Event.h"

#include <memory>
#include <vector>

namespace ui {
class ScrollView;
class View;
}

namespace testing_support {

class InputSimulator {
public:
    // Installs the manual clock when it is not installed yet.
    explicit InputSimulator(std::shared_ptr<ui::View> root);

    static constexpr double kStep = 1.0 / 60;  // time between moves of a path

    // --- single steps -----------------------------------------------------------------------
    int touchDown(gfx::Point p);  // a new finger; returns its id
    void touchMove(int finger, gfx::Point p);
    void touchUp(int finger);
    void touchCancel(int finger);
    // Several fingers in one event.
    void send(const std::vector<ui::TouchInput>& changes);
    // Advances the manual clock (timers and delayed performs due meanwhile run).
    void wait(double seconds);

    // --- gestures ----------------------------------------------------------------------------
    // Down and up `count` times, 0.05 s held and 0.1 s between taps.
    void tap(gfx::Point p, int count = 1);
    void longPress(gfx::Point p, double seconds);
    // Down at the first point, through the others spread evenly over `duration` (a move every
    // kStep), and up at the last unless `lift` is false (then the finger id is returned).
    int drag(const std::vector<gfx::Point>& path, double duration, bool lift = true);
    // A path with its own times: each step is where the finger is and how long after the
    // previous step it gets there (the first step is the touch-down, its time is waited first).
    struct Step {
        gfx::Point point;
        double after = 0;
    };
    int path(const std::vector<Step>& steps, bool lift = true);
    void swipe(gfx::Point from, gfx::Point to, double duration = 0.1);
    // Two fingers on a horizontal line through `center`, from one distance apart to another.
    void pinch(gfx::Point center, double fromDistance, double toDistance, double duration);

    // --- scroll driver -------------------------------------------------------------------------
    // A finger down on the scroll view at a point of its visible area ((0, 0) = its top-left
    // corner on screen, whatever the offset).
    int scrollBegin(const ui::ScrollView& scrollView, gfx::Point p);
    // Moves the finger by `delta` (screen direction: a negative y pulls the content up) over
    // `duration`, a move every kStep.
    void scrollMove(int finger, gfx::Point delta, double duration);
    // Lifts the finger: at once (keeping the speed of the last moves), or after holding it
    // still long enough that no velocity is left.
    void scrollRelease(int finger, bool withVelocity);
    // Runs the clock until the scroll view stops decelerating or animating (at most `limit`
    // seconds); returns whether it stopped.
    bool finishScrolling(const ui::ScrollView& scrollView, double limit = 10);
    // begin, move, release in one.
    void scrollDrag(const ui::ScrollView& scrollView, gfx::Point from, gfx::Point delta, double duration,
                    bool withVelocity);

    const std::shared_ptr<ui::View>& root() const { return root_; }

private:
    std::shared_ptr<ui::View> root_;
    int nextFinger_ = 1;
};

}  // namespace testing_support
