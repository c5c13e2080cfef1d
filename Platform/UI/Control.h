#pragma once
// A view that turns touches into control events (touch down, drag inside and outside, up inside
// and outside, cancel, value changed) and sends them as actions to the targets registered for
// them. Its state combines enabled, highlighted and selected. Main-thread only.

#include "Platform/UI/View.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ui {

class Control : public View {
public:
    enum State : unsigned {
        StateNormal = 0,
        StateHighlighted = 1u << 0,
        StateDisabled = 1u << 1,
        StateSelected = 1u << 2,
    };
    enum Events : unsigned {
        TouchDown = 1u << 0,
        TouchDownRepeat = 1u << 1,
        TouchDragInside = 1u << 2,
        TouchDragOutside = 1u << 3,
        TouchDragEnter = 1u << 4,
        TouchDragExit = 1u << 5,
        TouchUpInside = 1u << 6,
        TouchUpOutside = 1u << 7,
        TouchCancel = 1u << 8,
        ValueChanged = 1u << 12,
        AllTouchEvents = 0x0FFFu,
        AllEvents = 0xFFFFFFFFu,
    };
    enum class HorizontalAlignment { Center = 0, Left = 1, Right = 2, Fill = 3 };
    enum class VerticalAlignment { Center = 0, Top = 1, Bottom = 2, Fill = 3 };

    // What an action does: the handler gets the sender and the event (nullptr when the events
    // were sent by code).
    using Handler = std::function<void(Control& sender, const Event* event)>;
    struct Action {
        std::weak_ptr<fnd::Object> target;  // held weakly; actions of a freed target are not sent
        bool hasTarget = false;
        std::string name;  // the action's name ("cancelTapped:"), for actionsForTarget
        Handler handler;
        unsigned events = 0;
    };

    explicit Control(const gfx::Rect& frame = {});
    const char* className() const override { return "Control"; }

    // --- state ------------------------------------------------------------------------------------
    bool isEnabled() const { return enabled_; }
    virtual void setEnabled(bool enabled);
    bool isSelected() const { return selected_; }
    virtual void setSelected(bool selected);
    bool isHighlighted() const { return highlighted_; }
    virtual void setHighlighted(bool highlighted);
    unsigned state() const;
    // Called after any of the three changed.
    virtual void stateDidChange() {}

    HorizontalAlignment contentHorizontalAlignment() const { return horizontalAlignment_; }
    void setContentHorizontalAlignment(HorizontalAlignment a);
    VerticalAlignment contentVerticalAlignment() const { return verticalAlignment_; }
    void setContentVerticalAlignment(VerticalAlignment a);

    // --- targets and actions ---------------------------------------------------------------------------
    // The same target, name and events are registered once.
    void addTarget(const std::shared_ptr<fnd::Object>& target, const std::string& name, Handler handler,
                   unsigned events);
    // An action without a target object.
    void addAction(Handler handler, unsigned events, const std::string& name = "");
    // Removes the events from the matching actions (target nullptr: every target; empty name:
    // every action of the target); an action left without events goes.
    void removeTarget(const fnd::Object* target, const std::string& name, unsigned events);
    // Targets still alive, once each, in the order of registering.
    std::vector<std::shared_ptr<fnd::Object>> allTargets() const;
    std::vector<std::string> actionsForTarget(const fnd::Object* target, unsigned event) const;
    unsigned allControlEvents() const;

    // Sends every action registered for any of the events.
    void sendActionsForControlEvents(unsigned events, const Event* event = nullptr);
    // Sends one action (subclasses may filter or redirect).
    virtual void sendAction(const Action& action, const Event* event);

    // --- touch tracking ------------------------------------------------------------------------------
    bool isTracking() const { return tracking_; }
    bool isTouchInside() const { return touchInside_; }
    // Returning NO from begin or continue ends the tracking of that touch.
    virtual bool beginTracking(const Touch& touch, const Event* event);
    virtual bool continueTracking(const Touch& touch, const Event* event);
    virtual void endTracking(const Touch* touch, const Event* event);
    virtual void cancelTracking(const Event* event);

    View* hitTest(gfx::Point point, const Event* event) override;
    void touchesBegan(const TouchSet& touches, const Event& event) override;
    void touchesMoved(const TouchSet& touches, const Event& event) override;
    void touchesEnded(const TouchSet& touches, const Event& event) override;
    void touchesCancelled(const TouchSet& touches, const Event& event) override;

    // How far outside its bounds a dragged finger still counts as inside.
    static constexpr double kTrackingSlop = 70;

private:
    bool insideForTracking(const Touch& touch) const;

    std::vector<Action> actions_;
    bool enabled_ = true;
    bool selected_ = false;
    bool highlighted_ = false;
    bool tracking_ = false;
    bool touchInside_ = false;
    int trackedTouch_ = -1;
    HorizontalAlignment horizontalAlignment_ = HorizontalAlignment::Center;
    VerticalAlignment verticalAlignment_ = VerticalAlignment::Center;
};

}  // namespace ui
