#pragma once
// Resolves the record's DNS-SD service (its name is the connection id) on the local network.
// The address is reported unverified; it is checked with "/verify" when the worker forces
// verification or a request requires it.

#include "Platform/Foundation/RunLoop.h"
#include "Platform/Network/DnsSd.h"
#include "Source/connection/OVConnectionResolverWorker.h"

#include <memory>

class OVBonjourResolverWorker : public OVConnectionResolverWorker, public net::ServiceDelegate {
public:
    // Time-outs of the resolution: for a server seen on the local network, and as the fallback
    // of one that is not.
    static constexpr double kLocalTimeout = 10.0;
    static constexpr double kRemoteTimeout = 3.0;

    OVBonjourResolverWorker(std::shared_ptr<OVConnectionResolver> resolver, bool forceVerification,
                            double timeout = kLocalTimeout);
    ~OVBonjourResolverWorker() override;
    const char* className() const override { return "OVBonjourResolverWorker"; }
    bool allowanceMayBlock() const override { return false; }  // always allowed

    double timeout() const { return timeout_; }
    void setTimeout(double seconds) { timeout_ = seconds; }

    void resolve() override;
    void cancel() override;
    std::shared_ptr<OVProgressVeil> createVeil() override;

    // Service delegate.
    void serviceDidResolveAddress(net::Service& service) override;
    void serviceDidNotResolve(net::Service& service, const fnd::ErrorPtr& error) override;

private:
    void notResolved();
    void stopService();

    std::shared_ptr<net::Service> service_;
    // Kept while resolving, so the worker outlives a resolver that lets go of it.
    std::shared_ptr<OVBonjourResolverWorker> selfReference_;
    std::shared_ptr<fnd::PerformHandle> safetyNet_;
    double timeout_;
    bool started_ = false;
};
