/*
 * Follows console lines to their three destinations: a capture hook, a rotating log file of
 * limited size, and the terminal, where verbosity and repetition decide what is shown. One further
 * test checks the form and uniqueness of generated UUIDs. The console is driven through static
 * calls, so the tests take back the hook, folder or verbosity they set; otherwise later tests
 * would inherit it.
 */
#include "Platform/Foundation/Console.h"
#include "Platform/Foundation/ConsoleTopics.h"
#include "Platform/Foundation/Uuid.h"
#include "Tests/Support/TestHelpers.h"
#include "Tests/Support/TestHome.h"

#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <unistd.h>
#include <iterator>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <mutex>
#include <regex>
#include <set>
#include <thread>
#include <vector>

TEST(ConsoleTest, HookReceivesEachMessageWithoutPrefix)
{
    std::mutex m;
    std::vector<std::string> lines;
    fnd::Console::setCaptureHook([&](const std::string& line) {
        // The hook is reached from the four threads below as well, so the vector needs the lock.
        std::lock_guard lock(m);
        lines.push_back(line);
    });
    fnd::Console::log("plain line");
    fnd::Console::logf("%s has %d items, %.2f", "queue", 3, 1.5);
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([] { fnd::Console::log("from a thread"); });
    for (auto& t : threads)
        t.join();
    // The hook refers to local variables, so it has to go before they do. The line logged next
    // must not be counted: one plain, one formatted and four thread lines make the six.
    fnd::Console::clearCaptureHook();
    fnd::Console::log("not captured");
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[0], "plain line");
    EXPECT_EQ(lines[1], "queue has 3 items, 1.50");
}

TEST(UuidTest, RandomUpperCaseCanonicalForm)
{
    // The fixed 4 is the version digit of a random UUID, and 8, 9, A or B carries the variant
    // bits.
    const std::regex form("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}");
    std::set<std::string> seen;
    for (int i = 0; i < 100; ++i) {
        std::string id = fnd::Uuid::make();
        EXPECT_TRUE(std::regex_match(id, form)) << id;
        seen.insert(id);
    }
    // A set drops duplicates, so a size of 100 means that no two ids were equal.
    EXPECT_EQ(seen.size(), 100u);
}

namespace {

// A file that cannot be opened reads as an empty string, so a search in it finds nothing.
std::string readFile(const std::string& path)
{
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

TEST(ConsoleTest, LinesGoToARotatingFileInTheLogFolder)
{
    std::string folder = testing_support::testHome() + "/Library/Logs/VesparoHD";
    ASSERT_TRUE(fnd::Console::setLogFolder(folder, 1024, 2));
    EXPECT_EQ(fnd::Console::logFilePath(), folder + "/console.log");
    struct stat st {};
    ASSERT_EQ(::stat((folder + "/console.log").c_str(), &st), 0);
    // The mask keeps the permission bits only: the owner may read and write, nobody else has
    // access.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // About 60 bytes a line: 100 lines make several files of at most 1024 bytes; two old ones are kept.
    for (int i = 0; i < 100; ++i) fnd::Console::logf("line %03d of the rotation test", i);
    std::string current = readFile(folder + "/console.log");
    std::string previous = readFile(folder + "/console.log.1");
    // The newline in the pattern shows that the last line was written whole.
    EXPECT_NE(current.find("line 099 of the rotation test\n"), std::string::npos);
    EXPECT_LE(current.size(), 1024u);
    EXPECT_FALSE(previous.empty());
    EXPECT_LE(previous.size(), 1024u);
    EXPECT_EQ(previous.find("line 099"), std::string::npos);
    EXPECT_TRUE(std::ifstream(folder + "/console.log.2").good());
    EXPECT_FALSE(std::ifstream(folder + "/console.log.3").good());
    // Lines follow on across the files: the first line of the current file comes right after
    // the last line of the previous one.
    auto lastNumber = [](const std::string& text) { return std::stoi(text.substr(text.rfind("line ") + 5, 3)); };
    auto firstNumber = [](const std::string& text) { return std::stoi(text.substr(text.find("line ") + 5, 3)); };
    EXPECT_EQ(firstNumber(current), lastNumber(previous) + 1);

    // After this call the file is no longer written, so the next line must be missing from it.
    ASSERT_TRUE(fnd::Console::setLogFolder(""));
    fnd::Console::log("after the file was closed");
    EXPECT_EQ(readFile(folder + "/console.log").find("after the file"), std::string::npos);
    EXPECT_EQ(fnd::Console::logFilePath(), "");
}

// Diagnostic lines reach the log file always and the terminal only when verbose; a repeating line is
// told on the terminal once per change of its text, and again once its topic is cleared.
TEST(ConsoleTest, DiagnosticAndRepeatingLinesKeepOffTheTerminalButReachTheFile)
{
    {
        // The quiet capture ends with this block, so its counts do not mix with those of the loud
        // one.
        testing_support::TerminalAndLogFile quiet;
        fnd::Console::debugf("Setting content size to %f", 120.0);
        fnd::Console::log("Opening server \"Home\"");
        for (int i = 0; i < 3; ++i) fnd::Console::logOnChange("Tracker", "Tracker operation failed: refused");
        fnd::Console::logOnChange("Tracker", "Tracker operation failed: timed out");
        // Changes are tracked per topic: another topic's text in between does not make the
        // tracker's line new.
        fnd::Console::logOnChange("Other", "Other failed: refused");
        fnd::Console::clearTopic("Tracker");
        fnd::Console::logOnChange("Tracker", "Tracker operation failed: timed out");
        EXPECT_EQ(quiet.onTerminal("Setting content size"), 0u);
        EXPECT_EQ(quiet.onTerminal("Opening server"), 1u);
        EXPECT_EQ(quiet.onTerminal("failed: refused"), 2u);  // the tracker's once, the other topic's once
        EXPECT_EQ(quiet.onTerminal("failed: timed out"), 2u);  // on the change, and after the clear
        EXPECT_EQ(quiet.inLogFile("Setting content size to 120.000000"), 1u);
        // The file keeps the repeats that the terminal leaves out: three calls, three lines.
        EXPECT_EQ(quiet.inLogFile("Tracker operation failed: refused"), 3u);
    }

    testing_support::TerminalAndLogFile loud;
    fnd::Console::setVerbose(true);
    fnd::Console::debug("OVSettingsController dealloc");
    // This topic last carried the same text in the quiet part and is not cleared by this test, yet
    // the line is expected on the terminal.
    fnd::Console::logOnChange("Other", "Other failed: refused");
    fnd::Console::setVerbose(false);
    EXPECT_EQ(loud.onTerminal("OVSettingsController dealloc"), 1u);
    EXPECT_EQ(loud.onTerminal("Other failed: refused"), 1u);
}
