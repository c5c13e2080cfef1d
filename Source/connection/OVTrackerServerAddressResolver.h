#pragma once
// Turns a server id and remote id into the server's current addresses through the
// tracker, decrypting the state the tracker keeps. One object per lookup; the lookup
// keeps it alive until it has finished.

#include "Networking/TrackerService/TrackerClientMethods.h"
#include "Platform/Foundation/Object.h"
#include "Source/connection/OVServerAddress.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class OVTrackerServerAddressResolver : public fnd::Object {
public:
    using Succeeded = std::function<void(const std::vector<std::shared_ptr<OVServerAddress>>& addresses,
                                         const std::string& addressesHash)>;
    using Failed = std::function<void(int32_t code, const std::string& message)>;

    const char* className() const override { return "OVTrackerServerAddressResolver"; }

    // Returns at once. Exactly one block is called, once, on a worker of the tracker
    // queue: failed with the tracker error's code and message, else succeeded with the
    // addresses in the tracker's order (host as address text, IPv6 without brackets) and
    // the addresses hash; an empty list is a success. Either block may be empty.
    void resolveServerAddresses(const std::string& serverId, const std::string& remoteId, Succeeded succeeded,
                                Failed failed);
    // Does nothing: a started lookup runs to its end; the caller ignores a late answer.
    void cancel() {}

private:
    Orvane::Brevant::Networking::TrackerService::GetServerState getServerState_;
};
