// Addresses handed to the desktop: which handler gets which address (and which addresses no handler
// gets), that an address reaches the handler as one argument whatever it holds, that a handler's
// failure is told, and the mail composer, whose availability follows whether a mail program exists.
// The handlers are small scripts in a folder that stands for $PATH.

#include "Platform/Foundation/FileUtil.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/UI/Application.h"
#include "Platform/UI/DesktopLauncher.h"
#include "Platform/UI/DeviceProfile.h"
#include "Platform/UI/MailComposeViewController.h"
#include "Platform/UI/PresentationRegistry.h"
#include "Tests/Support/TestHome.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

class DesktopLauncherTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        bin = testing_support::testHome() + "/bin";
        ::mkdir(bin.c_str(), 0700);
        const char* path = std::getenv("PATH");
        savedPath = path ? path : "";
        ::setenv("PATH", bin.c_str(), 1);
        ui::PresentationRegistry::shared().reset();
        ui::DesktopLauncher::setEnabled(true);
    }
    void TearDown() override
    {
        ui::DesktopLauncher::setEnabled(false);
        ::setenv("PATH", savedPath.c_str(), 1);
        ui::PresentationRegistry::shared().reset();
        ui::DeviceProfile::resetForTesting();
    }
    // A handler that writes each of its arguments on a line of <name>.args, then exits with `status`.
    void handler(const std::string& name, int status = 0)
    {
        const std::string script = bin + "/" + name;
        std::ofstream out(script);
        out << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" << bin << "/" << name << ".tmp\"\n"
            << "/bin/mv \"" << bin << "/" << name << ".tmp\" \"" << bin << "/" << name << ".args\"\nexit " << status << "\n";
        out.close();
        ::chmod(script.c_str(), 0700);
    }
    std::vector<std::string> argumentsOf(const std::string& name)
    {
        const std::string file = bin + "/" + name + ".args";
        EXPECT_TRUE(fnd::RunLoop::main().runUntil([&] { return fnd::File::exists(file); }, 20)) << name << " never ran";
        std::ifstream in(file);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

    std::string bin, savedPath;
};

TEST_F(DesktopLauncherTest, EachAddressGoesToItsHandlerOrToNone)
{
    handler("xdg-open");
    handler("xdg-email");
    struct Case {
        std::string url, program;  // program "" : not handed on
    } cases[] = {
        {"https://example.test/review?id=1", "xdg-open"},
        {"HTTP://example.test/", "xdg-open"},
        {"file:///tmp/a%20b.html", "xdg-open"},
        {"mailto:support@example.test?subject=Hi", "xdg-email"},
        {"javascript:alert(1)", ""},
        {"--help", ""},
        {"-e http://x", ""},
        {"/etc/passwd", ""},
        {"https://example.test/a\nb", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        const auto command = ui::DesktopLauncher::commandFor(c.url);
        if (c.program.empty()) {
            EXPECT_TRUE(command.empty());
            continue;
        }
        ASSERT_EQ(command.size(), 2u);
        EXPECT_EQ(command[0], bin + "/" + c.program);
        EXPECT_EQ(command[1], c.url);
    }
    // Without a mail program, mail goes to the general opener; with neither, nowhere.
    ::unlink((bin + "/xdg-email").c_str());
    EXPECT_EQ(ui::DesktopLauncher::commandFor("mailto:a@b.test").at(0), bin + "/xdg-open");
    ::unlink((bin + "/xdg-open").c_str());
    EXPECT_TRUE(ui::DesktopLauncher::commandFor("https://example.test/").empty());
}

TEST_F(DesktopLauncherTest, TheApplicationHandsTheAddressOnAsOneArgumentThatNoShellReads)
{
    handler("xdg-open");
    const std::string marker = bin + "/ran";
    const std::string url = "https://example.test/a b;touch " + marker + " $(touch " + marker + ") 'q' \"d\"";
    auto app = ui::Application::shared();
    EXPECT_TRUE(app->openURL(url));
    EXPECT_EQ(argumentsOf("xdg-open"), std::vector<std::string>{url});
    EXPECT_FALSE(fnd::File::exists(marker));
    EXPECT_EQ(ui::PresentationRegistry::shared().openedURLs(), std::vector<std::string>{url});
}

TEST_F(DesktopLauncherTest, AFailureIsToldWhetherNoHandlerExistsOrTheHandlerFails)
{
    // No handler at all: openURL says so at once.
    auto app = ui::Application::shared();
    EXPECT_FALSE(app->openURL("https://example.test/"));
    // A handler that fails: the caller hears it on the main thread.
    handler("xdg-open", 3);
    int answers = 0;
    bool succeeded = true;
    EXPECT_TRUE(ui::DesktopLauncher::open("https://example.test/", [&](bool ok) {
        ++answers;
        succeeded = ok;
    }));
    EXPECT_TRUE(fnd::RunLoop::main().runUntil([&] { return answers > 0; }, 20));
    EXPECT_FALSE(succeeded);
    // And one that works.
    handler("xdg-open", 0);
    answers = 0;
    ui::DesktopLauncher::open("https://example.test/", [&](bool ok) {
        ++answers;
        succeeded = ok;
    });
    EXPECT_TRUE(fnd::RunLoop::main().runUntil([&] { return answers > 0; }, 20));
    EXPECT_TRUE(succeeded);
}

struct MailEnd : ui::MailComposeDelegate {
    std::vector<ui::MailComposeResult> results;
    void mailComposeControllerDidFinish(ui::MailComposeViewController&, ui::MailComposeResult result,
                                        const std::string&) override
    {
        results.push_back(result);
    }
};

TEST_F(DesktopLauncherTest, TheMailComposerFollowsTheDesktopsMailProgram)
{
    // The device profile says it could; the desktop has no mail program.
    ui::DeviceProfile profile = ui::DeviceProfile::current();
    profile.canSendMail = true;
    ui::DeviceProfile::setCurrent(profile);
    EXPECT_FALSE(ui::MailComposeViewController::canSendMail());
    handler("xdg-email");
    EXPECT_TRUE(ui::MailComposeViewController::canSendMail());

    auto end = std::make_shared<MailEnd>();
    auto composer = std::make_shared<ui::MailComposeViewController>();
    composer->setMailComposeDelegate(end);
    composer->setToRecipients({"support@example.test"});
    composer->setSubject("Feedback & ideas: 100%");
    composer->viewDidAppear(false);
    EXPECT_EQ(argumentsOf("xdg-email"),
              std::vector<std::string>{"mailto:support@example.test?subject=Feedback%20%26%20ideas%3A%20100%25"});
    EXPECT_TRUE(fnd::RunLoop::main().runUntil([&] { return !end->results.empty(); }, 20));
    EXPECT_EQ(end->results, std::vector<ui::MailComposeResult>{ui::MailComposeResult::Saved});
    composer->viewDidAppear(false);  // handed over once
    fnd::RunLoop::main().runPending();
    EXPECT_EQ(end->results.size(), 1u);

    // A mail program that fails leaves the message failed.
    handler("xdg-email", 1);
    auto failing = std::make_shared<ui::MailComposeViewController>();
    failing->setMailComposeDelegate(end);
    failing->viewDidAppear(false);
    EXPECT_TRUE(fnd::RunLoop::main().runUntil([&] { return end->results.size() == 2; }, 20));
    EXPECT_EQ(end->results.back(), ui::MailComposeResult::Failed);

    // Off the desktop, the device profile decides again.
    ui::DesktopLauncher::setEnabled(false);
    EXPECT_TRUE(ui::MailComposeViewController::canSendMail());
}

}  // namespace
