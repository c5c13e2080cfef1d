#include "Networking/TrackerService/TrackerMethodCall.h"

#include "Logging/MessageContext.h"
#include "Networking/Configuration/NetworkSettingsInitializer.h"
#include "Networking/Configuration/TrackerSettings.h"
#include "Networking/TrackerService/TrackerConfigurationSource.h"
#include "Platform/Foundation/DispatchQueue.h"
#include "Platform/Network/HttpFraming.h"
#include "Server/Foundation/List.h"

#include <Poco/Exception.h>
#include <Poco/Mutex.h>
#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Net/HTTPSessionFactory.h>
#include <Poco/Net/NetException.h>
#include <Poco/SharedPtr.h>
#include <Poco/StreamCopier.h>
#include <Poco/URI.h>

#include <sys/socket.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <memory>

OV_LOG_CATEGORY("core.trackerService.trackerMethodCall")

namespace Orvane::Brevant::Networking::TrackerService {

namespace Platform = ::net::detail;

namespace {

using SessionPtr = Poco::SharedPtr<Poco::Net::HTTPClientSession>;

// One call in flight: its session and whether cancelAll has reached it. The flag outlives the
// list entry, so a call that was still resolving or connecting (no socket to shut down yet)
// still learns that it was cancelled.
struct CallEntry
{
    SessionPtr session;
    std::shared_ptr<std::atomic<bool>> cancelled = std::make_shared<std::atomic<bool>>(false);
    // The wait the call is in (counted up as it moves on) and whether a time-out ended one.
    struct Watch
    {
        std::atomic<std::uint64_t> wait{0};
        std::atomic<bool> timedOut{false};
    };
    std::shared_ptr<Watch> watch = std::make_shared<Watch>();
};

// The calls in flight, and the mutex that guards only that list.
struct SessionList
{
    Poco::FastMutex mutex;
    Orvane::Foundation::List<CallEntry> calls;
};

SessionList& sessionList()
{
    static SessionList* list = new SessionList();
    return *list;
}

// Made before the program entry, as the list must exist before the first call.
[[maybe_unused]] const SessionList& gSessionListAtStart = sessionList();

std::function<void()>& beforeConnectHook()
{
    static std::function<void()> hook;
    return hook;
}

void addCall(const CallEntry& call)
{
    SessionList& list = sessionList();
    Poco::FastMutex::ScopedLock lock(list.mutex);
    list.calls.push_back(call);
}

void removeCall(const CallEntry& call)
{
    if (!call.session)
        return;
    SessionList& list = sessionList();
    Poco::FastMutex::ScopedLock lock(list.mutex);
    list.calls.remove_if([&call](const CallEntry& entry) { return entry.session == call.session; });
}

// Shuts the call's connection down, so that the thread blocked in it fails at once. Only the
// connection: the calling thread still owns the socket (and a TLS session that is not safe to
// touch from another thread), and closes it itself. The caller holds the list's mutex.
void shutDown(CallEntry& call)
{
    call.cancelled->store(true);
    try {
        Poco::Net::StreamSocket& socket = call.session->socket();
        if (socket.impl() && socket.impl()->initialized())
            ::shutdown(socket.impl()->sockfd(), SHUT_RDWR);
    } catch (const Poco::Net::NetException&) {
    }
}

// Starts a wait of the call for the peer: unless the call has moved on to another wait by then,
// it is ended once the process clock has gone that many seconds further. The socket's own
// time-outs run on the system clock alone; this one follows the clock every other time-out of
// the process reads.
void startWait(const CallEntry& call, int seconds)
{
    const std::uint64_t wait = ++call.watch->wait;
    std::weak_ptr<CallEntry::Watch> weakWatch = call.watch;
    fnd::DispatchQueue::global().after(seconds, [weakWatch, wait] {
        try {
            const std::shared_ptr<CallEntry::Watch> watch = weakWatch.lock();
            if (!watch || watch->wait.load() != wait)
                return;
            SessionList& list = sessionList();
            Poco::FastMutex::ScopedLock lock(list.mutex);
            for (CallEntry& entry : list.calls) {
                if (entry.watch != watch)
                    continue;
                watch->timedOut.store(true);
                shutDown(entry);
            }
        } catch (...) {
            // Nothing of a time-out may end the queue's thread.
        }
    });
}

// Raised inside a call that cancelAll reached.
struct Cancelled
{
};

void checkCancelled(const CallEntry& call)
{
    if (call.cancelled->load())
        throw Cancelled();
}

const char* const secretMembers[] = {"serverPin", "remoteId", "certificateHash"};

void maskValue(Json::Value& value)
{
    if (value.isObject()) {
        for (const std::string& name : value.getMemberNames()) {
            bool secret = false;
            for (const char* member : secretMembers)
                secret = secret || name == member;
            if (secret && !value[name].isNull())
                value[name] = TrackerMethodCall::masked(String(value[name].isString() ? value[name].asString() : ""))
                                  .str();
            else
                maskValue(value[name]);
        }
    } else if (value.isArray()) {
        for (Json::Value& element : value)
            maskValue(element);
    }
}

} // namespace

String TrackerMethodCall::masked(const String&) { return String("***"); }

bool TrackerMethodCall::parseAnswer(const std::string& text, Json::Value& value)
{
    // The reader throws (Json::RuntimeError, a std::exception) on nesting past its stack
    // limit; an answer from the network must not end the calling thread with that.
    try {
        Json::Reader reader;
        if (reader.parse(text, value, false))
            return true;
    } catch (const std::exception&) {
    }
    value = Json::Value();
    return false;
}

String TrackerMethodCall::maskedForLog(const String& jsonText)
{
    Json::Value value;
    if (!parseAnswer(jsonText.str(), value))
        return String("(" + std::to_string(jsonText.size()) + " bytes, not JSON)");
    maskValue(value);
    return writeCompact(value);
}

String TrackerMethodCall::writeCompact(const Json::Value& value) { return String(Json::FastWriter().write(value)); }

TrackerError TrackerMethodCall::sendRequest(const bool& secure, const String& body, String& response)
{
    const List<String> servers = TrackerConfigurationSource::currentServerAddresses();
    if (servers.empty()) {
        OV_LOG_ERROR(this, "None of tracker servers responded!");
        return TrackerError(100, "Server is not responding");
    }
    const String host = servers.front();
    const int port = secure ? Network::TrackerSettings::httpsPort() : Network::TrackerSettings::httpPort();

    OV_LOG_DEBUG(this, "======================================");
    OV_LOG_DEBUG(this, "Attempting connection to:\n%s:%d", host.c_str(), port);
    OV_LOG_DEBUG(this, "======================================");

    CallEntry call;
    try {
        Poco::URI uri;
        uri.setScheme(secure ? "https" : "http");
        uri.setHost(host.str());
        uri.setPort(static_cast<unsigned short>(port));
        // The tracker's authorities are loaded on its first contact.
        Network::NetworkSettingsInitializer::instance().initialize();
        call.session = Poco::Net::HTTPSessionFactory::defaultFactory().createClientSession(uri);
        call.session->setTimeout(Poco::Timespan(connectTimeoutSeconds, 0), Poco::Timespan(ioTimeoutSeconds, 0),
                                 Poco::Timespan(ioTimeoutSeconds, 0));
        addCall(call);
        startWait(call, connectTimeoutSeconds);
        if (beforeConnectHook())
            beforeConnectHook()();
        checkCancelled(call);

        Poco::Net::HTTPRequest request(Poco::Net::HTTPRequest::HTTP_POST, "/method", Poco::Net::HTTPMessage::HTTP_1_1);
        request.setContentLength(static_cast<std::streamsize>(body.size()));
        OV_LOG_DEBUG(this, "Sending request:\n%s", maskedForLog(body).c_str());
        std::ostream& out = call.session->sendRequest(request);
        checkCancelled(call);
        out.write(body.data(), static_cast<std::streamsize>(body.size()));
        out.flush();
        startWait(call, ioTimeoutSeconds);

        // Checked status line: Poco's own reader stores any number in its status enumeration.
        Platform::CheckedHttpResponse answer;
        std::istream& in = call.session->receiveResponse(answer);
        checkCancelled(call);
        OV_LOG_DEBUG(this, "HTTP status        : %s",
                     (std::to_string(answer.statusCode()) + " " + answer.getReason()).c_str());
        OV_LOG_DEBUG(this, "HTTP content type  : %s", answer.getContentType().c_str());
        OV_LOG_DEBUG(this, "HTTP content length: %lld", static_cast<long long>(answer.getContentLength64()));
        OV_LOG_DEBUG(this, "HTTP version       : %s", answer.getVersion().c_str());
        OV_LOG_DEBUG(this, "Transfer encoding  : %s", answer.getTransferEncoding().c_str());

        if (answer.getContentType() != "application/json") {
            OV_LOG_ERROR(this, "wrong content type, expected 'application/json'");
            removeCall(call);
            return TrackerError(101, "Wrong content type");
        }
        for (const auto& header : answer)
            OV_LOG_DEBUG(this, "parameter: %s = %s", header.first.c_str(), header.second.c_str());
        std::string text;
        if (!readCapped(
                in, maxAnswerBytes, text, [&call] { return call.cancelled->load(); },
                [&call] { startWait(call, ioTimeoutSeconds); })) {
            checkCancelled(call);
            removeCall(call);
            OV_LOG_ERROR(this, "Response larger than %d bytes", static_cast<int>(maxAnswerBytes));
            return TrackerError(103, "Response too large");
        }
        checkCancelled(call);
        response = String(std::move(text));
        OV_LOG_DEBUG(this, "Received response:\n%s\n", maskedForLog(response).c_str());
    } catch (const Cancelled&) {
        removeCall(call);
        const char* text = call.watch->timedOut.load() ? "Timeout" : "Cancelled";
        OV_LOG_ERROR(this, "Error while connecting to the server: %s", text);
        return TrackerError(102, String(text));
    } catch (const Poco::Exception& e) {
        removeCall(call);
        // A connection shut down by the time-out fails with whatever the library makes of that.
        const std::string text = call.watch->timedOut.load() ? "Timeout" : e.displayText();
        OV_LOG_ERROR(this, "Error while connecting to the server: %s", text.c_str());
        return TrackerError(102, String(text));
    } catch (const std::exception& e) {
        removeCall(call);
        const std::string text = call.watch->timedOut.load() ? "Timeout" : e.what();
        OV_LOG_ERROR(this, "Error while connecting to the server: %s", text.c_str());
        return TrackerError(102, String(text));
    }
    removeCall(call);
    return TrackerError();
}

bool TrackerMethodCall::readCapped(std::istream& in, std::size_t limit, std::string& text,
                                   const std::function<bool()>& stop, const std::function<void()>& piece)
{
    text.clear();
    char buffer[8192];
    while (!(stop && stop())) {
        // One wait for the peer per piece: the first byte waits for what arrives, and the rest
        // of it is taken from what the stream holds already.
        const int first = in.get();
        if (first == std::char_traits<char>::eof())
            break;
        buffer[0] = static_cast<char>(first);
        const std::streamsize n = 1 + in.readsome(buffer + 1, sizeof buffer - 1);
        if (text.size() + static_cast<std::size_t>(n) > limit) {
            text.clear();
            return false;
        }
        text.append(buffer, static_cast<std::size_t>(n));
        if (piece)
            piece();
    }
    return !(stop && stop());
}

void TrackerMethodCall::setBeforeConnectHookForTesting(std::function<void()> hook)
{
    beforeConnectHook() = std::move(hook);
}

TrackerError TrackerMethodCall::callMethod(const bool& secure, const String& name, const Json::Value& params,
                                           Json::Value& result)
{
    result = Json::Value();
    Json::Value envelope = params.isObject() ? params : Json::Value(Json::objectValue);
    envelope["name"] = name.str();
    envelope["version"] = 100;
    const String body = writeCompact(envelope);

    String response;
    TrackerError error = sendRequest(secure, body, response);
    if (error.code != 0)
        return error;
    return interpretAnswer(response, result);
}

TrackerError TrackerMethodCall::interpretAnswer(const String& response, Json::Value& result)
{
    if (!parseAnswer(response.str(), result)) {
        result = Json::Value();
        return TrackerError(103, "Json parsing failed!");
    }
    // An answer is one JSON object; anything else (an array, a number) is unusable.
    if (!result.isObject() && !result.isNull()) {
        result = Json::Value();
        return TrackerError(103, "Json parsing failed!");
    }
    const Json::Value* errorCode = result.isObject() ? findMember(result, "errorCode") : nullptr;
    if (!errorCode || errorCode->isNull())
        return TrackerError();
    if (!errorCode->isInt()) {
        OV_LOG_ERROR(this, "\"errorCode\" is not an integer");
        return TrackerError(103, "Invalid \"errorCode\" in response");
    }
    TrackerError outcome(errorCode->asInt(), String());
    OV_LOG_DEBUG(this, "%s: %s", "errorCode", outcome.code != 0 ? "failed" : "succeeded");
    const Json::Value* description = findMember(result, "description");
    if (description && !description->isNull()) {
        // A description that is no text (an object, an array) leaves the message empty.
        if (description->isConvertibleTo(Json::stringValue))
            outcome.message = String(description->asString());
        OV_LOG_DEBUG(this, "%s: %s", "description", outcome.message.c_str());
    }
    return outcome;
}

void TrackerMethodCall::cancelAll()
{
    SessionList& list = sessionList();
    Poco::FastMutex::ScopedLock lock(list.mutex);
    // A call still resolving or connecting has no socket to shut down: the flag stops it at its
    // next step.
    for (CallEntry& call : list.calls)
        shutDown(call);
    list.calls.clear();
}

std::size_t TrackerMethodCall::callsInFlight()
{
    SessionList& list = sessionList();
    Poco::FastMutex::ScopedLock lock(list.mutex);
    return list.calls.size();
}

} // namespace Orvane::Brevant::Networking::TrackerService
