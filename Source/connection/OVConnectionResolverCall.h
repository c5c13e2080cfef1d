#pragma once
// One request waiting for a resolution: its handle, its flags and the blocks it reports to.

#include "Platform/Foundation/Error.h"
#include "Platform/Foundation/Object.h"
#include "Source/connection/OVConnectionResolverHandle.h"
#include "Source/connection/OVServerAddress.h"

#include <cstdint>
#include <functional>
#include <memory>

class OVConnectionResolverCall : public fnd::Object {
public:
    using ResolvedBlock = std::function<void(const std::shared_ptr<OVServerAddress>& address, bool verified)>;
    using ErrorBlock = std::function<void(const fnd::ErrorPtr& error)>;
    // YES when the whole resolution was cancelled, NO when only this request was withdrawn.
    using CancelBlock = std::function<void(bool allCancelled)>;

    // Empty blocks are replaced by blocks that do nothing.
    OVConnectionResolverCall(std::shared_ptr<OVConnectionResolverHandle> handle, int64_t flags, ResolvedBlock resolved,
                             ErrorBlock error, CancelBlock cancel);
    const char* className() const override { return "OVConnectionResolverCall"; }

    const std::shared_ptr<OVConnectionResolverHandle>& handle() const { return handle_; }
    int64_t flags() const { return flags_; }
    const ResolvedBlock& resolvedBlock() const { return resolvedBlock_; }
    const ErrorBlock& errorBlock() const { return errorBlock_; }
    const CancelBlock& cancelBlock() const { return cancelBlock_; }

private:
    std::shared_ptr<OVConnectionResolverHandle> handle_;
    int64_t flags_ = 0;
    ResolvedBlock resolvedBlock_;
    ErrorBlock errorBlock_;
    CancelBlock cancelBlock_;
};
