// The main menu as the launch makes it, against the local media server: the server list, the
// switch to the server's folders only after its list has come, a folder opening in the browse
// pane, disconnecting back to the list, failures and answers held back, editing the list, and
// the pictures of both states over the home background.

#include "App/Wiring.h"

#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Foundation/UserDefaults.h"
#include "Platform/UI/Application.h"
#include "Platform/UI/BarButtonItem.h"
#include "Platform/UI/Device.h"
#include "Platform/UI/DeviceProfile.h"
#include "Platform/UI/ImageView.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/NavigationItem.h"
#include "Platform/UI/PresentationRegistry.h"
#include "Platform/UI/Renderer.h"
#include "Platform/UI/Screen.h"
#include "Platform/UI/Styler.h"
#include "Source/browse/OVConnectionCell.h"
#include "Source/browse/OVConversionQueueController.h"
#include "Source/browse/OVDownloadQueueController.h"
#include "Source/browse/OVHistoryController.h"
#include "Source/browse/OVFeedback.h"
#include "Source/browse/OVFeedbackCells.h"
#include "Source/browse/OVHomeBackgroundOverlayView.h"
#include "Source/browse/OVHomeBackgroundView.h"
#include "Source/browse/OVHomeController.h"
#include "Source/browse/OVHomeTableViewHeaderView.h"
#include "Source/browse/OVMainMenuCell.h"
#include "Source/browse/OVMainMenuController.h"
#include "Source/browse/OVNoConnectionCell.h"
#include "Source/browse/OVRootController.h"
#include "Source/connection/OVAppInfo.h"
#include "Source/connection/OVManagerState.h"
#include "Source/core/OVLaunchServices.h"
#include "Source/downloads/OVDownloadManager.h"
#include "Source/downloads/OVDownloadManagerRegistry.h"
#include "Platform/Network/DownloadSession.h"
#include "Source/core/OVStyleClasses.h"
#include "Source/core/OVMainWindow.h"
#include "Source/media/OVHistory.h"
#include "Source/media/OVItemPath.h"
#include "Source/media/OVSharedDataStore.h"
#include "Source/media/OVSynchronizedSharedDataManager.h"
#include "Source/media/OVItemPathSegment.h"
#include "Source/ui-framework/OVNavigationBar.h"
#include "Source/ui-framework/OVRootUIViewController.h"
#include "Source/ui-framework/OVStatusBarManager.h"
#include "Source/ui-framework/OVTableViewWrapper.h"
#include "Source/ui-framework/OVViewControllerWithNavigationItem.h"
#include "Source/ui-framework/OVViewStack.h"
#include "Source/widgets/OVStyleKit.h"

#include "Tests/App/ProgramCallTest.h"
#include "Tests/Support/SharedStoreOpening.h"
#include "Tests/Peers/MediaServer/Conversions.h"
#include "Tests/Peers/MediaServer/ItemDownloads.h"
#include "Tests/Peers/MediaServer/ManagerState.h"
#include "Tests/Source/connection/CallTestSupport.h"
#include "Tests/Support/InputSimulator.h"
#include "Tests/Support/PixelProbe.h"
#include "Tests/Support/TestHome.h"

#include <cairo.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

using ui::IndexPath;
using Menu = OVMainMenuController;

// Runs the launched program against a local media server and reads the menu back through its own
// table, cells and navigation bar. Saved servers are added, `launch` brings up the menu, and the
// tests then tap rows or call the table's delegate and wait for the result. Rows have two
// addresses: the model path, which stays the same while sections are hidden, and the table path,
// which counts what is shown; the wrapper converts between them. Shared singletons are dropped
// before and after each test, and the program is closed before the second drop.
class MainMenu : public app_testing::ProgramCallTest {
protected:
    void SetUp() override
    {
        ProgramCallTest::SetUp();
        const std::string dir = testing_support::testHome() + "/library";
        for (const char* folder : {"Movies", "Series", "Empty Folder"}) std::filesystem::create_directories(dir + "/" + folder);
        // Movies is the one folder with content; the other two are empty and still have to appear
        // as rows.
        std::ofstream(dir + "/Movies/a.mp4") << "bytes";
        serveLibraryAt(dir);
        // The singletons live as long as the process, so state left by an earlier test would show
        // up in this one's history and download rows.
        resetSharedData();
        OVDownloadManagerRegistry::resetForTesting();
    }
    // Runs on both sides of a test. The file on disk is not touched here: dropping the instances
    // only makes the next use open the store afresh, which one test below relies on.
    static void resetSharedData()
    {
        OVSharedDataStore::resetInstanceForTesting();
        OVSharedDataManager::resetInstanceForTesting();
        OVHistory::resetInstanceForTesting();
    }
    void TearDown() override
    {
        OVFeedback::resetInstanceForTesting();
        // A test that fails between closing the gate and releasing it leaves a request held at the
        // server. Letting it go here comes before the program is closed.
        server.gate("json:listTopLevelItems").release();
        // The root and window go before the singletons are reset, so the menu is no longer there
        // to use them while they are replaced.
        app_testing::closeProgram(root, window);
        resetSharedData();
        OVDownloadManagerRegistry::resetForTesting();
        ProgramCallTest::TearDown();
    }
    // The profile is taken by value, so setting the orientation changes just this launch. The
    // phone tests pass 1 in place of the default 3. A fatal failure inside returns from this
    // helper, not from the test that called it.
    void launch(ui::DeviceProfile profile = ui::DeviceProfile::tablet(), int orientation = 3)
    {
        profile.startOrientation = orientation;
        ASSERT_NO_FATAL_FAILURE(launchToMenu(profile));
    }
    void keep(const std::string& name)
    {
        // Without the environment variable nothing is rendered or written, so these pictures are
        // for looking at and no check depends on them. The variable gives a directory without its
        // closing slash.
        if (const char* dir = std::getenv("OV_KEEP_RENDERS")) ui::Renderer::writePng(*window, std::string(dir) + "/" + name);
    }

    std::shared_ptr<OVTableViewWrapper> wrapper() { return menu->tableViewWrapper(); }
    // The model rows the table shows now, section by section (hidden ones left out).
    std::vector<IndexPath> shownRows()
    {
        // Walks the table's own counts and maps each position back to the model, so a hidden row
        // cannot appear. With the server list up, table row {1, 0} gives {2, 0}, because model
        // section 1 is hidden and takes no table section.
        std::vector<IndexPath> rows;
        auto table = menu->tableView();
        for (int64_t s = 0; s < table->numberOfSections(); ++s)
            for (int64_t r = 0; r < table->numberOfRowsInSection(s); ++r)
                rows.push_back(wrapper()->indexPathFromTableViewIndexPath(IndexPath{s, r}));
        return rows;
    }
    std::vector<int64_t> shownSections()
    {
        // The result is in table order, so comparing it with a list checks both which sections
        // show and their order.
        std::vector<int64_t> sections;
        for (int64_t s = 0; s < menu->tableView()->numberOfSections(); ++s)
            sections.push_back(wrapper()->sectionFromTableViewSection(s));
        return sections;
    }
    std::vector<std::string> headerTitles()
    {
        std::vector<std::string> titles;
        for (int64_t s = 0; s < menu->tableView()->numberOfSections(); ++s) {
            auto header = std::dynamic_pointer_cast<OVHomeTableViewHeaderView>(menu->tableView()->headerViewForSection(s));
            // A section without a header of this type still adds an entry, which keeps the index
            // in the result equal to the table section.
            titles.push_back(header ? header->title() : "(none)");
        }
        return titles;
    }
    std::vector<std::string> folderRows()
    {
        std::vector<std::string> names;
        // The check comes before the conversion on the next line, since a hidden section has no
        // place in the table to convert to.
        if (wrapper()->isSectionHidden(Menu::SectionFolders)) return names;
        const int64_t s = wrapper()->sectionToTableViewSection(Menu::SectionFolders);
        for (int64_t r = 0; r < menu->tableView()->numberOfRowsInSection(s); ++r) {
            auto cell = std::dynamic_pointer_cast<OVMainMenuCell>(menu->tableView()->cellForRow(IndexPath{s, r}));
            // A row whose cell is absent or of another type gives a marker text, so a comparison
            // fails with a readable difference and the row count stays right.
            names.push_back(cell ? cell->title()->text() : "(no cell)");
        }
        return names;
    }
    // Taps the middle of a model row.
    void tapRow(const IndexPath& modelPath)
    {
        auto table = menu->tableView();
        const IndexPath p = wrapper()->indexPathToTableViewIndexPath(modelPath);
        // The row has to be inside the visible part before its rectangle is taken, because the tap
        // goes to a point in the window. Scrolling after measuring would send the tap to the old
        // place.
        table->scrollToRow(p, ui::TableView::ScrollPosition::None, false);
        pump(0);
        // Converting to a null view gives window coordinates, which is what the input simulator
        // taps in.
        const gfx::Rect r = table->convertRectToView(table->rectForRow(p), nullptr);
        input->tap({r.origin.x + r.size.width / 2, r.origin.y + r.size.height / 2});
        pump(0);
    }
    std::shared_ptr<ui::NavigationItem> barItem() { return menu->navigationItem(); }
    // Model sections are 0 for the servers, 1 for the current server's folders, 2 for the device
    // and 3 for the other rows. Sections 0 and 1 take turns, so the two checks here differ in
    // their first number and cannot both hold.
    bool serverListShown() { return shownSections() == std::vector<int64_t>{0, 2, 3}; }
    bool serverMenuShown() { return shownSections() == std::vector<int64_t>{1, 2, 3}; }
};

// The server's handlers use peers a test makes on its stack: the server stops before they go,
// however the test ends.
struct StopFirst {
    // Locals are destroyed in reverse order, so this object must be declared after the peers it
    // protects. Declared before them, it would stop the server when they were already gone.
    peers::MediaServer& server;
    ~StopFirst() { server.stop(); }
};

// A pixel of the window's picture, in points.
testing_support::Pixel windowPixel(ui::Window& window, double x, double y)
{
    // The window is written to a file and read back, so the pixel comes from the finished picture
    // with every layer blended in.
    const auto path = testing_support::artifactsDirectory() + "/main-menu-probe.png";
    ui::Renderer::writePng(window, path);
    cairo_surface_t* surface = cairo_image_surface_create_from_png(path.c_str());
    // The scale is taken from the picture itself, so callers can give points at any screen scale.
    // With a picture twice as wide as the window, point 100.5 becomes pixel 201; fractions left
    // over are cut off.
    const double scale = cairo_image_surface_get_width(surface) / window.bounds().size.width;
    auto p = testing_support::pixelAt(surface, static_cast<int>(x * scale), static_cast<int>(y * scale));
    cairo_surface_destroy(surface);
    std::filesystem::remove(path);
    return p;
}

TEST_F(MainMenu, TheSavedServerLeadsToItsFoldersAndAFolderOpensInTheBrowsePane)
{
    // Saved before the launch, so the menu finds the server in its list when it first loads.
    auto record = typedRecord();
    launch();
    // --- the server list: one row, the device's section, and the two rows always there ---------
    ASSERT_TRUE(serverListShown());
    // Section 3 shows just its rows 3 and 4 while no server is current. Row 3 is the download
    // queue, and rows 1 and 2 join it once a server is chosen.
    EXPECT_EQ(shownRows(), (std::vector<IndexPath>{{0, 0}, {2, 0}, {3, 3}, {3, 4}}));
    // One title for each shown section, so the hidden folder section adds none between the first
    // two.
    EXPECT_EQ(headerTitles(), (std::vector<std::string>{"Servers", OVAppInfo::instance()->deviceName(), "Other"}));
    auto cell = std::dynamic_pointer_cast<OVConnectionCell>(wrapper()->cellForRowAtIndexPath({0, 0}));
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->nameLabel()->text(), "Typed Server");
    EXPECT_EQ(cell->statusLabel()->text(), "Manually configured");
    EXPECT_EQ(barItem()->leftBarButtonItem()->image(), OVStyleKit::imageOfIconAddConnection());
    EXPECT_EQ(barItem()->rightBarButtonItem()->systemItem(), ui::BarButtonItem::SystemItem::Edit);
    auto titleView = std::dynamic_pointer_cast<ui::Label>(barItem()->titleView());
    ASSERT_TRUE(titleView);
    EXPECT_EQ(titleView->text(), "Vesparo HD");
    EXPECT_EQ(menu->tableView()->rectForRow(wrapper()->indexPathToTableViewIndexPath({0, 0})).size.height, 60)
        << "the styled connection-row height";
    keep("main-menu-servers.png");

    // --- tapping the server: the menu switches only once its list has come ----------------------
    server.gate("json:listTopLevelItems").close();
    tapRow({0, 0});
    EXPECT_EQ(OVServer::currentConnection(), record);
    // A count of one waiting request proves that the tap asked the server and that the answer is
    // being held. Without this wait the next check could pass simply because nothing had been
    // asked yet.
    ASSERT_TRUE(waitFor([&] { return server.gate("json:listTopLevelItems").waiting() == 1; }));
    // Half a second of frames gives a switch made too early the time to show itself.
    pump(0.5);
    EXPECT_TRUE(serverListShown()) << "no switch before the list has come";
    server.gate("json:listTopLevelItems").release();
    ASSERT_TRUE(waitFor([&] { return serverMenuShown(); }));
    pump(1);
    // The names come back in alphabetical order, not in the order Movies, Series, Empty Folder in
    // which the directories were made.
    EXPECT_EQ(folderRows(), (std::vector<std::string>{"Empty Folder", "Movies", "Series"}));
    EXPECT_EQ(headerTitles()[0], "Typed Server");
    EXPECT_EQ(shownRows().back(), (IndexPath{3, 4}));
    for (const IndexPath& p : {IndexPath{3, 1}, IndexPath{3, 2}, IndexPath{3, 3}}) EXPECT_FALSE(wrapper()->isRowHiddenAtIndexPath(p));
    EXPECT_TRUE(wrapper()->isRowHiddenAtIndexPath({3, 5})) << "the stylesheet row never shows";
    EXPECT_EQ(barItem()->leftBarButtonItem()->image(), OVStyleKit::imageOfIconDisconnect());
    EXPECT_EQ(barItem()->rightBarButtonItem(), nullptr);
    keep("main-menu-folders.png");

    // --- a folder opens in the browse pane -----------------------------------------------------
    tapRow({1, 1});
    // The tapped path {1, 1} is the second folder row, which the list above shows to be Movies.
    ASSERT_TRUE(root->currentPath());
    auto folder = root->currentPath()->lastFolderSegment();
    ASSERT_TRUE(folder);
    EXPECT_EQ(folder->displayName().value_or(""), "Movies");
    EXPECT_EQ(folder->itemId().value_or(""), peers::Library::itemIdForPath("Movies", true));
    EXPECT_FALSE(wrapper()->indexPathForSelectedRow()) << "every tap ends deselected";

    // --- disconnecting: the browse pane empties, the list comes back after 0.1 s ----------------
    barItem()->leftBarButtonItem()->trigger();
    // The connection, the open path and the bar button change at once, while the sections stay as
    // they were until the delay has run out. The checks before the first `pump` rely on that
    // order.
    EXPECT_EQ(OVServer::currentConnection(), nullptr);
    EXPECT_EQ(root->currentPath(), nullptr);
    EXPECT_EQ(barItem()->rightBarButtonItem()->systemItem(), ui::BarButtonItem::SystemItem::Edit);
    EXPECT_TRUE(serverMenuShown()) << "the list waits 0.1 s";
    // The first step reaches the 0.1 s delay, and the longer one gives the change of sections time
    // to finish before the table is read.
    pump(0.1);
    pump(1);
    EXPECT_TRUE(serverListShown());
    EXPECT_FALSE(menu->topLevelItems());
}

// A home sub-screen with a plain view.
class SubScreen : public OVViewControllerWithNavigationItem {
public:
    // The view only has to exist for the home stack to show it; the test supplies the navigation
    // item separately.
    void loadView() override { setView(std::make_shared<ui::View>(gfx::Rect{0, 0, 300, 768})); }
};

// Goes through the three rows in one launch. Each round has to end back on the menu, because the
// next round taps a row of it.
TEST_F(MainMenu, TheHistoryAndQueueRowsOpenTheirScreensOverTheMenu)
{
    typedRecord();
    launch();
    tapRow({0, 0});
    ASSERT_TRUE(waitFor([&] { return serverMenuShown(); }));
    pump(1);
    auto home = OVHomeController::instance();
    // The class name serves three times: as the expected type of the top screen, as the trace
    // shown on a failure and as part of the picture's file name.
    for (const auto& [row, name] : {std::pair{Menu::RowHistory, "OVHistoryController"},
                                    std::pair{Menu::RowConversionQueue, "OVConversionQueueController"},
                                    std::pair{Menu::RowDownloadQueue, "OVDownloadQueueController"}}) {
        SCOPED_TRACE(name);
        tapRow({Menu::SectionOther, row});
        pump(1);
        pump(1);
        auto top = home->viewStack()->topViewController();
        ASSERT_TRUE(top);
        EXPECT_STREQ(top->className(), name);
        keep(std::string("main-menu-") + name + ".png");
        // Each screen's toolbar shows the home background through an overlay behind its controls.
        std::shared_ptr<ui::View> toolbar;
        // The three screens are matched one type at a time to reach their toolbars. A screen of
        // another type leaves the pointer empty and stops the test at the check below.
        if (auto s = std::dynamic_pointer_cast<OVHistoryController>(top)) toolbar = s->toolbar();
        if (auto s = std::dynamic_pointer_cast<OVConversionQueueController>(top)) toolbar = s->toolbar();
        if (auto s = std::dynamic_pointer_cast<OVDownloadQueueController>(top)) toolbar = s->toolbar();
        ASSERT_TRUE(toolbar);
        ASSERT_FALSE(toolbar->subviews().empty());
        // The first subview is the one drawn behind its siblings, so the overlay has to hold that
        // place to stay under the controls.
        auto overlay = std::dynamic_pointer_cast<OVHomeBackgroundOverlayView>(toolbar->subviews().front());
        ASSERT_TRUE(overlay);
        // A frame equal to the toolbar's bounds means that the overlay covers it from edge to
        // edge.
        EXPECT_EQ(overlay->frame(), toolbar->bounds());
        home->popController();
        pump(1);
        pump(1);
        EXPECT_EQ(home->viewStack()->topViewController(), menu);
    }
}

// Covers the menu with another screen, adds a server meanwhile, and compares the menu's copy of
// the list before and after it comes back.
TEST_F(MainMenu, TheMenuHearsTheConnectionManagerOnlyWhileItIsOnScreen)
{
    typedRecord();
    launch();
    ASSERT_EQ(menu->connections().size(), 1u);
    auto home = OVHomeController::instance();
    auto sub = std::make_shared<SubScreen>();
    // Set before the push, because the home's navigation bar takes its top item from the
    // controller on top.
    sub->setNavigationItem(std::make_shared<ui::NavigationItem>());
    home->pushController(sub, true);
    pump(1);
    pump(1);
    ASSERT_EQ(home->viewStack()->topViewController(), sub);
    EXPECT_EQ(home->navigationBar()->topItem(), sub->navigationItem());
    ASSERT_TRUE(barItem()->backBarButtonItem());
    EXPECT_EQ(barItem()->backBarButtonItem()->title().value_or(""), "Home") << "what the screen above shows to go back";
    // The connection manager gains a second server while the menu is covered. The menu's count
    // stays at 1 until it appears again, when it reads the list anew and reaches 2.
    discoveredRecord();
    pump(0);
    EXPECT_EQ(menu->connections().size(), 1u) << "not listening while covered";
    home->popController();
    pump(1);
    pump(1);
    EXPECT_EQ(home->viewStack()->topViewController(), menu);
    EXPECT_EQ(menu->connections().size(), 2u) << "the whole list again on appearing";
    EXPECT_EQ(shownRows().front(), (IndexPath{0, 0}));
    EXPECT_EQ(menu->tableView()->numberOfRowsInSection(0), 2);
}

TEST_F(MainMenu, TheFirstSyncRestoresTheLastPlaceVisitedUnlessAPlaceIsOpen)
{
    typedRecord();
    launch();
    tapRow({0, 0});
    ASSERT_TRUE(waitFor([&] { return serverMenuShown(); }));
    auto manager = OVSynchronizedSharedDataManager::instance();
    // The notification must still be unfired here, or the call below would not be the first sync.
    ASSERT_FALSE(manager->didFireFirstSyncNotification());
    auto movies = OVItemPath::make({OVItemPathSegment::segmentWithItemId(peers::Library::itemIdForPath("Movies", true), "Movies")});
    // The visit is written straight to the history and no folder is opened, so the current path
    // stays null and whatever sets it later must be the sync.
    OVHistory::history()->didVisitItem(movies);
    // The visit does not have to be readable as soon as the call returns, so the test waits before
    // it depends on it.
    ASSERT_TRUE(waitFor([&] { return OVHistory::history()->lastVisitedItem() != nullptr; }));
    ASSERT_EQ(root->currentPath(), nullptr);
    manager->fireFirstSyncNotification();
    ASSERT_TRUE(manager->didFireFirstSyncNotification()) << "the shared data of this server and user are in use";
    // Checked with no wait after the notification: with the store already open, the place is
    // restored within the call itself. The next test covers the case where it cannot be.
    ASSERT_TRUE(root->currentPath());
    EXPECT_EQ(root->currentPath()->lastFolderSegment()->displayName().value_or(""), "Movies");
}

// A first sync that comes before anything opened the shared store (with the first piece of the manager
// state at launch) does not open it on the main thread: the place is restored once it has opened.
TEST_F(MainMenu, AFirstSyncBeforeTheStoreIsOpenRestoresThePlaceOnceItHasOpenedOffTheMainThread)
{
    typedRecord();
    launch();
    tapRow({0, 0});
    ASSERT_TRUE(waitFor([&] { return serverMenuShown(); }));
    auto manager = OVSynchronizedSharedDataManager::instance();
    auto movies = OVItemPath::make({OVItemPathSegment::segmentWithItemId(peers::Library::itemIdForPath("Movies", true), "Movies")});
    OVHistory::history()->didVisitItem(movies);
    ASSERT_TRUE(waitFor([&] { return OVHistory::history()->lastVisitedItem() != nullptr; }));
    // The file stays; the process forgets it had it open, as at the next launch.
    OVSharedDataStore::resetInstanceForTesting();
    ASSERT_EQ(root->currentPath(), nullptr);
    {
        // While this object lives, the opening of the store is held back. The sync has to return
        // with its flag set and no path restored; had it opened the store on this thread,
        // `release` would report false.
        testing_support::SharedStoreOpeningHeld held;
        manager->fireFirstSyncNotification();
        EXPECT_TRUE(manager->didFireFirstSyncNotification());
        EXPECT_EQ(root->currentPath(), nullptr);
        EXPECT_TRUE(held.release()) << "the first sync opened the shared store on the main thread";
    }
    // With the hold gone, the opening can finish and the path arrives later, so this needs a wait
    // where the previous test needed none.
    ASSERT_TRUE(waitFor([&] { return root->currentPath() != nullptr; }));
    EXPECT_EQ(root->currentPath()->lastFolderSegment()->displayName().value_or(""), "Movies");
}

TEST_F(MainMenu, TheConversionRowFollowsTheServersQueueOnTheManagerState)
{
    peers::ItemDownloads downloads(server);
    peers::ManagerStateControl serverState(server);
    peers::Conversions conversions(server, serverState, downloads);
    // Declared after the three peers, so at the end of the test it is destroyed first and the
    // server's handlers stop while the peers still exist.
    StopFirst stopFirst{server};
    typedRecord();
    launch();
    OVLaunchServices::shared().createManagerState();
    tapRow({0, 0});
    ASSERT_TRUE(waitFor([&] { return serverMenuShown(); }));
    // The row is fed by the manager state, so the queue is filled only once that is connected.
    ASSERT_TRUE(waitFor([&] { return OVManagerState::instance()->isConnected(); }));
    pump(1);
    // Looks the cell up on each call, since a reload may put a different cell in the row and a
    // kept pointer would go on showing old text.
    auto row = [&] { return std::dynamic_pointer_cast<OVMainMenuCell>(wrapper()->cellForRowAtIndexPath({3, 2})); };
    ASSERT_TRUE(row());
    EXPECT_EQ(row()->title()->text(), "Conversion Queue");
    // One finished (1200 bytes in the end), one converting (2000 expected), three waiting.
    conversions.enqueue("t1", 1000, 1200);
    for (const char* id : {"t2", "t3", "t4", "t5"}) conversions.enqueue(id, 2000, 2100);
    // Finishes t1, which leaves t2 as the current file and t3 to t5 waiting.
    conversions.finishCurrent();
    // At exactly 0.05 the current file counts by its expected size: 1200 of 1200 + 2000 + 3 × 2000.
    conversions.setProgress(0.05, 500);
    // One finished file plus the current one gives 2, out of 5 queued. The title and the progress
    // are awaited together so that a title that changes first does not end the wait early.
    ASSERT_TRUE(waitFor([&] { return row()->title()->text() == "Converting File 2 of 5" && row()->progress() > 0; }));
    // 1200 / 9200 is about 0.130. If the 500 written bytes were already counted at 0.05, the size
    // would be estimated as 500 / 0.05 = 10000 and the result would be 1700 / 17200, about 0.099,
    // well outside the tolerance.
    EXPECT_NEAR(row()->progress(), 1200.0 / 9200, 1e-4);
    EXPECT_EQ(row()->details()->text(), "");
    // Past 0.05 by what it wrote: 1200 + 1000 of 1200 + 1000 / 0.5 + 6000.
    conversions.setProgress(0.5, 1000);
    // 1000 / 0.5 gives 2000, the same as the expected size, so the total stays at 9200 and only
    // the finished part grows: 2200 / 9200 is about 0.239.
    EXPECT_TRUE(waitFor([&] { return std::abs(row()->progress() - 2200.0 / 9200) < 1e-4; }));
}

TEST_F(MainMenu, TheFeedbackRowShowsWithThePromptAndItsAnswersSwapTheCell)
{
    typedRecord();
    launch();
    tapRow({0, 0});
    ASSERT_TRUE(waitFor([&] { return serverMenuShown(); }));
    pump(1);
    const IndexPath feedbackRow{Menu::SectionOther, Menu::RowFeedback};
    ASSERT_FALSE(wrapper()->isRowHiddenAtIndexPath(feedbackRow)) << "a server is current";
    // Measures the row afresh at each call. The row counts as shown throughout this test, and it
    // is a height of 0 that keeps it out of sight.
    auto height = [&] {
        return menu->tableView()->rectForRow(wrapper()->indexPathToTableViewIndexPath(feedbackRow)).size.height;
    };
    auto shownCell = [&] { return wrapper()->cellForRowAtIndexPath(feedbackRow); };
    EXPECT_EQ(height(), 0) << "no prompt before the launch starts one";
    // The launch's slot starts the prompt; it shows after an hour of use.
    auto& start = OVLaunchServices::shared().startFeedback;
    ASSERT_TRUE(start);
    start();
    // 118 steps of 30 s make 3540 s, or 59 minutes, just short of the hour.
    for (int i = 0; i < 59 * 2; ++i) pump(30);
    EXPECT_EQ(height(), 0) << "hidden before the hour";
    // Four more steps add 120 s and bring the total to 3660 s, past the 3600 s at which the prompt
    // appears.
    for (int i = 0; i < 4; ++i) pump(30);
    ASSERT_TRUE(OVFeedback::instance()->visible());
    pump(1);
    EXPECT_GT(height(), 40) << "the row grows to the question's height";
    EXPECT_EQ(shownCell(), std::static_pointer_cast<ui::TableCell>(menu->feedbackCell()));
    keep("main-menu-feedback.png");

    // "Love it" swaps the question for the rating offer, "Hate it" for the e-mail offer.
    struct Case {
        bool loveIt;
        int state;
    };
    // State 0 is the question, 1 the rating offer and 2 the e-mail offer. Each round starts from
    // the question again, so the second case does not depend on the answer given in the first.
    for (const Case c : {Case{true, 1}, Case{false, 2}}) {
        menu->requestReload();
        EXPECT_EQ(menu->feedbackState(), 0) << "a reload asks the question again";
        // Resetting the state does not by itself prove that the table shows the question cell, so
        // the table is reloaded before a button in that cell is tapped.
        menu->tableView()->reloadData();
        pump(1);
        // The reload asks the server for the top-level folders again; its answer reloads the table, and
        // one that lands between touch-down and touch-up cancels the touch, as it would under a finger.
        // A slow answer can do that, so a tap that changed nothing is made again.
        for (int attempt = 0; attempt < 5 && menu->feedbackState() != c.state; ++attempt) {
            // Waits only ahead of a repeat, so that an answer still on its way can land before the
            // next touch.
            if (attempt > 0) settle(0.2);
            auto question = menu->feedbackCell();
            auto button = c.loveIt ? question->loveItButton() : question->hateItButton();
            // Measured anew in each attempt, because a reload between two taps may have moved the
            // button.
            const gfx::Rect r = button->convertRectToView(button->bounds(), nullptr);
            input->tap({r.origin.x + r.size.width / 2, r.origin.y + r.size.height / 2});
            pump(1);
        }
        EXPECT_EQ(menu->feedbackState(), c.state);
        std::shared_ptr<ui::TableCell> offer = c.loveIt
            ? std::static_pointer_cast<ui::TableCell>(menu->goodFeedbackCell())
            : std::static_pointer_cast<ui::TableCell>(menu->badFeedbackCell());
        EXPECT_EQ(shownCell(), offer);
        // The row must take the height of the offer now shown; keeping the question's height would
        // fail here unless the two happened to be equal.
        EXPECT_EQ(height(), std::static_pointer_cast<OVBaseFeedbackCell>(offer)->heightForTableView(*menu->tableView()));
    }
    // An ended prompt gives the row back its zero height.
    OVFeedback::instance()->dismiss();
    pump(1);
    EXPECT_EQ(height(), 0);
}

TEST_F(MainMenu, TheDownloadRowFollowsTheDownloadManagers)
{
    peers::ItemDownloads downloads(server);
    // Each item is 2 << 20 = 2097152 bytes, far beyond the point where the transfers stall.
    for (const char* id : {"v-1", "v-2", "v-3"}) downloads.addVirtualItem(id, 2 << 20);
    // Each transfer stops after 262144 bytes, an eighth of its item, so none can finish and the
    // count of running files holds still while the row is read.
    downloads.setMode(peers::DownloadMode::stallAt(256 * 1024));
    StopFirst stopFirst{server};
    auto record = typedRecord(server.pin());
    auto manager = OVDownloadManager::managerForConnection(record);
    ASSERT_TRUE(manager);
    launch();
    auto row = [&] { return std::dynamic_pointer_cast<OVMainMenuCell>(wrapper()->cellForRowAtIndexPath({3, 3})); };
    ASSERT_TRUE(row());
    EXPECT_EQ(row()->title()->text(), "Download Queue");
    for (const char* id : {"v-1", "v-2", "v-3"}) ASSERT_TRUE(manager->downloadItemWithId(id, std::string(id) + ".mp4"));
    // Two transfers run per server; the third waits.
    ASSERT_TRUE(waitFor([&] { return row()->title()->text() == "Downloading 2 Files of 3"; }))
        << row()->title()->text();
    EXPECT_EQ(row()->details()->text(), "");
    // Pausing changes the details text, which was empty while the transfers ran.
    manager->setPaused(true);
    ASSERT_TRUE(waitFor([&] { return row()->details()->text() == "Paused"; })) << row()->details()->text();
    // The stalled transfers would not end by themselves, so the session is cancelled before the
    // server stops and the fixture closes the program.
    manager->urlSession()->invalidateAndCancel();
}

TEST_F(MainMenu, AFailedListWithoutAListDisconnectsWithTheStandardAlertAndAStaleAnswerIsDropped)
{
    typedRecord();
    launch();
    server.setMethodMode("listTopLevelItems", peers::JsonAnswer::error(7, std::string("The library is being moved")));
    tapRow({0, 0});
    // The menu had no folder list yet when the request failed, so it has nothing to show for this
    // server and leaves it.
    ASSERT_TRUE(waitFor([&] { return OVServer::currentConnection() == nullptr; }));
    pump(0.1);
    pump(1);
    EXPECT_TRUE(serverListShown());
    ASSERT_TRUE(waitFor([&] { return alertsTitled("Error") == 1; }));
    EXPECT_EQ(front()->message(), "The library is being moved") << "the server's text, as it stands";
    // Clears the alert so that the second half starts without it and its taps reach the menu.
    ui::AlertPresenter::shared().reset();

    // An answer held back until the user has left the server is not shown for no server.
    server.setMethodMode("listTopLevelItems", std::nullopt);
    server.gate("json:listTopLevelItems").close();
    tapRow({0, 0});
    ASSERT_TRUE(waitFor([&] { return server.gate("json:listTopLevelItems").waiting() == 1; }));
    // The user leaves while the request is still held, so its answer will arrive when no server is
    // current.
    menu->disconnect();
    pump(0.1);
    server.gate("json:listTopLevelItems").release();
    // Two logged calls are the failed one and the held one, and no waiting request means that the
    // gate has let the answer through. Checking the menu sooner could pass without the stale
    // answer having been sent.
    ASSERT_TRUE(waitFor([&] { return server.log().count("/json-1.0") >= 2 && server.gate("json:listTopLevelItems").waiting() == 0; }));
    settle(0.5);
    pump(1);
    EXPECT_TRUE(serverListShown());
    EXPECT_FALSE(menu->topLevelItems());
    EXPECT_EQ(barItem()->rightBarButtonItem()->systemItem(), ui::BarButtonItem::SystemItem::Edit);
}

// Drives the table's delegate and data source directly for the rules and changes, and uses the
// real bar button to enter and leave editing.
TEST_F(MainMenu, EditingDeletesAndMovesThroughTheConnectionManagerButNeverDeletesAServerSeenNearby)
{
    auto found = discoveredRecord();  // seen on the local network now
    auto typed = typedRecord();       // added later: listed first
    launch();
    ASSERT_EQ(menu->connections().size(), 2u);
    EXPECT_EQ(menu->connections()[0], typed);
    auto table = menu->tableView();
    // The delegate and data source take table paths, so each model row is converted before it is
    // passed to them.
    auto tableRow = [&](int64_t row) { return wrapper()->indexPathToTableViewIndexPath({0, row}); };

    barItem()->rightBarButtonItem()->trigger();  // Edit
    EXPECT_TRUE(table->isEditing());
    EXPECT_EQ(barItem()->rightBarButtonItem()->systemItem(), ui::BarButtonItem::SystemItem::Done);
    EXPECT_EQ(barItem()->leftBarButtonItem()->image(), OVStyleKit::imageOfIconAddConnection());
    auto delegate = table->tableDelegate();
    auto source = table->dataSource();
    EXPECT_EQ(delegate->editingStyleForRow(*table, tableRow(0)), ui::TableCell::EditingStyle::Delete);
    EXPECT_EQ(delegate->editingStyleForRow(*table, tableRow(1)), ui::TableCell::EditingStyle::None) << "seen nearby";
    // A server seen nearby cannot be deleted but can still be moved, so the two rules must be kept
    // apart.
    EXPECT_TRUE(source->canMoveRow(*table, tableRow(1)));

    // Proposed targets stay inside the list.
    struct Move {
        IndexPath proposed, expected;
    };
    // With two servers the last valid row is 1. A target past the end, such as {0, 5}, and targets
    // in later sections such as {2, 0} are all brought back to {0, 1}.
    for (const Move& m : {Move{{0, 1}, {0, 1}}, Move{{0, 5}, {0, 1}}, Move{{1, 0}, {0, 1}}, Move{{2, 0}, {0, 1}}})
        EXPECT_EQ(delegate->targetIndexPathForMove(*table, {0, 0}, m.proposed), m.expected)
            << m.proposed.section << "/" << m.proposed.row;

    // A move reaches the manager (and its saved order) and the menu's copy.
    source->moveRow(*table, tableRow(0), tableRow(1));
    // Both lists are checked because the menu keeps its own copy; if only one of them moved the
    // row, a later delete by index could hit the other server.
    EXPECT_EQ(OVConnectionManager::instance()->connections()[0], found);
    EXPECT_EQ(menu->connections()[0], found);
    barItem()->rightBarButtonItem()->trigger();  // Done
    EXPECT_FALSE(table->isEditing());

    // A delete goes to the manager; the row goes when the manager reports it.
    source->commitEditingStyle(*table, ui::TableCell::EditingStyle::Delete, tableRow(1));
    pump(0);
    pump(1);
    EXPECT_EQ(OVConnectionManager::instance()->connections().size(), 1u);
    EXPECT_EQ(menu->connections(), (std::vector<std::shared_ptr<OVConnectionConfiguration>>{found}));
    EXPECT_EQ(shownRows().front(), (IndexPath{0, 0}));
    EXPECT_EQ(table->numberOfRowsInSection(0), 1);
}

TEST_F(MainMenu, WithoutServersTheNoConnectionRowShowsAtItsMeasuredHeightWithoutADeleteControl)
{
    launch(ui::DeviceProfile::phone(), 1);
    ASSERT_TRUE(serverListShown());
    // The placeholder has model row -1, so it never shares an index with a real server, whose rows
    // start at 0.
    EXPECT_EQ(shownRows().front(), (IndexPath{0, -1}));
    auto table = menu->tableView();
    const auto placeholder = wrapper()->indexPathToTableViewIndexPath({0, -1});
    EXPECT_EQ(table->cellForRow(placeholder), menu->noConnectionCell());
    const double height = table->rectForRow(placeholder).size.height;
    // The table's row height has to match what the cell measures for this table's width, since the
    // explanation wraps.
    EXPECT_EQ(height, menu->noConnectionCell()->heightForTableView(*table));
    EXPECT_GT(height, 100) << "title and the wrapped explanation";
    // All of its text in paragraphs 8 points apart.
    for (const auto* text : {&menu->noConnectionCell()->label()->attributedText(), &menu->noConnectionCell()->titleLabel()->attributedText()}) {
        ASSERT_FALSE(text->runs().empty());
        for (const auto& run : text->runs()) {
            // A run has the same attributes over its whole length, so reading the style at its
            // first character covers the run.
            const auto* style = text->attribute<gfx::ParagraphStyle>(gfx::kParagraphStyleAttributeName, run.range.location);
            ASSERT_TRUE(style);
            EXPECT_EQ(style->paragraphSpacing, 8);
        }
    }
    // The placeholder stands for no server, so there is nothing behind it to delete or move.
    EXPECT_EQ(table->tableDelegate()->editingStyleForRow(*table, placeholder), ui::TableCell::EditingStyle::None);
    EXPECT_FALSE(table->dataSource()->canMoveRow(*table, placeholder));
    keep("main-menu-phone-empty.png");

    // A server added while none is current takes the top row.
    auto typed = typedRecord();
    // The new server reaches the table through the manager's notice; row -1 then gives way to row
    // 0.
    pump(0);
    pump(1);
    EXPECT_EQ(shownRows().front(), (IndexPath{0, 0}));
    EXPECT_EQ(menu->connections().front(), typed);
}

// The panel reads in one family, the system font's, at the sizes and weights of its runs: the
// emphasised names and the footnote are named Helvetica Neue faces, which draw in that family.
TEST_F(MainMenu, TheNoServersPanelReadsInTheSystemFamilyThroughout)
{
    // Launched with no saved server, which is what brings up the panel under test.
    launch(ui::DeviceProfile::phone(), 1);
    ASSERT_TRUE(serverListShown());
    auto cell = menu->noConnectionCell();
    // One entry for each run in reading order, the title first and then the body. The texts are
    // split where the font changes, so joining or dividing a run in the panel changes the count
    // and the entries must follow.
    const struct {
        const char* text;  // nullptr: the web address
        const char* font;
        double size;
        int weight;
    } expected[] = {
        {"No Servers Found", ".SystemFont-Bold", 17, gfx::Font::Bold},
        {"Did you download and install ", ".SystemFont", 16, gfx::Font::Regular},
        {"Vesparo Server HD*", "HelveticaNeue-Medium", 16, gfx::Font::Medium},
        {" on your computer?\nPlease see ", ".SystemFont", 16, gfx::Font::Regular},
        {nullptr, "HelveticaNeue-Medium", 16, gfx::Font::Medium},
        {" for more information.\n", ".SystemFont", 16, gfx::Font::Regular},
        {"*Vesparo HD requires Vesparo Server HD, it can not connect to the original Vesparo Server.", "HelveticaNeue",
         12, gfx::Font::Regular},
    };
    std::vector<std::pair<std::string, gfx::Font>> runs;
    // The title label comes before the body label, matching the order of the expected entries.
    for (const auto* text : {&cell->titleLabel()->attributedText(), &cell->label()->attributedText()})
        for (const auto& run : text->runs()) {
            const auto* font = text->attribute<gfx::Font>(gfx::kFontAttributeName, run.range.location);
            ASSERT_TRUE(font);
            runs.emplace_back(text->string().substr(run.range.location, run.range.length), *font);
        }
    // Fatal on purpose of the loop below, which uses one index for both lists and must not run
    // past the shorter one.
    ASSERT_EQ(std::size(expected), runs.size());
    // The family that draws the system font here, as the platform's font mapping gives it.
    const std::string systemFamily = "DejaVu Sans";
    for (size_t i = 0; i < runs.size(); ++i) {
        const auto& [text, font] = runs[i];
        // The entry without a text skips just this comparison; its font, size and weight are still
        // checked.
        if (expected[i].text) EXPECT_EQ(expected[i].text, text);
        EXPECT_EQ(expected[i].font, font.name()) << text;
        // The font keeps the name it was asked for, while the platform family says what really
        // draws it. So differing names are expected above and one family here.
        EXPECT_EQ(systemFamily, font.platformFamily()) << text << " in " << font.name();
        EXPECT_EQ(expected[i].size, font.pointSize()) << text;
        EXPECT_EQ(expected[i].weight, font.weight()) << text;
    }
    keep("main-menu-phone-no-servers.png");
}

TEST_F(MainMenu, TheMenuOverTheHomeBackgroundShowsThePictureThroughTheHeadersAndTheBar)
{
    typedRecord();
    launch();
    auto home = OVHomeController::instance();
    auto background = home->backgroundView();
    ASSERT_TRUE(background->image()) << "the stylesheet's picture";
    // The picture is cut at the window's height + 200 (the tablet's window: 768 × 1024).
    EXPECT_EQ(background->image()->size(), (gfx::Size{1024, 1224}));
    keep("main-menu-home-1024x768.png");

    // A header: the picture's pixel under it, tinted by the background's tint at the header's
    // alpha; the picture at full strength under the bar, tinted once more.
    auto header = menu->tableView()->headerViewForSection(0);
    ASSERT_TRUE(header);
    // The header's rectangle is taken in window coordinates, the same ones `windowPixel` uses.
    const gfx::Rect h = header->convertRectToView(header->bounds(), nullptr);
    ASSERT_GT(h.size.height, 0);
    const double x = h.origin.x + h.size.width / 2, y = h.origin.y + h.size.height / 2;
    // Reads the picture at the window's own coordinates, which is right as long as it is laid out
    // from the window's top left corner at one pixel to a point.
    auto bare = testing_support::pixelAt(*background->image(), x, y);
    const gfx::Color tint = background->overlayTintColor();
    const double alpha = background->overlayAlpha();
    // Plain source-over mixing: 0.8 laid over 0.2 at a strength of 0.25 gives 0.2 + 0.15 = 0.35.
    auto blend = [](double under, double over, double a) { return over * a + under * (1 - a); };
    // Under the header: the home background's own picture with the menu's clear table, then the
    // overlay's picture at `alpha`, then the strip's tint.
    auto expect = [&](int channel, double tintChannel) {
        const double picture = channel / 255.0;
        // Mixing a value with itself returns that value at any strength, so `alpha` has no effect
        // while the two pictures line up. An overlay drawn out of place would show a different
        // pixel here and fail the comparison.
        const double overlay = blend(picture, picture, alpha);  // the same picture lined up
        // Only the tint changes the colour: a channel of 100 under a tint channel of 0 at half
        // strength comes out as 50.
        return static_cast<int>(std::lround(255 * blend(overlay, tintChannel, tint.alpha)));
    };
    auto shown = windowPixel(*window, x, y);
    const testing_support::Pixel expected{expect(bare.r, tint.red), expect(bare.g, tint.green), expect(bare.b, tint.blue), 255};
    EXPECT_TRUE(testing_support::pixelNear(shown, expected, 6))
        << "header at " << x << "," << y;
    // The title strip and the clear gap: a header without a button has no gap.
    auto typedHeader = std::dynamic_pointer_cast<OVHomeTableViewHeaderView>(header);
    // The gap is where the header leaves out its tint beside a button, so without a button its
    // width has to be zero.
    EXPECT_EQ(typedHeader->backgroundTintSpace()->frame().size.width, 0);
}

}  // namespace
