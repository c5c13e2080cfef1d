// Alerts and the headless presenter: buttons, text-field styles, answering by index or
// title with field contents, the record of shown alerts and the log line.

#include "Platform/UI/Alert.h"

#include "Platform/Foundation/Console.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class AlertTest : public ::testing::Test {
protected:
    void SetUp() override { ui::AlertPresenter::shared().reset(); }
    void TearDown() override
    {
        // The presenter is shared by the whole process. The logging test switches logging off and
        // installs a hook that refers to its own locals, so both are undone here, even when an
        // ASSERT ends a test early.
        ui::AlertPresenter::shared().reset();
        ui::AlertPresenter::shared().setLogsAlerts(true);
        fnd::Console::clearCaptureHook();
    }
    ui::AlertPresenter& presenter() { return ui::AlertPresenter::shared(); }
};

TEST_F(AlertTest, ButtonsAndCancelIndex)
{
    // The cancel button takes index 0 and the others follow: "A" is 1 and "B" is 2. Asking for 3
    // or -1 gives an empty title and not an error.
    ui::Alert withCancel("T", "M", std::string("Cancel"), {"A", "B"});
    EXPECT_EQ(withCancel.cancelButtonIndex(), 0);
    EXPECT_EQ(withCancel.buttonTitles(), (std::vector<std::string>{"Cancel", "A", "B"}));
    EXPECT_EQ(withCancel.buttonTitleAtIndex(2), "B");
    EXPECT_EQ(withCancel.buttonTitleAtIndex(3), "");
    EXPECT_EQ(withCancel.buttonTitleAtIndex(-1), "");

    ui::Alert without(std::nullopt, "M", std::nullopt, {"A"});
    // With no cancel button the index is -1. "A" already has index 0, so the added "C" gets 1.
    EXPECT_EQ(without.cancelButtonIndex(), -1);
    EXPECT_EQ(without.addButtonWithTitle("C"), 1);
    EXPECT_EQ(without.numberOfButtons(), 2);
}

TEST_F(AlertTest, ButtonRolesComeFromTheButtonList)
{
    struct Case {
        const char* name;
        std::optional<std::string> cancel;
        std::vector<std::string> others;
        int64_t cancelRole;   // set on the alert when >= 0
        int64_t defaultRole;  // likewise
        int64_t expectedCancel;
        int64_t expectedDefault;
    };
    // Where no usable default is given, these rows expect the last button: 1 for "A" and "B", 0
    // for a lone "Dismiss". Roles 5 and 7 on a single button are ignored. In the last row the real
    // cancel button at 0 beats the given cancel role 1, yet the given default 0 is honoured, so
    // one button can hold both roles.
    const Case cases[] = {
        {"a cancel button and one other", "Cancel", {"OK"}, -1, -1, 0, 1},
        {"only a cancel button", "Dismiss", {}, -1, -1, 0, 0},
        {"the refusing button among the others", std::nullopt, {"Connect Anyway", "Cancel"}, 1, 1, 1, 1},
        {"no button refuses", std::nullopt, {"A", "B"}, -1, -1, -1, 1},
        {"roles out of range are none", std::nullopt, {"A"}, 5, 7, -1, 0},
        {"the cancel button wins over a given role", "Cancel", {"OK"}, 1, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ui::Alert alert("T", "M", c.cancel, c.others);
        // A negative entry leaves the setter uncalled, so those rows test an alert whose role was
        // never touched.
        if (c.cancelRole >= 0) alert.setCancelRoleButtonIndex(c.cancelRole);
        if (c.defaultRole >= 0) alert.setDefaultButtonIndex(c.defaultRole);
        EXPECT_EQ(alert.cancelRoleButtonIndex(), c.expectedCancel);
        EXPECT_EQ(alert.defaultButtonIndex(), c.expectedDefault);
    }
}

TEST_F(AlertTest, AWithdrawnAlertGoesWithoutItsHandler)
{
    // make_shared cannot deduce a type from bare braces, so the empty button list is spelled out.
    auto alert = std::make_shared<ui::Alert>(std::string("T"), "M", std::string("Cancel"), std::vector<std::string>{});
    bool called = false;
    alert->setDismissHandler([&](ui::Alert&, int64_t) { called = true; });
    int changes = 0;
    // The listener refers to the local counter, so it has to be removed before the test ends.
    int listener = presenter().addChangeListener([&] { ++changes; });
    alert->show();
    EXPECT_TRUE(presenter().withdraw(alert));
    EXPECT_FALSE(alert->isVisible());
    EXPECT_FALSE(presenter().frontAlert());
    EXPECT_FALSE(called);
    // One change comes from showing and one from withdrawing. The refused second withdrawal
    // follows after this count.
    EXPECT_EQ(changes, 2);
    EXPECT_FALSE(presenter().withdraw(alert)) << "not on screen any more";
    presenter().removeChangeListener(listener);
}

TEST_F(AlertTest, TextFieldStylesAreReadOnDismissal)
{
    struct Case {
        ui::Alert::Style style;
        std::vector<bool> secure;
    };
    const Case cases[] = {
        {ui::Alert::Style::Default, {}},
        {ui::Alert::Style::SecureTextInput, {true}},
        {ui::Alert::Style::PlainTextInput, {false}},
        {ui::Alert::Style::LoginAndPasswordInput, {false, true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.style));
        auto alert = std::make_shared<ui::Alert>("Authentication Required", "Please enter password",
                                                 std::string("Cancel"), std::vector<std::string>{"OK"});
        alert->setStyle(c.style);
        ASSERT_EQ(alert->numberOfTextFields(), c.secure.size());
        for (size_t i = 0; i < c.secure.size(); ++i) EXPECT_EQ(alert->textFieldAtIndex(i)->secure, c.secure[i]);
        // One past the last field gives null. The prefill step below relies on this, since the
        // default style has no field 0.
        EXPECT_EQ(alert->textFieldAtIndex(c.secure.size()), nullptr);

        std::vector<std::string> readBack;
        // -9 is no index used here, so a handler that never ran cannot pass for a tap.
        int64_t tapped = -9;
        // The handler reads the fields through its parameter. Capturing the shared pointer would
        // make the alert hold a reference to itself and never be freed.
        alert->setDismissHandler([&](ui::Alert& a, int64_t index) {
            tapped = index;
            for (size_t i = 0; i < a.numberOfTextFields(); ++i) readBack.push_back(a.textFieldAtIndex(i)->text);
        });
        // The answer must replace this text: "prefilled" instead of "alice" in the result would
        // mean the given contents came too late or not at all.
        if (auto* first = alert->textFieldAtIndex(0)) first->text = "prefilled";
        alert->show();
        // Three texts are given to alerts with at most two fields, so the surplus has to be
        // dropped without refusing the answer.
        ASSERT_TRUE(presenter().answer(alert, 1, {"alice", "secret", "ignored extra"}));
        EXPECT_EQ(tapped, 1);
        std::vector<std::string> expected{"alice", "secret"};
        // Shortened to the number of fields: none gives an empty list, one gives "alice", two give
        // both texts.
        expected.resize(c.secure.size());
        EXPECT_EQ(readBack, expected);
    }
}

TEST_F(AlertTest, PresenterRecordsAndAnswers)
{
    std::vector<int64_t> taps;
    auto first = std::make_shared<ui::Alert>("One", "first", std::string("Cancel"), std::vector<std::string>{"OK"});
    auto second = std::make_shared<ui::Alert>(std::nullopt, "second", std::nullopt,
                                              std::vector<std::string>{"Connect Anyway", "Cancel"});
    first->setDismissHandler([&](ui::Alert&, int64_t i) { taps.push_back(i); });
    // The added 100 tells the two handlers apart in the shared list: 101 is button 1 of the second
    // alert, a plain 0 is button 0 of the first.
    second->setDismissHandler([&](ui::Alert&, int64_t i) { taps.push_back(100 + i); });

    EXPECT_FALSE(presenter().answer(first, 0));  // not shown yet
    first->show();
    first->show();  // showing again does nothing
    second->show();
    EXPECT_EQ(presenter().shownAlerts().size(), 2u);
    // The alert shown last is in front. Once it is answered, the earlier one takes its place
    // again.
    EXPECT_EQ(presenter().frontAlert(), second);

    // The second alert has buttons 0 and 1 only. A refused answer must leave it on screen and not
    // run its handler.
    EXPECT_FALSE(presenter().answer(second, 2));   // no such button
    EXPECT_FALSE(presenter().answerFront("Nope"));
    EXPECT_TRUE(presenter().answerFront("Cancel"));  // by title: index 1 of the second alert
    EXPECT_EQ(presenter().frontAlert(), first);
    EXPECT_TRUE(presenter().answer(first, 0));
    EXPECT_FALSE(presenter().answer(first, 0));  // answered once only
    // Taps appear in the order of answering, not of showing, and the refused answers added
    // nothing.
    EXPECT_EQ(taps, (std::vector<int64_t>{101, 0}));
    EXPECT_TRUE(presenter().visibleAlerts().empty());
    EXPECT_EQ(presenter().shownAlerts().size(), 2u);  // the record stays

    // Programmatic dismissal reports like a tap.
    auto third = std::make_shared<ui::Alert>("T", "M", std::string("Cancel"), std::vector<std::string>{});
    third->setDismissHandler([&](ui::Alert&, int64_t i) { taps.push_back(200 + i); });
    third->show();
    third->dismissWithClickedButtonIndex(0);
    EXPECT_EQ(taps.back(), 200);
    EXPECT_FALSE(third->isVisible());
}

TEST_F(AlertTest, HandlerMayShowAnotherAlertAndOutliveThePresenterReference)
{
    // Declared outside the handler, so the follow-up can be compared after the handler has
    // returned.
    std::shared_ptr<ui::Alert> followUp;
    {
        auto alert = std::make_shared<ui::Alert>("T", "M", std::string("OK"), std::vector<std::string>{});
        alert->setDismissHandler([&](ui::Alert& a, int64_t) {
            EXPECT_EQ(a.message(), "M");  // still alive while its handler runs
            followUp = std::make_shared<ui::Alert>("Next", "N", std::string("OK"), std::vector<std::string>{});
            followUp->show();
        });
        // The test's only reference ends with this block, so the presenter has to keep the alert
        // alive until it is answered and through its handler.
        alert->show();
    }
    ASSERT_TRUE(presenter().answerFront("OK"));
    // Finishing the first alert must not take down the one its handler has just shown.
    EXPECT_EQ(presenter().frontAlert(), followUp);
}

TEST_F(AlertTest, EachShownAlertIsLoggedWithoutFieldContents)
{
    std::vector<std::string> lines;
    fnd::Console::setCaptureHook([&](const std::string& line) { lines.push_back(line); });
    auto alert = std::make_shared<ui::Alert>("Authentication Required", "Please enter password",
                                             std::string("Cancel"), std::vector<std::string>{"OK"});
    alert->setStyle(ui::Alert::Style::SecureTextInput);
    // Filled in before showing, so the text is already there when the log line is made and would
    // appear if fields were logged.
    alert->textFieldAtIndex(0)->text = "hunter2";
    alert->show();
    ASSERT_EQ(lines.size(), 1u);
    // The whole line is compared: title in quotes, then the message, then each button in brackets
    // with the cancel button marked.
    EXPECT_EQ(lines[0], "Alert \"Authentication Required\": Please enter password [Cancel (cancel)] [OK]");

    presenter().setLogsAlerts(false);
    std::make_shared<ui::Alert>(std::nullopt, "quiet", std::string("OK"), std::vector<std::string>{})->show();
    // The count is still 1, so the alert shown with logging off added no line.
    EXPECT_EQ(lines.size(), 1u);
    for (const auto& line : lines) EXPECT_EQ(line.find("hunter2"), std::string::npos);
}

}  // namespace
