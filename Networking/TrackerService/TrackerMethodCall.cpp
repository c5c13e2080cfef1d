#include "Networking/TrackerService/TrackerMethodCall.h"

#include "Logging/MessageContext.h"
#include "Networking/Configuration/NetworkSettingsInitializer.h"
#include "Networking/Configuration/TrackerSettings.h"
#include "Networking/TrackerService/TrackerConfigurationSource.h"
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

#include <cstring>

OV_LOG_CATEGORY("core.trackerService.trackerMethodCall")

namespace Orvane::Brevant::Networking::TrackerService {

namespace {

using SessionPtr = Poco::SharedPtr<Poco::Net::HTTPClientSession>;

// The sessions of the calls in flight, and the mutex that guards only that list.
struct SessionList
{
    Poco::FastMutex mutex;
    Orvane::Foundation::List<SessionPtr> sessions;
};

SessionList& sessionList()
{
    static SessionList* list = new SessionList();
    return *list;
}

// Made before the program entry, as the list must exist before the first call.
[[maybe_unused]] const SessionList& gSessionListAtStart = sessionList();

void addSession(const SessionPtr& session)
{
    SessionList& list = sessionList();
    Poco::FastMutex::ScopedLock lock(list.mutex);
    list.sessions.push_back(session);
}

void removeSession(const SessionPtr& session)
{
    if (!session)
        return;
    SessionList& list = sessionList();
    Poco::FastMutex::ScopedLock lock(list.mutex);
    list.sessions.remove(session);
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

    SessionPtr session;
    try {
        Poco::URI uri;
        uri.setScheme(secure ? "https" : "http");
        uri.setHost(host.str());
        uri.setPort(static_cast<unsigned short>(port));
        // The tracker's authorities are loaded on its first contact.
        Network::NetworkSettingsInitializer::instance().initialize();
        session = Poco::Net::HTTPSessionFactory::defaultFactory().createClientSession(uri);
        addSession(session);

        Poco::Net::HTTPRequest request(Poco::Net::HTTPRequest::HTTP_POST, "/method", Poco::Net::HTTPMessage::HTTP_1_1);
        request.setContentLength(static_cast<std::streamsize>(body.size()));
        OV_LOG_DEBUG(this, "Sending request:\n%s", maskedForLog(body).c_str());
        std::ostream& out = session->sendRequest(request);
        out.write(body.data(), static_cast<std::streamsize>(body.size()));
        out.flush();

        Poco::Net::HTTPResponse answer;
        std::istream& in = session->receiveResponse(answer);
        OV_LOG_DEBUG(this, "HTTP status        : %s",
                     (std::to_string(answer.getStatus()) + " " + answer.getReason()).c_str());
        OV_LOG_DEBUG(this, "HTTP content type  : %s", answer.getContentType().c_str());
        OV_LOG_DEBUG(this, "HTTP content length: %d", static_cast<int>(answer.getContentLength()));
        OV_LOG_DEBUG(this, "HTTP version       : %s", answer.getVersion().c_str());
        OV_LOG_DEBUG(this, "Transfer encoding  : %s", answer.getTransferEncoding().c_str());

        if (answer.getContentType() != "application/json") {
            OV_LOG_ERROR(this, "wrong content type, expected 'application/json'");
            removeSession(session);
            return TrackerError(101, "Wrong content type");
        }
        for (const auto& header : answer)
            OV_LOG_DEBUG(this, "parameter: %s = %s", header.first.c_str(), header.second.c_str());
        std::string text;
        Poco::StreamCopier::copyToString(in, text);
        response = String(std::move(text));
        OV_LOG_DEBUG(this, "Received response:\n%s\n", maskedForLog(response).c_str());
    } catch (const Poco::Exception& e) {
        removeSession(session);
        OV_LOG_ERROR(this, "Error while connecting to the server: %s", e.displayText().c_str());
        return TrackerError(102, String(e.displayText()));
    } catch (const std::exception& e) {
        removeSession(session);
        OV_LOG_ERROR(this, "Error while connecting to the server: %s", e.what());
        return TrackerError(102, String(e.what()));
    }
    removeSession(session);
    return TrackerError();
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
    const Json::Value* errorCode = result.isObject() ? result.find("errorCode", "errorCode" + std::strlen("errorCode")) : nullptr;
    if (!errorCode || errorCode->isNull())
        return TrackerError();
    if (!errorCode->isInt()) {
        OV_LOG_ERROR(this, "\"errorCode\" is not an integer");
        return TrackerError(103, "Invalid \"errorCode\" in response");
    }
    TrackerError outcome(errorCode->asInt(), String());
    OV_LOG_DEBUG(this, "%s: %s", "errorCode", outcome.code != 0 ? "failed" : "succeeded");
    const Json::Value* description = result.find("description", "description" + std::strlen("description"));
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
    for (SessionPtr& session : list.sessions) {
        try {
            // Only the connection is shut down, so the calling thread, which still owns the
            // socket (and a TLS session that is not safe to touch from here), fails at once
            // and closes it itself.
            Poco::Net::StreamSocket& socket = session->socket();
            if (socket.impl() && socket.impl()->initialized())
                ::shutdown(socket.impl()->sockfd(), SHUT_RDWR);
        } catch (const Poco::Net::NetException&) {
        }
    }
    list.sessions.clear();
}

std::size_t TrackerMethodCall::callsInFlight()
{
    SessionList& list = sessionList();
    Poco::FastMutex::ScopedLock lock(list.mutex);
    return list.sessions.size();
}

} // namespace Orvane::Brevant::Networking::TrackerService
