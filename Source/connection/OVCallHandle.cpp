#include "Source/connection/OVCallHandle.h"

#include "Source/connection/OVCall.h"

OVCallHandle::OVCallHandle(const std::shared_ptr<OVCall>& call) : call_(call), creationDate_(fnd::Date::now()) {}

void OVCallHandle::cancel()
{
    if (auto call = call_.lock()) call->cancel(false);
    call_.reset();
}

bool OVCallHandle::cancelIfNotInProgress()
{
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
