// What every download test starts and ends with: no managers, connections, passwords or server
// state left from another test, and the system clock back in place.
#pragma once

#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/FileUtil.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Network/DnsSd.h"
#include "Source/connection/OVAppInfo.h"
#include "Source/connection/OVConnectionConfiguration.h"
#include "Source/connection/OVConnectionManager.h"
#include "Source/connection/OVNetServiceDiscovery.h"
#include "Source/connection/OVPasswordManager.h"
#include "Source/connection/OVServer.h"
#include "Source/downloads/OVDownloadManager.h"
#include "Source/downloads/OVDownloadManagerRegistry.h"
#include "Tests/Peers/MediaServer/ItemDownloads.h"
#include "Tests/Peers/MediaServer/MediaServer.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

// Counts what a manager tells its delegates.
class DownloadReports : public OVDownloadManagerDelegate {
public:
    void ovDownloadManagerItemsDidChange(OVDownloadManager&) override { ++itemChanges; }
    void ovDownloadManagerDownloadProgressDidChange(OVDownloadManager&) override { ++progressChanges; }
    int itemChanges = 0;
    int progressChanges = 0;
};

class DownloadTestFixture : public ::testing::Test {
protected:
    void SetUp() override { reset(); }
    void TearDown() override
    {
        reset();
        fnd::Clock::installSystem();
    }
    static void reset()
    {
        OVDownloadManagerRegistry::resetForTesting();
        OVConnectionManager::resetSharedForTesting();
        OVNetServiceDiscovery::resetSharedForTesting();
        OVPasswordManager::resetForTesting();
        OVServer::resetForTesting();
        OVAppInfo::resetForTesting();
        net::DnsSd::resetForTesting();
    }
    static std::shared_ptr<OVConnectionConfiguration> record(const std::string& id)
    {
        auto c = std::make_shared<OVConnectionConfiguration>();
        c->setConnectionId(id);
        return c;
    }
    // A saved connection typed in for a local server (address and certificate pin), with no
    // state file left from an earlier run; its id names the running test.
    static std::shared_ptr<OVConnectionConfiguration> serverRecord(uint16_t port, const std::string& pin)
    {
        auto connection = std::make_shared<OVConnectionConfiguration>();
        static int runs = 0;
        connection->setConnectionId(std::string("conn-") +
                                    ::testing::UnitTest::GetInstance()->current_test_info()->name() + "-" +
                                    std::to_string(++runs));
        fnd::File::remove(OVDownloadManager(connection).pathForDataFile());
        connection->setDisplayName("Typed Server");
        connection->setConnectionType(OVConnectionConfiguration::kConnectionTypeCustom);
        connection->setCustomAddress(OVServerAddress::addressWithHostName("127.0.0.1", port));
        connection->setCertificateHash(pin);
        OVConnectionManager::instance()->addConnection(connection);
        return connection;
    }
};

// A media server serving "/itemDownload" and a saved connection to it (typed address, pinned
// certificate), with a state file of its own for each test.
class DownloadServerFixture : public DownloadTestFixture {
protected:
    void SetUp() override
    {
        DownloadTestFixture::SetUp();
        server = std::make_unique<peers::MediaServer>();
        downloads = std::make_unique<peers::ItemDownloads>(*server);
        server->start();
        connection = serverRecord(server->port(), server->pin());
    }
    void TearDown() override
    {
        server->stop();
        DownloadTestFixture::TearDown();
    }
    static bool runUntil(std::function<bool()> predicate, double seconds = 15)
    {
        return fnd::RunLoop::main().runUntil(std::move(predicate), seconds);
    }
    // The range the last "/itemDownload" request asked for ("" without one).
    std::string lastItemDownloadRange() const
    {
        const auto last = server->log().last("/itemDownload");
        return last ? last->header("Range") : "(no download request)";
    }

    std::unique_ptr<peers::MediaServer> server;
    std::unique_ptr<peers::ItemDownloads> downloads;
    std::shared_ptr<OVConnectionConfiguration> connection;
};
