#pragma once
// What a caller of the connection resolver keeps in order to cancel its request. It does not
// keep the resolution alive.

#include "Platform/Foundation/Object.h"

#include <memory>

class OVConnectionResolver;

class OVConnectionResolverHandle : public fnd::Object {
public:
    explicit OVConnectionResolverHandle(std::weak_ptr<OVConnectionResolver> resolver);
    const char* className() const override { return "OVConnectionResolverHandle"; }

    // Withdraws this request: its cancel block gets NO; the other requests of the same
    // resolution go on (the resolution stops when none is left). Nothing once it has ended.
    void cancel();

    std::shared_ptr<OVConnectionResolver> resolver() const { return resolver_.lock(); }

private:
    std::weak_ptr<OVConnectionResolver> resolver_;
};
