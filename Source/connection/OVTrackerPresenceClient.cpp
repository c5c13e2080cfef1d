/*
 * Waits for a server by opening a WebSocket to one tracker server after another and taking the end
 * of that connection as the sign of presence. Each wait has a rising ticket; cancelling records
 * the highest ticket issued and shuts down the registered sockets. A woken thread compares its
 * ticket with that mark to tell a cancellation from a real end. The outer class keeps one client
 * per server id, reserves the ticket on the caller's thread and runs the blocking wait as a
 * tracker operation.
 */
#include "Source/connection/OVTrackerPresenceClient.h"

#include "Logging/MessageContext.h"
#include "Networking/Configuration/TrackerSettings.h"
#include "Networking/TrackerService/SerializableObjects.h"
#include "Networking/TrackerService/TrackerMethodCall.h"
#include "Source/connection/OVRunTrackerOperation.h"

#include <Poco/Exception.h>
#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Net/NetException.h>
#include <Poco/Net/SocketAddress.h>
#include <Poco/Net/WebSocket.h>
#include <Poco/Timespan.h>

#include <mutex>
#include <vector>

OV_LOG_CATEGORY("core.trackerService")

namespace Orvane::Brevant::Networking::TrackerService {

namespace {
// The HTTP client's defaults, which the wait keeps: connect and each receive.
const Poco::Timespan kConnectTimeout(60, 0);
// Also used as the send timeout. Once the presence request is sent, a receive that runs out of
// time does not end the wait; the frame loop simply receives again.
const Poco::Timespan kReceiveTimeout(60, 0);
// How often a connect in progress looks for a cancellation that could not interrupt it.
const Poco::Timespan kConnectSlice(0, 250000);
} // namespace

OVTrackerPresenceClient::Ticket OVTrackerPresenceClient::reserveWait()
{
    Poco::FastMutex::ScopedLock lock(_cs);
    // Incrementing first makes the first ticket 1, so with _cancelledThrough starting at 0 a new
    // wait is not born cancelled.
    return ++_lastTicket;
}

bool OVTrackerPresenceClient::isCancelled(Ticket ticket)
{
    Poco::FastMutex::ScopedLock lock(_cs);
    return ticket <= _cancelledThrough;
}

void OVTrackerPresenceClient::cancelWaiting()
{
    Poco::FastMutex::ScopedLock lock(_cs);
    // With tickets 1 to 3 issued this becomes 3: those waits count as cancelled, while the next
    // one, 4, compares greater and runs.
    _cancelledThrough = _lastTicket;
    // Poco sockets are handles to a shared implementation, so shutting down the map's copy ends
    // the connection the waiting thread is using. The try is inside the loop so that one failing
    // shutdown does not leave the other waits asleep.
    for (auto& [ticket, socket] : _sockets) {
        try {
            socket.shutdown();
        } catch (const Poco::Exception&) {
            // Not connected yet: the connect loop sees the cancellation.
        }
    }
}

bool OVTrackerPresenceClient::takeCancelled(Ticket ticket)
{
    Poco::FastMutex::ScopedLock lock(_cs);
    // Erasing a ticket without an entry does nothing, so waits that never opened a socket can come
    // through here too.
    _sockets.erase(ticket);
    return ticket <= _cancelledThrough;
}

bool OVTrackerPresenceClient::waitForServer(const String& serverId, const String& addressesHash)
{
    return waitForServer(serverId, addressesHash, reserveWait());
}

bool OVTrackerPresenceClient::waitForServer(const String& serverId, const String& addressesHash, Ticket ticket)
{
    // A wait that is already cancelled gets an empty list: the loop is skipped and the check after
    // it returns false without the addresses being asked for.
    const List<String> servers = isCancelled(ticket) ? List<String>() : TrackerConfigurationSource::currentServerAddresses();
    const std::uint16_t port = Network::TrackerSettings::httpPort();
    for (const String& host : servers) {
        if (isCancelled(ticket))
            break;
        try {
            if (waitOnServer(host, port, serverId, addressesHash, ticket))
                return true;
            // A failing server is reported by an exception, so a plain false can only mean
            // cancellation and the next server must not be tried.
            return false; // cancelled
        } catch (const Poco::Exception& e) {
            // A shutdown by cancelWaiting can surface as an exception as well, so the ticket is
            // checked before the server is blamed. The call also drops this server's socket before
            // the next one is tried.
            if (takeCancelled(ticket))
                return false;
            OV_LOG_DEBUG(this, "Error while connection to the server: %s", e.displayText().c_str());
        } catch (...) {
            if (takeCancelled(ticket))
                return false;
            OV_LOG_DEBUG(this, "Error while connection to the server");
        }
    }
    // Reached with an empty list, after the break, or when every server has failed; a cancelled
    // wait leaves here without the error being logged.
    if (takeCancelled(ticket))
        return false;
    OV_LOG_ERROR(this, "None of tracker servers responded!");
    return false;
}

bool OVTrackerPresenceClient::waitOnServer(const String& host, std::uint16_t port, const String& serverId,
                                           const String& addressesHash, Ticket ticket)
{
    OV_LOG_DEBUG(this, "======================================");
    OV_LOG_DEBUG(this, "Attempting connection to:\n%s:%d", host.c_str(), static_cast<int>(port));
    OV_LOG_DEBUG(this, "======================================");

    const Poco::Net::SocketAddress address(host.str(), port);
    Poco::Net::StreamSocket socket(address.family());
    {
        Poco::FastMutex::ScopedLock lock(_cs);
        // The check and the registration share one lock: a cancellation either came earlier and is
        // seen here, or comes later and finds the socket in the map.
        if (ticket <= _cancelledThrough)
            throw Poco::Net::NetException("presence wait cancelled");
        _sockets[ticket] = socket;
    }

    // Connect without blocking, so a cancellation that came before the connect began is
    // still seen; one that comes during it shuts the socket down and wakes the poll.
    socket.connectNB(address);
    Poco::Timespan waited;
    // Only slices that pass without an event are counted, so 240 of them at 250 ms make up the 60
    // s limit.
    while (!socket.poll(kConnectSlice, Poco::Net::Socket::SELECT_WRITE | Poco::Net::Socket::SELECT_ERROR)) {
        if (isCancelled(ticket))
            throw Poco::Net::NetException("presence wait cancelled");
        waited += kConnectSlice;
        if (waited >= kConnectTimeout)
            throw Poco::TimeoutException("connecting to the tracker timed out");
    }
    // A shutdown can also make the poll report the socket as ready, so readiness alone does not
    // mean that the connect went through.
    if (isCancelled(ticket))
        throw Poco::Net::NetException("presence wait cancelled");
    // A failed non-blocking connect ends the poll too; the pending socket error is what tells it
    // from success.
    if (const int error = socket.impl()->socketError())
        throw Poco::Net::ConnectionRefusedException(address.toString(), error);
    // The handshake and the frame loop count on calls that sleep until data comes, so the
    // non-blocking mode of the connect must end here.
    socket.setBlocking(true);
    socket.setReceiveTimeout(kReceiveTimeout);
    socket.setSendTimeout(kReceiveTimeout);

    Poco::Net::HTTPClientSession session(socket);
    Poco::Net::HTTPRequest request(Poco::Net::HTTPRequest::HTTP_GET, "/presence", Poco::Net::HTTPMessage::HTTP_1_1);
    request.setHost(host.str(), port);
    Poco::Net::HTTPResponse response;
    // The constructor carries out the upgrade handshake and throws when the server does not accept
    // it, which sends the wait on to the next server.
    Poco::Net::WebSocket webSocket(session, request, response);

    PresenceRequest presence(serverId, addressesHash);
    Json::Value json(Json::objectValue);
    presence.serialize(json);
    const String text = TrackerMethodCall::writeCompact(json);
    OV_LOG_DEBUG(this, "Sending presence request frame");
    // 0x81 is the final-fragment bit plus the text opcode: the whole request goes out as one text
    // frame.
    webSocket.sendFrame(text.data(), static_cast<int>(text.size()), 0x81);

    OV_LOG_DEBUG(this, "Waiting for closing of connection\xe2\x80\xa6");
    char buffer[32];
    for (;;) {
        int flags = 0;
        int received = 0;
        try {
            received = webSocket.receiveFrame(buffer, sizeof buffer, flags);
        } catch (const Poco::TimeoutException&) {
            continue;
        }
        // The shutdown made by cancelWaiting can end the receive in this way too, so presence is
        // reported only after the ticket has been checked.
        if (received <= 0) {
            if (takeCancelled(ticket))
                return false;
            OV_LOG_INFO(this, "presence socket disconnected");
            return true;
        }
        // A close frame with a status code has a payload, so the length test above does not catch
        // it.
        if (flags & 0x08) {
            if (takeCancelled(ticket))
                return false;
            OV_LOG_DEBUG(this, "presence socket closed");
            return true;
        }
    }
}

} // namespace Orvane::Brevant::Networking::TrackerService

// ---------------------------------------------------------------------------------------------

namespace {

using Registry = std::map<std::string, std::shared_ptr<OVTrackerPresenceClient>>;

std::recursive_mutex gRegistryMutex;
Registry* gRegistry = nullptr; // made on the first request for a client, kept for the process

} // namespace

std::shared_ptr<OVTrackerPresenceClient> OVTrackerPresenceClient::presenceClientForServer(
    const std::string& serverId, const std::string& addressesHash)
{
    std::lock_guard<std::recursive_mutex> lock(gRegistryMutex);
    if (!gRegistry)
        gRegistry = new Registry();
    auto found = gRegistry->find(serverId);
    if (found != gRegistry->end()) {
        std::shared_ptr<OVTrackerPresenceClient> client = found->second;
        // The same object is reused, so earlier holders of the pointer see the new id and hash as
        // well. Cancelling covers only tickets issued so far; a wait started on the returned
        // client runs normally.
        client->cancelWaitingForServer();
        client->setServerId(serverId);
        client->setAddressesHash(addressesHash);
        return client;
    }
    auto client = std::make_shared<OVTrackerPresenceClient>();
    (*gRegistry)[serverId] = client;
    client->setServerId(serverId);
    client->setAddressesHash(addressesHash);
    return client;
}

void OVTrackerPresenceClient::cancelAllPresenceClients()
{
    // Holds the clients past the clear, so that none is destroyed while the registry lock is held.
    std::vector<std::shared_ptr<OVTrackerPresenceClient>> clients;
    {
        std::lock_guard<std::recursive_mutex> lock(gRegistryMutex);
        if (!gRegistry)
            return;
        for (auto& [id, client] : *gRegistry)
            client->cancelWaitingForServer();
        for (auto& [id, client] : *gRegistry)
            clients.push_back(client);
        gRegistry->clear();
    }
    Orvane::Brevant::Networking::TrackerService::TrackerMethodCall::cancelAll();
    // A client that goes now leaves the registry alone: it is no longer in it, and a newer
    // client may be registered under the same id.
    clients.clear();
}

void OVTrackerPresenceClient::startWaitingForServer(Block succeeded, Block failed)
{
    auto self = std::static_pointer_cast<OVTrackerPresenceClient>(shared_from_this());
    // Reserved here and not inside the operation, so that a cancel arriving while the operation is
    // still queued already covers this wait.
    const auto ticket = _client.reserveWait();
    OVRunTrackerOperation([self, ticket, succeeded = std::move(succeeded), failed = std::move(failed)] {
        namespace TS = Orvane::Brevant::Networking::TrackerService;
        // Id and hash are read when the operation runs: a setter called between the start and that
        // moment still takes effect. The captured self keeps the client alive until the wait has
        // ended.
        const bool present = self->_client.waitForServer(TS::String(self->serverId()), TS::String(self->addressesHash()),
                                                         ticket);
        if (present) {
            if (succeeded)
                succeeded();
        } else if (failed) {
            failed();
        }
    });
}

void OVTrackerPresenceClient::cancelWaitingForServer() { _client.cancelWaiting(); }

std::string OVTrackerPresenceClient::serverId() const
{
    // The wait reads these strings on a worker while setters may run elsewhere, so a copy is made
    // under the object's lock.
    std::lock_guard<std::recursive_mutex> lock(synchronizedMutex());
    return serverId_;
}

std::string OVTrackerPresenceClient::addressesHash() const
{
    std::lock_guard<std::recursive_mutex> lock(synchronizedMutex());
    return addressesHash_;
}

void OVTrackerPresenceClient::setServerId(const std::string& serverId)
{
    std::lock_guard<std::recursive_mutex> lock(synchronizedMutex());
    serverId_ = serverId;
}

void OVTrackerPresenceClient::setAddressesHash(const std::string& addressesHash)
{
    std::lock_guard<std::recursive_mutex> lock(synchronizedMutex());
    addressesHash_ = addressesHash;
}
