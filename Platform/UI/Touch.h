#pragma once
// One finger on the screen, from touch-down to lift-off (or cancellation). Locations are kept in
// window coordinates and converted on request, through the views' current model geometry.

#include "Platform/Foundation/Object.h"
#include "Platform/Graphics/Geometry.h"

#include <memory>
#include <vector>

namespace ui {

class GestureRecognizer;
class View;
class Window;

enum class TouchPhase { Began = 0, Moved = 1, Stationary = 2, Ended = 3, Cancelled = 4 };

class Touch : public fnd::Object {
public:
    const char* className() const override { return "Touch"; }

    // The view hit when the finger went down.
    std::shared_ptr<View> view() const { return view_.lock(); }
    // The top view of the touched tree (the window when there is one).
    std::shared_ptr<View> rootView() const { return root_.lock(); }
    Window* window() const;
    // In `view`'s coordinates; nullptr: window coordinates.
    gfx::Point locationInView(const View* view) const;
    gfx::Point previousLocationInView(const View* view) const;
    gfx::Point windowLocation() const { return location_; }
    TouchPhase phase() const { return phase_; }
    double timestamp() const { return timestamp_; }  // host time
    int tapCount() const { return tapCount_; }
    int identifier() const { return identifier_; }
    // The recognizers that receive this touch (fixed at touch-down).
    std::vector<std::shared_ptr<GestureRecognizer>> gestureRecognizers() const;

private:
    friend class Event;
    friend class EventDispatcher;
    friend class GestureRecognizer;
    std::weak_ptr<View> view_;
    std::weak_ptr<View> root_;
    gfx::Point location_;
    gfx::Point previous_;
    TouchPhase phase_ = TouchPhase::Began;
    double timestamp_ = 0;
    int tapCount_ = 1;
    int identifier_ = 0;
    std::vector<std::weak_ptr<GestureRecognizer>> recognizers_;
    // Delivery state towards the hit view.
    bool viewBegan_ = false;      // touches-began reached the view
    bool viewFinished_ = false;   // ended or cancelled reached the view (or never will)
};

}  // namespace ui
