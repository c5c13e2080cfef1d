#pragma once
// Certificate pinning. Media servers present self-signed certificates, so no chain is
// evaluated: each saved connection pins a hash of its server's leaf certificate, and every TLS
// connection compares the presented leaf with it. For JSON calls a changed certificate is put
// to the user. Main thread only.

#include "Platform/Security/ServerTrust.h"
#include "Source/connection/OVConnectionConfiguration.h"

#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>

// A TLS challenge as the call transport hands it on: what kind it is, the presented trust,
// and the two ways to answer it.
struct OVAuthenticationChallenge {
    std::string authenticationMethod;               // sec::kAuthenticationMethodServerTrust
    std::shared_ptr<const sec::ServerTrust> trust;  // the presented certificates
    std::function<void()> useCredential;            // go on with this trust
    std::function<void()> rejectProtectionSpace;    // refuse it: the connection fails
    // Host time (fnd::Clock::hostTime) at which the call's connection began; NaN when not known.
    // A call that began before the user refused this certificate is refused with the others.
    double startedAt = std::numeric_limits<double>::quiet_NaN();
    // A call the program makes on its own, with no one waiting on it (the downloads' passes). Once the
    // user refused this server's certificate, such a call is refused with that answer instead of
    // putting the same question again on every retry; only a call a person starts asks anew.
    bool background = false;
};

// The title and message of the alert shown for a certificate that does not match the pin.
constexpr const char* kOVInvalidCertificateTitle = "Invalid Certificate";
constexpr const char* kOVInvalidCertificateMessage =
    "Server certificate verification failed. This should not happen unless Vesparo Server settings were deleted. "
    "If you are not sure why this happened, cancel this connection, delete the server instance and add it again "
    "using Server PIN.";
constexpr const char* kOVConnectAnywayButtonTitle = "Connect Anyway";
constexpr const char* kOVCancelButtonTitle = "Cancel";

class OVSecurity {
public:
    OVSecurity() = delete;

    // The pin text of the trust's leaf (certificate 0): SHA-1 of its DER bytes followed by the
    // protocol's certificate-hash byte, 40 lower-case hex digits. Nothing without a leaf.
    static std::optional<std::string> certificateHashFromServerTrust(const sec::ServerTrust& trust);

    // Whether the leaf matches the record's pinned hash; a record without one never matches.
    static bool checkServerTrust(const sec::ServerTrust& trust, const OVConnectionConfiguration& connection);

    // Only server-trust challenges are answered; every other kind is left to the system.
    static bool canAuthenticateAgainstProtectionSpace(const std::string& authenticationMethod);

    // Answers a server-trust challenge of a JSON call for `connection`:
    // - the leaf matches the pin: use the trust, continue(true);
    // - a typed-address record without a pin: the leaf is pinned (trust on first use), use the
    //   trust, continue(true);
    // - otherwise the "Invalid Certificate" alert asks the user: "Connect Anyway" pins the new
    //   leaf, uses the trust and continues with true; "Cancel" rejects the protection space
    //   and continues with false.
    // New pins are stored through the saved-connections manager. A challenge of another kind
    // is not answered and `continueBlock` is not called.
    static void didReceiveAuthenticationChallenge(const OVAuthenticationChallenge& challenge,
                                                  const std::shared_ptr<OVConnectionConfiguration>& connection,
                                                  std::function<void(bool)> continueBlock);
};
