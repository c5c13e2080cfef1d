/*
 * Asks the tracker for a server's state, either by PIN or by server id. Both operators first check
 * the remote switch, then send their JSON parameters through callMethod, read the answer into a
 * new ServerState and log its details. The lookup by id gets its state encrypted, so it decrypts
 * the text with the caller's remote id and parses it before reading. Failures come back as codes:
 * 1 for a disabled service, 2 for a remote id that does not fit, 103 for an answer that cannot be
 * read, and callMethod's own errors unchanged.
 */
#include "Networking/TrackerService/TrackerClientMethods.h"

#include "Logging/MessageContext.h"
#include "Networking/TrackerService/CryptoHelper.h"
#include "Networking/TrackerService/TrackerConfigurationSource.h"

#include <cstring>
#include <string>

OV_LOG_CATEGORY("core.trackerService")

namespace Orvane::Brevant::Networking::TrackerService {

namespace {

// Dereferences the entries of the address list directly, so both operators call it only after
// deserialize has succeeded.
void logDetails(const void* object, const ServerState& state)
{
    // The PIN, the remote id (key material) and the certificate hash stay out of the log.
    OV_LOG_DEBUG(object, "server Pin: %s", TrackerMethodCall::masked(state.serverPin()).c_str());
    OV_LOG_DEBUG(object, "server Id : %s", state.serverId().c_str());
    OV_LOG_DEBUG(object, "remote Id : %s", TrackerMethodCall::masked(state.remoteId()).c_str());
    OV_LOG_DEBUG(object, "cert. Hash: %s", TrackerMethodCall::masked(state.certificateHash()).c_str());
    OV_LOG_DEBUG(object, "addresses:");
    for (const AddressAndPort::Ptr& address : state.addresses())
        OV_LOG_DEBUG(object, "%s:%d, %s", address->address().host().toString().c_str(),
                     static_cast<int>(address->address().port()), address->isRemote() ? "remote" : "local");
}

bool serviceRefused(const void* object)
{
    bool allowed = false;
    // The answer starts as a refusal and an exception keeps it one: when the configuration cannot
    // tell whether the service is allowed, no request goes out.
    try {
        allowed = TrackerConfigurationSource::trackerServiceAllowed();
    } catch (const std::exception&) {
        allowed = false;
    }
    if (!allowed)
        OV_LOG_INFO(object, "Tracker service is remotely disabled");
    return !allowed;
}

} // namespace

TrackerError ResolveServerPin::operator()(const String& serverPin, ServerState::Ptr& state)
{
    if (serviceRefused(this))
        return TrackerError(1, "Tracker service is remotely disabled");
    // Replaces the caller's record before anything is asked, so that after a failed call an
    // earlier server's data cannot be taken for the answer.
    state = new ServerState();

    Json::Value params(Json::objectValue);
    params["serverPin"] = serverPin.str();
    Json::Value result;
    // The true selects HTTPS: this answer is read as it arrives, without the decryption step that
    // GetServerState has.
    TrackerError error = callMethod(true, String("resolveServerPin"), params, result);
    if (error.code != 0) {
        OV_LOG_ERROR(this, "resolveServerPin() call failed: %s", error.message.c_str());
        return error;
    }

    state = new ServerState();
    if (!state->deserialize(result)) {
        OV_LOG_ERROR(this, "Failed to deserialize server state!");
        return TrackerError(103, "Couldn't deserialize server state!");
    }
    OV_LOG_DEBUG(this, "resolveServerPin() succeeded");
    logDetails(this, *state);
    return TrackerError();
}

TrackerError GetServerState::operator()(const String& serverId, const String& remoteId, ServerState::Ptr& state)
{
    if (serviceRefused(this))
        return TrackerError(1, "Tracker service is remotely disabled");
    state = new ServerState();

    // The key is the remote id's first 16 bytes: a shorter one cannot decrypt anything,
    // so nothing is asked.
    if (remoteId.size() < CryptoHelper::keyLength) {
        OV_LOG_ERROR(this, "Decrypted content is not a valid json object! Decryption key is most probably invalid");
        return TrackerError(2, "Invalid remote Id!");
    }

    Json::Value params(Json::objectValue);
    params["serverId"] = serverId.str();
    Json::Value result;
    TrackerError error = callMethod(false, String("getServerState"), params, result);
    if (error.code != 0) {
        OV_LOG_ERROR(this, "getServerState() call failed");
        return error;
    }

    // An answer that is no JSON object skips the lookup and gives a null pointer, so it ends in
    // the same error as an absent member or a JSON null.
    const Json::Value* encrypted =
        result.isObject() ? findMember(result, "encryptedState") : nullptr;
    if (!encrypted || encrypted->isNull()) {
        OV_LOG_ERROR(this, "getServerState() returned invalid response, \"encryptedState\" is missing!");
        return TrackerError(103, "Encrypted state is missing");
    }
    // asString raises an exception for an array or an object, so these are turned away first. A
    // number or a boolean converts and goes on as text.
    if (!encrypted->isConvertibleTo(Json::stringValue)) {
        OV_LOG_ERROR(this, "getServerState() returned invalid response, \"encryptedState\" is not text!");
        return TrackerError(103, "Encrypted state is not text");
    }

    const String plaintext = CryptoHelper::decryptString(String(encrypted->asString()), remoteId);
    Json::Value decrypted;
    // Only an object is a state; anything else means the key was wrong or the state is bad.
    if (!parseAnswer(plaintext.str(), decrypted) || !decrypted.isObject()) {
        OV_LOG_ERROR(this, "Decrypted content is not a valid json object! Decryption key is most probably invalid");
        // The same code as for a remote id that is too short: the caller can tell an id that does
        // not fit (2) from a malformed answer (103).
        return TrackerError(2, "Invalid remote Id!");
    }

    state = new ServerState();
    if (!state->deserialize(decrypted)) {
        OV_LOG_ERROR(this, "Failed to deserialize server state!");
        return TrackerError(103, "Couldn't deserialize server state!");
    }
    OV_LOG_DEBUG(this, "getServerState() succeeded");
    logDetails(this, *state);
    return TrackerError();
}

} // namespace Orvane::Brevant::Networking::TrackerService
