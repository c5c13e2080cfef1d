// The TV-out manager against the platform's screen list, on the manual clock: only a device with its own video
// output ("x86_64") makes a window for a connected screen, in the screen's preferred mode with the platform's
// overscan compensation off; checks run at most every 5 s (bursts lead to one check after them); the delegate
// hears setupTVOut and tearDownTVOut in the right order, on a change of screens and of delegate.

#include "Source/player/OVTVOutManager.h"

#include "Platform/Foundation/Console.h"
#include "Platform/UI/DeviceProfile.h"
#include "Platform/UI/Screen.h"
#include "Platform/UI/Window.h"
#include "Source/media/OVCodecUtil.h"
#include "Tests/Support/ScreenFixture.h"
#include "Tests/Support/TestHelpers.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

namespace {

// Records what it is told, with whether the manager had a window on a screen at that moment.
class Recorder : public OVTVOutManagerDelegate {
public:
    Recorder(std::string name, std::vector<std::string>& log) : name_(std::move(name)), log_(log) {}
    void setupTVOut(OVTVOutManager& m) override { log_.push_back(name_ + " setup" + state(m)); }
    void tearDownTVOut(OVTVOutManager& m) override { log_.push_back(name_ + " teardown" + state(m)); }

private:
    static std::string state(OVTVOutManager& m)
    {
        if (!m.window()) return " (no window)";
        return m.screen() && m.screen()->isExternal() ? " (window on the screen)" : " (window off the screen)";
    }
    std::string name_;
    std::vector<std::string>& log_;
};

class TVOutManagerTest : public testing_support::ScreenFixture {
protected:
    void SetUp() override
    {
        ScreenFixture::SetUp();
        fnd::Console::setCaptureHook([this](const std::string& line) {
            std::lock_guard<std::mutex> lock(mutex);
            if (line.rfind("Check TV Out: ", 0) == 0) checks.push_back(line);
        });
    }
    void TearDown() override
    {
        fnd::Console::clearCaptureHook();
        manager.reset();
        ui::DeviceProfile::resetForTesting();
        OVCodecUtil::resetForTesting();
        ScreenFixture::TearDown();
    }
    void useModel(const char* model)
    {
        auto profile = ui::DeviceProfile::current();
        profile.machineModel = model;
        ui::DeviceProfile::setCurrent(profile);
        OVCodecUtil::resetForTesting();
    }
    size_t checkCount()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return checks.size();
    }
    std::shared_ptr<Recorder> recorder(const char* name) { return std::make_shared<Recorder>(name, log); }

    std::shared_ptr<OVTVOutManager> manager;
    std::vector<std::string> log;
    std::mutex mutex;
    std::vector<std::string> checks;
};

TEST_F(TVOutManagerTest, AScreenAlreadyThereGetsAWindowInItsPreferredModeAtFirstUse)
{
    useModel("x86_64");
    const ui::ScreenMode sd{{720, 576}, 16.0 / 15.0}, full{{1920, 1080}, 1.0};
    auto tv = ui::Screen::connectExternalScreen({sd, full}, 0, 1);
    manager = OVTVOutManager::create();
    ASSERT_TRUE(manager->window());
    EXPECT_EQ(checkCount(), 1u);
    EXPECT_GT(manager->lastTVOutCheck(), 0);
    auto window = manager->window();
    EXPECT_EQ(manager->screen(), tv);
    EXPECT_EQ(tv->windows(), (std::vector<std::shared_ptr<ui::Window>>{window}));
    EXPECT_EQ(window->frame(), gfx::Rect(0, 0, 1920, 1080));
    EXPECT_FALSE(window->isHidden());
    EXPECT_FALSE(window->isKeyWindow());
    EXPECT_EQ(tv->currentMode(), full);
    EXPECT_EQ(tv->overscanCompensation(), ui::OverscanCompensation::None);
    EXPECT_EQ(manager->screenMode().size, (gfx::Size{1920, 1080}));

    // The delegate that comes later is told at once, on the window freshly re-attached to its screen.
    manager->setDelegate(recorder("view"));
    EXPECT_EQ(log, (std::vector<std::string>{"view setup (window on the screen)"}));
    EXPECT_EQ(manager->window(), window);
    EXPECT_EQ(tv->windows(), (std::vector<std::shared_ptr<ui::Window>>{window}));
}

TEST_F(TVOutManagerTest, ChecksRunAtMostEveryFiveSecondsTheLastOneAfterTheBurst)
{
    useModel("x86_64");
    manager = OVTVOutManager::create();  // the first check, at once: one screen, nothing to do
    ASSERT_EQ(checkCount(), 1u);
    const double first = manager->lastTVOutCheck();
    manager->setDelegate(recorder("view"));  // a check 0 s after the last one waits too
    EXPECT_EQ(checkCount(), 1u);
    EXPECT_TRUE(manager->checkPending());

    // 2 s on a screen connects, at 3 s another, at 4 s that one goes again: one check, 5 s after the first.
    pump(2);
    auto tv = ui::Screen::connectExternalScreen({1920, 1080});
    pump(1);
    auto second = ui::Screen::connectExternalScreen({1280, 720});
    pump(1);
    second->disconnect();
    EXPECT_TRUE(log.empty());
    pump(0.95);
    EXPECT_EQ(checkCount(), 1u);
    EXPECT_FALSE(manager->window());
    pump(0.1);
    EXPECT_EQ(checkCount(), 2u);
    EXPECT_NEAR(manager->lastTVOutCheck() - first, 5, 0.02);
    ASSERT_TRUE(manager->window());
    EXPECT_EQ(manager->screen(), tv);
    EXPECT_EQ(log, (std::vector<std::string>{"view setup (window on the screen)"}));
    EXPECT_FALSE(manager->checkPending());

    // Long after the last check, a disconnect is looked at at once: the delegate first, then the window goes.
    auto window = manager->window();
    pump(6);
    tv->disconnect();
    EXPECT_EQ(checkCount(), 3u);
    EXPECT_FALSE(manager->window());
    EXPECT_TRUE(tv->windows().empty());
    EXPECT_EQ(window->screen().get(), &ui::Screen::main());
    EXPECT_EQ(log, (std::vector<std::string>{"view setup (window on the screen)", "view teardown (window on the screen)"}));
}

TEST_F(TVOutManagerTest, ChangingTheDelegateHandsTheWindowOver)
{
    useModel("x86_64");
    auto tv = ui::Screen::connectExternalScreen({1920, 1080});
    manager = OVTVOutManager::create();
    auto first = recorder("first"), second = recorder("second");
    manager->setDelegate(first);
    manager->setDelegate(second);
    manager->setDelegate(second);  // the same again: the same steps
    manager->setDelegate(nullptr);  // only a teardown; the window stays
    EXPECT_EQ(log, (std::vector<std::string>{"first setup (window on the screen)", "first teardown (window on the screen)",
                                             "second setup (window on the screen)", "second teardown (window on the screen)",
                                             "second setup (window on the screen)", "second teardown (window on the screen)"}));
    EXPECT_TRUE(manager->window());
    EXPECT_EQ(manager->delegate(), nullptr);

    // Two screens and a window: the window stays on the screen it was made for.
    auto window = manager->window();
    pump(6);
    auto other = ui::Screen::connectExternalScreen({1280, 720});
    EXPECT_EQ(manager->window(), window);
    EXPECT_EQ(manager->screen(), tv);
    (void)other;
}

TEST_F(TVOutManagerTest, WithoutItsOwnVideoOutputTheDeviceLeavesScreensAlone)
{
    for (const char* model : {"iPad4,1", "iPhone7,2"}) {
        SCOPED_TRACE(model);
        useModel(model);
        log.clear();
        manager = OVTVOutManager::create();
        auto view = recorder("view");
        manager->setDelegate(view);
        auto tv = ui::Screen::connectExternalScreen({1920, 1080});
        pump(6);
        manager->checkTVOut();
        EXPECT_FALSE(manager->window());
        EXPECT_TRUE(tv->windows().empty());
        EXPECT_EQ(tv->overscanCompensation(), ui::OverscanCompensation::Scale);
        EXPECT_EQ(manager->lastTVOutCheck(), 0);
        EXPECT_EQ(manager->delegate(), view);
        EXPECT_TRUE(log.empty());
        EXPECT_EQ(checkCount(), 0u);
        tv->disconnect();
        manager.reset();
    }
}

// The checks are developers' lines: in the log file, and on the terminal only when the console is verbose
// (--verbose); with the layer output they come every few seconds.
TEST_F(TVOutManagerTest, ChecksGoToTheLogFileAndToTheTerminalOnlyWhenVerbose)
{
    useModel("x86_64");
    struct Verbose {
        ~Verbose() { fnd::Console::setVerbose(false); }
    } putBack;
    for (bool verbose : {false, true}) {
        SCOPED_TRACE(verbose ? "verbose" : "not verbose");
        testing_support::TerminalAndLogFile where;
        fnd::Console::setVerbose(verbose);
        manager = OVTVOutManager::create();  // the first check runs at once
        ASSERT_EQ(checkCount(), verbose ? 2u : 1u);
        EXPECT_EQ(where.inLogFile("Check TV Out: 1 (null)"), 1u);
        EXPECT_EQ(where.onTerminal("Check TV Out"), verbose ? 1u : 0u) << where.terminal();
        manager.reset();
    }
}

}  // namespace
