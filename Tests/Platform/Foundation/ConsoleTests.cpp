#include "Platform/Foundation/Console.h"
#include "Platform/Foundation/Uuid.h"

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
