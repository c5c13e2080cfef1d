#pragma once

// Where the tracker service is: the URL of its configuration file, the two ports of
// its servers and an extra certificate authority for its TLS connections. The tracker
// servers' hosts come from the configuration file itself.
//
// Each value starts from the environment variable named below, else its default, when
// first read; a setter replaces it for the rest of the process (tests point the client
// at local trackers this way).
//
//   VESPARO_TRACKER_CONFIGURATION_URL  default "http://tracker.orvane.example/trackerService2.plist"
//   VESPARO_TRACKER_HTTP_PORT          default 1112
//   VESPARO_TRACKER_HTTPS_PORT         default 1113
//   VESPARO_TRACKER_CA_FILE            default none (only the system's authorities)

#include <cstdint>
#include <string>

namespace Orvane::Brevant::Network {

class TrackerSettings
{
public:
    static std::string configurationUrl();
    static std::uint16_t httpPort();
    static std::uint16_t httpsPort();
    // A PEM file of further authorities trusted for tracker TLS connections, beside the
    // system's; empty for none. Read once, when the TLS client context is made.
    static std::string extraCertificateAuthorityFile();

    static void setConfigurationUrl(const std::string& url);
    static void setHttpPort(std::uint16_t port);
    static void setHttpsPort(std::uint16_t port);
    static void setExtraCertificateAuthorityFile(const std::string& path);

    // Forgets the values set or read, so the next read takes the environment again.
    static void reset();

    static constexpr const char* defaultConfigurationUrl = "http://tracker.orvane.example/trackerService2.plist";
};

} // namespace Orvane::Brevant::Network
