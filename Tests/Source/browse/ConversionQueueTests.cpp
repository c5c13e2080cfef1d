// The conversion queue screen against the local media server's conversion queue and its real
// manager-state stream: what the table shows in each state, the header toggle, reordering,
// stopping (also while the server moves on under an open sheet), the download switches and a
// disconnect. Time-outs run under the manual clock; the network is real.

#include "Source/browse/OVConversionQueueCell.h"
#include "Source/browse/OVConversionQueueController.h"
#include "Source/browse/OVHomeController.h"
#include "Source/browse/OVHomeTableViewHeaderView.h"
#include "Source/browse/OVRootController.h"

#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/UI/ActionSheet.h"
#include "Platform/UI/Alert.h"
#include "Platform/UI/PresentationRegistry.h"
#include "Platform/UI/Renderer.h"
#include "Platform/UI/Styler.h"
#include "Platform/UI/Window.h"
#include "Source/connection/OVAppInfo.h"
#include "Source/connection/OVCall.h"
#include "Source/connection/OVConnectionConfiguration.h"
#include "Source/connection/OVConnectionManager.h"
#include "Source/connection/OVManagerState.h"
#include "Source/connection/OVNetServiceDiscovery.h"
#include "Source/connection/OVPasswordManager.h"
#include "Source/connection/OVServer.h"
#include "Source/downloads/OVDownloadManager.h"
#include "Source/downloads/OVDownloadManagerRegistry.h"
#include "Source/media/OVItemPath.h"
#include "Source/ui-framework/OVSimpleViewControllerTransition.h"
#include "Source/ui-framework/OVSwipeableSwitchView.h"
#include "Source/ui-framework/OVSwipeableTableViewCellButton.h"
#include "Source/ui-framework/OVTableViewWrapper.h"
#include "Tests/Peers/MediaServer/Conversions.h"
#include "Tests/Peers/MediaServer/ItemDownloads.h"
#include "Tests/Peers/MediaServer/ManagerState.h"
#include "Tests/Peers/MediaServer/MediaServer.h"
#include "Tests/Source/browse/BrowseServerFixture.h"
#include "Tests/Support/Appearance.h"
#include "Tests/Support/PixelProbe.h"
#include "Tests/Support/TestHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

using testing_support::Pixel;
using testing_support::pixelAt;
using browse_test::waitFor;

Json::Value initRequest(const char* video, const char* audio, bool keepVideo, bool keepAudio)
{
    Json::Value r(Json::objectValue);
    r["itemId"] = "v-source";
    r["keepVideo"] = keepVideo;
    r["keepAudio"] = keepAudio;
    r["videoStreamName"] = video ? Json::Value(video) : Json::Value(Json::nullValue);
    r["audioStreamName"] = audio ? Json::Value(audio) : Json::Value(Json::nullValue);
    return r;
}

class ConversionQueueTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        reset();
        fnd::Clock::installManual();
        ui::PresentationRegistry::shared().reset();
        ui::AlertPresenter::shared().reset();
        browse_test::serveEcho(server);
        record = browse_test::addLocalServerConnection(server, "queue", "Queue Server");
        ASSERT_NO_FATAL_FAILURE(browse_test::becomeCurrent(record));

        window = std::make_shared<ui::Window>(gfx::Rect{0, 0, 320, 480});
        window->makeKeyAndVisible();
        screen = OVConversionQueueController::create();
        browse_test::bringOn(*screen, *window, {0, 0, 320, 480});
        settle();
    }
    void TearDown() override
    {
        if (screen) browse_test::takeOff(screen);
        // An animation still running under the manual clock keeps what its completion holds (the root's fold
        // holds the root, and with it the home pane): it ends here, or it would go on into the next test of
        // this program.
        if (window) finishAnimations();
        EXPECT_FALSE(OVRootController::instance()) << "a root left alive";
        ui::PresentationRegistry::shared().reset();
        OVServer::setCurrentConnection(nullptr);
        server.stop();
        reset();
        fnd::Clock::installSystem();
    }
    static void reset() { browse_test::resetSharedState(); }
    void settle() { browse_test::settle(*window); }
    void finishAnimations() { browse_test::finishAnimations(*window); }
    // Waits until the screen shows the server's current version of the conversion keys.
    bool caughtUp()
    {
        const int64_t version = serverState.version();
        return waitFor([&] {
            settle();
            return OVManagerState::instance()->currentVersion() >= version;
        });
    }

    ui::TableView& table() { return *screen->tableView(); }
    std::shared_ptr<OVConversionQueueCell> cell(int64_t section, int64_t row)
    {
        settle();
        return std::dynamic_pointer_cast<OVConversionQueueCell>(screen->tableViewWrapper()->cellForRowAtIndexPath({section, row}));
    }
    std::vector<std::string> queuedNames()
    {
        std::vector<std::string> names;
        for (int64_t r = 0; r < table().numberOfRowsInSection(1); ++r)
            if (auto c = cell(1, r)) names.push_back(c->nameLabel()->text());
        return names;
    }
    std::shared_ptr<OVHomeTableViewHeaderView> header(int64_t section)
    {
        settle();
        return screen->headerForSection(section);
    }
    static std::shared_ptr<OVSwipeableSwitchView> downloadSwitch(const OVConversionQueueCell& c)
    {
        for (const auto& v : c.utilityViews())
            if (auto s = std::dynamic_pointer_cast<OVSwipeableSwitchView>(v)) return s;
        return nullptr;
    }
    static std::shared_ptr<OVSwipeableTableViewCellButton> cancelButton(const OVConversionQueueCell& c)
    {
        for (const auto& v : c.utilityViews())
            if (auto b = std::dynamic_pointer_cast<OVSwipeableTableViewCellButton>(v)) return b;
        return nullptr;
    }
    // Three conversions: c-1 converting, c-2 and c-3 waiting.
    void queueThree()
    {
        conversions.enqueueRequest(initRequest("0", "1", true, false), "c-1", "Clip A.mp4", 1000, 1000);
        conversions.enqueueRequest(initRequest("0", nullptr, false, false), "c-2", "Clip B.mp4", 1000, 1000);
        conversions.enqueueRequest(initRequest(nullptr, nullptr, false, false), "c-3", "Clip C.mp4", 1000, 1000);
        ASSERT_TRUE(caughtUp());
        ASSERT_TRUE(waitFor([&] { return queuedNames().size() == 2; }));
    }
    void keep(const std::string& name)
    {
        if (const char* dir = std::getenv("OV_KEEP_RENDERS")) ui::Renderer::writePng(*window, std::string(dir) + "/" + name);
    }

    peers::MediaServer server;
    peers::ManagerStateControl serverState{server};
    peers::ItemDownloads downloads{server};
    peers::Conversions conversions{server, serverState, downloads};
    browse_test::ServerStyleSheets styleSheets{server};
    std::shared_ptr<OVConnectionConfiguration> record;
    std::shared_ptr<ui::Window> window;
    std::shared_ptr<OVConversionQueueController> screen;
};

TEST_F(ConversionQueueTest, PlaceholderRowFollowsTheStreamAndHeadersStayClosedWithoutACurrentConversion)
{
    // Connected and idle.
    auto idle = cell(0, -1);
    ASSERT_TRUE(idle);
    EXPECT_EQ(idle->nameLabel()->text(), "No files are being converted.");
    EXPECT_TRUE(ui::style::hasStyleClass(*idle, "noConversion"));
    EXPECT_EQ(table().rectForRow({0, 0}).size.height, screen->noConversionCellHeight);
    EXPECT_EQ(table().rectForHeaderInSection(0).size.height, 0);
    EXPECT_EQ(table().rectForHeaderInSection(1).size.height, 0);
    // A closed header shows none of its title over the first row.
    for (int64_t section : {0, 1}) {
        if (auto h = header(section)) {
            EXPECT_EQ(h->frame().size.height, 0);
            EXPECT_TRUE(h->clipsToBounds());
        }
    }

    // A queue with nothing converting: the placeholder and the queued rows, both headers closed.
    conversions.enqueue("c-1", 1000, 1000);
    conversions.enqueue("c-2", 1000, 1000);
    conversions.finishCurrent();  // c-2 becomes current
    conversions.enqueue("c-3", 1000, 1000);
    conversions.finishCurrent();  // c-3 current, nothing waiting
    ASSERT_TRUE(caughtUp());
    EXPECT_EQ(table().numberOfRowsInSection(0), 1);
    EXPECT_EQ(cell(0, 0)->nameLabel()->text(), "c-3");

    // The stream goes down: one "Disconnected" row, no queued rows, no headers.
    serverState.closeStreams();
    ASSERT_TRUE(waitFor([&] {
        settle();
        auto c = cell(0, -1);
        return c && c->nameLabel()->text() == "Disconnected from server.";
    }));
    auto gone = cell(0, -1);
    EXPECT_TRUE(ui::style::hasStyleClass(*gone, "disconnected"));
    EXPECT_EQ(table().rectForRow({0, 0}).size.height, screen->disconnectedFromServerCellHeight);
    EXPECT_EQ(table().numberOfRowsInSection(1), 0);
    EXPECT_EQ(table().rectForHeaderInSection(0).size.height, 0);
    EXPECT_EQ(screen->conversionState(), nullptr);
    EXPECT_FALSE(screen->showConversionFolderButton()->isEnabled());

    // The stream comes back (its reconnection waits a second): the table fills again.
    fnd::Clock::manual()->advance(1.5);
    ASSERT_TRUE(waitFor([&] {
        settle();
        return table().numberOfRowsInSection(0) == 1 && cell(0, 0) && cell(0, 0)->nameLabel()->text() == "c-3";
    }));
    EXPECT_EQ(table().rectForHeaderInSection(0).size.height, screen->sectionHeaderHeight);
}

TEST_F(ConversionQueueTest, TheScreenSaysWhenItIsGone)
{
    testing_support::ConsoleCapture console;
    browse_test::takeOff(screen);
    EXPECT_TRUE(console.contains("OVConversionQueueController dealloc"));

    // Made by class as a menu makes its screens, it shows the shared stream's state.
    console.clear();
    auto byClass = OVViewController::controllerFromNib<OVConversionQueueController>();
    byClass->view()->setFrame({0, 0, 320, 480});
    EXPECT_TRUE(byClass->conversionState()) << "the shared stream is connected and idle";
    byClass.reset();
    EXPECT_TRUE(console.contains("OVConversionQueueController dealloc"));
}

TEST_F(ConversionQueueTest, RowsShowNameProgressAndWhichStreamsAreKeptOrConverted)
{
    conversions.enqueueRequest(initRequest("0", "1", true, false), "c-1", "Clip A.mp4", 1000, 1000);
    conversions.enqueueRequest(initRequest("0", nullptr, false, false), "c-2", "Clip B.mp4", 1000, 1000);
    conversions.enqueueRequest(initRequest(nullptr, "1", false, true), "c-3", "Clip C.mp4", 1000, 1000);
    conversions.enqueueRequest(initRequest(nullptr, nullptr, false, false), "c-4", "Clip D.mp4", 1000, 1000);
    conversions.enqueueRequest(initRequest("0", "1", false, false), "c-5", "Clip E.mp4", 1000, 1000);
    conversions.advance(250);
    ASSERT_TRUE(caughtUp());
    struct Row {
        int64_t section, row;
        const char* name;
        const char* detail;
        float progress;
    } rows[] = {
        {0, 0, "Clip A", "Keep Video, Convert Audio", 0.25f},
        {1, 0, "Clip B", "Convert Video", 0},
        {1, 1, "Clip C", "Keep Audio", 0},
        {1, 2, "Clip D", "", 0},
        {1, 3, "Clip E", "Convert Video, Convert Audio", 0},
    };
    for (const auto& r : rows) {
        auto c = cell(r.section, r.row);
        ASSERT_TRUE(c) << r.name;
        EXPECT_EQ(c->nameLabel()->text(), r.name);
        EXPECT_EQ(c->detailLabel()->text(), r.detail) << r.name;
        EXPECT_FLOAT_EQ(c->progress(), r.progress) << r.name;
        EXPECT_EQ(table().rectForRow({r.section, r.row}).size.height, screen->itemCellHeight);
        EXPECT_EQ(c->swipeStateIdentifier(), r.section == 1 ? "c-" + std::to_string(r.row + 2) : "") << r.name;
    }
    EXPECT_EQ(table().rectForHeaderInSection(0).size.height, screen->sectionHeaderHeight);
    EXPECT_EQ(table().rectForHeaderInSection(1).size.height, screen->sectionHeaderHeight);
    EXPECT_EQ(header(1)->title(), "Queued Items");
    EXPECT_EQ(header(1)->button()->frame().size.width, 0);  // no button without a title

    // Progress moves in place.
    conversions.advance(500);
    ASSERT_TRUE(caughtUp());
    EXPECT_FLOAT_EQ(cell(0, 0)->progress(), 0.75f);

    // The next file starts: rows move up, reused cells carry only their new row's identity.
    conversions.finishCurrent();
    ASSERT_TRUE(caughtUp());
    finishAnimations();
    EXPECT_EQ(cell(0, 0)->nameLabel()->text(), "Clip B");
    EXPECT_EQ(cell(0, 0)->swipeStateIdentifier(), "");
    EXPECT_FLOAT_EQ(cell(0, 0)->progress(), 0);
    for (int64_t r = 0; r < 3; ++r) EXPECT_EQ(cell(1, r)->swipeStateIdentifier(), "c-" + std::to_string(r + 3));
}

TEST_F(ConversionQueueTest, HeaderTitleFollowsPausedStateAndRemainingTime)
{
    queueThree();
    struct Case {
        std::optional<int> seconds;
        bool paused;
        const char* title;
    } cases[] = {
        {65, false, "Remaining Time: 01:05"},
        {3725, false, "Remaining Time: 1:02:05"},
        {0, false, "Current Conversion"},
        {65, true, "Conversion Paused"},
    };
    for (const auto& c : cases) {
        conversions.setPaused(c.paused);
        conversions.setSecondsRemaining(c.seconds);
        ASSERT_TRUE(caughtUp());
        ASSERT_TRUE(header(0));
        EXPECT_EQ(header(0)->title(), c.title);
        EXPECT_EQ(header(0)->buttonSelected(), c.paused) << c.title;
        EXPECT_EQ(header(0)->button()->titleForState(ui::Control::StateNormal), "Pause");
        EXPECT_EQ(header(0)->button()->titleForState(ui::Control::StateSelected), "Resume");
    }
}

// The title follows the server's remaining time whether or not a file is being converted: with
// nothing converted the list shows its placeholder row and the header (0 high) still carries the
// time the state reports.
TEST_F(ConversionQueueTest, TheRemainingTimeFollowsTheStateWhetherOrNotAFileConverts)
{
    const struct {
        int seconds;
        const char* title;
    } cases[] = {
        {65, "Remaining Time: 01:05"},
        {130, "Remaining Time: 02:10"},
        {3725, "Remaining Time: 1:02:05"},
        {0, "Current Conversion"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        conversions.setSecondsRemaining(c.seconds);
        ASSERT_TRUE(caughtUp());
        ASSERT_TRUE(screen->conversionState());
        ASSERT_EQ(screen->conversionState()->secondsRemaining, c.seconds);
        EXPECT_FALSE(screen->conversionState()->currentItem);
        EXPECT_EQ(cell(0, -1)->nameLabel()->text(), "No files are being converted.");
        EXPECT_EQ(table().rectForHeaderInSection(0).size.height, 0);
        EXPECT_EQ(screen->currentConversionTitle(), c.title);
        if (auto h = header(0)) {
            EXPECT_EQ(h->title(), c.title);
        }
    }
    // Once a file converts, its remaining time shows the same way.
    conversions.setSecondsRemaining(3725);
    queueThree();
    EXPECT_EQ(header(0)->title(), "Remaining Time: 1:02:05");
}

// Each section's place shows that section's header while the queue moves on: the header over the
// current row names the conversion, the one over the waiting rows says "Queued Items".
TEST_F(ConversionQueueTest, EachSectionShowsItsOwnHeaderWhileTheQueueMovesOn)
{
    // The header the table shows at a section's header place, by its frame among the table's views.
    auto shownTitle = [&](int64_t section) -> std::string {
        settle();
        const gfx::Rect place = table().rectForHeaderInSection(section);
        std::string found = "(none)";
        for (const auto& v : table().subviews())
            if (auto h = std::dynamic_pointer_cast<OVHomeTableViewHeaderView>(v); h && h->frame() == place)
                found = h->title();
        return found;
    };
    conversions.setSecondsRemaining(65);
    queueThree();
    EXPECT_EQ(shownTitle(0), "Remaining Time: 01:05");
    EXPECT_EQ(shownTitle(1), "Queued Items");
    for (const char* current : {"Clip B", "Clip C"}) {
        SCOPED_TRACE(current);
        conversions.finishCurrent();
        ASSERT_TRUE(caughtUp());
        ASSERT_TRUE(waitFor([&] { return cell(0, 0) && cell(0, 0)->nameLabel()->text() == current; }));
        EXPECT_EQ(shownTitle(0), "Remaining Time: 01:05");
        if (table().numberOfRowsInSection(1) > 0) {
            EXPECT_EQ(shownTitle(1), "Queued Items");
        }
        finishAnimations();
        EXPECT_EQ(shownTitle(0), "Remaining Time: 01:05");
    }
}

TEST_F(ConversionQueueTest, TheHeaderToggleAsksTheServerToPauseThenResume)
{
    queueThree();
    auto h = header(0);
    ASSERT_TRUE(h);
    h->button()->sendActionsForControlEvents(ui::Control::TouchUpInside);
    EXPECT_TRUE(h->buttonSelected());
    ASSERT_TRUE(waitFor([&] { return conversions.paused(); }));
    ASSERT_TRUE(caughtUp());
    ASSERT_TRUE(waitFor([&] { return header(0)->title() == "Conversion Paused"; }));

    header(0)->button()->sendActionsForControlEvents(ui::Control::TouchUpInside);
    ASSERT_TRUE(waitFor([&] { return !conversions.paused(); }));
    ASSERT_TRUE(caughtUp());
    EXPECT_FALSE(header(0)->buttonSelected());
    EXPECT_EQ(conversions.pauseCalls(), (std::vector<bool>{true, false}));
}

TEST_F(ConversionQueueTest, DraggingAQueuedRowSendsTheNewOrderAndDestinationsAreClampedToTheQueue)
{
    conversions.enqueue("c-1", 1000, 1000);
    for (const char* id : {"c-2", "c-3", "c-4"}) conversions.enqueue(id, 1000, 1000);
    ASSERT_TRUE(caughtUp());
    ASSERT_TRUE(waitFor([&] { return queuedNames().size() == 3; }));
    EXPECT_TRUE(table().isEditing());
    EXPECT_FALSE(table().dataSource()->canMoveRow(table(), {0, 0})) << "the current row stays";
    EXPECT_TRUE(table().dataSource()->canMoveRow(table(), {1, 2}));

    struct Case {
        ui::IndexPath proposed, expected;
    } clamps[] = {{{0, 0}, {1, 0}}, {{2, 0}, {1, 2}}, {{1, 1}, {1, 1}}};
    for (const auto& c : clamps)
        EXPECT_EQ(table().tableDelegate()->targetIndexPathForMove(table(), {1, 2}, c.proposed), c.expected)
            << c.proposed.description();

    // The last queued row dragged up into the current-conversion section lands first in the queue.
    ASSERT_TRUE(table().moveRowByUser({1, 2}, {0, 0}));
    EXPECT_EQ(queuedNames(), (std::vector<std::string>{"c-4", "c-2", "c-3"})) << "moved at once on screen";
    ASSERT_TRUE(waitFor([&] { return !conversions.reorderCalls().empty(); }));
    EXPECT_EQ(conversions.reorderCalls().back(), (std::vector<std::string>{"c-4", "c-2", "c-3"}));
    EXPECT_EQ(conversions.unfinished(), (std::vector<std::string>{"c-1", "c-4", "c-2", "c-3"}));
}

TEST_F(ConversionQueueTest, CancellingAQueuedRowStopsItWithoutKeepingAndCancelsItsDownload)
{
    queueThree();
    auto manager = OVDownloadManager::managerForConnection(record);
    manager->downloadItemWithId("c-2", "Clip B.mp4");
    ASSERT_TRUE(manager->containsItemWithId("c-2"));
    int removedPosts = 0;
    const void* postedBy = nullptr;
    auto token = fnd::NotificationCenter::defaultCenter().observe(
        OVConversionItemRemovedNotification, nullptr, [&](const fnd::Notification& n) {
            ++removedPosts;
            postedBy = n.object.get();
        });
    auto queued = cell(1, 0);
    ASSERT_TRUE(queued);
    cancelButton(*queued)->touchedUpInside();
    fnd::NotificationCenter::defaultCenter().remove(token);
    EXPECT_EQ(removedPosts, 1);
    EXPECT_EQ(postedBy, static_cast<const void*>(screen.get()));
    EXPECT_FALSE(manager->containsItemWithId("c-2"));
    ASSERT_TRUE(waitFor([&] { return conversions.stopCalls().size() == 1; }));
    EXPECT_EQ(conversions.stopCalls()[0].targetItemId, "c-2");
    EXPECT_FALSE(conversions.stopCalls()[0].keep);
    ASSERT_TRUE(caughtUp());
    EXPECT_EQ(queuedNames(), (std::vector<std::string>{"Clip C"}));
}

TEST_F(ConversionQueueTest, TheCurrentRowAsksWhetherToKeepThePartialFile)
{
    struct Case {
        const char* answer;
        bool stops, keep, posts;
    } cases[] = {{"Cancel", false, false, false}, {"Keep", true, true, false}, {"Delete", true, false, true}};
    auto manager = OVDownloadManager::managerForConnection(record);
    int n = 0;
    for (const auto& c : cases) {
        const std::string id = "c-" + std::to_string(++n);
        conversions.enqueue(id, 1000, 1000);
        ASSERT_TRUE(caughtUp());
        ASSERT_TRUE(waitFor([&] { return cell(0, 0) && cell(0, 0)->nameLabel()->text() == id; })) << c.answer;
        manager->downloadItemWithId(id, id + ".mp4");
        int posts = 0;
        auto token = fnd::NotificationCenter::defaultCenter().observe(OVConversionItemRemovedNotification, nullptr,
                                                                      [&](const fnd::Notification&) { ++posts; });
        const size_t before = conversions.stopCalls().size();
        cancelButton(*cell(0, 0))->touchedUpInside();
        auto sheet = ui::PresentationRegistry::shared().frontActionSheet();
        ASSERT_TRUE(sheet) << c.answer;
        EXPECT_EQ(sheet->title(), "Delete partial converted file?");
        EXPECT_EQ(sheet->buttonTitles(), (std::vector<std::string>{"Delete", "Keep", "Cancel"}));
        EXPECT_EQ(sheet->buttonTitleAtIndex(sheet->destructiveButtonIndex()), "Delete");
        EXPECT_EQ(sheet->buttonTitleAtIndex(sheet->cancelButtonIndex()), "Cancel");
        ASSERT_TRUE(ui::PresentationRegistry::shared().answerFrontActionSheet(c.answer));
        fnd::NotificationCenter::defaultCenter().remove(token);
        EXPECT_EQ(posts, c.posts ? 1 : 0) << c.answer;
        if (c.stops) {
            ASSERT_TRUE(waitFor([&] { return conversions.stopCalls().size() == before + 1; })) << c.answer;
            EXPECT_EQ(conversions.stopCalls().back().targetItemId, id);
            EXPECT_EQ(conversions.stopCalls().back().keep, c.keep) << c.answer;
        } else {
            conversions.finishCurrent();  // make way for the next case
        }
        // The sheet never cancels the item's download.
        EXPECT_TRUE(manager->containsItemWithId(id)) << c.answer;
        ASSERT_TRUE(caughtUp());
    }
    EXPECT_EQ(conversions.stopCalls().size(), 2u);
}

TEST_F(ConversionQueueTest, AnAnswerAfterTheServerMovedOnStopsNothing)
{
    queueThree();
    cancelButton(*cell(0, 0))->touchedUpInside();
    ASSERT_TRUE(ui::PresentationRegistry::shared().frontActionSheet());
    // While the sheet is open the server finishes Clip A and starts Clip B.
    conversions.finishCurrent();
    ASSERT_TRUE(caughtUp());
    ASSERT_TRUE(waitFor([&] { return cell(0, 0) && cell(0, 0)->nameLabel()->text() == "Clip B"; }));
    ASSERT_TRUE(ui::PresentationRegistry::shared().answerFrontActionSheet("Delete"));
    // A call would reach the server before this echo's answer.
    bool echoed = false;
    OVServer::callMethod("echo", fnd::Value(), [&](const std::shared_ptr<OVCallResponse>&) { echoed = true; });
    ASSERT_TRUE(waitFor([&] { return echoed; }));
    EXPECT_TRUE(conversions.stopCalls().empty()) << "Clip B kept converting";
    EXPECT_EQ(conversions.unfinished(), (std::vector<std::string>{"c-2", "c-3"}));
}

TEST_F(ConversionQueueTest, DownloadSwitchesFollowTheDownloadManagerAndQueueOnlyWhatIsMissing)
{
    queueThree();
    auto manager = OVDownloadManager::managerForConnection(record);
    EXPECT_FALSE(downloadSwitch(*cell(0, 0))->onOff()->isOn());
    EXPECT_FALSE(downloadSwitch(*cell(1, 0))->onOff()->isOn());

    // The manager changes: the switches of the rows on screen follow.
    manager->downloadItemWithId("c-2", "Clip B.mp4");
    ASSERT_TRUE(waitFor([&] { return downloadSwitch(*cell(1, 0))->onOff()->isOn(); }));
    EXPECT_FALSE(downloadSwitch(*cell(0, 0))->onOff()->isOn());
    EXPECT_FALSE(downloadSwitch(*cell(1, 1))->onOff()->isOn());

    // Flipped on by the user: queued once; on again for a held item: nothing more.
    auto current = downloadSwitch(*cell(0, 0));
    current->onOff()->setOn(true);
    current->flip();
    EXPECT_TRUE(manager->containsItemWithId("c-1"));
    const size_t held = manager->activeItems().size();
    auto queued = downloadSwitch(*cell(1, 0));
    queued->onOff()->setOn(true);
    queued->flip();
    EXPECT_EQ(manager->activeItems().size(), held);
    // Off cancels.
    queued->onOff()->setOn(false);
    queued->flip();
    EXPECT_FALSE(manager->containsItemWithId("c-2"));
}

TEST_F(ConversionQueueTest, ConvertedFilesButtonOpensTheFolderAndIsOffWithoutAFolderId)
{
    auto root = OVRootController::create();
    // The server's state names its "Converted" folder: "f-" and the first 16 hex digits of the SHA-1 of its path.
    queueThree();
    EXPECT_TRUE(screen->showConversionFolderButton()->isEnabled());
    screen->showConversionFolderButton()->sendActionsForControlEvents(ui::Control::TouchUpInside);
    ASSERT_TRUE(root->currentPath());
    ASSERT_EQ(root->currentPath()->folderSegments().size(), 1u);
    EXPECT_EQ(root->currentPath()->folderSegments()[0]->itemId(), "f-312028625ca8a283");
    EXPECT_EQ(root->currentPath()->folderSegments()[0]->displayName(), "Converted Files");
    EXPECT_FALSE(root->currentPath()->itemSegment());
    root->setCurrentPath(nullptr);

    // A state without the folder id (an empty conversion state).
    serverState.publish([] {
        Json::Value v(Json::objectValue);
        v["ConversionState.state"] = Json::Value(Json::objectValue);
        v["ConversionState.queue"] = Json::Value(Json::arrayValue);
        return v;
    }());
    ASSERT_TRUE(caughtUp());
    ASSERT_TRUE(screen->conversionState());
    EXPECT_FALSE(screen->conversionState()->conversionFolderId.has_value());
    EXPECT_FALSE(screen->showConversionFolderButton()->isEnabled());
    screen->viewConvertedFiles();
    EXPECT_FALSE(root->currentPath()) << "no path without a folder id";
}

TEST_F(ConversionQueueTest, RenderedOverTheHomeBackgroundTheBandAndHeadersShowWhatLiesBehind)
{
    // A bright backdrop stands for the home background behind the screen.
    const gfx::Color backdrop(0.9, 0.6, 0.1, 1);
    window->setBackgroundColor(backdrop);
    queueThree();
    conversions.advance(600);
    conversions.setSecondsRemaining(65);
    ASSERT_TRUE(caughtUp());
    ASSERT_TRUE(waitFor([&] { return header(0) && header(0)->title() == "Remaining Time: 01:05"; }));
    finishAnimations();
    keep("conversion-queue.png");
    auto picture = ui::Renderer::render(*window);

    // The headers are the home pane's see-through headers; with no home background behind the
    // screen, its toolbar darkens the backdrop (never hides it, never shows it bare).
    EXPECT_STREQ(header(0)->className(), "OVHomeTableViewHeaderView");
    EXPECT_STREQ(header(1)->className(), "OVHomeTableViewHeaderView");
    // (A home pane alive gives the toolbar its overlay instead: the program's own run checks that look.)
    ASSERT_FALSE(OVHomeController::instance()) << "a home pane left alive by an earlier test";
    const gfx::Rect bar = screen->toolbar()->convertRectToView(screen->toolbar()->bounds(), nullptr);
    const Pixel h = pixelAt(*picture, 10, bar.origin.y + bar.size.height / 2);
    const double keepShare = 1 - 0.35;
    EXPECT_NEAR(h.r, 255 * 0.9 * keepShare, 4) << h;
    EXPECT_NEAR(h.g, 255 * 0.6 * keepShare, 4) << h;
    EXPECT_NEAR(h.b, 255 * 0.1 * keepShare, 4) << h;

    // The current row: the progress band covers the left part, the backdrop shows at the right.
    const gfx::Rect row = table().rectForRow({0, 0});
    const double y = row.origin.y + row.size.height - 3;
    const Pixel band = pixelAt(*picture, 320 * 0.3, y);
    const Pixel rest = pixelAt(*picture, 316, y);
    EXPECT_TRUE(testing_support::near(rest, testing_support::pixelOf(backdrop), 3)) << rest;
    EXPECT_FALSE(testing_support::near(band, testing_support::pixelOf(backdrop), 20)) << band;
    // The list keeps its last row clear of the toolbar.
    EXPECT_EQ(table().contentInset().bottom, screen->toolbarHeight);

    // The queued row swiped open shows its download switch and Cancel button.
    auto queued = cell(1, 0);
    queued->scrollView()->setContentOffset({queued->utilityWidth(), 0});
    finishAnimations();
    keep("conversion-queue-swiped.png");
    EXPECT_GT(queued->utilityWidth(), 0);
}

}  // namespace

namespace {

// A row's Cancel button is the stylesheet's red with a white title, on the current row and on a
// queued one; a restyle (the server's stylesheet reloaded) keeps it for the row open meanwhile and
// for one opened after it, and a stylesheet with another red paints it in that.
TEST_F(ConversionQueueTest, TheCancelButtonTakesItsColoursFromTheStylesheetAcrossARestyle)
{
    queueThree();
    auto setOpen = [&](const std::shared_ptr<OVConversionQueueCell>& row, bool open) {
        row->scrollView()->setContentOffset({open ? row->utilityWidth() : 0, 0});
        finishAnimations();
    };
    auto expectCancel = [&](const testing_support::Pixel& red) {
        for (const auto& row : {cell(0, 0), cell(1, 0)}) {
            ASSERT_TRUE(row);
            auto button = cancelButton(*row);
            ASSERT_TRUE(button && button->window());
            EXPECT_TRUE(testing_support::pixelNear(browse_test::swipeButtonBlock(*window, *button), red, 2))
                << row->nameLabel()->text();
            EXPECT_EQ(button->titleColorForState(ui::Control::StateNormal), gfx::Color(1, 1, 1, 1));
        }
    };
    const Pixel stylesheetRed{0xd0, 0x34, 0x2c, 255};
    setOpen(cell(0, 0), true);
    setOpen(cell(1, 0), true);
    keep("conversion-queue-cancel.png");
    ASSERT_NO_FATAL_FAILURE(expectCancel(stylesheetRed));

    setOpen(cell(1, 0), false);
    ASSERT_NO_FATAL_FAILURE(styleSheets.restyle(browse_test::ServerStyleSheets::builtIn()));
    setOpen(cell(1, 0), true);
    keep("conversion-queue-cancel-restyled.png");
    ASSERT_NO_FATAL_FAILURE(expectCancel(stylesheetRed));

    setOpen(cell(1, 0), false);
    ASSERT_NO_FATAL_FAILURE(styleSheets.restyle(
        browse_test::ServerStyleSheets::recoloured(browse_test::ServerStyleSheets::builtIn(), {{"#d0342c", "#20a050"}})));
    setOpen(cell(1, 0), true);
    ASSERT_NO_FATAL_FAILURE(expectCancel(Pixel{0x20, 0xa0, 0x50, 255}));
}

TEST_F(ConversionQueueTest, TheServersDemonstrationMovesItsQueueOnItsOwnClockAndStandsStillWhilePaused)
{
    // Four files of three ticks each, a tick every 10 ms of real time; held still at first.
    conversions.setPaused(true);
    conversions.startDemonstration(4, 0.01, 3);
    ASSERT_TRUE(caughtUp());
    ASSERT_TRUE(waitFor([&] {
        settle();
        return table().numberOfRowsInSection(1) == 3 && cell(0, 0) && cell(0, 0)->nameLabel()->text() == "Holiday Film";
    }));
    EXPECT_EQ(cell(0, 0)->detailLabel()->text(), "Keep Video, Convert Audio");
    EXPECT_EQ(cell(1, 1)->detailLabel()->text(), "Keep Audio");
    EXPECT_EQ(header(0)->title(), "Conversion Paused");
    // Resumed, it moves on by itself: the first file finishes and the next one converts.
    header(0)->button()->sendActionsForControlEvents(ui::Control::TouchUpInside);
    ASSERT_TRUE(waitFor([&] {
        settle();
        auto state = screen->conversionState();
        return state && state->finished && !state->finished->empty();
    }));

    // Paused, nothing advances, neither the demonstration nor a test's step.
    header(0)->button()->sendActionsForControlEvents(ui::Control::TouchUpInside);
    ASSERT_TRUE(waitFor([&] { return conversions.paused(); }));
    ASSERT_TRUE(caughtUp());
    const auto before = OVConversionState::fromManagerState(OVManagerState::instance()->currentState());
    conversions.advance(1 << 20);
    ASSERT_TRUE(caughtUp());
    const auto after = OVConversionState::fromManagerState(OVManagerState::instance()->currentState());
    EXPECT_TRUE(after->paused);
    EXPECT_EQ(after->bytesWritten, before->bytesWritten);
    EXPECT_EQ(header(0)->title(), "Conversion Paused");
}

}  // namespace

namespace {

TEST_F(ConversionQueueTest, TheServersDemonstrationCountsOnlyItsOwnFilesRoundAfterRound)
{
    // Four files of two ticks each, a tick every 20 ms of real time: many rounds in a short while,
    // and few enough states that a busy client reads them as they come.
    constexpr size_t kFiles = 4;
    conversions.startDemonstration(int(kFiles), 0.02, 2);
    // The round an entry belongs to, from its target id ("c-demo-<round>-<file>"); 0 for another id.
    auto roundOf = [](const std::shared_ptr<OVConversionStateItem>& item) {
        if (!item || !item->targetItemId || item->targetItemId->rfind("c-demo-", 0) != 0) return 0;
        return std::atoi(item->targetItemId->c_str() + 7);
    };
    int latestRound = 0;
    size_t states = 0;
    std::vector<std::string> faults;
    ASSERT_TRUE(waitFor(
        [&] {
            settle();
            auto state = OVConversionState::fromManagerState(OVManagerState::instance()->currentState());
            if (!state) return false;
            ++states;
            const size_t finished = state->finished ? state->finished->size() : 0;
            const size_t queued = state->queue ? state->queue->size() : 0;
            // What the menu shows: "Converting File <finished + 1> of <finished + queued + 1>".
            if (state->currentItem && finished + queued + 1 > kFiles)
                faults.push_back("Converting File " + std::to_string(finished + 1) + " of " +
                                 std::to_string(finished + queued + 1));
            if (!state->currentItem && finished + queued > kFiles)
                faults.push_back(std::to_string(finished + queued) + " entries with nothing converting");
            const int round = roundOf(state->currentItem);
            if (state->finished)
                for (const auto& item : *state->finished)
                    if (round && roundOf(item) != round)
                        faults.push_back("a finished entry of round " + std::to_string(roundOf(item)) +
                                         " beside round " + std::to_string(round));
            latestRound = std::max(latestRound, round);
            // Rounds go by in real time: on a busy machine fewer states are seen in each, so the
            // watch goes on until enough were seen as well.
            return latestRound >= 4 && states > 8;
        },
        60))
        << "the demonstration reached round " << latestRound;
    EXPECT_GT(states, 8u);
    EXPECT_TRUE(faults.empty()) << faults.size() << " faults, the first: " << faults.front();
}

}  // namespace

namespace {

// The screen, noting how it stands each time its watch ends.
class NotingConversionQueue : public OVConversionQueueController {
public:
    using OVConversionQueueController::OVConversionQueueController;
    void endWatch() override
    {
        statesAtWatchEnd.push_back(currentState());
        OVConversionQueueController::endWatch();
    }
    std::vector<int32_t> statesAtWatchEnd;
};

TEST_F(ConversionQueueTest, TheWatchEndsAfterTheBaseHasTakenTheTransitionsEnd)
{
    struct Case {
        const char* what;
        bool appearanceCancelled;  // else: a completed disappearance
    } cases[] = {{"a completed disappearance", false}, {"a cancelled appearance", true}};
    for (const auto& c : cases) {
        auto noting = std::make_shared<NotingConversionQueue>();
        noting->view()->setFrame({0, 0, 320, 480});
        window->addSubview(noting->view());
        if (c.appearanceCancelled) {
            testing_support::appear(*noting, testing_support::transition(true));
        } else {
            testing_support::appear(*noting);
            testing_support::disappear(*noting);
        }
        ASSERT_EQ(noting->statesAtWatchEnd.size(), 1u) << c.what;
        EXPECT_EQ(noting->statesAtWatchEnd[0], OVViewController::StateHidden) << c.what;
        noting->view()->removeFromSuperview();
    }
}

// In a table wider than a phone's, over the dark home panel: the section headers are light text at
// their side margin, and the rows' texts start at the rows' side margin inside the table's margins.
TEST_F(ConversionQueueTest, AWideWindowShowsLightHeadersAndRowsAtTheirMargins)
{
    browse_test::takeOff(screen);
    window->setFrame({0, 0, 400, 480});
    window->setBackgroundColor(gfx::Color(0x1c / 255.0, 0x1c / 255.0, 0x1e / 255.0, 1));
    screen = OVConversionQueueController::create();
    browse_test::bringOn(*screen, *window, {0, 0, 400, 480});
    conversions.setSecondsRemaining(65);
    queueThree();
    ASSERT_TRUE(waitFor([&] { return header(0) && header(0)->title() == "Remaining Time: 01:05"; }));
    finishAnimations();
    settle();
    keep("conversion-queue-wide.png");
    auto picture = ui::Renderer::render(*window);

    // The stylesheet's heights.
    EXPECT_EQ(screen->sectionHeaderHeight, 32);
    EXPECT_EQ(screen->itemCellHeight, 60);
    EXPECT_EQ(table().rectForRow({0, 0}).size.height, 60);
    for (int64_t section : {0, 1}) {
        auto h = header(section);
        ASSERT_TRUE(h);
        const gfx::Rect title = h->titleLabel()->convertRectToView(h->titleLabel()->bounds(), nullptr);
        EXPECT_EQ(title.origin.x, 15) << section;
        // Light text across the title, and none of it left of the margin.
        int light = 0, leftOfMargin = 0;
        for (double y = title.origin.y + 2; y < title.maxY() - 2; y += 1) {
            for (double x = title.origin.x; x < title.origin.x + 90; x += 1) light += pixelAt(*picture, x, y).r > 150;
            for (double x = 0; x < title.origin.x - 1; x += 1) leftOfMargin += pixelAt(*picture, x, y).r > 150;
        }
        EXPECT_GT(light, 20) << "no light title text in the header of section " << section;
        EXPECT_EQ(leftOfMargin, 0) << section;
    }
    // The rows' names at the table's margin plus the row's side margin.
    for (auto [section, row] : {std::pair<int64_t, int64_t>{0, 0}, {1, 0}}) {
        auto c = cell(section, row);
        ASSERT_TRUE(c);
        const gfx::Rect name = c->nameLabel()->convertRectToView(c->nameLabel()->bounds(), c.get());
        EXPECT_EQ(name.origin.x, OVTableView::kWideTableMargin + c->sideMargin()) << section;
    }
}

}  // namespace
