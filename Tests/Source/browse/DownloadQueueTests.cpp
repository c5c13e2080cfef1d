// The download queue screen over real download managers of connections to the local media
// server: the sections and rows per manager, the headers and their buttons, the swipe buttons,
// Clear (also when a manager is left without any item), the throttled refresh of progress and
// speed rows under the manual clock, a real transfer's progress band, and the cells' texts.

#include "Source/browse/OVConversionQueueController.h"
#include "Source/browse/OVDownloadQueueCell.h"
#include "Source/browse/OVDownloadQueueController.h"
#include "Source/browse/OVDownloadSpeedCell.h"
#include "Source/browse/OVHomeTableViewHeaderView.h"
#include "Source/browse/OVRootController.h"

#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/Error.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/UI/Alert.h"
#include "Platform/UI/Label.h"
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
#include "Source/media/OVConversionInitRequest.h"
#include "Source/media/OVItemHolder.h"
#include "Source/media/OVItemPath.h"
#include "Source/media/OVItemPathSegment.h"
#include "Source/media/OVItemStore.h"
#include "Source/ui-framework/OVLayout.h"
#include "Source/ui-framework/OVLayoutGuide.h"
#include "Source/ui-framework/OVSimpleViewControllerTransition.h"
#include "Source/ui-framework/OVSwipeableTableViewCellButton.h"
#include "Source/ui-framework/OVTableViewWrapper.h"
#include "Source/widgets/OVCellProgressGradientView.h"
#include "Tests/Peers/MediaServer/Conversions.h"
#include "Tests/Peers/MediaServer/ItemDownloads.h"
#include "Tests/Peers/MediaServer/JsonMethods.h"
#include "Tests/Peers/MediaServer/MediaStreams.h"
#include "Tests/Peers/MediaServer/PlaybackMethods.h"
#include "Tests/Peers/MediaServer/ManagerState.h"
#include "Tests/Peers/MediaServer/MediaServer.h"
#include "Tests/Support/InputSimulator.h"
#include "Tests/Source/browse/BrowseServerFixture.h"
#include "Tests/Support/PixelProbe.h"
#include "Tests/Support/TestHelpers.h"
#include "Tests/Support/TestHome.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <random>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using testing_support::Pixel;
using testing_support::pixelAt;
using browse_test::waitFor;

class DownloadQueueTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        reset();
        clock = &fnd::Clock::installManual();
        ui::PresentationRegistry::shared().reset();
        ui::AlertPresenter::shared().reset();
        browse_test::serveEcho(server);
        // A second connection comes only where a test needs two managers: the server keeps one
        // download queue per client, which each manager's pass would set to its own.
        alpha = record("Alpha Server");
        // The stream's connect notice reloads the table: it comes before the screen is shown.
        ASSERT_NO_FATAL_FAILURE(browse_test::becomeCurrent(alpha));

        window = std::make_shared<ui::Window>(gfx::Rect{0, 0, 320, 700});
        window->makeKeyAndVisible();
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
        ui::AlertPresenter::shared().reset();
        OVServer::setCurrentConnection(nullptr);
        server.gate("itemDownload.stall").release();
        server.stop();
        reset();
        fnd::Clock::installSystem();
    }
    static void reset() { browse_test::resetSharedState(); }
    std::shared_ptr<OVConnectionConfiguration> record(const std::string& name)
    {
        return browse_test::addLocalServerConnection(server, "dq", name);
    }
    void show(double width = 320)
    {
        if (width != window->frame().size.width) window->setFrame({0, 0, width, 700});
        screen = OVDownloadQueueController::create();
        browse_test::bringOn(*screen, *window, {0, 0, width, 700});
        settle();
    }
    // The first row of the manager's section, once the queue has one.
    std::shared_ptr<OVDownloadSpeedCell> speedRow()
    {
        return std::dynamic_pointer_cast<OVDownloadSpeedCell>(cell(0, 0));
    }
    // A real video made by the ffmpeg tool in the library folder; its bytes.
    static std::string writeVideo(const std::string& path, int seconds)
    {
        const std::string command = "ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i testsrc=size=320x180:"
                                    "rate=25:duration=" + std::to_string(seconds) +
                                    " -c:v libx264 -preset veryfast -pix_fmt yuv420p '" + path + "'";
        EXPECT_EQ(std::system(command.c_str()), 0);
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    void settle() { browse_test::settle(*window); }
    void finishAnimations() { browse_test::finishAnimations(*window); }

    // An item put straight into one of the manager's lists (no transfer runs for it).
    static std::shared_ptr<OVDownloadManagerQueueItem> item(const std::string& id, int64_t written = 0, int64_t expected = 0)
    {
        auto i = std::make_shared<OVDownloadManagerQueueItem>();
        i->setItemId(id);
        i->setFileName(id + ".mp4");
        i->setBytesExpectedActual(expected);
        i->setBytesWritten(written);
        return i;
    }
    static void fill(OVDownloadManager& m, std::vector<std::string> active, std::vector<std::string> completed,
                     std::vector<std::string> failed)
    {
        for (const auto& id : active) m.activeItems().push_back(item(id, 0, 1000));
        for (const auto& id : completed) m.completedItems().push_back(item(id));
        for (const auto& id : failed) m.failedItems().push_back(item(id));
        m.itemsDidChange(false);
    }
    std::shared_ptr<OVDownloadManager> manager(const std::shared_ptr<OVConnectionConfiguration>& c)
    {
        return OVDownloadManager::managerForConnection(c);
    }
    // The screen shown, and alpha's manager given the items (fill); the manager.
    std::shared_ptr<OVDownloadManager> showWith(std::vector<std::string> active, std::vector<std::string> completed,
                                                std::vector<std::string> failed)
    {
        auto a = manager(alpha);
        show();
        fill(*a, std::move(active), std::move(completed), std::move(failed));
        return a;
    }
    // "Holiday Film.mp4", a file of the server's of kFilmSize bytes, queued on alpha's manager on the
    // screen shown over `backdrop` (what stands behind it at home); the server holds the transfer once
    // half the file has gone. Call under ASSERT_NO_FATAL_FAILURE.
    static constexpr uint64_t kFilmSize = 1 << 20;
    void queueFilmThatStallsHalfway(const gfx::Color& backdrop, std::shared_ptr<OVDownloadManager>& a)
    {
        downloads.addVirtualItem("v-1", kFilmSize);
        downloads.setMode(peers::DownloadMode::stallAt(kFilmSize / 2));
        a = manager(alpha);
        show();
        window->setBackgroundColor(backdrop);
        ASSERT_TRUE(a->downloadItemWithId("v-1", "Holiday Film.mp4"));
    }
    // The manager's first scheduling pass, and the film's transfer up to where the server holds it.
    // Call under ASSERT_NO_FATAL_FAILURE.
    void runFilmToTheStall(OVDownloadManager& a)
    {
        clock->advance(4.5);
        ASSERT_TRUE(waitFor([&] { return a.activeItems().size() == 1 && a.activeItems()[0]->bytesWritten() == int64_t(kFilmSize / 2); }))
            << "active " << a.activeItems().size() << " failed " << a.failedItems().size() << " written "
            << (a.activeItems().empty() ? -1 : a.activeItems()[0]->bytesWritten()) << " transfers "
            << downloads.transfersStarted() << " sent " << downloads.bodyBytesSent();
    }
    // Whether `done` comes to hold (looked at on a settled screen) with the manager's passes coming on the
    // manual clock, a second at a time for 30 s at the most.
    bool passesUntil(const std::function<bool()>& done)
    {
        const auto settledDone = [&] {
            settle();
            return done();
        };
        for (int i = 0; i < 30 && !settledDone(); ++i) {
            clock->advance(1);
            waitFor(settledDone, 0.5);
        }
        return settledDone();
    }
    // The row's progress band in the picture of the window, at the foot of the row of {0, 1}: its colour at
    // `bandX` is not the backdrop's, and the backdrop shows at the row's right end.
    void expectBandOverBackdrop(const gfx::Color& backdrop, double bandX)
    {
        auto picture = ui::Renderer::render(*window);
        const gfx::Rect rect = table().rectForRow({0, 1});
        const double y = rect.origin.y + rect.size.height - 3;
        const Pixel band = pixelAt(*picture, bandX, y);
        const Pixel rest = pixelAt(*picture, 310, y);
        EXPECT_TRUE(testing_support::near(rest, testing_support::pixelOf(backdrop), 3)) << rest;
        EXPECT_FALSE(testing_support::near(band, testing_support::pixelOf(backdrop), 20)) << band;
    }
    // Managers for alpha and a second connection, beta, in the registry's order, which the screen's
    // sections follow. Call under ASSERT_NO_FATAL_FAILURE.
    void twoManagers(std::shared_ptr<OVDownloadManager>& first, std::shared_ptr<OVDownloadManager>& second)
    {
        beta = record("Beta Server");
        manager(alpha);
        manager(beta);
        const auto all = OVDownloadManager::allManagers();
        ASSERT_EQ(all.size(), 2u);
        first = all[0];
        second = all[1];
    }

    ui::TableView& table() { return *screen->tableView(); }
    std::shared_ptr<ui::TableCell> cell(int64_t section, int64_t row)
    {
        settle();
        return screen->tableViewWrapper()->cellForRowAtIndexPath({section, row});
    }
    std::shared_ptr<OVDownloadQueueCell> queueCell(int64_t section, int64_t row)
    {
        return std::dynamic_pointer_cast<OVDownloadQueueCell>(cell(section, row));
    }
    std::shared_ptr<OVHomeTableViewHeaderView> header(int64_t section)
    {
        settle();
        return std::dynamic_pointer_cast<OVHomeTableViewHeaderView>(table().headerViewForSection(section));
    }
    static std::vector<std::string> buttonTitles(const OVDownloadQueueCell& c)
    {
        std::vector<std::string> titles;
        for (const auto& v : c.utilityViews())
            if (auto b = std::dynamic_pointer_cast<OVSwipeableTableViewCellButton>(v))
                titles.push_back(b->titleForState(ui::Control::StateNormal).value_or(""));
        return titles;
    }
    static std::shared_ptr<OVSwipeableTableViewCellButton> button(const OVDownloadQueueCell& c, const std::string& title)
    {
        for (const auto& v : c.utilityViews())
            if (auto b = std::dynamic_pointer_cast<OVSwipeableTableViewCellButton>(v))
                if (b->titleForState(ui::Control::StateNormal) == title) return b;
        return nullptr;
    }
    // Per section of the table: its rows' texts (the speed row as "speed").
    std::vector<std::vector<std::string>> shown()
    {
        settle();
        std::vector<std::vector<std::string>> sections;
        for (int64_t s = 0; s < table().numberOfSections(); ++s) {
            sections.emplace_back();
            for (int64_t r = 0; r < table().numberOfRowsInSection(s); ++r) {
                auto c = cell(s, r);
                if (auto q = std::dynamic_pointer_cast<OVDownloadQueueCell>(c)) sections.back().push_back(q->nameLabel()->text());
                else if (std::dynamic_pointer_cast<OVDownloadSpeedCell>(c)) sections.back().push_back("speed");
                else sections.back().push_back("?");
            }
        }
        return sections;
    }
    void keep(const std::string& name)
    {
        if (const char* dir = std::getenv("OV_KEEP_RENDERS")) ui::Renderer::writePng(*window, std::string(dir) + "/" + name);
    }

    peers::MediaServer server;
    peers::ManagerStateControl serverState{server};
    peers::ItemDownloads downloads{server};
    // The server's conversion methods, for the tests that need them. Their handlers run on the server's
    // threads and refer to this object, so it lives until TearDown has stopped the server: a manager's
    // late "getFileSizes" must not reach a test's stack that has gone.
    peers::Conversions& serverConversions()
    {
        if (!conversions_) conversions_.emplace(server, serverState, downloads);
        return *conversions_;
    }
    std::optional<peers::Conversions> conversions_;
    browse_test::ServerStyleSheets styleSheets{server};
    fnd::ManualClock* clock = nullptr;
    std::shared_ptr<OVConnectionConfiguration> alpha, beta;
    std::shared_ptr<ui::Window> window;
    std::shared_ptr<OVDownloadQueueController> screen;
};

constexpr const char* kNone = OVDownloadQueueController::kNoDownloadText;

TEST_F(DownloadQueueTest, WithoutItemsOneRowSaysSoWithoutHeader)
{
    show();
    // Every connection has its manager, none with anything yet.
    const auto all = OVDownloadManager::allManagers();
    EXPECT_TRUE(std::any_of(all.begin(), all.end(), [&](const auto& m) { return m->connection() == alpha; }));
    EXPECT_TRUE(screen->sectionMappingTable().empty());
    EXPECT_EQ(shown(), (std::vector<std::vector<std::string>>{{kNone}}));
    auto none = queueCell(0, 0);
    ASSERT_TRUE(none);
    EXPECT_TRUE(ui::style::hasStyleClass(*none, "noDownload"));
    EXPECT_TRUE(none->utilityViews().empty());
    EXPECT_EQ(table().rectForRow({0, 0}).size.height, screen->noDownloadCellHeight);
    EXPECT_EQ(table().rectForHeaderInSection(0).size.height, 0);
    EXPECT_FALSE(header(0));
}

TEST_F(DownloadQueueTest, EachManagerWithItemsHasItsActiveCompletedAndFailedSections)
{
    std::shared_ptr<OVDownloadManager> a, b;
    ASSERT_NO_FATAL_FAILURE(twoManagers(a, b));
    const std::string aName = a->connection()->displayName().value_or(""), bName = b->connection()->displayName().value_or("");
    show();
    fill(*a, {"a-1", "a-2", "a-3"}, {"a-done"}, {});
    fill(*b, {}, {}, {"b-bad", "b-worse"});

    EXPECT_EQ(shown(), (std::vector<std::vector<std::string>>{{"speed", "a-1.mp4", "a-2.mp4", "a-3.mp4"},
                                                              {"a-done.mp4"},
                                                              {kNone},
                                                              {"b-bad.mp4", "b-worse.mp4"}}));
    const auto& mapping = screen->sectionMappingTable();
    ASSERT_EQ(mapping.size(), 4u);
    const std::vector<std::pair<int32_t, int32_t>> kinds = {{0, 3}, {1, 1}, {0, 1}, {2, 2}};
    for (size_t i = 0; i < kinds.size(); ++i) {
        EXPECT_EQ(mapping[i]->type, kinds[i].first) << i;
        EXPECT_EQ(mapping[i]->numItems, kinds[i].second) << i;
    }

    // Headers: the connection's name with Pause/Resume over active items, Clear over the others.
    struct HeaderCase {
        int64_t section;
        const char* styleClass;
        const char* title;
        std::optional<std::string> button, selected;
    };
    const HeaderCase headers[] = {
        {0, "active", aName.c_str(), "Pause", "Resume"},
        {1, "completed", "Completed", "Clear", std::nullopt},
        {2, "active", bName.c_str(), std::nullopt, std::nullopt},
        {3, "failed", "Failed", "Clear", std::nullopt},
    };
    for (const auto& h : headers) {
        SCOPED_TRACE(h.section);
        auto view = header(h.section);
        ASSERT_TRUE(view);
        EXPECT_TRUE(ui::style::hasStyleClass(*view, h.styleClass));
        EXPECT_EQ(view->title(), h.title);
        EXPECT_EQ(view->button()->titleForState(ui::Control::StateNormal), h.button);
        if (h.selected) {
            EXPECT_EQ(view->button()->titleForState(ui::Control::StateSelected), h.selected);
        }
        EXPECT_EQ(table().rectForHeaderInSection(h.section).size.height, screen->sectionHeaderHeight);
    }

    // Rows: heights, swipe buttons and the identifiers that keep a row open across reloads.
    EXPECT_EQ(table().rectForRow({0, 0}).size.height, screen->downloadSpeedCellHeight);
    EXPECT_EQ(table().rectForRow({0, 1}).size.height, screen->itemCellHeight);
    EXPECT_EQ(table().rectForRow({2, 0}).size.height, screen->noDownloadCellHeight);
    EXPECT_EQ(buttonTitles(*queueCell(0, 2)), (std::vector<std::string>{"Cancel"}));
    EXPECT_TRUE(buttonTitles(*queueCell(1, 0)).empty());
    EXPECT_TRUE(buttonTitles(*queueCell(2, 0)).empty());
    EXPECT_EQ(buttonTitles(*queueCell(3, 1)), (std::vector<std::string>{"Error Details", "Retry"}));
    EXPECT_TRUE(ui::style::hasStyleClass(*button(*queueCell(0, 2), "Cancel"), "cancelButton"));
    EXPECT_TRUE(ui::style::hasStyleClass(*button(*queueCell(3, 1), "Error Details"), "infoButton"));
    EXPECT_TRUE(ui::style::hasStyleClass(*button(*queueCell(3, 1), "Retry"), "retryButton"));
    EXPECT_EQ(queueCell(0, 2)->swipeStateIdentifier(), *a->connection()->connectionId() + "-0-a-2");
    EXPECT_EQ(queueCell(1, 0)->swipeStateIdentifier(), *a->connection()->connectionId() + "-1-a-done");
    EXPECT_EQ(queueCell(3, 1)->swipeStateIdentifier(), *b->connection()->connectionId() + "-2-b-worse");
    auto speed = std::dynamic_pointer_cast<OVDownloadSpeedCell>(cell(0, 0));
    ASSERT_TRUE(speed);
    EXPECT_EQ(speed->label()->text(), "Download Speed: TBD");

    // A reused row drops the buttons of the row it showed before.
    a->activeItems().clear();
    a->completedItems().clear();
    a->itemsDidChange(false);
    EXPECT_EQ(shown(), (std::vector<std::vector<std::string>>{{kNone}, {"b-bad.mp4", "b-worse.mp4"}}));
    EXPECT_EQ(buttonTitles(*queueCell(1, 0)), (std::vector<std::string>{"Error Details", "Retry"}));
}

TEST_F(DownloadQueueTest, SwipeButtonsCancelShowTheErrorAndRetry)
{
    auto a = showWith({"a-1"}, {}, {"b-1", "b-2"});
    a->failedItems()[0]->setError(fnd::Error::make("test", 3, "The disk is full."));

    // Error Details: the item's error, or "Unknown error." without a description.
    button(*queueCell(1, 0), "Error Details")->touchedUpInside();
    button(*queueCell(1, 1), "Error Details")->touchedUpInside();
    const auto& alerts = ui::AlertPresenter::shared().shownAlerts();
    ASSERT_EQ(alerts.size(), 2u);
    EXPECT_EQ(alerts[0]->title().value_or(""), "Failure Reason");
    EXPECT_EQ(alerts[0]->message(), "The disk is full.");
    EXPECT_EQ(alerts[1]->message(), "Unknown error.");

    // Retry puts the failed item back into the queue.
    button(*queueCell(1, 1), "Retry")->touchedUpInside();
    ASSERT_TRUE(a->activeItemForItemId("b-2"));
    EXPECT_FALSE(a->failedItemForItemId("b-2"));
    EXPECT_EQ(shown(), (std::vector<std::vector<std::string>>{{"speed", "a-1.mp4", "b-2.mp4"}, {"b-1.mp4"}}));

    // Cancel: the item fails as cancelled by the user, and the server hears of it.
    button(*queueCell(0, 1), "Cancel")->touchedUpInside();
    EXPECT_FALSE(a->activeItemForItemId("a-1"));
    auto cancelled = a->failedItemForItemId("a-1");
    ASSERT_TRUE(cancelled);
    EXPECT_EQ(cancelled->error()->localizedDescription(), kOVDownloadCancelledMessage);
    ASSERT_TRUE(waitFor([&] { return !downloads.finishCalls().empty(); }));
    EXPECT_EQ(downloads.finishCalls()[0].itemId, "a-1");
    EXPECT_TRUE(downloads.finishCalls()[0].cancelled);
}

TEST_F(DownloadQueueTest, ASwipedOpenRowStaysOpenAcrossReloadsWhereverItMoves)
{
    auto a = showWith({"a-1"}, {}, {"b-1", "b-2"});
    // The failed row of b-2 swiped fully open.
    auto open = queueCell(1, 1);
    open->scrollView()->setContentOffset({1, 0});  // builds the buttons' container
    const auto& scroll = *open->scrollView();
    open->scrollView()->setContentOffset({scroll.contentSize().width - scroll.bounds().size.width, 0});
    finishAnimations();
    ASSERT_GT(queueCell(1, 1)->scrollView()->contentOffset().x, 0);

    // A new failed item ahead of it: the list reloads and b-2 is a row further down, still open.
    a->failedItems().insert(a->failedItems().begin(), item("b-0"));
    a->itemsDidChange(false);
    settle();
    EXPECT_EQ(shown(), (std::vector<std::vector<std::string>>{{"speed", "a-1.mp4"}, {"b-0.mp4", "b-1.mp4", "b-2.mp4"}}));
    EXPECT_GT(queueCell(1, 2)->scrollView()->contentOffset().x, 0);
    EXPECT_EQ(queueCell(1, 1)->scrollView()->contentOffset().x, 0);
    EXPECT_EQ(queueCell(1, 0)->scrollView()->contentOffset().x, 0);
}

// The swipe buttons' colours are the stylesheet's, by each button's class: Cancel red, Error Details
// grey, Retry in the accent, their titles white. A restyle (the server's stylesheet reloaded) keeps
// them, for a row open meanwhile and for one opened after it; one with other colours paints them in
// those.
TEST_F(DownloadQueueTest, SwipeButtonsTakeTheirColoursFromTheStylesheetAcrossARestyle)
{
    auto a = manager(alpha);
    show();
    fill(*a, {"a-1"}, {}, {"b-1"});
    auto setOpen = [&](const std::shared_ptr<OVDownloadQueueCell>& row, bool open) {
        row->scrollView()->setContentOffset({open ? row->utilityWidth() : 0, 0});
        finishAnimations();
    };
    auto rgb = [](uint32_t hex) {
        return testing_support::pixelOf(gfx::Color(((hex >> 16) & 0xff) / 255.0, ((hex >> 8) & 0xff) / 255.0, (hex & 0xff) / 255.0, 1));
    };
    const gfx::Color white(1, 1, 1, 1);
    // Each button of the two rows, as the window shows it; the rows open first.
    auto expectColours = [&](uint32_t cancel, uint32_t info, uint32_t retry) {
        const std::pair<std::shared_ptr<OVSwipeableTableViewCellButton>, uint32_t> looks[] = {
            {button(*queueCell(0, 1), "Cancel"), cancel},
            {button(*queueCell(1, 0), "Error Details"), info},
            {button(*queueCell(1, 0), "Retry"), retry},
        };
        for (const auto& [b, colour] : looks) {
            ASSERT_TRUE(b && b->window());
            const std::string title = b->titleForState(ui::Control::StateNormal).value_or("");
            EXPECT_TRUE(testing_support::pixelNear(browse_test::swipeButtonBlock(*window, *b), rgb(colour), 2)) << title;
            EXPECT_EQ(b->titleColorForState(ui::Control::StateNormal), white) << title;
        }
    };
    setOpen(queueCell(0, 1), true);
    setOpen(queueCell(1, 0), true);
    keep("download-queue-swiped.png");
    ASSERT_NO_FATAL_FAILURE(expectColours(0xd0342c, 0x8e8e93, 0x2f9be3));

    // The failed row closed, the server's stylesheet (the bundle's own) reloaded, the row opened again.
    setOpen(queueCell(1, 0), false);
    ASSERT_NO_FATAL_FAILURE(styleSheets.restyle(browse_test::ServerStyleSheets::builtIn()));
    setOpen(queueCell(1, 0), true);
    keep("download-queue-swiped-restyled.png");
    ASSERT_NO_FATAL_FAILURE(expectColours(0xd0342c, 0x8e8e93, 0x2f9be3));

    // Another red and another accent.
    setOpen(queueCell(1, 0), false);
    ASSERT_NO_FATAL_FAILURE(styleSheets.restyle(browse_test::ServerStyleSheets::recoloured(
        browse_test::ServerStyleSheets::builtIn(), {{"#d0342c", "#20a050"}, {"$accent = #2f9be3", "$accent = #f0a020"}})));
    setOpen(queueCell(1, 0), true);
    keep("download-queue-swiped-recoloured.png");
    ASSERT_NO_FATAL_FAILURE(expectColours(0x20a050, 0x8e8e93, 0xf0a020));
}

// The toolbar lies across the screen over the parent's bottom band and toolbarHeight above it; its
// button is centred in that toolbarHeight and ends toolbarRightMargin short of the right edge; the
// screen's own bottom guide runs from the toolbar's top to the band's bottom at left 0, width 0. So on
// both queue screens, with and without a band (the stylesheet's toolbar-height 44 and
// toolbar-right-margin $margin, 12).
TEST_F(DownloadQueueTest, BothQueueScreensPlaceTheirToolbarAndItsButtonOverTheParentsBottomBand)
{
    // A parent whose bottom guide marks a band at the bottom of its view.
    class BandParent : public OVViewController {
    public:
        std::shared_ptr<OVLayoutGuide> guide;
        std::shared_ptr<OVLayoutGuide> bottomLayoutGuide() override { return guide; }
    };
    struct Case {
        const char* screen;
        double band;
    };
    const Case cases[] = {{"downloads", 0}, {"downloads", 50}, {"conversions", 0}, {"conversions", 50}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.screen) + ", band " + std::to_string(c.band));
        auto parent = std::make_shared<BandParent>();
        parent->setView(std::make_shared<ui::View>(gfx::Rect{0, 0, 320, 700}));
        parent->guide = std::make_shared<OVLayoutGuide>(gfx::Rect{0, 700 - c.band, 320, c.band});
        parent->view()->addSubview(parent->guide);
        window->addSubview(parent->view());
        std::shared_ptr<OVDownloadQueueController> downloads;
        std::shared_ptr<OVConversionQueueController> conversions;
        std::shared_ptr<OVQueueController> queue;
        if (std::string(c.screen) == "downloads") queue = downloads = OVDownloadQueueController::create();
        else queue = conversions = OVConversionQueueController::create();
        queue->setParent(parent);
        browse_test::bringOn(*queue, *parent->view(), {0, 0, 320, 700});
        settle();
        const auto button = downloads ? downloads->showDownloadedFilesButton() : conversions->showConversionFolderButton();
        ASSERT_TRUE(button);

        const double top = 700 - c.band - 44;
        EXPECT_EQ(queue->toolbar()->frame(), (gfx::Rect{0, top, 320, c.band + 44}));
        const gfx::Rect b = button->convertRectToView(button->bounds(), queue->view().get());
        ASSERT_GT(b.size.width, 0);
        EXPECT_NEAR(b.midY(), top + 44 / 2.0, 0.01);
        EXPECT_NEAR(b.maxX(), 320 - 12, 0.01);
        EXPECT_EQ(queue->alternativeBottomLayoutGuide()->frame(), (gfx::Rect{0, top, 0, c.band + 44}));

        browse_test::takeOff(queue);
        parent->view()->removeFromSuperview();
    }
}

// A screen laid out before it had a parent takes the parent's band as soon as it has one, and from
// then on keeps the one layout it wrote.
TEST_F(DownloadQueueTest, AScreenLaidOutBeforeItHadAParentTakesTheParentsBandOnceItHasOne)
{
    class BandParent : public OVViewController {
    public:
        std::shared_ptr<OVLayoutGuide> guide = std::make_shared<OVLayoutGuide>(gfx::Rect{0, 650, 320, 50});
        std::shared_ptr<OVLayoutGuide> bottomLayoutGuide() override { return guide; }
    };
    auto parent = std::make_shared<BandParent>();
    parent->setView(std::make_shared<ui::View>(gfx::Rect{0, 0, 320, 700}));
    parent->view()->addSubview(parent->guide);
    window->addSubview(parent->view());
    screen = OVDownloadQueueController::create();
    browse_test::bringOn(*screen, *parent->view(), {0, 0, 320, 700});
    settle();
    // No parent yet: the toolbar sits on the bottom edge.
    EXPECT_EQ(screen->toolbar()->frame(), (gfx::Rect{0, 700 - 44, 320, 44}));

    screen->setParent(parent);
    screen->view()->setNeedsLayout();
    settle();
    EXPECT_EQ(screen->toolbar()->frame(), (gfx::Rect{0, 650 - 44, 320, 50 + 44}));
    EXPECT_EQ(screen->alternativeBottomLayoutGuide()->frame(), (gfx::Rect{0, 650 - 44, 0, 50 + 44}));
    const auto written = screen->screenLayout();
    parent->guide->setFrame({0, 600, 320, 100});
    screen->view()->setNeedsLayout();
    settle();
    EXPECT_EQ(screen->screenLayout(), written) << "written once";
    EXPECT_EQ(screen->toolbar()->frame(), (gfx::Rect{0, 600 - 44, 320, 100 + 44})) << "the rules read the band on every pass";

    browse_test::takeOff(screen);
    parent->view()->removeFromSuperview();
}

TEST_F(DownloadQueueTest, TheActiveHeaderPausesAndResumesItsManager)
{
    auto a = showWith({"a-1", "a-2"}, {}, {});
    auto h = header(0);
    ASSERT_TRUE(h);
    EXPECT_FALSE(h->buttonSelected());
    // A finger on the header's button.
    testing_support::InputSimulator fingers(window);
    const gfx::Rect b = h->button()->bounds();
    fingers.tap(h->button()->convertPointToView({b.midX(), b.midY()}, nullptr));
    settle();
    EXPECT_TRUE(a->paused());
    EXPECT_TRUE(h->buttonSelected());
    EXPECT_EQ(h->title(), "Paused - Alpha Server");
    EXPECT_EQ(h->button()->currentTitle().value_or(""), "Resume");
    // A paused manager reports no speed.
    a->downloadProgressDidChange();
    EXPECT_EQ(std::dynamic_pointer_cast<OVDownloadSpeedCell>(cell(0, 0))->label()->text(), "Download Speed: 0 bytes/s");
    // A header made anew while paused reads the same.
    a->itemsDidChange(false);
    h = header(0);
    EXPECT_EQ(h->title(), "Paused - Alpha Server");
    EXPECT_TRUE(h->buttonSelected());

    h->button()->sendActionsForControlEvents(ui::Control::TouchUpInside);
    EXPECT_FALSE(a->paused());
    EXPECT_FALSE(h->buttonSelected());
    EXPECT_EQ(h->title(), "Alpha Server");
    EXPECT_EQ(h->button()->currentTitle().value_or(""), "Pause");
}

TEST_F(DownloadQueueTest, APauseOrResumeMadeElsewhereShowsInTheHeaderAtOnce)
{
    auto a = showWith({"a-1", "a-2"}, {}, {});
    auto h = header(0);
    ASSERT_TRUE(h);
    ASSERT_EQ(h->title(), "Alpha Server");
    const auto rows = shown();
    // Another screen (the main menu) pauses and resumes the manager; the lists stay as they are.
    for (const bool paused : {true, false, true}) {
        SCOPED_TRACE(paused);
        a->setPaused(paused);
        h = header(0);
        ASSERT_TRUE(h);
        EXPECT_EQ(h->title(), paused ? "Paused - Alpha Server" : "Alpha Server");
        EXPECT_EQ(h->buttonSelected(), paused);
        EXPECT_EQ(h->button()->currentTitle().value_or(""), paused ? "Resume" : "Pause");
        EXPECT_EQ(shown(), rows);
    }
}

TEST_F(DownloadQueueTest, ClearRemovesItsSectionsInOneUpdateAndReloadsAfterTheFade)
{
    std::shared_ptr<OVDownloadManager> a, b;
    ASSERT_NO_FATAL_FAILURE(twoManagers(a, b));
    show();
    fill(*a, {"a-1"}, {"a-done"}, {});
    fill(*b, {}, {"b-done"}, {"b-bad"});
    ASSERT_EQ(table().numberOfSections(), 5);  // a: active, completed; b: active, completed, failed
    testing_support::ConsoleCapture console;

    // A manager that keeps active items: only the cleared section leaves.
    header(1)->button()->sendActionsForControlEvents(ui::Control::TouchUpInside);
    EXPECT_TRUE(a->completedItems().empty());
    EXPECT_TRUE(screen->disableUpdates()) << "until the fade has ended";
    EXPECT_EQ(table().numberOfSections(), 4);
    EXPECT_EQ(int64_t(screen->sectionMappingTable().size()), table().numberOfSections());
    // A list change meanwhile does not reload under the running animation.
    b->itemsDidChange(false);
    finishAnimations();
    EXPECT_FALSE(screen->disableUpdates());
    EXPECT_EQ(shown(), (std::vector<std::vector<std::string>>{{"speed", "a-1.mp4"}, {kNone}, {"b-done.mp4"}, {"b-bad.mp4"}}));

    // Beta left with nothing after two Clears: its active section goes with the last cleared one,
    // in the same update, so the table never disagrees with the mapping.
    header(2)->button()->sendActionsForControlEvents(ui::Control::TouchUpInside);
    finishAnimations();
    EXPECT_EQ(shown(), (std::vector<std::vector<std::string>>{{"speed", "a-1.mp4"}, {kNone}, {"b-bad.mp4"}}));
    header(2)->button()->sendActionsForControlEvents(ui::Control::TouchUpInside);
    EXPECT_TRUE(b->failedItems().empty());
    EXPECT_EQ(table().numberOfSections(), 1);
    EXPECT_EQ(int64_t(screen->sectionMappingTable().size()), table().numberOfSections());
    finishAnimations();
    EXPECT_EQ(shown(), (std::vector<std::vector<std::string>>{{"speed", "a-1.mp4"}}));
    EXPECT_FALSE(console.contains("invalid update")) << "every vanished section is deleted with the cleared one";
    EXPECT_FALSE(console.contains("invalid section number"));
}

TEST_F(DownloadQueueTest, ClearingTheLastItemsOfTheOnlyManagerLeavesTheNoDownloadRow)
{
    auto a = showWith({}, {}, {"a-bad"});
    ASSERT_EQ(shown(), (std::vector<std::vector<std::string>>{{kNone}, {"a-bad.mp4"}}));
    testing_support::ConsoleCapture console;
    header(1)->button()->sendActionsForControlEvents(ui::Control::TouchUpInside);
    EXPECT_EQ(table().numberOfSections(), 1);
    finishAnimations();
    EXPECT_EQ(shown(), (std::vector<std::vector<std::string>>{{kNone}}));
    EXPECT_EQ(table().rectForHeaderInSection(0).size.height, 0);
    EXPECT_FALSE(console.contains("invalid update"));
}

TEST_F(DownloadQueueTest, ProgressNoticesRefreshItemRowsEveryTenthAndSpeedRowsEverySecond)
{
    auto a = showWith({"a-1", "a-2"}, {}, {});
    auto row = queueCell(0, 1);
    auto speed = std::dynamic_pointer_cast<OVDownloadSpeedCell>(cell(0, 0));
    ASSERT_TRUE(row && speed);
    // Refreshes show as the texts coming back over a mark put on the rows before each notice.
    std::vector<double> rowTimes, speedTimes;
    const double start = fnd::Clock::absoluteTime();
    const int kNotices = 40;  // 20 a second for 2 s (the first scheduling pass would come at 4 s)
    for (int i = 0; i < kNotices; ++i) {
        row->nameLabel()->setText("mark");
        speed->label()->setText("mark");
        a->activeItems()[0]->setBytesWritten(10 * (i + 1));
        a->downloadProgressDidChange();
        const double t = fnd::Clock::absoluteTime() - start;
        if (row->nameLabel()->text() != "mark") {
            EXPECT_EQ(row->progressView()->progress(), float(10 * (i + 1)) / 1000) << i;
            rowTimes.push_back(t);
        }
        if (speed->label()->text() != "mark") speedTimes.push_back(t);
        clock->advance(0.05);
    }
    ASSERT_FALSE(rowTimes.empty());
    ASSERT_FALSE(speedTimes.empty());
    EXPECT_EQ(rowTimes.front(), 0) << "the first notice refreshes at once";
    EXPECT_EQ(speedTimes.front(), 0);
    for (size_t i = 1; i < rowTimes.size(); ++i) EXPECT_GT(rowTimes[i] - rowTimes[i - 1], 0.1 - 1e-6);
    for (size_t i = 1; i < speedTimes.size(); ++i) EXPECT_GT(speedTimes[i] - speedTimes[i - 1], 1.0 - 1e-6);
    // Every 0.1 s at most, yet not much less often: 40 notices over 1.95 s.
    EXPECT_GE(rowTimes.size(), 13u);
    EXPECT_LE(rowTimes.size(), 20u);
    EXPECT_EQ(speedTimes.size(), 2u);
    // Notices never reload: the rows are the same cells.
    EXPECT_EQ(queueCell(0, 1), row);
}

TEST_F(DownloadQueueTest, ARealTransferShowsItsBandAndMovesToCompleted)
{
    // A bright backdrop stands for the home background behind the screen.
    const gfx::Color backdrop(0.9, 0.6, 0.1, 1);
    std::shared_ptr<OVDownloadManager> a;
    ASSERT_NO_FATAL_FAILURE(queueFilmThatStallsHalfway(backdrop, a));
    EXPECT_EQ(shown(), (std::vector<std::vector<std::string>>{{"speed", "Holiday Film.mp4"}}));
    ASSERT_NO_FATAL_FAILURE(runFilmToTheStall(*a));
    clock->advance(0.2);
    a->downloadProgressDidChange();
    settle();
    auto row = queueCell(0, 1);
    ASSERT_TRUE(row);
    EXPECT_FLOAT_EQ(row->progressView()->progress(), 0.5f);
    keep("download-queue.png");
    // The band covers the left part of the row; the backdrop shows at its right end.
    expectBandOverBackdrop(backdrop, 320 * 0.35);

    // The stalled answer breaks off when let go; the manager's next pass resumes the transfer.
    downloads.setMode(peers::DownloadMode::normal());
    server.gate("itemDownload.stall").release();
    ASSERT_TRUE(passesUntil([&] { return a->completedItems().size() == 1; }));
    settle();
    EXPECT_EQ(shown(), (std::vector<std::vector<std::string>>{{kNone}, {"Holiday Film.mp4"}}));
    EXPECT_EQ(queueCell(1, 0)->progressView()->progress(), 0) << "completed rows show an empty bar";
    keep("download-queue-completed.png");
}

// The test server's library files download with their own bytes, and so does the copy a
// conversion of one makes, once the server's queue has finished it; both end under Completed.
TEST_F(DownloadQueueTest, TheServersLibraryFilesAndTheirConversionsDownloadWithTheirBytes)
{
    const std::string dir = testing_support::testHome() + "/library";
    std::filesystem::create_directories(dir + "/Movies");
    // Real videos made by the ffmpeg tool (the server describes files as they are: only a video downloads
    // as one); their bytes as written.
    auto writeFile = [&](const std::string& relative, int seconds) { return writeVideo(dir + "/" + relative, seconds); };
    const std::string clipA = writeFile("Movies/Clip A.mp4", 6);
    const std::string clipB = writeFile("Movies/Clip B.mkv", 3);
    ASSERT_FALSE(clipA.empty());
    ASSERT_FALSE(clipB.empty());
    auto library = std::make_shared<peers::Library>(dir);
    peers::installLibraryMethods(server, library);
    peers::serveLibraryFiles(downloads, library);
    peers::Conversions& conversions = serverConversions();
    auto streams = std::make_shared<peers::MediaStreams>(server, dir);
    peers::PlaybackMethods playback(server, streams, "HLS", conversions);
    playback.setLibrary(library);
    const std::string idA = peers::Library::itemIdForPath("Movies/Clip A.mp4", false);
    const std::string idB = peers::Library::itemIdForPath("Movies/Clip B.mkv", false);
    auto a = manager(alpha);
    show();
    auto storedBytes = [](const std::string& id) -> std::string {
        auto item = OVItemStore::instance()->itemForId(id);
        if (!item || !item->path()) return "(not stored)";
        std::ifstream in(*item->path(), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    auto completedCount = [&](size_t n) { return passesUntil([&] { return a->completedItems().size() == n; }); };

    ASSERT_TRUE(a->downloadItemWithId(idA, "Clip A.mp4"));
    ASSERT_TRUE(completedCount(1)) << "failed: " << a->failedItems().size();
    EXPECT_EQ(storedBytes(idA), clipA);

    // A conversion of B: its target is held until the server's queue finished it.
    std::shared_ptr<OVCallResponse> answer;
    fnd::Value params = fnd::Value::dictionary();
    params["itemId"] = fnd::Value(idB);
    params["keepVideo"] = fnd::Value(true);
    params["keepAudio"] = fnd::Value(true);
    OVServer::callMethod("initConversion", params, [&](const std::shared_ptr<OVCallResponse>& r) { answer = r; });
    ASSERT_TRUE(waitFor([&] { return answer != nullptr; }));
    auto queued = OVConversionInitResponse::deJSONize(answer->data());
    ASSERT_TRUE(queued && queued->targetItemId && queued->targetFileName);
    EXPECT_EQ(*queued->targetFileName, "Clip B.mkv");
    ASSERT_TRUE(a->downloadItemWithId(*queued->targetItemId, *queued->targetFileName));
    // The transfer is open, and the server holds it while the conversion runs.
    ASSERT_TRUE(waitFor([&] {
        return !a->downloadStates().empty() &&
               a->downloadStates()[0]->taskId() != OVDownloadManagerDownloadState::kNoTaskId;
    }));
    EXPECT_EQ(downloads.transfersStarted(), 1) << "not served while converting";
    EXPECT_EQ(a->completedItems().size(), 1u);
    EXPECT_EQ(shown(), (std::vector<std::vector<std::string>>{{"speed", "Clip B.mkv"}, {"Clip A.mp4"}}));
    conversions.finishCurrent();
    ASSERT_TRUE(completedCount(2)) << "failed: " << a->failedItems().size();
    EXPECT_EQ(storedBytes(*queued->targetItemId), clipB);
    EXPECT_EQ(shown(), (std::vector<std::vector<std::string>>{{kNone}, {"Clip A.mp4", "Clip B.mkv"}}));
}

// A file of the server's library queued with the size its listing gives ("Size", the file's length),
// as the item actions queue a file the device plays. The server's size answer knows nothing of a
// library file, and the transfer announces the file's length, or no length at all (a chunked
// answer): either way the row's band and the total progress count the bytes against the file's
// size, and the file is stored whole.
TEST_F(DownloadQueueTest, ADirectDownloadShowsItsProgressAgainstTheListedSize)
{
    const std::string dir = testing_support::testHome() + "/library";
    std::filesystem::create_directories(dir + "/Movies");
    struct Case {
        const char* what;
        std::string file;
        bool announcesLength;
    };
    const Case cases[] = {
        {"the transfer announces the file's length", "Movies/Clip A.mp4", true},
        {"the transfer announces no length", "Movies/Clip B.mp4", false},
    };
    std::map<std::string, std::string> bytes;
    for (const auto& c : cases) bytes[c.file] = writeVideo(dir + "/" + c.file, 2);
    auto library = std::make_shared<peers::Library>(dir);
    peers::installLibraryMethods(server, library);
    peers::serveLibraryFiles(downloads, library);
    peers::Conversions& conversions = serverConversions();
    auto a = manager(alpha);
    show();
    const gfx::Color backdrop(0.9, 0.6, 0.1, 1);
    window->setBackgroundColor(backdrop);

    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string id = peers::Library::itemIdForPath(c.file, false);
        const std::string name = c.file.substr(c.file.find('/') + 1);
        const int64_t size = int64_t(bytes[c.file].size());
        ASSERT_GT(size, 1000);
        const int64_t half = size / 2;
        const auto stall = peers::DownloadMode::stallAt(half);
        downloads.setMode(c.announcesLength ? stall : stall.sizeless());
        ASSERT_TRUE(a->downloadItemWithId(id, name, size));
        auto item = a->activeItemForItemId(id);
        ASSERT_TRUE(item);
        clock->advance(4.5);  // the manager's first scheduling pass
        ASSERT_TRUE(waitFor([&] { return item->bytesWritten() == half; }))
            << "written " << item->bytesWritten() << " failed " << a->failedItems().size();
        // The server was asked for the file's size and named none.
        ASSERT_TRUE(waitFor([&] {
            const auto asked = conversions.fileSizeRequests();
            return std::any_of(asked.begin(), asked.end(),
                               [&](const auto& ids) { return std::find(ids.begin(), ids.end(), id) != ids.end(); });
        }));
        EXPECT_EQ(item->bytesExpectedEstimation(), 0);

        // Past the rows' refresh interval, the next notice shows the bytes that came.
        clock->advance(0.2);
        a->downloadProgressDidChange();
        settle();
        auto row = queueCell(0, 1);
        ASSERT_TRUE(row);
        const double share = double(half) / double(size);
        EXPECT_NEAR(row->progressView()->progress(), share, 1e-6);
        const double bandSpace = row->progressView()->bounds().size.width;
        EXPECT_NEAR(row->progressView()->progressTop()->frame().size.width, share * bandSpace, 0.5);
        EXPECT_NEAR(OVDownloadManager::totalProgress(), share, 1e-9);
        keep(std::string("download-queue-direct-") + (c.announcesLength ? "length" : "no-length") + ".png");
        // The band shows: the backdrop at the row's right end, something else at a third of the row.
        expectBandOverBackdrop(backdrop, 320 * 0.3);

        // Let go, the transfer is continued and the file stored whole.
        downloads.setMode(peers::DownloadMode::normal());
        server.gate("itemDownload.stall").release();
        passesUntil([&] { return a->completedItems().size() == 1 || !a->failedItems().empty(); });
        ASSERT_EQ(a->completedItems().size(), 1u) << "failed: " << a->failedItems().size();
        auto stored = OVItemStore::instance()->itemForId(id);
        ASSERT_TRUE(stored && stored->path());
        std::ifstream in(*stored->path(), std::ios::binary);
        EXPECT_TRUE(std::string(std::istreambuf_iterator<char>(in), {}) == bytes[c.file]);
        a->removeAllCompletedItems();
        a->itemsDidChange(false);
    }
}

// The speed row says "Download Speed: TBD" while no speed can be given: here while the server
// converts the queued file and holds the transfer. In a table wider than a phone's its text
// starts at the row's side margin inside the table's left margin and ends as far short of the
// right one.
TEST_F(DownloadQueueTest, TheSpeedRowSaysTBDWhileTheServerConvertsAndKeepsInsideTheTablesMargins)
{
    peers::Conversions& conversions = serverConversions();
    conversions.enqueue("c-1", 2000000, 1000000);
    auto a = manager(alpha);
    show(400);
    // The dark panel the queue stands on at home.
    window->setBackgroundColor(gfx::Color(0x1c / 255.0, 0x1c / 255.0, 0x1e / 255.0, 1));
    ASSERT_TRUE(a->downloadItemWithId("c-1", "Concert.mp4"));
    clock->advance(4.5);  // the manager's first scheduling pass
    auto item = a->activeItemForItemId("c-1");
    ASSERT_TRUE(waitFor([&] {
        return item->bytesExpectedEstimation() == 2000000 && !a->downloadStates().empty() &&
               a->downloadStates().front()->task() != nullptr;
    }));
    a->itemsDidChange(false);
    auto speed = speedRow();
    ASSERT_TRUE(speed);
    EXPECT_EQ(speed->label()->text(), "Download Speed: TBD");
    keep("download-queue-speed-wide.png");

    // A 400-pt table keeps 4-pt margins; the stylesheet's side margin is 15.
    const gfx::Rect label = speed->label()->convertRectToView(speed->label()->bounds(), speed.get());
    EXPECT_EQ(label.origin.x, 19);
    EXPECT_EQ(label.maxX(), 381);
    EXPECT_EQ(label.origin.y, 0);
    EXPECT_EQ(label.size.height, speed->contentView()->bounds().size.height);
}

// A transfer whose server stops sending (here it holds the answer after half the file) sends no
// progress notices: the speed row still follows the clock, and once no byte has come for 2 s it no
// longer shows the speed the transfer had.
TEST_F(DownloadQueueTest, TheSpeedRowLetsGoOfTheLastSpeedOnceNoBytesCome)
{
    // The dark panel the queue stands on at home.
    std::shared_ptr<OVDownloadManager> a;
    ASSERT_NO_FATAL_FAILURE(queueFilmThatStallsHalfway(gfx::Color(0x1c / 255.0, 0x1c / 255.0, 0x1e / 255.0, 1), a));
    ASSERT_NO_FATAL_FAILURE(runFilmToTheStall(*a));
    settle();
    // The writes of the last seconds: 300,000 bytes over 4 s, the last one now (75,000 bytes/s).
    const double now = fnd::Date::now().timeIntervalSinceReferenceDate();
    a->bytesWrittenEvents() = {{now - 4, 100000}, {now - 2, 100000}, {now, 100000}};
    clock->advance(1.1);
    a->downloadProgressDidChange();
    auto speed = speedRow();
    ASSERT_TRUE(speed);
    EXPECT_EQ(speed->label()->text(), "Download Speed: 73 KB/s");
    // No byte comes any more, nor any notice.
    std::vector<std::string> texts;
    for (int step = 0; step < 8; ++step) {
        clock->advance(0.25);
        settle();
        texts.push_back(speedRow()->label()->text());
    }
    // 1.1 + 2.0 s after the last write the row has let go of that speed at the next refresh.
    EXPECT_EQ(texts.back(), "Download Speed: TBD") << texts.front();
    keep("download-queue-speed-stalled.png");
    EXPECT_EQ(texts.front(), "Download Speed: 73 KB/s") << "the row changes at its refreshes, not sooner";
    server.gate("itemDownload.stall").release();
}

// A server that does not take the queue: the items wait for a later pass, and the speed row
// still says that no speed can be given.
TEST_F(DownloadQueueTest, TheSpeedRowSaysTBDWhileTheServerDoesNotTakeTheQueue)
{
    server.handleMethod("updateDownloadQueue",
                        [](const peers::JsonCall&) { return peers::JsonAnswer::error(-4, std::string("busy")); });
    downloads.addVirtualItem("v-1", 1 << 20);
    auto a = manager(alpha);
    show();
    ASSERT_TRUE(a->downloadItemWithId("v-1", "Holiday Film.mp4"));
    clock->advance(4.5);  // the manager's first scheduling pass
    ASSERT_TRUE(waitFor([&] { return a->serverLost() && !a->queueCallInFlight(); }));
    settle();
    auto speed = speedRow();
    ASSERT_TRUE(speed);
    EXPECT_EQ(speed->label()->text(), "Download Speed: TBD");
}

TEST_F(DownloadQueueTest, TheToolbarButtonOpensTheDownloadedFiles)
{
    show();
    EXPECT_EQ(screen->showDownloadedFilesButton()->currentTitle().value_or(""), "Downloaded Files");
    const gfx::Rect bar = screen->toolbar()->frame();
    EXPECT_EQ(bar.origin.y + bar.size.height, 700);
    EXPECT_GE(bar.size.height, screen->toolbarHeight);
    EXPECT_EQ(table().contentInset().bottom, screen->toolbarHeight) << "the last row stays clear of the toolbar";

    auto root = OVRootController::create();
    screen->showDownloadedFilesButton()->sendActionsForControlEvents(ui::Control::TouchUpInside);
    ASSERT_TRUE(root->currentPath());
    ASSERT_EQ(root->currentPath()->folderSegments().size(), 1u);
    EXPECT_EQ(root->currentPath()->folderSegments()[0]->displayName(), "Downloaded Files");
    EXPECT_EQ(root->currentPath()->folderSegments()[0]->itemId(),
              OVItemHolder::localFilesPath()->folderSegments()[0]->itemId());
}

TEST(DownloadSpeedCellText, SpeedsReadInBytesKilobytesAndMegabytes)
{
    const struct {
        uint64_t speed;
        const char* text;
    } cases[] = {
        {OVDownloadManager::kNoDownloadSpeed, "TBD"},
        {0, "0 bytes/s"},
        {1023, "1023 bytes/s"},
        {1024, "1 KB/s"},
        {2047, "1 KB/s"},  // truncated
        {1048575, "1023 KB/s"},
        {1048576, "1.00 MB/s"},
        {1572864, "1.50 MB/s"},
        {uint64_t(5) << 40, "5242880.00 MB/s"},
    };
    for (const auto& c : cases) EXPECT_EQ(OVDownloadSpeedCell::speedText(c.speed), c.text) << c.speed;
}

TEST(DownloadQueueCellProgress, OnlyActiveItemsWithAKnownSizeFillTheBand)
{
    auto connection = std::make_shared<OVConnectionConfiguration>();
    connection->setConnectionId("cell-progress");
    OVDownloadManager manager(connection);
    auto written = [](int64_t w, int64_t actual, int64_t estimate) {
        auto i = std::make_shared<OVDownloadManagerQueueItem>();
        i->setItemId("x");
        i->setBytesExpectedActual(actual);
        i->setBytesExpectedEstimation(estimate);
        i->setBytesWritten(w);
        return i;
    };
    auto quarter = written(250, 1000, 0);
    auto estimated = written(300, 0, 1200);
    auto unknown = written(300, 0, 0);
    auto done = written(1000, 1000, 0);
    manager.activeItems() = {quarter, estimated, unknown};
    manager.completedItems() = {done};
    EXPECT_FLOAT_EQ(OVDownloadQueueCell::progressOf(manager, quarter), 0.25f);
    EXPECT_FLOAT_EQ(OVDownloadQueueCell::progressOf(manager, estimated), 0.25f);
    EXPECT_EQ(OVDownloadQueueCell::progressOf(manager, unknown), 0) << "no size yet: an empty bar while bytes grow";
    EXPECT_EQ(OVDownloadQueueCell::progressOf(manager, done), 0) << "completed items show an empty bar";
    EXPECT_EQ(OVDownloadQueueCell::progressOf(manager, nullptr), 0);
}

}  // namespace
