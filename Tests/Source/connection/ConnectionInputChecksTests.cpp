// What a user types to add a server (host, port, PIN) and the server id the tracker answers:
// which texts pass and what they become.

#include "Source/connection/OVConnectionInputChecks.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

TEST(ConnectionInputChecks, PortIsAWholeDecimalNumberInRange)
{
    // Whitespace around the number is dropped, but not inside it. Leading zeros do not switch to
    // octal, so "00080" is 80, and the twenty-digit row must be refused rather than wrap round to
    // some port in range.
    const struct {
        const char* text;
        std::optional<int32_t> port;
    } rows[] = {
        {"45633", 45633}, {" 8080 ", 8080}, {"\t1\n", 1},       {"65535", 65535}, {"00080", 80},
        {"80abc", {}},    {"-1", {}},       {"+80", {}},        {"70000", {}},    {"65536", {}},
        {"0", {}},        {"", {}},         {"   ", {}},        {"8 080", {}},    {"0x50", {}},
        {"99999999999999999999", {}},       {"8080.0", {}},
    };
    for (const auto& row : rows) EXPECT_EQ(row.port, ovinput::parsePort(row.text)) << '"' << row.text << '"';
}

TEST(ConnectionInputChecks, HostIsTrimmedAndMustBeAHostNameOrAnIpLiteral)
{
    // The longest label has 63 characters. Three of them, three dots and a last label of 61 make
    // 189 + 3 + 61 = 253, the longest name. Adding "c" gives a last label of 62, still allowed, so
    // that row is refused for the total length alone.
    const std::string longestLabel(63, 'a');
    const std::string longName = longestLabel + "." + longestLabel + "." + longestLabel + "." + std::string(61, 'b');
    ASSERT_EQ(253u, longName.size());
    const struct {
        std::string text;
        std::optional<std::string> host;
    } rows[] = {
        {"nas.local", "nas.local"},
        {"  media-server  ", "media-server"},
        {"127.0.0.1", "127.0.0.1"},
        {"::1", "::1"},
        {"[fe80::1]", "[fe80::1]"},
        {"Server01.example.COM", "Server01.example.COM"},
        {longName, longName},
        {longName + "c", {}},
        {longestLabel + "a.local", {}},
        {"", {}},
        {"   ", {}},
        {"bad host", {}},
        {"-lead.local", {}},
        {"trail-.local", {}},
        {"a..b", {}},
        {".local", {}},
        {"host/../etc", {}},
        {"user@host", {}},
        {"host:80", {}},
        {"999.1.1.1", {}},
        {"1.2.3", {}},
        {std::string("ho\x01st", 5), {}},
        {"h\xc3\xa9te", {}},
    };
    for (const auto& row : rows) EXPECT_EQ(row.host, ovinput::checkedHost(row.text)) << '"' << row.text << '"';
}

TEST(ConnectionInputChecks, PinLosesAllWhitespaceAndKeepsToItsAlphabetAndLength)
{
    // Stripping and checking are separate steps. The check refuses inner spaces, as the "48 29"
    // row shows, so typed text has to be stripped before it is checked.
    EXPECT_EQ("482913", ovinput::pinWithoutWhitespace(" 48 29\t13\n"));
    EXPECT_EQ("", ovinput::pinWithoutWhitespace(" \t \r\n"));
    const struct {
        std::string pin;
        bool valid;
    } rows[] = {
        {"482913", true},  {"pin-777123", true}, {std::string(64, '7'), true}, {std::string(65, '7'), false},
        {"", false},       {"48 29", false},     {"48/29", false},             {"../x", false},
        {"4829;1", false}, {"\xd9\xa3", false},
    };
    for (const auto& row : rows) EXPECT_EQ(row.valid, ovinput::isValidServerPin(row.pin)) << '"' << row.pin << '"';
}

TEST(ConnectionInputChecks, ServerIdKeepsToAStrictAlphabetAndLength)
{
    // The row with a zero byte passes its length of 3 explicitly. Built from the plain literal,
    // the string would end after "a", which is a valid id, and the row would test something else.
    const struct {
        std::string id;
        bool valid;
    } rows[] = {
        {"SRV-1", true},
        {"a_b-C9", true},
        {std::string(128, 'x'), true},
        {std::string(129, 'x'), false},
        {std::string(1000, 'x'), false},
        {"", false},
        {"../x", false},
        {"..", false},
        {"a/b", false},
        {"a\\b", false},
        {"a.b", false},
        {"a b", false},
        {std::string("a\0b", 3), false},
        {"a\x1b[2J", false},
        {"a\n", false},
    };
    // The message gives the length instead of the id, which keeps the control bytes in some rows
    // out of the test output.
    for (const auto& row : rows) EXPECT_EQ(row.valid, ovinput::isValidServerId(row.id)) << row.id.size();
}

}  // namespace
