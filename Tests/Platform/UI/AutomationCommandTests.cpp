// The automation channel's line parser: commands with their arguments, and the lines it refuses.

#include "Platform/UI/AutomationCommand.h"

#include <gtest/gtest.h>

namespace {

using ui::automation::Command;
using ui::automation::parseCommand;

TEST(AutomationCommandTests, ParsesCommands)
{
    std::string error;
    auto tap = parseCommand("tap 10.5 -3", error);
    ASSERT_TRUE(tap);
    EXPECT_EQ(tap->kind, Command::Kind::Tap);
    EXPECT_EQ(tap->numbers, (std::vector<double>{10.5, -3}));

    auto byText = parseCommand(R"(longpress "Say \"hi\" \\ now" 2.5)", error);
    ASSERT_TRUE(byText);
    EXPECT_EQ(byText->kind, Command::Kind::LongPress);
    EXPECT_EQ(byText->target, std::string(R"(Say "hi" \ now)"));
    EXPECT_EQ(byText->seconds, 2.5);

    auto swipe = parseCommand("swipe 1 2 3 4", error);
    ASSERT_TRUE(swipe);
    EXPECT_EQ(swipe->numbers.size(), 4u);
    EXPECT_FALSE(swipe->seconds);

    auto drag = parseCommand("drag 1 2 3 4 0.5 2", error);
    ASSERT_TRUE(drag);
    EXPECT_EQ(drag->kind, Command::Kind::Drag);
    EXPECT_EQ(drag->numbers, (std::vector<double>{1, 2, 3, 4, 2}));
    EXPECT_EQ(drag->seconds, 0.5);

    auto answer = parseCommand(R"(answer "Log in" "alice" "")", error);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->target, std::string("Log in"));
    EXPECT_EQ(answer->texts, (std::vector<std::string>{"alice", ""}));
    auto byNumber = parseCommand("answer 2", error);
    ASSERT_TRUE(byNumber);
    EXPECT_EQ(byNumber->button, 2);

    auto escape = parseCommand("key escape", error);
    ASSERT_TRUE(escape);
    EXPECT_EQ(escape->kind, Command::Kind::Key);
    EXPECT_TRUE(escape->escape);
    EXPECT_FALSE(parseCommand("key return", error)->escape);

    auto type = parseCommand("type \"wörds and spaces\"", error);
    ASSERT_TRUE(type);
    EXPECT_EQ(type->texts.front(), "wörds and spaces");
    EXPECT_EQ(parseCommand("  dump \r", error)->kind, Command::Kind::Dump);
    EXPECT_EQ(parseCommand("memorywarning", error)->kind, Command::Kind::MemoryWarning);
    EXPECT_FALSE(parseCommand("memorywarning now", error));
    EXPECT_EQ(parseCommand("statistics", error)->kind, Command::Kind::Statistics);
    EXPECT_FALSE(parseCommand("statistics now", error));

    EXPECT_EQ(parseCommand("sheet", error)->kind, Command::Kind::Sheet);
    auto wait = parseCommand(R"(wait "Converting File 1 of")", error);
    ASSERT_TRUE(wait);
    EXPECT_EQ(wait->kind, Command::Kind::Wait);
    EXPECT_EQ(wait->target, std::string("Converting File 1 of"));
    EXPECT_FALSE(wait->seconds);  // the default applies
    auto waitLong = parseCommand(R"(wait "Conversion Paused" 2.5)", error);
    ASSERT_TRUE(waitLong);
    EXPECT_EQ(waitLong->seconds, 2.5);
    auto settle = parseCommand("settle", error);
    ASSERT_TRUE(settle);
    EXPECT_EQ(settle->kind, Command::Kind::Settle);
    EXPECT_FALSE(settle->seconds);
    EXPECT_EQ(parseCommand("settle 45", error)->seconds, 45);

    auto connect = parseCommand("screen connect 1920 1080", error);
    ASSERT_TRUE(connect);
    EXPECT_EQ(connect->kind, Command::Kind::Screen);
    EXPECT_EQ(connect->screenAction, Command::ScreenAction::Connect);
    EXPECT_EQ(connect->numbers, (std::vector<double>{1920, 1080}));
    EXPECT_EQ(parseCommand("screen connect 7680 1", error)->numbers, (std::vector<double>{7680, 1}));
    EXPECT_EQ(parseCommand("screen disconnect", error)->screenAction, Command::ScreenAction::Disconnect);
    EXPECT_EQ(parseCommand("screen shot", error)->screenAction, Command::ScreenAction::Shot);
}

TEST(AutomationCommandTests, RefusesBadLines)
{
    const char* bad[] = {
        "",                      // nothing
        "\"dump\"",              // a verb in quotes
        "fly 1 2",               // unknown
        "dump now",              // extra argument
        "tap 1",                 // one coordinate
        "tap 1 nan",             // not a number
        "tap 1 1e400",           // not finite
        "tap 1 2 3",             // a tap has no duration
        "longpress 1 2 -1",      // negative time
        "longpress 1 2 3600",    // too long
        "swipe 1 2 3",           // three coordinates
        "drag 1 2 3 4 0.5",      // no hold
        "drag 1 2 3 4",          // no times
        "drag 1 2 3 4 0.5 -1",   // negative hold
        "drag 1 2 3 4 0.5 61",   // held longer than a command may take
        "drag 1 2 3 4 0.5 1 2",  // one hold
        "type words",            // text not quoted
        "type \"open",           // unterminated
        "answer 0",              // buttons count from 1
        "answer 1.5",            // not a whole number
        "answer 1 alice",        // field not quoted
        "key",                   // no key
        "key tab",               // not an alert's key
        "key \"return\"",        // a key is a word
        "key return escape",     // one key at a time
        "sheet now",             // a sheet takes no argument
        "wait",                  // nothing to wait for
        "wait Paused",           // text not quoted
        "wait \"\"",             // empty text
        "wait \"x\" 61",          // longer than a command may take
        "settle 61",             // the same
        "settle \"x\"",          // a text, not seconds
        "settle 1 2",            // one limit only
        "wait \"x\" -1",          // negative time
        "wait \"x\" 1 2",         // one limit
        "screen",                // no action
        "screen connect 1920",   // one side
        "screen connect 0 1080", // an empty screen
        "screen connect 7681 1080",  // past the largest side
        "screen connect 1920.5 1080",  // not whole pixels
        "screen connect 1920 1080 60", // no more than the size
        "screen \"shot\"",       // an action is a word
        "screen shot now",       // a shot takes no argument
        "screen rotate",         // unknown action
    };
    for (const char* line : bad) {
        SCOPED_TRACE(line);
        std::string error;
        EXPECT_FALSE(parseCommand(line, error));
        EXPECT_FALSE(error.empty());
    }
    std::string error;
    EXPECT_FALSE(parseCommand("tap " + std::string(5000, '1'), error));
    EXPECT_EQ(error, "line too long");
    std::string many = "answer 1";
    for (int i = 0; i < 40; ++i) many += " \"x\"";
    EXPECT_FALSE(parseCommand(many, error));
    EXPECT_EQ(error, "too many arguments");
}

}  // namespace
