// The stubs for what lies outside the program: the mail composer, opened addresses and the
// usage-analytics sink (and the web view's scroll view). Each keeps its calls where tests read them and
// reaches nothing outside the process.

#include "Platform/UI/Analytics.h"
#include "Platform/UI/Application.h"
#include "Platform/UI/DeviceProfile.h"
#include "Platform/UI/MailComposeViewController.h"
#include "Platform/UI/PresentationRegistry.h"
#include "Platform/UI/ScrollView.h"
#include "Platform/UI/WebView.h"
#include "Platform/UI/Window.h"

#include "Tests/Platform/UI/UiTestFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Drives the web view, mail composer, application and analytics sink through their public calls,
// then checks what they report back. Opened addresses, logged events and the front mail composer
// are all read from one shared registry, although different objects cause them. That registry and
// the analytics state outlive a single test, so the fixture clears both before and after each one;
// a leftover entry would break the exact list comparisons. The mail test puts a root controller in
// a visible window before presenting, and calls pump after presenting and after dismissing before
// it reads the registry.
class PlatformStubTest : public ui_test::UiTest {
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        ui::PresentationRegistry::shared().reset();
        ui::Analytics::shared().resetForTesting();
    }
    void TearDown() override
    {
        ui::PresentationRegistry::shared().reset();
        ui::Analytics::shared().resetForTesting();
        // Reset only here, not in SetUp: a test that replaces the current profile relies on this
        // line to keep its change from reaching later tests.
        ui::DeviceProfile::resetForTesting();
    }
    ui::PresentationRegistry& registry() { return ui::PresentationRegistry::shared(); }
};

TEST_F(PlatformStubTest, WebViewKeepsItsScrollViewOverItsBounds)
{
    auto web = ui::WebView::make({0, 0, 300, 200});
    ASSERT_TRUE(web->scrollView());
    EXPECT_EQ(web->scrollView()->superview(), web);
    // Width grows from 300 to 500 while height shrinks from 200 to 120, so a scroll view that
    // followed in one direction only would still fail.
    web->setFrame({0, 0, 500, 120});
    web->layoutIfNeeded();
    EXPECT_EQ(web->scrollView()->frame(), (gfx::Rect{0, 0, 500, 120}));
    web->scrollView()->setContentInset({64, 0, 0, 0});
    EXPECT_EQ(web->scrollView()->contentInset().top, 64);
}

struct MailEvents : ui::MailComposeDelegate {
    // Outcome and error text in order of arrival, so an index here matches the position in the
    // list of results the test plays.
    std::vector<std::pair<ui::MailComposeResult, std::string>> results;
    void mailComposeControllerDidFinish(ui::MailComposeViewController&, ui::MailComposeResult result,
                                        const std::string& error) override
    {
        results.emplace_back(result, error);
    }
};

TEST_F(PlatformStubTest, MailComposerCanSendFromTheProfileAndEndsAsScripted)
{
    auto profile = ui::DeviceProfile::tablet();
    profile.canSendMail = false;
    ui::DeviceProfile::setCurrent(profile);
    EXPECT_FALSE(ui::MailComposeViewController::canSendMail());
    // The profile is a local copy, so the edited value is handed over again with setCurrent before
    // the second check.
    profile.canSendMail = true;
    ui::DeviceProfile::setCurrent(profile);
    EXPECT_TRUE(ui::MailComposeViewController::canSendMail());

    auto window = std::make_shared<ui::Window>(gfx::Rect{0, 0, 320, 480});
    auto root = std::make_shared<ui::ViewController>();
    window->setRootViewController(root);
    window->makeKeyAndVisible();
    auto events = std::make_shared<MailEvents>();
    auto composer = std::make_shared<ui::MailComposeViewController>();
    composer->setMailComposeDelegate(events);
    composer->setToRecipients({"support@example.test"});
    composer->setSubject("Feedback");
    root->presentViewController(composer, true);
    pump(1);
    EXPECT_EQ(registry().frontMailComposer(), composer);
    EXPECT_EQ(registry().frontMailComposer()->toRecipients(), (std::vector<std::string>{"support@example.test"}));

    // Each result reaches the delegate; a failure carries an error; the composer stays until dismissed.
    for (auto result : {ui::MailComposeResult::Cancelled, ui::MailComposeResult::Saved, ui::MailComposeResult::Sent,
                        ui::MailComposeResult::Failed})
        registry().frontMailComposer()->finish(result);
    // An ASSERT, because the lines below index up to 3 and would read past the end of a shorter
    // vector.
    ASSERT_EQ(events->results.size(), 4u);
    EXPECT_EQ(events->results[0], std::make_pair(ui::MailComposeResult::Cancelled, std::string()));
    EXPECT_EQ(events->results[2], std::make_pair(ui::MailComposeResult::Sent, std::string()));
    EXPECT_EQ(events->results[3].first, ui::MailComposeResult::Failed);
    // Only the presence of an error text is checked, so its wording can change freely.
    EXPECT_FALSE(events->results[3].second.empty());
    // Four finishes later the same composer is still in front: reporting a result does not dismiss
    // it, the presenting controller does that below.
    EXPECT_EQ(registry().frontMailComposer(), composer);
    root->dismissViewController(false);
    pump(1);
    EXPECT_EQ(registry().frontMailComposer(), nullptr);
    window->setRootViewController(nullptr);
}

TEST_F(PlatformStubTest, OpenedAddressesAndAnalyticsEventsAreRecorded)
{
    auto app = ui::Application::shared();
    EXPECT_TRUE(app->openURL("https://store.example.test/app/review"));
    EXPECT_FALSE(app->openURL(""));
    // A single entry shows that the refused address was not recorded either.
    EXPECT_EQ(registry().openedURLs(), (std::vector<std::string>{"https://store.example.test/app/review"}));

    auto& analytics = ui::Analytics::shared();
    analytics.setCrashReportingEnabled(true);
    EXPECT_TRUE(analytics.crashReportingEnabled());
    // The application key must have the service's form; a malformed one starts nothing.
    for (const char* bad : {"", "ABCDEFGHIJ0123456789X", "abcdefghij0123456789", "ABCDEFGHIJ012345678 "})
        EXPECT_FALSE(analytics.start(bad)) << bad;
    // Refused keys must also leave the service stopped. Among them are one of 21 characters, one
    // in lower case and one ending in a space; the accepted key has 20 upper-case letters and
    // digits.
    EXPECT_FALSE(analytics.isStarted());
    EXPECT_TRUE(analytics.start("ABCDEFGHIJ0123456789"));
    EXPECT_TRUE(analytics.isStarted());
    analytics.logEvent("feedback.show");
    analytics.logEvent("feedback.rate");
    // Events logged through the analytics object are read from the registry, in the order they
    // were logged.
    EXPECT_EQ(registry().analyticsEvents(), (std::vector<std::string>{"feedback.show", "feedback.rate"}));

    registry().reset();
    EXPECT_TRUE(registry().openedURLs().empty());
    EXPECT_TRUE(registry().analyticsEvents().empty());
    EXPECT_TRUE(registry().webRequests().empty());
}

}  // namespace
