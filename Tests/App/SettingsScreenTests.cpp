// The settings screen as the main menu's "Settings" row opens it (the program's wiring), against
// the media server: the rows without and with a current server, the value texts, switches and the
// slider written through at once, the confirmations and their "No", log out, the encoding list,
// the thumbnail cache size and its clearing under a veil, and the speed test against the server's
// benchmark endpoint with its alerts and a cancel in each phase.

#include "App/Wiring.h"

#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/FileUtil.h"
#include "Platform/Foundation/PropertyList.h"
#include "Platform/Network/Reachability.h"
#include "Platform/UI/Alert.h"
#include "Platform/UI/Application.h"
#include "Platform/UI/Button.h"
#include "Platform/UI/Device.h"
#include "Platform/UI/DeviceProfile.h"
#include "Platform/UI/PresentationRegistry.h"
#include "Platform/UI/Renderer.h"
#include "Platform/UI/Screen.h"
#include "Platform/UI/Slider.h"
#include "Platform/UI/Switch.h"
#include "Platform/UI/Window.h"
#include "Source/browse/OVFeedback.h"
#include "Source/browse/OVHomeController.h"
#include "Source/browse/OVMainMenuController.h"
#include "Source/browse/OVRootController.h"
#include "Source/browse/OVSettingsController.h"
#include "Source/browse/OVSubtitlesEncodingController.h"
#include "Source/connection/OVAppInfo.h"
#include "Source/connection/OVBenchmark.h"
#include "Source/connection/OVConnectionManager.h"
#include "Source/connection/OVPasswordManager.h"
#include "Source/core/OVLaunchServices.h"
#include "Source/core/OVMainWindow.h"
#include "Source/core/OVStyleClasses.h"
#include "Source/downloads/OVDownloadManager.h"
#include "Source/downloads/OVDownloadManagerRegistry.h"
#include "Source/media/OVBuffer.h"
#include "Source/media/OVConversionRuleManager.h"
#include "Source/media/OVEncoding.h"
#include "Source/media/OVGlobalSettings.h"
#include "Source/media/Orvane_OVItem.h"
#include "Source/media/OVSharedDataManager.h"
#include "Source/media/OVSharedDataStore.h"
#include "Source/media/OVSynchronizedSharedDataManager.h"
#include "Source/media/OVThumbnailCache.h"
#include "Source/ui-framework/OVRootUIViewController.h"
#include "Source/ui-framework/OVStatusBarManager.h"
#include "Source/ui-framework/OVTableViewWrapper.h"
#include "Source/ui-framework/OVViewStack.h"
#include "Source/widgets/OVSettingsTableViewCell.h"
#include "Tests/App/ProgramCallTest.h"
#include "Tests/Peers/MediaServer/Diagnostics.h"
#include "Tests/Source/connection/CallTestSupport.h"
#include "Tests/Support/InputSimulator.h"
#include "Tests/Support/TestHelpers.h"
#include "Tests/Support/TestHome.h"
#include "Tests/Support/RouteTable.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <regex>

namespace {

using ui::IndexPath;
using S = OVSettingsController;

// Fixture that launches the program, reaches the settings screen through the menu's row and keeps
// it in `screen`. A test first puts stored values, server info and the current server in place,
// then calls open(), since the screen takes its first values from them. The tap helpers turn a row
// or a view into a point in the window and send a touch there through `input`, so the program's
// own handling runs. Alerts are read back through front().
class SettingsScreen : public app_testing::ProgramCallTest {
protected:
    // The singletons are dropped after the base set-up, so the instances a test body asks for are
    // made during that test and carry nothing over from the one before.
    void SetUp() override
    {
        ProgramCallTest::SetUp();
        OVSharedDataStore::resetInstanceForTesting();
        OVSharedDataManager::resetInstanceForTesting();
        OVDownloadManagerRegistry::resetForTesting();
        OVThumbnailCache::resetInstanceForTesting();
        OVFeedback::resetInstanceForTesting();
    }
    // Winds down from the inside out: a running speed test first, then requests held at the
    // server, then the screen, the program and the singletons it used. It must work from any
    // point, because a failed assertion can end a test halfway.
    void TearDown() override
    {
        // After a finished or cancelled test the slot is empty and this does nothing. It matters
        // when an assertion ended the test body while a measurement was still under way.
        if (auto test = OVSettingsController::runningBenchmark()) test->cancel();
        // Both gates are released whether or not the test closed them. A test that stops between
        // close() and release() would otherwise leave a request held at the server during the
        // shutdown below.
        server.gate("benchmark").release();
        server.gate("benchmark.block").release();
        screen.reset();
        app_testing::closeProgram(root, window);
        OVSharedDataStore::resetInstanceForTesting();
        OVSharedDataManager::resetInstanceForTesting();
        OVDownloadManagerRegistry::resetForTesting();
        OVThumbnailCache::resetInstanceForTesting();
        OVFeedback::resetInstanceForTesting();
        // The cellular speed test changes the interface pattern on this shared object; without the
        // reset, later tests would still see it.
        net::Reachability::resetForTesting();
        ProgramCallTest::TearDown();
    }
    // The launch as the program runs it, then the menu's "Settings" row tapped.
    void open(ui::DeviceProfile profile = ui::DeviceProfile::tablet())
    {
        // An ASSERT inside a helper returns from that helper alone. The macro passes the stop on,
        // so `menu` is not used after a launch that failed.
        ASSERT_NO_FATAL_FAILURE(launchToMenu(profile));
        tapTableRow(*menu->tableView(), *menu->tableViewWrapper(),
                    {OVMainMenuController::SectionOther, OVMainMenuController::RowSettings});
        // Two steps instead of one long one: work that the first step schedules gets its turn in
        // the second, before the view stack is read.
        pump(1);
        pump(1);
        // The cast gives null for any other controller on top, so the assertion below checks both
        // that something was opened and that it is this screen.
        screen = std::dynamic_pointer_cast<S>(OVHomeController::instance()->viewStack()->topViewController());
        ASSERT_TRUE(screen) << "the Settings row opens the settings screen";
        pump(0);
    }
    // Leaves the launched program, keeping the servers running.
    void closeAll()
    {
        // Lets a test launch the program more than once, as the user row test does for each of its
        // cases. The references held here go first, and the window gives up its root controller
        // before it is released itself. The current server is cleared too, so the next case starts
        // without one unless it calls connect().
        screen.reset();
        menu.reset();
        input.reset();
        if (window) window->setRootViewController(nullptr);
        window.reset();
        root.reset();
        OVServer::setCurrentConnection(nullptr);
        pump(1);
    }
    // A typed record as the current server, its server information fetched.
    std::shared_ptr<OVConnectionConfiguration> connect()
    {
        // Makes any call at all, here "echo", so that the server information gets fetched along
        // the way. Call it before open() when a test needs the rows that depend on a server, and
        // after server.setInfo(), because the information is read here.
        auto record = typedRecord();
        OVServer::setCurrentConnection(record);
        bool answered = false;
        OVServer::callMethod("echo", fnd::Value(), [&](const std::shared_ptr<OVCallResponse>&) { answered = true; });
        // Waits for the answer and the information together: the user row reads the server's mode
        // and the speed test its version, so an answer alone is not enough. The callback writes to
        // a local variable, another reason to wait for it here.
        EXPECT_TRUE(waitFor([&] { return answered && OVServer::currentServerInfo(); }));
        return record;
    }
    // Takes a path in the model's numbering and maps it to the table's, which closes up over
    // hidden rows. Without a server, for example, model section 1 is hidden, so model row {4, 4}
    // is table row {3, 4}.
    void tapTableRow(OVTableView& table, OVTableViewWrapper& wrapper, const IndexPath& modelPath)
    {
        const IndexPath p = wrapper.indexPathToTableViewIndexPath(modelPath);
        // A row outside the visible part has no point a finger could reach, so it is scrolled to
        // the middle first. The rectangle is read after that, because scrolling moves where the
        // row lies in the window.
        table.scrollToRow(p, ui::TableView::ScrollPosition::Middle, false);
        pump(0);
        // Converting to a null view gives window coordinates, the ones the simulated touch uses.
        const gfx::Rect r = table.convertRectToView(table.rectForRow(p), nullptr);
        input->tap({r.origin.x + r.size.width / 2, r.origin.y + r.size.height / 2});
        pump(0);
    }
    void tapRow(const IndexPath& p) { tapTableRow(*screen->tableView(), *screen->tableViewWrapper(), p); }
    // Taps the middle of a view on screen (a switch flips as under a finger).
    void tapView(ui::View& view)
    {
        const gfx::Rect r = view.convertRectToView(view.bounds(), nullptr);
        input->tap({r.origin.x + r.size.width / 2, r.origin.y + r.size.height / 2});
        pump(0);
    }
    void tapSwitch(const std::shared_ptr<OVSettingsTableViewCellWithSwitch>& cell)
    {
        // Goes from the cell back to its model path, so callers can name a switch by its cell
        // without knowing its section and row.
        auto p = screen->tableViewWrapper()->indexPathForCell(cell.get());
        if (!p) {
            // This records a failure without ending the test. The caller goes on, and its own
            // check of the switch will then fail as well.
            ADD_FAILURE() << "switch row not on screen";
            return;
        }
        auto table = screen->tableView();
        table->scrollToRow(screen->tableViewWrapper()->indexPathToTableViewIndexPath(*p),
                           ui::TableView::ScrollPosition::Middle, false);
        pump(0);
        tapView(*cell->switchView());
    }
    // Walks the table's own sections and rows and maps each back to the model's numbering, so
    // hidden rows show up as gaps. With no server, table row {1, 0} comes back as model row {2,
    // 0}.
    std::vector<IndexPath> shownRows()
    {
        std::vector<IndexPath> rows;
        auto table = screen->tableView();
        for (int64_t s = 0; s < table->numberOfSections(); ++s)
            for (int64_t r = 0; r < table->numberOfRowsInSection(s); ++r)
                rows.push_back(screen->tableViewWrapper()->indexPathFromTableViewIndexPath(IndexPath{s, r}));
        return rows;
    }
    // The screen as it comes back on screen (values are read again).
    void reappear()
    {
        // Covers the screen with another controller and uncovers it again. The encoding list
        // serves as the cover; nothing is chosen in it, so it leaves the settings as they were.
        auto home = OVHomeController::instance();
        auto sub = std::make_shared<OVSubtitlesEncodingController>();
        home->pushController(sub, false);
        pump(1);
        home->popController();
        pump(1);
        pump(1);
        // The same object must be back on top. A newly made screen would show current values
        // anyway and prove nothing about reading them again.
        ASSERT_EQ(home->viewStack()->topViewController(), screen);
    }
    // Null while no alert is up, which the waiting loops rely on; tests assert it before looking
    // at the title or message.
    std::shared_ptr<ui::Alert> front() { return ui::AlertPresenter::shared().frontAlert(); }
    std::string valueText(const std::shared_ptr<OVSettingsTableViewCellWithLabel>& cell) { return cell->label()->text(); }
    void keep(const std::string& name)
    {
        // Writes a picture for a person to look at when the variable names a directory. Without it
        // nothing is written, and no check depends on the result.
        if (const char* dir = std::getenv("OV_KEEP_RENDERS")) ui::Renderer::writePng(*window, std::string(dir) + "/" + name);
    }

    // Sets how the server's benchmark endpoint behaves. It is made for every test here, though
    // just the speed tests change its mode.
    peers::Diagnostics diagnostics{server};
    // Filled by open() and null before it. This is an owning reference, so it has to be dropped
    // before the program is closed or launched again.
    std::shared_ptr<S> screen;
};

// There is no connect() before open(), so the program starts without a current server.
TEST_F(SettingsScreen, WithoutAServerTheUserRowsAndSynchronizationAreHidden)
{
    open();
    EXPECT_EQ(screen->navigationItem()->title(), "Settings");
    // The paths are the model's. The gaps are the point: {0, 0} and {0, 1}, the user name and log
    // out rows, and the whole of section 1, synchronization, are missing. That leaves 12 of the 15
    // rows shown with a server.
    EXPECT_EQ(shownRows(), (std::vector<IndexPath>{{0, 2}, {2, 0}, {3, 0}, {3, 1}, {3, 2}, {4, 0}, {4, 1}, {4, 2},
                                                   {4, 3}, {4, 4}, {5, 0}, {5, 1}}));
    auto table = screen->tableView();
    std::vector<std::string> headers, footers;
    for (int64_t s = 0; s < table->numberOfSections(); ++s) {
        auto header = std::dynamic_pointer_cast<ui::TableHeaderFooterView>(table->headerViewForSection(s));
        auto footer = std::dynamic_pointer_cast<ui::TableHeaderFooterView>(table->footerViewForSection(s));
        // "(none)" keeps a missing header view apart from one whose text is empty. The footers
        // expected below are empty texts, so those views must exist.
        headers.push_back(header ? header->textLabel()->text() : "(none)");
        footers.push_back(footer ? footer->textLabel()->text() : "(none)");
    }
    EXPECT_EQ(headers, (std::vector<std::string>{"Authentication", "Network", "Storage and Downloads",
                                                 "Playback and Conversion", "About"}));
    // The footers on screen (the last lies below the tablet's pane).
    footers.resize(4);
    EXPECT_EQ(footers, (std::vector<std::string>{"", "", "Cellular downloads may negatively impact your data plan.", ""}));
    // The titles as the user reads them, row by row.
    std::vector<std::string> titles;
    // A row whose cell is of another type is skipped here, which makes the list shorter and fails
    // the comparison below.
    for (const auto& p : shownRows())
        if (auto cell = std::dynamic_pointer_cast<OVSettingsTableViewCell>(screen->cellAt(p)))
            titles.push_back(cell->titleLabel()->text());
    EXPECT_EQ(titles, (std::vector<std::string>{"Forget All Passwords", "Connection Speed Test", "Clear Thumbnail Cache",
                                                "Cellular Downloads", "Delete Converted Files After Download",
                                                "Auto-play Next Video", "Always Burn-In Subtitles",
                                                "Default Subtitles Encoding", "Default Volume Boost",
                                                "Lock Landscape Orientation While Playback is Active", "App Version",
                                                "Rate in AppStore"}));
    keep("settings-tablet.png");

    // The speed test without a server says so and starts nothing.
    tapRow({S::SectionNetwork, 0});
    ASSERT_TRUE(front());
    EXPECT_EQ(front()->title().value_or(""), "No Server Selected");
    EXPECT_EQ(front()->message(), "Please select Server from the Server List on previous screen before starting speed test.");
    // The alert alone would not prove that the measurement was turned away, so the slot for a
    // running test is checked too.
    EXPECT_FALSE(OVSettingsController::runningBenchmark());
}

TEST_F(SettingsScreen, PhoneShowsTheSameRowsInItsWidth)
{
    open(ui::DeviceProfile::phone());
    // The same 12 rows as on the tablet without a server; the device changes the layout, not the
    // choice of rows.
    EXPECT_EQ(shownRows().size(), 12u);
    // Every row fits the phone's width; the long landscape title wraps instead of running out.
    const double width = screen->tableView()->bounds().size.width;
    auto cell = screen->lockLandscapeDuringPlaybackCell();
    // Model row {4, 4} is the landscape switch. It is brought on screen before its cell and height
    // are measured.
    screen->tableView()->scrollToRow(screen->tableViewWrapper()->indexPathToTableViewIndexPath({4, 4}),
                                     ui::TableView::ScrollPosition::Middle, false);
    pump(0);
    // The switch's bounds are converted to the cell's coordinates, so its right edge can be
    // compared with the table's width.
    EXPECT_LE(cell->switchView()->convertRectToView(cell->switchView()->bounds(), cell.get()).maxX(), width);
    // A row with one line of text is 44 points high, as the user row test checks. More than that
    // means the title took a second line.
    EXPECT_GT(screen->tableView()->rectForRow(screen->tableViewWrapper()->indexPathToTableViewIndexPath({4, 4})).size.height,
              44);
    keep("settings-phone.png");
}

// Each case is a full launch: server mode, credentials, program, checks, then everything taken
// down again for the next one.
TEST_F(SettingsScreen, TheUserRowFollowsTheServersModeAndTheStoredCredentials)
{
    struct Case {
        const char* name;
        bool multiUser;
        std::optional<std::string> storedUser;
        std::string shown;
    };
    const Case cases[] = {
        {"single user", false, std::nullopt, "N/A (Single User Mode)"},
        {"multi-user without credentials", true, std::nullopt, "Unknown"},
        {"multi-user with a stored user", true, std::string("alice"), "alice"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The server's information is read, changed in one field and set again, so the rest stays
        // as it was. This has to come before connect(), which fetches it.
        auto info = server.info();
        info.multiUserMode = c.multiUser;
        server.setInfo(info);
        auto record = connect();
        // Credentials are filed under the connection's id, so they can be stored only once
        // connect() has returned the record, and must be there before open() builds the row. The
        // second argument is a marker text that the loop at the end of the case looks for.
        if (c.storedUser) OVPasswordManager::instance()->storeUserName(c.storedUser, "hash-not-shown", record->connectionId());
        open();
        EXPECT_EQ(shownRows().size(), 15u) << "every row with a current server";
        EXPECT_EQ(valueText(screen->userNameCell()), c.shown);
        auto value = screen->userNameCell()->label();
        // Frames are up to date only after a layout pass; without forcing one, the measurements
        // below could read old positions.
        screen->userNameCell()->layoutIfNeeded();
        // The value shows beside its title on one line (cut to the room there where it is longer),
        // inside the row.
        const gfx::Rect v = value->frame();
        // Asks how high the text would be at its present width with practically no limit on
        // height. A text that needs two lines would ask for more than the frame has. The half
        // point allows for rounding.
        EXPECT_LE(value->sizeThatFits({v.size.width, 1e4}).height, v.size.height + 0.5) << c.shown;
        EXPECT_EQ(screen->userNameCell()->frame().size.height, 44) << "a value never makes its row taller";
        EXPECT_LE(v.origin.x + v.size.width, screen->userNameCell()->contentView()->bounds().size.width);
        EXPECT_GE(v.origin.y, 0);
        EXPECT_LE(v.origin.y + v.size.height, screen->userNameCell()->contentView()->bounds().size.height);
        // The value may start where the title ends but not before it, so the two texts do not
        // overlap.
        EXPECT_GE(v.origin.x, screen->userNameCell()->titleLabel()->frame().origin.x +
                                  screen->userNameCell()->titleLabel()->frame().size.width);
        if (!c.multiUser) keep("settings-single-user.png");
        // No password ever reaches a label.
        for (const auto& p : shownRows())
            if (auto cell = std::dynamic_pointer_cast<OVSettingsTableViewCellWithLabel>(screen->cellAt(p))) {
                EXPECT_EQ(cell->label()->text().find("hash-not-shown"), std::string::npos);
            }
        // Stored credentials would outlive the closed program and show in a later case, so they
        // are removed before closeAll().
        OVPasswordManager::instance()->removeCredentialsForAllConnections();
        closeAll();
    }
}

// Follows each value both ways: from the store to the screen on opening and on return, and from
// the screen to the store at the moment of the change.
TEST_F(SettingsScreen, SwitchesAndTheSliderAreWrittenAtOnceAndReadOnAppearance)
{
    // Every value is set before open(), so the first reading has a known result whatever the
    // defaults are. Some start on and some off, so a switch stuck in one position would be
    // noticed.
    auto settings = OVGlobalSettings::settings();
    settings->setAutoPlayNextVideo(true);
    settings->setForceHardSubtitles(false);
    settings->setLockLandscapeDuringPlayback(false);
    settings->setDeleteConvertedFilesAfterDownload(true);
    settings->setAudioGain(0.25);
    settings->setExternalSubtitlesEncoding("AUTO");
    settings->save();
    OVDownloadManager::setAllowCellularDownloads(false);
    open();
    EXPECT_TRUE(screen->autoPlayNextVideoCell()->switchView()->isOn());
    EXPECT_FALSE(screen->alwaysBurnInSubtitlesCell()->switchView()->isOn());
    EXPECT_FLOAT_EQ(static_cast<float>(screen->defaultAudioGainCell()->slider()->value()), 0.25f);
    EXPECT_EQ(valueText(screen->defaultSubtitlesEncodingCell()), OVEncoding::encodingNameForCode("AUTO"));

    int saves = 0;
    // The observer is added after the save above, so that one is not counted and `saves` starts
    // from the user's first change.
    auto token = fnd::NotificationCenter::defaultCenter().observe(OVGlobalSettingsDidChangeNotification, nullptr,
                                                                  [&](const fnd::Notification&) { ++saves; });
    // Each switch flipped by a tap: the stored value follows before the screen closes.
    struct Flip {
        // `stored` asks the settings afresh at each call. Comparing it with the switch shows that
        // the value was really written and not just drawn.
        const char* name;
        std::shared_ptr<OVSettingsTableViewCellWithSwitch> cell;
        std::function<bool()> stored;
    };
    const Flip flips[] = {
        {"auto-play", screen->autoPlayNextVideoCell(), [] { return OVGlobalSettings::settings()->autoPlayNextVideo(); }},
        {"burn-in", screen->alwaysBurnInSubtitlesCell(), [] { return OVGlobalSettings::settings()->forceHardSubtitles(); }},
        {"landscape", screen->lockLandscapeDuringPlaybackCell(),
         [] { return OVGlobalSettings::settings()->lockLandscapeDuringPlayback(); }},
        {"delete converted", screen->autoDeleteConvertedFilesCell(),
         [] { return OVGlobalSettings::settings()->deleteConvertedFilesAfterDownload(); }},
        {"cellular", screen->cellularDownloadsCell(), [] { return OVDownloadManager::allowCellularDownloads(); }},
    };
    for (const Flip& f : flips) {
        SCOPED_TRACE(f.name);
        // The starting value is read, not assumed, so the same steps serve both directions:
        // auto-play goes from on to off, burn-in from off to on.
        const bool before = f.stored();
        EXPECT_EQ(f.cell->switchView()->isOn(), before);
        tapSwitch(f.cell);
        EXPECT_EQ(f.cell->switchView()->isOn(), !before);
        EXPECT_EQ(f.stored(), !before);
    }
    // Five switches are flipped, but four of them write to the global settings. Two saves for one
    // flip, or a missing one, would change the count.
    EXPECT_EQ(saves, 4) << "each global switch saves and tells the observers; the cellular flag is the download manager's";

    // The slider stores its value when the finger lifts, not while it moves.
    auto slider = screen->defaultAudioGainCell()->slider();
    // The drag must begin on the thumb, so its place is worked out from the slider's own geometry
    // at the current value of 0.25.
    const gfx::Rect thumb = slider->convertRectToView(
        slider->thumbRectForBounds(slider->bounds(), slider->trackRectForBounds(slider->bounds()), slider->value()), nullptr);
    const gfx::Rect r = slider->convertRectToView(slider->bounds(), nullptr);
    const int finger = input->touchDown({thumb.midX(), thumb.midY()});
    input->touchMove(finger, {thumb.midX() + 20, thumb.midY()});
    // The finger ends 40 points beyond the slider's right edge, which takes the value close to its
    // maximum without working out an exact position.
    input->touchMove(finger, {r.maxX() + 40, thumb.midY()});
    pump(0);
    // With the finger still down the slider has moved, yet the store must hold the old 0.25. This
    // check has to come before touchUp().
    EXPECT_DOUBLE_EQ(OVGlobalSettings::settings()->audioGain(), 0.25);
    input->touchUp(finger);
    pump(0);
    EXPECT_GT(OVGlobalSettings::settings()->audioGain(), 0.9);
    EXPECT_DOUBLE_EQ(OVGlobalSettings::settings()->audioGain(), slider->value());
    // The observer writes to a local variable, so it is removed before the test ends. The save
    // below is no longer counted either.
    fnd::NotificationCenter::defaultCenter().remove(token);

    // A value changed elsewhere shows when the screen comes back.
    settings = OVGlobalSettings::settings();
    // The flips left auto-play off and cellular downloads on. Both are now set the other way
    // behind the screen's back, so the checks after reappear() can pass only if the values were
    // read again.
    settings->setAutoPlayNextVideo(true);
    settings->save();
    OVDownloadManager::setAllowCellularDownloads(false);
    reappear();
    EXPECT_TRUE(screen->autoPlayNextVideoCell()->switchView()->isOn());
    EXPECT_FALSE(screen->cellularDownloadsCell()->switchView()->isOn());
}

// The path goes from the settings row to the list, to the store, and back to the row's text after
// the list is closed.
TEST_F(SettingsScreen, TheEncodingListStoresTheChoiceAndTheRowShowsItOnReturn)
{
    open();
    // Row 2 of the playback section is "Default Subtitles Encoding", after the auto-play and
    // burn-in switches.
    tapRow({S::SectionPlayback, 2});
    pump(1);
    pump(1);
    auto home = OVHomeController::instance();
    auto list = std::dynamic_pointer_cast<OVSubtitlesEncodingController>(home->viewStack()->topViewController());
    ASSERT_TRUE(list);
    EXPECT_FALSE(list->showDefaultValue());
    ASSERT_FALSE(list->items().empty());
    EXPECT_EQ(list->items().front(), std::optional<std::string>("AUTO")) << "no Default row on this screen";
    const auto codes = OVEncoding::allEncodingCodes();
    ASSERT_GT(codes.size(), 2u);
    // The third code is matched with the list's third row, {0, 2}. This works because no Default
    // row stands in front; with one, each code would lie one row lower. The size check above keeps
    // the index in range.
    const std::string chosen = codes[2];
    auto table = list->tableView();
    const gfx::Rect r = table->convertRectToView(table->rectForRow({0, 2}), nullptr);
    input->tap({r.origin.x + r.size.width / 2, r.origin.y + r.size.height / 2});
    pump(0);
    // Checked before the list is closed: the tap itself stores the choice, not the way back.
    EXPECT_EQ(OVGlobalSettings::settings()->externalSubtitlesEncoding(), chosen);
    home->popController();
    pump(1);
    pump(1);
    ASSERT_EQ(home->viewStack()->topViewController(), screen);
    EXPECT_EQ(valueText(screen->defaultSubtitlesEncodingCell()), OVEncoding::encodingNameForCode(chosen));
}

// Each "No" is followed by a look at what the action would have changed, both in the stores and on
// the screen.
TEST_F(SettingsScreen, ConfirmationsAnsweredNoChangeNothing)
{
    auto record = connect();
    OVPasswordManager::instance()->storeUserName(std::string("bob"), "h", record->connectionId());
    // Synchronization is switched off before the screen opens, so the later tap is a request to
    // turn it on, the direction that asks.
    OVSynchronizedSharedDataManager::instance()->setSynchronizationEnabled(false);
    open();
    const bool cellular = OVDownloadManager::allowCellularDownloads();

    // Forget All Passwords, "No": the server, the credentials and every switch stay.
    tapRow({S::SectionAuthentication, 2});
    ASSERT_TRUE(front());
    EXPECT_EQ(front()->title().value_or(""), "Confirmation");
    EXPECT_EQ(front()->message(),
              "This will forget passwords for all Vesparo connections stored on this device. Are you sure?");
    EXPECT_EQ(front()->buttonTitles(), (std::vector<std::string>{"No", "Forget"}));
    // The answer is asserted too, so a button that is missing fails here and not in some later
    // check.
    ASSERT_TRUE(ui::AlertPresenter::shared().answerFront("No"));
    pump(0);
    EXPECT_EQ(OVServer::currentConnection(), record);
    EXPECT_EQ(OVPasswordManager::instance()->userNameForConnectionId(record->connectionId()), "bob");
    EXPECT_EQ(screen->cellularDownloadsCell()->switchView()->isOn(), cellular);
    EXPECT_EQ(OVHomeController::instance()->viewStack()->topViewController(), screen);

    // Synchronisation on a single-user server asks first; "No" turns the switch back off.
    tapSwitch(screen->enableSynchronizationCell());
    ASSERT_TRUE(front());
    EXPECT_EQ(front()->title().value_or(""), "Confirmation");
    EXPECT_NE(front()->message().find("Single User Mode"), std::string::npos);
    ASSERT_TRUE(ui::AlertPresenter::shared().answerFront("No"));
    // The switch has already moved under the tap, so the refusal has to bring it back; the step
    // gives that change time to finish.
    pump(1);
    EXPECT_FALSE(screen->enableSynchronizationCell()->switchView()->isOn());
    EXPECT_FALSE(OVSynchronizedSharedDataManager::instance()->synchronizationEnabled());

    // "Enable" turns it on; turning it off again never asks.
    tapSwitch(screen->enableSynchronizationCell());
    ASSERT_TRUE(ui::AlertPresenter::shared().answerFront("Enable"));
    pump(0);
    EXPECT_TRUE(OVSynchronizedSharedDataManager::instance()->synchronizationEnabled());
    // Remembers how many alerts have been shown so far. The loop below looks just at those that
    // came after it, and at their title, so an unrelated alert does not count as a confirmation.
    const size_t asked = ui::AlertPresenter::shared().shownAlerts().size();
    tapSwitch(screen->enableSynchronizationCell());
    EXPECT_FALSE(OVSynchronizedSharedDataManager::instance()->synchronizationEnabled());
    size_t confirmations = 0;
    const auto& shown = ui::AlertPresenter::shared().shownAlerts();
    // The comparison gives 0 or 1, which is added up. A title is optional, so it is compared with
    // an optional text.
    for (size_t i = asked; i < shown.size(); ++i) confirmations += shown[i]->title() == std::optional<std::string>("Confirmation");
    EXPECT_EQ(confirmations, 0u);
}

// Two connections with stored users show the difference: log out removes one user's credentials
// and leaves the other's, which forgetting all then removes.
TEST_F(SettingsScreen, LogOutAndForgetAllLeaveTheScreenWithoutAServer)
{
    auto record = connect();
    auto other = typedRecord();
    OVPasswordManager::instance()->storeUserName(std::string("bob"), "h", record->connectionId());
    OVPasswordManager::instance()->storeUserName(std::string("carol"), "h", other->connectionId());
    open();
    tapRow({S::SectionAuthentication, 1});
    pump(1);
    pump(1);
    EXPECT_FALSE(OVServer::currentConnection());
    EXPECT_FALSE(OVPasswordManager::instance()->userNameForConnectionId(record->connectionId()));
    EXPECT_EQ(OVPasswordManager::instance()->userNameForConnectionId(other->connectionId()), "carol")
        << "log out forgets only the current server's credentials";
    EXPECT_EQ(OVHomeController::instance()->viewStack()->topViewController(), menu);
    // The old screen is let go before the program is launched a second time, so that `screen` can
    // hold the new one.
    screen.reset();

    // Logging out left no current server, so the other record is made current before the second
    // launch.
    OVServer::setCurrentConnection(other);
    open();
    tapRow({S::SectionAuthentication, 2});
    // The launch's listing (a method this server does not know) may put its error alert in front of the
    // confirmation whenever its answer comes: the confirmation is answered where it stands.
    std::shared_ptr<ui::Alert> confirmation;
    for (const auto& a : ui::AlertPresenter::shared().visibleAlerts())
        if (a->title() == std::optional<std::string>("Confirmation")) confirmation = a;
    ASSERT_TRUE(confirmation);
    const auto& buttons = confirmation->buttonTitles();
    const auto forget = std::find(buttons.begin(), buttons.end(), "Forget");
    ASSERT_NE(forget, buttons.end());
    // The button is chosen by its place in the list, which is worked out from its text. With "No"
    // and "Forget" in that order, the index is 1.
    ASSERT_TRUE(ui::AlertPresenter::shared().answer(confirmation, forget - buttons.begin()));
    pump(1);
    pump(1);
    EXPECT_FALSE(OVServer::currentConnection());
    EXPECT_FALSE(OVPasswordManager::instance()->userNameForConnectionId(other->connectionId()));
    EXPECT_EQ(OVHomeController::instance()->viewStack()->topViewController(), menu);
}

// Covers the number format by itself first, then the whole text as the row shows it.
TEST_F(SettingsScreen, VersionTexts)
{
    struct Case {
        double version;
        const char* text;
    };
    // A whole number loses its decimal part, so 200.0 becomes "200", while a fraction keeps the
    // digits it needs: 201.01 stays "201.01".
    const Case cases[] = {{200.0, "200"}, {201.01, "201.01"}, {0.5, "0.5"}, {203.5, "203.5"}, {10, "10"}, {0, "0"}};
    for (const Case& c : cases) EXPECT_EQ(S::versionNumberText(c.version), c.text) << c.version;

    // The row through the bundle's info dictionary.
    const std::string bundle = testing_support::testHome() + "/Bundle";
    fnd::File::createDirectories(bundle);
    fnd::Value info = fnd::Value::dictionary();
    info["CFBundleVersion"] = "201.01";
    info["CFBundleShortVersionString"] = "2.1";
    fnd::File::writeAtomically(bundle + "/Info.plist", fnd::PropertyList::writeXML(info));
    // The variable must be set before the two resets, and both must come before open(), so that
    // the bundle and the app information are read anew from this directory.
    setenv("VESPARO_BUNDLE", bundle.c_str(), 1);
    fnd::Bundle::resetForTesting();
    OVAppInfo::resetForTesting();
    open();
    EXPECT_EQ(valueText(screen->versionCell()), "2.1 (build 201.01)");
    // The variable goes first, then the cached objects, so that later tests get the usual bundle
    // again.
    unsetenv("VESPARO_BUNDLE");
    fnd::Bundle::resetForTesting();
    OVAppInfo::resetForTesting();
}

TEST_F(SettingsScreen, ThumbnailCacheSizeAndClearingUnderAVeil)
{
    struct Case {
        uint64_t bytes;
        const char* text;
    };
    // The size is divided by 1048576 and rounded to the nearest whole number. The last case is one
    // byte short of 4096 MiB and so rounds up to "4096 MB".
    const Case cases[] = {
        {0, "0 MB"},
        {1572864, "2 MB"},            // 1.5 MiB rounds up
        {1468006, "1 MB"},            // 1.4 MiB rounds down
        {5368709120ull, "5120 MB"},   // past 4 GiB: no wrap to a small size
        {4294967295ull, "4096 MB"},
    };
    for (const Case& c : cases) EXPECT_EQ(S::thumbnailCacheText(c.bytes), c.text) << c.bytes;

    // A cache with a few MiB of pictures, measured by its file.
    auto cache = OVThumbnailCache::instance();
    auto item = Orvane_OVItem::deJSONize(testing_support::parseJson(R"({"itemId": "v-1", "properties": {"Name": "Clip"}})"));
    ASSERT_TRUE(item);
    // Six pictures of 512 KiB make 3 MiB, enough for the row to show something other than "0 MB".
    // The bytes depend on the picture's number, so the first byte is 0 in the first picture and 7
    // in the second, and each picture has its own key.
    for (int i = 0; i < 6; ++i) {
        fnd::Data bytes(512 * 1024);
        for (size_t k = 0; k < bytes.size(); ++k) bytes[k] = uint8_t((k * 31 + i * 7) & 0xFF);
        ASSERT_TRUE(cache->insertThumbnail(OVBuffer::bufferWithData(bytes, "image/jpeg"), "h-" + std::to_string(i), *item));
    }
    std::string dbPath;
    // The cache's file is found by its name anywhere under the test's home, so the test does not
    // depend on the directory the cache chooses.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(testing_support::testHome()))
        if (entry.path().filename() == OVThumbnailCache::kFileName) dbPath = entry.path().string();
    ASSERT_FALSE(dbPath.empty());
    // Measures the file again at every call, because its size changes while the test runs. The
    // expected text is thus worked out from the disk, apart from the screen's own reckoning.
    auto mib = [&] {
        return std::to_string(static_cast<long long>(std::llround(double(std::filesystem::file_size(dbPath)) / 1048576.0))) +
               " MB";
    };
    open();
    // The size may arrive after the screen has opened, so the text is polled, with the run loop
    // turned each time to let results come in.
    ASSERT_TRUE(waitFor([&] {
        pump(0);
        return valueText(screen->thumbnailCacheCell()) == mib();
    }));
    // Without this the comparison above would also pass for an empty cache, and the clearing below
    // would prove nothing.
    EXPECT_NE(valueText(screen->thumbnailCacheCell()), "0 MB");

    tapRow({S::SectionStorage, 0});
    auto manager = OVVeilManager::existingInstance();
    ASSERT_TRUE(manager);
    // Stays true once the veil has been seen. Before the veil appears there is none and the text
    // already matches the file, so without this flag the wait could end before any clearing began.
    bool veilSeen = false;
    ASSERT_TRUE(waitFor([&] {
        pump(0);
        if (auto* veil = manager->currentVeil()) veilSeen |= veil->label() == "Cleaning Thumbnail Cache";
        return veilSeen && !manager->currentVeil() && valueText(screen->thumbnailCacheCell()) == mib();
    }));
    EXPECT_EQ(valueText(screen->thumbnailCacheCell()), "0 MB");
}

// The speed test against the server's benchmark endpoint.
class SpeedTest : public SettingsScreen {
protected:
    // Null both when no veil manager exists yet and when it shows nothing. The pointer is asked
    // for anew each time and not kept, since the veil goes away when the work ends.
    OVVeil* veil() { return OVVeilManager::existingInstance() ? OVVeilManager::existingInstance()->currentVeil() : nullptr; }
    void tapCancel()
    {
        auto manager = OVVeilManager::existingInstance();
        ASSERT_TRUE(manager && manager->cancelButton());
        // Sends the button's action directly instead of a touch, so the result does not depend on
        // where the veil places the button.
        manager->cancelButton()->sendActionsForControlEvents(ui::Control::TouchUpInside);
        pump(0);
    }
};

TEST_F(SpeedTest, LatencyThenThroughputEndInTheResultAlert)
{
    connect();
    open();
    tapRow({S::SectionNetwork, 0});
    ASSERT_TRUE(veil());
    EXPECT_EQ(veil()->label(), "Network Benchmark");
    EXPECT_DOUBLE_EQ(veil()->duration(), 10);
    ASSERT_TRUE(waitFor([&] {
        pump(0);
        return front() != nullptr;
    }));
    // The throughput expected next is worked out like this: 10 MiB is 83886080 bits, or 81920 Kbit
    // of 1024 bits. In 1 ms that makes 81920000 Kbps. The pattern accepts several thousands
    // separators or none, because the grouping depends on the locale.
    EXPECT_EQ(front()->title().value_or(""), "Benchmark Result");
    // The manual clock stands still: 0 ms, and each 10 MiB download counts as 1 ms.
    EXPECT_TRUE(std::regex_match(front()->message(), std::regex("Latency: 0 ms\nThroughput: 81[,. ']?920[,. ']?000 Kbps")))
        << front()->message();
    EXPECT_EQ(front()->buttonTitles(), std::vector<std::string>{"Ok"});
    EXPECT_FALSE(veil());
    pump(0);
    EXPECT_FALSE(OVSettingsController::runningBenchmark()) << "an ended test leaves its slot";
    // 100 latency probes and 10 downloads. The cellular test further down expects 20 and 5
    // instead.
    EXPECT_EQ(server.log().count("/benchmark"), 100u + 10u) << "not cellular: the full sample counts";
    bool logged = false;
    for (const auto& line : console->lines()) logged |= line.find("Measured latency: 0 ms") != std::string::npos;
    EXPECT_TRUE(logged);
}

TEST_F(SpeedTest, FailuresEndInTheErrorAlertAndAFailedLatencyStartsNoThroughput)
{
    connect();
    open();
    // Set before the tap, so the very first probe already gets too much data.
    diagnostics.setBenchmarkMode(peers::Diagnostics::BenchmarkMode::Oversize);
    tapRow({S::SectionNetwork, 0});
    ASSERT_TRUE(waitFor([&] {
        pump(0);
        return front() != nullptr;
    }));
    EXPECT_EQ(front()->title().value_or(""), "Benchmark Error");
    EXPECT_EQ(front()->message(), "Too much data received, benchmark failed!");
    EXPECT_EQ(front()->buttonTitles(), std::vector<std::string>{"Continue"});
    EXPECT_FALSE(veil());
    // Every request in the log is a latency probe, which shows that the second phase was not
    // started after the first had failed.
    for (const auto& e : server.log().entries("/benchmark")) EXPECT_EQ(e.queryParams.at("type"), "latency");
    bool logged = false;
    for (const auto& line : console->lines())
        logged |= line.find("Latency measurement failed: Too much data received") != std::string::npos;
    EXPECT_TRUE(logged);
    // The alert has to go before the second run; while it is up, front() is not null and the next
    // wait would end at once.
    ASSERT_TRUE(ui::AlertPresenter::shared().answerFront("Continue"));

    // A server that never answers the latency probe: the error at the test's 5 s time-out.
    diagnostics.setBenchmarkMode(peers::Diagnostics::BenchmarkMode::Status404);
    // Clears the probes of the first run, so the wait below is for a request of the second one.
    server.log().clear();
    tapRow({S::SectionNetwork, 0});
    ASSERT_TRUE(waitFor([&] { return server.log().count("/benchmark") > 0; }));
    // The clock is moved once the request has reached the server. 4.9 s is just short of the limit
    // and must show nothing; another 0.2 s makes 5.1 s and passes it.
    pump(4.9);
    EXPECT_FALSE(front());
    EXPECT_TRUE(veil());
    pump(0.2);
    ASSERT_TRUE(waitFor([&] {
        pump(0);
        return front() != nullptr;
    }));
    EXPECT_EQ(front()->title().value_or(""), "Benchmark Error");
    EXPECT_EQ(front()->message(), "Not able to finish measurements!");
    EXPECT_FALSE(veil());
}

TEST_F(SpeedTest, OnACellularNetworkTheTestAsksFirst)
{
    // Routes whose only default way out is an interface taken for cellular, and a server known at
    // a public address: the network mode is cellular.
    ASSERT_TRUE(testing_support::routeOnlyOver("eth0", "010200C0"));
    // Makes the interface of the route above count as cellular. It has to be in place before the
    // network mode is asked for.
    net::Reachability::internet().setCellularInterfacePattern("eth*");
    auto record = connect();
    open();
    // Sets the server's address and checks the resulting mode in one go. It runs again before each
    // tap, so the mode is known to be cellular when the speed test begins.
    auto onCellular = [&] {
        record->setCachedAddress(OVServerAddress::addressWithHostName("203.0.113.7", 443));
        return OVConversionRuleManager::instance()->currentNetworkMode() == 2;
    };
    ASSERT_TRUE(onCellular());
    tapRow({S::SectionNetwork, 0});
    ASSERT_TRUE(front());
    EXPECT_EQ(front()->title().value_or(""), "Warning");
    EXPECT_EQ(front()->message(), "This test will download\napproximately 5 Megabytes\nof data over your cellular\n"
                                  "connection.\n\nDo you want to proceed?");
    EXPECT_EQ(front()->buttonTitles(), (std::vector<std::string>{"No", "YES"}));
    ASSERT_TRUE(ui::AlertPresenter::shared().answerFront("No"));
    // Time passes before the log is read, so that a request started in spite of the "No" would
    // have a chance to appear in it.
    settle(0.2);
    pump(1);
    EXPECT_FALSE(veil());
    EXPECT_FALSE(OVSettingsController::runningBenchmark());
    EXPECT_EQ(server.log().count("/benchmark"), 0u) << "declining starts nothing";

    ASSERT_TRUE(onCellular());
    tapRow({S::SectionNetwork, 0});
    ASSERT_TRUE(ui::AlertPresenter::shared().answerFront("YES"));
    ASSERT_TRUE(waitFor([&] {
        pump(0);
        return front() != nullptr;
    }));
    EXPECT_EQ(front()->title().value_or(""), "Benchmark Result");
    // The cellular test's smaller sample: 20 probes and five 1 MiB downloads.
    size_t latency = 0, throughput = 0;
    for (const auto& e : server.log().entries("/benchmark")) {
        // The comparisons add 0 or 1. In the next line the length is looked up just for throughput
        // requests, because at() throws when a parameter is absent. Five downloads of 1 MiB agree
        // with the 5 megabytes the warning announces.
        latency += e.queryParams.at("type") == "latency";
        throughput += e.queryParams.at("type") == "throughput" && e.queryParams.at("dataLength") == "1048576";
    }
    EXPECT_EQ(latency, 20u);
    EXPECT_EQ(throughput, 5u);
}

TEST_F(SpeedTest, TooOldAServerIsTurnedAway)
{
    auto info = server.info();
    // The version has to be lowered before connect(), which fetches the information the speed test
    // looks at.
    info.version = 100.0992;
    server.setInfo(info);
    connect();
    open();
    tapRow({S::SectionNetwork, 0});
    ASSERT_TRUE(front());
    EXPECT_EQ(front()->title().value_or(""), "Server is too old");
    EXPECT_EQ(front()->message(), "Speed test requires Vesparo Server HD version 1.0.10 or newer");
    EXPECT_FALSE(veil());
    // Gives a request started by mistake time to reach the server before the count is taken.
    settle(0.1);
    EXPECT_EQ(server.log().count("/benchmark"), 0u);
}

TEST_F(SpeedTest, CancelInTheLatencyPhaseStopsIt)
{
    connect();
    open();
    // Closed before the tap, so the first probe is held and the cancel is certain to fall in the
    // latency phase.
    server.gate("benchmark").close();
    tapRow({S::SectionNetwork, 0});
    ASSERT_TRUE(waitFor([&] { return server.gate("benchmark").waiting() == 1; }));
    // Keeps the test object alive, so its cancelled state can still be read after it has left the
    // slot.
    auto latency = OVSettingsController::runningBenchmark();
    ASSERT_TRUE(latency);
    tapCancel();
    EXPECT_TRUE(latency->isCancelled());
    EXPECT_FALSE(OVSettingsController::runningBenchmark());
    EXPECT_FALSE(veil());
    server.gate("benchmark").release();
    settle(0.2);
    // The held answer has been let through, and 6 s also goes past the test's 5 s time-out.
    // Neither may bring up an alert.
    pump(6);
    EXPECT_FALSE(front()) << "a cancelled test reports nothing";
    EXPECT_EQ(server.log().count("/benchmark"), 1u);
}

TEST_F(SpeedTest, CancelInTheThroughputPhaseCancelsTheThroughputTestOnly)
{
    connect();
    open();
    // In this mode the latency probes go through and the downloads are held, so the test reaches
    // its second phase and stays there.
    diagnostics.setBenchmarkMode(peers::Diagnostics::BenchmarkMode::HoldBlock);
    server.gate("benchmark.block").close();
    tapRow({S::SectionNetwork, 0});
    // Taken right after the tap, while the slot still holds the first phase. Later the same call
    // returns another object.
    auto latency = OVSettingsController::runningBenchmark();
    ASSERT_TRUE(latency);
    ASSERT_TRUE(waitFor([&] {
        pump(0);
        // The veil's description is the visible sign that the second phase has begun, and the slot
        // is read again after it.
        return veil() && veil()->description() == "Measuring Throughput";
    }));
    auto throughput = OVSettingsController::runningBenchmark();
    ASSERT_NE(throughput, latency);
    tapCancel();
    EXPECT_TRUE(throughput->isCancelled());
    EXPECT_FALSE(veil());
    auto throughputRequests = [&] {
        size_t n = 0;
        for (const auto& e : server.log().entries("/benchmark")) n += e.queryParams.at("type") == "throughput";
        return n;
    };
    server.gate("benchmark.block").release();
    settle(0.2);
    pump(6);
    EXPECT_FALSE(front()) << "neither phase reports after the cancel";
    // At most one, not exactly one: the cancel may come before the first download has been logged.
    EXPECT_LE(throughputRequests(), 1u) << "no further download starts after the one held";
}

}  // namespace
