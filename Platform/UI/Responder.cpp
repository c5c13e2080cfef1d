/*
 * Keeps one process-wide first responder and supplies the default event handling, which passes
 * each event to nextResponder() and drops it where the chain ends. Taking the role requires the
 * holder to give it up first; remote-control events enter the chain at that holder.
 */
#include "Platform/UI/Responder.h"

#include "Platform/UI/Event.h"

namespace ui {

namespace {
// Weak, so holding the role does not keep a responder alive; once it is destroyed, lock() gives
// null and nobody is first.
std::weak_ptr<Responder>& firstResponderSlot()
{
    static std::weak_ptr<Responder> slot;
    return slot;
}
}  // namespace

std::shared_ptr<Responder> Responder::currentFirstResponder() { return firstResponderSlot().lock(); }

bool Responder::isFirstResponder() const { return currentFirstResponder().get() == this; }

bool Responder::becomeFirstResponder()
{
    if (isFirstResponder()) return true;
    if (!canBecomeFirstResponder()) return false;
    // Fails for an object no shared_ptr owns, since the slot can only refer to a shared one.
    auto self = std::static_pointer_cast<Responder>(weak_from_this().lock());
    if (!self) return false;
    // A refusal returns before the slot is written, so the old holder keeps the role.
    if (auto current = currentFirstResponder()) {
        if (!current->canResignFirstResponder() || !current->resignFirstResponder()) return false;
    }
    firstResponderSlot() = self;
    return true;
}

bool Responder::resignFirstResponder()
{
    if (!canResignFirstResponder()) return false;
    // A responder that is not first still gets true, without disturbing the actual holder.
    if (isFirstResponder()) firstResponderSlot().reset();
    return true;
}

void Responder::touchesBegan(const TouchSet& touches, const Event& event)
{
    if (auto* next = nextResponder()) next->touchesBegan(touches, event);
}

void Responder::touchesMoved(const TouchSet& touches, const Event& event)
{
    if (auto* next = nextResponder()) next->touchesMoved(touches, event);
}

void Responder::touchesEnded(const TouchSet& touches, const Event& event)
{
    if (auto* next = nextResponder()) next->touchesEnded(touches, event);
}

void Responder::touchesCancelled(const TouchSet& touches, const Event& event)
{
    if (auto* next = nextResponder()) next->touchesCancelled(touches, event);
}

void Responder::remoteControlReceived(const Event& event)
{
    if (auto* next = nextResponder()) next->remoteControlReceived(event);
}

void Responder::sendRemoteControlEvent(const Event& event)
{
    if (auto first = currentFirstResponder()) first->remoteControlReceived(event);
}

namespace detail {
void resetFirstResponder() { firstResponderSlot().reset(); }
}  // namespace detail

}  // namespace ui
