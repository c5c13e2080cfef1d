// The history screen over the shared-data store of a connection to the local media server:
// rows per mode, pages with their "Show More" rows, date texts under a fixed clock and time
// zone, path texts, playback-state tags, deletion, clearing, opening a path, the mode kept
// across screens, and the frames of the bar and the rows by the stylesheet's metrics.

#include "Source/browse/OVHistoryController.h"
#include "Source/browse/OVRootController.h"

#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/OperationQueue.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/UI/Alert.h"
#include "Platform/UI/PresentationRegistry.h"
#include "Platform/UI/Renderer.h"
#include "Platform/UI/Styler.h"
#include "Platform/UI/Window.h"
#include "Source/connection/OVAppInfo.h"
#include "Source/core/OVExecution.h"
#include "Source/connection/OVCall.h"
#include "Source/connection/OVConnectionConfiguration.h"
#include "Source/connection/OVConnectionManager.h"
#include "Source/connection/OVManagerState.h"
#include "Source/connection/OVPasswordManager.h"
#include "Source/connection/OVServer.h"
#include "Source/connection/OVServerInfo.h"
#include "Source/media/OVHistory.h"
#include "Source/media/OVHistoryItem.h"
#include "Source/media/OVItemHolder.h"
#include "Source/media/OVItemPlaybackStateManager.h"
#include "Source/media/OVSharedDataManager.h"
#include "Source/media/OVSharedDataStore.h"
#include "Source/media/OVVisitedItem.h"
#include "Source/ui-framework/OVLayoutGuide.h"
#include "Source/ui-framework/OVSimpleViewControllerTransition.h"
#include "Source/ui-framework/OVSwipeableTableViewCellButton.h"
#include "Source/ui-framework/OVTableViewWrapper.h"
#include "Source/widgets/OVSettingsTableViewCell.h"
#include "Source/widgets/OVStyleKit.h"
#include "Tests/Peers/MediaServer/MediaServer.h"
#include "Tests/Source/browse/BrowseServerFixture.h"
#include "Tests/Support/PixelProbe.h"
#include "Tests/Support/TestHelpers.h"
#include "Tests/Support/TestHome.h"
#include "Tests/Support/Appearance.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using browse_test::waitFor;

// 2026-03-10 03:00 UTC; in the test's zone (UTC-5, no daylight saving) 2026-03-09 22:00.
constexpr double kNow = 1773111600;

std::shared_ptr<OVItemPathSegment> folder(const std::string& id, const std::string& name)
{
    return OVItemPathSegment::segmentWithItemId(id, name);
}

// A parent whose top guide covers a 64-pt band, as the home pane's covers the status and
// navigation bars.
class GuideHost : public OVViewController {
public:
    void loadView() override
    {
        auto root = std::make_shared<ui::View>(gfx::Rect{0, 0, 320, 480});
        root->addSubview(guide);
        setView(root);
    }
    std::shared_ptr<OVLayoutGuide> topLayoutGuide() override { return guide; }
    std::shared_ptr<OVLayoutGuide> guide = std::make_shared<OVLayoutGuide>(gfx::Rect{0, 0, 0, 64});
};

void expectFrame(const ui::View& view, const gfx::Rect& expected, const char* what)
{
    // The layout rounds to half points.
    const gfx::Rect f = view.frame();
    EXPECT_NEAR(f.origin.x, expected.origin.x, 0.5) << what;
    EXPECT_NEAR(f.origin.y, expected.origin.y, 0.5) << what;
    EXPECT_NEAR(f.size.width, expected.size.width, 0.5) << what;
    EXPECT_NEAR(f.size.height, expected.size.height, 0.5) << what;
}

class HistoryScreenTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        zone.emplace("TZ", "XST5");
        ::tzset();
        clock = &fnd::Clock::installManual();
        clock->setNow(kNow);
        OVHistoryController::setCurrentMode(0);
        ui::PresentationRegistry::shared().reset();
        ui::AlertPresenter::shared().reset();
        OVServer::resetForTesting();
        OVAppInfo::resetForTesting();
        server.handleMethod("echo", [](const peers::JsonCall& c) { return peers::JsonAnswer::withResult(c.params); });
        server.start();
        record = browse_test::addLocalServerConnection(server, "history", "History Server");
        OVServer::setCurrentConnection(record);
        OVSharedDataStore::resetInstanceForTesting();
        OVSharedDataManager::resetInstanceForTesting();
        OVHistory::resetInstanceForTesting();
        OVItemPlaybackStateManager::resetInstanceForTesting();
        bool answered = false;
        OVServer::callMethod("echo", fnd::Value(), [&](const std::shared_ptr<OVCallResponse>&) { answered = true; });
        ASSERT_TRUE(waitFor([&] { return answered && OVServer::currentServerInfo(); }));
        window = std::make_shared<ui::Window>(gfx::Rect{0, 0, 320, 480});
        window->makeKeyAndVisible();
    }
    void TearDown() override
    {
        close();
        if (rootWindow) {
            finishAnimations();
            rootWindow.reset();
        }
        // A browse pane left alive would go on into the next test of this process.
        EXPECT_FALSE(OVRootController::instance());
        OVSharedDataStore::instance()->waitForAsyncTransactions();
        ui::PresentationRegistry::shared().reset();
        ui::AlertPresenter::shared().reset();
        OVServer::setCurrentConnection(nullptr);
        server.stop();
        OVManagerState::resetSharedForTesting();
        OVConnectionManager::resetSharedForTesting();
        OVPasswordManager::resetForTesting();
        OVServer::resetForTesting();
        OVHistoryController::setCurrentMode(0);
        fnd::Clock::installSystem();
        zone.reset();
        ::tzset();
    }

    // "Never Started" played 10 s ago, then "Half Seen", which has a playback mark and a position
    // 30 s in: partly played. Call under ASSERT_NO_FATAL_FAILURE.
    void playNewAndHalfSeen()
    {
        played("v-new", "Never Started", kNow - 10);
        played("v-partial", "Half Seen", kNow - 5);
        auto partial = std::make_shared<Orvane_OVItem>();
        partial->setItemId("v-partial");
        int written = 0;
        OVSharedDataManager::instance()->addPlaybackEntryForItem(partial, [&] { ++written; });
        OVSharedDataManager::instance()->setLastPosition(30, partial, [&] { ++written; });
        ASSERT_TRUE(waitFor([&] { return written == 2; }));
    }

    // Records a played file (in folder "Movies") at a moment; waits until it is stored.
    void played(const std::string& id, const std::string& name, double when,
                std::vector<std::shared_ptr<OVItemPathSegment>> folders = {})
    {
        clock->setNow(when);
        auto item = std::make_shared<Orvane_OVItem>();
        item->setItemId(id);
        if (folders.empty()) folders = {folder("f-movies", "Movies")};
        bool done = false;
        auto token = fnd::NotificationCenter::defaultCenter().observe(OVHistoryPlayedItemsDidChangeNotification, nullptr,
                                                                      [&](const fnd::Notification&) { done = true; });
        OVHistory::history()->didPlayItem(item, OVItemPath::make(folders, folder(id, name)));
        EXPECT_TRUE(waitFor([&] { return done; }));
        fnd::NotificationCenter::defaultCenter().remove(token);
        clock->setNow(kNow);
    }
    void visited(const std::shared_ptr<OVItemPath>& path, double when)
    {
        clock->setNow(when);
        bool done = false;
        auto token = fnd::NotificationCenter::defaultCenter().observe(OVHistoryPlayedItemsDidChangeNotification, nullptr,
                                                                      [&](const fnd::Notification&) { done = true; });
        OVHistory::history()->didVisitItem(path);
        EXPECT_TRUE(waitFor([&] { return done; }));
        fnd::NotificationCenter::defaultCenter().remove(token);
        clock->setNow(kNow);
    }
    void playedMany(int count)
    {
        for (int i = 0; i < count; ++i) played("v-" + std::to_string(i), "File " + std::to_string(i), kNow - 60 * (count - i));
    }
    void visitedMany(int count)
    {
        for (int i = 0; i < count; ++i)
            visited(OVItemPath::make({folder("f-top", "Top"), folder("f-" + std::to_string(i), "Folder " + std::to_string(i))}),
                    kNow - 60 * (count - i));
    }

    void open()
    {
        screen = OVHistoryController::create();
        browse_test::bringOn(*screen, *window, {0, 0, 320, 480});
        settle();
    }
    void close()
    {
        if (screen) browse_test::takeOff(screen);
        if (host) browse_test::takeOff(host);
    }
    // The screen as a child of a parent with a top guide, as the home pane pushes it.
    void openUnderAGuide()
    {
        host = std::make_shared<GuideHost>();
        browse_test::bringOn(*host, *window, {0, 0, 320, 480});
        screen = OVHistoryController::create();
        screen->setParent(host);
        browse_test::bringOn(*screen, *host->view(), {0, 0, 320, 480});
        settle();
    }
    void settle() { browse_test::settle(*window); }
    void finishAnimations() { browse_test::finishAnimations(*window); }
    ui::TableView& table() { return *screen->tableView(); }
    int64_t rows() { return table().numberOfRowsInSection(0); }
    std::shared_ptr<ui::TableCell> cellAt(int64_t row)
    {
        table().scrollToRow({0, row}, ui::TableView::ScrollPosition::Middle, false);
        settle();
        return table().cellForRow({0, row});
    }
    std::shared_ptr<OVHistoryControllerTableViewCell> rowAt(int64_t row)
    {
        return std::dynamic_pointer_cast<OVHistoryControllerTableViewCell>(cellAt(row));
    }
    std::string showMoreTextAt(int64_t row)
    {
        auto c = std::dynamic_pointer_cast<OVHistoryControllerShowMoreTableViewCell>(cellAt(row));
        return c ? c->titleLabel()->text() : std::string("(not a Show More row)");
    }
    // The browse pane a row opens into, in a window of its own as in the program: the fold that
    // hides the menu runs there and ends, and with it the animation's hold on the pane. Out of any
    // window the fold never ends and the pane outlives its test.
    std::shared_ptr<OVRootController> makeRoot()
    {
        auto root = OVRootController::create();
        rootWindow = std::make_shared<ui::Window>(gfx::Rect{0, 0, 320, 480});
        rootWindow->addSubview(root->view());
        rootWindow->makeKeyAndVisible();
        return root;
    }
    // Taps the row's Delete button and lets the row go: the name the row showed ("" without one).
    std::string swipeDelete(int64_t row)
    {
        auto cell = rowAt(row);
        if (!cell) return "";
        const std::string name = cell->nameLabel()->text();
        for (const auto& v : cell->utilityViews())
            if (auto button = std::dynamic_pointer_cast<OVSwipeableTableViewCellButton>(v)) {
                button->touchedUpInside();
                finishAnimations();
                return name;
            }
        return "";
    }
    void tap(int64_t row)
    {
        table().tableDelegate()->didSelectRow(table(), {0, row});
        settle();
    }
    void switchMode(int64_t mode)
    {
        screen->modeSegmentedControl()->setSelectedSegmentIndex(mode);
        screen->modeSegmentedControl()->sendActionsForControlEvents(ui::Control::ValueChanged);
        settle();
    }
    void keep(const std::string& name)
    {
        if (const char* dir = std::getenv("OV_KEEP_RENDERS")) ui::Renderer::writePng(*window, std::string(dir) + "/" + name);
    }

    std::optional<testing_support::ScopedEnvironment> zone;
    fnd::ManualClock* clock = nullptr;
    peers::MediaServer server;
    std::shared_ptr<OVConnectionConfiguration> record;
    std::shared_ptr<ui::Window> window;
    std::shared_ptr<ui::Window> rootWindow;
    std::shared_ptr<OVHistoryController> screen;
    std::shared_ptr<GuideHost> host;
};

TEST_F(HistoryScreenTest, DateTextCountsCalendarDaysInTheLocalZoneAndAFutureDateIsToday)
{
    struct Case {
        double when;
        const char* text;
    } cases[] = {
        {kNow, "Today"},
        {1773036000, "Today"},       // 03-09 01:00 local (in UTC the day before now's)
        {1773028800, "Yesterday"},   // 03-08 23:00 local
        {1772791200, "3 days ago"},  // 03-06 05:00 local (4 UTC days)
        {1773118800, "Today"},       // 03-10 00:00 local: the next day, a clock ahead of ours
        {1773208800, "Today"},       // a day and more ahead
    };
    for (const auto& c : cases)
        EXPECT_EQ(OVHistoryController::dateText(fnd::Date{c.when}, fnd::Date{kNow}), c.text) << c.when;
}

TEST_F(HistoryScreenTest, PlayedRowsShowNamePathAndDateAndOpenTheirPath)
{
    played("v-1", "Three Days", 1772791200, {folder("f-movies", "Movies"), folder("f-action", "Action")});
    played("v-2", "Yesterday's", 1773028800);
    played("v-3", "Early Today", 1773036000);
    played("v-4", "From The Future", 1773118800);
    open();
    ASSERT_EQ(rows(), 4);
    struct Row {
        const char* name;
        const char* path;
        const char* date;
    } expected[] = {
        {"From The Future", "Movies", "Today"},
        {"Early Today", "Movies", "Today"},
        {"Yesterday's", "Movies", "Yesterday"},
        {"Three Days", "Movies/Action", "3 days ago"},
    };
    for (int64_t r = 0; r < 4; ++r) {
        auto row = rowAt(r);
        ASSERT_TRUE(row);
        EXPECT_EQ(row->nameLabel()->text(), expected[r].name);
        EXPECT_EQ(row->pathLabel()->text(), expected[r].path);
        EXPECT_EQ(row->dateLabel()->text(), expected[r].date) << expected[r].name;
        EXPECT_EQ(table().rectForRow({0, r}).size.height, screen->historyCellHeight);
    }
    EXPECT_TRUE(screen->clearButton()->isEnabled());

    // A tap opens the file's folder in the browse pane, at the file.
    auto root = makeRoot();
    tap(3);
    ASSERT_TRUE(root->currentPath());
    EXPECT_EQ(root->currentPath()->displayName(), "Movies/Action/Three Days");
    EXPECT_EQ(*root->currentPath()->itemSegment()->itemId(), "v-1");
}

TEST_F(HistoryScreenTest, VisitedRowsNameTheirPlace)
{
    visited(OVItemHolder::localFilesPath(), kNow - 30);
    visited(OVItemPath::make({folder("f-movies", "Movies")}), kNow - 20);
    visited(OVItemPath::make({folder("f-movies", "Movies"), folder("f-action", "Action"), folder("f-old", "Old")}), kNow - 10);
    OVHistoryController::setCurrentMode(1);
    open();
    ASSERT_EQ(rows(), 3);
    struct Row {
        const char* name;
        const char* path;
    } expected[] = {{"Old", "Movies/Action"}, {"Movies", "Shared Folder"}, {"Downloaded Files", "On This Device"}};
    for (int64_t r = 0; r < 3; ++r) {
        auto row = rowAt(r);
        ASSERT_TRUE(row);
        EXPECT_EQ(row->nameLabel()->text(), expected[r].name);
        EXPECT_EQ(row->pathLabel()->text(), expected[r].path);
        EXPECT_EQ(row->dateLabel()->text(), "Today");
        EXPECT_EQ(row->tag()->image(), OVStyleKit::imageOfFileTagNone());
    }
    auto root = makeRoot();
    tap(1);
    ASSERT_TRUE(root->currentPath());
    EXPECT_EQ(root->currentPath()->displayName(), "Movies");
}

TEST_F(HistoryScreenTest, PagesEndInAShowMoreRowOnlyWhenMoreEntriesExist)
{
    playedMany(30);
    open();
    EXPECT_EQ(rows(), 30) << "exactly 30: no Show More row";
    close();

    played("v-extra", "Extra", kNow - 1);
    open();
    ASSERT_EQ(rows(), 31);
    EXPECT_EQ(showMoreTextAt(30), "Show More Files\u2026");
    EXPECT_EQ(table().rectForRow({0, 30}).size.height, screen->showMoreCellHeight);
    tap(30);
    EXPECT_EQ(screen->requestedItemCount(), 70);
    EXPECT_EQ(rows(), 31) << "all 31 shown, no Show More row";
    EXPECT_TRUE(rowAt(30));
}

TEST_F(HistoryScreenTest, FoldersPageByTwentyAndTheShowMoreHeightFollowsTheShownMode)
{
    visitedMany(51);
    playedMany(3);
    OVHistoryController::setCurrentMode(1);
    open();
    ASSERT_EQ(rows(), 31);
    EXPECT_EQ(showMoreTextAt(30), "Show More Folders\u2026");
    tap(30);
    EXPECT_EQ(screen->requestedFolderCount(), 50);
    ASSERT_EQ(rows(), 51);
    EXPECT_EQ(showMoreTextAt(50), "Show More Folders\u2026");
    EXPECT_EQ(table().rectForRow({0, 50}).size.height, screen->showMoreCellHeight);
    EXPECT_EQ(table().rectForRow({0, 49}).size.height, screen->historyCellHeight);

    // The other mode keeps its own list and count.
    switchMode(0);
    EXPECT_EQ(OVHistoryController::currentMode(), 0);
    EXPECT_EQ(rows(), 3);
    EXPECT_EQ(screen->requestedItemCount(), 30);
    EXPECT_EQ(table().rectForRow({0, 2}).size.height, screen->historyCellHeight);
    switchMode(1);
    EXPECT_EQ(rows(), 51);
    EXPECT_EQ(screen->requestedFolderCount(), 50);
}

TEST_F(HistoryScreenTest, DeletingARowKeepsShowMoreLastAndTheExtraEntryHidden)
{
    playedMany(32);
    open();
    ASSERT_EQ(rows(), 31);
    auto first = rowAt(0);
    ASSERT_TRUE(first);
    const std::string deleted = first->nameLabel()->text();
    std::shared_ptr<OVSwipeableTableViewCellButton> button;
    for (const auto& v : first->utilityViews())
        if (auto b = std::dynamic_pointer_cast<OVSwipeableTableViewCellButton>(v)) button = b;
    ASSERT_TRUE(button);
    EXPECT_EQ(button->titleForState(ui::Control::StateNormal), "Delete");
    EXPECT_TRUE(ui::style::hasStyleClass(*button, "delete"));
    button->touchedUpInside();
    finishAnimations();
    EXPECT_EQ(rows(), 30);
    EXPECT_EQ(screen->requestedItemCount(), 29);
    EXPECT_EQ(showMoreTextAt(29), "Show More Files\u2026");
    EXPECT_NE(rowAt(0)->nameLabel()->text(), deleted);
    // The store lost that one entry; the screen did not reload for its own removal.
    auto stored = OVHistory::history()->lastPlayedItems(100);
    EXPECT_EQ(stored.size(), 31u);
    for (const auto& entry : stored) EXPECT_NE(entry->path()->itemSegment()->displayName(), deleted);
}

// The rows' Delete button takes its colours from the stylesheet, by its class: red, its title white. A
// restyle (the server's stylesheet reloaded) keeps them for a row opened after it; one with another red
// paints it in that.
TEST_F(HistoryScreenTest, TheDeleteButtonTakesItsColoursFromTheStylesheetAcrossARestyle)
{
    browse_test::ServerStyleSheets styleSheets{server};
    window->setBackgroundColor(gfx::Color(0.11, 0.11, 0.12, 1));
    playedMany(3);
    open();
    auto setOpen = [&](bool open) {
        auto row = rowAt(0);
        ASSERT_TRUE(row);
        row->scrollView()->setContentOffset({open ? row->utilityWidth() : 0, 0});
        finishAnimations();
    };
    // The Delete button of the first row as the window shows it; the row opens first.
    auto expectColours = [&](uint32_t hex) {
        ASSERT_NO_FATAL_FAILURE(setOpen(true));
        std::shared_ptr<OVSwipeableTableViewCellButton> button;
        for (const auto& v : rowAt(0)->utilityViews())
            if (auto b = std::dynamic_pointer_cast<OVSwipeableTableViewCellButton>(v)) button = b;
        ASSERT_TRUE(button && button->window());
        EXPECT_EQ(button->titleForState(ui::Control::StateNormal), "Delete");
        const gfx::Color colour(((hex >> 16) & 0xff) / 255.0, ((hex >> 8) & 0xff) / 255.0, (hex & 0xff) / 255.0, 1);
        EXPECT_TRUE(testing_support::pixelNear(browse_test::swipeButtonBlock(*window, *button),
                                               testing_support::pixelOf(colour), 2));
        EXPECT_EQ(button->titleColorForState(ui::Control::StateNormal), gfx::Color(1, 1, 1, 1));
    };
    ASSERT_NO_FATAL_FAILURE(expectColours(0xd0342c));
    keep("history-delete.png");

    // The row closed, the server's stylesheet (the bundle's own) reloaded, the row opened again.
    ASSERT_NO_FATAL_FAILURE(setOpen(false));
    ASSERT_NO_FATAL_FAILURE(styleSheets.restyle(browse_test::ServerStyleSheets::builtIn()));
    ASSERT_NO_FATAL_FAILURE(expectColours(0xd0342c));

    // Another red.
    ASSERT_NO_FATAL_FAILURE(setOpen(false));
    ASSERT_NO_FATAL_FAILURE(styleSheets.restyle(
        browse_test::ServerStyleSheets::recoloured(browse_test::ServerStyleSheets::builtIn(), {{"#d0342c", "#20a050"}})));
    ASSERT_NO_FATAL_FAILURE(expectColours(0x20a050));
    keep("history-delete-recoloured.png");
}

// The folders' list loses its entry the same way, from its own count and its own store; the
// played files stay as they were.
TEST_F(HistoryScreenTest, DeletingAFolderRowTakesItFromTheFoldersAlone)
{
    OVHistoryController::setCurrentMode(1);
    playedMany(2);
    visitedMany(32);
    open();
    ASSERT_EQ(rows(), 31);
    const std::string deleted = swipeDelete(0);
    ASSERT_FALSE(deleted.empty());
    EXPECT_EQ(rows(), 30);
    EXPECT_EQ(screen->requestedFolderCount(), 29);
    EXPECT_EQ(screen->requestedItemCount(), 30);
    EXPECT_EQ(showMoreTextAt(29), "Show More Folders\u2026");
    EXPECT_NE(rowAt(0)->nameLabel()->text(), deleted);
    auto stored = OVHistory::history()->lastVisitedItems(100);
    EXPECT_EQ(stored.size(), 31u);
    for (const auto& entry : stored) EXPECT_NE(entry->path()->displayName(), deleted);
    EXPECT_EQ(OVHistory::history()->lastPlayedItems(100).size(), 2u);
}

TEST_F(HistoryScreenTest, ClearingAsksFirstAndEmptiesOnlyTheShownList)
{
    playedMany(2);
    visitedMany(2);
    OVHistoryController::setCurrentMode(1);
    open();
    ASSERT_EQ(rows(), 2);

    screen->clearButton()->trigger();
    auto alert = ui::AlertPresenter::shared().frontAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), "Confirmation");
    EXPECT_EQ(alert->message(), "Clear all recently visited folders?");
    ASSERT_TRUE(ui::AlertPresenter::shared().answerFront("No"));
    EXPECT_EQ(rows(), 2);

    screen->clearButton()->trigger();
    ASSERT_TRUE(ui::AlertPresenter::shared().answerFront("Clear"));
    settle();
    EXPECT_EQ(rows(), 0);
    EXPECT_FALSE(screen->clearButton()->isEnabled());
    EXPECT_EQ(screen->requestedFolderCount(), 30);
    EXPECT_EQ(OVHistory::history()->lastPlayedItems(10).size(), 2u) << "the played files stay";

    switchMode(0);
    EXPECT_EQ(rows(), 2);
    EXPECT_TRUE(screen->clearButton()->isEnabled());
    screen->clearButton()->trigger();
    EXPECT_EQ(ui::AlertPresenter::shared().frontAlert()->message(), "Clear all recently played files?");
    ASSERT_TRUE(ui::AlertPresenter::shared().answerFront("Clear"));
    settle();
    EXPECT_EQ(rows(), 0);
}

TEST_F(HistoryScreenTest, TagsArriveFromTheBackgroundLookupAndFadeIn)
{
    ASSERT_NO_FATAL_FAILURE(playNewAndHalfSeen());
    OVSharedDataStore::instance()->waitForAsyncTransactions();

    open();
    ASSERT_EQ(rows(), 2);
    // The first answers arrive over blank tags and fade in over 0.2 s.
    ovSharedBackgroundQueue()->waitUntilAllOperationsAreFinished();
    auto first = rowAt(0);
    ASSERT_TRUE(first);
    ovSharedBackgroundQueue()->waitUntilAllOperationsAreFinished();
    fnd::RunLoop::main().runPending();
    ASSERT_EQ(first->tag()->image(), OVStyleKit::imageOfFileTagPartial());
    EXPECT_LT(first->tag()->layer()->presentation()->opacity(), 0.05);
    clock->advance(0.1);
    const double halfway = first->tag()->layer()->presentation()->opacity();
    EXPECT_GT(halfway, 0.2);
    EXPECT_LT(halfway, 0.8);
    clock->advance(0.15);
    EXPECT_EQ(first->tag()->layer()->presentation()->opacity(), 1);
    struct Case {
        int64_t row;
        const char* name;
        std::shared_ptr<const gfx::Image> tag;
        const char* id;
        int32_t state;
    } cases[] = {
        {0, "Half Seen", OVStyleKit::imageOfFileTagPartial(), "v-partial", OVItemPlaybackStateManager::kStatePartiallyPlayed},
        {1, "Never Started", OVStyleKit::imageOfFileTagNew(), "v-new", OVItemPlaybackStateManager::kStateNew},
    };
    for (const auto& c : cases) {
        auto row = rowAt(c.row);
        ASSERT_TRUE(row);
        EXPECT_EQ(row->nameLabel()->text(), c.name);
        ASSERT_TRUE(waitFor([&] {
            settle();
            return row->tag()->image() == c.tag;
        })) << c.name;
        // It faded in over the blank tag.
        finishAnimations();
        EXPECT_EQ(row->tag()->alpha(), 1);
    }
    ASSERT_TRUE(waitFor([&] { return screen->playbackStateCache()->size() == 2; }));
    for (const auto& c : cases) EXPECT_EQ(screen->playbackStateCache()->at(c.id), c.state) << c.name;

    // A playback-state change empties the cache and asks again.
    fnd::NotificationCenter::defaultCenter().post(OVItemPlaybackStateDidChangeNotification);
    EXPECT_TRUE(screen->playbackStateCache()->empty());
    ASSERT_TRUE(waitFor([&] { return screen->playbackStateCache()->size() == 2; }));
}

TEST_F(HistoryScreenTest, ALookupAnsweredAfterTheRowMovedToAnotherEntryIsDropped)
{
    ASSERT_NO_FATAL_FAILURE(playNewAndHalfSeen());
    open();
    auto row = rowAt(0);
    ASSERT_TRUE(row);
    ovSharedBackgroundQueue()->waitUntilAllOperationsAreFinished();
    fnd::RunLoop::main().runPending();
    screen->playbackStateCache()->clear();
    row->tag()->setImage(OVStyleKit::imageOfFileTagNone());

    // The row asks about "Half Seen", then shows "Never Started" before the answer is delivered.
    row->updateTags();
    row->setHistoryItem(screen->items()[1]);
    ovSharedBackgroundQueue()->waitUntilAllOperationsAreFinished();
    fnd::RunLoop::main().runPending();
    EXPECT_EQ(row->tag()->image(), OVStyleKit::imageOfFileTagNone()) << "the partly-played tag is not for this entry";
    EXPECT_TRUE(screen->playbackStateCache()->empty());
}

TEST_F(HistoryScreenTest, ANewEntryReloadsTheOpenScreenUntilItLeaves)
{
    played("v-1", "First", kNow - 10);
    open();
    ASSERT_EQ(rows(), 1);
    played("v-2", "Second", kNow - 5);  // waits for the store's change notice
    settle();
    ASSERT_EQ(rows(), 2);
    EXPECT_EQ(rowAt(0)->nameLabel()->text(), "Second");

    // Gone from the screen, the notices are not followed any more.
    testing_support::disappear(*screen);
    played("v-3", "Third", kNow - 1);
    settle();
    EXPECT_EQ(screen->items().size(), 2u);
}

TEST_F(HistoryScreenTest, TheShownModeOutlivesTheScreen)
{
    // Made as a menu makes its screens by class (controllerFromNib), over the shared history.
    screen = OVViewController::controllerFromNib<OVHistoryController>();
    screen->view()->setFrame({0, 0, 320, 480});
    EXPECT_EQ(screen->nibName(), "OVHistoryController");
    EXPECT_TRUE(screen->modeSegmentedControl());
    screen.reset();
    open();
    EXPECT_EQ(screen->modeSegmentedControl()->selectedSegmentIndex(), 0);
    switchMode(1);
    close();
    open();
    EXPECT_EQ(screen->modeSegmentedControl()->selectedSegmentIndex(), 1);
    EXPECT_EQ(OVHistoryController::currentMode(), 1);
}

TEST_F(HistoryScreenTest, RenderedOverTheHomeBackgroundTheModeBarShowsWhatLiesBehind)
{
    const gfx::Color backdrop(0.2, 0.5, 0.8, 1);
    window->setBackgroundColor(backdrop);
    played("v-1", "Holiday Film", 1773036000);
    played("v-2", "Concert", 1773028800);
    open();
    ASSERT_EQ(rows(), 2);
    // The picture is taken once every visible row shows its tag: each row's state is looked up
    // apart from the others, so one row's dot says nothing of the next.
    const auto rowsShown = [&] {
        std::vector<std::shared_ptr<OVHistoryControllerTableViewCell>> shown;
        for (const auto& cell : table().visibleCells())
            if (auto r = std::dynamic_pointer_cast<OVHistoryControllerTableViewCell>(cell)) shown.push_back(r);
        return shown;
    };
    ASSERT_TRUE(waitFor([&] {
        settle();
        const auto shown = rowsShown();
        if (int64_t(shown.size()) != rows()) return false;
        for (const auto& r : shown)
            if (r->tag()->image() != OVStyleKit::imageOfFileTagNew()) return false;
        return true;
    }));
    finishAnimations();
    keep("history.png");
    auto picture = ui::Renderer::render(*window);
    // The mode bar: the backdrop under a 35 % black tint; the selected segment filled.
    const auto bar = testing_support::pixelAt(*picture, 2, 2);
    const gfx::Rect files = screen->modeSegmentedControl()->convertRectToView(
        screen->modeSegmentedControl()->rectForSegment(0), nullptr);
    const auto selected = testing_support::pixelAt(*picture, files.origin.x + 4, files.origin.y + 4);
    EXPECT_GT(selected.r, 200) << selected;
    EXPECT_NEAR(bar.r, 255 * 0.2 * 0.65, 4) << bar;
    EXPECT_NEAR(bar.g, 255 * 0.5 * 0.65, 4) << bar;
    EXPECT_NEAR(bar.b, 255 * 0.8 * 0.65, 4) << bar;
    // A row lets the backdrop through where it draws nothing.
    const gfx::Rect row = table().convertRectToView(table().rectForRow({0, 0}), nullptr);
    const auto clear = testing_support::pixelAt(*picture, 200, row.origin.y + 3);
    EXPECT_TRUE(testing_support::near(clear, testing_support::pixelOf(backdrop), 3)) << clear;
    // Each row's dot is in the picture, fully faded in: the light blue of a new file.
    const testing_support::Pixel newBlue{111, 204, 250, 255};
    for (const auto& r : rowsShown()) {
        const auto& tag = *r->tag();
        const gfx::Rect at = tag.superview()->convertRectToView(tag.frame(), nullptr);
        const auto dot = testing_support::pixelAt(*picture, at.origin.x + at.size.width / 2, at.origin.y + at.size.height / 2);
        EXPECT_TRUE(testing_support::near(dot, newBlue, 3)) << r->nameLabel()->text() << ": " << dot;
    }
}

// The bar and the rows by the stylesheet's metrics: the project's own (today's look) and
// another sheet's, which the screen and its rows follow. Expected frames are worked out from the
// metrics, the drawing kit's 12-pt tag and what the platform measures of the texts.
TEST_F(HistoryScreenTest, TheBarAndTheRowsArePlacedByTheStylesheetsMetrics)
{
    struct Look {
        const char* name;
        const char* sheet;  // none: the project's
        double rowHeight, showMoreHeight, toolbarHeight, toolbarLeft, toolbarRight;
        double left, right, across, down;  // leftMargin, rightMargin, verticalSpacing, horizontalSpacing
    } looks[] = {
        {"project", nullptr, 56, 44, 44, 15, 15, 15, 15, 8, 2},
        {"other",
         "OVHistoryController\n"
         "    history-cell-height: 64\n"
         "    show-more-cell-height: 50\n"
         "    toolbar-height: 52\n"
         "    toolbar-left-margin: 20\n"
         "    toolbar-right-margin: 30\n"
         "\n"
         "OVHistoryControllerTableViewCell\n"
         "    left-margin: 24\n"
         "    right-margin: 20\n"
         "    vertical-spacing: 6\n"
         "    horizontal-spacing: 4\n",
         64, 50, 52, 20, 30, 24, 20, 6, 4},
    };
    window->setBackgroundColor(gfx::Color(0.11, 0.11, 0.12, 1));
    playedMany(31);
    for (const auto& look : looks) {
        SCOPED_TRACE(look.name);
        if (look.sheet) {
            const std::string path = testing_support::testHome() + "/history.vss";
            std::ofstream(path) << look.sheet;
            fnd::ErrorPtr error;
            ASSERT_TRUE(ui::style::Styler::defaultStyler().setFilePath(path, &error)) << error->localizedDescription();
        }
        openUnderAGuide();
        keep(std::string("history-") + look.name + ".png");

        // The bar under the parent's 64-pt guide, the mode control in it; the screen's guide
        // down to the bar's bottom, which the table's top inset follows.
        const double barBottom = 64 + look.toolbarHeight;
        expectFrame(*screen->toolbar(), {0, 64, 320, look.toolbarHeight}, "toolbar");
        const double controlHeight = screen->modeSegmentedControl()->intrinsicContentSize().height;
        expectFrame(*screen->modeSegmentedControl(),
                    {look.toolbarLeft, (look.toolbarHeight - controlHeight) / 2, 320 - look.toolbarLeft - look.toolbarRight,
                     controlHeight},
                    "mode control");
        ASSERT_TRUE(screen->topLayoutGuide());
        expectFrame(*screen->topLayoutGuide(), {0, 0, 0, barBottom}, "the screen's guide");
        expectFrame(*screen->tableViewContainer(), {0, 0, 320, 480}, "table container");
        expectFrame(table(), {0, 0, 320, 480}, "table");
        EXPECT_EQ(table().contentInset().top, barBottom);
        EXPECT_EQ(table().rectForRow({0, 0}).size.height, look.rowHeight);
        EXPECT_EQ(table().rectForRow({0, 30}).size.height, look.showMoreHeight);

        auto row = rowAt(0);
        ASSERT_TRUE(row);
        ASSERT_EQ(row->contentView()->bounds().size, (gfx::Size{320, look.rowHeight}));
        // One line of each label as the platform measures it, and the date's width.
        const double nameHeight = row->nameLabel()->intrinsicContentSize().height;
        const double pathHeight = row->pathLabel()->intrinsicContentSize().height;
        const gfx::Size date = row->dateLabel()->intrinsicContentSize();
        const double tag = 12;
        // The two lines centred as one group, `down` apart.
        const double nameTop = (look.rowHeight - (nameHeight + look.down + pathHeight)) / 2;
        const double pathTop = nameTop + nameHeight + look.down;
        // The tag and the date at the right margin, each on the middle of its line; the lines
        // from the left margin to `across` before them.
        const double tagLeft = 320 - look.right - tag;
        const double dateLeft = 320 - look.right - date.width;
        expectFrame(*row->tag(), {tagLeft, nameTop + (nameHeight - tag) / 2, tag, tag}, "tag");
        expectFrame(*row->dateLabel(), {dateLeft, pathTop + (pathHeight - date.height) / 2, date.width, date.height}, "date");
        expectFrame(*row->nameLabel(), {look.left, nameTop, tagLeft - look.across - look.left, nameHeight}, "name");
        expectFrame(*row->pathLabel(), {look.left, pathTop, dateLeft - look.across - look.left, pathHeight}, "path");

        // A new left margin drops the row's layout: both lines move, the right side stays.
        row->setLeftMargin(40);
        settle();
        expectFrame(*row->nameLabel(), {40, nameTop, tagLeft - look.across - 40, nameHeight}, "name at 40");
        expectFrame(*row->pathLabel(), {40, pathTop, dateLeft - look.across - 40, pathHeight}, "path at 40");
        expectFrame(*row->tag(), {tagLeft, nameTop + (nameHeight - tag) / 2, tag, tag}, "tag after the new margin");
        close();
    }
}

// The "Show More" row is a settings row: its title wraps, starts 14 pt in and sits in the middle
// of a 44-pt row, in the stylesheet's title font, and the row shows the selection highlight.
TEST_F(HistoryScreenTest, TheShowMoreRowIsASettingsRowWithItsTitle)
{
    window->setBackgroundColor(gfx::Color(0.11, 0.11, 0.12, 1));
    playedMany(31);
    open();
    ASSERT_EQ(rows(), 31);
    auto row = std::dynamic_pointer_cast<OVSettingsTableViewCell>(cellAt(30));
    keep("history-show-more.png");
    ASSERT_TRUE(row) << "a plain cell";
    const auto& title = *row->titleLabel();
    EXPECT_EQ(title.text(), "Show More Files\u2026");
    EXPECT_TRUE(ui::style::hasStyleClass(title, "title"));
    EXPECT_EQ(title.numberOfLines(), 0);
    EXPECT_EQ(title.font(), gfx::Font::boldSystemFont(16)) << "the stylesheet's ^Label.title";
    EXPECT_EQ(row->selectionStyle(), ui::TableCell::SelectionStyle::Default);
    const double height = title.intrinsicContentSize().height;
    expectFrame(title, {14, (44 - height) / 2, 320 - 14 - 14, height}, "title");
}

}  // namespace
