/*
 * Follows one touch at a time and turns its progress into control events, which run the handlers
 * registered for them. A touch that begins sets the tracked identifier; moves, end and cancel act
 * only on the touch with that identifier, and end or cancel frees the control for the next one.
 * The touch methods update the state first, then call the tracking hooks, then send events, so
 * handlers see the new state. State changes go through setters that report only real changes to
 * stateDidChange.
 */
#include "Platform/UI/Control.h"

#include "Platform/UI/Event.h"
#include "Platform/UI/Touch.h"

#include <algorithm>

namespace ui {

Control::Control(const gfx::Rect& frame) : View(frame) {}

// --- state ----------------------------------------------------------------------------------------

void Control::setEnabled(bool enabled)
{
    // Setting the same value must not call stateDidChange again.
    if (enabled_ == enabled) return;
    enabled_ = enabled;
    if (!enabled) {
        // Written directly rather than through setHighlighted, so that stateDidChange runs once,
        // at the end, with the whole change in place.
        highlighted_ = false;
        // A touch in progress is dropped here: its later moves and end no longer match the
        // identifier. The hook gets nullptr because no event caused this.
        if (trackedTouch_ >= 0) {
            trackedTouch_ = -1;
            tracking_ = false;
            touchInside_ = false;
            cancelTracking(nullptr);
        }
    }
    stateDidChange();
}

void Control::setSelected(bool selected)
{
    if (selected_ == selected) return;
    selected_ = selected;
    stateDidChange();
}

void Control::setHighlighted(bool highlighted)
{
    if (highlighted_ == highlighted) return;
    highlighted_ = highlighted;
    stateDidChange();
}

unsigned Control::state() const
{
    // The flags combine: highlighted and selected together give 1 | 4 = 5, and an enabled control
    // with neither gives 0.
    unsigned s = StateNormal;
    if (highlighted_) s |= StateHighlighted;
    if (!enabled_) s |= StateDisabled;
    if (selected_) s |= StateSelected;
    return s;
}

void Control::setContentHorizontalAlignment(HorizontalAlignment a)
{
    horizontalAlignment_ = a;
    setNeedsLayout();
}

void Control::setContentVerticalAlignment(VerticalAlignment a)
{
    verticalAlignment_ = a;
    setNeedsLayout();
}

// --- targets and actions ----------------------------------------------------------------------------

void Control::addTarget(const std::shared_ptr<fnd::Object>& target, const std::string& name, Handler handler,
                        unsigned events)
{
    for (auto& a : actions_)
        if (a.hasTarget == (target != nullptr) && a.target.lock() == target && a.name == name && !name.empty()) {
            a.events |= events;
            a.handler = std::move(handler);
            return;
        }
    Action a;
    a.target = target;
    a.hasTarget = target != nullptr;
    a.name = name;
    a.handler = std::move(handler);
    a.events = events;
    actions_.push_back(std::move(a));
}

void Control::addAction(Handler handler, unsigned events, const std::string& name)
{
    Action a;
    a.name = name;
    a.handler = std::move(handler);
    a.events = events;
    actions_.push_back(std::move(a));
}

void Control::removeTarget(const fnd::Object* target, const std::string& name, unsigned events)
{
    for (auto& a : actions_) {
        // A dead target locks to nullptr and so never equals the non-null pointer asked for; its
        // entries go only when target is nullptr.
        if (target && a.target.lock().get() != target) continue;
        if (!name.empty() && a.name != name) continue;
        // Only the given bits are cleared; the entry stays while other events remain, and is
        // erased below once none do.
        a.events &= ~events;
    }
    actions_.erase(std::remove_if(actions_.begin(), actions_.end(), [](const Action& a) { return a.events == 0; }),
                   actions_.end());
}

std::vector<std::shared_ptr<fnd::Object>> Control::allTargets() const
{
    std::vector<std::shared_ptr<fnd::Object>> out;
    for (auto& a : actions_) {
        auto t = a.target.lock();
        if (t && std::find(out.begin(), out.end(), t) == out.end()) out.push_back(t);
    }
    return out;
}

std::vector<std::string> Control::actionsForTarget(const fnd::Object* target, unsigned event) const
{
    std::vector<std::string> out;
    for (auto& a : actions_) {
        // Here nullptr selects the actions registered without a target, unlike in removeTarget,
        // where it matches all. hasTarget is what separates them from actions whose target has
        // died.
        bool same = target ? a.target.lock().get() == target : !a.hasTarget;
        if (same && (a.events & event)) out.push_back(a.name);
    }
    return out;
}

unsigned Control::allControlEvents() const
{
    unsigned all = 0;
    for (auto& a : actions_) all |= a.events;
    return all;
}

void Control::sendActionsForControlEvents(unsigned events, const Event* event)
{
    // A copy: an action may add or remove actions, or drop the last reference to this control.
    auto keep = weak_from_this().lock();
    auto actions = actions_;
    // Each action is tested once against the whole mask, so one registered for several of the
    // events sent together runs once.
    for (auto& a : actions)
        if (a.events & events) sendAction(a, event);
}

void Control::sendAction(const Action& action, const Event* event)
{
    // An expired target drops the action, while an action that never had a target still runs.
    if (action.hasTarget && action.target.expired()) return;
    auto target = action.target.lock();  // alive while the handler runs
    if (action.handler) action.handler(*this, event);
}

// --- touch tracking ------------------------------------------------------------------------------------

bool Control::beginTracking(const Touch&, const Event*) { return true; }
bool Control::continueTracking(const Touch&, const Event*) { return true; }
void Control::endTracking(const Touch*, const Event*) {}
void Control::cancelTracking(const Event*) {}

View* Control::hitTest(gfx::Point point, const Event* event)
{
    // A disabled control yields no hit for itself or its subviews, so the search can go on to
    // other views.
    if (!enabled_) return nullptr;
    return View::hitTest(point, event);
}

bool Control::insideForTracking(const Touch& touch) const
{
    gfx::Point p = touch.locationInView(this);
    // Negative insets grow the bounds by 70 on each side: a 100 x 40 control at origin 0 accepts x
    // from -70 to 170 and y from -70 to 110.
    return bounds().insetBy(-kTrackingSlop, -kTrackingSlop).contains(p);
}

void Control::touchesBegan(const TouchSet& touches, const Event& event)
{
    // While one touch is tracked, further ones are ignored, and of several that begin together
    // only the first counts. Since -1 means none, identifiers must not be negative.
    if (trackedTouch_ >= 0 || touches.empty() || !enabled_) return;
    auto keep = weak_from_this().lock();
    const Touch& touch = *touches.front();
    trackedTouch_ = touch.identifier();
    touchInside_ = true;
    tracking_ = beginTracking(touch, &event);
    setHighlighted(true);
    unsigned events = TouchDown;
    // A second tap sends both events in one call, as TouchDown | TouchDownRepeat = 3.
    if (touch.tapCount() > 1) events |= TouchDownRepeat;
    sendActionsForControlEvents(events, &event);
}

void Control::touchesMoved(const TouchSet& touches, const Event& event)
{
    for (auto& t : touches) {
        if (t->identifier() != trackedTouch_) continue;
        auto keep = weak_from_this().lock();
        bool wasInside = touchInside_;
        touchInside_ = insideForTracking(*t);
        setHighlighted(touchInside_);
        // Once the hook returns false it is not asked again for this touch.
        if (tracking_) tracking_ = continueTracking(*t, &event);
        unsigned events = touchInside_ ? TouchDragInside : TouchDragOutside;
        // Enter and exit accompany the drag event on the move that crosses the widened edge:
        // leaving sends TouchDragOutside | TouchDragExit.
        if (wasInside != touchInside_) events |= touchInside_ ? TouchDragEnter : TouchDragExit;
        sendActionsForControlEvents(events, &event);
        return;
    }
}

void Control::touchesEnded(const TouchSet& touches, const Event& event)
{
    for (auto& t : touches) {
        if (t->identifier() != trackedTouch_) continue;
        // A handler may release the control, and touchInside_ is still written after the events
        // are sent.
        auto keep = weak_from_this().lock();
        touchInside_ = insideForTracking(*t);
        // Cleared before the hook and handlers run, so one that disables the control does not also
        // cause cancelTracking for a finished touch.
        trackedTouch_ = -1;
        tracking_ = false;
        setHighlighted(false);
        endTracking(t.get(), &event);
        sendActionsForControlEvents(touchInside_ ? TouchUpInside : TouchUpOutside, &event);
        // Reset only now, so that handlers can still read from isTouchInside where the finger
        // lifted.
        touchInside_ = false;
        return;
    }
}

void Control::touchesCancelled(const TouchSet& touches, const Event& event)
{
    for (auto& t : touches) {
        if (t->identifier() != trackedTouch_) continue;
        auto keep = weak_from_this().lock();
        // As in touchesEnded, the touch is let go before any outside code runs.
        trackedTouch_ = -1;
        tracking_ = false;
        touchInside_ = false;
        setHighlighted(false);
        cancelTracking(&event);
        sendActionsForControlEvents(TouchCancel, &event);
        return;
    }
}

}  // namespace ui
