/*
 * Turns the touches handed to deliver() into gesture states and calls the registered actions. The
 * touch hooks of each kind judge movement, time and finger count and ask for a change with
 * setState(). That call either parks the request in pending_ while a recognizer it depends on is
 * undecided, or passes it to enter(), which settles conflicts with the others in play and sends
 * the actions. A finished recognizer takes no more touches or changes until resetNow() puts it
 * back to Possible. Timers feed the same path from the run loop, so a state can change with no
 * touch event.
 */
#include "Platform/UI/GestureRecognizer.h"

#include "Platform/UI/Event.h"
#include "Platform/UI/View.h"

#include <algorithm>
#include <cmath>

namespace ui {

namespace {

// Changes of state under way on this thread. What a change sets off in the others (failing those
// that wait for it, or those it excludes) must not have the dispatcher reset the recognizer that
// changed before its own actions have run: the dispatcher hears of the changes once the outermost
// one is over.
thread_local int gChanging = 0;

void stateChanged()
{
    if (gChanging == 0) EventDispatcher::shared().recognizerStateChanged();
}

// Scopes nest when one change causes another. A tap that recognizes and thereby fails a second
// recognizer takes the count through 1, 2, 1, 0, and the dispatcher is told once, at 0.
class ChangeScope {
public:
    ChangeScope() { ++gChanging; }
    ~ChangeScope()
    {
        if (--gChanging == 0) EventDispatcher::shared().recognizerStateChanged();
    }
    // A copy would lower the count without having raised it.
    ChangeScope(const ChangeScope&) = delete;
    ChangeScope& operator=(const ChangeScope&) = delete;
};

bool isActive(GestureState s) { return s == GestureState::Began || s == GestureState::Changed; }
// Cancelled is left out, so a cancelled recognizer neither blocks the others nor fails those that
// depend on it.
bool hasRecognized(GestureState s) { return isActive(s) || s == GestureState::Ended; }
double dist(gfx::Point a, gfx::Point b) { return std::hypot(a.x - b.x, a.y - b.y); }

}  // namespace

GestureRecognizer::GestureRecognizer() = default;

GestureRecognizer::~GestureRecognizer()
{
    if (timer_) timer_->cancel();
}

void GestureRecognizer::addTarget(Action action, const void* target)
{
    // Empty actions are dropped here because sendActions() calls each one without a check.
    if (action) targets_.push_back({target, std::move(action)});
}

void GestureRecognizer::removeTarget(const void* target)
{
    // Null removes every target, so an action added with a null target cannot be removed on its
    // own.
    if (!target) {
        targets_.clear();
        return;
    }
    targets_.erase(std::remove_if(targets_.begin(), targets_.end(), [&](auto& t) { return t.target == target; }),
                   targets_.end());
}

void GestureRecognizer::sendActions()
{
    // An action may add or remove targets or drop the last reference to this recognizer, hence the
    // copied list and the strong reference. A target removed midway is still called in this round.
    auto targets = targets_;
    auto keep = weak_from_this().lock();
    for (auto& t : targets) t.action(*this);
}

std::vector<std::shared_ptr<GestureRecognizer>> GestureRecognizer::others() const
{
    // Only recognizers in play count, so a required one that has no part in the current touches
    // holds nothing back.
    auto all = EventDispatcher::shared().recognizersInPlay();
    all.erase(std::remove_if(all.begin(), all.end(), [this](auto& r) { return r.get() == this; }), all.end());
    return all;
}

// The requirement can come from the stored list, from this delegate or from the other's delegate;
// one yes is enough. An expired list entry locks to null and matches nothing.
bool GestureRecognizer::requiresFailureOf(GestureRecognizer& other)
{
    for (auto& w : requiredToFail_)
        if (w.lock().get() == &other) return true;
    if (auto d = delegate())
        if (d->gestureRecognizerShouldRequireFailureOf(*this, other)) return true;
    if (auto d = other.delegate())
        if (d->gestureRecognizerShouldBeRequiredToFailBy(other, *this)) return true;
    return false;
}

// One yes from either delegate is enough. With no delegates the answer is no, so recognizers
// exclude each other by default.
bool GestureRecognizer::canRunWith(GestureRecognizer& other)
{
    if (auto d = delegate())
        if (d->gestureRecognizerShouldRecognizeSimultaneously(*this, other)) return true;
    if (auto d = other.delegate())
        if (d->gestureRecognizerShouldRecognizeSimultaneously(other, *this)) return true;
    return false;
}

void GestureRecognizer::requireGestureRecognizerToFail(const std::shared_ptr<GestureRecognizer>& other)
{
    if (other && other.get() != this) requiredToFail_.push_back(other);
}

void GestureRecognizer::setState(GestureState s)
{
    if (s == GestureState::Possible) return;  // only a reset goes back
    auto keep = weak_from_this().lock();
    // Possible in pending_ means that nothing is parked. While something is, state_ also stays
    // Possible, so targets and other recognizers see no change yet.
    if (pending_ != GestureState::Possible) {
        // Waiting for others to fail: only a failure, or the end of a waiting pan, is noted.
        if (s == GestureState::Failed || s == GestureState::Cancelled) {
            pending_ = GestureState::Possible;
            pendingEnd_ = false;
            enter(GestureState::Failed);
        } else if (s == GestureState::Ended && pending_ == GestureState::Began) {
            pendingEnd_ = true;
        }
        return;
    }
    switch (state_) {
    case GestureState::Possible: {
        // A gesture has to begin before it can change.
        if (s == GestureState::Changed) return;
        if (s == GestureState::Failed || s == GestureState::Cancelled) {
            enter(GestureState::Failed);
            return;
        }
        bool wait = false;
        // A required recognizer that has already recognized settles the matter at once, even if
        // another is still open. One that failed or was cancelled no longer counts.
        for (auto& o : others()) {
            if (!requiresFailureOf(*o)) continue;
            if (hasRecognized(o->state())) {
                enter(GestureState::Failed);
                return;
            }
            if (o->state() == GestureState::Possible) wait = true;
        }
        if (wait) {
            pending_ = s;
            return;
        }
        enter(s);
        return;
    }
    case GestureState::Began:
    case GestureState::Changed:
        if (s == GestureState::Began) return;
        // enter() sends no actions for Failed, so targets that saw the gesture begin would not
        // hear that it stopped. Cancelled tells them.
        enter(s == GestureState::Failed ? GestureState::Cancelled : s);
        return;
    default:
        return;  // finished: nothing until reset
    }
}

// Makes the move; leaving possible for began or recognized asks the delegate and the others first.
void GestureRecognizer::enter(GestureState s)
{
    auto keep = weak_from_this().lock();
    // Declared after keep and so destroyed before it: the dispatcher is told while this recognizer
    // is still alive.
    ChangeScope scope;
    // Covers only the first step out of Possible. Later moves, such as Began to Changed or Ended,
    // ask nobody.
    bool recognizing = state_ == GestureState::Possible && (s == GestureState::Began || s == GestureState::Ended);
    if (recognizing) {
        bool allowed = true;
        if (auto d = delegate()) allowed = d->gestureRecognizerShouldBegin(*this);
        for (auto& o : others()) {
            if (!allowed) break;
            // One recognized recognizer that may not run alongside this one is enough to turn the
            // request into a failure.
            if (hasRecognized(o->state()) && !canRunWith(*o)) allowed = false;
        }
        if (!allowed) s = GestureState::Failed;
    }
    if (s == GestureState::Failed) {
        cancelTimer();
        // Set before the loop because resolvePending() reads this state. If it still read
        // Possible, those waiting would go on waiting.
        state_ = GestureState::Failed;
        // Those waiting for this one to fail may go on now.
        for (auto& o : others())
            if (o->isWaitingForFailure()) o->resolvePending();
        stateChanged();
        return;
    }
    state_ = s;
    // The losers are failed before the actions run, so an action finds the competition settled.
    // Recognizers already active are left alone: the check above let this one through only because
    // it can run with them.
    if (recognizing) {
        for (auto& o : others()) {
            if (o->state() != GestureState::Possible) continue;
            if (o->requiresFailureOf(*this) || !canRunWith(*o)) o->setState(GestureState::Failed);
        }
    }
    sendActions();
    stateChanged();
}

// Called when another recognizer fails; all requirements are checked again, since more than one
// may be open. Take a single tap that requires a double tap to fail: the first lift parks
// Recognized, the double tap's timer later fails that recognizer, and the single tap is entered
// from here.
void GestureRecognizer::resolvePending()
{
    if (pending_ == GestureState::Possible) return;
    for (auto& o : others()) {
        if (!requiresFailureOf(*o)) continue;
        if (hasRecognized(o->state())) {
            pending_ = GestureState::Possible;
            pendingEnd_ = false;
            enter(GestureState::Failed);
            return;
        }
        if (o->state() == GestureState::Possible) return;  // still waiting
    }
    // The parked request is copied and cleared before enter(), because an action may call
    // setState(), which would otherwise take this recognizer for one still waiting.
    GestureState s = pending_;
    bool end = pendingEnd_;
    pending_ = GestureState::Possible;
    pendingEnd_ = false;
    enter(s);
    // Replays an end that came during the wait, so targets get Began and then Ended. It is skipped
    // if enter() turned the start into a failure or an action has already ended the gesture.
    if (end && isActive(state_)) enter(GestureState::Ended);
}

void GestureRecognizer::setEnabled(bool enabled)
{
    if (enabled == enabled_) return;
    enabled_ = enabled;
    if (enabled) return;
    auto keep = weak_from_this().lock();
    // Targets that saw the gesture begin hear Cancelled before resetNow() returns the state to
    // Possible. A recognizer that had not begun is reset without an action.
    if (isActive(state_)) {
        state_ = GestureState::Cancelled;
        sendActions();
    }
    resetNow();
    EventDispatcher::shared().recognizerStateChanged();
}

bool GestureRecognizer::isFinished() const
{
    return state_ == GestureState::Ended || state_ == GestureState::Cancelled || state_ == GestureState::Failed;
}

bool GestureRecognizer::isIdle() const
{
    // Between the taps of a double tap there are no touches and the state is Possible, yet the
    // running timer shows that the gesture is not over.
    bool timerLive = timer_ && !timer_->isCancelled() && !timer_->hasRun();
    return state_ == GestureState::Possible && touches_.empty() && !timerLive && pending_ == GestureState::Possible;
}

void GestureRecognizer::resetNow()
{
    // The timer goes first so that it cannot fail the next gesture, and reset() comes last so that
    // subclasses clear their own fields with the shared ones already cleared.
    cancelTimer();
    state_ = GestureState::Possible;
    pending_ = GestureState::Possible;
    pendingEnd_ = false;
    touches_.clear();
    reset();
}

bool GestureRecognizer::shouldReceiveTouch(Touch& touch)
{
    if (auto d = delegate()) return d->gestureRecognizerShouldReceiveTouch(*this, touch);
    return true;
}

void GestureRecognizer::ignoreTouch(const std::shared_ptr<Touch>& touch)
{
    // The link is held on both sides, in touches_ and in the touch's own list, and both must go.
    // The state is left as it is.
    touches_.erase(std::remove(touches_.begin(), touches_.end(), touch), touches_.end());
    auto& list = touch->recognizers_;
    list.erase(std::remove_if(list.begin(), list.end(), [this](auto& w) { return w.lock().get() == this; }),
               list.end());
}

// Lifted and cancelled touches stay in touches_ until the hooks have run. With two fingers down
// and one lifting, touchesEnded() sees touches().size() 2 and ended.size() 1, so subclasses get
// the fingers left by subtracting.
void GestureRecognizer::deliver(const TouchSet& began, const TouchSet& moved, const TouchSet& ended,
                                const TouchSet& cancelled, const Event& event)
{
    if (!enabled_) return;
    auto keep = weak_from_this().lock();
    for (auto& t : began)
        if (std::find(touches_.begin(), touches_.end(), t) == touches_.end()) touches_.push_back(t);
    // Drops touches this recognizer does not hold, such as those given up through ignoreTouch().
    auto mine = [this](const TouchSet& set) {
        TouchSet out;
        for (auto& t : set)
            if (std::find(touches_.begin(), touches_.end(), t) != touches_.end()) out.push_back(t);
        return out;
    };
    TouchSet b = mine(began), m = mine(moved), e = mine(ended), c = mine(cancelled);
    // The finished check is repeated before each hook because the one before may have ended the
    // gesture.
    if (!b.empty() && !isFinished()) touchesBegan(b, event);
    if (!m.empty() && !isFinished()) touchesMoved(m, event);
    if (!e.empty() && !isFinished()) touchesEnded(e, event);
    if (!c.empty() && !isFinished()) touchesCancelled(c, event);
    // Taken before lifted fingers are removed, so locationInView() can still give the place of the
    // last lift once touches_ is empty.
    if (!touches_.empty()) lastLocation_ = centroid(touches_);
    auto gone = [&](const std::shared_ptr<Touch>& t) {
        return std::find(e.begin(), e.end(), t) != e.end() || std::find(c.begin(), c.end(), t) != c.end();
    };
    touches_.erase(std::remove_if(touches_.begin(), touches_.end(), gone), touches_.end());
}

void GestureRecognizer::touchesBegan(const TouchSet&, const Event&) {}
void GestureRecognizer::touchesMoved(const TouchSet&, const Event&) {}
void GestureRecognizer::touchesEnded(const TouchSet&, const Event&) {}
void GestureRecognizer::touchesCancelled(const TouchSet&, const Event&)
{
    setState(isActive(state()) ? GestureState::Cancelled : GestureState::Failed);
}

gfx::Point GestureRecognizer::locationInView(const View* view) const
{
    // Locations are kept in window coordinates; a null view returns them unconverted.
    gfx::Point p = touches_.empty() ? lastLocation_ : centroid(touches_);
    return view ? view->convertPointFromView(p, nullptr) : p;
}

gfx::Point GestureRecognizer::locationOfTouch(size_t index, const View* view) const
{
    // An index out of range falls back to the location of the whole gesture.
    if (index >= touches_.size()) return locationInView(view);
    return touches_[index]->locationInView(view);
}

// The mean of the window locations: (10, 20) and (30, 40) give (20, 30). No touches give the zero
// point, which also avoids dividing by zero.
gfx::Point GestureRecognizer::centroid(const TouchSet& touches)
{
    if (touches.empty()) return {};
    double x = 0, y = 0;
    for (auto& t : touches) {
        x += t->windowLocation().x;
        y += t->windowLocation().y;
    }
    return {x / touches.size(), y / touches.size()};
}

// Holds one timer at a time; a new one replaces the old.
void GestureRecognizer::scheduleTimer(double delay, std::function<void()> block)
{
    cancelTimer();
    std::weak_ptr<fnd::Object> weak = weak_from_this();
    timer_ = fnd::RunLoop::main().performAfter(
        delay,
        [weak, block = std::move(block)] {
            // Callers' blocks capture a bare this, so they run only if the recognizer still
            // exists, and self keeps it alive until the block returns.
            if (auto self = weak.lock()) block();
        },
        {fnd::kCommonRunLoopModes});
}

void GestureRecognizer::cancelTimer()
{
    if (timer_) timer_->cancel();
    timer_.reset();
}

// --- kinds with a set number of fingers ----------------------------------------------------------

bool TouchCountGestureRecognizer::failOnExtraTouches()
{
    // With one finger required, a second makes 2 > 1 and fails the gesture. Too few is no failure
    // here, since more fingers may still land. True tells the caller to stop.
    if (static_cast<int>(touches().size()) <= touchesRequired_) return false;
    setState(GestureState::Failed);
    return true;
}

// --- tap -----------------------------------------------------------------------------------------

void TapGestureRecognizer::touchesBegan(const TouchSet&, const Event&)
{
    if (failOnExtraTouches()) return;
    cancelTimer();  // the next tap came in time
    if (fingersThisTap_ == 0) tapStart_ = centroid(touches());
    // Keeps the highest number of fingers down at once, because they may land and lift in separate
    // events. touchesEnded() compares it with the required number when the last finger lifts.
    fingersThisTap_ = std::max(fingersThisTap_, touches().size());
}

void TapGestureRecognizer::touchesMoved(const TouchSet&, const Event&)
{
    if (dist(centroid(touches()), tapStart_) > kAllowableMovement) setState(GestureState::Failed);
}

void TapGestureRecognizer::touchesEnded(const TouchSet& ended, const Event&)
{
    if (ended.size() < touches().size()) return;  // fingers still down
    if (static_cast<int>(fingersThisTap_) < touchesRequired_) {
        setState(GestureState::Failed);
        return;
    }
    // Zeroed so that the next tap records its own start point.
    fingersThisTap_ = 0;
    // With two taps required, the first lift makes taps_ 1 and starts the timer; a new touch in
    // time cancels it, and the second lift reaches 2.
    if (++taps_ >= tapsRequired_) {
        setState(GestureState::Recognized);
        return;
    }
    scheduleTimer(kMaximumTapInterval, [this] {
        if (state() == GestureState::Possible) setState(GestureState::Failed);
    });
}

void TapGestureRecognizer::reset()
{
    taps_ = 0;
    fingersThisTap_ = 0;
    GestureRecognizer::reset();
}

// --- long press ----------------------------------------------------------------------------------

void LongPressGestureRecognizer::touchesBegan(const TouchSet&, const Event&)
{
    if (state() != GestureState::Possible) return;
    // The time starts to run only when enough fingers are down.
    if (failOnExtraTouches() || static_cast<int>(touches().size()) < touchesRequired_) return;
    start_ = centroid(touches());
    scheduleTimer(minimumPressDuration_, [this] {
        if (state() == GestureState::Possible) setState(GestureState::Began);
    });
}

void LongPressGestureRecognizer::touchesMoved(const TouchSet&, const Event&)
{
    // Movement can fail the press only before it begins; afterwards every move is reported as
    // Changed.
    if (state() == GestureState::Possible) {
        if (dist(centroid(touches()), start_) > allowableMovement_) setState(GestureState::Failed);
        return;
    }
    if (isActive(state())) setState(GestureState::Changed);
}

void LongPressGestureRecognizer::touchesEnded(const TouchSet&, const Event&)
{
    // Any lifted finger decides, even if others stay down: too early is a failure, after the start
    // it is the end.
    if (state() == GestureState::Possible) setState(GestureState::Failed);
    else if (isActive(state())) setState(GestureState::Ended);
}

// --- pan -----------------------------------------------------------------------------------------

void PanGestureRecognizer::addSample(const TouchSet& touches, double time)
{
    // Trimming goes back two velocity windows but leaves at least two samples, however old.
    current_ = centroid(touches);
    samples_.push_back({time, current_});
    while (samples_.size() > 2 && samples_.front().time < time - 2 * kVelocityWindow) samples_.erase(samples_.begin());
}

void PanGestureRecognizer::touchesBegan(const TouchSet&, const Event& event)
{
    // Example for a finger added later: with the anchor at 0 and the centroid at 30, a new finger
    // moves the centroid to 80. The anchor moves by 50 as well, so the translation stays 30.
    gfx::Point now = centroid(touches());
    if (!tracking_) {
        tracking_ = true;
        anchor_ = now;
        base_ = {};
        samples_.clear();
    } else {
        // Another finger: keep the translation where it was.
        anchor_.x += now.x - current_.x;
        anchor_.y += now.y - current_.y;
    }
    addSample(touches(), event.timestamp());
}

void PanGestureRecognizer::touchesMoved(const TouchSet&, const Event& event)
{
    // Comes first because the threshold test and the actions read current_. The anchor does not
    // move when the pan begins, so the first translation reported already includes the threshold
    // distance.
    addSample(touches(), event.timestamp());
    int n = static_cast<int>(touches().size());
    if (state() == GestureState::Possible) {
        if (n >= minTouches_ && n <= maxTouches_ && dist(current_, anchor_) >= kHysteresis)
            setState(GestureState::Began);
        return;
    }
    if (isActive(state())) setState(GestureState::Changed);
}

void PanGestureRecognizer::touchesEnded(const TouchSet& ended, const Event& event)
{
    addSample(touches(), event.timestamp());
    int remaining = static_cast<int>(touches().size() - ended.size());
    if (isActive(state())) {
        // The pan goes on while at least the minimum number of fingers stays down. One that has
        // not begun fails only with the last lift.
        if (remaining < minTouches_) setState(GestureState::Ended);
        return;
    }
    if (state() == GestureState::Possible && remaining == 0) setState(GestureState::Failed);
}

void PanGestureRecognizer::reset()
{
    tracking_ = false;
    samples_.clear();
    base_ = {};
    GestureRecognizer::reset();
}

// Converts both ends of the vector and subtracts, so the view's position drops out. For an
// unscaled view at (100, 50), (0, 0) becomes (-100, -50) and (10, 0) becomes (-90, -50), which
// again gives (10, 0).
gfx::Point PanGestureRecognizer::vectorIn(const View* view, gfx::Point w)
{
    if (!view) return w;
    gfx::Point a = view->convertPointFromView({0, 0}, nullptr);
    gfx::Point b = view->convertPointFromView(w, nullptr);
    return {b.x - a.x, b.y - a.y};
}

gfx::Point PanGestureRecognizer::translationInView(const View* view) const
{
    // Movement since the anchor plus the base: current 26, anchor 20 and base 5 give 11.
    return vectorIn(view, {current_.x - anchor_.x + base_.x, current_.y - anchor_.y + base_.y});
}

void PanGestureRecognizer::setTranslation(gfx::Point translation, const View* view)
{
    if (view) {
        gfx::Point a = view->convertPointToView({0, 0}, nullptr);
        gfx::Point b = view->convertPointToView(translation, nullptr);
        base_ = {b.x - a.x, b.y - a.y};
    } else {
        base_ = translation;
    }
    // Movement counts from here on, on top of the new base. The samples are untouched, so the
    // velocity does not jump.
    anchor_ = current_;
}

gfx::Point PanGestureRecognizer::velocityInView(const View* view) const
{
    if (samples_.size() < 2) return {};
    const Sample& last = samples_.back();
    const Sample* first = &last;
    // Walks back to the oldest sample inside the window; the small tolerance keeps one that lies
    // on its edge despite rounding. Moving 12 points in 0.05 s gives 240 points per second. If
    // only the newest sample is inside, as after a finger rests before lifting, dt is 0 and so is
    // the velocity.
    for (auto it = samples_.rbegin(); it != samples_.rend(); ++it) {
        if (it->time < last.time - kVelocityWindow - 1e-9) break;
        first = &*it;
    }
    double dt = last.time - first->time;
    if (dt <= 0) return {};
    return vectorIn(view, {(last.location.x - first->location.x) / dt, (last.location.y - first->location.y) / dt});
}

// --- screen-edge pan ------------------------------------------------------------------------------

void ScreenEdgePanGestureRecognizer::touchesBegan(const TouchSet& began, const Event& event)
{
    // Tests the edge only when no earlier finger is down, and only for the first touch of the set.
    // Fingers that join later may land anywhere.
    if (touches().size() == began.size() && !began.empty()) {
        auto root = began.front()->rootView();
        gfx::Rect b = root ? root->bounds() : gfx::Rect();
        gfx::Point p = began.front()->windowLocation();
        bool nearEdge = ((edges_ & RectEdgeLeft) && p.x - b.minX() <= kEdgeWidth) ||
                        ((edges_ & RectEdgeRight) && b.maxX() - p.x <= kEdgeWidth) ||
                        ((edges_ & RectEdgeTop) && p.y - b.minY() <= kEdgeWidth) ||
                        ((edges_ & RectEdgeBottom) && b.maxY() - p.y <= kEdgeWidth);
        if (!nearEdge) {
            setState(GestureState::Failed);
            return;
        }
    }
    PanGestureRecognizer::touchesBegan(began, event);
}

// --- swipe ----------------------------------------------------------------------------------------

void SwipeGestureRecognizer::touchesBegan(const TouchSet&, const Event&)
{
    if (failOnExtraTouches()) return;
    // The start point and the time limit belong to the first touch; fingers that join later do not
    // renew them.
    if (started_) return;
    started_ = true;
    start_ = centroid(touches());
    scheduleTimer(maximumDuration_, [this] {
        if (state() == GestureState::Possible) setState(GestureState::Failed);
    });
}

namespace {
// The direction is a bit mask, and the drift to the side may be at most half the travel. With a
// minimum of 50, a move of (60, 25) matches right because 25 <= 30, while (60, 35) does not.
bool swipeMatches(unsigned direction, double minimum, gfx::Point d)
{
    if ((direction & SwipeRight) && d.x >= minimum && std::fabs(d.y) <= d.x / 2) return true;
    if ((direction & SwipeLeft) && -d.x >= minimum && std::fabs(d.y) <= -d.x / 2) return true;
    if ((direction & SwipeDown) && d.y >= minimum && std::fabs(d.x) <= d.y / 2) return true;
    if ((direction & SwipeUp) && -d.y >= minimum && std::fabs(d.x) <= -d.y / 2) return true;
    return false;
}
}  // namespace

void SwipeGestureRecognizer::touchesMoved(const TouchSet&, const Event&)
{
    if (static_cast<int>(touches().size()) != touchesRequired_) return;
    gfx::Point c = centroid(touches());
    if (swipeMatches(direction_, minimumDistance_, {c.x - start_.x, c.y - start_.y})) {
        // If the recognition is parked behind another recognizer, the state still reads Possible,
        // and a live timer would fail the swipe.
        cancelTimer();
        setState(GestureState::Recognized);
    }
}

void SwipeGestureRecognizer::touchesEnded(const TouchSet& ended, const Event& event)
{
    // The point of the lift may itself complete the distance.
    touchesMoved(ended, event);
    if (state() == GestureState::Possible) setState(GestureState::Failed);
}

void SwipeGestureRecognizer::reset()
{
    started_ = false;
    GestureRecognizer::reset();
}

// --- pinch ----------------------------------------------------------------------------------------

double PinchGestureRecognizer::spread() const
{
    // Measures the first two touches only; 0 stands for no usable distance.
    if (touches().size() < 2) return 0;
    return dist(touches()[0]->windowLocation(), touches()[1]->windowLocation());
}

void PinchGestureRecognizer::setScale(double s)
{
    double d = spread();
    if (s <= 0 || d <= 0) return;
    // Moves the reference so that the present distance reads as s. At 200 points apart a scale of
    // 1 sets initial_ to 200, and spreading to 300 then gives 1.5.
    initial_ = d / s;
    scale_ = s;
}

void PinchGestureRecognizer::touchesBegan(const TouchSet&, const Event& event)
{
    // initial_ is 0 until a pair is measured, so a third finger does not restart the scale.
    if (touches().size() >= 2 && initial_ == 0) {
        initial_ = spread();
        lastTime_ = event.timestamp();
    }
}

void PinchGestureRecognizer::touchesMoved(const TouchSet&, const Event& event)
{
    if (touches().size() < 2 || initial_ <= 0) return;
    double d = spread();
    double next = d / initial_;
    double dt = event.timestamp() - lastTime_;
    // Change of scale per second: from 1.0 to 1.2 in 0.1 s is 2. Events with the same timestamp
    // give 0 instead of a division by zero.
    velocity_ = dt > 0 ? (next - scale_) / dt : 0;
    scale_ = next;
    lastTime_ = event.timestamp();
    if (state() == GestureState::Possible) {
        // The threshold is in points of distance, not in scale, so it is the same for fingers that
        // start close together or far apart.
        if (std::fabs(d - initial_) >= kHysteresis) setState(GestureState::Began);
        return;
    }
    if (isActive(state())) setState(GestureState::Changed);
}

void PinchGestureRecognizer::touchesEnded(const TouchSet& ended, const Event&)
{
    size_t remaining = touches().size() - ended.size();
    // The pinch goes on while two fingers remain. With one left, an active pinch ends, but one
    // that has not begun stays open until the last finger lifts.
    if (remaining >= 2) return;
    if (isActive(state())) setState(GestureState::Ended);
    else if (state() == GestureState::Possible && remaining == 0) setState(GestureState::Failed);
}

void PinchGestureRecognizer::reset()
{
    // Zero lets the next pair of fingers set a new reference distance.
    initial_ = 0;
    scale_ = 1;
    velocity_ = 0;
    GestureRecognizer::reset();
}

}  // namespace ui
