// Client description and the server feature gate with its upgrade alert.

#include "Source/connection/OVAppInfo.h"

#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/FileUtil.h"
#include "Platform/Foundation/PropertyList.h"
#include "Platform/UI/Alert.h"
#include "Platform/UI/Device.h"
#include "Source/core/OVDeviceAdditions.h"
#include "Tests/Support/TestHome.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

namespace {

// The client description, the server version provider, the device profile, the alert presenter and
// the bundle are shared by the whole process. The fixture therefore resets them around each test,
// so that a version, profile or alert set in one cannot decide the outcome of the next.
class AppInfoTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        OVAppInfo::resetForTesting();
        OVAppInfo::setCurrentServerVersionProvider(nullptr);
        ui::Device::resetForTesting();
        ui::DeviceProfile::setCurrent(ui::DeviceProfile::tablet());
        ui::AlertPresenter::shared().reset();
        ui::AlertPresenter::shared().setLogsAlerts(false);
    }
    void TearDown() override
    {
        OVAppInfo::setCurrentServerVersionProvider(nullptr);
        OVAppInfo::resetForTesting();
        ui::AlertPresenter::shared().reset();
        ui::AlertPresenter::shared().setLogsAlerts(true);
        ui::DeviceProfile::resetForTesting();
        // The variable goes before the bundle is reset, so that a bundle looked up afterwards is
        // not taken from a test's folder.
        unsetenv("VESPARO_BUNDLE");
        fnd::Bundle::resetForTesting();
    }

    // Sets what the gate is told about the server until the next call or TearDown; nullopt stands
    // for no server. The lambda holds its own copy, as the argument is gone by the time the gate
    // asks.
    void serverVersion(std::optional<double> version)
    {
        OVAppInfo::setCurrentServerVersionProvider([version] { return version; });
    }
};

// Follows the row's text in each refusal, hence the leading space: "... version 2.1.1" becomes
// "... version 2.1.1 or newer. Please upgrade ...".
const char* const kUpgradeFormatTail = " or newer. Please upgrade Vesparo Server HD software on your computer";

TEST_F(AppInfoTest, FeatureGateForEachFeatureAndServerVersion)
{
    struct Case {
        int32_t feature;
        std::optional<double> server;
        bool supported;
        const char* message;  // the alert's message when refused
    };
    // Rows sit close on either side of a limit where it matters: feature 0 is refused at 199.99
    // and passes at 199.9901, feature 4 is refused at 201.0 and passes at 201.01. Having no server
    // refuses features 2 and 4 but not the unlisted 5.
    const Case cases[] = {
        {0, 199.9901, true, nullptr},
        {0, 199.99, false, "File Download requires Vesparo Server HD version 2.0.0"},
        {1, 199.5, false, "Video Conversion requires Vesparo Server HD version 2.0.0"},
        {1, 200.0, true, nullptr},
        {2, std::nullopt, false, "Audio/Subtitle Sync Adjustment requires Vesparo Server HD version 2.0.0"},
        {3, 100, false, "Apsect Ratio Change requires Vesparo Server HD version 2.0.0"},
        {3, 201, true, nullptr},
        {4, 201.01, true, nullptr},
        {4, 201.0, false, "Chromecast support requires Vesparo Server HD version 2.1.1"},
        {4, std::nullopt, false, "Chromecast support requires Vesparo Server HD version 2.1.1"},
        {5, std::nullopt, true, nullptr},  // unlisted: always supported, no alert
        {-1, 0.0, true, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.feature) + " on " + (c.server ? std::to_string(*c.server) : "no server"));
        // Shown alerts add up, so the list is emptied for each row; OVAppInfo is not reset here,
        // so the gate has to follow the new version by itself.
        ui::AlertPresenter::shared().reset();
        serverVersion(c.server);
        EXPECT_EQ(OVAppInfo::instance()->featureIsSupported(c.feature), c.supported);
        const auto& shown = ui::AlertPresenter::shared().shownAlerts();
        if (!c.message) {
            EXPECT_TRUE(shown.empty());
            continue;
        }
        // Fatal on a mismatch, because the lines below read the first alert.
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_FALSE(shown[0]->title().has_value());
        EXPECT_EQ(shown[0]->message(), std::string(c.message) + kUpgradeFormatTail);
        EXPECT_EQ(shown[0]->buttonTitles(), std::vector<std::string>{"Dismiss"});
        EXPECT_TRUE(shown[0]->isVisible());
    }
}

// The first alert is left unanswered, and the second refusal must still add its own.
TEST_F(AppInfoTest, WithoutServerEveryCallShowsTheMessageAgain)
{
    EXPECT_FALSE(OVAppInfo::instance()->featureIsSupported(OVAppInfo::kFeatureVideoConversion));
    EXPECT_FALSE(OVAppInfo::instance()->featureIsSupported(OVAppInfo::kFeatureVideoConversion));
    EXPECT_EQ(ui::AlertPresenter::shared().shownAlerts().size(), 2u);
}

TEST_F(AppInfoTest, CapabilitiesBySystemVersion)
{
    struct Case {
        const char* version;
        bool softSubtitles, externalAdjustment, multiChannel;
    };
    // "17.5" contains "7." after its first character, so a search of the whole string would
    // wrongly deny it subtitle adjustment.
    const Case cases[] = {
        {"5.1.1", false, true, false},
        {"7.1", true, false, true},
        {"8.4", true, true, true},
        {"15.0", true, true, true},  // only a leading "5." or "7." counts
        {"17.5", true, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        auto profile = ui::DeviceProfile::tablet();
        profile.systemVersion = c.version;
        ui::DeviceProfile::setCurrent(profile);
        // The description is cached, so it is dropped once the new profile is in place; otherwise
        // later rows would still see the first row's version.
        OVAppInfo::resetForTesting();
        auto info = OVAppInfo::instance();
        EXPECT_EQ(info->systemVersion(), c.version);
        EXPECT_EQ(info->supportsSoftSubtitles(), c.softSubtitles);
        EXPECT_EQ(info->supportsSubtitleAdjustmentOnExternalPlayback(), c.externalAdjustment);
        EXPECT_EQ(info->supportsMultiChannelAudio(), c.multiChannel);
    }
}

TEST_F(AppInfoTest, DescriptionIsReadOnceFromBundleAndDevice)
{
    const std::string bundle = testing_support::testHome() + "/Bundle";
    fnd::File::createDirectories(bundle);
    fnd::Value info = fnd::Value::dictionary();
    info["CFBundleVersion"] = "203.5.1";
    info["CFBundleShortVersionString"] = "3.2";
    fnd::File::writeAtomically(bundle + "/Info.plist", fnd::PropertyList::writeXML(info));
    // The property list is already written when the variable points to its folder; the reset then
    // makes the bundle be looked up afresh.
    setenv("VESPARO_BUNDLE", bundle.c_str(), 1);
    fnd::Bundle::resetForTesting();

    auto profile = ui::DeviceProfile::tablet();
    profile.deviceName = "Living Room iPad";
    ui::DeviceProfile::setCurrent(profile);

    auto app = OVAppInfo::instance();
    // Only the part before the second dot counts as the number: "203.5.1" gives 203.5.
    EXPECT_DOUBLE_EQ(app->currentVersion(), 203.5);
    EXPECT_EQ(app->currentVersionString(), "3.2");
    EXPECT_EQ(app->deviceName(), "Living Room iPad");
    EXPECT_EQ(app->clientId(), ovUniqueDeviceIdentifier());

    // Cached: a renamed device keeps sending the old name until the next launch.
    profile.deviceName = "Kitchen";
    // No reset of OVAppInfo follows this time, which is what lets the old name show.
    ui::DeviceProfile::setCurrent(profile);
    EXPECT_EQ(app->deviceName(), "Living Room iPad");
}

}  // namespace
