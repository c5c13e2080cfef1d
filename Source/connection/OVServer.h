#pragma once
// The server the application is using now: the current connection record and the server
// information it last sent, with notifications when either changes, and the entry through
// which every part of the application calls a server method. Around each call it adds the
// stored credentials, takes the server information of every answer into the saved record, and
// recovers from a missing remote id (8), a wrong password (13) and a missing identity proof
// (14). Errors no recovery takes go to the caller's error block and, unless handled or silent,
// to the generic alert.
//
// Class methods only. Calls are made and their blocks run on the main thread; the two values
// may be read from any thread.

#include "Platform/Foundation/Value.h"
#include "Source/connection/OVCall.h"
#include "Source/connection/OVCallHandle.h"
#include "Source/connection/OVConnectionConfiguration.h"
#include "Source/connection/OVServerInfo.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

constexpr const char* kOVServerCurrentConnectionWillChange = "OVServerCurrentConnectionWillChange";
constexpr const char* kOVServerCurrentConnectionDidChange = "OVServerCurrentConnectionDidChange";
constexpr const char* kOVServerCurrentServerInfoDidChangeNotification = "OVServerCurrentServerInfoDidChangeNotification";
// User-defaults key: the outdated-server notice has been shown (never cleared).
constexpr const char* kOVServerVersionOutdatedNotificationShownKey = "serverVersionOutdatedNotificationShown";

// Servers older than this get the once-only notice.
constexpr double kOVServerOutdatedVersion = 201.01;

constexpr const char* kOVRemoteServerIdErrorTitle = "Remote server ID error";
constexpr const char* kOVRemoteServerIdErrorMessage =
    "Unable to establish remote connection to the server. Server's remote Id is missing. Please enter the server PIN "
    "or connect to the server over local network first.";
constexpr const char* kOVEnterPinButtonTitle = "Enter PIN";
constexpr const char* kOVEnterServerPinTitle = "Enter server PIN";
constexpr const char* kOVServerOutdatedMessage =
    "Your Vesparo Server HD version seems to be outdated. We recommend that you update Vesparo Server HD on your "
    "computer.";

class OVServer {
public:
    OVServer() = delete;

    // Posts "OVServerCurrentConnectionWillChange", replaces the current connection, clears the
    // server information, posts "OVServerCurrentConnectionDidChange" (both outside the lock).
    static void setCurrentConnection(std::shared_ptr<OVConnectionConfiguration> connection);
    static std::shared_ptr<OVConnectionConfiguration> currentConnection();
    static std::shared_ptr<OVServerInfo> currentServerInfo();
    // The version of the current server information; nothing without one (for the feature gate).
    static std::optional<double> currentServerVersion();

    // Takes one answer's server information: the current one (with its notification when it
    // changed), the saved record's name, remote id, multi-user mode and operating system, the
    // streams' reconnection, and the once-only outdated-server notice.
    static void processServerInfo(const std::shared_ptr<OVServerInfo>& info,
                                  const std::shared_ptr<OVConnectionConfiguration>& connection);

    // Calls the method on the record's server. Without a record: a console line, nullptr, and
    // no block runs. nullptr also when the arguments cannot be sent as JSON (the error block has
    // then had the error 9). The handle follows the call's automatic repetitions. With a body
    // reader, each repetition's body goes to it as it arrives (see OVCallBodyReader).
    static std::shared_ptr<OVCallHandle> callMethod(const std::string& method,
                                                    const std::shared_ptr<OVConnectionConfiguration>& connection,
                                                    const fnd::Value& arguments, OVCallResponseBlock response,
                                                    OVCallErrorBlock error, OVCallCancelBlock cancel, int64_t flags,
                                                    std::shared_ptr<OVCallBodyReader> bodyReader = nullptr);
    // The same on the current connection.
    static std::shared_ptr<OVCallHandle> callMethod(const std::string& method, const fnd::Value& arguments,
                                                    OVCallResponseBlock response, OVCallErrorBlock error,
                                                    OVCallCancelBlock cancel, int64_t flags);
    static std::shared_ptr<OVCallHandle> callMethod(const std::string& method, const fnd::Value& arguments,
                                                    OVCallResponseBlock response, OVCallErrorBlock error,
                                                    OVCallCancelBlock cancel);
    static std::shared_ptr<OVCallHandle> callMethod(const std::string& method, const fnd::Value& arguments,
                                                    OVCallResponseBlock response, OVCallErrorBlock error,
                                                    int64_t flags);
    static std::shared_ptr<OVCallHandle> callMethod(const std::string& method, const fnd::Value& arguments,
                                                    OVCallResponseBlock response, OVCallErrorBlock error);
    static std::shared_ptr<OVCallHandle> callMethod(const std::string& method, const fnd::Value& arguments,
                                                    OVCallResponseBlock response, int64_t flags);
    static std::shared_ptr<OVCallHandle> callMethod(const std::string& method, const fnd::Value& arguments,
                                                    OVCallResponseBlock response);

    // Forgets the current connection and information without notifications (tests).
    static void resetForTesting();
};
