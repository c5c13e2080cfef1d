#pragma once

#include "Networking/TrackerService/SerializableObjects.h"
#include "Networking/TrackerService/TrackerMethodCall.h"

namespace Orvane::Brevant::Networking::TrackerService {

// "resolveServerPin", over HTTPS: the state of the server that owns a PIN. Stateless;
// one object may serve calls on several threads.
class ResolveServerPin : public TrackerMethodCall
{
public:
    // On success state refers to a new, filled record. After the activation check any
    // failure leaves a new record that must not be used; a refused client leaves state
    // as it was.
    TrackerError operator()(const String& serverPin, ServerState::Ptr& state);
};

// "getServerState", over plain HTTP: the current state of a known server, which the
// tracker keeps encrypted under the server's remote id.
class GetServerState : public TrackerMethodCall
{
public:
    TrackerError operator()(const String& serverId, const String& remoteId, ServerState::Ptr& state);
};

} // namespace Orvane::Brevant::Networking::TrackerService
