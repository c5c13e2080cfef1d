// What every download test starts and ends with: no managers, connections, passwords or server
// state left from another test, and the system clock back in place.
#pragma once

#include "Platform/Foundation/Clock.h"
#include "Platform/Network/DnsSd.h"
#include "Source/connection/OVAppInfo.h"
#include "Source/connection/OVConnectionConfiguration.h"
#include "Source/connection/OVConnectionManager.h"
#include "Source/connection/OVNetServiceDiscovery.h"
#include "Source/connection/OVPasswordManager.h"
#include "Source/connection/OVServer.h"
#include "Source/downloads/OVDownloadManagerRegistry.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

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
};
