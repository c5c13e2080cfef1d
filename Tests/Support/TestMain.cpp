// The shared main of every test binary: a fresh sandbox home and fresh platform
// singletons before each test, the main run loop on the test thread.

#include "Tests/Support/TestHome.h"

#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/Console.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/Paths.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Foundation/UserDefaults.h"
#include "Platform/UI/Alert.h"
#include "Platform/UI/Device.h"
#include "Platform/UI/DeviceProfile.h"
#include "Platform/UI/Keyboard.h"
#include "Platform/UI/StatusBar.h"
#include "Platform/UI/PresentationRegistry.h"
#include "Platform/UI/Screen.h"
#include "Platform/UI/Styler.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

namespace testing_support {

namespace {
std::string gHome;
std::string gRoot;
}  // namespace

const std::string& testHome() { return gHome; }

namespace {
void makeRoot()
{
    if (!gRoot.empty()) return;
    // A test that starts this binary again as a child (and may kill it) names the child's root,
    // inside its own home, so that nothing of the child outlives the parent's clean-up.
    if (const char* root = getenv("OV_TEST_ROOT"); root && *root) {
        std::filesystem::create_directories(root);
        gRoot = root;
    }
    if (gRoot.empty()) {
        // A death test's child is this program again, which leaves without a clean-up of its own:
        // its root goes inside the root of the run that started it.
        const char* parent = getenv("OV_TEST_PARENT_ROOT");
        std::string pattern = std::string(parent && *parent ? parent : "/tmp") + "/vesparo-tests-XXXXXX";
        std::vector<char> tmpl(pattern.begin(), pattern.end());
        tmpl.push_back('\0');
        char* made = mkdtemp(tmpl.data());
        gRoot = made ? made : "/tmp";
    }
    setenv("OV_TEST_PARENT_ROOT", gRoot.c_str(), 1);
}
}  // namespace

void resetEnvironment()
{
    makeRoot();
    static int counter = 0;
    gHome = gRoot + "/home-" + std::to_string(++counter);
    std::filesystem::create_directories(gHome);
    setenv("VESPARO_HOME", gHome.c_str(), 1);
    // No test reaches a landing page outside this machine: one that wants the page names its peer.
    setenv("VESPARO_LANDING_PAGE_SERVER", "", 1);
    fnd::Paths::setHomeForTesting(gHome);
    fnd::Clock::installSystem();
    fnd::RunLoop::resetMainForTesting();
    fnd::NotificationCenter::resetForTesting();
    fnd::UserDefaults::resetStandardForTesting();
    fnd::Console::clearCaptureHook();
    ui::AlertPresenter::shared().reset();
    ui::PresentationRegistry::shared().reset();
    ui::StatusBar::resetForTesting();
    ui::Keyboard::resetForTesting();
    ui::DeviceProfile::resetForTesting();
    ui::Device::resetForTesting();
    ui::Screen::resetForTesting();
    ui::style::Styler::resetForTesting();
}

namespace {
class Environment : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override { resetEnvironment(); }
};
}  // namespace

}  // namespace testing_support

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    fnd::RunLoop::setMainThread();
    ::testing::UnitTest::GetInstance()->listeners().Append(new testing_support::Environment);
    // The program leaves without static destructors (below), so whatever the peers and fixtures
    // keep in temporary folders goes inside the root that the end of the run removes.
    testing_support::makeRoot();
    setenv("TMPDIR", testing_support::gRoot.c_str(), 1);
    // Tests never open a sound device (CI has none): the players' sound goes to the null output.
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    const int status = RUN_ALL_TESTS();
    std::error_code ec;
    if (testing_support::gRoot != "/tmp") std::filesystem::remove_all(testing_support::gRoot, ec);
    // Load threads and queue workers linger idle, and a cancelled load may still be unwinding on
    // one: leave without running static destructors under their feet.
    std::fflush(nullptr);
    std::_Exit(status);
}
