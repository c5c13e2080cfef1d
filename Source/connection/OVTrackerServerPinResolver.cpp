/*
 * Runs one PIN request on the tracker queue and hands three strings of the filled state to the
 * caller, or the error code and text when it fails.
 */
#include "Source/connection/OVTrackerServerPinResolver.h"

#include "Source/connection/OVRunTrackerOperation.h"

namespace TS = Orvane::Brevant::Networking::TrackerService;

void OVTrackerServerPinResolver::getServerId(const std::string& pin, Succeeded succeeded, Failed failed)
{
    // The object must be owned by a shared_ptr; this strong copy keeps resolvePin_ valid inside
    // the block.
    auto self = std::static_pointer_cast<OVTrackerServerPinResolver>(shared_from_this());
    OVRunTrackerOperation([self, pin, succeeded = std::move(succeeded), failed = std::move(failed)] {
        TS::ServerState::Ptr state = new TS::ServerState();
        const TS::TrackerError error = self->resolvePin_(TS::String(pin), state);
        if (error.code != 0) {
            if (failed)
                failed(error.code, error.message.str());
        } else if (succeeded) {
            succeeded(state->serverId().str(), state->remoteId().str(), state->certificateHash().str());
        }
    });
}
