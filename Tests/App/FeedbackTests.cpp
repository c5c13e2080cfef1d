// The feedback prompt as the launch starts it (the program's wiring) under the manual clock: when
// it shows, what counts as use (foreground, background only with external playback), what it
// stores per version, and its three rows: the answers, the rating page, the mail composer's
// results, the events sent, the buttons' touch area and the rows' layout.

#include "App/Wiring.h"

#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/FileUtil.h"
#include "Platform/Foundation/PropertyList.h"
#include "Platform/Foundation/UserDefaults.h"
#include "Platform/UI/Alert.h"
#include "Platform/UI/Analytics.h"
#include "Platform/UI/Application.h"
#include "Platform/UI/Device.h"
#include "Platform/UI/DeviceProfile.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/PresentationRegistry.h"
#include "Platform/UI/Renderer.h"
#include "Platform/UI/Screen.h"
#include "Platform/UI/Window.h"
#include "Source/browse/OVFeedback.h"
#include "Source/browse/OVFeedbackCells.h"
#include "Source/browse/OVRootController.h"
#include "Source/connection/OVAppInfo.h"
#include "Source/core/OVLaunchServices.h"
#include "Source/core/OVMainWindow.h"
#include "Source/core/OVStyleClasses.h"
#include "Source/ui-framework/OVRootUIViewController.h"
#include "Source/ui-framework/OVStatusBarManager.h"
#include "Source/ui-framework/OVTableView.h"
#include "Tests/App/ProgramLaunch.h"
#include "Tests/Source/connection/CallTestSupport.h"
#include "Tests/Support/InputSimulator.h"
#include "Tests/Support/TestHome.h"

#include <cstdlib>

namespace {

// Checks when the feedback prompt appears, what it stores and how its three rows behave, by moving
// a manual clock instead of waiting. A test usually calls launch(), which runs the same start slot
// as the program, and then pass(), which makes the hour of use go by. Tests that need alerts, the
// mail composer or real touches call showWindow() first, since it sets the device profile and
// builds the main window. State sits in shared objects: the feedback instance, the user defaults,
// the registry of events and opened URLs, and the alert presenter. To imitate a new run, a test
// resets the instance and calls launch() again; stored defaults survive that unless they are
// removed too.
class Feedback : public call_test::CallTest {
protected:
    void SetUp() override
    {
        CallTest::SetUp();
        ovRegisterStyleClasses();
        // The application object outlives a single test, so an existing one is reused. That is
        // also why it is put back in the foreground below: an earlier test may have left it in the
        // background, where time counts differently.
        app = ui::Application::shared();
        if (!app) {
            app = std::make_shared<ui::Application>();
            ui::Application::setShared(app);
        }
        app->enterForeground();
        ui::PresentationRegistry::shared().reset();
        ui::AlertPresenter::shared().reset();
        ui::Analytics::shared().resetForTesting();
        OVFeedback::resetInstanceForTesting();
        // A fixed starting instant makes the durations come out the same on every run.
        fnd::Clock::manual()->setNow(1800000000.0);
    }
    void TearDown() override
    {
        OVFeedback::resetInstanceForTesting();
        // The provider is static, so one set by a test would otherwise go on answering in later
        // tests.
        OVFeedback::setExternalPlaybackProvider({});
        if (app) app->enterForeground();
        app_testing::closeProgram(window);
        // The variable belongs to the whole process. It is removed before the two resets so that
        // the next read of the bundle and its version does not find this test's folder again.
        unsetenv("VESPARO_BUNDLE");
        fnd::Bundle::resetForTesting();
        OVAppInfo::resetForTesting();
        CallTest::TearDown();
    }
    // Moves the manual clock in steps no longer than the prompt's check interval, running
    // what falls due.
    void pass(double seconds)
    {
        // The last step is the exact remainder, so the loop ends at zero. For example, pass(3630)
        // makes 121 steps of 30 seconds, and pass(0.5) a single step of half a second.
        while (seconds > 0) {
            const double step = std::min(seconds, 30.0);
            fnd::Clock::manual()->advance(step);
            // Runs due work after each step; one big jump would give the periodic check a single
            // chance instead of one per interval.
            fnd::RunLoop::main().runPending();
            seconds -= step;
        }
    }
    // The launch's feedback slot, as the application delegate calls it.
    std::shared_ptr<OVFeedback> launch()
    {
        wireLaunchServices();
        auto& start = OVLaunchServices::shared().startFeedback;
        // A non-fatal check, because the fatal ASSERT forms cannot be used in a function that
        // returns a value. The condition on the next line then keeps an empty slot from being
        // called.
        EXPECT_TRUE(start);
        if (start) start();
        return OVFeedback::instance();
    }
    void setBundleVersion(const std::string& version)
    {
        // One folder per version, so switching versions within a test leaves the earlier bundle's
        // file untouched.
        const std::string bundle = testing_support::testHome() + "/Bundle-" + version;
        fnd::File::createDirectories(bundle);
        fnd::Value info = fnd::Value::dictionary();
        info["CFBundleVersion"] = version;
        fnd::File::writeAtomically(bundle + "/Info.plist", fnd::PropertyList::writeXML(info));
        setenv("VESPARO_BUNDLE", bundle.c_str(), 1);
        // Both resets are needed after the variable changes: the bundle and the app info may
        // already hold values read from the previous one. Call this before launch(), which reads
        // the version to judge the stored state.
        fnd::Bundle::resetForTesting();
        OVAppInfo::resetForTesting();
    }
    static fnd::Value stored() { return fnd::UserDefaults::standard().object(OVFeedback::kStateKey); }
    static std::vector<std::string> events() { return ui::PresentationRegistry::shared().analyticsEvents(); }
    // The main window with the platform root controller, for alerts and the mail composer.
    void showWindow()
    {
        ui::DeviceProfile profile = ui::DeviceProfile::tablet();
        // Read here once, so a test that wants a device without mail must clear canSendMail before
        // calling showWindow().
        profile.canSendMail = canSendMail;
        app_testing::useDevice(profile);
        wireLaunchServices();
        auto& services = OVLaunchServices::shared();
        auto rootObject = services.createRootController();
        // The window takes the size of the main screen, so the device profile has to be in place
        // by now.
        window = std::make_shared<OVMainWindow>(ui::Screen::main().bounds());
        window->setRootViewController(services.createRootUIViewController(rootObject));
        window->makeKeyAndVisible();
        pass(1);
    }
    // A table on the window holding the cell, 320 wide, as the main menu shows it.
    std::shared_ptr<OVTableView> hold(const std::shared_ptr<OVBaseFeedbackCell>& cell, double y = 0)
    {
        auto table = std::make_shared<OVTableView>(gfx::Rect{0, y, 320, 200});
        // As the main menu shows it: a clear row on the dark home background.
        table->setBackgroundColor(gfx::Color(0.16, 0.14, 0.3, 1));
        cell->setBackgroundColor(gfx::Color::clear());
        window->addSubview(table);
        // The row's height depends on the table's width, so the cell is measured against the table
        // before it gets its frame and is laid out.
        const float height = cell->heightForTableView(*table);
        cell->setFrame({0, 0, 320, height});
        table->addSubview(cell);
        cell->layoutIfNeeded();
        return table;
    }
    // Sends the action straight to the button without any hit testing. The touch area is therefore
    // covered separately, with simulated taps on the window.
    void tapButton(ui::Button& button) { button.sendActionsForControlEvents(ui::Control::TouchUpInside); }

    bool canSendMail = true;
    std::shared_ptr<ui::Application> app;
    std::shared_ptr<ui::Window> window;
};

TEST_F(Feedback, TheLaunchStartsCountingAndThePromptShowsWithinAMinuteAfterAnHour)
{
    auto feedback = launch();
    ASSERT_TRUE(feedback);
    int changes = 0;
    auto token = fnd::NotificationCenter::defaultCenter().observe(OVFeedbackStateDidChangeNotification, nullptr,
                                                                  [&](const fnd::Notification&) { ++changes; });
    // 59:30 is 3570 seconds, 30 short of the hour. The next 60 seconds end at 3630, which leaves
    // room for the periodic check to come up to a minute late.
    pass(59 * 60 + 30);
    EXPECT_FALSE(feedback->visible()) << "hidden at 59:30";
    EXPECT_EQ(changes, 0);
    EXPECT_TRUE(events().empty());
    pass(60);
    EXPECT_TRUE(feedback->visible()) << "visible by 60:30";
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(events(), std::vector<std::string>{"feedback.show"});
    // No further checks once shown.
    pass(3600);
    EXPECT_EQ(changes, 1);
    // The observer writes to a local counter by reference, so it must be gone before the test
    // returns.
    fnd::NotificationCenter::defaultCenter().remove(token);
}

TEST_F(Feedback, BackgroundTimeCountsOnlyDuringExternalPlayback)
{
    struct Case {
        const char* name;
        std::optional<bool> external;  // nullopt: the wiring's own provider (nothing plays)
        double counted;
    };
    // With the two hours in the background left out, 1200 + 600 = 1800 seconds are counted and the
    // prompt stays hidden. With them, 1200 + 7200 + 600 = 9000 seconds are counted, so the total
    // also goes on growing past the 3600 at which the prompt is due.
    const Case cases[] = {
        {"nothing plays", std::nullopt, 20 * 60 + 10 * 60},
        {"a video plays on an external screen", true, 20 * 60 + 2 * 3600 + 10 * 60},
        {"playback on the device only", false, 20 * 60 + 10 * 60},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The instance and its stored state both go; with only one of them cleared, time from the
        // previous case could carry over into this one.
        OVFeedback::resetInstanceForTesting();
        fnd::UserDefaults::standard().remove(OVFeedback::kStateKey);
        auto feedback = launch();
        // Set after launch(), because the wiring run there brings its own provider. The flag is
        // copied into the lambda, which is kept in static state beyond this loop turn.
        if (c.external) OVFeedback::setExternalPlaybackProvider([v = *c.external] { return v; });
        pass(20 * 60);
        app->enterBackground();
        // What was counted so far is stored on the way into the background.
        EXPECT_DOUBLE_EQ(stored()[OVFeedback::kTotalDurationKey].asDouble(), 20 * 60);
        pass(2 * 3600);
        app->enterForeground();
        pass(10 * 60);
        EXPECT_DOUBLE_EQ(feedback->totalSessionDuration(), c.counted);
        EXPECT_EQ(feedback->visible(), c.counted >= 3600);
    }
}

TEST_F(Feedback, AnEndedPromptStaysEndedForTheVersionAndANewVersionCountsAgain)
{
    setBundleVersion("201.5");
    auto feedback = launch();
    pass(3630);
    ASSERT_TRUE(feedback->visible());
    feedback->dismiss();
    EXPECT_FALSE(feedback->visible());
    EXPECT_TRUE(stored()[OVFeedback::kWasDismissedKey].asBool());
    // The version text from the bundle is stored as a number, which is what the next run compares
    // with.
    EXPECT_DOUBLE_EQ(stored()[OVFeedback::kVersionKey].asDouble(), 201.5);

    // Next run of the same version: never again.
    OVFeedback::resetInstanceForTesting();
    // The new instance knows of the dismissal only through the stored state, so this checks that
    // it was written as well as read back.
    feedback = launch();
    pass(2 * 3600);
    EXPECT_FALSE(feedback->visible());
    EXPECT_TRUE(feedback->wasDismissed());

    // An update: the stored state of the old version is dropped; another hour brings it back.
    setBundleVersion("202");
    // The version is changed before the instance is replaced, so the new one compares the stored
    // 201.5 with 202 and starts from zero.
    OVFeedback::resetInstanceForTesting();
    feedback = launch();
    EXPECT_FALSE(feedback->wasDismissed());
    EXPECT_DOUBLE_EQ(feedback->totalSessionDuration(), 0);
    pass(59 * 60);
    EXPECT_FALSE(feedback->visible());
    pass(2 * 60);
    EXPECT_TRUE(feedback->visible());
}

TEST_F(Feedback, StoredStateOfTheSameVersionCarriesOverAndOddValuesReadAsNothing)
{
    setBundleVersion("203");
    struct Case {
        const char* name;
        fnd::Value state;
        double minutesToShow;  // counted minutes of this run before the prompt shows
    };
    auto state = [](fnd::Value version, fnd::Value total) {
        fnd::Value v = fnd::Value::dictionary();
        v[OVFeedback::kVersionKey] = version;
        v[OVFeedback::kTotalDurationKey] = total;
        return v;
    };
    // A state that is accepted brings 3000 seconds, or 50 minutes, so 10 more reach the hour and
    // the 11th allows for the check interval. A state that is refused leaves the full 60 minutes
    // plus that one.
    const Case cases[] = {
        {"50 minutes of this version", state(203.0, 3000.0), 11},
        {"within the version tolerance", state(203.000001, 3000.0), 11},
        {"another version", state(202.0, 3000.0), 61},
        {"not a dictionary", fnd::Value("junk"), 61},
        {"version as text", state(fnd::Value("203"), 3000.0), 61},
        {"duration as text", state(203.0, fnd::Value("3000")), 61},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OVFeedback::resetInstanceForTesting();
        // Written between the reset and the launch: the new instance has to find it when it
        // starts, and it replaces whatever the previous case stored.
        fnd::UserDefaults::standard().set(OVFeedback::kStateKey, c.state);
        auto feedback = launch();
        // For 11 minutes this passes 570 seconds, 3570 in total with the stored 3000, so the
        // prompt is still hidden. The 120 seconds after it lead to 3690, beyond the hour and one
        // check.
        pass((c.minutesToShow - 1.5) * 60);
        EXPECT_FALSE(feedback->visible());
        pass(2 * 60);
        EXPECT_TRUE(feedback->visible());
    }
}

TEST_F(Feedback, TheQuestionSendsItsEventsAndCloseEndsThePrompt)
{
    showWindow();
    auto feedback = launch();
    pass(3630);
    ASSERT_TRUE(feedback->visible());
    auto cell = std::make_shared<OVFeedbackCell>();
    EXPECT_EQ(cell->label()->text(), "So, how's the app?");
    EXPECT_EQ(cell->loveItButton()->currentTitle().value_or(""), "Love it");
    EXPECT_EQ(cell->hateItButton()->currentTitle().value_or(""), "Hate it");
    // Showing the prompt has already recorded its own event; clearing it lets the comparison below
    // be exact.
    ui::PresentationRegistry::shared().reset();
    tapButton(*cell->loveItButton());
    tapButton(*cell->hateItButton());
    EXPECT_EQ(events(), (std::vector<std::string>{"feedback.loveIt", "feedback.hateIt"}));
    EXPECT_TRUE(feedback->visible()) << "the answers only swap the row";
    int changes = 0;
    auto token = fnd::NotificationCenter::defaultCenter().observe(OVFeedbackStateDidChangeNotification, nullptr,
                                                                  [&](const fnd::Notification&) { ++changes; });
    tapButton(*cell->closeButton());
    EXPECT_EQ(events().back(), "feedback.close");
    EXPECT_FALSE(feedback->visible());
    EXPECT_TRUE(feedback->wasDismissed());
    EXPECT_EQ(changes, 1);
    fnd::NotificationCenter::defaultCenter().remove(token);
}

TEST_F(Feedback, TheRatingOfferOpensTheStoreOrEndsThePrompt)
{
    showWindow();
    auto feedback = launch();
    auto cell = std::make_shared<OVGoodFeedbackCell>();
    EXPECT_EQ(cell->label()->text(), "Thanks! Would you rate it in the AppStore? Your ratings keep the updates coming!");
    EXPECT_EQ(cell->yesButton()->currentTitle().value_or(""), "I'll rate it");
    EXPECT_EQ(cell->noButton()->currentTitle().value_or(""), "Nope");
    tapButton(*cell->yesButton());
    EXPECT_EQ(ui::PresentationRegistry::shared().openedURLs(), std::vector<std::string>{OVFeedback::kReviewURL});
    EXPECT_EQ(events(), std::vector<std::string>{"feedback.rate"});
    EXPECT_TRUE(feedback->wasDismissed());

    // The "yes" answer ended the prompt and stored that. Without removing the state, the next
    // instance would start out dismissed and the "no" button would prove nothing.
    fnd::UserDefaults::standard().remove(OVFeedback::kStateKey);
    OVFeedback::resetInstanceForTesting();
    feedback = launch();
    ASSERT_FALSE(feedback->wasDismissed());
    // The cell was made before the instance was replaced, so its button has to act on the instance
    // current at the time of the tap.
    tapButton(*cell->noButton());
    EXPECT_TRUE(feedback->wasDismissed());
    // The registry was not reset since the first answer, so a count of one means that "Nope"
    // opened no page.
    EXPECT_EQ(ui::PresentationRegistry::shared().openedURLs().size(), 1u);
}

TEST_F(Feedback, TheMailOfferFollowsTheComposersResult)
{
    using R = ui::MailComposeResult;
    struct Case {
        const char* name;
        R result;
        std::optional<std::string> alert;
        bool ends;
        std::vector<std::string> events;
    };
    // Sending and saving both end the prompt, but only sending thanks the user and records a
    // second event. After a cancelled or failed mail the prompt remains, so the user can try
    // again.
    const Case cases[] = {
        {"sent", R::Sent, std::string(OVBadFeedbackCell::kThanks), true, {"feedback.email.dialog", "feedback.email.sent"}},
        {"saved", R::Saved, std::nullopt, true, {"feedback.email.dialog"}},
        {"cancelled", R::Cancelled, std::nullopt, false, {"feedback.email.dialog"}},
        {"failed", R::Failed, std::nullopt, false, {"feedback.email.dialog"}},
    };
    showWindow();
    auto rootUI = OVRootUIViewController::instance();
    ASSERT_TRUE(rootUI);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fnd::UserDefaults::standard().remove(OVFeedback::kStateKey);
        OVFeedback::resetInstanceForTesting();
        ui::PresentationRegistry::shared().reset();
        ui::AlertPresenter::shared().reset();
        auto feedback = launch();
        auto cell = std::make_shared<OVBadFeedbackCell>();
        EXPECT_EQ(cell->label()->text(), "Sorry to hear that :( Mind telling us why?");
        EXPECT_EQ(cell->yesButton()->currentTitle().value_or(""), "Send e-mail");
        EXPECT_EQ(cell->noButton()->currentTitle().value_or(""), "Not now");
        tapButton(*cell->yesButton());
        // Gives the presentation time to run before the composer is looked up; the pass after
        // finish() does the same for its removal.
        pass(1);
        auto composer = cell->mailController();
        ASSERT_TRUE(composer);
        EXPECT_EQ(rootUI->presentedViewController(), composer);
        EXPECT_EQ(composer->toRecipients(), std::vector<std::string>{OVBadFeedbackCell::kSupportAddress});
        EXPECT_NE(composer->subject().find("Vesparo"), std::string::npos);
        composer->finish(c.result);
        pass(1);
        EXPECT_FALSE(cell->mailController());
        EXPECT_FALSE(rootUI->presentedViewController());
        auto alert = ui::AlertPresenter::shared().frontAlert();
        // A missing alert becomes an empty optional, so one comparison covers both the expected
        // text and the expected absence of an alert.
        EXPECT_EQ(alert ? std::optional<std::string>(alert->message()) : std::nullopt, c.alert);
        if (alert) { EXPECT_FALSE(alert->title()); }
        EXPECT_EQ(feedback->wasDismissed(), c.ends);
        EXPECT_EQ(events(), c.events);
    }
}

TEST_F(Feedback, ADeviceWithoutMailGetsTheAlertAndThePromptEnds)
{
    // Must come before showWindow(), which copies the flag into the device profile.
    canSendMail = false;
    showWindow();
    auto feedback = launch();
    auto cell = std::make_shared<OVBadFeedbackCell>();
    tapButton(*cell->yesButton());
    auto alert = ui::AlertPresenter::shared().frontAlert();
    ASSERT_TRUE(alert);
    EXPECT_FALSE(alert->title());
    EXPECT_EQ(alert->message(), "Sorry, your device is not configured to send emails");
    EXPECT_FALSE(cell->mailController());
    EXPECT_TRUE(feedback->wasDismissed());
    // The dialog event belongs to an opened composer, so a device that cannot send mail records
    // nothing.
    EXPECT_TRUE(events().empty());

    // "Not now" ends it too.
    fnd::UserDefaults::standard().remove(OVFeedback::kStateKey);
    OVFeedback::resetInstanceForTesting();
    feedback = launch();
    tapButton(*cell->noButton());
    EXPECT_TRUE(feedback->wasDismissed());
}

TEST_F(Feedback, ButtonsTakeTouchesFiveBesideAndTenAboveOrBelow)
{
    showWindow();
    launch();
    auto cell = std::make_shared<OVFeedbackCell>();
    // Placed 200 points down the window, so the taps above the button still fall inside it.
    auto table = hold(cell, 200);
    testing_support::InputSimulator input(window);
    auto button = cell->hateItButton();
    // A null target view gives window coordinates, which are what the simulated taps use.
    const gfx::Rect r = button->convertRectToView(button->bounds(), nullptr);
    struct Case {
        const char* name;
        gfx::Point at;
        bool taken;
    };
    // Each pair lies one point either side of a limit: 4 and 6 around 5 at the sides, 9 and 11
    // around 10 above and below. Neighbouring buttons stand 10 points apart, so their side areas
    // meet in the middle without overlapping.
    const Case cases[] = {
        {"4 pt left", {r.origin.x - 4, r.midY()}, true},
        {"6 pt left", {r.origin.x - 6, r.midY()}, false},
        {"4 pt right", {r.maxX() + 4, r.midY()}, true},
        {"6 pt right", {r.maxX() + 6, r.midY()}, false},
        {"9 pt above", {r.midX(), r.origin.y - 9}, true},
        {"11 pt above", {r.midX(), r.origin.y - 11}, false},
        {"9 pt below", {r.midX(), r.maxY() + 9}, true},
        {"11 pt below", {r.midX(), r.maxY() + 11}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ui::PresentationRegistry::shared().reset();
        input.tap(c.at);
        pass(0.5);
        const auto sent = events();
        // Only this button's event is counted, because a tap that misses it may land on a
        // neighbour and send that one's event instead.
        EXPECT_EQ(std::count(sent.begin(), sent.end(), "feedback.hateIt"), c.taken ? 1 : 0);
    }
}

TEST_F(Feedback, RowsAreAsHighAsTheirContentWithTheTopMarginMirrored)
{
    showWindow();
    launch();
    std::vector<std::shared_ptr<OVBaseFeedbackCell>> cells = {std::make_shared<OVFeedbackCell>(),
                                                              std::make_shared<OVGoodFeedbackCell>(),
                                                              std::make_shared<OVBadFeedbackCell>()};
    double y = 80;
    for (const auto& cell : cells) {
        SCOPED_TRACE(cell->className());
        auto table = hold(cell, y);
        // Shrinks the table from its initial 200 points to the row, so that the tables stacked
        // below one another do not overlap in the saved picture.
        table->setFrame({0, y, 320, cell->frame().size.height});
        // The stylesheet's margins reached the cell.
        EXPECT_GT(cell->verticalMargin(), 0);
        EXPECT_GT(cell->textMarginLeft(), 0);
        const auto& label = cell->label();
        EXPECT_DOUBLE_EQ(label->frame().origin.y, cell->verticalMargin());
        EXPECT_DOUBLE_EQ(label->frame().origin.x, cell->textMarginLeft());
        const auto& buttons = cell->buttons();
        ASSERT_GE(buttons.size(), 2u);
        const gfx::Rect first = buttons[0]->frame(), second = buttons[1]->frame();
        EXPECT_DOUBLE_EQ(first.origin.y, label->frame().maxY() + cell->verticalSpacing());
        EXPECT_DOUBLE_EQ(first.origin.x, cell->textMarginLeft());
        EXPECT_DOUBLE_EQ(second.origin.x, first.maxX() + 10);
        EXPECT_DOUBLE_EQ(second.origin.y, first.origin.y);
        // The button is its fitted size plus 20 points of width and 4 of height, which gives the
        // title room inside the outline.
        EXPECT_DOUBLE_EQ(first.size.width, buttons[0]->sizeThatFits({0, 0}).width + 20);
        EXPECT_DOUBLE_EQ(first.size.height, buttons[0]->sizeThatFits({0, 0}).height + 4);
        // Only a row with a third button has the close button; it is square, with the height of
        // its neighbour as its side.
        if (buttons.size() == 3) {
            const gfx::Rect close = buttons[2]->frame();
            EXPECT_DOUBLE_EQ(close.origin.x, second.maxX() + 10);
            EXPECT_DOUBLE_EQ(close.size.width, second.size.height);
            EXPECT_DOUBLE_EQ(close.size.height, second.size.height);
        }
        // The height is a float while frames are doubles, hence the cast and the float comparison.
        // It adds up as top margin, label, spacing, button and the top margin once more.
        EXPECT_FLOAT_EQ(cell->heightForWidth(320), static_cast<float>(first.maxY() + cell->verticalMargin()));
        // Every button has the one outlined look.
        for (const auto& b : buttons) {
            EXPECT_DOUBLE_EQ(b->layer()->borderWidth(), 1);
            EXPECT_DOUBLE_EQ(b->layer()->cornerRadius(), 5);
        }
        // The next table starts 10 points below this row.
        y += cell->heightForWidth(320) + 10;
    }
    // The picture is written only when the variable names a folder, so ordinary runs leave no file
    // behind.
    if (const char* dir = std::getenv("OV_KEEP_RENDERS")) ui::Renderer::writePng(*window, std::string(dir) + "/feedback-cells.png");
    // The long offers wrap in a narrow row and grow.
    EXPECT_GT(cells[1]->heightForWidth(200), cells[1]->heightForWidth(320));
}

}  // namespace
