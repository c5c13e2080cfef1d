// The add-server screen as the main menu's add button opens it (the program's wiring), against
// the tracker peer and the media server: the rows and the focus per mode, what typed hosts, ports
// and PINs give (the alert, or the record made), a PIN resolved through the tracker, a server
// already in the list, and the remote-id update mode.

#include "App/Wiring.h"

#include "Platform/Foundation/Clock.h"
#include "Platform/UI/Alert.h"
#include "Platform/UI/Application.h"
#include "Platform/UI/DeviceProfile.h"
#include "Platform/UI/Renderer.h"
#include "Platform/UI/Screen.h"
#include "Source/browse/OVAddConnectionController.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/TableCell.h"
#include "Source/browse/OVMainMenuController.h"
#include "Source/browse/OVRootController.h"
#include "Source/core/OVLaunchServices.h"
#include "Source/core/OVMainWindow.h"
#include "Source/ui-framework/OVRootUIViewController.h"
#include "Source/ui-framework/OVStatusBarManager.h"
#include "Platform/UI/Device.h"
#include "Platform/UI/PresentationRegistry.h"
#include "Platform/UI/Window.h"
#include "Source/connection/OVConnectionManager.h"
#include "Source/core/OVStyleClasses.h"
#include "Source/ui-framework/OVModalSettingsContainerController.h"
#include "Source/ui-framework/OVModalWindow.h"
#include "Source/ui-framework/OVViewSwitcher.h"
#include "Source/widgets/OVButton.h"
#include "Source/widgets/OVTabPanel.h"
#include "Tests/App/ProgramCallTest.h"
#include "Tests/Source/connection/CallTestSupport.h"

#include <cstdlib>
#include <regex>

namespace {

// The one PIN the tracker knows in these tests. Typed with blanks, as " 48 29\t13 ", it must still
// come out as these six digits, and it reappears in the added record's name.
constexpr const char* kPin = "482913";

// Every test starts with the program launched on the tablet profile and a tracker record that ties
// kPin to the running media server. The tests open the screen through the menu's own maker, type
// into its fields, tap Add, and then read the results from three shared places: the front alert,
// the connection manager's list and the page's closing state. The alert presenter is shared, so
// tests reset it before expecting a new alert.
class AddServer : public app_testing::ProgramCallTest {
protected:
    void SetUp() override
    {
        ProgramCallTest::SetUp();
        // A fatal failure inside a helper returns only from that helper; the macro makes the
        // set-up stop here as well.
        ASSERT_NO_FATAL_FAILURE(launchOn(ui::DeviceProfile::tablet()));
        peers::TrackerServerRecord record = tracker_test::sampleRecord();
        record.serverPin = kPin;
        // The id and the certificate hash come from the running media server, so a resolved PIN
        // leads to the record the tests look up with server.serverId().
        record.serverId = server.serverId();
        record.remoteId = "remote-0123456789abcdef";
        record.certificateHash = server.pin();
        tracker.addServer(record);
    }
    void TearDown() override
    {
        // A test may end with the screen still open, as the first one does. The modal goes first
        // and gets a second to finish closing before the program under it is closed.
        if (auto modal = OVModalWindow::currentWindow()) modal->close();
        pump(1);
        app_testing::closeProgram(root, window);
        ProgramCallTest::TearDown();
    }
    // Opens the screen as the menu's add button does.
    std::shared_ptr<OVAddConnectionController> open(bool remoteIdUpdateMode = false)
    {
        // Asking for the maker by its class name covers the program's registration too: with no
        // maker registered, the test fails here.
        auto maker = OVMainMenuController::screenMaker("OVAddConnectionController");
        EXPECT_TRUE(maker);
        if (!maker) return nullptr;
        auto page = std::dynamic_pointer_cast<OVAddConnectionController>(maker());
        EXPECT_TRUE(page);
        // ASSERT macros cannot be used in a function that returns a value, so a failure is
        // recorded and nullptr returned; the caller has to check the page.
        if (!page) return nullptr;
        OVModalSettingsContainerController::showWithContentController(page);
        page->setRemoteIdUpdateMode(remoteIdUpdateMode);
        pump(1);
        return page;
    }
    std::vector<int64_t> rows(OVAddConnectionController& page)
    {
        // Sections 0 and 1 hold the PIN row and the manual row, of which one shows at a time;
        // section 2 keeps its row on both tabs. The PIN tab gives {1, 0, 1}, the manual tab {0, 1,
        // 1}.
        auto table = page.tableView();
        return {table->numberOfRowsInSection(0), table->numberOfRowsInSection(1), table->numberOfRowsInSection(2)};
    }
    void tapAdd(OVAddConnectionController& page) { page.addButton()->sendActionsForControlEvents(ui::Control::TouchUpInside); }
    std::shared_ptr<ui::Alert> frontAlert() { return ui::AlertPresenter::shared().frontAlert(); }
    void switchTo(OVAddConnectionController& page, int tab)
    {
        // Tab 0 is the PIN, tab 1 the manual entry. The tap goes through the panel's own handler,
        // so rows, focus and height change as they do for a user.
        page.tabPanel()->controlTapped(page.tabPanel()->controls()[static_cast<size_t>(tab)].get());
        pump(0.5);
    }
    size_t connectionCount() { return OVConnectionManager::instance()->connections().size(); }
    // The PIN entered in the update mode: the screen closes having filled in the saved server's
    // remote id, no connection added to the `before` there were. Call under ASSERT_NO_FATAL_FAILURE.
    void enterPinForRemoteId(const std::shared_ptr<OVAddConnectionController>& page, size_t before)
    {
        // The page must already be in the update mode, and a record with the media server's id
        // must be in the list, since it is dereferenced below without a check.
        page->serverPinField()->setText(kPin);
        tapAdd(*page);
        ASSERT_TRUE(waitFor([&] { return page->isClosing(); }));
        EXPECT_EQ(before, connectionCount());
        EXPECT_EQ(std::optional<std::string>("remote-0123456789abcdef"),
                  OVConnectionManager::instance()->connectionForId(server.serverId())->remoteId());
    }
    void keep(OVAddConnectionController& page, const std::string& name)
    {
        // Without OV_KEEP_RENDERS in the environment nothing is written; the picture is for
        // looking at and decides no test.
        const char* dir = std::getenv("OV_KEEP_RENDERS");
        auto container = page.parentController();
        if (dir && container && container->view()) ui::Renderer::writePng(*container->view(), std::string(dir) + "/" + name);
    }
};

TEST_F(AddServer, RowsAndFocusFollowTheTabAndTheHeightFollowsTheRows)
{
    auto page = open();
    ASSERT_TRUE(page);
    EXPECT_EQ((std::vector<int64_t>{1, 0, 1}), rows(*page));
    // The default port is filled in already while the PIN tab is showing.
    EXPECT_EQ("45633", page->portField()->text());
    EXPECT_TRUE(page->serverPinField()->isFirstResponder());
    EXPECT_EQ((std::vector<std::string>{"Server PIN", "Specify Manually"}), page->tabPanel()->items());
    // Kept from the PIN tab as the measure for the manual tab, whose container must be taller.
    const double pinHeight = page->parentController()->view()->bounds().size.height;
    keep(*page, "add-server-pin.png");
    // Each tab's title fits its tab whole, and the rows' rules end where the fields do.
    for (const auto& control : page->tabPanel()->controls()) {
        std::shared_ptr<ui::Label> title;
        for (const auto& v : control->subviews())
            if (auto l = std::dynamic_pointer_cast<ui::Label>(v)) title = l;
        ASSERT_TRUE(title);
        // The width the text asks for must not exceed the width it was given, or the title would
        // be cut.
        EXPECT_LE(title->intrinsicContentSize().width, title->bounds().size.width) << title->text();
    }
    // The field may sit several views deep in its row, so the walk goes up to the first table
    // cell; with none it ends at null and the assertion fails.
    auto pinRow = page->serverPinField()->superview();
    while (pinRow && !std::dynamic_pointer_cast<ui::TableCell>(pinRow)) pinRow = pinRow->superview();
    ASSERT_TRUE(pinRow);
    auto rule = std::static_pointer_cast<ui::TableCell>(pinRow)->separatorView();
    const gfx::Rect field = page->serverPinField()->frame();
    EXPECT_EQ(rule->frame().origin.x + rule->frame().size.width, field.origin.x + field.size.width);

    switchTo(*page, 1);
    EXPECT_EQ(1, page->mode());
    EXPECT_EQ((std::vector<int64_t>{0, 1, 1}), rows(*page));
    EXPECT_TRUE(page->hostField()->isFirstResponder());
    EXPECT_GT(page->parentController()->view()->bounds().size.height, pinHeight);
    keep(*page, "add-server-manual.png");

    // Going back must undo the first switch completely: the rows return and the focus leaves the
    // host field for the PIN field.
    switchTo(*page, 0);
    EXPECT_EQ((std::vector<int64_t>{1, 0, 1}), rows(*page));
    EXPECT_TRUE(page->serverPinField()->isFirstResponder());
}

TEST_F(AddServer, TypedHostsAndPortsGiveTheirAlertOrARecord)
{
    // Each row pairs one bad field with a good one, so the message shows which check refused it.
    // "80abc" must not pass as 80 on the strength of its leading digits, and 70000 lies above the
    // highest port, 65535.
    const struct {
        const char* host;
        const char* port;
        const char* alert;  // nullptr: added
    } rows[] = {
        {"", "45633", "Hostname must not be empty."},
        {"   ", "45633", "Hostname must not be empty."},
        {"nas.local", "80abc", "Valid port must be specified."},
        {"nas.local", "-1", "Valid port must be specified."},
        {"nas.local", "70000", "Valid port must be specified."},
        {"nas.local", "", "Valid port must be specified."},
        {"nas.local", "0", "Valid port must be specified."},
        {"bad host", "8080", "Valid hostname must be specified."},
        {"../etc", "8080", "Valid hostname must be specified."},
    };
    auto page = open();
    ASSERT_TRUE(page);
    switchTo(*page, 1);
    const size_t before = connectionCount();
    for (const auto& row : rows) {
        // Drops the alert of the row before, so the one found after the tap belongs to this row.
        ui::AlertPresenter::shared().reset();
        page->hostField()->setText(row.host);
        page->portField()->setText(row.port);
        tapAdd(*page);
        auto alert = frontAlert();
        ASSERT_TRUE(alert) << row.host << " " << row.port;
        EXPECT_EQ(std::optional<std::string>("Validation Error"), alert->title());
        EXPECT_EQ(row.alert, alert->message()) << row.host << " " << row.port;
        EXPECT_EQ((std::vector<std::string>{"Continue"}), alert->buttonTitles());
        ui::AlertPresenter::shared().answerFront("Continue");
        // A refused entry leaves the screen open, which the next row relies on as it types into
        // the same page.
        EXPECT_FALSE(page->isClosing());
    }
    EXPECT_EQ(before, connectionCount());

    // Blanks around the host and the port are trimmed; the return key adds like the button.
    page->hostField()->setText(" 127.0.0.1 ");
    page->portField()->setText(" 8080 ");
    // The port field takes the focus first, as it would have it when a user presses return there.
    ASSERT_TRUE(page->portField()->becomeFirstResponder());
    page->portField()->returnKeyPressed();
    EXPECT_FALSE(frontAlert());
    EXPECT_TRUE(page->isClosing());
    ASSERT_EQ(before + 1, connectionCount());
    // A new record is expected at the front of the list, ahead of those already there.
    auto added = OVConnectionManager::instance()->connections().front();
    EXPECT_EQ(std::optional<std::string>("127.0.0.1:8080"), added->displayName());
    EXPECT_EQ(OVConnectionConfiguration::kConnectionTypeCustom, added->connectionType());
    EXPECT_FALSE(added->serverPin());
    ASSERT_TRUE(added->connectionId());
    // The id is a prefix and a random UUID in capitals: the third group starts with the version
    // digit 4, the fourth with 8, 9, A or B.
    EXPECT_TRUE(std::regex_match(*added->connectionId(),
                                 std::regex("generated-id-[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}")))
        << *added->connectionId();
    ASSERT_TRUE(added->customAddress());
    EXPECT_EQ("127.0.0.1", added->customAddress()->hostName());
    EXPECT_EQ(8080, added->customAddress()->port());
    // Closing takes time after isClosing() turns true; the window must be gone before the screen
    // is opened again.
    pump(1.5);
    EXPECT_FALSE(OVModalWindow::currentWindow());

    // The same host and port again: a second record with an id of its own.
    page = open();
    ASSERT_TRUE(page);
    switchTo(*page, 1);
    page->hostField()->setText("127.0.0.1");
    page->portField()->setText("8080");
    tapAdd(*page);
    tapAdd(*page);  // a second tap while closing adds nothing
    // Still counted from before the first add: one record from the return key and one from this
    // page, despite its two taps.
    ASSERT_EQ(before + 2, connectionCount());
    EXPECT_NE(OVConnectionManager::instance()->connections()[0]->connectionId(),
              OVConnectionManager::instance()->connections()[1]->connectionId());
}

TEST_F(AddServer, APinWithBlanksResolvesThroughTheTrackerToANewRecord)
{
    auto page = open();
    ASSERT_TRUE(page);
    // These are refused before the tracker is asked, so the alert is there right after the tap and
    // needs no waiting.
    const struct {
        const char* pin;
        const char* alert;
    } refused[] = {
        {"   ", "Server PIN must not be empty."},
        {"48/29", "Valid server PIN must be specified."},
        {"../x", "Valid server PIN must be specified."},
    };
    for (const auto& row : refused) {
        ui::AlertPresenter::shared().reset();
        page->serverPinField()->setText(row.pin);
        tapAdd(*page);
        ASSERT_TRUE(frontAlert()) << row.pin;
        EXPECT_EQ(row.alert, frontAlert()->message());
        ui::AlertPresenter::shared().answerFront("Continue");
    }
    // A PIN the tracker does not know: its error, and the PIN field has the focus again.
    ui::AlertPresenter::shared().reset();
    // Well formed, so it passes the checks on the typed text and goes to the tracker. The answer
    // comes later, hence the wait, and the reset above keeps an older alert from ending that wait
    // early.
    page->serverPinField()->setText("000000");
    tapAdd(*page);
    ASSERT_TRUE(waitFor([&] { return frontAlert() != nullptr; }));
    EXPECT_EQ("Error occured while resolving server PIN.\nUnknown PIN", frontAlert()->message());
    EXPECT_TRUE(page->serverPinField()->isFirstResponder());
    ui::AlertPresenter::shared().answerFront("Continue");

    const size_t before = connectionCount();
    // Blanks inside the PIN are dropped as well as those around it, the tab included: " 48 29\t13
    // " becomes 482913.
    page->serverPinField()->setText(" 48 29\t13 ");
    tapAdd(*page);
    ASSERT_TRUE(waitFor([&] { return connectionCount() == before + 1; }));
    // A resolved record is stored under the server's own id, unlike a manual one with its
    // generated id. That is how a later PIN for the same server can be recognised.
    auto added = OVConnectionManager::instance()->connectionForId(server.serverId());
    ASSERT_TRUE(added);
    EXPECT_EQ(std::optional<std::string>("Server: 482913"), added->displayName());
    EXPECT_EQ(OVConnectionConfiguration::kConnectionTypeDiscovered, added->connectionType());
    EXPECT_EQ(std::optional<std::string>(kPin), added->serverPin());
    EXPECT_EQ(std::optional<std::string>("remote-0123456789abcdef"), added->remoteId());
    EXPECT_EQ(std::optional<std::string>(server.pin()), added->certificateHash());
    EXPECT_TRUE(page->isClosing());
    // The PIN never reaches the console.
    for (const auto& line : console->lines()) EXPECT_EQ(std::string::npos, line.find(kPin)) << line;
}

TEST_F(AddServer, AKnownPinUpdatesTheRemoteIdAndOnlyTheUpdateModeCloses)
{
    // Saved under the media server's id but without a remote id, so the PIN resolves to a server
    // already in the list.
    auto record = std::make_shared<OVConnectionConfiguration>();
    record->setConnectionId(server.serverId());
    record->setDisplayName("Found Server");
    OVConnectionManager::instance()->addConnection(record);
    const size_t before = connectionCount();

    auto page = open();
    page->serverPinField()->setText(kPin);
    tapAdd(*page);
    ASSERT_TRUE(waitFor([&] { return frontAlert() != nullptr; }));
    EXPECT_EQ("This server is already added in your list!", frontAlert()->message());
    // The alert reports a duplicate, yet the saved record has still received its remote id from
    // the tracker.
    EXPECT_EQ(std::optional<std::string>("remote-0123456789abcdef"),
              OVConnectionManager::instance()->connectionForId(server.serverId())->remoteId());
    EXPECT_FALSE(page->isClosing());
    EXPECT_TRUE(page->serverPinField()->isFirstResponder());
    ui::AlertPresenter::shared().answerFront("Continue");
    // Outside the update mode the screen stays open after the alert, so it has to be cancelled
    // before the second half opens another.
    page->cancelTapped();
    pump(1.5);
    EXPECT_FALSE(OVModalWindow::currentWindow());

    // Clears the remote id the first half filled in; otherwise the check in the update mode would
    // pass without any update.
    OVConnectionManager::instance()->updateRemoteId(std::nullopt, server.serverId());
    ui::AlertPresenter::shared().reset();
    page = open(true);
    ASSERT_TRUE(page);
    ASSERT_NO_FATAL_FAILURE(enterPinForRemoteId(page, before));
    // The wait inside the helper ends as the screen starts to close. Half a second later is still
    // short of 0.6 s; the next pump brings it to 0.7 s, past the moment the alert is due.
    pump(0.5);
    EXPECT_FALSE(frontAlert());  // the success alert comes 0.6 s after the close
    pump(0.2);
    ASSERT_TRUE(frontAlert());
    EXPECT_EQ(std::optional<std::string>("Success"), frontAlert()->title());
    EXPECT_EQ("Remote ID has been successfully retrieved.", frontAlert()->message());
    EXPECT_EQ((std::vector<std::string>{"Ok"}), frontAlert()->buttonTitles());
}

// A call that fails because the saved server has no remote id offers "Enter PIN": the screen opens
// in the update mode, titled "Enter server PIN", and the PIN fills in the remote id.
TEST_F(AddServer, TheMissingRemoteIdAlertOpensTheScreenInTheUpdateMode)
{
    // The record has the server's id and certificate hash but no remote id, which is what makes
    // the call below end in the alert.
    auto record = std::make_shared<OVConnectionConfiguration>();
    record->setConnectionId(server.serverId());
    record->setCertificateHash(server.pin());
    OVConnectionManager::instance()->addConnection(record);
    const size_t before = connectionCount();
    call_test::Outcome& outcome = call("echo", record);
    ASSERT_TRUE(waitForEnd(outcome));
    ASSERT_TRUE(frontAlert());
    EXPECT_EQ(std::optional<std::string>("Remote server ID error"), frontAlert()->title());
    // The alert's button opens the screen here, not the fixture's open(), so the page has to be
    // dug out of the modal window: its container, then the switcher's current controller.
    ASSERT_TRUE(ui::AlertPresenter::shared().answerFront("Enter PIN"));
    pump(1);
    auto modal = OVModalWindow::currentWindow();
    ASSERT_TRUE(modal);
    auto container = std::dynamic_pointer_cast<OVModalSettingsContainerController>(modal->controller());
    ASSERT_TRUE(container);
    auto page = std::dynamic_pointer_cast<OVAddConnectionController>(container->viewSwitcher()->currentController());
    ASSERT_TRUE(page);
    EXPECT_TRUE(page->remoteIdUpdateMode());
    EXPECT_EQ("Enter server PIN", page->navigationItem()->title());

    // Removes what is left of the error alert, so the one found at the end can only be the success
    // alert.
    ui::AlertPresenter::shared().reset();
    ASSERT_NO_FATAL_FAILURE(enterPinForRemoteId(page, before));
    // One full second covers the 0.6 s delay before the success alert.
    pump(1);
    ASSERT_TRUE(frontAlert());
    EXPECT_EQ("Remote ID has been successfully retrieved.", frontAlert()->message());
}

}  // namespace
