#pragma once
// Events and their delivery. A touch event carries every finger on the screen; the dispatcher
// hit-tests new fingers, gives the touches to gesture recognizers first and then to the hit
// views (unless a recognizer delays or cancels that), and keeps recognizers' failure
// requirements and exclusions. Remote-control events go to the first responder. Main-thread
// only; tests feed touches through the input simulator of the test support library.

#include "Platform/Foundation/Object.h"
#include "Platform/Graphics/Geometry.h"
#include "Platform/UI/Responder.h"
#include "Platform/UI/Touch.h"

#include <map>
#include <memory>
#include <vector>

namespace ui {

class GestureRecognizer;
class View;

class Event : public fnd::Object {
public:
    enum class Type { Touches = 0, Motion = 1, RemoteControl = 2 };
    // Remote-control subtypes.
    enum Subtype : int {
        SubtypeNone = 0,
        RemoteControlPlay = 100,
        RemoteControlPause = 101,
        RemoteControlStop = 102,
        RemoteControlTogglePlayPause = 103,
        RemoteControlNextTrack = 104,
        RemoteControlPreviousTrack = 105,
        RemoteControlBeginSeekingBackward = 106,
        RemoteControlEndSeekingBackward = 107,
        RemoteControlBeginSeekingForward = 108,
        RemoteControlEndSeekingForward = 109,
    };

    Event(Type type, int subtype, double timestamp) : type_(type), subtype_(subtype), timestamp_(timestamp) {}
    const char* className() const override { return "Event"; }
    static std::shared_ptr<Event> remoteControl(int subtype);  // stamped with the current host time

    Type type() const { return type_; }
    int subtype() const { return subtype_; }
    double timestamp() const { return timestamp_; }
    // Every finger on the screen at the time of the event.
    const TouchSet& allTouches() const { return touches_; }
    TouchSet touchesForView(const View* view) const;
    TouchSet touchesForGestureRecognizer(const GestureRecognizer* recognizer) const;

private:
    friend class EventDispatcher;
    Type type_;
    int subtype_;
    double timestamp_;
    TouchSet touches_;
};

// One finger's change in a touch event, at a point in the root view's (window's) coordinates.
struct TouchInput {
    int identifier = 0;
    TouchPhase phase = TouchPhase::Began;
    gfx::Point location;
};

class EventDispatcher {
public:
    static EventDispatcher& shared();

    // Delivers one touch event on the tree under `root` (a window or any top view), stamped
    // with the current host time. Fingers that begin while interaction is ignored, or that an
    // exclusive-touch view keeps out, are dropped for their whole life.
    void sendTouches(const std::shared_ptr<View>& root, const std::vector<TouchInput>& changes);

    // Counted: touches are dropped while above 0.
    void beginIgnoringInteractionEvents() { ++ignoring_; }
    void endIgnoringInteractionEvents()
    {
        if (ignoring_ > 0) --ignoring_;
    }
    bool isIgnoringInteractionEvents() const { return ignoring_ > 0; }

    // Fingers currently down.
    TouchSet activeTouches() const;
    // Recognizers taking part in the current touch sequences.
    std::vector<std::shared_ptr<GestureRecognizer>> recognizersInPlay() const;

    // A recognizer changed state outside touch delivery (a timer, being disabled): deliveries
    // it held back are released or cancelled, finished recognizers are reset.
    void recognizerStateChanged();
    // Adds a recognizer to the ones in play (the dispatcher does it at touch-down).
    void track(const std::shared_ptr<GestureRecognizer>& recognizer);

    void reset();

private:
    struct Pending {
        std::shared_ptr<Touch> touch;
        TouchPhase phase;
        std::shared_ptr<Event> event;
    };
    void deliverToView(const std::shared_ptr<Touch>& touch, TouchPhase phase, const std::shared_ptr<Event>& event);
    bool cancelsView(const Touch& touch) const;
    bool blockedByExclusiveTouch(const View& hit, const View& root) const;
    bool delays(const Touch& touch, TouchPhase phase) const;
    void flushPending();
    // Touches a recognizer has taken over since they reached their view: the view hears they
    // were cancelled.
    void cancelTakenTouches();
    void resetFinishedRecognizers();

    std::map<int, std::shared_ptr<Touch>> touches_;
    std::map<int, bool> droppedIds_;  // fingers that began while ignoring
    std::vector<std::weak_ptr<GestureRecognizer>> inPlay_;
    std::vector<Pending> pending_;
    int ignoring_ = 0;
    bool dispatching_ = false;
    double lastTapEnd_ = -1;
    gfx::Point lastTapLocation_;
    int lastTapCount_ = 0;
};

namespace detail {
void resetEventState();
}

}  // namespace ui
