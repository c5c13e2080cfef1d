#pragma once

#include "Server/Foundation/String.h"

#include <json/json.h>

#include <string_view>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <istream>
#include <string>

namespace Orvane::Brevant::Networking::TrackerService {

using Orvane::Foundation::String;

// The result of every tracker operation: code 0 and an empty message on success.
// Codes of the client itself: 1 service refused for this client version, 2 state not
// decryptable, 100 no tracker server, 101 wrong content type, 102 network failure (the
// network library's text), 103 unusable answer. Any other code is the tracker's own.
struct TrackerError
{
    std::int32_t code = 0;
    String message;

    TrackerError() = default;
    TrackerError(std::int32_t code, const String& message) : code(code), message(message) {}
};

// One JSON method call to the first tracker server: POST "/method" with the parameters
// plus "name" and "version" (100), answered by a JSON object whose "errorCode" and
// "description" tell failure. Blocking; any number may run at once. While a call is in
// flight its session is listed process-wide so that cancelAll can abort it.
class TrackerMethodCall
{
public:
    virtual ~TrackerMethodCall() = default;

    // Sends body and, on success, replaces response with the response body. secure
    // chooses HTTPS (the HTTPS port) over HTTP (the HTTP port).
    TrackerError sendRequest(const bool& secure, const String& body, String& response);
    // Calls the method with the members of params and leaves the answer object in result.
    TrackerError callMethod(const bool& secure, const String& name, const Json::Value& params, Json::Value& result);

    // Reads an answer body into result and judges it as callMethod does: 103 for text that is
    // not one JSON object or an "errorCode" that is no integer, else the answer's own
    // "errorCode" and "description".
    TrackerError interpretAnswer(const String& response, Json::Value& result);

    // Answers larger than this end the call with 103 "Response too large"; nothing more is read.
    static constexpr std::size_t maxAnswerBytes = 1 << 20;
    // Time-outs of a call's connection, the HTTP client's usual 60 s for connecting and 60 s for
    // any one wait for the peer. Stated here because the network library's own defaults differ
    // (30 s for connecting). A call also gives up when the process clock has passed the time-out
    // of the wait it is in, so a manual clock moves it as it moves every other time-out.
    static constexpr int connectTimeoutSeconds = 60;
    static constexpr int ioTimeoutSeconds = 60;

    // Reads the stream to its end into text; false (text empty) when it holds more than limit
    // bytes or when stop answers true between pieces. piece, when given, is told of each piece
    // that arrived. Also for the configuration download.
    static bool readCapped(std::istream& in, std::size_t limit, std::string& text,
                           const std::function<bool()>& stop = {}, const std::function<void()>& piece = {});

    // Aborts every call in flight (it ends with 102), including calls still resolving or
    // connecting. Any thread.
    static void cancelAll();
    // Calls in flight now.
    static std::size_t callsInFlight();

    // The text of a JSON document for a log line, with the values of "serverPin",
    // "remoteId" and "certificateHash" masked at any depth; text that is not JSON is only
    // described by its length.
    static String maskedForLog(const String& jsonText);
    // The stand-in of a secret in log lines.
    static String masked(const String& secret);

    // Reads a tracker answer into value. False for text that is not JSON, nested deeper
    // than the reader's limit, or that the reader fails on in any other way: it never throws.
    static bool parseAnswer(const std::string& text, Json::Value& value);

    // Runs on the calling thread once a call's session is listed, before it connects (tests).
    static void setBeforeConnectHookForTesting(std::function<void()> hook);

    // The compact JSON text: members in byte order, one line feed at the end.
    static String writeCompact(const Json::Value& value);
};

// The member `key` of an object, or null when it has none; no copy of the value is made.
inline const Json::Value* findMember(const Json::Value& object, std::string_view key)
{
    return object.find(key.data(), key.data() + key.size());
}

} // namespace Orvane::Brevant::Networking::TrackerService
