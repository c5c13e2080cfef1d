// List screens keep their last rows clear of the mini player and follow its moves while visible.

#include "Source/ui-framework/OVMiniPlayerAwareViewController.h"
#include "Source/ui-framework/OVMiniPlayerFrameSource.h"
#include "Source/ui-framework/OVSimpleViewControllerTransition.h"
#include "Tests/Source/ui-framework/FrameworkTest.h"

#include "Platform/UI/DeviceProfile.h"
#include "Platform/UI/Screen.h"
#include "Platform/UI/ScrollView.h"
#include "Tests/Support/Appearance.h"

using framework_test::Probe;
using testing_support::transition;

namespace {

// Stands in for the real source of the mini player's position. Tests write the two fields directly
// and the controller under test reads them back through the interface. A frame left empty counts
// as no mini player, which the first layout check relies on.
struct FakeMiniPlayer : OVMiniPlayerFrameSource {
    gfx::Rect frame{};
    std::shared_ptr<ui::View> coordinates;
    gfx::Rect currentMiniPlayerFrame() override { return frame; }
    std::shared_ptr<ui::View> miniPlayerCoordinateView() override { return coordinates; }
};

// A list that fills its whole 320 by 480 view, so only the bottom inset can keep rows clear of the
// mini player. The scroll pointer stays null until the view has been loaded.
class ListScreen : public OVMiniPlayerAwareViewController {
public:
    std::shared_ptr<ui::ScrollView> scroll;
    void loadView() override
    {
        setView(std::make_shared<ui::View>(gfx::Rect{0, 0, 320, 480}));
        scroll = std::make_shared<ui::ScrollView>(gfx::Rect{0, 0, 320, 480});
        view()->addSubview(scroll);
    }
};

class MiniPlayerAwareTest : public framework_test::FrameworkTest {
protected:
    void SetUp() override
    {
        FrameworkTest::SetUp();
        // Read before setDevice changes the orientation, so that TearDown can put the old value
        // back.
        oldOrientation = ui::Screen::main().interfaceOrientation();
        setDevice(ui::DeviceProfile::phone(), 1);
        container->bottom = std::make_shared<OVLayoutGuide>(gfx::Rect{0, 430, 0, 50});  // the reserved band
        container->view()->addSubview(container->bottom);
        container->view()->addSubview(screen->view());
        // The link to the parent lets the screen fall back on the container's guide when there is
        // no mini player.
        screen->setParent(container);
        // Mini player frames are given in the container's coordinates. The screen's view sits at
        // the container's origin, so the numbers hold unchanged in both.
        mini->coordinates = container->view();
        OVMiniPlayerFrameSource::setCurrent(mini);
    }
    void TearDown() override
    {
        // The current source, the device profile and the orientation are shared by the whole
        // process, so each is put back for the tests that follow.
        OVMiniPlayerFrameSource::setCurrent({});
        ui::DeviceProfile::resetForTesting();
        ui::Screen::main().setInterfaceOrientation(oldOrientation);
    }
    void setDevice(const ui::DeviceProfile& profile, int orientation)
    {
        ui::DeviceProfile::setCurrent(profile);
        ui::Screen::main().setInterfaceOrientation(orientation);
    }
    int oldOrientation = 1;

    void layout()
    {
        // A layout has to be pending for layoutIfNeeded to do its work. Marking the view first
        // makes every call run a full pass with the latest frames.
        screen->view()->setNeedsLayout();
        screen->view()->layoutIfNeeded();
    }

    std::shared_ptr<Probe> container = std::make_shared<Probe>("container");
    std::shared_ptr<ListScreen> screen = std::make_shared<ListScreen>();
    std::shared_ptr<FakeMiniPlayer> mini = std::make_shared<FakeMiniPlayer>();
};

TEST_F(MiniPlayerAwareTest, TheGuideCoversTheMiniPlayerAndTheBandDownToTheBottom)
{
    // No mini player: the container's band.
    layout();
    EXPECT_EQ(screen->bottomLayoutGuide(), container->bottom);
    EXPECT_EQ(screen->scroll->contentInset().bottom, 50);

    struct Case {
        const char* name;
        gfx::Rect miniPlayer;
        bool band;
        gfx::Rect guide;
    } cases[] = {
        // A gap between the mini player and the band: covered from the mini player's top.
        {"above the band", {10, 300, 300, 80}, true, {0, 300, 0, 180}},
        {"without a band", {10, 300, 300, 80}, false, {10, 300, 0, 180}},
        {"inside the band", {10, 440, 300, 30}, true, {0, 430, 0, 50}},
    };
    for (auto& c : cases) {
        mini->frame = c.miniPlayer;
        // An empty frame takes the band away. With a band the guide starts at the higher of the
        // two tops: 300 gives 480 - 300 = 180, while a mini player at 440 leaves the band's 430
        // and 50.
        container->bottom->setFrame(c.band ? gfx::Rect{0, 430, 0, 50} : gfx::Rect{});
        layout();
        EXPECT_NE(screen->bottomLayoutGuide(), container->bottom) << c.name;
        EXPECT_EQ(screen->bottomLayoutGuideFrame(), c.guide) << c.name;
        EXPECT_EQ(screen->scroll->contentInset().bottom, c.guide.size.height) << c.name;
    }

    // In landscape a phone still avoids it (its front pane is not resizable); a tablet does not,
    // though its own guide is used and covers only the band.
    mini->frame = {10, 300, 300, 80};
    container->bottom->setFrame({0, 430, 0, 50});
    struct Device {
        const char* name;
        ui::DeviceProfile profile;
        gfx::Rect guide;
    } devices[] = {
        {"phone", ui::DeviceProfile::phone(), {0, 300, 0, 180}},
        {"tablet", ui::DeviceProfile::tablet(), {0, 430, 0, 50}},
    };
    for (auto& d : devices) {
        // Orientation 3 is a landscape one, as the assertion below confirms before the guides are
        // compared.
        setDevice(d.profile, 3);
        ASSERT_TRUE(screen->isLandscape()) << d.name;
        EXPECT_NE(screen->bottomLayoutGuide(), container->bottom) << d.name;
        EXPECT_EQ(screen->bottomLayoutGuideFrame(), d.guide) << d.name;
    }
}

TEST_F(MiniPlayerAwareTest, MovesAreFollowedOnlyWhileVisibleAndACancelledAppearanceLeavesNoObserver)
{
    // Sets the starting inset to the band's 50 while there is no mini player.
    layout();
    auto post = [] { fnd::NotificationCenter::defaultCenter().post(OVVideoDetailMiniPlayerFrameHasChangedNotification); };

    screen->willBeginAppearanceTransition(transition());
    mini->frame = {10, 300, 300, 80};
    post();  // appearing: nothing until the next layout
    EXPECT_EQ(screen->scroll->contentInset().bottom, 50);
    screen->didEndAppearanceTransition(transition());
    ASSERT_EQ(screen->currentState(), OVViewController::StateVisible);
    // The same notification with the same frame now takes effect, because the screen is visible:
    // 480 - 300 = 180.
    post();
    EXPECT_EQ(screen->scroll->contentInset().bottom, 180);

    screen->willBeginDisappearanceTransition(transition());
    screen->didEndDisappearanceTransition(transition());
    EXPECT_FALSE(screen->isObservingMiniPlayer());
    // Following this move would make the inset 480 - 200 = 280, so an unchanged 180 proves that
    // the notification went unheard.
    mini->frame = {10, 200, 300, 80};
    post();
    EXPECT_EQ(screen->scroll->contentInset().bottom, 180);

    screen->willBeginAppearanceTransition(transition());
    EXPECT_TRUE(screen->isObservingMiniPlayer());
    // Observing begins in willBegin, so an appearance that is cancelled has to end it here; no
    // disappearance follows that would do so.
    screen->didEndAppearanceTransition(transition(true));
    EXPECT_FALSE(screen->isObservingMiniPlayer());
}

}  // namespace
