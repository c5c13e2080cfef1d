// The device: identity from the profile, the vendor identifier kept in the sandbox, the
// orientation model and the screen-lock event.

#include "Platform/UI/Device.h"

#include "Platform/Foundation/FileUtil.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/Paths.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Drives ui::Device from three sides: a profile swapped under it, a vendor file rewritten behind
// it, and notifications it posts. Device and profile are state shared by the whole process, so
// each test starts from a reset device and both are reset afterwards. The device reset leaves the
// vendor file on disk, which is what lets a test replay a later process.
class DeviceTest : public ::testing::Test {
protected:
    void SetUp() override { ui::Device::resetForTesting(); }
    void TearDown() override
    {
        ui::Device::resetForTesting();
        ui::DeviceProfile::resetForTesting();
    }
    std::string vendorPath() const { return fnd::Paths::preferences() + "/vendor-identifier"; }
};

TEST_F(DeviceTest, IdentityComesFromTheProfile)
{
    ui::DeviceProfile::setCurrent(ui::DeviceProfile::tablet());
    auto device = ui::Device::current();
    EXPECT_EQ(device->systemVersion(), "8.4");
    EXPECT_EQ(device->model(), "iPad4,1");
    EXPECT_EQ(device->userInterfaceIdiom(), ui::Idiom::Tablet);
    char host[256] = {0};
    // Passing one byte less than the buffer keeps the last zero in place, so a cut-off host name
    // still ends.
    gethostname(host, sizeof host - 1);
    EXPECT_EQ(device->name(), host[0] ? std::string(host) : std::string("Linux"));

    auto phone = ui::DeviceProfile::phone();
    phone.deviceName = "Test Phone";
    phone.systemVersion = "7.1";
    ui::DeviceProfile::setCurrent(phone);
    // The device was fetched before the profile changed, so its answers have to follow the current
    // profile rather than a copy taken earlier.
    EXPECT_EQ(device->userInterfaceIdiom(), ui::Idiom::Phone);
    EXPECT_EQ(device->name(), "Test Phone");
    EXPECT_EQ(device->systemVersion(), "7.1");
}

TEST_F(DeviceTest, VendorIdentifierIsMadeOnceAndKeptPrivately)
{
    auto device = ui::Device::current();
    std::string id = device->identifierForVendor();
    // A UUID in text form is 32 hex digits and 4 hyphens, 36 characters.
    EXPECT_EQ(id.size(), 36u);
    EXPECT_EQ(device->identifierForVendor(), id);
    struct stat st {};
    ASSERT_EQ(stat(vendorPath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // The file is the identity: a later process reads the same one back.
    const std::string stored = "0F8B2C1A-5D3E-4A6B-9C7D-1E2F3A4B5C6D";
    // The newline belongs to the file format only; the identifier read back must come without it.
    fnd::File::writeAtomically(vendorPath(), stored + "\n", 0600);
    ui::Device::resetForTesting();
    EXPECT_EQ(ui::Device::current()->identifierForVendor(), stored);

    // A damaged file is replaced by a new identity, which is kept from then on.
    fnd::File::writeAtomically(vendorPath(), std::string_view("not a uuid"), 0600);
    // No reset precedes this call, so the device must notice the damaged file itself and not
    // answer with the identifier it gave before.
    std::string fresh = ui::Device::current()->identifierForVendor();
    EXPECT_EQ(fresh.size(), 36u);
    EXPECT_NE(fresh, stored);
    EXPECT_EQ(fnd::File::readString(vendorPath()).value_or(""), fresh + "\n");
    EXPECT_EQ(ui::Device::current()->identifierForVendor(), fresh);
}

TEST_F(DeviceTest, OrientationModelAndNotifications)
{
    auto profile = ui::DeviceProfile::phone();
    ui::DeviceProfile::setCurrent(profile);
    auto device = ui::Device::current();
    EXPECT_EQ(device->orientation(), ui::DeviceOrientation::Portrait);  // the phone profile's start
    EXPECT_EQ(device->lastLandscapeOrientation(), ui::DeviceOrientation::LandscapeLeft);

    int changes = 0;
    fnd::NotificationCenter::defaultCenter().observe(ui::kDeviceOrientationDidChangeNotification, device.get(),
                                                     [&](const fnd::Notification&) { ++changes; });
    device->setOrientation(ui::DeviceOrientation::Portrait);  // no change, no notice
    EXPECT_EQ(changes, 0);
    device->setOrientation(ui::DeviceOrientation::LandscapeRight);
    device->setOrientation(ui::DeviceOrientation::FaceUp);
    // LandscapeRight and FaceUp count one each; no run loop turns in between, so notices must
    // arrive before setOrientation returns.
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(device->orientation(), ui::DeviceOrientation::FaceUp);
    // FaceUp is not a landscape orientation, so it leaves the remembered one alone.
    EXPECT_EQ(device->lastLandscapeOrientation(), ui::DeviceOrientation::LandscapeRight);

    int locks = 0;
    fnd::NotificationCenter::defaultCenter().observe(ui::kDeviceScreenLockCompleteNotification, nullptr,
                                                     [&](const fnd::Notification&) { ++locks; });
    device->reportScreenLockComplete();
    EXPECT_EQ(locks, 1);
}

}  // namespace
