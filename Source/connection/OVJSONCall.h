#pragma once
// A JSON method call to the media server: the method name, its arguments and the client
// information POSTed as one JSON object to "/json-1.0", and the answer read into the method's
// result, the server information, or the error the server reported.
//
// The answer is trusted only when it carries the server information and, for records found by
// DNS-SD, PIN or tracker, names the record's own server; otherwise the call is retried on a
// verified address.

#include "Source/connection/OVCall.h"

#include <memory>
#include <string>

// Where the calls go.
constexpr const char* kOVJSONCallPath = "/json-1.0";
constexpr const char* kOVJSONCallMimeType = "application/json";
// The error of an answer that is not a JSON object (the file domain's "corrupt data" code).
constexpr int64_t kOVJSONReadCorruptError = 3840;
constexpr const char* kOVJSONReadCorruptMessage = "The data couldn't be read because it isn't in the correct format.";

class OVJSONCall : public OVCall {
public:
    // Use make(): the call must be owned by a shared pointer before it can report an error.
    OVJSONCall(std::shared_ptr<OVConnectionConfiguration> connection, OVCallResponseBlock response,
               OVCallErrorBlock error, OVCallCancelBlock cancel, fnd::Data body, int64_t flags);
    const char* className() const override { return "OVJSONCall"; }

    // Builds the request body {"method", "params", "clientInfo"} (null for missing arguments or
    // client information). When that is not valid JSON (data, dates, NaN inside the
    // arguments), the error 9 goes to the error path before this returns, and the answer is
    // nullptr.
    static std::shared_ptr<OVJSONCall> make(std::shared_ptr<OVConnectionConfiguration> connection,
                                            const std::string& methodName, const fnd::Value& arguments,
                                            const fnd::Value& clientInfo, OVCallResponseBlock response,
                                            OVCallErrorBlock error, OVCallCancelBlock cancel, int64_t flags);

    // Reads the answer (shared background queue): a body that is not a JSON object is a parse
    // error; an answer without server information, or from another server than the record's
    // (unless the record has a typed address), is retried on a verified address; a server error
    // code becomes the local code (-666 13, -5 14, -4 15, -2 11, -1 10, any other 12) with the
    // server information attached under "serverInfo"; otherwise the response carries the
    // "result" and the server information.
    bool postProcessResponse() override;
};
