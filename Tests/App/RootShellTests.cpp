// The root of the controller tree as the launch makes it through the program's wiring: the
// home pane beside or under the browse pane at tablet and phone sizes, the landing placeholder in
// the empty browse pane, the view mode and the window's overlay insets.

#include "App/Wiring.h"

#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Foundation/UserDefaults.h"
#include "Platform/UI/Application.h"
#include "Platform/UI/AutomationServer.h"
#include "Platform/UI/Device.h"
#include "Platform/UI/DeviceProfile.h"
#include "Platform/UI/PresentationRegistry.h"
#include "Platform/UI/BarButtonItem.h"
#include "Platform/UI/Button.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/NavigationItem.h"
#include "Platform/UI/Renderer.h"
#include "Platform/UI/Screen.h"
#include "Platform/UI/ScrollView.h"
#include "Platform/UI/WebView.h"
#include "Platform/UI/StatusBar.h"
#include "Platform/UI/View.h"
#include "Source/browse/OVBrowseController.h"
#include "Source/browse/OVBubbleViewWithController.h"
#include "Source/browse/OVFolderOptionsController.h"
#include "Source/browse/OVDynamicWebView.h"
#include "Source/browse/OVHomeBackgroundView.h"
#include "Source/browse/OVHomeController.h"
#include "Source/browse/OVPlaceholderController.h"
#include "Source/browse/OVRootController.h"
#include "Source/browse/OVRootControllerFront.h"
#include "Source/connection/OVAppInfo.h"
#include "Source/player/OVVideoDetailController.h"
#include "Source/media/OVItemHolder.h"
#include "Source/media/Orvane_OVItem.h"
#include "Source/ui-framework/OVLayoutGuide.h"
#include "Source/ui-framework/OVMiniPlayerFrameSource.h"
#include "Source/ui-framework/OVNavigationBar.h"
#include "Source/widgets/OVBreadcrumbsView.h"
#include "Source/core/OVLaunchServices.h"
#include "Source/core/OVMainWindow.h"
#include "Source/media/OVItemPath.h"
#include "Source/media/OVItemPathSegment.h"
#include "Source/ui-framework/OVRootUIViewController.h"
#include "Source/ui-framework/OVStatusBarManager.h"
#include "Tests/Peers/MediaServer/Diagnostics.h"
#include "Tests/Peers/MediaServer/MediaServer.h"
#include "Tests/Support/TestHelpers.h"
#include "Tests/Support/Appearance.h"

#include "Tests/Support/InputSimulator.h"
#include "Tests/Support/PixelProbe.h"
#include "Source/connection/OVServerUIHooks.h"
#include "Tests/App/ProgramScreenFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <cstdlib>

namespace {

using testing_support::pixelAt;
using testing_support::pixelNear;
using testing_support::pixelOf;

using testing_support::ScreenSpec;

// The home pane reaches 100 points above and below the window (room for the revealing
// container's turn), so the bottom of the root's guide, the status bar's 20 points, lies at
// 100 + 20 in the pane. The pane is as wide as the back pane: 300 on a tablet wider than high,
// 290 on one higher than wide; on a phone its 320 points less the 30 of the browse pane left
// showing.
struct HomePaneShape {
    double width, height;  // of the pane
    double top;            // of the bar in the pane
};

class RootShell : public app_testing::ProgramScreen {
protected:
    void SetUp() override
    {
        ProgramScreen::SetUp();
        resetShellState();
    }
    void TearDown() override
    {
        endProgram();
        resetShellState();
        ProgramScreen::TearDown();
    }
    // Ends the launched root, for a table's next row.
    void quit()
    {
        closeWindow();
        root.reset();
        ui::PresentationRegistry::shared().reset();
        fnd::UserDefaults::standard().remove(OVRootController::kViewModeKey);
    }
    static gfx::Rect frameInWindow(const std::shared_ptr<ui::View>& view) { return ScreenFixture::frameInWindow(*view); }
    // The pane's own frames and its bar's height on the window.
    static void expectHomePaneShape(OVHomeController& home, const HomePaneShape& s, const std::string& when)
    {
        SCOPED_TRACE(when);
        auto in = [&](const std::shared_ptr<ui::View>& v) { return v->convertRectToView(v->bounds(), home.view().get()); };
        EXPECT_EQ(home.view()->bounds().size, (gfx::Size{s.width, s.height}));
        EXPECT_EQ(in(home.navigationBar()), (gfx::Rect{0, s.top, s.width, 44}));
        EXPECT_EQ(in(home.topLayoutGuide()), (gfx::Rect{0, 0, 0, s.top + 44}));
        EXPECT_EQ(in(home.backgroundView()), (gfx::Rect{0, 0, s.width, s.height}));
        EXPECT_EQ(in(home.viewStack()), (gfx::Rect{0, 0, s.width, s.height}));
        // On the window: the bar right under the status bar.
        EXPECT_EQ(frameInWindow(home.navigationBar()).origin.y, s.top - 100);
    }
};

TEST_F(RootShell, TheLaunchMakesTheSharedRootWithTheHomePaneOpenAndTheOverlayInsets)
{
    launch(ScreenSpec::tabletLandscape());
    EXPECT_EQ(OVRootController::instance(), root);
    EXPECT_TRUE(root->backControllerVisible());
    EXPECT_EQ(root->backController(), root->homeController());
    EXPECT_EQ(root->frontController(), root->browsePane());
    EXPECT_EQ(ui::StatusBar::shared().style(), ui::StatusBarStyle::LightContent);
    // The main window reports the root's insets: clear of the top bars, nothing below yet.
    EXPECT_EQ(window()->overlayInsets(), (gfx::EdgeInsets{64, 0, 0, 0}));
}

TEST_F(RootShell, PaneGeometryFollowsTheDeviceAndTheWidth)
{
    struct Row {
        ScreenSpec screen;
        bool resizable, breadcrumbs;
        double backWidth, minimalVisibility;
        gfx::Rect front;  // in the window, home pane open
        int defaultViewMode;
    } rows[] = {
        // A tablet keeps the browse pane beside the home pane, 300 wide in landscape, 290 upright.
        {ScreenSpec::tabletLandscape(), true, true, 300, 30, {300, 0, 724, 768}, 1},
        {ScreenSpec::tabletPortrait(), true, true, 290, 30, {290, 0, 478, 1024}, 1},
        // A phone slides the home pane over the whole width, leaving 30 points of the browse pane.
        {ScreenSpec::phone(), false, false, 320, 30, {290, 0, 320, 568}, 0},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.screen);
        launch(r.screen);
        const bool tablet = r.screen.isTablet();
        const gfx::Size size = r.screen.size;
        EXPECT_EQ(window()->bounds().size, size);
        EXPECT_EQ(root->resizableFrontController(), r.resizable);
        EXPECT_EQ(root->showBreadcrumbsView(), r.breadcrumbs);
        EXPECT_EQ(root->backControllerWidth(), r.backWidth);
        EXPECT_EQ(root->minimalFrontControllerVisibility(), r.minimalVisibility);
        EXPECT_EQ(frameInWindow(root->browsePane()->view()), r.front);
        EXPECT_EQ(root->viewMode(), r.defaultViewMode);
        // With nothing open the browse pane may always be dragged from its edge; the tablet
        // lets no drag start until a folder is open.
        EXPECT_TRUE(root->canDragFrontControllerLeftEdge());
        EXPECT_EQ(root->allowDragGestureRecognizer(), !tablet);

        // The empty browse pane shows the landing placeholder over its stack and asked for the page.
        auto placeholder = root->browsePane()->placeholderController();
        ASSERT_TRUE(placeholder->isViewLoaded());
        EXPECT_EQ(placeholder->view()->superview(), root->browsePane()->view());
        EXPECT_EQ(placeholder->view()->alpha(), 1);
        EXPECT_TRUE(placeholder->dynamicWebView());
        ASSERT_FALSE(ui::PresentationRegistry::shared().webRequests().empty());
        EXPECT_EQ(ui::PresentationRegistry::shared().webRequests().back().request.cachePolicy, 2);
        EXPECT_EQ(frameInWindow(placeholder->view()), (gfx::Rect{r.front.origin.x, 10, r.front.size.width, r.front.size.height - 10}));

        auto picture = render();
        keep("root-" + r.screen.name + ".png");
        // The placeholder's light grey in the browse pane's middle.
        const double cx = r.front.origin.x + (tablet ? r.front.size.width / 2 : 15);
        EXPECT_TRUE(pixelNear(pixelAt(*picture, cx, size.height / 2), pixelOf(gfx::Color::white(0.9, 1)), 3));
        // The dark translucent bar background across the pane's top, above the placeholder.
        const auto bar = pixelAt(*picture, r.front.origin.x + r.front.size.width - 3, 30);
        EXPECT_LT(std::max({bar.r, bar.g, bar.b}), 90) << bar;

        quit();
    }
}

TEST_F(RootShell, GridIsDroppedForListWhereNoBreadcrumbsBarIsShown)
{
    launch(ScreenSpec::phone());
    root->setViewMode(1);
    EXPECT_EQ(fnd::UserDefaults::standard().integerForKey(OVRootController::kViewModeKey), 1);
    root->view()->setNeedsLayout();
    pump(0);
    EXPECT_EQ(root->viewMode(), 0);
    EXPECT_EQ(fnd::UserDefaults::standard().integerForKey(OVRootController::kViewModeKey), 0);
    EXPECT_FALSE(fnd::UserDefaults::standard().object(OVRootController::kViewModeKey).isNull());
}

TEST_F(RootShell, TheStoredViewModeOutlivesTheRoot)
{
    launch(ScreenSpec::tabletLandscape());
    root->setViewMode(0);
    pump(0);
    closeWindow();
    root.reset();
    launch(ScreenSpec::tabletLandscape());
    EXPECT_EQ(root->viewMode(), 0);
}

std::shared_ptr<OVItemPath> folders(std::initializer_list<std::pair<const char*, const char*>> segments)
{
    std::vector<OVItemPath::Segment> list;
    for (const auto& [id, name] : segments) list.push_back(OVItemPathSegment::segmentWithItemId(id, name));
    return OVItemPath::make(list);
}

std::vector<std::string> folderIds(const std::shared_ptr<OVItemPath>& path)
{
    std::vector<std::string> ids;
    if (path)
        for (const auto& segment : path->folderSegments()) ids.push_back(segment->itemId().value_or(""));
    return ids;
}

TEST_F(RootShell, APathOpensOneBrowseScreenPerFolderAndThePlaceholderMakesWay)
{
    launch(ScreenSpec::phone());
    auto pane = root->browsePane();
    auto placeholder = pane->placeholderController();
    ASSERT_EQ(placeholder->view()->superview(), pane->view());

    root->setCurrentPath(folders({{"m", "Movies"}, {"s", "Series <b>%@</b>"}, {"x", "Extras"}}));
    const auto& screens = pane->viewStack()->viewControllers();
    ASSERT_EQ(screens.size(), 3u);
    // Every level has its own folder path, outermost first; the innermost has the whole path.
    const std::vector<std::vector<std::string>> expected{{"m"}, {"m", "s"}, {"m", "s", "x"}};
    for (size_t i = 0; i < screens.size(); ++i) {
        auto screen = std::dynamic_pointer_cast<OVBrowseController>(screens[i]);
        ASSERT_TRUE(screen);
        EXPECT_EQ(folderIds(screen->itemPath()), expected[i]);
        EXPECT_EQ(screen->viewMode(), 0);
    }
    EXPECT_EQ(folderIds(root->currentPath()), (std::vector<std::string>{"m", "s", "x"}));
    // On a phone opening a path closes the home pane; the placeholder fades out and drops its page.
    pump(0);
    pump(1);
    EXPECT_FALSE(root->backControllerVisible());
    EXPECT_EQ(placeholder->view()->superview(), nullptr);
    EXPECT_EQ(placeholder->dynamicWebView(), nullptr);
    EXPECT_FALSE(root->canDragFrontControllerLeftEdge());

    // A sub-folder goes on top; going back makes the screen below the current path again.
    root->pushFolder("y", "Bonus");
    pump(1);
    EXPECT_EQ(screens.size(), 4u);
    EXPECT_EQ(folderIds(root->currentPath()), (std::vector<std::string>{"m", "s", "x", "y"}));
    pane->viewStack()->popViewControllerAnimated(false);
    root->lastControllerDidChange();
    EXPECT_EQ(folderIds(root->currentPath()), (std::vector<std::string>{"m", "s", "x"}));

    // No path: the stack empties, and with no server selected the placeholder comes back.
    root->setCurrentPath(nullptr, false);
    pump(0);
    pump(1);
    EXPECT_TRUE(pane->viewStack()->viewControllers().empty());
    EXPECT_EQ(root->currentPath(), nullptr);
    EXPECT_EQ(placeholder->view()->superview(), pane->view());
    EXPECT_TRUE(placeholder->dynamicWebView());
}

TEST_F(RootShell, OnATabletOpeningAPathLeavesTheHomePaneBesideTheBrowsePane)
{
    launch(ScreenSpec::tabletLandscape());
    EXPECT_FALSE(root->allowDragGestureRecognizer());
    root->setCurrentPath(folders({{"m", "Movies"}}));
    pump(1);
    EXPECT_TRUE(root->backControllerVisible());
    EXPECT_TRUE(root->allowDragGestureRecognizer());
    auto screen = std::dynamic_pointer_cast<OVBrowseController>(root->browsePane()->viewStack()->topViewController());
    ASSERT_TRUE(screen);
    EXPECT_EQ(screen->viewMode(), 1);  // grid by default on tablets
    root->setViewMode(0);
    EXPECT_EQ(screen->viewMode(), 0);
    keep("root-tablet-folder.png");
}

TEST_F(RootShell, AFlashMessageSitsPastTheBottomRightCornerAndHidesFiveSecondsAfterItsFadeIn)
{
    launch(ScreenSpec::tabletLandscape());
    const std::string message = "Saved <b>%@ %s</b> to downloads";
    root->showFlashMessage(message);
    auto box = root->flashMessageContainer();
    ASSERT_TRUE(box);
    // Above the root and above modal windows: in the platform root's veil parent.
    EXPECT_EQ(box->superview(), OVRootUIViewController::instance()->veilParent());
    EXPECT_EQ(root->flashMessageLabel()->text(), message);  // as it is: no markup, no format
    EXPECT_FALSE(box->isUserInteractionEnabled());
    const gfx::Rect text = root->flashMessageLabel()->textRectForBounds({0, 0, 1000, 100}, 0);
    ASSERT_GT(text.size.width, 100);
    const gfx::Size size{text.size.width + 50, text.size.height + 40};
    EXPECT_EQ(box->frame(), (gfx::Rect{1024 - size.width + 10, 768 - size.height + 10, size.width, size.height}));
    EXPECT_EQ(*box->backgroundColor(), gfx::Color(1.0, 1.0, 0.3, 0.9));
    pump(0);
    pump(0.3);  // faded in
    EXPECT_EQ(box->alpha(), 1);
    pump(1.0);  // the colour settles
    EXPECT_EQ(*box->backgroundColor(), gfx::Color(0.9, 0.9, 0.4, 0.8));
    keep("root-flash.png");
    auto picture = render();
    // Settled yellow over the light grey placeholder, inside the box near its text's end.
    EXPECT_TRUE(pixelNear(pixelAt(*picture, 1024 - 15, 768 - 15),
                          testing_support::Pixel{int(0.8 * 0.9 * 255 + 0.2 * 230 + 0.5), int(0.8 * 0.9 * 255 + 0.2 * 230 + 0.5),
                                                 int(0.8 * 0.4 * 255 + 0.2 * 230 + 0.5), 255},
                          3));

    // A second message 2 s later restarts the bright colour and the countdown.
    pump(0.7);  // t = 2.0 after the first
    root->showFlashMessage("Second");
    EXPECT_EQ(*box->backgroundColor(), gfx::Color(1.0, 1.0, 0.3, 0.9));
    pump(0.3);
    pump(3.1);  // past the first message's hide (5.3 s after it)
    EXPECT_EQ(box->alpha(), 1);
    pump(2.0);  // 5 s after the second one's fade-in
    pump(0.4);
    EXPECT_EQ(box->alpha(), 0);
    EXPECT_EQ(box->frame().origin.y, 768);  // moved down to the bottom edge
    EXPECT_EQ(box->superview(), OVRootUIViewController::instance()->veilParent());  // kept for the next one
}

// The service side's flash (the stylesheet reloader's "applied") reaches the root controller's flash
// through the program's wiring.
TEST_F(RootShell, TheServiceSidesFlashShowsInTheRootControllersFlash)
{
    launch(ScreenSpec::tabletLandscape());
    auto& flash = OVServerUIHooks::shared().showFlashMessage;
    ASSERT_TRUE(flash);
    flash("Style sheet successfully applied");
    ASSERT_TRUE(root->flashMessageLabel());
    EXPECT_EQ(root->flashMessageLabel()->text(), "Style sheet successfully applied");
    EXPECT_EQ(root->flashMessageContainer()->superview(), OVRootUIViewController::instance()->veilParent());
}

TEST_F(RootShell, AnOpenedItemReachesThePlayerScreenWhichGrowsOverTheBrowseScreens)
{
    launch(ScreenSpec::phone());
    // The program's wiring makes the player screen the root's detail screen.
    auto detail = std::dynamic_pointer_cast<OVVideoDetailController>(root->detailController());
    ASSERT_TRUE(detail);
    EXPECT_EQ(detail->parent(), root);
    // Screens that keep clear of the mini player read the detail screen: closed, it has none.
    ASSERT_EQ(OVMiniPlayerFrameSource::current().get(), static_cast<OVMiniPlayerFrameSource*>(detail.get()));
    EXPECT_EQ(OVMiniPlayerFrameSource::current()->currentMiniPlayerFrame(), gfx::Rect{});
    EXPECT_EQ(OVMiniPlayerFrameSource::current()->miniPlayerCoordinateView(), detail->view());
    EXPECT_FALSE(OVMiniPlayerFrameSource::current()->resizableFrontController());

    auto item = std::make_shared<Orvane_OVItem>();
    item->setItemId("clip-1");
    auto holder = std::make_shared<OVItemHolder>();
    auto cell = std::make_shared<ui::View>(gfx::Rect{0, 100, 320, 44});
    root->view()->addSubview(cell);
    auto behind = root->view()->superview();
    ASSERT_TRUE(behind);
    root->selectItem(item, cell, holder, /*resume=*/true, /*playImmediately=*/false);
    EXPECT_EQ(detail->currentItem(), item);
    EXPECT_EQ(detail->itemHolder(), holder);
    EXPECT_TRUE(detail->resume());
    EXPECT_FALSE(detail->playImmediately());
    // The screen is opening above the root's view, from the cell.
    EXPECT_EQ(detail->currentState(), OVViewController::StateAppearing);
    EXPECT_EQ(detail->view()->superview(), behind);
    pump(0.6);
    EXPECT_EQ(detail->currentState(), OVViewController::StateVisible);
    // Opened, it takes the browse screens out of the window.
    EXPECT_FALSE(root->view()->superview());
}

// Taps the title button of the breadcrumb at `index`.
void tapBreadcrumb(OVBreadcrumbsView& crumbs, int index)
{
    for (const auto& child : crumbs.segments().at(index)->subviews())
        if (auto button = std::dynamic_pointer_cast<ui::Button>(child)) {
            button->sendActionsForControlEvents(ui::Control::TouchUpInside);
            return;
        }
    ADD_FAILURE() << "no title button";
}

TEST_F(RootShell, BothBarsDescribeThePathAndOnlyOneShows)
{
    struct Row {
        ScreenSpec screen;
        bool breadcrumbsShown;
    } rows[] = {{ScreenSpec::tabletLandscape(), true}, {ScreenSpec::phone(), false}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.screen);
        launch(r.screen);
        const bool tablet = r.screen.isTablet();
        auto pane = root->browsePane();
        EXPECT_EQ(pane->breadcrumbsContainer()->isHidden(), !r.breadcrumbsShown);
        EXPECT_EQ(pane->navigationBar()->isHidden(), r.breadcrumbsShown);
        // Nothing open: no path, no folder options; the tablet hides its drag handle too.
        EXPECT_TRUE(pane->breadcrumbsView()->isHidden());
        EXPECT_TRUE(pane->folderOptionsButton()->isHidden());
        EXPECT_EQ(pane->handleButton()->isHidden(), tablet);
        // The switches exist on tablets only.
        EXPECT_EQ(pane->viewModeListButton()->superview() != nullptr, tablet);

        root->setCurrentPath(folders({{"m", "Movies"}, {"s", "Series <i>%s</i>"}, {"x", "Extras"}}), false);
        pump(1);
        const auto& items = pane->navigationBar()->items();
        ASSERT_EQ(items.size(), 4u);  // the root item and one per folder
        EXPECT_TRUE(items[0]->leftBarButtonItem());
        EXPECT_TRUE(items[1]->leftBarButtonItem());  // the menu button of the first screen only
        EXPECT_FALSE(items[2]->leftBarButtonItem());
        EXPECT_FALSE(items[3]->leftBarButtonItem());
        EXPECT_EQ(items[2]->title(), "Series <i>%s</i>");  // a server's name as it is
        EXPECT_EQ(pane->breadcrumbsView()->segmentCount(), 3);
        EXPECT_FALSE(pane->breadcrumbsView()->isHidden());
        EXPECT_FALSE(pane->folderOptionsButton()->isHidden());
        EXPECT_FALSE(pane->handleButton()->isHidden());

        root->pushFolder("y", "Bonus");
        pump(1);
        EXPECT_EQ(items.size(), 5u);
        EXPECT_EQ(items.back()->title(), "Bonus");
        EXPECT_EQ(pane->breadcrumbsView()->segmentCount(), 4);

        quit();
    }
}

TEST_F(RootShell, TheFirstScreensBackButtonTogglesTheHomePaneAndKeepsTheStack)
{
    launch(ScreenSpec::phone());
    auto pane = root->browsePane();
    root->setCurrentPath(folders({{"m", "Movies"}}), false);
    pump(1);
    ASSERT_TRUE(root->backControllerVisible());
    pane->navigationBar()->items()[1]->leftBarButtonItem()->trigger();
    pump(1);
    EXPECT_FALSE(root->backControllerVisible());
    EXPECT_EQ(pane->navigationBar()->items().size(), 2u);
    EXPECT_EQ(pane->viewStack()->viewControllers().size(), 1u);
    pane->leftBarButtonItemAction();  // the root item's menu button does the same
    pump(1);
    EXPECT_TRUE(root->backControllerVisible());

    // Deeper, the back button pops the stack with the bar; the hidden breadcrumbs follow.
    root->pushFolder("s", "Sub");
    pump(1);
    pane->navigationBar()->popItem(true);
    pump(1);
    EXPECT_EQ(pane->viewStack()->viewControllers().size(), 1u);
    EXPECT_EQ(pane->breadcrumbsView()->segmentCount(), 1);
    EXPECT_EQ(folderIds(root->currentPath()), (std::vector<std::string>{"m"}));
}

TEST_F(RootShell, ABreadcrumbTapPopsToItsScreenAndTrimsTheHiddenNavigationBar)
{
    launch(ScreenSpec::tabletLandscape());
    auto pane = root->browsePane();
    root->setCurrentPath(folders({{"a", "A"}, {"b", "B"}, {"c", "C"}, {"d", "D"}, {"e", "E"}}), false);
    pump(1);
    keep("root-tablet-path.png");
    ASSERT_TRUE(pane->navigationBar()->isHidden());
    tapBreadcrumb(*pane->breadcrumbsView(), 1);
    pump(1);
    EXPECT_EQ(pane->viewStack()->viewControllers().size(), 2u);
    EXPECT_EQ(pane->navigationBar()->items().size(), 3u);  // the root item and screens 0 and 1
    EXPECT_EQ(pane->breadcrumbsView()->segmentCount(), 2);
    EXPECT_EQ(folderIds(root->currentPath()), (std::vector<std::string>{"a", "b"}));
}

TEST_F(RootShell, TheSwitchOfTheModeInUseIsDisabled)
{
    launch(ScreenSpec::tabletLandscape());
    auto pane = root->browsePane();
    EXPECT_FALSE(pane->viewModeGridButton()->isEnabled());  // grid by default on tablets
    EXPECT_TRUE(pane->viewModeListButton()->isEnabled());
    pane->viewModeListButton()->sendActionsForControlEvents(ui::Control::TouchUpInside);
    EXPECT_EQ(root->viewMode(), 0);
    EXPECT_TRUE(pane->viewModeGridButton()->isEnabled());
    EXPECT_FALSE(pane->viewModeListButton()->isEnabled());
    // The drag handle toggles the home pane.
    pane->handleButton()->sendActionsForControlEvents(ui::Control::TouchUpInside);
    pump(1);
    EXPECT_FALSE(root->backControllerVisible());
}

TEST_F(RootShell, ScriptsReachTheBarButtonsByTheirNames)
{
    launch(ScreenSpec::tabletLandscape());
    root->setCurrentPath(folders({{"m", "Movies"}}), false);
    pump(1);
    auto tap = [&](const std::string& line) {
        std::optional<std::string> reply;
        ui::AutomationServer::handleLine(line, [&](const std::string& r) { reply = r; });
        EXPECT_TRUE(pumpUntil([&] { return reply.has_value(); }, 1)) << line;
        EXPECT_EQ(reply.value_or(""), "ok") << line;
        pump(1);
    };
    ASSERT_TRUE(root->backControllerVisible());
    tap("tap \"Menu\"");  // the drag handle
    EXPECT_FALSE(root->backControllerVisible());
    tap("tap \"Menu\"");
    EXPECT_TRUE(root->backControllerVisible());
    ASSERT_EQ(root->viewMode(), 1);
    tap("tap \"List\"");
    EXPECT_EQ(root->viewMode(), 0);
    tap("tap \"Grid\"");
    EXPECT_EQ(root->viewMode(), 1);
}

// A folder screen that offers folder options.
class OptionsScreen : public OVViewController, public OVFolderOptionsProvider {
public:
    int shown = 0;
    void loadView() override { setView(std::make_shared<ui::View>(gfx::Rect{0, 0, 100, 100})); }
    void showFolderOptions() override { ++shown; }
};

TEST_F(RootShell, TheFolderOptionsButtonAsksTheTopScreenForItsOptions)
{
    launch(ScreenSpec::tabletLandscape());
    auto pane = root->browsePane();
    root->setCurrentPath(folders({{"m", "Movies"}}), false);
    pump(1);
    // The folder screen shows its folder's options in a bubble; a tap on the backdrop closes it.
    pane->folderOptionsButton()->sendActionsForControlEvents(ui::Control::TouchUpInside);
    pump(1);
    auto bubbleIn = [&]() -> std::shared_ptr<OVBubbleViewWithController> {
        for (auto& view : root->view()->superview()->subviews())
            if (auto bubble = std::dynamic_pointer_cast<OVBubbleViewWithController>(view)) return bubble;
        return nullptr;
    };
    auto bubble = bubbleIn();
    ASSERT_TRUE(bubble);
    EXPECT_TRUE(std::dynamic_pointer_cast<OVFolderOptionsController>(bubble->controller()));
    bubble->backgroundView()->sendActionsForControlEvents(ui::Control::TouchUpInside);
    pump(1);
    EXPECT_FALSE(bubbleIn());
    EXPECT_TRUE(root->view()->isUserInteractionEnabled());
    auto options = std::make_shared<OptionsScreen>();
    pane->viewStack()->pushViewController(options, false);
    pump(1);
    ASSERT_FALSE(pane->folderOptionsButton()->isHidden());
    std::optional<std::string> reply;
    ui::AutomationServer::handleLine("tap \"Folder Options\"", [&](const std::string& r) { reply = r; });
    ASSERT_TRUE(pumpUntil([&] { return reply.has_value(); }, 1));
    EXPECT_EQ(*reply, "ok");
    EXPECT_EQ(options->shown, 1);
}

// A footer 60 points high, as the mini player would be.
class FooterView : public ui::View {
public:
    using ui::View::View;
    gfx::Size sizeThatFits(gfx::Size size) const override { return {size.width, 60}; }
};

class Footer : public testing_support::AppearanceHeard<OVViewController> {
public:
    std::vector<std::string> calls;
    void loadView() override
    {
        auto v = std::make_shared<FooterView>(gfx::Rect{0, 0, 100, 60});
        v->setBackgroundColor(gfx::Color(0.2, 0.4, 0.8, 1));
        setView(v);
    }

protected:
    // Only the footer's arrival begun and its removal done.
    void heard(const std::string& what, const std::shared_ptr<OVViewControllerTransition>&) override
    {
        if (what == "willAppear" || what == "didDisappear") calls.push_back(what);
    }
};

TEST_F(RootShell, TheFooterSlidesInAlongTheBottomAndRaisesTheOverlayInsetsAndTheBottomGuide)
{
    launch(ScreenSpec::tabletLandscape());
    auto footer = std::make_shared<Footer>();
    int completions = 0;
    root->setFooterController(footer, true, [&] { ++completions; });
    // The insets change as soon as the footer is stored.
    EXPECT_EQ(window()->overlayInsets(), (gfx::EdgeInsets{64, 0, 60, 0}));
    EXPECT_EQ(footer->calls, (std::vector<std::string>{"willAppear"}));
    pump(0);
    pump(0.5);
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(frameInWindow(footer->view()), (gfx::Rect{0, 708, 1024, 60}));
    EXPECT_EQ(root->bottomLayoutGuide()->frame().origin.y, 708);
    keep("root-footer.png");

    // The same footer again, or none, runs no completion.
    root->setFooterController(footer, true, [&] { ++completions; });
    EXPECT_EQ(completions, 1);

    // A second footer replaces the first at once.
    auto second = std::make_shared<Footer>();
    root->setFooterController(second, false, [&] { ++completions; });
    EXPECT_EQ(footer->view()->superview(), nullptr);
    EXPECT_EQ(footer->calls.back(), "didDisappear");
    EXPECT_EQ(completions, 2);
    EXPECT_EQ(root->footerController(), second);

    root->removeFooterController(true, [&] { ++completions; });
    EXPECT_EQ(window()->overlayInsets(), (gfx::EdgeInsets{64, 0, 0, 0}));
    pump(0);
    pump(0.5);
    EXPECT_EQ(completions, 3);
    EXPECT_EQ(second->view()->superview(), nullptr);
    EXPECT_EQ(root->bottomLayoutGuide()->frame().origin.y, 768);
    root->removeFooterController(true, [&] { ++completions; });
    root->setFooterController(nullptr, true, [&] { ++completions; });
    EXPECT_EQ(completions, 3);
}

TEST_F(RootShell, ABackSwipeKeepsBothBarsAndThePathInStepOrChangesNothingWhenCancelled)
{
    struct Row {
        ScreenSpec screen;  // the tablet shows the breadcrumbs, the phone the navigation bar
    } rows[] = {{ScreenSpec::tabletLandscape()}, {ScreenSpec::phone()}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.screen);
        launch(r.screen);
        const bool tablet = r.screen.isTablet();
        auto pane = root->browsePane();
        root->setCurrentPath(folders({{"a", "A"}, {"b", "B"}, {"c", "C"}}), false);
        root->setBackControllerVisible(false, false);
        pump(1);
        auto sim = input();

        // A short slow swipe snaps back: nothing changes.
        sim.drag({{5, 300}, {60, 300}}, 0.5);
        frames(2);
        EXPECT_EQ(pane->viewStack()->viewControllers().size(), 3u);
        EXPECT_EQ(pane->navigationBar()->items().size(), 4u);
        EXPECT_EQ(pane->breadcrumbsView()->segmentCount(), 3);
        EXPECT_EQ(folderIds(root->currentPath()), (std::vector<std::string>{"a", "b", "c"}));

        // Past half the width it pops, and both bars and the path follow.
        sim.drag({{5, 300}, {tablet ? 700.0 : 250.0, 300}}, 0.6);
        frames(2);
        EXPECT_EQ(pane->viewStack()->viewControllers().size(), 2u);
        EXPECT_EQ(pane->navigationBar()->items().size(), 3u);
        EXPECT_EQ(pane->breadcrumbsView()->segmentCount(), 2);
        EXPECT_EQ(folderIds(root->currentPath()), (std::vector<std::string>{"a", "b"}));

        quit();
    }
}

TEST_F(RootShell, ResizingBesideTheHomePaneCrossFadesPicturesOfTheStack)
{
    launch(ScreenSpec::tabletLandscape());
    auto pane = root->browsePane();
    // With the placeholder shown nothing is pictured.
    root->setBackControllerVisible(false, true);
    EXPECT_EQ(pane->snapshot(), nullptr);
    EXPECT_FALSE(pane->viewStack()->isHidden());
    frames(1);
    root->setBackControllerVisible(true, true);
    frames(1);

    root->setCurrentPath(folders({{"m", "Movies"}}), false);
    frames(1);
    ASSERT_EQ(pane->viewStack()->bounds().size.width, 724);

    // Growing: the new-width picture fades in over the old one; the live stack waits hidden.
    root->setBackControllerVisible(false, true);
    ASSERT_TRUE(pane->snapshot());
    ASSERT_TRUE(pane->snapshot2());
    EXPECT_TRUE(pane->viewStack()->isHidden());
    EXPECT_EQ(pane->viewSwitcherOverrideWidth(), 1024);
    EXPECT_EQ(pane->snapshot()->frame().size.width, 724);
    EXPECT_EQ(pane->snapshot2()->frame().size.width, 1024);
    EXPECT_EQ(pane->snapshot2()->alpha(), 1);  // the animation's target
    EXPECT_TRUE(pane->snapshot2()->layer()->animationForKey("opacity"));
    auto old = pane->snapshot();
    frames(1);
    EXPECT_EQ(pane->snapshot(), nullptr);
    EXPECT_EQ(old->superview(), nullptr);
    EXPECT_FALSE(pane->viewStack()->isHidden());
    EXPECT_EQ(pane->viewSwitcherOverrideWidth(), -1);
    EXPECT_EQ(pane->viewStack()->bounds().size.width, 1024);

    // Shrinking: the old picture fades out over the new one.
    root->setBackControllerVisible(true, true);
    ASSERT_TRUE(pane->snapshot());
    EXPECT_EQ(pane->snapshot()->alpha(), 0);
    EXPECT_EQ(pane->snapshot2()->alpha(), 1);
    frames(1);
    EXPECT_EQ(pane->snapshot(), nullptr);
    EXPECT_EQ(pane->viewStack()->bounds().size.width, 724);
}

TEST_F(RootShell, ThePaneLaysOutItsBarsGuideAndStackByItsRelations)
{
    struct Row {
        ScreenSpec screen;
        double width;   // of the pane, home pane open on the tablet, closed on the phone
        double top;     // the status bar's height: the phone's policy hides it while a folder shows
        gfx::Rect breadcrumbs, list, grid;
    } rows[] = {
        // Handle 44 at the left, folder options 44 at the right, the switches left of them.
        {ScreenSpec::tabletLandscape(), 724, 20, {44, 0, 548, 44}, {592, 0, 44, 44}, {636, 0, 44, 44}},
        // No switches on a phone: the path reaches the folder options.
        {ScreenSpec::phone(), 320, 0, {44, 0, 232, 44}, {}, {}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.screen);
        launch(r.screen);
        root->setCurrentPath(folders({{"m", "Movies"}}), false);
        frames(1);
        auto pane = root->browsePane();
        auto in = [&](const std::shared_ptr<ui::View>& v) { return v->convertRectToView(v->bounds(), pane->view().get()); };
        auto inBar = [&](const std::shared_ptr<ui::View>& v) {
            return v->convertRectToView(v->bounds(), pane->breadcrumbsContainer().get());
        };
        const double w = r.width;
        EXPECT_EQ(pane->view()->bounds().size.width, w);
        // The pane's guide runs from its top to the bottom of the bars, under the status bar.
        const double top = r.top;
        EXPECT_EQ(in(pane->topLayoutGuide()), (gfx::Rect{0, 0, 0, top + 44}));
        EXPECT_EQ(in(pane->navigationBar()), (gfx::Rect{0, top, w, 44}));
        EXPECT_EQ(in(pane->breadcrumbsContainer()), (gfx::Rect{0, top, w, 44}));
        EXPECT_EQ(in(pane->navigationBackgroundView()), (gfx::Rect{0, 0, w, top + 44}));
        EXPECT_EQ(inBar(pane->handleButton()), (gfx::Rect{0, 0, 44, 44}));
        EXPECT_EQ(inBar(pane->folderOptionsButton()), (gfx::Rect{w - 44, 0, 44, 44}));
        EXPECT_EQ(inBar(pane->breadcrumbsView()), r.breadcrumbs);
        if (r.screen.isTablet()) {
            EXPECT_EQ(inBar(pane->viewModeListButton()), r.list);
            EXPECT_EQ(inBar(pane->viewModeGridButton()), r.grid);
        }
        EXPECT_EQ(in(pane->contentContainer()), (gfx::Rect{0, 10, w, r.screen.size.height - 10}));
        EXPECT_EQ(in(pane->viewStack()), (gfx::Rect{0, 10, w, r.screen.size.height - 10}));
        EXPECT_EQ(in(pane->revealingPlaceholder()), (gfx::Rect{w, 0, 0, r.screen.size.height}));
        // Browse screens keep below the bars: the top screen's table starts its content there.
        auto screen = std::dynamic_pointer_cast<OVViewController>(pane->viewStack()->topViewController());
        ASSERT_TRUE(screen);
        EXPECT_EQ(screen->topLayoutGuide(), pane->topLayoutGuide());
        quit();
    }
}

TEST_F(RootShell, TheHomePaneHangsItsBarFromTheStatusBarAndFillsItselfWithItsBackgroundAndStack)
{
    struct Row {
        ScreenSpec screen;
        HomePaneShape launched;
        gfx::Size resized;  // the window, then
        HomePaneShape after;
    } rows[] = {
        {ScreenSpec::tabletLandscape(), {300, 768 + 200, 100 + 20}, {700, 900}, {290, 900 + 200, 100 + 20}},
        {ScreenSpec::tabletPortrait(), {290, 1024 + 200, 100 + 20}, {1024, 700}, {300, 700 + 200, 100 + 20}},
        // The phone's bar is under the status bar from the start.
        {ScreenSpec::phone(), {290, 568 + 200, 100 + 20}, {320, 480}, {290, 480 + 200, 100 + 20}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.screen);
        launch(r.screen);
        ASSERT_TRUE(root->backControllerVisible());
        auto home = root->homeController();
        expectHomePaneShape(*home, r.launched, "as launched");
        keep("home-pane-" + r.screen.name + ".png");
        // The window changes its size, as a desktop window does.
        window()->setFrame({{0, 0}, r.resized});
        frames(1);
        expectHomePaneShape(*home, r.after, "resized");
        keep("home-pane-" + r.screen.name + "-resized.png");
        quit();
    }
}

TEST_F(RootShell, TurningATabletLaysTheHomeAndBrowsePanesOutAtTheirNewSizes)
{
    launch(ScreenSpec::tabletLandscape());
    ASSERT_TRUE(root->backControllerVisible());
    auto home = root->homeController();
    auto browse = root->browsePane();
    // Upright the panes are 290 and 478 wide over the 1024 points of height; across again, 300
    // and 724 over 768.
    struct Turn {
        ui::DeviceOrientation device;
        const char* name;
        gfx::Size window;
        HomePaneShape home;
        gfx::Rect browse;
    } turns[] = {
        {ui::DeviceOrientation::Portrait, "portrait", {768, 1024}, {290, 1024 + 200, 100 + 20}, {290, 0, 478, 1024}},
        {ui::DeviceOrientation::LandscapeLeft, "landscape", {1024, 768}, {300, 768 + 200, 100 + 20}, {300, 0, 724, 768}},
    };
    for (const auto& t : turns) {
        SCOPED_TRACE(t.name);
        ui::Device::current()->setOrientation(t.device);
        ASSERT_TRUE(pumpUntil([] { return !OVRootUIViewController::instance()->orientationChangeInProgress(); }));
        frames(0.5);
        EXPECT_EQ(window()->bounds().size, t.window);
        expectHomePaneShape(*home, t.home, "turned");
        EXPECT_EQ(frameInWindow(browse->view()), t.browse);
        EXPECT_EQ(browse->view()->bounds().size, t.browse.size);
        EXPECT_EQ(browse->navigationBar()->bounds().size.width, t.browse.size.width);
        EXPECT_EQ(browse->viewStack()->bounds().size, (gfx::Size{t.browse.size.width, t.browse.size.height - 10}));
        keep(std::string("home-pane-turned-") + t.name + ".png");
        // The pane's bottom shows its background picture, not the pane's own plain dark grey.
        const auto bottom = pixel(t.home.width / 2, t.window.height - 5);
        EXPECT_FALSE(pixelNear(bottom, pixelOf(gfx::Color(0.11, 0.11, 0.12, 1)), 6)) << bottom;
    }
}

TEST_F(RootShell, TheBarsTakeTheirTintAndTitleWidthFromTheStylesheet)
{
    launch(ScreenSpec::tabletLandscape());
    auto pane = root->browsePane();
    // Resources/stylesheet.vss: "bar-tint-color: rgba(26, 28, 33, 1)", "breadcrumb-max-width: 200". The bar
    // is opaque: the closed search row under it (its placeholder text) never shows through.
    const gfx::Color tint(26 / 255.0, 28 / 255.0, 33 / 255.0, 1);
    EXPECT_EQ(pane->barTintColor(), tint);
    EXPECT_EQ(pane->breadcrumbsView()->maxButtonWidth(), 200);
    // A long folder name is cut to the width.
    root->setCurrentPath(folders({{"l", std::string(80, 'W').c_str()}}), false);
    pump(1);
    ASSERT_EQ(pane->breadcrumbsView()->segmentCount(), 1);
    double titleWidth = 0;
    for (const auto& child : pane->breadcrumbsView()->segments().at(0)->subviews())
        if (std::dynamic_pointer_cast<ui::Button>(child)) titleWidth = child->frame().size.width;
    EXPECT_EQ(titleWidth, 200);
}

// A plain pane to stand behind the browse pane.
class PlainPane : public OVViewController {
public:
    void loadView() override { setView(std::make_shared<ui::View>(gfx::Rect{0, 0, 100, 100})); }
};

TEST_F(RootShell, APaneLaidOutBeforeItHadItsRootHangsItsBarsFromTheRootsGuideAfterwards)
{
    useScreen(ScreenSpec::tabletLandscape());
    auto pane = std::make_shared<OVRootControllerFront>();
    pane->view()->setFrame({0, 0, 500, 700});
    pane->view()->layoutIfNeeded();
    EXPECT_EQ(pane->breadcrumbsContainer()->frame().origin.y, 0);  // no root: from the pane's top
    auto container = std::make_shared<OVRevealingViewController>();
    container->setFrontController(pane);
    container->setBackController(std::make_shared<PlainPane>());
    showView(container->view());
    pump(0);
    pane->view()->setNeedsLayout();
    pane->view()->layoutIfNeeded();
    EXPECT_EQ(pane->breadcrumbsContainer()->frame().origin.y, 20);  // below the status bar
    EXPECT_EQ(frameInWindow(pane->topLayoutGuide()).size.height, 64);
}

TEST_F(RootShell, DraggingTheHomePaneKeepsTheStackWidthUntilTheEndThenFadesAPictureOut)
{
    launch(ScreenSpec::tabletLandscape());
    auto pane = root->browsePane();
    root->setCurrentPath(folders({{"m", "Movies"}}), false);
    frames(1);
    ASSERT_EQ(pane->viewStack()->bounds().size.width, 724);
    const auto layers = pane->view()->subviews().size();

    // A finger drags the browse pane to the left edge by its drag handle, closing the home pane.
    auto sim = input();
    const int finger = sim.drag({{322, 42}, {200, 42}, {40, 42}}, 0.4, /*lift=*/false);
    // While the finger is down the stack keeps its width; the strip beside it shows.
    EXPECT_EQ(pane->viewSwitcherOverrideWidth(), 724);
    EXPECT_EQ(pane->viewStack()->bounds().size.width, 724);
    EXPECT_EQ(pane->revealingPlaceholder()->alpha(), 1);
    EXPECT_EQ(pane->snapshot(), nullptr);
    EXPECT_GT(frameInWindow(pane->revealingPlaceholder()).size.width, 0);
    sim.touchUp(finger);
    frames(0.05);
    ASSERT_TRUE(pumpUntil([&] { return !root->backControllerVisible() && pane->viewSwitcherOverrideWidth() == -1; }, 2));
    // The stack took the whole width at once, under a picture of it that fades out.
    EXPECT_EQ(pane->viewStack()->bounds().size.width, 1024);
    EXPECT_EQ(frameInWindow(pane->view()), (gfx::Rect{0, 0, 1024, 768}));
    ASSERT_EQ(pane->view()->subviews().size(), layers + 1);
    frames(0.4);
    EXPECT_EQ(pane->view()->subviews().size(), layers);
}

TEST_F(RootShell, TheLandingPageComesFromTheServerSetAndFadesInOverTheGrey)
{
    peers::MediaServer media;
    peers::Diagnostics diagnostics(media);
    media.start();
    const std::string server = "http://127.0.0.1:" + std::to_string(media.port());
    testing_support::ScopedEnvironment setting(OVDynamicWebView::kLandingPageServerVariable, server.c_str());
    launch(ScreenSpec::tabletLandscape());
    auto placeholder = root->browsePane()->placeholderController();
    ASSERT_TRUE(placeholder->dynamicWebView());
    auto web = placeholder->dynamicWebView()->webView();
    ASSERT_TRUE(fnd::RunLoop::main().runUntil([&] { return !web->isLoading(); }, 20));
    ASSERT_TRUE(web->hasPage());
    ASSERT_EQ(media.log().count("/landing/landing1"), 1u);
    EXPECT_EQ(media.log().entries("/landing/landing1")[0].query, "clientVersion=" + [] {
        char v[32];
        std::snprintf(v, sizeof v, "%f", OVAppInfo::instance()->currentVersion());
        return std::string(v);
    }());
    frames(0.7);
    EXPECT_EQ(placeholder->dynamicWebView()->alpha(), 1);
    keep("root-landing-page.png");
    // The page's heading (its blue) below the bars of the browse pane, which starts at x = 300.
    const gfx::Rect pane = frameInWindow(placeholder->view());
    auto picture = render();
    int blue = 0;
    for (int y = int(pane.origin.y) + 54; y < int(pane.origin.y) + 160; ++y)
        for (int x = int(pane.origin.x); x < int(pane.origin.x) + 300; ++x)
            if (testing_support::near(testing_support::pixelAt(*picture, x + 0.5, y + 0.5),
                                      testing_support::pixelOf({0x1d / 255.0, 0x5f / 255.0, 0xb4 / 255.0}), 8))
                ++blue;
    EXPECT_GT(blue, 40);
    endProgram();
}

TEST_F(RootShell, ThePlaceholderPageTakesANewInsetAtOnceByANudgeOfItsHeight)
{
    launch(ScreenSpec::tabletLandscape());
    auto placeholder = root->browsePane()->placeholderController();
    ASSERT_TRUE(placeholder->dynamicWebView());
    auto web = placeholder->dynamicWebView()->webView();
    std::vector<gfx::Rect> frames;
    auto token = web->addObserver("frame", [&](fnd::Object*, const fnd::Change& change) {
        frames.push_back(std::any_cast<gfx::Rect>(change.newValue));
    });
    const gfx::Rect settled = web->frame();
    // The page starts below the bars (64 points from the pane's top, the page 10 points down).
    EXPECT_EQ(web->scrollView()->contentInset(), (gfx::EdgeInsets{54, 0, 0, 0}));

    // A layout pass that changes no inset leaves the frame alone.
    placeholder->view()->setNeedsLayout();
    placeholder->view()->layoutIfNeeded();
    EXPECT_TRUE(std::all_of(frames.begin(), frames.end(), [&](const gfx::Rect& f) { return f == settled; }));

    // A footer raises the bottom guide: the page's inset follows, and its height is nudged by a
    // point and set back in the same pass.
    frames.clear();
    root->setFooterController(std::make_shared<Footer>(), true, {});
    this->frames(0.6);
    EXPECT_EQ(web->scrollView()->contentInset(), (gfx::EdgeInsets{54, 0, 60, 0}));
    gfx::Rect taller = settled;
    taller.size.height += 1;
    const auto nudge = std::find(frames.begin(), frames.end(), taller);
    ASSERT_NE(nudge, frames.end()) << "no nudge";
    ASSERT_NE(nudge + 1, frames.end());
    EXPECT_EQ(*(nudge + 1), settled);
    EXPECT_EQ(web->frame(), settled);
    web->removeObserver(token);
}

TEST_F(RootShell, AMessageDuringTheFirstOnesFadeInLeavesOnlyItsOwnCountdown)
{
    launch(ScreenSpec::tabletLandscape());
    root->showFlashMessage("First");
    pump(0);
    pump(0.1);
    root->showFlashMessage("Second");  // during the first fade-in: nothing is left to fade
    pump(0);
    pump(0.4);  // t = 0.5: the first fade-in ended at 0.3 and must start no countdown of its own
    auto box = root->flashMessageContainer();
    EXPECT_EQ(box->alpha(), 1);
    pump(4.5);  // t = 5.0
    EXPECT_EQ(box->alpha(), 1);
    pump(0.2);  // t = 5.2: 5 s after the second message's fade-in ended (at 0.1), not 5 s after the first's
    EXPECT_EQ(box->alpha(), 0);
}

}  // namespace
