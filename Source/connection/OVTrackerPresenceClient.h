#pragma once
// Waiting through the tracker until a server is present.
//
// Orvane::Brevant::Networking::TrackerService::OVTrackerPresenceClient is the blocking
// wait: a WebSocket to "/presence" on each tracker server in turn, which the tracker ends
// when the server is present. ::OVTrackerPresenceClient is its face for the rest of the
// application: one client per server id in a process-wide registry, each wait run as one
// tracker operation.

#include "Networking/TrackerService/TrackerConfigurationSource.h"
#include "Platform/Foundation/Object.h"

#include <Poco/Mutex.h>
#include <Poco/Net/StreamSocket.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace Orvane::Brevant::Networking::TrackerService {

class OVTrackerPresenceClient
{
public:
    // Identifies one wait, from its reservation to its end.
    using Ticket = std::uint64_t;

    OVTrackerPresenceClient() = default;
    OVTrackerPresenceClient(const OVTrackerPresenceClient&) = delete;
    OVTrackerPresenceClient& operator=(const OVTrackerPresenceClient&) = delete;

    // Books a wait before it starts, so that a cancellation that comes first already
    // applies to it.
    Ticket reserveWait();

    // Blocks until the tracker reports the server present (true), the wait is cancelled
    // (false) or every tracker server has failed (false). Servers are tried once each, in
    // the configuration's order, on the HTTP port of the tracker settings.
    bool waitForServer(const String& serverId, const String& addressesHash);
    bool waitForServer(const String& serverId, const String& addressesHash, Ticket ticket);

    // Ends every wait reserved or running now and returns at once: a wait not yet
    // connected does not start, one in connect, handshake or receive is woken by shutting
    // its connection down. Waits reserved later are not affected.
    void cancelWaiting();

    // Drops the wait's connection and tells whether the wait was cancelled.
    bool takeCancelled(Ticket ticket);

private:
    bool isCancelled(Ticket ticket);
    // One tracker server: true when it ended the wait (present), false when it failed.
    bool waitOnServer(const String& host, std::uint16_t port, const String& serverId, const String& addressesHash,
                      Ticket ticket);

    Poco::FastMutex _cs;
    // The open connections of the running waits.
    std::map<Ticket, Poco::Net::StreamSocket> _sockets;
    Ticket _lastTicket = 0;
    // Every wait with a ticket up to this one is cancelled.
    Ticket _cancelledThrough = 0;
};

} // namespace Orvane::Brevant::Networking::TrackerService

class OVTrackerPresenceClient : public fnd::Object {
public:
    using Block = std::function<void()>;

    const char* className() const override { return "OVTrackerPresenceClient"; }

    // The client registered for the server id, else a new one registered under it. A
    // registered client first has its wait cancelled, then takes the new id and hash.
    static std::shared_ptr<OVTrackerPresenceClient> presenceClientForServer(const std::string& serverId,
                                                                            const std::string& addressesHash);
    // Cancels every registered client's wait, empties the registry and cancels every
    // tracker method call in flight. Does nothing before the first client was asked for.
    // Returns without waiting for the waits to end.
    static void cancelAllPresenceClients();

    // Returns at once; the wait runs as one tracker operation with the id and hash held
    // when it starts. succeeded runs when the server was reported present, failed on any
    // other end; once per wait, on the tracker queue's worker. Either may be empty.
    void startWaitingForServer(Block succeeded, Block failed);
    // Ends this client's waits (running or not yet started); returns at once.
    void cancelWaitingForServer();

    std::string serverId() const;
    std::string addressesHash() const;
    void setServerId(const std::string& serverId);
    void setAddressesHash(const std::string& addressesHash);

    OVTrackerPresenceClient() = default;

private:
    Orvane::Brevant::Networking::TrackerService::OVTrackerPresenceClient _client;
    std::string serverId_;
    std::string addressesHash_;
};
