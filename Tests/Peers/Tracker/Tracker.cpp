/*
 * Runs up to three HTTP listeners in the test process and answers each request from state the test
 * sets through Tracker. The constructor binds the listeners and starts them; each one's Factory
 * makes a Handler per request, and every Handler shares one State. Handlers log the request first,
 * then pick a mode, may wait at a named gate, and answer. State's mutex guards what tests and
 * handler threads both touch, and it is not recursive, so it must be free before calling a State
 * method that locks. stop() has to wake the waiting handlers before the pool can be joined.
 */
#include "Tests/Peers/Tracker/Tracker.h"

#include "Server/Foundation/ProtocolConstants.h"
#include "Tests/Peers/ScriptedAnswers.h"

#include <Poco/DateTimeFormat.h>
#include <Poco/DateTimeFormatter.h>
#include <Poco/Net/Context.h>
#include <Poco/Net/HTTPRequestHandler.h>
#include <Poco/Net/HTTPRequestHandlerFactory.h>
#include <Poco/Net/HTTPServer.h>
#include <Poco/Net/HTTPServerParams.h>
#include <Poco/Net/HTTPServerRequest.h>
#include <Poco/Net/HTTPServerResponse.h>
#include <Poco/Net/NetException.h>
#include <Poco/Net/SecureServerSocket.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/SocketAddress.h>
#include <Poco/Net/WebSocket.h>
#include <Poco/StreamCopier.h>
#include <Poco/ThreadPool.h>

#include <openssl/evp.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

namespace peers {

namespace {

// Escapes only what matters in element text; quotes pass unchanged, so the result does not suit
// attribute values. Working in a single pass keeps the ampersands it adds from being escaped
// again.
std::string xmlEscape(const std::string& text)
{
    std::string out;
    for (char c : text) {
        switch (c) {
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '&': out += "&amp;"; break;
        default: out += c;
        }
    }
    return out;
}

std::string base64(const unsigned char* data, std::size_t length)
{
    // Four characters for each started group of three bytes, plus one for the NUL that
    // EVP_EncodeBlock appends. For 16 bytes that is 4 * 6 + 1 = 25; the call returns 24 and the
    // resize drops the NUL.
    std::string out(4 * ((length + 2) / 3) + 1, '\0');
    const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data, static_cast<int>(length));
    out.resize(static_cast<std::size_t>(written));
    return out;
}

} // namespace

// ---------------------------------------------------------------------------------------------

Json::Value TrackerServerRecord::toJson() const
{
    // Builds the object that resolveServerPin answers in the clear and getServerState answers
    // encrypted. It includes remoteId, the key text for the encrypted form.
    Json::Value state(Json::objectValue);
    state["serverPin"] = serverPin;
    state["serverId"] = serverId;
    state["remoteId"] = remoteId;
    state["certificateHash"] = certificateHash;
    // Starting from an array value makes a record without addresses give an empty array rather
    // than null.
    Json::Value list(Json::arrayValue);
    for (const auto& a : addresses) {
        Json::Value entry(Json::objectValue);
        entry["address"] = a.address;
        // Ports stay 64-bit on the way out, so a record can carry a number beyond the range of a
        // real port.
        entry["port"] = Json::Int64(a.port);
        entry["remote"] = a.remote;
        list.append(entry);
    }
    state["addresses"] = list;
    state["addressesHash"] = addressesHash;
    if (!publicProperties.isNull())
        state["publicProperties"] = publicProperties;
    return state;
}

MethodMode MethodMode::raw(int status, std::string contentType, std::string body)
{
    MethodMode mode;
    mode.kind = Raw;
    mode.status = status;
    mode.contentType = std::move(contentType);
    mode.text = std::move(body);
    return mode;
}

// Sets only kind and text, so status stays 200 and the content type stays JSON; raw() is the
// factory that changes those two.
MethodMode MethodMode::make(Kind kind, std::string text)
{
    MethodMode mode;
    mode.kind = kind;
    mode.text = std::move(text);
    return mode;
}

std::string Tracker::compact(const Json::Value& value) { return Json::FastWriter().write(value); }

std::string Tracker::encryptState(const std::string& plaintext, const std::string& key)
{
    // A shorter key would make the cipher read past the end of the string, since it takes 16 bytes
    // whatever the size. Bytes after the sixteenth are ignored.
    if (key.size() < 16)
        throw std::invalid_argument("a state key needs 16 bytes");
    // The IV is a constant, so equal plaintext and key give equal text on every call.
    const auto* iv = Orvane::Foundation::ProtocolConstants::trackerStateInitialisationVector;
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    // Padding adds 1 to 16 bytes, so 32 spare bytes are enough: a 16-byte plaintext becomes 32
    // bytes, a 17-byte one also 32.
    std::vector<unsigned char> out(plaintext.size() + 32);
    int length = 0;
    int total = 0;
    EVP_EncryptInit_ex(ctx, EVP_aes_128_cbc(), nullptr, reinterpret_cast<const unsigned char*>(key.data()), iv);
    EVP_EncryptUpdate(ctx, out.data(), &length, reinterpret_cast<const unsigned char*>(plaintext.data()),
                      static_cast<int>(plaintext.size()));
    total = length;
    // Writes the last, padded block behind what the update produced, hence the offset by total;
    // without this step the end of the text would be lost.
    EVP_EncryptFinal_ex(ctx, out.data() + total, &length);
    total += length;
    EVP_CIPHER_CTX_free(ctx);
    return base64(out.data(), static_cast<std::size_t>(total));
}

// ---------------------------------------------------------------------------------------------

struct Tracker::State
{
    // Set in the constructor before the first listener starts and not changed afterwards, which is
    // why address() reads it without the lock.
    TrackerConfig config;

    // Guards the settings, records, modes, presence data, gates and log below. The servers and
    // ports are set up by the constructor outside it.
    mutable std::mutex mutex;
    std::condition_variable changed;
    // Set once by stop() and not cleared; gates and presence waits both end on it.
    bool stopping = false;

    TrackerConfigurationFile file;
    ConfigurationMode configurationMode = ConfigurationMode::Normal;
    Poco::Timestamp lastModified;

    std::vector<TrackerServerRecord> records;
    ScriptedAnswers<MethodMode> methodModes;  // by method name

    PresenceMode presenceMode = PresenceMode::Close;
    // Ids are only added, so a wait that begins after markPresent ends at its first check.
    std::set<std::string> present;
    std::size_t presenceWaiting = 0;

    struct Gate
    {
        bool released = false;
        std::uint64_t releases = 0; // lets through whoever waited before a release, even after a reset
        std::size_t waiting = 0;
    };
    std::map<std::string, Gate> gates;

    std::vector<TrackerRequest> log;

    // Shared by all listeners: each handler waiting at a gate or for presence occupies one of the
    // 32 threads. It is declared before the servers, which refer to it, so that it is destroyed
    // after them.
    Poco::ThreadPool pool{2, 32};
    std::unique_ptr<Poco::Net::HTTPServer> configurationServer;
    std::unique_ptr<Poco::Net::HTTPServer> httpServer;
    std::unique_ptr<Poco::Net::HTTPServer> httpsServer;
    std::uint16_t configurationPort = 0;
    std::uint16_t httpPort = 0;
    std::uint16_t httpsPort = 0;

    // Waits until the gate is released or the tracker stops; false when stopping.
    bool passGate(const std::string& name)
    {
        std::unique_lock<std::mutex> lock(mutex);
        // The reference stays valid while the wait gives up the lock, because a std::map does not
        // move its elements on insertion and no gate is erased.
        Gate& gate = gates[name];
        ++gate.waiting;
        // Remembers the count so that a release followed at once by a reset still frees this
        // waiter. Arriving at 0, it sees 1 after the release and passes, though released is false
        // again by the time it wakes.
        const std::uint64_t releasesAtArrival = gate.releases;
        changed.notify_all();
        changed.wait(lock, [&] { return stopping || gate.released || gate.releases != releasesAtArrival; });
        --gate.waiting;
        // A stop wins over a release: if both have happened the caller gets false and must give up
        // without answering.
        return !stopping;
    }

    // Returns the entry's position so that a presence wait can add to it later, when other
    // requests may have been logged behind it.
    std::size_t record(TrackerRequest request)
    {
        std::lock_guard<std::mutex> lock(mutex);
        log.push_back(std::move(request));
        return log.size() - 1;
    }

    void setEndReason(std::size_t index, const std::string& reason)
    {
        // Takes the lock itself, so callers must not hold it. An index past the end, as after
        // clearLog(), is ignored.
        std::lock_guard<std::mutex> lock(mutex);
        if (index < log.size())
            log[index].endReason = reason;
    }

    std::string configurationText() const
    {
        // Does not lock, as both callers already hold the mutex and locking again would deadlock.
        // A raw text overrides all other fields and is not escaped.
        if (file.rawText)
            return *file.rawText;
        std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>\n";
        if (file.pollingInterval)
            text += " <key>pollingInterval</key><integer>" + xmlEscape(*file.pollingInterval) + "</integer>\n";
        if (!file.omitServerAddresses) {
            text += " <key>serverAddresses</key><array>";
            // Unset and empty differ: without a list the tracker names its own address, while an
            // empty list gives an empty array.
            const std::vector<std::string> servers =
                file.serverAddresses ? *file.serverAddresses : std::vector<std::string>{config.address};
            for (const auto& s : servers)
                text += "<string>" + xmlEscape(s) + "</string>";
            text += "</array>\n";
        }
        text += " <key>client</key><dict>\n  <key>whiteList</key><array>";
        for (const auto& s : file.whiteList)
            text += "<string>" + xmlEscape(s) + "</string>";
        text += "</array>\n  <key>blackList</key><array>";
        for (const auto& s : file.blackList)
            text += "<string>" + xmlEscape(s) + "</string>";
        text += "</array>\n </dict>\n</dict></plist>\n";
        return text;
    }

    MethodMode takeMode(const std::string& rpcName)
    {
        // Choosing and taking happen under one lock, so two calls at the same time cannot both get
        // the same queued answer. With nothing scripted for the name the result is a default mode:
        // Normal, status 200, JSON.
        std::lock_guard<std::mutex> lock(mutex);
        return methodModes.take({rpcName}).value_or(MethodMode());
    }

    std::optional<TrackerServerRecord> findRecord(const std::string& member, const std::string& value) const
    {
        // Gives back a copy, so the caller can go on using it unlocked while addServer() grows the
        // vector. Among records with the same value the first added wins.
        std::lock_guard<std::mutex> lock(mutex);
        for (const auto& r : records)
            if ((member == "serverPin" && r.serverPin == value) || (member == "serverId" && r.serverId == value))
                return r;
        return std::nullopt;
    }
};

namespace {

using Poco::Net::HTTPResponse;
using Poco::Net::HTTPServerRequest;
using Poco::Net::HTTPServerResponse;

void send(HTTPServerResponse& response, int status, const std::string& contentType, const std::string& body)
{
    // The number is cast as it stands, so a raw mode may use a status that Poco's enum does not
    // name.
    response.setStatus(static_cast<HTTPResponse::HTTPStatus>(status));
    if (!contentType.empty())
        response.setContentType(contentType);
    response.setContentLength(static_cast<std::streamsize>(body.size()));
    response.sendBuffer(body.data(), body.size());
}

// Changes a state object as a mode asks.
void applyStateMode(Json::Value& state, const MethodMode& mode)
{
    // Runs before any encryption, so for getServerState the change is seen only after decrypting.
    // Kinds not listed leave the state alone.
    switch (mode.kind) {
    case MethodMode::StateMissing:
        state.removeMember(mode.text);
        break;
    case MethodMode::AddressesNotArray:
        state["addresses"] = Json::Value(Json::objectValue);
        break;
    case MethodMode::PortOver65535:
        // Port 80 becomes 65616. The low 16 bits stay the same, so a reader that cuts the number
        // to 16 bits would get 80 back and miss that it is out of range.
        for (auto& a : state["addresses"])
            a["port"] = a["port"].asInt64() + 65536;
        break;
    case MethodMode::AddressObject:
        // The size check matters because indexing an empty array with [0] would add an element to
        // it.
        if (state["addresses"].size() > 0)
            state["addresses"][0]["address"] = Json::Value(Json::objectValue);
        break;
    default:
        break;
    }
}

// Serves one request. The listener name given by the Factory decides the route and is what most
// log entries carry.
class Handler : public Poco::Net::HTTPRequestHandler
{
public:
    Handler(std::shared_ptr<Tracker::State> state, std::string listener)
        : state_(std::move(state)), listener_(std::move(listener))
    {
    }

    void handleRequest(HTTPServerRequest& request, HTTPServerResponse& response) override
    {
        try {
            // The whole URI is compared, so a query string after "/presence" sends the request to
            // method(), which answers 404. The same happens to "/presence" on the TLS listener.
            if (listener_ == "configuration")
                configuration(request, response);
            else if (listener_ == "http" && request.getURI() == "/presence")
                presence(request, response);
            else
                method(request, response);
        } catch (const Poco::Exception&) {
            // The client went away or the tracker stops.
        }
    }

private:
    TrackerRequest entry(HTTPServerRequest& request, const std::string& listener)
    {
        TrackerRequest e;
        e.listener = listener;
        e.method = request.getMethod();
        e.path = request.getURI();
        // Kept apart from the value because get() returns the same empty text for a missing header
        // and for an empty one.
        e.hasContentType = request.has("Content-Type");
        e.contentType = request.get("Content-Type", "");
        e.contentLength = request.get("Content-Length", "");
        return e;
    }

    void configuration(HTTPServerRequest& request, HTTPServerResponse& response)
    {
        // Logged before the path check, so requests answered with 404 are counted too.
        state_->record(entry(request, "configuration"));
        if (request.getURI() != "/trackerService2.plist") {
            send(response, 404, "text/plain", "not found");
            return;
        }
        // The mode is copied and the lock dropped before the gate, since passGate() takes the same
        // mutex. This request keeps its mode even if the test changes it meanwhile.
        ConfigurationMode mode;
        {
            std::lock_guard<std::mutex> lock(state_->mutex);
            mode = state_->configurationMode;
        }
        // On a stop the handler returns without sending anything. After a release, Hold matches
        // none of the cases below and gives a normal answer.
        if (mode == ConfigurationMode::Hold && !state_->passGate("configuration"))
            return;
        std::string body;
        Poco::Timestamp date;
        {
            // Read after the gate, so a file or date set while the request was held shows in its
            // answer. One lock keeps body and date from the same moment.
            std::lock_guard<std::mutex> lock(state_->mutex);
            body = state_->configurationText();
            date = state_->lastModified;
        }
        if (mode == ConfigurationMode::MalformedXml)
            body = "<?xml version=\"1.0\"?>\n<plist version=\"1.0\"><dict><key>serverAddresses</key><array>";
        if (mode != ConfigurationMode::NoLastModified)
            response.set("Last-Modified", Poco::DateTimeFormatter::format(date, Poco::DateTimeFormat::HTTP_FORMAT));
        response.setStatus(mode == ConfigurationMode::Status500 ? HTTPResponse::HTTP_INTERNAL_SERVER_ERROR
                                                                : HTTPResponse::HTTP_OK);
        response.setContentType("application/xml");
        response.setContentLength(static_cast<std::streamsize>(body.size()));
        // HEAD gets the headers GET would get, including the length of the body, but no body.
        if (request.getMethod() == Poco::Net::HTTPRequest::HTTP_HEAD)
            response.send();
        else
            response.sendBuffer(body.data(), body.size());
    }

    void method(HTTPServerRequest& request, HTTPServerResponse& response)
    {
        TrackerRequest e = entry(request, listener_);
        Poco::StreamCopier::copyToString(request.stream(), e.body);
        Json::Value params;
        // A body that is not a JSON object with a text "name" leaves rpcName empty; it is still
        // logged and later gets the error answer.
        if (Json::Reader().parse(e.body, params, false) && params.isObject() && params["name"].isString())
            e.rpcName = params["name"].asString();
        // Copied here because the entry is moved into the log on the next line.
        const std::string rpcName = e.rpcName;
        state_->record(std::move(e));
        if (request.getURI() != "/method" || request.getMethod() != Poco::Net::HTTPRequest::HTTP_POST) {
            send(response, 404, "text/plain", "not found");
            return;
        }

        // Taken only after the path and verb checks, so a stray request does not use up a queued
        // mode.
        MethodMode mode = state_->takeMode(rpcName);
        if (mode.kind == MethodMode::Hold && !state_->passGate("method"))
            return;
        if (mode.kind == MethodMode::Raw) {
            send(response, mode.status, mode.contentType, mode.text);
            return;
        }

        // The name alone decides; the listener is not checked, so both methods work over HTTP and
        // TLS. Any name but resolveServerPin looks up by serverId.
        const bool byPin = rpcName == "resolveServerPin";
        const std::string member = byPin ? "serverPin" : "serverId";
        std::optional<TrackerServerRecord> found;
        if (params.isObject() && params[member].isString())
            found = state_->findRecord(member, params[member].asString());
        // An unknown method ends here even when its serverId matches a record. ErrorCodeText has
        // an effect only in this branch: with a record found, the call gets a normal answer.
        if (!found || (rpcName != "resolveServerPin" && rpcName != "getServerState")) {
            Json::Value error(Json::objectValue);
            if (mode.kind == MethodMode::ErrorCodeText)
                error["errorCode"] = "5";
            else
                error["errorCode"] = 5;
            error["description"] = byPin ? "Unknown PIN" : "Unknown server";
            send(response, 500, mode.contentType, Tracker::compact(error));
            return;
        }

        Json::Value stateJson = found->toJson();
        applyStateMode(stateJson, mode);
        Json::Value answer(Json::objectValue);
        // The PIN answer is the bare state, so the modes that alter "encryptedState" change
        // nothing here.
        if (byPin) {
            answer = stateJson;
        } else {
            switch (mode.kind) {
            case MethodMode::EncryptedStateNull:
                answer["encryptedState"] = Json::Value();
                break;
            case MethodMode::EncryptedStateMissing:
                break;
            case MethodMode::EncryptedStateObject:
                answer["encryptedState"] = Json::Value(Json::objectValue);
                answer["encryptedState"]["a"] = 1;
                break;
            case MethodMode::WrongKey:
                // The mode's text is the key and needs at least 16 bytes, as encryptState() throws
                // below that.
                answer["encryptedState"] = Tracker::encryptState(Tracker::compact(stateJson), mode.text);
                break;
            case MethodMode::NotBase64:
                answer["encryptedState"] = "!!not*base64!!";
                break;
            case MethodMode::PlaintextNotJson:
                // This case and the next use the right key, so decryption works and only the
                // reading of the plaintext meets something unexpected.
                answer["encryptedState"] = Tracker::encryptState("this is no JSON", found->remoteId);
                break;
            case MethodMode::PlaintextArray:
                answer["encryptedState"] = Tracker::encryptState("[1,2,3]\n", found->remoteId);
                break;
            default:
                answer["encryptedState"] = Tracker::encryptState(Tracker::compact(stateJson), found->remoteId);
            }
        }
        // Added after the result is built, so the fields sit beside a complete state or encrypted
        // state, with status 200.
        if (mode.kind == MethodMode::SuccessWithMessage) {
            answer["errorCode"] = 0;
            answer["description"] = mode.text.empty() ? std::string("x") : mode.text;
        }
        send(response, 200, mode.contentType, Tracker::compact(answer));
    }

    void presence(HTTPServerRequest& request, HTTPServerResponse& response)
    {
        // Logged as "presence" although it arrives on the plain listener, so count("http") leaves
        // it out. The index leads back to this entry when the wait ends.
        const std::size_t index = state_->record(entry(request, "presence"));
        PresenceMode mode;
        {
            std::lock_guard<std::mutex> lock(state_->mutex);
            mode = state_->presenceMode;
        }
        // Refusing and holding must come before the WebSocket is constructed, because its
        // constructor answers the upgrade.
        if (mode == PresenceMode::Refuse) {
            state_->setEndReason(index, "refused");
            send(response, 404, "text/plain", "no presence here");
            return;
        }
        if (mode == PresenceMode::SlowHandshake && !state_->passGate("presenceHandshake")) {
            state_->setEndReason(index, "stopped");
            return;
        }

        // Throws for a request that is no valid upgrade; handleRequest() catches that, and the
        // entry keeps an empty endReason.
        Poco::Net::WebSocket ws(request, response);
        ws.setReceiveTimeout(Poco::Timespan(10, 0));
        char buffer[1024];
        int flags = 0;
        // The client has 10 seconds to send its first frame. A timeout throws and ends the request
        // before it counts as waiting.
        const int n = ws.receiveFrame(buffer, sizeof buffer, flags);
        std::string frame(buffer, static_cast<std::size_t>(std::max(n, 0)));
        std::string serverId;
        Json::Value parsed;
        // Any other frame leaves serverId empty, and the connection waits on under that empty id.
        if (Json::Reader().parse(frame, parsed, false) && parsed.isObject() && parsed["serverId"].isString())
            serverId = parsed["serverId"].asString();
        {
            // Body and counter change under one lock, so a test that sees presenceWaiting() rise
            // also finds the frame in the log.
            std::lock_guard<std::mutex> lock(state_->mutex);
            state_->log[index].body = frame;
            ++state_->presenceWaiting;
            state_->changed.notify_all();
        }

        std::string reason;
        // Polls instead of sleeping on the condition variable because it has to watch the socket
        // as well. Stopping is tested first, so "stopped" wins when both apply. HoldForever skips
        // the presence test and ends only by a stop or by the client.
        for (;;) {
            {
                std::lock_guard<std::mutex> lock(state_->mutex);
                if (state_->stopping) {
                    reason = "stopped";
                    break;
                }
                if (mode != PresenceMode::HoldForever && state_->present.count(serverId)) {
                    reason = "present";
                    break;
                }
            }
            // Waits at most 20000 microseconds, so a stop or markPresent() is noticed within about
            // 20 ms.
            if (ws.poll(Poco::Timespan(0, 20000), Poco::Net::Socket::SELECT_READ)) {
                int f = 0;
                int got = 0;
                try {
                    got = ws.receiveFrame(buffer, sizeof buffer, f);
                } catch (const Poco::Exception&) {
                    got = -1;
                }
                // The mask strips the FIN bit: a close frame arrives as 0x88, and 0x88 & 0x0f is
                // 0x08, the close opcode. Other frames with content are dropped and the wait goes
                // on.
                if (got <= 0 || (f & Poco::Net::WebSocket::FRAME_OP_BITMASK) == Poco::Net::WebSocket::FRAME_OP_CLOSE) {
                    reason = "client closed";
                    break;
                }
            }
        }
        {
            // The counter falls before the reason is stored, under separate locks, because
            // setEndReason() locks for itself. A test should therefore wait for endReason, not
            // take it as set once the counter drops.
            std::lock_guard<std::mutex> lock(state_->mutex);
            --state_->presenceWaiting;
        }
        state_->setEndReason(index, reason);
        if (reason != "present")
            return;

        using WS = Poco::Net::WebSocket;
        // Ping, Pong, EmptyFrame and FrameOver32Bytes send one frame and no close frame, so what
        // the client does next shows how it took that frame.
        switch (mode) {
        case PresenceMode::Ping:
            ws.sendFrame("ping", 4, int(WS::FRAME_FLAG_FIN) | int(WS::FRAME_OP_PING));
            break;
        case PresenceMode::Pong:
            ws.sendFrame("pong", 4, int(WS::FRAME_FLAG_FIN) | int(WS::FRAME_OP_PONG));
            break;
        case PresenceMode::EmptyFrame:
            ws.sendFrame("", 0, WS::FRAME_TEXT);
            break;
        case PresenceMode::TextFirst:
            ws.sendFrame("present soon", 12, WS::FRAME_TEXT);
            ws.shutdown();
            break;
        case PresenceMode::DropTcp:
            // Closes only the sending direction, without a close frame; receiving still works,
            // which the loop below needs.
            ws.shutdownSend();
            break;
        case PresenceMode::FrameOver32Bytes: {
            const std::string big(40, 'x');
            ws.sendFrame(big.data(), static_cast<int>(big.size()), WS::FRAME_TEXT);
            break;
        }
        default:
            ws.shutdown();
        }
        // Let the client see the end before the connection is closed.
        try {
            ws.setReceiveTimeout(Poco::Timespan(2, 0));
            int f = 0;
            // Reads and drops frames until the client closes or 2 seconds pass without one; the
            // timeout arrives as an exception and is expected.
            while (ws.receiveFrame(buffer, sizeof buffer, f) > 0) {
            }
        } catch (const Poco::Exception&) {
        }
    }

    std::shared_ptr<Tracker::State> state_;
    std::string listener_;
};

class Factory : public Poco::Net::HTTPRequestHandlerFactory
{
public:
    Factory(std::shared_ptr<Tracker::State> state, std::string listener)
        : state_(std::move(state)), listener_(std::move(listener))
    {
    }

    Poco::Net::HTTPRequestHandler* createRequestHandler(const HTTPServerRequest&) override
    {
        // A new object for each request, since the Poco server deletes it after use; what must
        // outlive a request belongs in State.
        return new Handler(state_, listener_);
    }

private:
    std::shared_ptr<Tracker::State> state_;
    std::string listener_;
};

Poco::Net::HTTPServerParams::Ptr serverParams()
{
    Poco::Net::HTTPServerParams::Ptr params = new Poco::Net::HTTPServerParams;
    params->setMaxThreads(32);
    params->setMaxQueued(64);
    // One request per connection, so a thread returns to the pool after its answer instead of
    // waiting for the client's next request.
    params->setKeepAlive(false);
    return params;
}

} // namespace

Tracker::Tracker(TrackerConfig config) : state_(std::make_shared<State>())
{
    state_->config = std::move(config);
    // Whole seconds, as HTTP dates carry them.
    state_->lastModified = Poco::Timestamp::fromEpochTime(Poco::Timestamp().epochTime());
    const std::string& address = state_->config.address;

    // Without this listener the port stays 0 and the server pointer null, which stop() checks for.
    if (state_->config.configurationListener) {
        Poco::Net::ServerSocket socket;
        socket.bind(Poco::Net::SocketAddress(address, 0), true, false);
        socket.listen(64);
        // Bound to port 0, so the number the kernel chose has to be read back from the socket.
        state_->configurationPort = socket.address().port();
        state_->configurationServer = std::make_unique<Poco::Net::HTTPServer>(
            new Factory(state_, "configuration"), state_->pool, socket, serverParams());
        state_->configurationServer->start();
    }

    Poco::Net::ServerSocket http;
    http.bind(Poco::Net::SocketAddress(address, state_->config.httpPort), true, false);
    http.listen(64);
    // Read back rather than copied from the configuration, where 0 means any free port.
    state_->httpPort = http.address().port();
    state_->httpServer =
        std::make_unique<Poco::Net::HTTPServer>(new Factory(state_, "http"), state_->pool, http, serverParams());
    state_->httpServer->start();

    const TlsFiles& files = TrackerTls::identity(state_->config.tls);
    // VERIFY_NONE on a server context means that clients are not asked for a certificate.
    Poco::Net::Context::Ptr context =
        new Poco::Net::Context(Poco::Net::Context::TLSV1_2_SERVER_USE, files.privateKeyFile, files.certificateFile, "",
                               Poco::Net::Context::VERIFY_NONE, 9, false, "ALL:!ADH:!LOW:!EXP:!MD5:@STRENGTH");
    Poco::Net::SecureServerSocket https(context);
    https.bind(Poco::Net::SocketAddress(address, state_->config.httpsPort), true, false);
    https.listen(64);
    state_->httpsPort = https.address().port();
    state_->httpsServer =
        std::make_unique<Poco::Net::HTTPServer>(new Factory(state_, "https"), state_->pool, https, serverParams());
    state_->httpsServer->start();
}

Tracker::~Tracker() { stop(); }

void Tracker::stop()
{
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        // Makes a second call return early, as when the destructor follows an explicit stop(): the
        // servers are gone by then.
        if (state_->stopping && !state_->httpServer)
            return;
        // Must come before the joins: a handler at a gate or in an endless presence wait would
        // otherwise keep its thread and joinAll() would not return.
        state_->stopping = true;
        state_->changed.notify_all();
    }
    // Each listener notices a stop only at its next accept poll: stop them side by side.
    std::vector<std::thread> stoppers;
    // The lambda copies the pointer, because the loop variable changes while the threads run. It
    // points into State, which outlives them as they are joined below.
    for (auto* server : {&state_->configurationServer, &state_->httpServer, &state_->httpsServer})
        if (*server)
            stoppers.emplace_back([server] { (*server)->stopAll(true); });
    for (auto& t : stoppers)
        t.join();
    state_->pool.joinAll();
    // Also breaks a cycle of ownership: State owns the servers, they own the factories, and each
    // Factory holds State. Without the resets State would not be freed.
    state_->configurationServer.reset();
    state_->httpServer.reset();
    state_->httpsServer.reset();
}

const std::string& Tracker::address() const { return state_->config.address; }
std::uint16_t Tracker::configurationPort() const { return state_->configurationPort; }
std::uint16_t Tracker::httpPort() const { return state_->httpPort; }
std::uint16_t Tracker::httpsPort() const { return state_->httpsPort; }

std::string Tracker::configurationUrl() const
{
    return "http://" + state_->config.address + ":" + std::to_string(state_->configurationPort) +
           "/trackerService2.plist";
}

void Tracker::setConfiguration(TrackerConfigurationFile file)
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->file = std::move(file);
}

TrackerConfigurationFile Tracker::configuration() const
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->file;
}

void Tracker::setConfigurationMode(ConfigurationMode mode)
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->configurationMode = mode;
}

void Tracker::setLastModified(const Poco::Timestamp& date)
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    // Drops the fraction, so 12.7 s becomes 12 s and lastModified() equals the date a client reads
    // from the header.
    state_->lastModified = Poco::Timestamp::fromEpochTime(date.epochTime());
}

Poco::Timestamp Tracker::lastModified() const
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->lastModified;
}

std::string Tracker::configurationText() const
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    // The text before any mode is applied: under MalformedXml the host sends a different body.
    return state_->configurationText();
}

void Tracker::addServer(TrackerServerRecord record)
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    // Duplicates are not checked, and a later record with the same PIN or id stays hidden behind
    // the first.
    state_->records.push_back(std::move(record));
}

void Tracker::setMethodMode(const std::string& rpcName, MethodMode mode)
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->methodModes.setStanding(rpcName, std::move(mode));
}

void Tracker::queueMethodMode(const std::string& rpcName, MethodMode mode)
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    // Filed by method name alone, so the call may arrive on either listener.
    state_->methodModes.queue(rpcName, std::move(mode));
}

void Tracker::setPresenceMode(PresenceMode mode)
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    // Applies to connections that arrive from now on; an open wait keeps the mode it started with.
    state_->presenceMode = mode;
}

void Tracker::markPresent(const std::string& serverId)
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->present.insert(serverId);
    state_->changed.notify_all();
}

std::size_t Tracker::presenceWaiting() const
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->presenceWaiting;
}

void Tracker::releaseGate(const std::string& name)
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    // Creates the gate if nobody has used it yet, so a test may release it before the first
    // request arrives.
    state_->gates[name].released = true;
    ++state_->gates[name].releases;
    state_->changed.notify_all();
}

void Tracker::resetGate(const std::string& name)
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    // Leaves releases alone; setting it back could make a freed waiter that has not woken yet wait
    // again.
    state_->gates[name].released = false;
}

std::size_t Tracker::waitingAtGate(const std::string& name) const
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    // Looks up with find() because this method is const and must not create the gate; an unknown
    // name counts as 0.
    auto it = state_->gates.find(name);
    return it == state_->gates.end() ? 0 : it->second.waiting;
}

std::vector<TrackerRequest> Tracker::requests() const
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    // Returns a copy, so the caller can walk through it while handlers go on logging.
    return state_->log;
}

std::size_t Tracker::count(const std::string& listener, const std::string& method) const
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    return static_cast<std::size_t>(std::count_if(state_->log.begin(), state_->log.end(), [&](const TrackerRequest& r) {
        // The filter matches the HTTP verb or the JSON method name: count("https", "POST") and
        // count("https", "resolveServerPin") both work, and an empty filter counts everything on
        // that listener.
        return r.listener == listener && (method.empty() || r.method == method || r.rpcName == method);
    }));
}

void Tracker::clearLog()
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->log.clear();
}

} // namespace peers
