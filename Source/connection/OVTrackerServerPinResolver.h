#pragma once
// Turns a server PIN into the server's id, remote id and certificate hash through the
// tracker. One object per lookup; the lookup keeps it alive until it has finished.

#include "Networking/TrackerService/TrackerClientMethods.h"
#include "Platform/Foundation/Object.h"

#include <cstdint>
#include <functional>
#include <string>

class OVTrackerServerPinResolver : public fnd::Object {
public:
    using Succeeded =
        std::function<void(const std::string& serverId, const std::string& remoteId, const std::string& certificateHash)>;
    using Failed = std::function<void(int32_t code, const std::string& message)>;

    const char* className() const override { return "OVTrackerServerPinResolver"; }

    // Returns at once. Exactly one block is called, once, on a worker of the tracker
    // queue (never the main thread): failed with the tracker error's code and message,
    // else succeeded. Either may be empty.
    void getServerId(const std::string& pin, Succeeded succeeded, Failed failed);
    // Does nothing: a started lookup runs to its end; the caller ignores a late answer.
    void cancel() {}

private:
    Orvane::Brevant::Networking::TrackerService::ResolveServerPin resolvePin_;
};
