/*
 * Turns a method call into a JSON request body, and later sorts the raw answer into a result, an
 * error or another attempt. make() checks and serialises the body before the call is built.
 * postProcessResponse() then takes the answer through gates in a fixed order: readable object,
 * server information, matching server id, server error. A gate that stops the answer hands its
 * error to performOnMainUnlessCancelled and returns false; an answer that passes them all has its
 * data and server information set.
 */
#include "Source/connection/OVJSONCall.h"

#include "Platform/Foundation/Json.h"
#include "Source/connection/OVError.h"

OVJSONCall::OVJSONCall(std::shared_ptr<OVConnectionConfiguration> connection, OVCallResponseBlock response,
                       OVCallErrorBlock error, OVCallCancelBlock cancel, fnd::Data body, int64_t flags)
    : OVCall(std::move(connection), kOVJSONCallPath, std::move(response), std::move(error), std::move(cancel), true,
             std::move(body), kOVJSONCallMimeType, flags)
{
}

std::shared_ptr<OVJSONCall> OVJSONCall::make(std::shared_ptr<OVConnectionConfiguration> connection,
                                             const std::string& methodName, const fnd::Value& arguments,
                                             const fnd::Value& clientInfo, OVCallResponseBlock response,
                                             OVCallErrorBlock error, OVCallCancelBlock cancel, int64_t flags)
{
    fnd::Value body = fnd::Value::dictionary();
    body["method"] = methodName;
    body["params"] = arguments;
    body["clientInfo"] = clientInfo;
    // Checked before writing, so Json::write only sees a body it can represent; otherwise the
    // bytes stay empty.
    const bool valid = fnd::Json::isValidJSONObject(body);
    fnd::Data bytes;
    if (valid) {
        const std::string text = fnd::Json::write(body);
        bytes.assign(text.begin(), text.end());
    }
    // Built even for an invalid body, because reportError needs a call that owns the caller's
    // blocks.
    auto call = std::make_shared<OVJSONCall>(std::move(connection), std::move(response), std::move(error),
                                             std::move(cancel), std::move(bytes), flags);
    if (!valid) {
        call->reportError(ovErrorWithCode(kOVErrorInvalidJSONRequest, kOVMessageInvalidJSONRequest));
        return nullptr;
    }
    return call;
}

bool OVJSONCall::postProcessResponse()
{
    const std::shared_ptr<OVCallResponse>& answer = response();
    // With neither raw data nor a reason why the body is unreadable, there is nothing to parse and
    // the response is left as it is.
    if (!answer || (!answer->hasRawData() && !bodyUnreadable())) return true;

    std::string reason;
    // Stays empty when the body was already unreadable, so that case and a parse failure share the
    // error branch below, each with its own reason.
    std::optional<fnd::Value> parsed;
    if (bodyUnreadable())
        reason = *bodyUnreadable();
    else
        parsed = fnd::Json::parse(answer->rawData(), &reason);
    // Every member is read by name from an object: any other top-level value is unreadable.
    if (!parsed || !parsed->isDictionary()) {
        auto error = fnd::Error::make(fnd::kFileErrorDomain, kOVJSONReadCorruptError, kOVJSONReadCorruptMessage);
        error->userInfo["NSDebugDescription"] = parsed ? std::string("the answer is not a JSON object") : reason;
        performOnMainUnlessCancelled([error](OVCall& call) { call.reportError(error); });
        return false;
    }
    fnd::Value& body = *parsed;

    std::shared_ptr<OVServerInfo> info = OVServerInfo::deJSONize(body["serverInfo"]);
    auto retryUnverified = [this] {
        auto error = ovErrorWithCode(kOVErrorServerVerificationFailed, kOVMessageServerVerificationFailed);
        performOnMainUnlessCancelled([error](OVCall& call) { call.retryConnection(error); });
    };
    if (!info) {
        retryUnverified();
        return false;
    }
    // A typed record's connection id is generated and never the server's, so only the other
    // records can tell that another server answered at their address.
    const std::shared_ptr<OVConnectionConfiguration>& record = connection();
    if (record && !record->customAddress()) {
        const std::optional<std::string> serverId = info->id();
        const std::optional<std::string> connectionId = record->connectionId();
        // An answer without an id is refused even if the record has none. A record with no id, or
        // an empty one, accepts any server id: record "" with server "A" passes, record "B" with
        // server "A" retries.
        if (!serverId || (connectionId && !connectionId->empty() && *connectionId != *serverId)) {
            retryUnverified();
            return false;
        }
    }

    const fnd::Value& message = body["errorMessage"];
    const std::optional<std::string> errorMessage =
        message.isString() ? std::optional<std::string>(message.asString()) : std::nullopt;
    const int64_t errorCode = body["errorCode"].isNumber() ? body["errorCode"].asInt() : 0;
    // Either sign is enough: code 0 with an empty message string is still an error, and so is code
    // -5 without a message. A code that is not a number counts as 0.
    if (errorMessage || errorCode != 0) {
        auto error = ovErrorForServerError(errorCode, errorMessage, {{kOVServerInfoKey, info}});
        performOnMainUnlessCancelled([error](OVCall& call) { call.reportError(error); });
        return false;
    }

    // Moved out of the parsed body, which is not read again after this.
    answer->setData(std::move(body["result"]));
    answer->setServerInfo(std::move(info));
    return true;
}
