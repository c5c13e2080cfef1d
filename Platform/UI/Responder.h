#pragma once
// Something that can take part in event handling: touches travel up the chain of next
// responders until one handles them; remote-control events start at the first responder.
// Main-thread only.

#include "Platform/Foundation/Object.h"

#include <memory>
#include <vector>

namespace ui {

class Event;
class Touch;

using TouchSet = std::vector<std::shared_ptr<Touch>>;

class Responder : public fnd::Object {
public:
    const char* className() const override { return "Responder"; }

    // The next link of the chain (not owned): a view's controller or superview.
    virtual Responder* nextResponder() const { return nullptr; }

    // --- first responder ------------------------------------------------------------------
    virtual bool canBecomeFirstResponder() const { return false; }
    // Resigns the current first responder first (which may refuse); true when this became it.
    virtual bool becomeFirstResponder();
    virtual bool canResignFirstResponder() const { return true; }
    virtual bool resignFirstResponder();
    bool isFirstResponder() const;
    static std::shared_ptr<Responder> currentFirstResponder();

    // --- events (each passes the event on to the next responder unless overridden) -------
    virtual void touchesBegan(const TouchSet& touches, const Event& event);
    virtual void touchesMoved(const TouchSet& touches, const Event& event);
    virtual void touchesEnded(const TouchSet& touches, const Event& event);
    virtual void touchesCancelled(const TouchSet& touches, const Event& event);
    virtual void remoteControlReceived(const Event& event);

    // Hands a remote-control event to the first responder (or nobody).
    static void sendRemoteControlEvent(const Event& event);
};

namespace detail {
void resetFirstResponder();
}

}  // namespace ui
