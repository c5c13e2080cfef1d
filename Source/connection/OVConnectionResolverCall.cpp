/*
 * Keeps one request's handle, flags and blocks, with a do-nothing block in place of each empty
 * one, so that whoever reports the outcome can call them untested.
 */
#include "Source/connection/OVConnectionResolverCall.h"

OVConnectionResolverCall::OVConnectionResolverCall(std::shared_ptr<OVConnectionResolverHandle> handle, int64_t flags,
                                                   ResolvedBlock resolved, ErrorBlock error, CancelBlock cancel)
    : handle_(std::move(handle)), flags_(flags),
      resolvedBlock_(resolved ? std::move(resolved) : [](const std::shared_ptr<OVServerAddress>&, bool) {}),
      errorBlock_(error ? std::move(error) : [](const fnd::ErrorPtr&) {}),
      cancelBlock_(cancel ? std::move(cancel) : [](bool) {})
{
}
