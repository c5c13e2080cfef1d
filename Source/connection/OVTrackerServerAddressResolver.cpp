/*
 * Runs one tracker request on the tracker queue and turns the address and port pairs of the filled
 * state into OVServerAddress objects, or passes on the error code and text.
 */
#include "Source/connection/OVTrackerServerAddressResolver.h"

#include "Source/connection/OVRunTrackerOperation.h"

namespace TS = Orvane::Brevant::Networking::TrackerService;

void OVTrackerServerAddressResolver::resolveServerAddresses(const std::string& serverId, const std::string& remoteId,
                                                            Succeeded succeeded, Failed failed)
{
    // The block captures self strongly because it uses getServerState_ after this method has
    // returned; shared_from_this needs the object to be owned by a shared_ptr already.
    auto self = std::static_pointer_cast<OVTrackerServerAddressResolver>(shared_from_this());
    OVRunTrackerOperation(
        [self, serverId, remoteId, succeeded = std::move(succeeded), failed = std::move(failed)] {
            TS::ServerState::Ptr state = new TS::ServerState();
            const TS::TrackerError error = self->getServerState_(TS::String(serverId), TS::String(remoteId), state);
            // The error code alone separates failure from success; the state is read only when the
            // code is 0.
            if (error.code != 0) {
                if (failed)
                    failed(error.code, error.message.str());
                return;
            }
            std::vector<std::shared_ptr<OVServerAddress>> addresses;
            for (const TS::AddressAndPort::Ptr& entry : state->addresses())
                addresses.push_back(std::make_shared<OVServerAddress>(entry->address().host().toString(),
                                                                      static_cast<int32_t>(entry->address().port())));
            if (succeeded)
                succeeded(addresses, state->addressesHash().str());
        });
}
