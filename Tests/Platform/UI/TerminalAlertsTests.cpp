// Alerts asked on a terminal: a pseudo-terminal stands for the user's terminal; the test types
// on its master side and reads what the program printed there.

#include "Platform/UI/TerminalAlerts.h"

#include "Platform/Foundation/Console.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/UI/Alert.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace {

// The tests run the main run loop themselves: they type on the master side, wait for text to
// appear and then check the answer the alert received.
class TerminalAlertsTest : public ::testing::Test {
protected:
    // The presenter is shared by the whole process, so alerts left from an earlier test are
    // dropped first. The slave side serves the program as both input and output.
    void SetUp() override
    {
        ui::AlertPresenter::shared().reset();
        ui::AlertPresenter::shared().setLogsAlerts(false);
        ASSERT_EQ(::openpty(&master_, &slave_, nullptr, nullptr, nullptr), 0);
        ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
        ui::TerminalAlerts::start(slave_, slave_);
    }
    // Stops the terminal alerts while both descriptors are still open, then closes them and turns
    // alert logging back on for later tests.
    void TearDown() override
    {
        ui::TerminalAlerts::stop();
        ::close(master_);  // the reader thread sees the end of its input
        ::close(slave_);
        ui::AlertPresenter::shared().reset();
        ui::AlertPresenter::shared().setLogsAlerts(true);
    }
    // Everything printed (and echoed) so far.
    const std::string& screen()
    {
        char buf[512];
        ssize_t n;
        // The master is non-blocking, so read returns -1 once nothing is waiting and the loop
        // ends; a blocking descriptor would hang here. The text is added to what earlier calls
        // gathered.
        while ((n = ::read(master_, buf, sizeof buf)) > 0)
            for (ssize_t i = 0; i < n; ++i)
                if (buf[i] != '\r') screen_.push_back(buf[i]);  // the terminal ends lines with "\r\n"
        return screen_;
    }
    // Keeps the main run loop turning while it looks, with a limit of 10. It searches everything
    // gathered so far, so text printed earlier satisfies it at once.
    bool waitFor(const std::string& text)
    {
        return fnd::RunLoop::main().runUntil([&] { return screen().find(text) != std::string::npos; }, 10);
    }
    void type(const std::string& text) { ASSERT_EQ(::write(master_, text.data(), text.size()), ssize_t(text.size())); }

    int master_ = -1, slave_ = -1;
    std::string screen_;
};

TEST_F(TerminalAlertsTest, LoginAlertIsAnsweredWithHiddenPassword)
{
    auto alert = std::make_shared<ui::Alert>(std::string("Password required"), "Server \"Demo\" asks for a password",
                                             std::string("Cancel"), std::vector<std::string>{"Log in"});
    alert->setStyle(ui::Alert::Style::LoginAndPasswordInput);
    // A value no button index takes, so the waits below can tell that the handler has not run yet.
    int64_t clicked = -2;
    std::string user, password;
    alert->setDismissHandler([&](ui::Alert& a, int64_t index) {
        clicked = index;
        user = a.textFieldAtIndex(0)->text;
        password = a.textFieldAtIndex(1)->text;
    });
    alert->show();
    // Each answer is typed only after its prompt shows; a password sent earlier could be echoed
    // before the terminal stops showing input.
    ASSERT_TRUE(waitFor("User name: "));
    EXPECT_NE(screen().find("-- Password required --\nServer \"Demo\" asks for a password\n  1) Cancel  [Esc]\n  2) Log in  [Return]\n"),
              std::string::npos);
    type("alice\n");
    ASSERT_TRUE(waitFor("Password (not shown): "));
    type("s3cret pass\n");
    ASSERT_TRUE(waitFor("Choose 1-2: "));
    // Not a button: asked again.
    type("7\n");
    // The first prompt is still in the gathered text, so waitFor would return at once. First and
    // last match differ only when the prompt is there twice.
    ASSERT_TRUE(fnd::RunLoop::main().runUntil(
        [&] {
            auto& s = screen();
            return s.find("Choose 1-2: ") != s.rfind("Choose 1-2: ");
        },
        10));
    EXPECT_TRUE(alert->isVisible());
    type("2\n");
    ASSERT_TRUE(fnd::RunLoop::main().runUntil([&] { return clicked != -2; }, 10));
    // The list on the terminal counts from 1 and the handler's index from 0, so typing 2 gives 1.
    EXPECT_EQ(clicked, 1);
    EXPECT_EQ(user, "alice");
    EXPECT_EQ(password, "s3cret pass");
    // The user name was echoed as typed; the password never reached the screen.
    EXPECT_NE(screen().find("alice"), std::string::npos);
    EXPECT_EQ(screen().find("s3cret"), std::string::npos);
}

TEST_F(TerminalAlertsTest, AnAlertAnsweredElsewhereGivesWayToTheNext)
{
    auto first = std::make_shared<ui::Alert>(std::string("Invalid Certificate"), "Trust it?", std::string("No"),
                                             std::vector<std::string>{"Yes"});
    first->show();
    ASSERT_TRUE(waitFor("-- Invalid Certificate --"));
    // The first question is still open on the terminal at this point; the next alert must be asked
    // without anyone typing an answer to it.
    ui::AlertPresenter::shared().answer(first, 0);  // answered by other means
    // With no title the heading reads "Alert", and with no cancel button the only other button is
    // number 1, index 0.
    auto second = std::make_shared<ui::Alert>(std::nullopt, "Done", std::nullopt, std::vector<std::string>{"OK"});
    int64_t clicked = -2;
    second->setDismissHandler([&](ui::Alert&, int64_t i) { clicked = i; });
    second->show();
    ASSERT_TRUE(waitFor("-- Alert --\nDone\n  1) OK  [Return]\nChoose 1-1: "));
    type("1\n");
    ASSERT_TRUE(fnd::RunLoop::main().runUntil([&] { return clicked != -2; }, 10));
    EXPECT_EQ(clicked, 0);
}

TEST_F(TerminalAlertsTest, ReturnAndEscapeAnswerByTheButtonRoles)
{
    struct Case {
        const char* name;
        std::optional<std::string> cancel;
        std::vector<std::string> others;
        // A value of -1 leaves the alert's own roles as they are.
        int64_t cancelRole;
        const char* typed;
        const char* listing;
        int64_t expected;
    };
    const Case cases[] = {
        {"return picks the default", "Cancel", {"OK"}, -1, "\n", "  1) Cancel  [Esc]\n  2) OK  [Return]\n", 1},
        {"escape picks the cancel button", "Cancel", {"OK"}, -1, "\x1b\n", "  1) Cancel  [Esc]\n", 0},
        {"escape picks the refusing button among the others", std::nullopt, {"Connect Anyway", "Cancel"}, 1, "\x1b\n",
         "  1) Connect Anyway\n  2) Cancel  [Return, Esc]\n", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto alert = std::make_shared<ui::Alert>(std::string("Q"), "M", c.cancel, c.others);
        if (c.cancelRole >= 0) {
            alert->setCancelRoleButtonIndex(c.cancelRole);
            // The same button takes both roles, which is why the third case lists it as "[Return,
            // Esc]".
            alert->setDefaultButtonIndex(c.cancelRole);
        }
        int64_t clicked = -2;
        alert->setDismissHandler([&](ui::Alert&, int64_t i) { clicked = i; });
        alert->show();
        ASSERT_TRUE(waitFor(c.listing));
        ASSERT_TRUE(waitFor("Choose 1-2: "));
        type(c.typed);
        ASSERT_TRUE(fnd::RunLoop::main().runUntil([&] { return clicked != -2; }, 10));
        EXPECT_EQ(clicked, c.expected);
        // The prompt "Choose 1-2: " is the same in each case, so old text would let the next wait
        // end before its alert is printed.
        screen_.clear();
    }
}

TEST_F(TerminalAlertsTest, ConsoleLinesWaitWhileAQuestionIsAsked)
{
    // Standard error goes to a file here, so that what reaches it can be read.
    char path[] = "/tmp/terminal-alerts-stderr-XXXXXX";
    int file = ::mkstemp(path);
    ASSERT_GE(file, 0);
    // Flushed before the switch, so text already buffered goes to the real standard error and not
    // into the file.
    std::fflush(stderr);
    int saved = ::dup(2);
    ::dup2(file, 2);
    auto stderrText = [&] {
        std::fflush(stderr);
        std::string text;
        char buf[4096];
        ssize_t n;
        // Descriptor 2 shares its file position with this one, so a plain read would move the
        // place where the next line is written. Reading at a given offset leaves it alone.
        for (off_t at = 0; (n = ::pread(file, buf, sizeof buf, at)) > 0; at += n) text.append(buf, size_t(n));
        return text;
    };
    std::vector<std::string> hooked;
    fnd::Console::setCaptureHook([&](const std::string& line) { hooked.push_back(line); });

    auto alert = std::make_shared<ui::Alert>(std::string("Authentication Required"), "Please enter password",
                                             std::string("Cancel"), std::vector<std::string>{"OK"});
    alert->setStyle(ui::Alert::Style::SecureTextInput);
    alert->show();
    // Results are kept and asserted after standard error is restored; an ASSERT here would return
    // with descriptor 2 still pointing at the file.
    bool asked = waitFor("Password (not shown): ");
    fnd::Console::log("Manager state streaming (version 1)");
    std::string during = stderrText();
    type("secret\n");
    bool chosen = waitFor("Choose 1-2: ");
    type("2\n");
    bool answered = fnd::RunLoop::main().runUntil([&] { return !alert->isVisible(); }, 10);
    std::string after = stderrText();

    fnd::Console::clearCaptureHook();
    ::dup2(saved, 2);
    ::close(saved);
    ::close(file);
    ::unlink(path);
    ASSERT_TRUE(asked && chosen && answered);
    EXPECT_EQ(during.find("Manager state streaming"), std::string::npos) << "held while the question waits";
    // The capture hook gets the line while it is held, so holding delays standard error alone.
    EXPECT_EQ(hooked, std::vector<std::string>{"Manager state streaming (version 1)"}) << "the log has it at once";
    EXPECT_NE(after.find("Manager state streaming (version 1)"), std::string::npos) << "printed after the answer";
    EXPECT_EQ(screen().find("Manager state"), std::string::npos) << "never inside the question";
    EXPECT_FALSE(fnd::Console::standardErrorHeld());
}

TEST(ConsoleHold, LinesBeyondTheCapAreCountedAndNamed)
{
    char path[] = "/tmp/console-hold-stderr-XXXXXX";
    int file = ::mkstemp(path);
    ASSERT_GE(file, 0);
    std::fflush(stderr);
    int saved = ::dup(2);
    ::dup2(file, 2);
    fnd::Console::holdStandardError();
    for (size_t i = 0; i < fnd::Console::kMaxHeldLines + 5; ++i) fnd::Console::logf("held %zu", i);
    fnd::Console::releaseStandardError();
    std::fflush(stderr);
    std::string text;
    char buf[65536];
    ssize_t n;
    for (off_t at = 0; (n = ::pread(file, buf, sizeof buf, at)) > 0; at += n) text.append(buf, size_t(n));
    ::dup2(saved, 2);
    ::close(saved);
    ::close(file);
    ::unlink(path);
    EXPECT_NE(text.find("held 999\n"), std::string::npos);
    EXPECT_EQ(text.find("held 1000\n"), std::string::npos);
    EXPECT_NE(text.find("(5 more console lines are only in the log file"), std::string::npos);
}

}  // namespace
