#pragma once

#include <Poco/Mutex.h>

namespace Orvane::Brevant::Network {

// Prepares the process for the tracker's HTTP and HTTPS connections, once: registers the
// "http" and "https" session instantiators with Poco's default session factory and
// installs the TLS client context that HTTPS sessions take by default.
//
// The context authenticates the server: the chain must lead to one of the system's
// authorities or to the extra authority file of TrackerSettings, and the certificate
// must name the host connected to (also for loopback hosts). A certificate that fails
// either check is refused, so the connection fails. The tracker hands out the
// certificate hashes that the client later pins, which is worth nothing over a
// connection anyone on the path could answer.
class NetworkSettingsInitializer
{
public:
    static NetworkSettingsInitializer& instance();

    // True once both schemes are registered; later calls return true at once. Loads the system's
    // authorities: call it just before the tracker is contacted, not earlier.
    bool initialize();
    bool isInitialized();
    // Installs the TLS client context and registers "https"; false (logged) on failure.
    bool initializeSSLClientContext();

    // The cipher list of the tracker's TLS client context.
    static constexpr const char* cipherList = "ALL:!ADH:!LOW:!EXP:!MD5:@STRENGTH";

private:
    NetworkSettingsInitializer() = default;

    Poco::Mutex _mutex;      // recursive
    bool _initialized = false;
};

} // namespace Orvane::Brevant::Network
