#pragma once
// Gesture recognizers: state machines fed with the touches of their view (and its subviews)
// before the views get them. Discrete kinds go from possible to recognized (3) or failed;
// continuous kinds through began, changed and ended, or cancelled. Main-thread only.

#include "Platform/Foundation/Object.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Graphics/Geometry.h"
#include "Platform/UI/Responder.h"
#include "Platform/UI/Touch.h"

#include <functional>
#include <limits>
#include <memory>
#include <vector>

namespace ui {

class Event;
class GestureRecognizer;
class View;

enum class GestureState {
    Possible = 0,
    Began = 1,
    Changed = 2,
    Ended = 3,
    Recognized = 3,
    Cancelled = 4,
    Failed = 5,
};

// Optional decisions; every answer has the default shown.
class GestureRecognizerDelegate {
public:
    virtual ~GestureRecognizerDelegate() = default;
    virtual bool gestureRecognizerShouldBegin(GestureRecognizer& recognizer)
    {
        (void)recognizer;
        return true;
    }
    virtual bool gestureRecognizerShouldReceiveTouch(GestureRecognizer& recognizer, Touch& touch)
    {
        (void)recognizer;
        (void)touch;
        return true;
    }
    virtual bool gestureRecognizerShouldRecognizeSimultaneously(GestureRecognizer& recognizer, GestureRecognizer& other)
    {
        (void)recognizer;
        (void)other;
        return false;
    }
    virtual bool gestureRecognizerShouldRequireFailureOf(GestureRecognizer& recognizer, GestureRecognizer& other)
    {
        (void)recognizer;
        (void)other;
        return false;
    }
    virtual bool gestureRecognizerShouldBeRequiredToFailBy(GestureRecognizer& recognizer, GestureRecognizer& other)
    {
        (void)recognizer;
        (void)other;
        return false;
    }
};

class GestureRecognizer : public fnd::Object {
public:
    using Action = std::function<void(GestureRecognizer&)>;

    GestureRecognizer();
    ~GestureRecognizer() override;
    const char* className() const override { return "GestureRecognizer"; }

    // Actions run on every change to began, changed, ended (recognized) and cancelled.
    void addTarget(Action action, const void* target = nullptr);
    void removeTarget(const void* target);  // nullptr: every action

    GestureState state() const { return state_; }
    // Subclasses move the machine with it. A move out of possible first waits for the
    // recognizers this one requires to fail, asks the delegate, and fails recognizers that may
    // not run at the same time; then the actions run. Setting changed again runs them again.
    void setState(GestureState state);

    std::shared_ptr<View> view() const { return view_.lock(); }
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled);  // disabling cancels a running gesture
    bool cancelsTouchesInView() const { return cancelsTouchesInView_; }
    void setCancelsTouchesInView(bool v) { cancelsTouchesInView_ = v; }
    bool delaysTouchesBegan() const { return delaysTouchesBegan_; }
    void setDelaysTouchesBegan(bool v) { delaysTouchesBegan_ = v; }
    bool delaysTouchesEnded() const { return delaysTouchesEnded_; }
    void setDelaysTouchesEnded(bool v) { delaysTouchesEnded_ = v; }

    std::shared_ptr<GestureRecognizerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<GestureRecognizerDelegate> d) { delegate_ = std::move(d); }

    // This recognizer recognizes only once `other` has failed.
    void requireGestureRecognizerToFail(const std::shared_ptr<GestureRecognizer>& other);

    // The centroid of the tracked touches (where they last were once lifted); nullptr view:
    // window coordinates.
    gfx::Point locationInView(const View* view) const;
    gfx::Point locationOfTouch(size_t index, const View* view) const;
    size_t numberOfTouches() const { return touches_.size(); }
    const TouchSet& touches() const { return touches_; }

    // Overridden by kinds; the base ignores began, moved and ended touches. A cancelled touch
    // cancels a running continuous gesture and fails any other, which every kind here wants.
    virtual void touchesBegan(const TouchSet& touches, const Event& event);
    virtual void touchesMoved(const TouchSet& touches, const Event& event);
    virtual void touchesEnded(const TouchSet& touches, const Event& event);
    virtual void touchesCancelled(const TouchSet& touches, const Event& event);
    // Back to possible after a gesture ends or fails; kinds clear their own state (and call this).
    virtual void reset() {}
    // Stops tracking a touch: it no longer reaches this recognizer.
    void ignoreTouch(const std::shared_ptr<Touch>& touch);

    // --- used by the dispatcher and by View ----------------------------------------------------
    void deliver(const TouchSet& began, const TouchSet& moved, const TouchSet& ended, const TouchSet& cancelled,
                 const Event& event);
    bool isFinished() const;  // recognized, ended, cancelled or failed
    bool isWaitingForFailure() const { return pending_ != GestureState::Possible; }
    // Possible, with no touches, no timer and nothing to wait for: nothing more can happen.
    bool isIdle() const;
    void resetNow();
    void attachToView(const std::shared_ptr<View>& view) { view_ = view; }
    void detachFromView() { view_.reset(); }
    bool shouldReceiveTouch(Touch& touch);

protected:
    // Runs `block` after `delay` seconds of host time (common run-loop modes); one timer per
    // recognizer, cancelled on reset and by a new schedule.
    void scheduleTimer(double delay, std::function<void()> block);
    void cancelTimer();
    // Centroid of the given touches in window coordinates.
    static gfx::Point centroid(const TouchSet& touches);

private:
    bool requiresFailureOf(GestureRecognizer& other);
    bool canRunWith(GestureRecognizer& other);
    void enter(GestureState state);
    void resolvePending();
    void sendActions();
    std::vector<std::shared_ptr<GestureRecognizer>> others() const;

    struct Target {
        const void* target;
        Action action;
    };
    std::vector<Target> targets_;
    GestureState state_ = GestureState::Possible;
    GestureState pending_ = GestureState::Possible;  // waiting for required failures
    bool pendingEnd_ = false;
    std::weak_ptr<View> view_;
    std::weak_ptr<GestureRecognizerDelegate> delegate_;
    std::vector<std::weak_ptr<GestureRecognizer>> requiredToFail_;
    bool enabled_ = true;
    bool cancelsTouchesInView_ = true;
    bool delaysTouchesBegan_ = false;
    bool delaysTouchesEnded_ = true;
    TouchSet touches_;
    gfx::Point lastLocation_;
    std::shared_ptr<fnd::PerformHandle> timer_;
};

// The kinds that want a set number of fingers (at least one): more fingers than that fail them.
class TouchCountGestureRecognizer : public GestureRecognizer {
public:
    int numberOfTouchesRequired() const { return touchesRequired_; }
    void setNumberOfTouchesRequired(int n) { touchesRequired_ = n < 1 ? 1 : n; }

protected:
    // Fails the gesture when more fingers are down than it wants; true when it did.
    bool failOnExtraTouches();

    int touchesRequired_ = 1;
};

// One or more taps of one or more fingers, each lifted within 10 pt of where it went down;
// taps follow each other within 0.35 s.
class TapGestureRecognizer : public TouchCountGestureRecognizer {
public:
    const char* className() const override { return "TapGestureRecognizer"; }
    int numberOfTapsRequired() const { return tapsRequired_; }
    void setNumberOfTapsRequired(int n) { tapsRequired_ = n < 1 ? 1 : n; }

    static constexpr double kAllowableMovement = 10;
    static constexpr double kMaximumTapInterval = 0.35;

    void touchesBegan(const TouchSet& touches, const Event& event) override;
    void touchesMoved(const TouchSet& touches, const Event& event) override;
    void touchesEnded(const TouchSet& touches, const Event& event) override;
    void reset() override;

private:
    int tapsRequired_ = 1;
    int taps_ = 0;
    size_t fingersThisTap_ = 0;
    gfx::Point tapStart_;
};

// A finger held still (within the allowable movement) for the minimum duration begins it;
// moving changes it; lifting ends it.
class LongPressGestureRecognizer : public TouchCountGestureRecognizer {
public:
    const char* className() const override { return "LongPressGestureRecognizer"; }
    static constexpr double kUnlimitedMovement = std::numeric_limits<double>::max();

    double minimumPressDuration() const { return minimumPressDuration_; }
    void setMinimumPressDuration(double d) { minimumPressDuration_ = d; }
    // Read on every move, so it may change while the press runs.
    double allowableMovement() const { return allowableMovement_; }
    void setAllowableMovement(double d) { allowableMovement_ = d; }

    void touchesBegan(const TouchSet& touches, const Event& event) override;
    void touchesMoved(const TouchSet& touches, const Event& event) override;
    void touchesEnded(const TouchSet& touches, const Event& event) override;

private:
    double minimumPressDuration_ = 0.5;
    double allowableMovement_ = 10;
    gfx::Point start_;
};

// Begins once the fingers' centroid has moved 10 pt; reports the translation since touch-down
// and the velocity over the last 0.1 s of movement.
class PanGestureRecognizer : public GestureRecognizer {
public:
    const char* className() const override { return "PanGestureRecognizer"; }
    static constexpr double kHysteresis = 10;
    static constexpr double kVelocityWindow = 0.1;

    int minimumNumberOfTouches() const { return minTouches_; }
    void setMinimumNumberOfTouches(int n) { minTouches_ = n < 1 ? 1 : n; }
    int maximumNumberOfTouches() const { return maxTouches_; }
    void setMaximumNumberOfTouches(int n) { maxTouches_ = n; }

    // In `view`'s coordinates (nullptr: window coordinates).
    gfx::Point translationInView(const View* view) const;
    void setTranslation(gfx::Point translation, const View* view);
    // Points per second in `view`'s coordinates.
    gfx::Point velocityInView(const View* view) const;

    void touchesBegan(const TouchSet& touches, const Event& event) override;
    void touchesMoved(const TouchSet& touches, const Event& event) override;
    void touchesEnded(const TouchSet& touches, const Event& event) override;
    void reset() override;

private:
    struct Sample {
        double time;
        gfx::Point location;
    };
    void addSample(const TouchSet& touches, double time);
    static gfx::Point vectorIn(const View* view, gfx::Point windowVector);

    int minTouches_ = 1;
    int maxTouches_ = std::numeric_limits<int>::max();
    bool tracking_ = false;
    gfx::Point anchor_;   // window location the translation counts from
    gfx::Point current_;  // latest centroid, window coordinates
    gfx::Point base_;     // translation set through setTranslation, as a window-space vector
    std::vector<Sample> samples_;
};

enum RectEdge : unsigned { RectEdgeNone = 0, RectEdgeTop = 1, RectEdgeLeft = 2, RectEdgeBottom = 4, RectEdgeRight = 8, RectEdgeAll = 15 };

// A pan that must start within 20 pt of one of the given edges of the touched window.
class ScreenEdgePanGestureRecognizer : public PanGestureRecognizer {
public:
    const char* className() const override { return "ScreenEdgePanGestureRecognizer"; }
    static constexpr double kEdgeWidth = 20;
    unsigned edges() const { return edges_; }
    void setEdges(unsigned edges) { edges_ = edges; }
    void touchesBegan(const TouchSet& touches, const Event& event) override;

private:
    unsigned edges_ = RectEdgeNone;
};

enum SwipeDirection : unsigned { SwipeRight = 1, SwipeLeft = 2, SwipeUp = 4, SwipeDown = 8 };

// Recognized when the finger travels the minimum distance in an allowed direction (at most half
// as far across it) within the maximum duration of touch-down.
class SwipeGestureRecognizer : public TouchCountGestureRecognizer {
public:
    const char* className() const override { return "SwipeGestureRecognizer"; }
    unsigned direction() const { return direction_; }
    void setDirection(unsigned d) { direction_ = d; }
    double minimumDistance() const { return minimumDistance_; }
    void setMinimumDistance(double d) { minimumDistance_ = d; }
    double maximumDuration() const { return maximumDuration_; }
    void setMaximumDuration(double d) { maximumDuration_ = d; }

    void touchesBegan(const TouchSet& touches, const Event& event) override;
    void touchesMoved(const TouchSet& touches, const Event& event) override;
    void touchesEnded(const TouchSet& touches, const Event& event) override;
    void reset() override;

private:
    unsigned direction_ = SwipeRight;
    double minimumDistance_ = 30;
    double maximumDuration_ = 0.5;
    gfx::Point start_;
    bool started_ = false;
};

// Two fingers: the scale is their distance over the distance when the second went down; it
// begins once the distance has changed by 8 pt.
class PinchGestureRecognizer : public GestureRecognizer {
public:
    const char* className() const override { return "PinchGestureRecognizer"; }
    static constexpr double kHysteresis = 8;
    double scale() const { return scale_; }
    void setScale(double s);
    double velocity() const { return velocity_; }  // scale per second

    void touchesBegan(const TouchSet& touches, const Event& event) override;
    void touchesMoved(const TouchSet& touches, const Event& event) override;
    void touchesEnded(const TouchSet& touches, const Event& event) override;
    void reset() override;

private:
    double spread() const;
    double initial_ = 0;
    double scale_ = 1;
    double velocity_ = 0;
    double lastTime_ = 0;
};

}  // namespace ui
