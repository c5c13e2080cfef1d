// The device and application state: vendor identifier, last landscape side, the screen-lock
// flag, the window size in portrait order and run-loop mode pushes.

#include "Source/core/OVApplicationAdditions.h"
#include "Source/core/OVDeviceAdditions.h"

#include "Platform/Foundation/FileUtil.h"
#include "Platform/Foundation/LifeCycle.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/Paths.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/UI/Application.h"
#include "Platform/UI/Window.h"

#include <gtest/gtest.h>

namespace {

// Device, profile, shared application and the additions' own state are process-wide, so they are
// reset both before a test, against what earlier tests left, and after it, for the ones that
// follow.
class DeviceAdditionsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ui::DeviceProfile::setCurrent(ui::DeviceProfile::tablet());
        ui::Device::resetForTesting();
        ovResetApplicationAdditionsForTesting();
    }
    void TearDown() override
    {
        ovResetApplicationAdditionsForTesting();
        ui::Device::resetForTesting();
        ui::DeviceProfile::resetForTesting();
        ui::Application::setShared(nullptr);
    }
};

TEST_F(DeviceAdditionsTest, UniqueDeviceIdentifierIsStablePerHome)
{
    std::string id = ovUniqueDeviceIdentifier();
    EXPECT_EQ(id.size(), 36u);
    EXPECT_EQ(ovUniqueDeviceIdentifier(), id);
    // The file holds the identifier with a line break, which the function leaves out of its
    // result. A missing file reads as empty here and fails the comparison.
    EXPECT_EQ(fnd::File::readString(fnd::Paths::preferences() + "/vendor-identifier").value_or(""), id + "\n");
}

TEST_F(DeviceAdditionsTest, LastLandscapeOrientationIgnoresOtherOrientations)
{
    using O = ui::DeviceOrientation;
    EXPECT_EQ(ovLastLandscapeOrientation(), O::LandscapeLeft);  // before any rotation
    struct Step {
        O turnTo;
        O expected;
    };
    // The steps build on one another in one device: after the turn to LandscapeRight, three
    // orientations that are not landscape must leave the answer alone until LandscapeLeft replaces
    // it.
    const Step steps[] = {
        {O::Portrait, O::LandscapeLeft},
        {O::FaceUp, O::LandscapeLeft},
        {O::LandscapeRight, O::LandscapeRight},
        {O::PortraitUpsideDown, O::LandscapeRight},
        {O::FaceDown, O::LandscapeRight},
        {O::Unknown, O::LandscapeRight},
        {O::LandscapeLeft, O::LandscapeLeft},
    };
    for (const auto& s : steps) {
        ui::Device::current()->setOrientation(s.turnTo);
        EXPECT_EQ(ovLastLandscapeOrientation(), s.expected) << int(s.turnTo);
    }
}

TEST_F(DeviceAdditionsTest, DeviceLockedFromLockUntilForeground)
{
    // SetUp only resets; the notifications and the lock report below reach the flag through what
    // this call registers.
    ovInstallApplicationAdditions();
    auto& center = fnd::NotificationCenter::defaultCenter();
    EXPECT_FALSE(ovDeviceLocked());
    center.post(fnd::kApplicationDidEnterBackgroundNotification);
    EXPECT_FALSE(ovDeviceLocked());  // entering the background alone is not a lock
    ui::Device::current()->reportScreenLockComplete();
    EXPECT_TRUE(ovDeviceLocked());
    // Entering the background neither sets the flag nor clears it once set.
    center.post(fnd::kApplicationDidEnterBackgroundNotification);
    EXPECT_TRUE(ovDeviceLocked());
    center.post(fnd::kApplicationWillEnterForegroundNotification);
    EXPECT_FALSE(ovDeviceLocked());

    // Installing again replaces the registration instead of doubling it.
    ovInstallApplicationAdditions();
    ui::Device::current()->reportScreenLockComplete();
    EXPECT_TRUE(ovDeviceLocked());
    ovResetApplicationAdditionsForTesting();
    ui::Device::current()->reportScreenLockComplete();
    // The flag was true before the reset, so false here shows both that the reset cleared it and
    // that no registration is left to set it again.
    EXPECT_FALSE(ovDeviceLocked());
}

TEST_F(DeviceAdditionsTest, WindowSizeInPortraitOrder)
{
    auto app = std::make_shared<ui::Application>();
    ui::Application::setShared(app);
    EXPECT_EQ(ovApplicationWindowSize(), (gfx::Size{0, 0}));  // no window
    auto window = std::make_shared<ui::Window>(gfx::Rect(0, 0, 1024, 768));
    window->makeKeyAndVisible();
    // The smaller side comes first whichever way the window lies: 1024 x 768 is reported as 768 x
    // 1024, while 320 x 568 below is already in that order.
    EXPECT_EQ(ovApplicationWindowSize(), (gfx::Size{768, 1024}));
    window->setBounds(gfx::Rect(0, 0, 320, 568));
    EXPECT_EQ(ovApplicationWindowSize(), (gfx::Size{320, 568}));
}

TEST_F(DeviceAdditionsTest, PushedModeHoldsTheMainLoopUntilPopped)
{
    auto& loop = fnd::RunLoop::main();
    // Only the addresses matter: they tell the requesters of a mode apart, and a pop must pass the
    // same address as its push.
    int requesterA = 0, requesterB = 0;
    bool ranDefaultOnly = false;
    // Queued without naming a mode, so the loop holds it back while tracking.
    loop.perform([&] { ranDefaultOnly = true; });

    ovPushRunLoopMode(fnd::kTrackingRunLoopMode, &requesterA);
    // Two requesters hold the same mode, so the first pop must not end it.
    ovPushRunLoopMode(fnd::kTrackingRunLoopMode, &requesterB);
    EXPECT_TRUE(loop.isTracking());
    loop.runPending();
    EXPECT_FALSE(ranDefaultOnly);  // waits while the gesture runs

    ovPopRunLoopMode(fnd::kTrackingRunLoopMode, &requesterA);
    EXPECT_TRUE(loop.isTracking());  // the other requester still holds it
    ovPopRunLoopMode(fnd::kTrackingRunLoopMode, &requesterB);
    EXPECT_FALSE(loop.isTracking());
    loop.runPending();
    EXPECT_TRUE(ranDefaultOnly);
}

}  // namespace
