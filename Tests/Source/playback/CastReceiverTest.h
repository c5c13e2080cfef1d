#pragma once
// What the suites of casting share: the local cast receiver, found over loopback (discovery starts
// afresh with the loopback interface standing in for Wi-Fi) by a cast manager made anew for each
// test, in real time.

#include "Platform/Foundation/RunLoop.h"
#include "Platform/Network/DnsSd.h"
#include "Platform/Network/InterfaceAddresses.h"
#include "Source/playback/OVGoogleCast.h"
#include "Tests/Peers/CastReceiver/CastReceiver.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace playback_test {

class CastReceiverTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        net::DnsSd::resetForTesting();
        net::InterfaceAddresses::setWifiInterface("lo");
        OVGoogleCast::resetInstanceForTesting();
        receiver = std::make_unique<peers::CastReceiver>();
    }
    void TearDown() override
    {
        OVGoogleCast::resetInstanceForTesting();
        runUntil([] { return false; }, 0.05);
        receiver->stop();
        net::InterfaceAddresses::setWifiInterface("");
    }

    static bool runUntil(const std::function<bool()>& pred, double seconds = 10)
    {
        return fnd::RunLoop::main().runUntil(pred, seconds);
    }

    // The receiver announced, and found by the cast manager. Call under ASSERT_NO_FATAL_FAILURE.
    void announceReceiverTo(OVGoogleCast& cast)
    {
        receiver->announce();
        ASSERT_TRUE(runUntil([&] { return cast.currentState() == OVGoogleCast::kStateDevicesAvailable; }));
    }

    std::unique_ptr<peers::CastReceiver> receiver;
};

}  // namespace playback_test
