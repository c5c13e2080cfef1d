#pragma once
// Asks the tracker service for the current addresses of a server outside the local network
// (by connection id and remote id) and verifies them with "/verify"; only a verified address
// is reported. Runs only when the tracker service may be used by this client.

#include "Source/connection/OVConnectionResolverWorker.h"
#include "Source/connection/OVTrackerServerAddressResolver.h"

#include <memory>
#include <string>
#include <vector>

class OVTrackerResolverWorker : public OVConnectionResolverWorker {
public:
    // The veil's expected duration of the lookup, in seconds.
    static constexpr double kVeilDuration = 10.0;

    using OVConnectionResolverWorker::OVConnectionResolverWorker;
    const char* className() const override { return "OVTrackerResolverWorker"; }

    bool isAllowed() override;
    void resolve() override;
    void cancel() override;
    std::shared_ptr<OVProgressVeil> createVeil() override;

private:
    void lookupSucceeded(const std::vector<std::shared_ptr<OVServerAddress>>& addresses,
                         const std::string& addressesHash);
    void lookupFailed(const std::string& message);
    void verificationFailed(const fnd::ErrorPtr& error, const std::string& addressesHash);
    void setVeilDescription(const std::string& description);

    std::shared_ptr<OVTrackerServerAddressResolver> lookup_;
};
