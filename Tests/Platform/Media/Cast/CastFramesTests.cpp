// The cast channel's wire form: the sender's protobuf codec against a fixed vector and against
// the receiver peer's own hand-written codec, and the frame reader's caps.

#include "Platform/Media/Cast/CastFrames.h"
#include "Tests/Peers/CastReceiver/CastCodec.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A PING from "sender-0" to "receiver-0" on the heartbeat namespace, written out by hand.
std::string pingVector()
{
    const std::string ns = "urn:x-cast:com.google.cast.tp.heartbeat";
    std::string v{0x00, 0x00, 0x00, 0x54, 0x08, 0x00, 0x12, 0x08};
    v += "sender-0";
    v += {0x1a, 0x0a};
    v += "receiver-0";
    v += {0x22, 0x27};
    v += ns;
    v += {0x28, 0x00, 0x32, 0x0f};
    v += "{\"type\":\"PING\"}";
    return v;
}

av::cast::CastMessage ping()
{
    return {"sender-0", "receiver-0", "urn:x-cast:com.google.cast.tp.heartbeat", "{\"type\":\"PING\"}", false};
}

TEST(CastFrames, PingMatchesTheGoldenVectorOnBothCodecs)
{
    const std::string golden = pingVector();
    ASSERT_EQ(golden.size(), 88u);  // 4 length bytes and the 84-byte message
    EXPECT_EQ(av::cast::encodeFrame(ping()), golden);

    peers::CastFrame frame;
    frame.sourceId = "sender-0";
    frame.destinationId = "receiver-0";
    frame.ns = "urn:x-cast:com.google.cast.tp.heartbeat";
    frame.payloadUtf8 = "{\"type\":\"PING\"}";
    EXPECT_EQ(peers::castcodec::framed(frame), golden);

    auto decoded = peers::castcodec::decode(std::string_view(golden).substr(4));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->sourceId, "sender-0");
    EXPECT_EQ(decoded->payloadUtf8, "{\"type\":\"PING\"}");
}

TEST(CastFrames, ReaderReassemblesSplitFramesInOrder)
{
    const std::string one = pingVector();
    av::cast::CastMessage second = ping();
    second.payload = std::string(60000, 'x');
    const std::string two = av::cast::encodeFrame(second);
    const std::string all = one + two + one;
    av::cast::FrameReader reader;
    std::vector<av::cast::CastMessage> got;
    for (size_t at = 0; at < all.size(); at += 7)
        ASSERT_EQ(reader.feed(std::string_view(all).substr(at, 7), [&](av::cast::CastMessage&& m) { got.push_back(m); }),
                  av::cast::FrameReader::Result::Ok);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].payload, "{\"type\":\"PING\"}");
    EXPECT_EQ(got[1].payload.size(), 60000u);
    EXPECT_EQ(got[2].destinationId, "receiver-0");
    EXPECT_EQ(reader.buffered(), 0u);
}

// The connection's owner closes it (and resets the reader) while handling a message: the rest of
// that read belonged to the closed connection and is neither delivered nor read past its end.
TEST(CastFrames, AResetWhileAMessageIsHandledEndsThatFeed)
{
    const std::string frame = pingVector();
    av::cast::FrameReader reader;
    int delivered = 0;
    const auto result = reader.feed(frame + frame + frame.substr(0, 10), [&](av::cast::CastMessage&&) {
        ++delivered;
        reader.reset();
    });
    EXPECT_EQ(result, av::cast::FrameReader::Result::Ok);
    EXPECT_EQ(delivered, 1);
    EXPECT_EQ(reader.buffered(), 0u);
    // The reset reader reads the next connection's frames from their start.
    std::vector<av::cast::CastMessage> got;
    EXPECT_EQ(reader.feed(frame, [&](av::cast::CastMessage&& m) { got.push_back(m); }), av::cast::FrameReader::Result::Ok);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].payload, "{\"type\":\"PING\"}");
}

TEST(CastFrames, LengthCapAndUndecodableMessages)
{
    // 65,536 bytes is the largest message; one more is refused for good.
    struct Case {
        uint32_t length;
        bool refused;
    } cases[] = {{65536, false}, {65537, true}, {0xffffffffu, true}};
    for (const Case& c : cases) {
        av::cast::FrameReader reader;
        std::string head{char(c.length >> 24), char(c.length >> 16), char(c.length >> 8), char(c.length)};
        const auto result = reader.feed(head, [](av::cast::CastMessage&&) {});
        EXPECT_EQ(result == av::cast::FrameReader::Result::TooLong, c.refused) << c.length;
        if (c.refused) {
            EXPECT_EQ(reader.feed(pingVector(), [](av::cast::CastMessage&&) { FAIL(); }),
                      av::cast::FrameReader::Result::TooLong);
        }
    }
    // An encoder never makes what the reader refuses.
    av::cast::CastMessage big = ping();
    big.payload = std::string(70000, 'x');
    EXPECT_TRUE(av::cast::encodeFrame(big).empty());

    // Garbage inside a well-sized frame is skipped; the next frame still reads.
    av::cast::FrameReader reader;
    std::string garbage{0x00, 0x00, 0x00, 0x03, char(0xff), char(0xff), char(0xff)};
    int count = 0;
    reader.feed(garbage + pingVector(), [&](av::cast::CastMessage&&) { ++count; });
    EXPECT_EQ(count, 1);
    EXPECT_EQ(reader.skipped(), 1u);
}

}  // namespace
