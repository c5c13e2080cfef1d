/*
 * Passes a cancel on to the resolver, if it still lives, with this handle to tell it which request
 * to withdraw.
 */
#include "Source/connection/OVConnectionResolverHandle.h"

#include "Source/connection/OVConnectionResolver.h"

OVConnectionResolverHandle::OVConnectionResolverHandle(std::weak_ptr<OVConnectionResolver> resolver)
    : resolver_(std::move(resolver))
{
}

void OVConnectionResolverHandle::cancel()
{
    if (auto resolver = resolver_.lock())
        resolver->cancelResolveForHandle(std::static_pointer_cast<OVConnectionResolverHandle>(shared_from_this()));
}
