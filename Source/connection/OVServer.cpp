/*
 * Sends server calls and keeps two shared values, the current connection and the server
 * information it last sent, under one class lock. callMethod packs its arguments into a shared
 * CallRequest, and startCall builds the client information and hands the call to OVCall with
 * wrapped blocks. Server information in an answer goes through processServerInfo before the
 * caller's response block runs. An error goes to recover, which repeats the same request, asks the
 * user or passes the error on. Notifications, hooks and alerts are raised outside the lock.
 */
#include "Source/connection/OVServer.h"

#include "Platform/Foundation/Console.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/Object.h"
#include "Platform/Foundation/UserDefaults.h"
#include "Source/connection/OVConnectionManager.h"
#include "Source/connection/OVError.h"
#include "Source/connection/OVPasswordManager.h"
#include "Source/connection/OVServerUIHooks.h"
#include "Source/core/OVAlertAdditions.h"

#include <algorithm>
#include <any>
#include <cctype>
#include <mutex>

namespace {

// Guards both values below. It is recursive, so a thread that already holds it can call the
// accessors without blocking itself.
std::recursive_mutex& classLock() { return fnd::Object::classMutex("OVServer"); }

// Null while no server is chosen. The information is reset together with the connection, so it
// stays null until an answer for the new connection arrives.
std::shared_ptr<OVConnectionConfiguration> gCurrentConnection;
std::shared_ptr<OVServerInfo> gCurrentServerInfo;

// One call as its caller made it, kept for the repetitions of the recovery.
struct CallRequest {
    std::string method;
    std::shared_ptr<OVConnectionConfiguration> connection;
    fnd::Value arguments;
    // The blocks are called in place and never moved out of the request, because a repetition
    // needs them again. Each may be empty.
    OVCallResponseBlock response;
    OVCallErrorBlock error;
    OVCallCancelBlock cancel;
    int64_t flags = 0;
    // Every repetition's body goes to it as it arrives (none: the call holds the body).
    std::shared_ptr<OVCallBodyReader> bodyReader;
    // The handle the caller got: it follows every repetition.
    std::weak_ptr<OVCallHandle> callerHandle;
};

// What the client information of one attempt carried.
struct SentCredentials {
    // Read from the client information that really went out, not from the password store, which
    // may have changed by the time the error arrives.
    std::optional<std::string> userName;
    std::optional<std::string> password;
    bool withoutProof = true;
};

// A missing or non-string value becomes nullopt, which stays distinct from an empty string when
// credentials are compared.
std::optional<std::string> textOf(const fnd::Value& v)
{
    return v.isString() ? std::optional<std::string>(v.asString()) : std::nullopt;
}

// 1 Mac, 2 Windows, 3 Linux; 0 for any other name.
int32_t operatingSystemFromName(const std::optional<std::string>& name)
{
    // Only the beginning of the name counts, in any case: "Windows 10" becomes "windows 10" and
    // gives 2. The 0 for an unknown name makes processServerInfo keep the system already stored.
    if (!name) return 0;
    std::string lower = *name;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    if (lower.rfind("mac", 0) == 0) return 1;
    if (lower.rfind("windows", 0) == 0) return 2;
    if (lower.rfind("linux", 0) == 0) return 3;
    return 0;
}

// Every hook is optional, but without a controller nothing is shown. The controller is presented
// first, then switched to remote id mode and given its title.
void showAddServerForRemoteId()
{
    OVServerUIHooks& hooks = OVServerUIHooks::shared();
    auto controller = hooks.addConnectionControllerFromNib ? hooks.addConnectionControllerFromNib() : nullptr;
    if (!controller) return;
    if (hooks.showModalSettingsWithContentController) hooks.showModalSettingsWithContentController(controller);
    if (hooks.setRemoteIdUpdateMode) hooks.setRemoteIdUpdateMode(controller, true);
    if (hooks.setNavigationTitle) hooks.setNavigationTitle(controller, kOVEnterServerPinTitle);
}

// Declared ahead because the functions form a cycle: startCall installs recover as the error path,
// recover calls repeatCall, and that calls startCall again.
std::shared_ptr<OVCallHandle> startCall(const std::shared_ptr<CallRequest>& request);

// The same call again, with fresh client information; the caller's handle follows it.
void repeatCall(const std::shared_ptr<CallRequest>& request)
{
    // With no new handle there is nothing to follow, and the caller's handle keeps what it had. If
    // the caller has dropped its handle, the repetition still runs.
    auto handle = startCall(request);
    if (!handle) return;
    if (auto caller = request->callerHandle.lock()) caller->assign(handle);
}

// Decides what one failed attempt leads to. The sent values belong to that attempt, so a
// repetition is judged by its own. The handled pointer is written without a test and must be
// valid; true keeps the generic alert away.
void recover(const std::shared_ptr<CallRequest>& request, const SentCredentials& sent, const fnd::ErrorPtr& error,
             bool* handled)
{
    const std::shared_ptr<OVConnectionConfiguration>& connection = request->connection;
    // Hands over the same flag, so the caller's block can see that the error is already handled or
    // mark it so itself.
    auto callerError = [&] {
        if (request->error) request->error(error, handled);
    };
    if (!error) {
        callerError();
        return;
    }
    // A server-side error still tells what the server is.
    auto stored = error->objects.find(kOVServerInfoKey);
    // The pointer form of any_cast gives null for another type instead of throwing. This runs
    // before the switch because the password case reads the multi-user mode and salt that it may
    // update.
    if (stored != error->objects.end()) {
        if (auto* info = std::any_cast<std::shared_ptr<OVServerInfo>>(&stored->second))
            OVServer::processServerInfo(*info, connection);
    }

    switch (error->code) {
    case kOVErrorVerificationRequired:
        // The proof exists once the certificate hash has been learned (by this very call, for a
        // typed address on first use).
        if (sent.withoutProof && connection->certificateHash2()) {
            *handled = true;
            // The repetition builds its client information afresh. Once an attempt has carried a
            // proof, withoutProof is false and the same error goes to the caller, so this cannot
            // loop on a refused proof.
            repeatCall(request);
            return;
        }
        // Reached when a proof was sent and refused, or when there is no certificate hash to make
        // one from.
        callerError();
        return;

    case kOVErrorRemoteIdMissing: {
        auto alert = ovAlertViewWithTitle(
            std::string(kOVRemoteServerIdErrorTitle), kOVRemoteServerIdErrorMessage, std::string("Cancel"),
            {kOVEnterPinButtonTitle}, [](int64_t) { showAddServerForRemoteId(); }, nullptr);
        alert->show();
        *handled = true;
        // The call is not repeated from here, so the caller still hears of the failure, with the
        // flag already true.
        callerError();
        return;
    }

    // The flag is set for every outcome of this case, including the one that only passes the error
    // on.
    case kOVErrorWrongPassword: {
        *handled = true;
        auto passwords = OVPasswordManager::instance();
        // Decides between repeating and asking. If "a" was sent and "b" is stored now, the call is
        // repeated with the stored credentials. If the same user name and password are still
        // stored, repeating would only fail again, so the code goes on to the prompt.
        auto now = passwords->credentialsForConnectionId(connection->connectionId(), connection->multiUserMode());
        // Another prompt may have stored new credentials while this call was under way.
        if (now && (!sent.password || now->password() != *sent.password || now->userName() != sent.userName)) {
            repeatCall(request);
            return;
        }
        // Compares the record objects, not their ids. Only the current connection opens a prompt;
        // a call to another record ends with its error at the bottom of this case.
        if (connection == OVServer::currentConnection()) {
            auto info = OVServer::currentServerInfo();
            // A password that was sent and refused is said before the prompt opens again, once
            // however many calls it failed.
            if (sent.password && passwords->currentPromptConnectionId() != connection->connectionId())
                fnd::Console::logf("The server \"%s\" did not accept the password; asking again",
                                   connection->displayName().value_or("").c_str());
            // The block holds the request, which keeps the call's arguments and blocks alive until
            // the user answers. Until then neither of the caller's blocks has been told anything.
            // Without server information the prompt gets no salt and single-user mode.
            passwords->displayPasswordPromptForConnectionId(
                connection->connectionId(), info ? info->serverPasswordSalt() : std::nullopt,
                info ? info->multiUserMode() : false, [request, error](bool cancelled) {
                    if (!cancelled) {
                        repeatCall(request);
                        return;
                    }
                    // The handled pointer was meant for the error callback that returned long
                    // before this answer, so a local flag takes its place. The caller is told
                    // before the current connection is cleared.
                    bool ownHandled = false;
                    if (request->error) request->error(error, &ownHandled);
                    // The user leaves the server.
                    OVServer::setCurrentConnection(nullptr);
                });
            return;
        }
        callerError();
        return;
    }

    default: callerError(); return;
    }
}

std::shared_ptr<OVCallHandle> startCall(const std::shared_ptr<CallRequest>& request)
{
    // Built anew for each attempt, which is how a repetition picks up a password or certificate
    // hash stored since the last one.
    const fnd::Value clientInfo = OVCall::clientInfoForConnection(request->connection);
    SentCredentials sent;
    sent.userName = textOf(clientInfo["userName"]);
    sent.password = textOf(clientInfo["password"]);
    sent.withoutProof = clientInfo["verification"].isNull();

    // The information is taken in first, so a response block that reads the current server
    // information finds this answer's values.
    auto response = [request](const std::shared_ptr<OVCallResponse>& answer) {
        if (answer && answer->serverInfo()) OVServer::processServerInfo(answer->serverInfo(), request->connection);
        if (request->response) request->response(answer);
    };
    auto error = [request, sent](const fnd::ErrorPtr& e, bool* handled) { recover(request, sent, e, handled); };
    // The two wrappers belong to this attempt and are moved. The cancel block and body reader are
    // copied, since the request must keep them for repetitions.
    return OVCall::executeJSONCall(request->connection, request->method, request->arguments, clientInfo,
                                   std::move(response), std::move(error), request->cancel, request->flags,
                                   request->bodyReader);
}

}  // namespace

void OVServer::setCurrentConnection(std::shared_ptr<OVConnectionConfiguration> connection)
{
    auto& center = fnd::NotificationCenter::defaultCenter();
    // Observers of this notification can still read the old connection and its information.
    center.post(kOVServerCurrentConnectionWillChange);
    {
        // Both values change under one lock, so the new connection is never stored beside the old
        // one's information. Setting the same record again also clears the information and posts
        // both notifications.
        std::lock_guard<std::recursive_mutex> lock(classLock());
        gCurrentConnection = std::move(connection);
        gCurrentServerInfo.reset();
    }
    center.post(kOVServerCurrentConnectionDidChange);
}

std::shared_ptr<OVConnectionConfiguration> OVServer::currentConnection()
{
    // Returns a shared copy, so the record stays alive for the reader even if another thread
    // replaces it right after.
    std::lock_guard<std::recursive_mutex> lock(classLock());
    return gCurrentConnection;
}

std::shared_ptr<OVServerInfo> OVServer::currentServerInfo()
{
    std::lock_guard<std::recursive_mutex> lock(classLock());
    return gCurrentServerInfo;
}

std::optional<double> OVServer::currentServerVersion()
{
    auto info = currentServerInfo();
    if (!info) return std::nullopt;
    return info->version();
}

void OVServer::processServerInfo(const std::shared_ptr<OVServerInfo>& info,
                                 const std::shared_ptr<OVConnectionConfiguration>& connection)
{
    if (!info || !connection) return;
    // Only the two values are touched under the class lock. Everything below calls out (observers, the saved
    // connections, the streams' hooks, an alert); an observer or hook that waits for another thread reading
    // the current connection would deadlock if the lock were still held.
    bool current = false;
    bool changed = false;
    {
        std::lock_guard<std::recursive_mutex> lock(classLock());
        // An answer may arrive after the user has switched servers. It then fails this comparison
        // and still updates its own record, but not the shared information or the reconnection
        // hooks.
        current = connection == gCurrentConnection;
        // Equal information posts nothing. The first answer after a switch always counts as
        // changed, because the stored value was reset.
        changed = current && (!gCurrentServerInfo || !gCurrentServerInfo->isEqual(info.get()));
        if (changed) gCurrentServerInfo = info;
    }
    // Observers run before the record is updated below, so they may still find its former name or
    // mode.
    if (changed) fnd::NotificationCenter::defaultCenter().post(kOVServerCurrentServerInfoDidChangeNotification);

    auto manager = OVConnectionManager::instance();
    const std::optional<std::string> connectionId = connection->connectionId();
    const std::optional<std::string> serverId = info->id();
    // Name and remote id go only into the record the call was made for, and only when the
    // server answers to that record's id: a server at a typed address (whose record's id is
    // generated) must not rename, or change the remote id of, another saved record by claiming
    // its id.
    if (connectionId && serverId && *connectionId == *serverId) {
        // The manager updates the saved record by id. This object is set directly only if it still
        // differs afterwards, as when it is not the manager's own.
        if (info->name()) {
            manager->updateName(info->name(), *connectionId);
            if (connection->displayName() != info->name()) connection->setDisplayName(info->name());
        }
        if (info->remoteId()) {
            manager->updateRemoteId(info->remoteId(), *connectionId);
            if (connection->remoteId() != info->remoteId()) connection->setRemoteId(info->remoteId());
        }
    }

    // Uses the result taken under the lock. The hooks run for each answer of the current
    // connection, even when its information has not changed.
    if (current) {
        OVServerUIHooks& hooks = OVServerUIHooks::shared();
        if (hooks.tryReconnectManagerState) hooks.tryReconnectManagerState();
        if (hooks.tryReconnectTethra) hooks.tryReconnectTethra();
    }

    // Needs no matching server id, unlike the name. A record without an id is changed only in
    // memory.
    if (connection->multiUserMode() != info->multiUserMode()) {
        if (connectionId) manager->updateMultiUserMode(info->multiUserMode(), *connectionId);
        if (connection->multiUserMode() != info->multiUserMode()) connection->setMultiUserMode(info->multiUserMode());
    }

    const int32_t system = operatingSystemFromName(info->operatingSystemName());
    if (system != 0 && system != connection->operatingSystem()) {
        if (connectionId) manager->updateOperatingSystem(system, *connectionId);
        if (connection->operatingSystem() != system) connection->setOperatingSystem(system);
    }

    fnd::UserDefaults& defaults = fnd::UserDefaults::standard();
    // Version 200 gets the notice and 201.01 itself does not. Any stored value under the key
    // suppresses it.
    if (info->version() < kOVServerOutdatedVersion &&
        defaults.object(kOVServerVersionOutdatedNotificationShownKey).isNull()) {
        // Stored before the alert appears, so another answer arriving while it is open does not
        // show a second one.
        defaults.set(kOVServerVersionOutdatedNotificationShownKey, true);
        ovAlertViewWithTitle(std::nullopt, kOVServerOutdatedMessage)->show();
    }
}

std::shared_ptr<OVCallHandle> OVServer::callMethod(const std::string& method,
                                                   const std::shared_ptr<OVConnectionConfiguration>& connection,
                                                   const fnd::Value& arguments, OVCallResponseBlock response,
                                                   OVCallErrorBlock error, OVCallCancelBlock cancel, int64_t flags,
                                                   std::shared_ptr<OVCallBodyReader> bodyReader)
{
    if (!connection) {
        // For developers (a call made while no server is chosen, as when one goes away): the log file has it.
        fnd::Console::debug("OVServer - can't call method without active connection!");
        return nullptr;
    }
    // Shared because the call's blocks use it after this function has returned.
    auto request = std::make_shared<CallRequest>();
    request->method = method;
    request->connection = connection;
    request->arguments = arguments;
    request->response = std::move(response);
    request->error = std::move(error);
    request->cancel = std::move(cancel);
    request->flags = flags;
    request->bodyReader = std::move(bodyReader);
    auto handle = startCall(request);
    // Held weakly, so the request does not keep the handle alive. A repetition uses it to redirect
    // the handle the caller already holds.
    request->callerHandle = handle;
    return handle;
}

std::shared_ptr<OVCallHandle> OVServer::callMethod(const std::string& method, const fnd::Value& arguments,
                                                   OVCallResponseBlock response, OVCallErrorBlock error,
                                                   OVCallCancelBlock cancel, int64_t flags)
{
    // The current connection is read once, here. Switching servers later does not redirect this
    // call or its repetitions.
    return callMethod(method, currentConnection(), arguments, std::move(response), std::move(error), std::move(cancel),
                      flags, nullptr);
}

std::shared_ptr<OVCallHandle> OVServer::callMethod(const std::string& method, const fnd::Value& arguments,
                                                   OVCallResponseBlock response, OVCallErrorBlock error,
                                                   OVCallCancelBlock cancel)
{
    return callMethod(method, arguments, std::move(response), std::move(error), std::move(cancel), 0);
}

std::shared_ptr<OVCallHandle> OVServer::callMethod(const std::string& method, const fnd::Value& arguments,
                                                   OVCallResponseBlock response, OVCallErrorBlock error, int64_t flags)
{
    return callMethod(method, arguments, std::move(response), std::move(error), nullptr, flags);
}

std::shared_ptr<OVCallHandle> OVServer::callMethod(const std::string& method, const fnd::Value& arguments,
                                                   OVCallResponseBlock response, OVCallErrorBlock error)
{
    return callMethod(method, arguments, std::move(response), std::move(error), nullptr, 0);
}

std::shared_ptr<OVCallHandle> OVServer::callMethod(const std::string& method, const fnd::Value& arguments,
                                                   OVCallResponseBlock response, int64_t flags)
{
    // Without an error block, recovery still works; an error that nothing recovers simply has no
    // caller to go to.
    return callMethod(method, arguments, std::move(response), nullptr, nullptr, flags);
}

std::shared_ptr<OVCallHandle> OVServer::callMethod(const std::string& method, const fnd::Value& arguments,
                                                   OVCallResponseBlock response)
{
    return callMethod(method, arguments, std::move(response), nullptr, nullptr, 0);
}

void OVServer::resetForTesting()
{
    // A call still under way keeps its own record through its request, but its answer no longer
    // matches the current connection and cannot refill the information.
    std::lock_guard<std::recursive_mutex> lock(classLock());
    gCurrentConnection.reset();
    gCurrentServerInfo.reset();
}
