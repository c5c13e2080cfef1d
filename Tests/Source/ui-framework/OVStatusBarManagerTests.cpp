// The status-bar policy: preference by orientation and idiom, the answers, the height that follows
// the orientation alone, and the pull-down gesture of preference 2.
#include "Source/ui-framework/OVStatusBarManager.h"

#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/UI/Device.h"
#include "Platform/UI/DeviceProfile.h"
#include "Platform/UI/Layer.h"
#include "Platform/UI/StatusBar.h"
#include "Platform/UI/View.h"
#include "Source/ui-framework/OVLabelScrollView.h"
#include "Tests/Source/ui-framework/FrameworkTest.h"
#include "Tests/Support/InputSimulator.h"

#include "Platform/UI/Window.h"

#include <gtest/gtest.h>

namespace {

// Sets orientations and preferences on the shared OVStatusBarManager and checks the change code it
// returns against what the real shared status bar then shows. The policy tests choose a device
// profile, fetch the manager, report an orientation and set a preference; hidden and fading are
// read from the bar itself. A fresh manager for each test keeps one test's preference and
// orientation out of the next. The last test needs no manager: it follows a tap from a label
// scroll view to the view around it.
class StatusBarPolicyTest : public framework_test::FrameworkTest {
protected:
    void SetUp() override
    {
        FrameworkTest::SetUp();
        OVStatusBarManager::resetInstanceForTesting();
    }
    void TearDown() override { OVStatusBarManager::resetInstanceForTesting(); }
    void useIdiom(ui::Idiom idiom)
    {
        ui::DeviceProfile::setCurrent(idiom == ui::Idiom::Phone ? ui::DeviceProfile::phone()
                                                                 : ui::DeviceProfile::tablet());
    }
    bool barHidden() const { return ui::StatusBar::shared().isHidden(); }
    // A fade counts as running while the bar's layer holds an animation under "opacity". That does
    // not tell the direction, and a fade left from an earlier change looks the same as a new one,
    // so tests pump a second between changes.
    bool barFading() const
    {
        auto layer = ui::StatusBar::shared().view()->layer();
        return layer->animationForKey("opacity") != nullptr;
    }
};

}  // namespace

TEST_F(StatusBarPolicyTest, PreferenceOrientationAndIdiomDecideTheBarAndTheHeight)
{
    // The last two columns are expected results and independent of each other: a phone at
    // orientation 3 with preference 1 shows the bar and still answers height 0.
    struct Row {
        ui::Idiom idiom;
        int orientation;
        int preference;
        bool hidden;
        float height;
    };
    using ui::Idiom;
    const Row rows[] = {
        // automatic: tablets always show it, phones only upright (0 until the first report counts as upright)
        {Idiom::Tablet, 1, 0, false, 20}, {Idiom::Tablet, 3, 0, false, 20}, {Idiom::Tablet, 4, 0, false, 20},
        {Idiom::Phone, 0, 0, false, 20},  {Idiom::Phone, 1, 0, false, 20},  {Idiom::Phone, 2, 0, false, 20},
        {Idiom::Phone, 3, 0, true, 0},    {Idiom::Phone, 4, 0, true, 0},
        // visible, also with the gesture off
        {Idiom::Phone, 3, 1, false, 0},   {Idiom::Phone, 4, 2, false, 0},   {Idiom::Tablet, 1, 1, false, 20},
        // hidden, and any value outside 0 to 3; the height still follows the orientation
        {Idiom::Phone, 1, 3, true, 20},   {Idiom::Tablet, 3, 3, true, 20},  {Idiom::Phone, 1, 7, true, 20},
        {Idiom::Phone, 3, -1, true, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(::testing::Message() << "idiom " << int(r.idiom) << " orientation " << r.orientation
                                          << " preference " << r.preference);
        // Bar and manager both start over, since a bar left hidden by the row before would change
        // `before` and with it the expected answer.
        ui::StatusBar::resetForTesting();
        OVStatusBarManager::resetInstanceForTesting();
        useIdiom(r.idiom);
        auto m = OVStatusBarManager::instance();
        // Orientation 0 is not reported; it stands for a manager that has had no report yet.
        if (r.orientation) m->updateInterfaceOrientation(r.orientation);
        pump(1);  // the report applies the automatic rule with a fade
        const bool before = barHidden();
        const uint8_t answer = m->setStatusBarPreference(r.preference, false);
        EXPECT_EQ(barHidden(), r.hidden);
        // The answer compares visibility, not preferences. Phone, orientation 3, preference 1: the
        // report hid the bar and the preference shows it, so 1. Phone, orientation 1, preference 3
        // gives 2; a tablet that stays visible gives 0.
        EXPECT_EQ(answer, before == r.hidden ? 0 : (r.hidden ? 2 : 1));
        EXPECT_EQ(m->statusBarHeight(), r.height);
        EXPECT_FALSE(barFading()) << "an unanimated change makes no fade";
    }
}

TEST_F(StatusBarPolicyTest, AutomaticOnAPhoneFadesTheBarAwayInLandscapeAndBack)
{
    useIdiom(ui::Idiom::Phone);
    auto m = OVStatusBarManager::instance();
    m->updateInterfaceOrientation(1);
    EXPECT_FALSE(barHidden());
    m->updateInterfaceOrientation(3);
    EXPECT_TRUE(barHidden());
    EXPECT_TRUE(barFading()) << "orientation changes apply the policy animated";
    EXPECT_EQ(m->statusBarHeight(), 0);
    // Lets the first fade end, so the one checked below can only come from turning back.
    pump(1);
    m->updateInterfaceOrientation(1);
    EXPECT_FALSE(barHidden());
    EXPECT_TRUE(barFading());
    EXPECT_EQ(m->statusBarHeight(), 20);
}

TEST_F(StatusBarPolicyTest, ASecondEqualPreferenceAnswersNothingChanged)
{
    useIdiom(ui::Idiom::Tablet);
    auto m = OVStatusBarManager::instance();
    m->updateInterfaceOrientation(1);
    EXPECT_EQ(m->setStatusBarPreference(3, true), OVStatusBarManager::ChangeHidden);
    EXPECT_TRUE(barFading());
    pump(1);
    EXPECT_EQ(m->setStatusBarPreference(3, true), OVStatusBarManager::ChangeNone);
    EXPECT_FALSE(barFading());
    EXPECT_EQ(m->setStatusBarPreference(1, true), OVStatusBarManager::ChangeShown);
    pump(1);
    EXPECT_EQ(m->setStatusBarPreference(1, true), OVStatusBarManager::ChangeNone);
}

TEST_F(StatusBarPolicyTest, PreferenceTwoTurnsTheGestureOffAndLeavingItRestoresTheBarUnanimated)
{
    useIdiom(ui::Idiom::Tablet);
    auto m = OVStatusBarManager::instance();
    m->updateInterfaceOrientation(1);
    auto& bar = ui::StatusBar::shared();
    // The bar was showing and still shows, so the answer is none although the gesture goes off.
    EXPECT_EQ(m->setStatusBarPreference(2, true), OVStatusBarManager::ChangeNone);
    EXPECT_FALSE(bar.isPullDownGestureEnabled());
    EXPECT_TRUE(m->gestureDisabled());
    EXPECT_FALSE(barHidden());

    // 2 to 1 while the bar shows: hidden and shown again, both unanimated, the gesture back.
    int frameChanges = 0;
    auto token = fnd::NotificationCenter::defaultCenter().observe(ui::kStatusBarFrameDidChangeNotification, nullptr,
                                                                  [&](const fnd::Notification&) { ++frameChanges; });
    // Hiding and showing again ends where it began, hence ChangeNone; only the notification count
    // reveals the two steps.
    EXPECT_EQ(m->setStatusBarPreference(1, true), OVStatusBarManager::ChangeNone);
    EXPECT_EQ(frameChanges, 2);
    EXPECT_FALSE(barHidden());
    EXPECT_FALSE(barFading());
    EXPECT_TRUE(bar.isPullDownGestureEnabled());
    EXPECT_FALSE(m->gestureDisabled());

    // 2 to 3 just hides it.
    m->setStatusBarPreference(2, false);
    // Cleared after the return to preference 2, so that only the move to 3 is counted.
    frameChanges = 0;
    EXPECT_EQ(m->setStatusBarPreference(3, true), OVStatusBarManager::ChangeHidden);
    EXPECT_EQ(frameChanges, 1);
    EXPECT_TRUE(barFading());
    EXPECT_FALSE(m->gestureDisabled());
    // The observer writes to a local by reference, so it has to be gone before the test returns.
    fnd::NotificationCenter::defaultCenter().remove(token);

    // Preference 2 on a hidden bar shows it and keeps the gesture off.
    pump(1);
    EXPECT_EQ(m->setStatusBarPreference(2, false), OVStatusBarManager::ChangeShown);
    EXPECT_FALSE(bar.isPullDownGestureEnabled());
}

namespace {
class TouchCounter : public ui::View {
public:
    using View::View;
    std::vector<std::string> seen;
    void touchesBegan(const ui::TouchSet&, const ui::Event&) override { seen.push_back("began"); }
    void touchesMoved(const ui::TouchSet&, const ui::Event&) override { seen.push_back("moved"); }
    void touchesEnded(const ui::TouchSet&, const ui::Event&) override { seen.push_back("ended"); }
};
}  // namespace

TEST_F(StatusBarPolicyTest, ALabelScrollViewPassesItsTouchesToItsSuperview)
{
    auto window = std::make_shared<ui::Window>(gfx::Rect{0, 0, 320, 200});
    auto outer = std::make_shared<TouchCounter>(gfx::Rect{0, 0, 320, 200});
    auto scroll = std::make_shared<OVLabelScrollView>(gfx::Rect{10, 10, 200, 40});
    window->addSubview(outer);
    outer->addSubview(scroll);
    window->makeKeyAndVisible();
    testing_support::InputSimulator input(window);
    // The tap lies inside the scroll view, which covers x 10 to 210 and y 10 to 50, so outer sees
    // it only if the scroll view hands it up. The exact list checked below also rules out a touch
    // delivered twice.
    input.tap({50, 30});
    EXPECT_EQ(outer->seen, (std::vector<std::string>{"began", "ended"}));
}
