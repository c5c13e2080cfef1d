#include "Platform/Foundation/Console.h"
#include "Platform/Foundation/ConsoleTopics.h"
#include "Platform/Foundation/Uuid.h"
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
    fnd::Console::clearCaptureHook();
    fnd::Console::log("not captured");
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[0], "plain line");
    EXPECT_EQ(lines[1], "queue has 3 items, 1.50");
}

TEST(UuidTest, RandomUpperCaseCanonicalForm)
{
    const std::regex form("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}");
    std::set<std::string> seen;
    for (int i = 0; i < 100; ++i) {
        std::string id = fnd::Uuid::make();
        EXPECT_TRUE(std::regex_match(id, form)) << id;
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 100u);
}

namespace {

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
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // About 60 bytes a line: 100 lines make several files of at most 1024 bytes; two old ones are kept.
    for (int i = 0; i < 100; ++i) fnd::Console::logf("line %03d of the rotation test", i);
    std::string current = readFile(folder + "/console.log");
    std::string previous = readFile(folder + "/console.log.1");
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

    ASSERT_TRUE(fnd::Console::setLogFolder(""));
    fnd::Console::log("after the file was closed");
    EXPECT_EQ(readFile(folder + "/console.log").find("after the file"), std::string::npos);
    EXPECT_EQ(fnd::Console::logFilePath(), "");
}

namespace {
// What `body` writes on standard error (fd 2 points at a file meanwhile).
template <class Body>
std::string standardErrorOf(Body body)
{
    const std::string path = testing_support::testHome() + "/stderr.txt";
    std::fflush(stderr);
    const int saved = ::dup(2);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(fd, 2);
    ::close(fd);
    body();
    std::fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);
    return readFile(path);
}
}  // namespace

// Diagnostic lines reach the log file always and the terminal only when verbose; a repeating line is
// told on the terminal once per change of its text, and again once its topic is cleared.
TEST(ConsoleTest, DiagnosticAndRepeatingLinesKeepOffTheTerminalButReachTheFile)
{
    const std::string folder = testing_support::testHome() + "/Logs";
    ASSERT_TRUE(fnd::Console::setLogFolder(folder));
    const std::string quiet = standardErrorOf([] {
        fnd::Console::debugf("Setting content size to %f", 120.0);
        fnd::Console::log("Opening server \"Home\"");
        for (int i = 0; i < 3; ++i) fnd::Console::logOnChange("Tracker", "Tracker operation failed: refused");
        fnd::Console::logOnChange("Tracker", "Tracker operation failed: timed out");
        fnd::Console::logOnChange("Other", "Other failed: refused");
        fnd::Console::clearTopic("Tracker");
        fnd::Console::logOnChange("Tracker", "Tracker operation failed: timed out");
    });
    auto count = [](const std::string& text, const std::string& what) {
        size_t n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
        return n;
    };
    EXPECT_EQ(count(quiet, "Setting content size"), 0u);
    EXPECT_EQ(count(quiet, "Opening server"), 1u);
    EXPECT_EQ(count(quiet, "failed: refused"), 2u);  // the tracker's once, the other topic's once
    EXPECT_EQ(count(quiet, "failed: timed out"), 2u);  // on the change, and after the clear
    const std::string file = readFile(folder + "/console.log");
    EXPECT_EQ(count(file, "Setting content size to 120.000000"), 1u);
    EXPECT_EQ(count(file, "Tracker operation failed: refused"), 3u);

    fnd::Console::setVerbose(true);
    const std::string loud = standardErrorOf([] {
        fnd::Console::debug("OVSettingsController dealloc");
        fnd::Console::logOnChange("Other", "Other failed: refused");
    });
    fnd::Console::setVerbose(false);
    EXPECT_EQ(count(loud, "OVSettingsController dealloc"), 1u);
    EXPECT_EQ(count(loud, "Other failed: refused"), 1u);
    ASSERT_TRUE(fnd::Console::setLogFolder(""));
}
