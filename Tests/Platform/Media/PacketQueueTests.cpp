// The packets of one stream read ahead of their decoding: in order, bounded by bytes and by the
// time they span.

#include "Platform/Media/PacketQueue.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/packet.h>
}

using av::PacketQueue;

namespace {

// Pushes a packet of `size` bytes whose first byte is `mark`.
bool pushPacket(PacketQueue& queue, int size, double time, uint8_t mark)
{
    AVPacket* p = av_packet_alloc();
    if (!p || av_new_packet(p, size) < 0) return false;
    p->data[0] = mark;
    const bool ok = queue.push(p, time);
    EXPECT_EQ(p->size, 0) << "the queue takes the data";
    av_packet_free(&p);
    return ok;
}

TEST(PacketQueueTest, PacketsComeOutInOrderAndTheBytesAreCounted)
{
    PacketQueue queue(1 << 20, 10);
    ASSERT_TRUE(pushPacket(queue, 100, 0.0, 1));
    ASSERT_TRUE(pushPacket(queue, 200, 0.04, 2));
    EXPECT_EQ(queue.bytes(), 300u);
    EXPECT_NEAR(queue.span(), 0.04, 1e-9);
    for (uint8_t mark : {1, 2}) {
        AVPacket* p = queue.pop();
        ASSERT_TRUE(p);
        EXPECT_EQ(p->data[0], mark);
        av_packet_free(&p);
    }
    EXPECT_TRUE(queue.empty());
    EXPECT_EQ(queue.bytes(), 0u);
    EXPECT_EQ(queue.pop(), nullptr);
}

TEST(PacketQueueTest, FullAtEitherBound)
{
    struct Case {
        const char* name;
        int size;
        double step;
        size_t packetsWhenFull;
    };
    // 1,000 bytes at most, 2 s at most.
    for (auto& c : std::vector<Case>{{"bytes", 300, 0.01, 4}, {"time", 10, 0.5, 5}}) {
        SCOPED_TRACE(c.name);
        PacketQueue queue(1000, 2.0);
        size_t pushed = 0;
        while (!queue.full() && pushed < 100) ASSERT_TRUE(pushPacket(queue, c.size, double(pushed++) * c.step, 0));
        EXPECT_EQ(pushed, c.packetsWhenFull);
        AVPacket* p = queue.pop();
        av_packet_free(&p);
        EXPECT_FALSE(queue.full());
        queue.clear();
        EXPECT_TRUE(queue.empty());
        EXPECT_EQ(queue.bytes(), 0u);
    }
}

}  // namespace
