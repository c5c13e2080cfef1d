/*
 * Feeds chunked HTTP responses to an incremental parser and checks which chunks come out and in
 * which status it ends. The feed() helper plays the network: it appends one read, calls next()
 * until no further chunk comes, and only then appends the next read. The parser keeps its state
 * between calls, so feeding the same one again continues the same stream, while independent cases
 * each start with a new parser. The tests cover read boundaries, size line forms, the end of the
 * stream and the configured limits.
 */
#include "Platform/Network/ChunkedStreamParser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Parser = net::ChunkedStreamParser;
using Status = Parser::Status;

// The blank line at the end closes the head; chunk data starts right after it. At 47 bytes it fits
// within the 128 byte head limit used in the last test.
constexpr const char* kHead = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";

struct Outcome {
    std::vector<std::string> chunks;
    Status end = Status::NeedMore;
};

// Feeds the pieces one read at a time and collects every chunk until the parser waits or stops.
Outcome feed(Parser& parser, const std::vector<std::string>& reads)
{
    Outcome out;
    fnd::Data chunk;
    for (const auto& read : reads) {
        parser.append(reinterpret_cast<const uint8_t*>(read.data()), read.size());
        for (;;) {
            out.end = parser.next(chunk);
            if (out.end != Status::Chunk) break;
            // Copied out, because the next call to next() reuses the same buffer.
            out.chunks.emplace_back(chunk.begin(), chunk.end());
        }
        // Finished and Failed are final, so any remaining reads are not appended.
        if (out.end != Status::NeedMore) break;
    }
    return out;
}

std::vector<std::string> byteByByte(const std::string& text)
{
    std::vector<std::string> reads;
    // One string per byte, which also splits each CR from its LF and the head's closing blank
    // line.
    for (char c : text) reads.emplace_back(1, c);
    return reads;
}

TEST(ChunkedStreamParser, CutsChunksWhateverTheReadBoundaries)
{
    const std::string stream = std::string(kHead) + "5\r\nhello\r\n1\r\n \r\n3\r\nabc\r\n";
    const std::vector<std::string> expected{"hello", " ", "abc"};
    {
        Parser parser;
        EXPECT_EQ(feed(parser, {stream}).chunks, expected);  // everything in one read
    }
    {
        Parser parser;
        EXPECT_EQ(feed(parser, byteByByte(stream)).chunks, expected);
    }
}

TEST(ChunkedStreamParser, DeliversAChunkOnlyOnceTheTwoBytesAfterItArrived)
{
    Parser parser;
    Outcome out = feed(parser, {std::string(kHead) + "5\r\nhello"});
    EXPECT_TRUE(out.chunks.empty());
    EXPECT_TRUE(parser.headSkipped());
    // Half of the line end is not enough; the complete five bytes stay held back until the LF
    // arrives.
    out = feed(parser, {"\r"});
    EXPECT_TRUE(out.chunks.empty());
    out = feed(parser, {"\n"});
    EXPECT_EQ(out.chunks, std::vector<std::string>{"hello"});
    EXPECT_EQ(parser.bufferedBytes(), 0u);
}

TEST(ChunkedStreamParser, ReadsSizeLinesLeniently)
{
    struct Case {
        const char* line;
        std::string data;
    };
    // Sizes are hexadecimal, so "a" means 10 bytes. Reading stops at the first character that is
    // not a digit: "03 trailing" gives 3.
    const Case cases[] = {
        {"a", std::string(10, 'x')},
        {"A", std::string(10, 'x')},
        {"0x3", "abc"},
        {"  \t3", "abc"},
        {"3;name=value", "abc"},  // extensions ignored
        {"03 trailing", "abc"},
    };
    for (const auto& c : cases) {
        Parser parser;
        const Outcome out = feed(parser, {std::string(kHead) + c.line + "\r\n" + c.data + "\r\n"});
        EXPECT_EQ(out.chunks, std::vector<std::string>{c.data}) << c.line;
        // NeedMore shows that the size matched the data exactly, with nothing left over to be read
        // as a faulty size line.
        EXPECT_EQ(out.end, Status::NeedMore) << c.line;
    }
}

TEST(ChunkedStreamParser, TheTerminatingChunkStopsForGood)
{
    Parser parser;
    const Outcome out = feed(parser, {std::string(kHead) + "2\r\nab\r\n0\r\n\r\n2\r\ncd\r\n"});
    EXPECT_EQ(out.chunks, std::vector<std::string>{"ab"});
    EXPECT_EQ(out.end, Status::Finished);
    fnd::Data chunk;
    // A well-formed chunk appended after the end must not revive the parser, just as the "cd"
    // chunk above is never delivered.
    parser.append(fnd::Data{'1', '\r', '\n', 'x', '\r', '\n'});
    EXPECT_EQ(parser.next(chunk), Status::Finished);
}

TEST(ChunkedStreamParser, BoundedAgainstHostileStreams)
{
    Parser::Limits limits;
    limits.maxHeadBytes = 128;
    limits.maxSizeLineBytes = 16;
    limits.maxChunkBytes = 1024;
    struct Case {
        const char* name;
        std::vector<std::string> reads;
        bool headSkipped;
    };
    // The numbers sit just past the limits: 401 hex is 1025 against 1024, 17 digits against 16,
    // and 129 head bytes against 128. In the last row the head does end, but only at byte 130.
    const Case cases[] = {
        {"size line without hex digits", {std::string(kHead) + "zz\r\n"}, true},
        {"empty size line", {std::string(kHead) + "\r\n"}, true},
        {"prefix without digits", {std::string(kHead) + "0x\r\nab\r\n"}, true},
        {"size over the limit", {std::string(kHead) + "401\r\n"}, true},
        {"size beyond 64 bits", {std::string(kHead) + "fffffffffffffffffffff\r\n"}, true},
        {"size line never ends", {std::string(kHead), std::string(17, '1')}, true},
        {"head never ends", {std::string(129, 'h')}, false},
        {"head ends too late", {std::string(126, 'h') + "\r\n\r\n"}, false},
    };
    for (const auto& c : cases) {
        Parser parser(limits);
        const Outcome out = feed(parser, c.reads);
        EXPECT_EQ(out.end, Status::Failed) << c.name;
        EXPECT_TRUE(out.chunks.empty()) << c.name;
        EXPECT_FALSE(parser.failure().empty()) << c.name;
        EXPECT_EQ(parser.headSkipped(), c.headSkipped) << c.name;
        // Nothing more is buffered once failed.
        parser.append(fnd::Data(4096, 'x'));
        EXPECT_EQ(parser.bufferedBytes(), 0u) << c.name;
    }
    // At the limits themselves the stream is fine.
    Parser parser(limits);
    // 400 hex is 1024, exactly the largest chunk allowed, so the limit is inclusive.
    const Outcome out = feed(parser, {std::string(kHead) + "400\r\n" + std::string(1024, 'd') + "\r\n"});
    EXPECT_EQ(out.end, Status::NeedMore);
    ASSERT_EQ(out.chunks.size(), 1u);
    EXPECT_EQ(out.chunks[0].size(), 1024u);
}

}  // namespace
