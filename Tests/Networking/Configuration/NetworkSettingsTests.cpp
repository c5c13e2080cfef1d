/*
 * Checks where the tracker settings get their values and which TLS certificates the client accepts
 * once the network is initialised. The settings are shared by the whole process: the first test
 * changes environment variables, has them read with reset(), and undoes both at its end so that
 * later tests start from the defaults. The second test names an extra certificate authority,
 * initialises, and sends real HTTPS requests through Poco's default session factory to local
 * trackers, one for each kind of certificate.
 */
#include "Networking/Configuration/NetworkSettingsInitializer.h"
#include "Networking/Configuration/TrackerSettings.h"
#include "Tests/Peers/Tracker/Tracker.h"

#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Net/HTTPSessionFactory.h>
#include <Poco/URI.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

using Orvane::Brevant::Network::NetworkSettingsInitializer;
using Orvane::Brevant::Network::TrackerSettings;

namespace {

TEST(TrackerSettings, DefaultsEnvironmentAndOverrides)
{
    // The variables may be set in the shell that runs the tests, so they are removed before
    // reset() and the defaults are compared.
    unsetenv("VESPARO_TRACKER_CONFIGURATION_URL");
    unsetenv("VESPARO_TRACKER_HTTP_PORT");
    unsetenv("VESPARO_TRACKER_HTTPS_PORT");
    TrackerSettings::reset();
    EXPECT_EQ(TrackerSettings::defaultConfigurationUrl, TrackerSettings::configurationUrl());
    EXPECT_EQ(1112, TrackerSettings::httpPort());
    EXPECT_EQ(1113, TrackerSettings::httpsPort());

    setenv("VESPARO_TRACKER_CONFIGURATION_URL", "http://127.0.0.1:9/trackerService2.plist", 1);
    setenv("VESPARO_TRACKER_HTTP_PORT", "2112", 1);
    setenv("VESPARO_TRACKER_HTTPS_PORT", "70000", 1); // not a port: the default stays
    TrackerSettings::reset();
    EXPECT_EQ("http://127.0.0.1:9/trackerService2.plist", TrackerSettings::configurationUrl());
    EXPECT_EQ(2112, TrackerSettings::httpPort());
    EXPECT_EQ(1113, TrackerSettings::httpsPort());

    // A value set in code wins over the environment and the default: 4113 is returned while the
    // variable still holds 70000.
    TrackerSettings::setHttpsPort(4113);
    EXPECT_EQ(4113, TrackerSettings::httpsPort());
    unsetenv("VESPARO_TRACKER_CONFIGURATION_URL");
    unsetenv("VESPARO_TRACKER_HTTP_PORT");
    unsetenv("VESPARO_TRACKER_HTTPS_PORT");
    TrackerSettings::reset();
}

// GET on the tracker's TLS listener through the session factory; throws when the
// connection is refused.
int secureGet(const peers::Tracker& tracker, const std::string& host)
{
    Poco::URI uri;
    uri.setScheme("https");
    uri.setHost(host);
    uri.setPort(tracker.httpsPort());
    std::unique_ptr<Poco::Net::HTTPClientSession> session(
        Poco::Net::HTTPSessionFactory::defaultFactory().createClientSession(uri));
    Poco::Net::HTTPRequest request(Poco::Net::HTTPRequest::HTTP_GET, "/nothing", Poco::Net::HTTPMessage::HTTP_1_1);
    session->sendRequest(request);
    Poco::Net::HTTPResponse response;
    session->receiveResponse(response);
    return response.getStatus();
}

TEST(NetworkSettingsInitializer, TrustsTheSystemAndTheExtraAuthorityOnly)
{
    TrackerSettings::setExtraCertificateAuthorityFile(peers::TrackerTls::authorityFile());
    EXPECT_TRUE(NetworkSettingsInitializer::instance().initialize());
    // Initialising a second time has to succeed as well.
    EXPECT_TRUE(NetworkSettingsInitializer::instance().initialize());
    EXPECT_TRUE(Poco::Net::HTTPSessionFactory::defaultFactory().supportsProtocol("http"));
    EXPECT_TRUE(Poco::Net::HTTPSessionFactory::defaultFactory().supportsProtocol("https"));

    peers::Tracker trusted;
    // Status 404 is the good result here: the handshake passed and the tracker answered for a path
    // it does not serve. The certificate has to match both the IP address and the name.
    EXPECT_EQ(404, secureGet(trusted, "127.0.0.1"));
    EXPECT_EQ(404, secureGet(trusted, "localhost"));

    for (const auto kind : {peers::TrackerTlsIdentity::SelfSigned, peers::TrackerTlsIdentity::OtherCa,
                            peers::TrackerTlsIdentity::Expired, peers::TrackerTlsIdentity::NameMismatch}) {
        peers::TrackerConfig config;
        config.tls = kind;
        peers::Tracker untrusted(config);
        EXPECT_THROW(secureGet(untrusted, "127.0.0.1"), Poco::Exception) << static_cast<int>(kind);
        // No request arrived, so the refusal came during the handshake and not after the request
        // was sent.
        EXPECT_EQ(0u, untrusted.count("https")) << static_cast<int>(kind);
    }
}

} // namespace
