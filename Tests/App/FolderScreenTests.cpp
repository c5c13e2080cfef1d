// The folder screen against the local media server, on a library the test makes (a folder with
// videos and a sub-folder, an empty folder, a folder of many videos, and an id the server does not
// know): the list's rows per holder state and their heights, the search row's snapping and
// filtering, refresh, swipe buttons, the deletion of a row (also when the rows changed meanwhile),
// the active marker; the grid's frames and insets at tablet widths and below a folder column, its
// stale index paths and its selection gate; the bubble's frame, timings, and what it holds while
// up; the folder options saved at once and applied to the list; the main road through the root.

#include "App/Wiring.h"

#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/Console.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Foundation/UserDefaults.h"
#include "Platform/Graphics/Context.h"
#include "Platform/Network/DnsSd.h"
#include "Platform/UI/ActionSheet.h"
#include "Platform/UI/Alert.h"
#include "Platform/UI/CollectionCell.h"
#include "Platform/UI/ImageView.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/PresentationRegistry.h"
#include "Platform/UI/Screen.h"
#include "Platform/UI/SearchBar.h"
#include "Platform/UI/SegmentedControl.h"
#include "Platform/UI/Switch.h"
#include "Platform/UI/Window.h"
#include "Source/browse/OVBrowseController.h"
#include "Source/browse/OVBrowseControllerGrid.h"
#include "Source/browse/OVBrowseControllerList.h"
#include "Source/browse/OVBrowseControllerListTableView.h"
#include "Source/browse/OVBrowseErrorCollectionViewCell.h"
#include "Source/browse/OVBrowseErrorTableViewCell.h"
#include "Source/browse/OVBrowsePlaceholderCollectionViewCell.h"
#include "Source/browse/OVBubbleViewWithController.h"
#include "Source/browse/OVFolderItemCollectionViewCell.h"
#include "Source/browse/OVFolderOptionsController.h"
#include "Source/browse/OVGridLayout.h"
#include "Source/browse/OVItemActions.h"
#include "Source/browse/OVRootController.h"
#include "Source/browse/OVRootControllerFront.h"
#include "Source/browse/OVVideoItemTableViewCell.h"
#include "Source/connection/OVAppInfo.h"
#include "Source/connection/OVConnectionConfiguration.h"
#include "Source/connection/OVConnectionManager.h"
#include "Source/connection/OVManagerState.h"
#include "Source/connection/OVServer.h"
#include "Source/connection/OVServerAddress.h"
#include "Source/core/OVLaunchServices.h"
#include "Source/core/OVMainWindow.h"
#include "Source/downloads/OVDownloadManager.h"
#include "Source/downloads/OVDownloadManagerRegistry.h"
#include "Source/media/OVHistory.h"
#include "Source/media/OVItemHolder.h"
#include "Source/media/OVItemPlaybackStateManager.h"
#include "Source/media/OVLastPositionManager.h"
#include "Source/media/OVSharedDataManager.h"
#include "Source/media/OVSharedDataStore.h"
#include "Source/media/OVItemPath.h"
#include "Source/media/OVItemPathSegment.h"
#include "Source/media/OVSortOptions.h"
#include "Source/media/OVSynchronizedSharedDataManager.h"
#include "Source/media/Orvane_OVItem.h"
#include "Source/ui-framework/OVRootUIViewController.h"
#include "Source/ui-framework/OVSimpleViewControllerTransition.h"
#include "Source/ui-framework/OVStatusBarManager.h"
#include "Source/ui-framework/OVSwipeableTableViewCellButton.h"
#include "Source/ui-framework/OVViewStack.h"
#include "Source/ui-framework/OVViewSwitcher.h"
#include "Source/widgets/OVVideoInfoLabel.h"
#include "Tests/Peers/MediaServer/JsonMethods.h"
#include "Tests/Peers/MediaServer/ManagerState.h"
#include "Tests/Peers/MediaServer/MediaServer.h"
#include "Tests/Peers/MediaServer/SharedData.h"
#include "Tests/App/ProgramScreenFixture.h"
#include "Tests/Support/TestHelpers.h"
#include "Tests/Support/TestHome.h"
#include "Tests/Support/Appearance.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>

namespace {

using testing_support::ScreenSpec;
using testing_support::appear;

// --- the grid's arithmetic, from the worked examples of a 170-pt video tile -----------------------------

TEST(GridArithmetic, SpacingColumnsAndFolderWidthsFollowTheWidth)
{
    struct Case {
        double width, videoWidth;
        double spacing;
        int folderColumns;
        double folderWidth;
    };
    const Case cases[] = {
        {768, 170, 18, 2, 357},                 // ceil(88 / 5) = 18, even
        {1024, 170, 30, 3, (1024 - 120) / 3.0},  // ceil(174 / 6) = 29, odd: 30
        // Below one folder column the grid still has one, rather than dividing by none:
        // n = floor(250 / 180) = 1, s = ceil(80 / 2) = 40.
        {250, 170, 40, 1, 170},
        {0, 170, 0, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        EXPECT_EQ(OVBrowseControllerGrid::spacingForWidth(c.width, c.videoWidth), c.spacing);
        EXPECT_EQ(OVBrowseControllerGrid::folderColumnsForWidth(c.width), c.folderColumns);
        const double w = OVBrowseControllerGrid::folderTileWidth(c.width, c.spacing);
        EXPECT_TRUE(std::isfinite(w));
        EXPECT_NEAR(w, c.folderWidth, 0.01);
    }
    // A spacing wider than the grid never gives a negative tile.
    EXPECT_EQ(OVBrowseControllerGrid::folderTileWidth(20, 30), 0);
}

// --- the screens against the media server ----------------------------------------------------------------

class FolderScreen : public app_testing::ProgramScreen {
protected:
    void SetUp() override
    {
        ProgramScreen::SetUp();
        net::DnsSd::resetForTesting();
        OVConnectionManager::resetSharedForTesting();
        OVServer::resetForTesting();
        ui::AlertPresenter::shared().reset();
        resetShellState();
        resetSharedData();
        const std::string dir = testing_support::testHome() + "/folder-library";
        std::filesystem::create_directories(dir + "/Movies/Extras");
        std::filesystem::create_directories(dir + "/Empty");
        std::filesystem::create_directories(dir + "/Many");
        // Real videos: the server describes each file as it is, and a row's tags wait for its details.
        ASSERT_FALSE(testing_support::tenSecondClip().empty());
        for (const char* file : {"Movies/Clip A.mp4", "Movies/Clip B.mkv", "Movies/Clip C.mp4", "Movies/Extras/Bonus.mp4"})
            std::filesystem::copy_file(testing_support::tenSecondClip(), dir + "/" + file);
        for (int i = 0; i < 40; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "Many/Video %02d.mp4", i);
            std::ofstream(dir + "/" + name) << "bytes " << i;
        }
        library = std::make_shared<peers::Library>(dir);
        peers::installLibraryMethods(server, library);
        server.start();
        record = std::make_shared<OVConnectionConfiguration>();
        record->setConnectionId("conn-folder-screen");
        record->setDisplayName("Folder Server");
        record->setConnectionType(OVConnectionConfiguration::kConnectionTypeCustom);
        record->setCustomAddress(OVServerAddress::addressWithHostName("127.0.0.1", server.port()));
        OVConnectionManager::instance()->addConnection(record);
        OVServer::setCurrentConnection(record);
    }
    void TearDown() override
    {
        closeWindow();
        root.reset();
        screens.clear();
        OVRootUIViewController::setInterfaceOrientationObserver({});
        OVServer::setCurrentConnection(nullptr);
        fnd::RunLoop::main().runUntil([] { return false; }, 0.05);
        OVManagerState::resetSharedForTesting();
        server.stop();
        serverState.reset();
        OVServer::resetForTesting();
        OVConnectionManager::resetSharedForTesting();
        resetShellState();
        resetSharedData();
        ProgramScreen::TearDown();
    }
    // The shared data (sort options among it), the history and the download managers start afresh.
    // The playback-state manager goes first: it registered for marks and positions with the shared
    // manager of its time, and one kept from an earlier test would never hear of this test's changes.
    // The position manager's write-behind positions belong to the earlier test as well.
    static void resetSharedData()
    {
        OVItemPlaybackStateManager::resetInstanceForTesting();
        OVLastPositionManager::resetInstanceForTesting();
        OVSharedDataStore::resetInstanceForTesting();
        OVSharedDataManager::resetInstanceForTesting();
        OVHistory::resetInstanceForTesting();
        OVDownloadManagerRegistry::resetForTesting();
    }

    static std::string folderId(const std::string& path) { return peers::Library::itemIdForPath(path, true); }
    static std::string videoId(const std::string& path) { return peers::Library::itemIdForPath(path, false); }
    static std::shared_ptr<OVItemPath> pathTo(const std::string& folder, const std::string& item = "")
    {
        OVItemPath::Segment itemSegment;
        if (!item.empty()) itemSegment = OVItemPathSegment::segmentWithItemId(videoId(folder + "/" + item), item);
        return OVItemPath::make({OVItemPathSegment::segmentWithItemId(folderId(folder), folder)}, itemSegment);
    }

    // The network answers in real time while the screens' clock is the manual one: waits on
    // both, a frame of the manual clock per turn.
    bool waitFor(const std::function<bool()>& condition, double seconds = 10)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (!condition()) {
            if (std::chrono::steady_clock::now() > end) return false;
            fnd::RunLoop::main().runUntil(condition, 0.005);
            pump(1.0 / 60);
        }
        return true;
    }

    // A folder screen alone in a window, brought on screen as its container would.
    std::shared_ptr<OVBrowseController> showScreen(const std::shared_ptr<OVItemPath>& path, int viewMode = 0)
    {
        auto screen = OVBrowseController::controller();
        screen->setItemPath(path);
        screen->setViewMode(viewMode);
        auto view = screen->view();
        showView(view);
        appear(screen);
        screens.push_back(screen);
        return screen;
    }
    bool loaded(const std::shared_ptr<OVBrowseController>& screen)
    {
        return waitFor([&] { return screen->itemHolder()->itemsLoaded() || screen->itemHolder()->substituteItem(); });
    }
    // The server's shared data, its changes published on the manager-state stream, the server's
    // certificate pinned for that stream.
    void serveSharedData()
    {
        serverState = std::make_unique<peers::ManagerStateControl>(server);
        sharedData = std::make_shared<peers::SharedData>();
        sharedData->setPublisher([this](const Json::Value& changed) { return serverState->publish(changed); });
        peers::installSharedDataMethods(server, sharedData);
        record->setCertificateHash(server.pin());
    }
    // The program's manager-state stream connected and its shared data synchronised with the server.
    void startSynchronization()
    {
        OVLaunchServices::shared().createManagerState();
        ASSERT_TRUE(waitFor([] { return OVManagerState::instance()->isConnected(); }));
        auto manager = OVSynchronizedSharedDataManager::instance();
        ASSERT_TRUE(waitFor([&] { return manager->valid(); }));
        manager->setSynchronizationEnabled(true);
        ASSERT_TRUE(waitFor([&] { return !manager->checkingState(); }));
    }
    void stopSynchronization() { OVSynchronizedSharedDataManager::instance()->setSynchronizationEnabled(false); }
    // Movies open as a list on a tablet, the server's shared data synchronised; `table` is the list's.
    // Call under ASSERT_NO_FATAL_FAILURE.
    void openMoviesSynchronized(std::shared_ptr<OVTableView>& table)
    {
        serveSharedData();
        auto screen = openMoviesAsAListOnATablet();
        ASSERT_TRUE(screen);
        table = screen->tableView();
        ASSERT_NO_FATAL_FAILURE(startSynchronization());
    }
    // A shared-data entry of another device of the same user, saved on the server after everything
    // before it (and after anything made here).
    void addFromOtherDevice(int type, const std::string& itemId, const Json::Value& stringData,
                            const std::vector<int>& typesToRemove)
    {
        if (!otherDeviceStamp) otherDeviceStamp = uint64_t(fnd::Clock::now() * 1e6) + 1000;
        otherDeviceStamp += 1000;
        Json::Value e(Json::objectValue);
        e["connectionId"] = Json::Value();
        e["userId"] = "user-1";
        e["clientId"] = "client-other";
        e["timestamp"] = Json::UInt64(otherDeviceStamp);
        e["type"] = type;
        e["itemId"] = itemId;
        e["dataVersion"] = 0;
        e["stringData"] = stringData;
        e["binaryData"] = Json::Value();
        e["typesToRemove"] = Json::Value(Json::arrayValue);
        for (int t : typesToRemove) e["typesToRemove"].append(t);
        sharedData->add("user-1", e);
    }
    // The program launched on a tablet with the list chosen, Movies open and its four rows there.
    std::shared_ptr<OVBrowseController> openMoviesAsAListOnATablet()
    {
        launch(ScreenSpec::tabletLandscape());
        root->setViewMode(0);
        root->setCurrentPath(pathTo("Movies"), false);
        pump(1);
        auto screen = topScreen();
        if (!screen || !waitFor([&] { return screen->tableView()->numberOfRowsInSection(1) == 4; })) return nullptr;
        return screen;
    }
    // What the tests of a list look at.
    struct ListShown {
        std::shared_ptr<OVBrowseController> screen;
        std::shared_ptr<OVBrowseControllerList> list;
        std::shared_ptr<OVTableView> table;
    };
    // The folder's list on a phone once its items section holds `rows` rows; nothing if it never does.
    ListShown listOnAPhone(const std::string& folder, int64_t rows)
    {
        useScreen(ScreenSpec::phone());
        auto screen = showScreen(pathTo(folder));
        auto table = screen->tableView();
        if (!waitFor([&] { return table->numberOfRowsInSection(1) == rows; })) return {};
        return {screen, screen->listController(), table};
    }
    std::shared_ptr<OVBrowseController> topScreen() const
    {
        return std::dynamic_pointer_cast<OVBrowseController>(root->browsePane()->viewStack()->topViewController());
    }
    std::shared_ptr<OVBubbleViewWithController> shownBubble() const
    {
        auto container = root ? root->view()->superview() : std::shared_ptr<ui::View>(window());
        if (!container) return nullptr;
        for (auto& view : container->subviews())
            if (auto bubble = std::dynamic_pointer_cast<OVBubbleViewWithController>(view)) return bubble;
        return nullptr;
    }
    static std::vector<std::string> rowNames(OVTableView& table, int64_t section = 1)
    {
        std::vector<std::string> names;
        table.layoutIfNeeded();
        for (int64_t row = 0; row < table.numberOfRowsInSection(section); ++row)
            if (auto cell = std::dynamic_pointer_cast<OVItemTableViewCell>(table.cellForRow({section, row})))
                names.push_back(cell->item() ? cell->item()->displayName() : std::string("-"));
        return names;
    }
    // The folder's loads (its children asked), not the details its rows load.
    size_t loadCalls(const std::string& folder)
    {
        size_t n = 0;
        for (auto& entry : server.log().entries("/json-1.0")) {
            if (!entry.json || (*entry.json)["method"].asString() != "loadItems") continue;
            const Json::Value& params = (*entry.json)["params"];
            n += params.isArray() && params[0]["itemId"].asString() == folderId(folder);
        }
        return n;
    }

    peers::MediaServer server;
    std::unique_ptr<peers::ManagerStateControl> serverState;  // for the tests that follow the stream
    std::shared_ptr<peers::SharedData> sharedData;            // for the same, once served
    uint64_t otherDeviceStamp = 0;                            // of the last entry another device saved
    std::shared_ptr<peers::Library> library;
    std::shared_ptr<OVConnectionConfiguration> record;
    std::vector<std::shared_ptr<OVBrowseController>> screens;
};

TEST_F(FolderScreen, TheListHasTheRowsOfTheHoldersStateAtTheirHeights)
{
    useScreen(ScreenSpec::phone());
    struct Case {
        std::string folder;
        std::vector<std::string> section0;  // item classes
        size_t items;
        double firstItemHeight;
    };
    const Case cases[] = {
        {"Movies", {OVItemHolderSearchItemClass}, 4, 60},           // Extras (a folder) first
        {"Many", {OVItemHolderSearchItemClass}, 40, 72},           // videos
        {"Empty", {OVItemHolderPlaceholderItemClass}, 0, 0},       // the placeholder alone, 88 high
        {"Nowhere", {OVItemHolderErrorItemClass}, 0, 0},           // an id the server does not know
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        auto screen = showScreen(pathTo(c.folder));
        ASSERT_FALSE(screen->gridController());  // a phone has only the list
        ASSERT_TRUE(loaded(screen));
        auto table = screen->tableView();
        ASSERT_TRUE(waitFor([&] { return table->numberOfRowsInSection(0) == 1; }));
        auto first = screen->itemHolder()->itemForIndexPath({0, 0}, 0);
        ASSERT_TRUE(first);
        EXPECT_EQ(first->itemClass().value_or(""), c.section0[0]);
        EXPECT_EQ(size_t(table->numberOfRowsInSection(1)), c.items);
        const double firstHeight = table->rectForRow({0, 0}).size.height;
        if (c.section0[0] == OVItemHolderSearchItemClass) {
            EXPECT_EQ(firstHeight, 44);
        }
        if (c.section0[0] == OVItemHolderPlaceholderItemClass) {
            EXPECT_EQ(firstHeight, 88);
        }
        if (c.section0[0] == OVItemHolderErrorItemClass) {
            EXPECT_GT(firstHeight, 30);
            auto cell = table->cellForRow({0, 0});
            ASSERT_TRUE(cell);
        }
        if (c.items) {
            EXPECT_EQ(table->rectForRow({1, 0}).size.height, c.firstItemHeight);
        }
        if (c.folder == "Movies") {
            EXPECT_EQ(table->rectForRow({1, 1}).size.height, 72);
            // The search row rests just above the visible area after the first load.
            EXPECT_EQ(table->contentOffset().y, 44 - table->contentInset().top);
            EXPECT_FALSE(screen->listController()->searchVisible());
            keep("folder-list-phone.png");
        }
        closeWindow();
    }
}

// A folder the server does not know shows one error row in either mode: the same words above the
// error's own description, in a row measured to hold them.
TEST_F(FolderScreen, AnUnknownFolderSaysSoAloneInTheListAndInTheGrid)
{
    for (const auto& [spec, mode] : {std::pair{ScreenSpec::phone(), 0}, std::pair{ScreenSpec::tabletPortrait(), 1}}) {
        SCOPED_TRACE(spec.name);
        useScreen(spec);
        auto screen = showScreen(pathTo("Nowhere"), mode);
        ASSERT_TRUE(loaded(screen));
        std::string message, description;
        double height = 0;
        if (mode == 0) {
            auto table = screen->tableView();
            ASSERT_TRUE(waitFor([&] { return table->numberOfRowsInSection(0) == 1; }));
            table->layoutIfNeeded();
            auto cell = std::dynamic_pointer_cast<OVBrowseErrorTableViewCell>(table->cellForRow({0, 0}));
            ASSERT_TRUE(cell);
            message = cell->errorMessage();
            description = cell->errorDescription();
            height = table->rectForRow({0, 0}).size.height;
        } else {
            ASSERT_TRUE(screen->gridController());
            auto view = screen->gridController()->collectionView();
            ASSERT_TRUE(waitFor([&] { return view->numberOfSections() > 0 && view->numberOfItemsInSection(0) == 1; }));
            view->layoutIfNeeded();
            auto cell = std::dynamic_pointer_cast<OVBrowseErrorCollectionViewCell>(view->cellForItem({0, 0}));
            ASSERT_TRUE(cell);
            message = cell->errorMessage();
            description = cell->errorDescription();
            auto attributes = view->layoutAttributesForItem({0, 0});
            ASSERT_TRUE(attributes);
            height = attributes->frame.size.height;
        }
        EXPECT_EQ(message, "Could not load folder content, sorry :(");
        EXPECT_FALSE(description.empty());
        EXPECT_GT(height, 30);
        closeWindow();
    }
}

TEST_F(FolderScreen, TheBackButtonNamesTheFolderInTheStylesheetsTextAttributes)
{
    useScreen(ScreenSpec::phone());
    auto screen = showScreen(pathTo("Movies"));
    auto back = screen->navigationItem()->backBarButtonItem();
    ASSERT_TRUE(back);
    EXPECT_EQ(back->title().value_or(""), "Movies");
    const auto attributes = back->titleTextAttributes(ui::Control::StateNormal);
    ASSERT_TRUE(attributes);
    ASSERT_TRUE(attributes->font);
    EXPECT_EQ(attributes->font->pointSize(), 17);
    ASSERT_TRUE(attributes->color);
    EXPECT_EQ(*attributes->color, (gfx::Color{0xf2 / 255.0, 0xf2 / 255.0, 0xf7 / 255.0, 1}));  // the sheet's $text
}

TEST_F(FolderScreen, TheSearchRowSnapsAfterADragAndAPullToRefreshIsLeftAlone)
{
    auto [screen, list, table] = listOnAPhone("Many", 40);
    ASSERT_TRUE(screen);
    const double top = table->contentInset().top;
    struct Case {
        double endsAt, restsAt;
        bool visible;
    };
    for (const Case& c : {Case{10, 0, true}, Case{30, 44, false}, Case{80, 80, false}, Case{0, 0, true}}) {
        SCOPED_TRACE(c.endsAt);
        table->setContentOffset({0, c.endsAt - top});
        list->scrollViewDidEndDragging(*table, false);
        frames(0.5);
        EXPECT_EQ(table->contentOffset().y, c.restsAt - top);
        EXPECT_EQ(list->searchVisible(), c.visible);
    }
    // A drag that decelerates is snapped when the deceleration ends.
    table->setContentOffset({0, 30 - top});
    list->scrollViewDidEndDragging(*table, true);
    EXPECT_EQ(table->contentOffset().y, 30 - top);
    list->scrollViewDidEndDecelerating(*table);
    frames(0.5);
    EXPECT_EQ(table->contentOffset().y, 44 - top);

    // The drag end that released a pull to refresh leaves the row where it is (the answer waits
    // meanwhile: its arrival closes the row).
    const size_t before = loadCalls("Many");
    server.gate(peers::loadItemsGate(folderId("Many"))).close();
    list->ovTableViewRequestedReload(*table);
    EXPECT_EQ(list->ignoreDragging(), 1);
    table->setContentOffset({0, 10 - table->contentInset().top});
    list->scrollViewDidEndDragging(*table, false);
    frames(0.5);
    EXPECT_EQ(list->ignoreDragging(), 0);
    EXPECT_EQ(table->contentOffset().y, 10 - table->contentInset().top);
    server.gate(peers::loadItemsGate(folderId("Many"))).release();
    EXPECT_TRUE(waitFor([&] { return loadCalls("Many") == before + 1; }));
}

TEST_F(FolderScreen, APullToRefreshAtTheTopKeepsTheListAtTheTopWhenTheActiveRowIsFarBelow)
{
    useScreen(ScreenSpec::phone());
    auto screen = showScreen(pathTo("Many", "Video 30.mp4"));
    auto table = screen->tableView();
    auto list = screen->listController();
    ASSERT_TRUE(waitFor([&] { return table->numberOfRowsInSection(1) == 40; }));
    frames(0.5);
    const double top = table->contentInset().top;
    const double h = list->searchBarHeight();
    ASSERT_EQ(h, 44);
    // The first load brings the active row into view, far down the list.
    ASSERT_GT(table->contentOffset().y, 1000);
    struct Case {
        const char* what;
        double startsAt;  // the offset below the open search row where the finger goes down
        double pull, seconds;
        bool withVelocity;
    };
    const Case cases[] = {
        {"a slow pull past the open search row", 0, 300, 0.6, false},
        {"a quick pull from the first row", 44, 320, 0.12, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        table->setContentOffset({0, c.startsAt - top});
        frames(0.2);
        const size_t before = loadCalls("Many");
        // A finger on the list pulls the content down past its top, through the platform's pan
        // and the refresh header, as a person does.
        input().scrollDrag(*table, {160, 100}, {0, c.pull}, c.seconds, c.withVelocity);
        ASSERT_TRUE(waitFor([&] { return loadCalls("Many") == before + 1; })) << "the pull did not refresh the folder";
        ASSERT_TRUE(waitFor([&] {
            return !table->refreshHelper()->isReloading() && !table->isDecelerating() && !table->isScrollAnimating();
        }));
        frames(1);
        // The loaded folder closes its search row and shows its first rows, where it was pulled.
        EXPECT_EQ(table->contentOffset().y, h - top);
        EXPECT_FALSE(list->searchVisible());
    }
}

TEST_F(FolderScreen, TheGridsSearchFieldShowsTypedTextLightOnItsDarkField)
{
    useScreen(ScreenSpec::tabletLandscape());
    auto screen = showScreen(pathTo("Movies"), 1);
    ASSERT_TRUE(loaded(screen));
    auto grid = screen->gridController();
    frames(0.5);
    grid->showSearchBar(true, false);
    frames(0.5);
    auto bar = grid->searchBar();
    ASSERT_TRUE(bar);
    auto field = bar->textField();
    // Typed as the keyboard types.
    ASSERT_TRUE(field->becomeFirstResponder());
    field->insertText("clip");
    frames(0.5);
    auto picture = render();
    keep("grid-search-typed.png");
    // The field's text area, right of the magnifier: its fill is dark, and the typed letters show
    // as light pixels on it (not black ones, which are lost on the dark grey).
    const gfx::Rect f = frameInWindow(*field);
    const gfx::Rect text = field->textRectForBounds({{0, 0}, f.size});
    int light = 0, dark = 0;
    for (double y = f.minY() + 4; y < f.maxY() - 4; y += 0.5)
        for (double x = f.minX() + text.minX(); x < f.minX() + text.minX() + 40; x += 0.5) {
            const auto p = testing_support::pixelAt(*picture, x, y);
            light += std::min({p.r, p.g, p.b}) > 180;
            dark += std::max({p.r, p.g, p.b}) < 20;
        }
    const auto fill = testing_support::pixelAt(*picture, f.maxX() - 20, f.midY());
    EXPECT_LT(std::max({fill.r, fill.g, fill.b}), 80) << fill;  // the field lies dark on the grid
    EXPECT_GT(light, 40) << "the typed text is not drawn light on the dark field";
    EXPECT_LT(dark, 10) << "the typed text is drawn black on the dark field";
}

TEST_F(FolderScreen, TypingFiltersTheItemsAndCancelListsThemAllAgain)
{
    auto [screen, list, table] = listOnAPhone("Movies", 4);
    ASSERT_TRUE(screen);
    auto bar = list->searchBar();
    bar->setText("clip b");
    list->searchBarTextDidChange(*bar, "clip b");
    EXPECT_EQ(rowNames(*table), std::vector<std::string>{"Clip B.mkv"});
    EXPECT_EQ(table->numberOfRowsInSection(0), 1);  // the search row stays
    list->searchBarTextDidChange(*bar, "nothing like it");
    EXPECT_EQ(table->numberOfRowsInSection(1), 0);
    EXPECT_EQ(table->numberOfRowsInSection(0), 1);
    list->searchBarCancelButtonClicked(*bar);
    EXPECT_EQ(bar->text(), "");
    EXPECT_FALSE(screen->itemHolder()->searchText());
    EXPECT_EQ(rowNames(*table), (std::vector<std::string>{"Extras", "Clip A.mp4", "Clip B.mkv", "Clip C.mp4"}));
}

TEST_F(FolderScreen, ServerVideoRowsOfferMoreAndDownloadAndTheirTapsReachTheItemActions)
{
    useScreen(ScreenSpec::phone());
    auto screen = showScreen(pathTo("Movies"));
    auto table = screen->tableView();
    ASSERT_TRUE(waitFor([&] { return table->numberOfRowsInSection(1) == 4; }));
    table->layoutIfNeeded();
    auto cell = std::dynamic_pointer_cast<OVVideoItemTableViewCell>(table->cellForRow({1, 1}));
    ASSERT_TRUE(cell);
    auto views = cell->utilityViews();
    ASSERT_EQ(views.size(), 2u);
    auto more = std::dynamic_pointer_cast<OVSwipeableTableViewCellButton>(views[0]);
    auto download = std::dynamic_pointer_cast<OVSwipeableTableViewCellButton>(views[1]);
    ASSERT_TRUE(more && download);
    EXPECT_EQ(more->titleForState(ui::Control::StateNormal).value_or(""), "More");
    EXPECT_EQ(download->titleForState(ui::Control::StateNormal).value_or(""), "Download");
    // "More" opens the item's menu from the button; a server item's menu offers the download.
    auto& sheets = ui::PresentationRegistry::shared();
    more->touchedUpInside();
    ASSERT_EQ(sheets.visibleActionSheets().size(), 1u);
    auto menu = sheets.visibleActionSheets().back();
    EXPECT_EQ(menu->anchorView(), more);
    EXPECT_EQ(menu->buttonTitles(),
              (std::vector<std::string>{"Play from Beginning", "Download to Device", "Convert Only", "Cancel"}));
    menu->dismissWithClickedButtonIndex(menu->cancelButtonIndex(), false);
    EXPECT_TRUE(sheets.visibleActionSheets().empty());
    // "Download" starts the download of the row's item on the folder's server: a row's item
    // comes without its media info, so the server is asked to convert it for the download.
    // (The program's wiring lets the feature check read the server's version.)
    OVAppInfo::setCurrentServerVersionProvider(&OVServer::currentServerVersion);
    download->touchedUpInside();
    OVAppInfo::setCurrentServerVersionProvider(nullptr);
    EXPECT_TRUE(sheets.visibleActionSheets().empty());
    auto conversionAsked = [&] {
        for (auto& entry : server.log().entries("/json-1.0"))
            if (entry.json && (*entry.json)["method"].asString() == "initConversion")
                return (*entry.json)["params"]["itemId"].asString() == videoId("Movies/Clip A.mp4");
        return false;
    };
    EXPECT_TRUE(waitFor(conversionAsked));
    // A long press on the row opens the menu from the row.
    cell->longTapAction()();
    ASSERT_EQ(sheets.visibleActionSheets().size(), 1u);
    EXPECT_EQ(sheets.visibleActionSheets().back()->anchorView(), cell);
    sheets.visibleActionSheets().back()->dismissWithClickedButtonIndex(sheets.visibleActionSheets().back()->cancelButtonIndex(), false);
    // A reused row keeps its buttons.
    table->reloadData();
    table->layoutIfNeeded();
    auto again = std::dynamic_pointer_cast<OVVideoItemTableViewCell>(table->cellForRow({1, 1}));
    ASSERT_TRUE(again);
    EXPECT_EQ(again->utilityViews().size(), 2u);
}

TEST_F(FolderScreen, ADeletedRowFadesAndHalfASecondLaterAnEmptiedFolderIsLoadedAgain)
{
    auto [screen, list, table] = listOnAPhone("Movies", 4);
    ASSERT_TRUE(screen);
    auto holder = screen->itemHolder();
    auto clipA = holder->itemForItemId(videoId("Movies/Clip A.mp4"));
    ASSERT_TRUE(clipA);
    const size_t loads = loadCalls("Movies");
    list->itemWasDeleted(clipA);
    EXPECT_EQ(table->numberOfRowsInSection(1), 3);
    EXPECT_FALSE(holder->itemForItemId(videoId("Movies/Clip A.mp4")));
    pump(0.6);
    EXPECT_EQ(loadCalls("Movies"), loads);  // files remain: no reload
    for (const char* name : {"Movies/Clip B.mkv", "Movies/Clip C.mp4"}) list->itemWasDeleted(holder->itemForItemId(videoId(name)));
    EXPECT_EQ(rowNames(*table), std::vector<std::string>{"Extras"});
    pump(0.4);
    EXPECT_EQ(loadCalls("Movies"), loads);
    pump(0.2);  // 0.5 s after the last deletions the folder is asked again
    EXPECT_TRUE(waitFor([&] { return loadCalls("Movies") > loads; }));
}

TEST_F(FolderScreen, ADeletionAfterTheRowsChangedReloadsInsteadOfDeletingARow)
{
    auto [screen, list, table] = listOnAPhone("Movies", 4);
    ASSERT_TRUE(screen);
    auto holder = screen->itemHolder();
    auto clipA = holder->itemForItemId(videoId("Movies/Clip A.mp4"));
    auto clipC = holder->itemForItemId(videoId("Movies/Clip C.mp4"));
    // A row deleted where the table no longer has it would be an update the table refuses.
    std::vector<std::string> console;
    fnd::Console::setCaptureHook([&](const std::string& line) { console.push_back(line); });
    struct Release {
        ~Release() { fnd::Console::clearCaptureHook(); }
    } release;
    // The rows change behind the table's back while the confirmation is up.
    holder->setSearchText(std::string("clip"));
    holder->removeItem(clipA);  // ... and the item is already gone from the holder's lists
    list->itemWasDeleted(clipA);
    EXPECT_EQ(table->numberOfRowsInSection(1), holder->numberOfItemsInSection(1, 0));
    EXPECT_EQ(rowNames(*table), (std::vector<std::string>{"Clip B.mkv", "Clip C.mp4"}));
    // A table that lags the holder (the filter went without a reload; the holder's loaded list
    // brings Clip A back): deleting the row at the holder's place would delete another.
    holder->setSearchText(std::nullopt);
    list->itemWasDeleted(clipC);
    EXPECT_EQ(rowNames(*table), (std::vector<std::string>{"Extras", "Clip A.mp4", "Clip B.mkv"}));
    for (const auto& line : console) EXPECT_EQ(line.find("invalid update"), std::string::npos) << line;
}

TEST_F(FolderScreen, TheActiveMarkerFollowsTheVisitAndAScreenOutOfTheWindowScrollsToIt)
{
    useScreen(ScreenSpec::phone());
    auto screen = showScreen(pathTo("Many", "Video 02.mp4"));
    auto table = screen->tableView();
    auto holder = screen->itemHolder();
    ASSERT_TRUE(waitFor([&] { return table->numberOfRowsInSection(1) == 40; }));
    table->layoutIfNeeded();
    auto rowOf = [&](int i) { return std::dynamic_pointer_cast<OVVideoItemTableViewCell>(table->cellForRow({1, i})); };
    ASSERT_TRUE(rowOf(2) && rowOf(3));
    EXPECT_TRUE(rowOf(2)->active());
    EXPECT_FALSE(rowOf(3)->active());
    holder->visitItem(holder->itemForIndexPath({1, 3}, 0));
    EXPECT_FALSE(rowOf(2)->active());
    EXPECT_TRUE(rowOf(3)->active());
    const double offset = table->contentOffset().y;
    frames(0.5);
    EXPECT_EQ(table->contentOffset().y, offset);  // in the window: only the mark moves

    // Out of the window the newly active row is scrolled into view.
    screen->view()->removeFromSuperview();
    holder->visitItem(holder->itemForIndexPath({1, 38}, 0));
    frames(0.5);
    EXPECT_GT(table->contentOffset().y, offset + 500);
}

TEST_F(FolderScreen, TheGridLaysOutFoldersAndVideosAtTabletWidths)
{
    for (const auto& spec : {ScreenSpec::tabletPortrait(), ScreenSpec::tabletLandscape()}) {
        SCOPED_TRACE(spec.name);
        useScreen(spec);
        auto screen = showScreen(pathTo("Movies"), 1);
        auto grid = screen->gridController();
        ASSERT_TRUE(grid);
        EXPECT_EQ(screen->viewSwitcher()->currentController(), grid);
        auto view = grid->collectionView();
        ASSERT_TRUE(waitFor([&] { return view->numberOfItemsInSection(2) == 3; }));
        view->layoutIfNeeded();
        const double W = spec.size.width;
        // The stylesheet's tiles are 160 pt wide: n = floor(W / 170), s = ceil((W - 160 n) / (n + 1)), even.
        const double s = W == 768 ? 26 : 10;
        const int columns = W == 768 ? 2 : 3;
        EXPECT_EQ(grid->itemSpacing().width, s);
        EXPECT_EQ(grid->cachedVideoCellSize().width, 160);
        auto folder = view->layoutAttributesForItem({1, 0});
        ASSERT_TRUE(folder);
        EXPECT_EQ(folder->frame.origin.x, s);
        EXPECT_NEAR(folder->frame.size.width, (W - (columns + 1) * s) / columns, 1e-9);
        EXPECT_EQ(folder->frame.size.height, 160);
        auto search = view->layoutAttributesForItem({0, 0});
        ASSERT_TRUE(search);
        EXPECT_EQ(search->frame.size, (gfx::Size{W, 44}));
        // The folders' section carries the top gap s; its bottom is s - 1.
        EXPECT_EQ(folder->frame.origin.y, search->frame.origin.y + 44 + s);
        auto video = view->layoutAttributesForItem({2, 0});
        ASSERT_TRUE(video);
        EXPECT_EQ(video->frame.origin.x, s);
        EXPECT_EQ(video->frame.size.width, 160);
        EXPECT_EQ(video->frame.size.height, grid->cachedVideoCellSize().height + std::max(16.0, s / 2));
        EXPECT_EQ(video->frame.origin.y, folder->frame.origin.y + 160 + s - 1);
        closeWindow();
    }
}

TEST_F(FolderScreen, AShortRowOfTheGridStandsUnderTheColumnsOfAFullOne)
{
    // Two sub-folders, read by the server as they are asked for.
    const std::string dir = testing_support::testHome() + "/folder-library";
    std::filesystem::create_directories(dir + "/Shelf/One");
    std::filesystem::create_directories(dir + "/Shelf/Two");
    useScreen(ScreenSpec::tabletLandscape());
    // 1024 pt wide with 160-pt video tiles: s = 10, so 1004 pt between the insets; six tiles fill
    // 960 of it and leave 44 pt, five gaps of 8.8. Folder tiles: three columns, (1024 - 40) / 3 =
    // 328 pt, leaving 20 pt, two gaps of 10.
    const double s = 10, videoStep = 160 + 8.8, folderStep = 328 + 10;
    struct Case {
        const char* folder;
        int64_t section, count;
        double step;
        const char* picture;
    } cases[] = {
        // 40 videos: six full rows, then four.
        {"Many", 2, 40, videoStep, "grid-short-last-row.png"},
        // Three videos: one row, not full.
        {"Movies", 2, 3, videoStep, "grid-only-row-short.png"},
        // Two folders: one row of three columns, not full.
        {"Shelf", 1, 2, folderStep, "grid-short-folder-row.png"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        auto screen = showScreen(pathTo(c.folder), 1);
        auto grid = screen->gridController();
        ASSERT_TRUE(grid);
        auto view = grid->collectionView();
        ASSERT_TRUE(waitFor([&] { return view->numberOfItemsInSection(c.section) == c.count; }));
        frames(0.5);
        view->layoutIfNeeded();
        ASSERT_EQ(grid->itemSpacing().width, s);
        const int64_t columns = c.section == 2 ? 6 : 3;
        for (int64_t i = 0; i < c.count; ++i) {
            auto tile = view->layoutAttributesForItem({c.section, i});
            ASSERT_TRUE(tile) << i;
            EXPECT_NEAR(tile->frame.origin.x, s + double(i % columns) * c.step, 1e-6) << "tile " << i;
            if (i >= columns) {
                auto above = view->layoutAttributesForItem({c.section, i - columns});
                EXPECT_EQ(tile->frame.origin.x, above->frame.origin.x) << "tile " << i;
            }
        }
        // The picture shows the end of the grid, where the short row is.
        view->setContentOffset(view->maximumContentOffset());
        frames(0.1);
        EXPECT_TRUE(keep(c.picture));
        closeWindow();
    }
}

TEST_F(FolderScreen, TheGridCountsTilesAsOnePointUntilMeasuredAndAnswersStaleAndNarrowCases)
{
    useScreen(ScreenSpec::tabletLandscape());
    auto screen = OVBrowseController::controller();
    screen->setItemPath(pathTo("Movies"));
    screen->setViewMode(1);
    auto grid = screen->gridController();
    ASSERT_TRUE(grid);
    grid->view()->setFrame({0, 0, 1024, 700});
    auto holder = screen->itemHolder();
    bool done = false;
    holder->reloadItems([&](OVItemHolder&) { done = true; }, [&](OVItemHolder&, const fnd::ErrorPtr&) { done = true; },
                        [&](OVItemHolder&) { done = true; });
    ASSERT_TRUE(waitFor([&] { return done; }));
    auto view = grid->collectionView();
    // Not in a window: a video tile counts as 1 x 1; s = ceil((1024 - 93) / 94) = 10.
    auto size = grid->sizeForItem(*view, *grid->gridLayout(), {2, 0});
    ASSERT_TRUE(size);
    EXPECT_EQ(*size, (gfx::Size{1, 1 + 16}));
    EXPECT_EQ(grid->cachedVideoCellSize(), (gfx::Size{0, 0}));

    // An index path past the section's items is answered with a placeholder.
    view->reloadData();
    auto stale = grid->cellForItem(*view, {2, 99});
    EXPECT_TRUE(std::dynamic_pointer_cast<OVBrowsePlaceholderCollectionViewCell>(stale));

    // Below one folder column: one column, s = 46 with 160-pt tiles, 250 - 92 = 158 wide.
    showView(grid->view(), false);
    grid->view()->setFrame({0, 0, 250, 700});
    auto folder = grid->sizeForItem(*view, *grid->gridLayout(), {1, 0});
    ASSERT_TRUE(folder);
    EXPECT_EQ(folder->width, 158);

    // A video whose details have not arrived cannot be selected.
    auto clip = holder->itemForIndexPath({2, 0}, 1);
    ASSERT_TRUE(clip);
    ASSERT_FALSE(clip->mediaInfo());
    EXPECT_FALSE(grid->shouldSelectItem(*view, {2, 0}));
    EXPECT_TRUE(grid->shouldSelectItem(*view, {1, 0}));

    // The layout is prepared again for a new size only.
    auto layout = grid->gridLayout();
    EXPECT_FALSE(layout->shouldInvalidateLayoutForBoundsChange({0, 300, 250, 700}));
    EXPECT_TRUE(layout->shouldInvalidateLayoutForBoundsChange({0, 0, 768, 700}));
    EXPECT_FALSE(layout->shouldInvalidateLayoutForBoundsChange({0, 50, 768, 700}));
}

// A controller whose view the bubble hosts, recording its appearance callbacks.
class Hosted : public testing_support::AppearanceHeard<OVViewController> {
public:
    void loadView() override { setView(std::make_shared<ui::View>(gfx::Rect{0, 0, 200, 150})); }
    std::vector<std::string> calls;

protected:
    // The beginnings with the transition's duration.
    void heard(const std::string& what, const std::shared_ptr<OVViewControllerTransition>& t) override
    {
        calls.push_back(what.rfind("will", 0) == 0 ? what + " " + std::to_string(t->animationDuration()) : what);
    }
};

TEST_F(FolderScreen, TheBubbleHangsFromTheAnchorSlidesInAndOutAndHoldsTheInterfaceMeanwhile)
{
    launch(ScreenSpec::tabletLandscape());
    auto rootView = root->view();
    // An anchor whose bottom-right corner is at (768, 64) in the root's coordinates.
    auto anchor = std::make_shared<ui::View>(gfx::Rect{568, 0, 200, 64});
    rootView->addSubview(anchor);
    auto hosted = std::make_shared<Hosted>();
    auto bubble = showAttachedToView(hosted, anchor, {200, 150});
    ASSERT_EQ(shownBubble(), bubble);
    const gfx::Rect expected{560, 64, 208, 158};
    EXPECT_EQ(bubble->layer()->presentation()->frame().origin.x, expected.origin.x + 208);  // starts its width to the right
    EXPECT_EQ(hosted->view()->frame(), (gfx::Rect{4, 4, 200, 150}));
    EXPECT_FALSE(rootView->isUserInteractionEnabled());
    auto rootUI = OVRootUIViewController::instance();
    ASSERT_TRUE(rootUI);
    EXPECT_FALSE(rootUI->shouldAutorotate());
    frames(0.1);
    const double halfway = bubble->layer()->presentation()->frame().origin.x;
    EXPECT_GT(halfway, expected.origin.x);
    EXPECT_LT(halfway, expected.origin.x + 208);
    EXPECT_GT(bubble->layer()->presentation()->opacity(), 0.1);
    EXPECT_LT(bubble->layer()->presentation()->opacity(), 0.9);
    frames(0.15);
    EXPECT_EQ(bubble->frame(), expected);
    EXPECT_DOUBLE_EQ(bubble->alpha(), 1);
    EXPECT_DOUBLE_EQ(bubble->backgroundView()->alpha(), 0.3);
    EXPECT_EQ(bubble->backgroundView()->frame(), rootView->superview()->bounds());
    EXPECT_EQ(hosted->calls, (std::vector<std::string>{"willAppear 0.200000", "didAppear"}));

    // A tap on the backdrop hides it; a second tap while it fades does nothing more.
    bubble->backgroundView()->sendActionsForControlEvents(ui::Control::TouchUpInside);
    frames(0.1);
    bubble->backgroundView()->sendActionsForControlEvents(ui::Control::TouchUpInside);
    EXPECT_TRUE(shownBubble());
    frames(0.25);
    EXPECT_FALSE(shownBubble());
    EXPECT_FALSE(bubble->backgroundView()->superview());
    EXPECT_TRUE(rootView->isUserInteractionEnabled());
    EXPECT_TRUE(rootUI->shouldAutorotate());
    EXPECT_EQ(hosted->calls,
              (std::vector<std::string>{"willAppear 0.200000", "didAppear", "willDisappear 0.300000", "didDisappear"}));

    // A bubble wider than the room left of its anchor's corner is kept inside the left edge.
    auto narrow = std::make_shared<ui::View>(gfx::Rect{0, 0, 100, 64});
    rootView->addSubview(narrow);
    auto kept = showAttachedToView(std::make_shared<Hosted>(), narrow, {200, 150});
    frames(0.3);
    EXPECT_EQ(kept->frame(), (gfx::Rect{0, 64, 208, 158}));
    kept->hide();
    frames(0.4);
    EXPECT_FALSE(shownBubble());
}

TEST_F(FolderScreen, FolderOptionsAreSavedAtOnceAndReSortTheOpenList)
{
    auto screen = openMoviesAsAListOnATablet();
    ASSERT_TRUE(screen);
    auto table = screen->tableView();
    EXPECT_EQ(rowNames(*table), (std::vector<std::string>{"Extras", "Clip A.mp4", "Clip B.mkv", "Clip C.mp4"}));

    // The pane's button asks the top screen for its options.
    root->browsePane()->folderOptionsButton()->sendActionsForControlEvents(ui::Control::TouchUpInside);
    frames(0.3);
    auto bubble = shownBubble();
    ASSERT_TRUE(bubble);
    auto options = std::dynamic_pointer_cast<OVFolderOptionsController>(bubble->controller());
    ASSERT_TRUE(options);
    // Never configured: name, ascending, folders first; the switch can change in the list.
    EXPECT_EQ(options->propertySegmentedControl()->selectedSegmentIndex(), 0);
    EXPECT_EQ(options->orderSegmentedControl()->selectedSegmentIndex(), 0);
    EXPECT_TRUE(options->foldersFirstSwitch()->isOn());
    EXPECT_TRUE(options->foldersFirstSwitch()->isEnabled());
    EXPECT_NE(options->notificationToken(), 0);
    // It hangs from the pane's bar background, right-aligned.
    auto anchor = root->browsePane()->navigationBackgroundView();
    const gfx::Rect bar = anchor->convertRectToView(anchor->bounds(), root->view().get());
    EXPECT_EQ(bubble->frame().origin.x + bubble->frame().size.width, bar.origin.x + bar.size.width);
    EXPECT_EQ(bubble->frame().origin.y, bar.origin.y + bar.size.height);
    EXPECT_EQ(bubble->frame().size, (gfx::Size{OVFolderOptionsController::kWidth + 8, OVFolderOptionsController::kHeight + 8}));
    keep("folder-list-options-tablet.png");
    // The selected segment in the accent, the bubble's light container, the dimmed list around it.
    const gfx::Rect segment = frameInWindow(*options->propertySegmentedControl());
    EXPECT_TRUE(testing_support::pixelNear(pixel(segment.origin.x + segment.size.width / 4, segment.origin.y + 6),
                                           {0x2f, 0x9b, 0xe3, 255}, 6));
    const auto light = pixel(bubble->frame().origin.x + 30, bubble->frame().origin.y + bubble->frame().size.height - 12);
    EXPECT_GT(std::min({light.r, light.g, light.b}), 200);
    const auto dimmed = pixel(600, 600);  // the list's #1c1c1e under black at 0.3
    EXPECT_TRUE(testing_support::pixelNear(dimmed, {20, 20, 21, 255}, 3)) << dimmed.r << " " << dimmed.g << " " << dimmed.b;

    options->orderSegmentedControl()->setSelectedSegmentIndex(1);
    options->orderSegmentedControl()->sendActionsForControlEvents(ui::Control::ValueChanged);
    EXPECT_EQ(OVSortOptions::sortOptionsForItemId(folderId("Movies"))->sortOrder(), 1);
    EXPECT_EQ(rowNames(*table), (std::vector<std::string>{"Extras", "Clip C.mp4", "Clip B.mkv", "Clip A.mp4"}));
    // The user flips the switch.
    input().tap(centreInWindow(*options->foldersFirstSwitch()));
    EXPECT_FALSE(options->foldersFirstSwitch()->isOn());
    EXPECT_FALSE(OVSortOptions::sortOptionsForItemId(folderId("Movies"))->foldersFirst());
    EXPECT_EQ(rowNames(*table), (std::vector<std::string>{"Extras", "Clip C.mp4", "Clip B.mkv", "Clip A.mp4"}));

    // Closing ends the registration.
    bubble->hide();
    frames(0.4);
    EXPECT_EQ(options->notificationToken(), 0);

    // In the grid the switch shows the stored value but cannot be changed.
    auto inGrid = OVFolderOptionsController::showForItemHolder(screen->itemHolder(), 1);
    frames(0.3);
    EXPECT_FALSE(inGrid->foldersFirstSwitch()->isEnabled());
    EXPECT_FALSE(inGrid->foldersFirstSwitch()->isOn());
    shownBubble()->hide();
    frames(0.4);
    // The folder's options go back to the defaults for the tests after this one.
    std::make_shared<OVSortOptions>(folderId("Movies"))->save();
}

// Another device of the same user sorts the folder while its options are open here: the server's
// shared data and manager-state stream bring the change, and the open options and list follow it.
TEST_F(FolderScreen, ASortChangeFromAnotherDeviceReachesTheOpenOptionsAndTheList)
{
    std::shared_ptr<OVTableView> table;
    ASSERT_NO_FATAL_FAILURE(openMoviesSynchronized(table));

    root->browsePane()->folderOptionsButton()->sendActionsForControlEvents(ui::Control::TouchUpInside);
    frames(0.3);
    auto options = std::dynamic_pointer_cast<OVFolderOptionsController>(shownBubble() ? shownBubble()->controller() : nullptr);
    ASSERT_TRUE(options);
    ASSERT_TRUE(options->foldersFirstSwitch()->isOn());

    // The other device's entries, as it saved them on the server (newer than anything here).
    auto otherDevice = [&](const char* data) { addFromOtherDevice(7 /* sort options */, folderId("Movies"), data, {7}); };
    struct Step {
        const char* data;
        int64_t property, order;
        bool foldersFirst;
        std::vector<std::string> rows;
    };
    const Step steps[] = {
        {R"({"sortProperty":0,"sortOrder":0,"foldersFirst":false})", 0, 0, false,
         {"Clip A.mp4", "Clip B.mkv", "Clip C.mp4", "Extras"}},
        {R"({"sortProperty":0,"sortOrder":1,"foldersFirst":true})", 0, 1, true,
         {"Extras", "Clip C.mp4", "Clip B.mkv", "Clip A.mp4"}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.data);
        otherDevice(step.data);
        ASSERT_TRUE(waitFor([&] {
            return options->orderSegmentedControl()->selectedSegmentIndex() == step.order &&
                   options->foldersFirstSwitch()->isOn() == step.foldersFirst;
        }));
        EXPECT_EQ(options->propertySegmentedControl()->selectedSegmentIndex(), step.property);
        EXPECT_TRUE(waitFor([&] { return rowNames(*table) == step.rows; })) << testing::PrintToString(rowNames(*table));
        EXPECT_EQ(shownBubble() ? shownBubble()->controller() : nullptr, options);  // still open
    }
    // A choice made here afterwards is saved over what came from the other device.
    options->orderSegmentedControl()->setSelectedSegmentIndex(0);
    options->orderSegmentedControl()->sendActionsForControlEvents(ui::Control::ValueChanged);
    EXPECT_EQ(rowNames(*table), (std::vector<std::string>{"Extras", "Clip A.mp4", "Clip B.mkv", "Clip C.mp4"}));
    ASSERT_TRUE(waitFor([&] { return sharedData->entries("user-1").size() == 3; }));
    EXPECT_NE(sharedData->entries("user-1").back()["stringData"].asString().find("\"sortOrder\":0"), std::string::npos)
        << sharedData->entries("user-1").back().toStyledString();

    // Values this program does not know (a newer version's property, an order other than 0 and 1, a flag that is
    // no boolean) show as the defaults (by name, descending, folders first) and sort the list so; a change of
    // another control writes them back as they came, until the user picks another.
    // Newer than the choice made here.
    otherDeviceStamp = std::max(otherDeviceStamp, sharedData->entries("user-1").back()["timestamp"].asUInt64());
    otherDevice(R"({"sortProperty":7,"sortOrder":5,"foldersFirst":"no"})");
    ASSERT_TRUE(waitFor([&] { return options->orderSegmentedControl()->selectedSegmentIndex() == 1; }));
    EXPECT_EQ(options->propertySegmentedControl()->selectedSegmentIndex(), 0);
    EXPECT_TRUE(options->foldersFirstSwitch()->isOn());
    EXPECT_TRUE(waitFor([&] {
        return rowNames(*table) == std::vector<std::string>{"Extras", "Clip C.mp4", "Clip B.mkv", "Clip A.mp4"};
    })) << testing::PrintToString(rowNames(*table));
    auto lastStored = [&] {
        return testing_support::parseJson(sharedData->entries("user-1").back()["stringData"].asString());
    };
    struct Choice {
        const char* what;
        std::shared_ptr<ui::SegmentedControl> control;
        int64_t index;
        const char* stored;
        std::vector<std::string> rows;
    };
    const Choice choices[] = {
        {"the order", options->orderSegmentedControl(), 0, R"({"sortProperty":7,"sortOrder":0,"foldersFirst":"no"})",
         {"Extras", "Clip A.mp4", "Clip B.mkv", "Clip C.mp4"}},
        {"the property", options->propertySegmentedControl(), 1, R"({"sortProperty":1,"sortOrder":0,"foldersFirst":"no"})",
         {}},
        {"the property back", options->propertySegmentedControl(), 0,
         R"({"sortProperty":0,"sortOrder":0,"foldersFirst":"no"})", {"Extras", "Clip A.mp4", "Clip B.mkv", "Clip C.mp4"}},
    };
    size_t entries = sharedData->entries("user-1").size();
    for (const Choice& choice : choices) {
        SCOPED_TRACE(choice.what);
        choice.control->setSelectedSegmentIndex(choice.index);
        choice.control->sendActionsForControlEvents(ui::Control::ValueChanged);
        ASSERT_TRUE(waitFor([&] { return sharedData->entries("user-1").size() == entries + 1; }));
        ++entries;
        EXPECT_EQ(lastStored(), testing_support::parseJson(choice.stored)) << lastStored().description();
        if (!choice.rows.empty()) { EXPECT_EQ(rowNames(*table), choice.rows); }
    }
    shownBubble()->hide();
    frames(0.4);
    stopSynchronization();
    std::make_shared<OVSortOptions>(folderId("Movies"))->save();
}

// Another device marks a video played, stores a position and marks it new again while its row shows here:
// the server's shared data and manager-state stream bring each change, and the row's tags follow, although
// the row's mark was read (and kept) before every change.
TEST_F(FolderScreen, PlayedMarksAndPositionsFromAnotherDeviceReachTheShownRow)
{
    std::shared_ptr<OVTableView> table;
    ASSERT_NO_FATAL_FAILURE(openMoviesSynchronized(table));

    auto rowOf = [&](const std::string& name) -> std::shared_ptr<OVVideoItemTableViewCell> {
        table->layoutIfNeeded();
        for (int64_t row = 0; row < table->numberOfRowsInSection(1); ++row) {
            auto cell = std::dynamic_pointer_cast<OVVideoItemTableViewCell>(table->cellForRow({1, row}));
            if (cell && cell->item() && cell->item()->displayName() == name) return cell;
        }
        return nullptr;
    };
    // Tags of Clip B's row, once its details are in: {new shown, partly played shown}.
    auto tags = [&] {
        auto cell = rowOf("Clip B.mkv");
        if (!cell || !cell->item()->mediaInfo()) return std::pair<int, int>{-1, -1};
        const auto& info = cell->videoInfoLabel();
        return std::pair<int, int>{!info->tagNew()->isHidden(), !info->tagPartial()->isHidden()};
    };
    ASSERT_TRUE(waitFor([&] { return tags() == std::pair<int, int>{1, 0}; }));
    const auto clip = rowOf("Clip B.mkv")->item();
    const std::string playbackId = clip->identifierForPlaybackState().value_or("");
    ASSERT_FALSE(playbackId.empty());

    auto otherDevice = [&](int type, const char* data, std::vector<int> typesToRemove) {
        addFromOtherDevice(type, playbackId, data ? Json::Value(data) : Json::Value(), typesToRemove);
    };
    struct Entry {
        int type;
        const char* data;
        std::vector<int> typesToRemove;
    };
    struct Step {
        const char* change;
        std::vector<Entry> entries;
        std::pair<int, int> tags;  // {new shown, partly played shown}
    };
    const Step steps[] = {
        {"played, at 30 of 60 s", {{8, nullptr, {8, 9}}, {2, R"({"lastPosition":30,"duration":60})", {2}}}, {0, 1}},
        {"past 85 %: played through", {{2, R"({"lastPosition":58,"duration":60})", {2}}}, {0, 0}},
        {"marked new", {{9, nullptr, {9, 8}}}, {1, 0}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.change);
        for (const Entry& entry : step.entries) otherDevice(entry.type, entry.data, entry.typesToRemove);
        EXPECT_TRUE(waitFor([&] { return tags() == step.tags; })) << tags().first << " " << tags().second;
        // The row stays so while nothing else comes.
        frames(0.2);
        EXPECT_EQ(tags(), step.tags);
    }
    stopSynchronization();
}

TEST_F(FolderScreen, TheMainRoadBrowsesSubFoldersAndOpensVideosThroughTheRoot)
{
    for (const auto& spec : {ScreenSpec::phone(), ScreenSpec::tabletLandscape()}) {
        SCOPED_TRACE(spec.name);
        launch(spec);
        root->setCurrentPath(pathTo("Movies"), false);
        pump(1);
        auto screen = topScreen();
        ASSERT_TRUE(screen);
        EXPECT_EQ(screen->navigationItem()->title(), "Movies");
        EXPECT_EQ(screen->viewMode(), spec.isTablet() ? 1 : 0);
        ASSERT_TRUE(waitFor([&] { return screen->itemHolder()->itemsLoaded(); }));
        frames(0.5);
        if (spec.isTablet()) {
            auto grid = screen->gridController();
            EXPECT_EQ(screen->viewSwitcher()->currentController(), grid);
            keep("folder-grid-tablet.png");
            grid->didSelectItem(*grid->collectionView(), {1, 0});
        } else {
            screen->listController()->didSelectRow(*screen->tableView(), {1, 0});
        }
        pump(1);
        auto sub = topScreen();
        ASSERT_TRUE(sub);
        EXPECT_NE(sub, screen);
        EXPECT_EQ(sub->navigationItem()->title(), "Extras");
        EXPECT_EQ(root->currentPath()->folderSegments().size(), 2u);
        ASSERT_TRUE(waitFor([&] { return sub->itemHolder()->itemsLoaded(); }));
        // Back to Movies, then a video opens (the list: once its row is tapped).
        root->setCurrentPath(pathTo("Movies"), false);
        pump(1);
        screen = topScreen();
        root->setViewMode(0);
        ASSERT_TRUE(waitFor([&] { return screen->tableView()->numberOfRowsInSection(1) == 4; }));
        screen->tableView()->layoutIfNeeded();
        screen->listController()->didSelectRow(*screen->tableView(), {1, 2});
        pump(1);
        ASSERT_TRUE(screen->itemPath()->itemSegment());
        EXPECT_EQ(screen->itemPath()->itemSegment()->itemId(), videoId("Movies/Clip B.mkv"));
        closeWindow();
        root.reset();
        fnd::UserDefaults::standard().remove(OVRootController::kViewModeKey);
    }
}

}  // namespace

namespace {

TEST_F(FolderScreen, OnAPhoneTheBarsOptionsButtonOpensTheBubbleAndATapBesideItClosesIt)
{
    launch(ScreenSpec::phone());
    root->setCurrentPath(pathTo("Movies"));  // the home pane slides away on a phone
    frames(1);
    auto screen = topScreen();
    ASSERT_TRUE(screen);
    ASSERT_TRUE(waitFor([&] { return screen->itemHolder()->itemsLoaded(); }));
    frames(0.5);
    auto item = screen->navigationItem()->rightBarButtonItem();
    ASSERT_TRUE(item);
    auto button = item->view();
    ASSERT_TRUE(button && button->window());
    const gfx::Rect frame = frameInWindow(*button);
    input().tap({frame.origin.x + frame.size.width / 2, frame.origin.y + frame.size.height / 2});
    frames(0.3);
    auto bubble = shownBubble();
    ASSERT_TRUE(bubble);
    auto options = std::dynamic_pointer_cast<OVFolderOptionsController>(bubble->controller());
    ASSERT_TRUE(options);
    EXPECT_TRUE(options->foldersFirstSwitch()->isEnabled());  // the phone shows the list
    EXPECT_EQ(bubble->frame().origin.x + bubble->frame().size.width, 320);
    keep("folder-options-phone.png");
    // A tap on the dimmed list below the bubble closes it and reaches nothing else.
    const size_t pushed = root->browsePane()->viewStack()->viewControllers().size();
    input().tap({40, 500});
    frames(0.4);
    EXPECT_FALSE(shownBubble());
    EXPECT_EQ(root->browsePane()->viewStack()->viewControllers().size(), pushed);
    EXPECT_TRUE(root->view()->isUserInteractionEnabled());
}

}  // namespace
