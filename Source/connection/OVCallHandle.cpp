#include "Source/connection/OVCallHandle.h"

#include "Source/connection/OVCall.h"

OVCallHandle::OVCallHandle(const std::shared_ptr<OVCall>& call) : call_(call), creationDate_(fnd::Date::now()) {}

// The call's cancel block runs inside these, and it may let go of the last reference to this handle (a caller that
// keeps the running call's handle drops it when told the call was cancelled): the handle keeps itself until it
// has let go of the call.
void OVCallHandle::cancel()
{
    auto keep = weak_from_this().lock();
    if (auto call = call_.lock()) call->cancel(false);
    call_.reset();
}

bool OVCallHandle::cancelIfNotInProgress()
{
    auto keep = weak_from_this().lock();
    auto call = call_.lock();
    if (!call || !call->cancelIfNotInProgress()) return false;
    call_.reset();
    return true;
}

void OVCallHandle::assign(const std::shared_ptr<OVCallHandle>& other)
{
    if (!other || other.get() == this) return;
    creationDate_ = other->creationDate_;
    call_ = other->call_;
}
