// Alerts asked on a terminal: a pseudo-terminal stands for the user's terminal; the test types
// on its master side and reads what the program printed there.

#include "Platform/UI/TerminalAlerts.h"

#include "Platform/Foundation/RunLoop.h"
#include "Platform/UI/Alert.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

#include <string>

namespace {

class TerminalAlertsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ui::AlertPresenter::shared().reset();
        ui::AlertPresenter::shared().setLogsAlerts(false);
        ASSERT_EQ(::openpty(&master_, &slave_, nullptr, nullptr, nullptr), 0);
        ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
        ui::TerminalAlerts::start(slave_, slave_);
    }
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
        while ((n = ::read(master_, buf, sizeof buf)) > 0)
            for (ssize_t i = 0; i < n; ++i)
                if (buf[i] != '\r') screen_.push_back(buf[i]);  // the terminal ends lines with "\r\n"
        return screen_;
    }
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
    int64_t clicked = -2;
    std::string user, password;
    alert->setDismissHandler([&](ui::Alert& a, int64_t index) {
        clicked = index;
        user = a.textFieldAtIndex(0)->text;
        password = a.textFieldAtIndex(1)->text;
    });
    alert->show();
    ASSERT_TRUE(waitFor("User name: "));
    EXPECT_NE(screen().find("-- Password required --\nServer \"Demo\" asks for a password\n  1) Cancel\n  2) Log in\n"),
              std::string::npos);
    type("alice\n");
    ASSERT_TRUE(waitFor("Password (not shown): "));
    type("s3cret pass\n");
    ASSERT_TRUE(waitFor("Choose 1-2: "));
    // Not a button: asked again.
    type("7\n");
    ASSERT_TRUE(fnd::RunLoop::main().runUntil(
        [&] {
            auto& s = screen();
            return s.find("Choose 1-2: ") != s.rfind("Choose 1-2: ");
        },
        10));
    EXPECT_TRUE(alert->isVisible());
    type("2\n");
    ASSERT_TRUE(fnd::RunLoop::main().runUntil([&] { return clicked != -2; }, 10));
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
    ui::AlertPresenter::shared().answer(first, 0);  // answered by other means
    auto second = std::make_shared<ui::Alert>(std::nullopt, "Done", std::nullopt, std::vector<std::string>{"OK"});
    int64_t clicked = -2;
    second->setDismissHandler([&](ui::Alert&, int64_t i) { clicked = i; });
    second->show();
    ASSERT_TRUE(waitFor("-- Alert --\nDone\n  1) OK\nChoose 1-1: "));
    type("1\n");
    ASSERT_TRUE(fnd::RunLoop::main().runUntil([&] { return clicked != -2; }, 10));
    EXPECT_EQ(clicked, 0);
}

}  // namespace
