/*
 * Turns raw touch changes into Touch objects and delivers them first to gesture recognizers, then
 * to the views that were hit. sendTouches updates the table of active touches, lets recognizers
 * decide, and afterwards delivers, holds back or cancels the views' touches according to the
 * recognizers' states. Phases held back wait in pending_ until no undecided recognizer delays
 * them. When a recognizer changes state outside a dispatch, recognizerStateChanged runs the same
 * closing steps.
 */
#include "Platform/UI/Event.h"

#include "Platform/Foundation/Clock.h"
#include "Platform/UI/GestureRecognizer.h"
#include "Platform/UI/Transaction.h"
#include "Platform/UI/View.h"
#include "Platform/UI/Window.h"

#include <algorithm>
#include <cmath>

namespace ui {

namespace {
constexpr double kMultiTapInterval = 0.35;
constexpr double kMultiTapDistance = 20;
}  // namespace

// --- Touch -----------------------------------------------------------------------------------

Window* Touch::window() const
{
    // The root is held weakly: a root that is gone, or that is not a Window, gives nullptr. The
    // returned pointer does not keep the window alive.
    auto root = root_.lock();
    return root ? dynamic_cast<Window*>(root.get()) : nullptr;
}

gfx::Point Touch::locationInView(const View* view) const
{
    // Without a view the point stays in the root's coordinates, as it was stored.
    return view ? view->convertPointFromView(location_, nullptr) : location_;
}

gfx::Point Touch::previousLocationInView(const View* view) const
{
    return view ? view->convertPointFromView(previous_, nullptr) : previous_;
}

std::vector<std::shared_ptr<GestureRecognizer>> Touch::gestureRecognizers() const
{
    std::vector<std::shared_ptr<GestureRecognizer>> out;
    for (auto& w : recognizers_)
        if (auto r = w.lock()) out.push_back(r);
    return out;
}

// --- Event -----------------------------------------------------------------------------------

std::shared_ptr<Event> Event::remoteControl(int subtype)
{
    return std::make_shared<Event>(Type::RemoteControl, subtype, fnd::Clock::hostTime());
}

TouchSet Event::touchesForView(const View* view) const
{
    TouchSet out;
    for (auto& t : touches_) {
        auto v = t->view();
        if (v && v->isDescendantOf(view)) out.push_back(t);
    }
    return out;
}

TouchSet Event::touchesForGestureRecognizer(const GestureRecognizer* recognizer) const
{
    TouchSet out;
    for (auto& t : touches_)
        for (auto& w : t->recognizers_)
            if (w.lock().get() == recognizer) {
                out.push_back(t);
                // One match is enough; stopping here lists each touch once.
                break;
            }
    return out;
}

// --- dispatcher --------------------------------------------------------------------------------

EventDispatcher& EventDispatcher::shared()
{
    static EventDispatcher d;
    return d;
}

TouchSet EventDispatcher::activeTouches() const
{
    TouchSet out;
    for (auto& [id, t] : touches_) out.push_back(t);
    return out;
}

std::vector<std::shared_ptr<GestureRecognizer>> EventDispatcher::recognizersInPlay() const
{
    std::vector<std::shared_ptr<GestureRecognizer>> out;
    for (auto& w : inPlay_)
        if (auto r = w.lock()) out.push_back(r);
    return out;
}

void EventDispatcher::track(const std::shared_ptr<GestureRecognizer>& recognizer)
{
    // A recognizer already in play keeps its place, which sets its turn in the delivery order.
    for (auto& w : inPlay_)
        if (w.lock() == recognizer) return;
    inPlay_.push_back(recognizer);
}

// An exclusive-touch view takes no finger while another view of its tree is touched, and while
// it is touched no other view of its tree takes one.
bool EventDispatcher::blockedByExclusiveTouch(const View& hit, const View& root) const
{
    for (auto& [id, t] : touches_) {
        auto other = t->view();
        // More fingers on the same view are allowed, and touches under another root do not matter.
        if (!other || other.get() == &hit || t->rootView().get() != &root) continue;
        if (hit.isExclusiveTouch() || other->isExclusiveTouch()) return true;
    }
    return false;
}

void EventDispatcher::sendTouches(const std::shared_ptr<View>& root, const std::vector<TouchInput>& changes)
{
    if (!root) return;
    detail::registerResetHook();
    const double now = fnd::Clock::hostTime();
    auto event = std::make_shared<Event>(Event::Type::Touches, Event::SubtypeNone, now);
    std::vector<std::pair<std::shared_ptr<Touch>, TouchPhase>> changed;

    for (const auto& in : changes) {
        if (in.phase == TouchPhase::Began) {
            // A second Began for a finger that is already down is ignored.
            if (touches_.count(in.identifier)) continue;
            if (ignoring_ > 0) {
                // The identifier is remembered so that the finger's later moves and its end are
                // swallowed too, not only its start.
                droppedIds_[in.identifier] = true;
                continue;
            }
            // Identifiers can be used again; a new touch must not inherit an earlier drop.
            droppedIds_.erase(in.identifier);
            auto t = std::make_shared<Touch>();
            t->identifier_ = in.identifier;
            t->root_ = root;
            t->location_ = t->previous_ = in.location;
            t->phase_ = TouchPhase::Began;
            t->timestamp_ = now;
            bool near = std::hypot(in.location.x - lastTapLocation_.x, in.location.y - lastTapLocation_.y) <= kMultiTapDistance;
            // Continues a tap streak only when the last touch ended at most 0.35 seconds ago and
            // within 20 points. After a first tap ending at 10.0, a touch at 10.3 that lies 12
            // points across and 16 down is exactly 20 away and gets count 2; at 10.5 it would get
            // 1. A negative lastTapEnd_ means there was no earlier tap.
            t->tapCount_ = (lastTapEnd_ >= 0 && now - lastTapEnd_ <= kMultiTapInterval && near) ? lastTapCount_ + 1 : 1;
            // Window coordinates are the root's own.
            View* hit = root->hitTest(in.location, event.get());
            if (hit && blockedByExclusiveTouch(*hit, *root)) {
                droppedIds_[in.identifier] = true;
                continue;
            }
            if (hit) {
                t->view_ = std::static_pointer_cast<View>(hit->weak_from_this().lock());
                // Recognizers are collected from the hit view up to the root, so those of the
                // deepest view come into play first. The set is fixed here for the life of the
                // touch; a recognizer that is disabled or refuses the touch now does not join it
                // later.
                for (View* v = hit; v; v = v->superview().get()) {
                    for (auto& r : v->gestureRecognizers()) {
                        if (!r->isEnabled() || !r->shouldReceiveTouch(*t)) continue;
                        t->recognizers_.push_back(r);
                        track(r);
                    }
                    if (v == root.get()) break;
                }
            }
            // A touch that hit no view is tracked as well, without recognizers, and still appears
            // in events.
            touches_[in.identifier] = t;
            changed.emplace_back(t, TouchPhase::Began);
            continue;
        }
        if (droppedIds_.count(in.identifier)) {
            if (in.phase == TouchPhase::Ended || in.phase == TouchPhase::Cancelled) droppedIds_.erase(in.identifier);
            continue;
        }
        auto it = touches_.find(in.identifier);
        if (it == touches_.end()) continue;
        auto& t = it->second;
        // The old location must be saved before it is overwritten, or both would be equal and
        // movement would read as zero.
        t->previous_ = t->location_;
        t->location_ = in.location;
        t->phase_ = in.phase;
        t->timestamp_ = now;
        changed.emplace_back(t, in.phase);
    }
    if (changed.empty()) return;
    for (auto& entry : touches_) {
        // A plain reference, not a structured binding: clang 16 refuses to capture those.
        const auto& t = entry.second;
        bool isChanged = std::any_of(changed.begin(), changed.end(), [&](auto& c) { return c.first == t; });
        // The event carries all active touches, and those without a change in this batch are
        // marked stationary.
        if (!isChanged) t->phase_ = TouchPhase::Stationary;
        event->touches_.push_back(t);
    }

    // While this is set, recognizerStateChanged returns at once, so a recognizer changing state in
    // the middle of delivery does not flush or reset anything before the others have seen the
    // touches.
    dispatching_ = true;
    // Recognizers first, in the order they came into play.
    for (auto& r : recognizersInPlay()) {
        TouchSet began, moved, ended, cancelled;
        for (auto& [t, phase] : changed) {
            bool mine = std::any_of(t->recognizers_.begin(), t->recognizers_.end(),
                                    [&](auto& w) { return w.lock() == r; });
            if (!mine) continue;
            switch (phase) {
            case TouchPhase::Began: began.push_back(t); break;
            case TouchPhase::Moved:
            case TouchPhase::Stationary: moved.push_back(t); break;
            case TouchPhase::Ended: ended.push_back(t); break;
            case TouchPhase::Cancelled: cancelled.push_back(t); break;
            }
        }
        if (began.empty() && moved.empty() && ended.empty() && cancelled.empty()) continue;
        r->deliver(began, moved, ended, cancelled, *event);
    }
    // Then the hit views, unless a recognizer holds or cancels their touches.
    for (auto& [t, phase] : changed) deliverToView(t, phase, event);
    dispatching_ = false;
    // Also reaches touches that did not change in this batch but were just claimed by a
    // recognizer. It must run before ended touches leave the table, because it looks only there.
    cancelTakenTouches();

    for (auto& [t, phase] : changed) {
        if (phase != TouchPhase::Ended && phase != TouchPhase::Cancelled) continue;
        touches_.erase(t->identifier_);
        // A cancelled touch does not count as a tap and leaves the earlier streak as it was.
        if (phase == TouchPhase::Ended) {
            lastTapEnd_ = now;
            lastTapLocation_ = t->location_;
            lastTapCount_ = t->tapCount_;
        }
    }
    // Ended touches are already out of the table here, but their held phases keep them alive until
    // delivered.
    flushPending();
    // Resetting comes last, since the steps before it read the recognizers' states to decide what
    // to cancel or hold.
    resetFinishedRecognizers();
}

bool EventDispatcher::cancelsView(const Touch& touch) const
{
    for (auto& w : touch.recognizers_) {
        auto r = w.lock();
        if (!r || !r->cancelsTouchesInView()) continue;
        auto s = r->state();
        // Only a recognizer that has recognized something takes the touch; one still Possible, or
        // one that failed, leaves it with the view.
        if (s == GestureState::Began || s == GestureState::Changed || s == GestureState::Ended) return true;
    }
    return false;
}

bool EventDispatcher::delays(const Touch& touch, TouchPhase phase) const
{
    for (auto& w : touch.recognizers_) {
        auto r = w.lock();
        // Only an undecided recognizer can delay. Once it recognizes, cancelsView takes over, and
        // once it fails the view gets its touches.
        if (!r || !r->isEnabled() || r->state() != GestureState::Possible) continue;
        if (phase == TouchPhase::Began && r->delaysTouchesBegan()) return true;
        if (phase == TouchPhase::Ended && r->delaysTouchesEnded()) return true;
    }
    return false;
}

void EventDispatcher::deliverToView(const std::shared_ptr<Touch>& touch, TouchPhase phase,
                                    const std::shared_ptr<Event>& event)
{
    auto view = touch->view();
    if (!view || touch->viewFinished_) return;
    // A later phase must queue behind an earlier held one, or the view would see a move or an end
    // before the beginning.
    bool held = std::any_of(pending_.begin(), pending_.end(), [&](auto& p) { return p.touch == touch; });
    if (cancelsView(*touch)) {
        pending_.erase(std::remove_if(pending_.begin(), pending_.end(), [&](auto& p) { return p.touch == touch; }),
                       pending_.end());
        // Set before the view is called; from then on this touch sends the view nothing more.
        touch->viewFinished_ = true;
        // A view that never got the beginning is told nothing, so each cancel it receives matches
        // a touch it knows.
        if (touch->viewBegan_) view->touchesCancelled({touch}, *event);
        return;
    }
    if (held || (phase == TouchPhase::Began && delays(*touch, phase)) ||
        (phase == TouchPhase::Ended && delays(*touch, phase))) {
        pending_.push_back({touch, phase, event});
        return;
    }
    switch (phase) {
    case TouchPhase::Began:
        touch->viewBegan_ = true;
        view->touchesBegan({touch}, *event);
        break;
    case TouchPhase::Moved:
    case TouchPhase::Stationary:
        if (touch->viewBegan_) view->touchesMoved({touch}, *event);
        break;
    case TouchPhase::Ended:
        touch->viewFinished_ = true;
        if (touch->viewBegan_) view->touchesEnded({touch}, *event);
        break;
    case TouchPhase::Cancelled:
        touch->viewFinished_ = true;
        if (touch->viewBegan_) view->touchesCancelled({touch}, *event);
        break;
    }
}

void EventDispatcher::flushPending()
{
    // Deliver held touches in order while nothing holds them any more; a touch stays held
    // behind its own earlier held phases.
    std::vector<Pending> queue = std::move(pending_);
    // Emptied before delivery because deliverToView looks for the touch in pending_; an entry left
    // there would be queued again instead of delivered.
    pending_.clear();
    std::vector<std::shared_ptr<Touch>> blocked;
    for (auto& p : queue) {
        bool isBlocked = std::find(blocked.begin(), blocked.end(), p.touch) != blocked.end();
        // A cancelled touch passes even if another recognizer still delays it, so that
        // deliverToView can drop it. For a tap with a held beginning and end, where only the end
        // is still delayed, the beginning is delivered now and the end goes back in the queue.
        if (!isBlocked && (cancelsView(*p.touch) || !delays(*p.touch, p.phase))) {
            deliverToView(p.touch, p.phase, p.event);
            continue;
        }
        // Later phases of this touch must wait as well; other touches go on independently.
        blocked.push_back(p.touch);
        pending_.push_back(std::move(p));
    }
}

void EventDispatcher::cancelTakenTouches()
{
    std::shared_ptr<Event> event;
    for (auto& [id, t] : touches_) {
        // Touches whose beginning is still held are skipped: the view has nothing to cancel, and
        // flushPending discards their queue.
        if (!t->viewBegan_ || t->viewFinished_ || !cancelsView(*t)) continue;
        auto view = t->view();
        t->viewFinished_ = true;
        pending_.erase(std::remove_if(pending_.begin(), pending_.end(), [&](auto& p) { return p.touch == t; }),
                       pending_.end());
        if (!view) continue;
        // One event, made only when first needed, serves all touches cancelled in this pass.
        if (!event) {
            event = std::make_shared<Event>(Event::Type::Touches, Event::SubtypeNone, fnd::Clock::hostTime());
            for (auto& [id2, t2] : touches_) event->touches_.push_back(t2);
        }
        t->phase_ = TouchPhase::Cancelled;
        view->touchesCancelled({t}, *event);
    }
}

void EventDispatcher::resetFinishedRecognizers()
{
    std::vector<std::weak_ptr<GestureRecognizer>> keep;
    for (auto& w : inPlay_) {
        auto r = w.lock();
        if (!r) continue;
        // A recognizer that still has touches stays in play whatever its state. Without touches it
        // leaves when it is finished, idle or no longer attached to a view; one still waiting, for
        // example between two taps, is kept.
        if (r->numberOfTouches() == 0 && (r->isFinished() || r->isIdle() || !r->view())) {
            r->resetNow();
            continue;
        }
        keep.push_back(w);
    }
    inPlay_ = std::move(keep);
}

void EventDispatcher::recognizerStateChanged()
{
    // sendTouches runs these same steps itself once delivery is over.
    if (dispatching_) return;
    cancelTakenTouches();
    flushPending();
    resetFinishedRecognizers();
}

void EventDispatcher::reset()
{
    touches_.clear();
    droppedIds_.clear();
    inPlay_.clear();
    pending_.clear();
    ignoring_ = 0;
    dispatching_ = false;
    // This alone ends a tap streak, so the old tap location may stay.
    lastTapEnd_ = -1;
    lastTapCount_ = 0;
}

namespace detail {
void resetEventState() { EventDispatcher::shared().reset(); }
}  // namespace detail

}  // namespace ui
