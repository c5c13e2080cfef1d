// Streams from the local media server that break: HLS segments refused or cut off, a direct
// stream cut off, and a segment that stalls while the item plays. Pictures are checked against
// ffmpeg's framemd5 of the fixture the streams were cut from.

#include "Platform/Foundation/RunLoop.h"
#include "Platform/Media/PlayerItem.h"
#include "Tests/Platform/Media/ServedClipTest.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace av;

namespace {

class StreamRecoveryTest : public media_test::ServedClipTest {
protected:    std::string hlsUrl() { return base() + "/hls/" + streams.initPlayback("HLS/Clip A", false).playbackId + "/index.m3u8"; }

    size_t requestsOf(const std::string& path) { return server.log().entries(path).size(); }

    // Takes the pictures from the first one on as they are decoded (the item paused), until
    // `count` were taken or the item failed; each must be ffmpeg's picture of its time.
    int takePictures(PlayerItem& item, VideoOutput& out, int first, int count)
    {
        int k = first;
        while (k < first + count && item.status() != PlayerItemStatus::Failed) {
            Time at = Time::withSeconds(k / 25.0, 600), shown;
            if (!fnd::RunLoop::main().runUntil(
                    [&] { return out.hasNewPixelBufferForItemTime(at) || item.status() == PlayerItemStatus::Failed; }, 20))
                break;
            if (item.status() == PlayerItemStatus::Failed) break;
            auto buffer = out.copyPixelBufferForItemTime(at, &shown);
            if (!buffer) break;
            EXPECT_NEAR(shown.seconds(), k / 25.0, 1e-3) << k;
            EXPECT_EQ(media_test::packedMd5(*buffer), reference[size_t(k)].md5) << "picture " << k;
            ++k;
        }
        return k - first;
    }
};

// A segment is asked for three times in all: two failures are ridden out (a cut one read on from
// where it broke), a third fails the item with the segment error.
TEST_F(StreamRecoveryTest, AFailedSegmentIsRetriedTwiceBeforeTheItemFails)
{
    using F = peers::MediaStreams::Failure;
    struct Case {
        const char* name;
        F how;
        int failures;
        bool plays;
    };
    const Case cases[] = {
        {"refused twice", F::Refuse, 2, true},
        {"cut twice", F::Cut, 2, true},
        {"refused three times", F::Refuse, 3, false},
        {"cut three times", F::Cut, 3, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        streams.setSegmentFailures(1, c.failures, c.how);
        auto item = PlayerItem::withURL(hlsUrl());
        auto out = std::make_shared<VideoOutput>();
        item->addOutput(out);
        // Segments 0 and 1 (0 to 4 s) and the start of segment 2.
        int taken = takePictures(*item, *out, 0, 110);
        if (c.plays) {
            EXPECT_EQ(taken, 110);
            EXPECT_EQ(item->status(), PlayerItemStatus::ReadyToPlay);
        } else {
            ASSERT_EQ(item->status(), PlayerItemStatus::Failed);
            ASSERT_TRUE(item->error());
            EXPECT_EQ(item->error()->code, kMediaErrorSegmentMissing) << item->error()->localizedDescription();
            EXPECT_LE(taken, 100);
        }
        const std::string path = "/hls/pb" + std::to_string(&c - cases + 1) + "/seg001.ts";
        EXPECT_EQ(requestsOf(path), 3u);
        item->invalidate();
    }
}

TEST_F(StreamRecoveryTest, ACutDirectStreamReconnectsWhereItBroke)
{
    const std::string id = streams.mapLibraryFile("Movies/Clip A.mp4");
    const auto size = int64_t(std::filesystem::file_size(media_test::mediaFile("Movies/Clip A.mp4")));
    const int64_t cut = size / 2;
    streams.setDirectDropAt(cut);
    auto item = PlayerItem::withURL(base() + "/itemDirectStream?mappedId=" + id);
    auto out = std::make_shared<VideoOutput>();
    item->addOutput(out);
    EXPECT_EQ(takePictures(*item, *out, 0, 250), 250);
    EXPECT_EQ(item->status(), PlayerItemStatus::ReadyToPlay);
    bool resumed = false;
    for (auto& e : server.log().entries("/itemDirectStream"))
        for (auto& [name, value] : e.headers)
            if (name == "Range" && value == "bytes=" + std::to_string(cut) + "-") resumed = true;
    EXPECT_TRUE(resumed) << "no request from byte " << cut;
}

// While a segment stalls the pictures run out; "playbackLikelyToKeepUp" stays true for a moment
// of emptiness and turns false only after a second of it, and true again once the queue is full.
// The stalled segment, broken off, is asked for again and read on where it broke.
TEST_F(StreamRecoveryTest, KeepingUpChangesOnlyAfterTheQueueStayedEmptyOrFilledAgain)
{
    streams.setSegmentHold(1);
    auto item = PlayerItem::withURL(hlsUrl());
    std::vector<bool> announced;
    item->addObserver("playbackLikelyToKeepUp", [&](fnd::Object*, const fnd::Change& c) {
        if (auto* b = std::any_cast<bool>(&c.newValue)) announced.push_back(*b);
    });
    ASSERT_TRUE(fnd::RunLoop::main().runUntil([&] { return announced.size() == 1; }, 20));
    EXPECT_TRUE(announced[0]);
    // The item stays paused (so that no picture is passed over): the output takes every picture
    // as it comes, and the host clock measures how long the queue stays empty.
    auto out = std::make_shared<VideoOutput>();
    item->addOutput(out);
    const Time late = Time::withSeconds(3.6, 600);
    int64_t lastTaken = -1;
    auto drain = [&] {
        Time shown;
        while (auto b = out->copyPixelBufferForItemTime(late, &shown)) lastTaken = std::llround(shown.seconds() * 25);
    };
    // Everything before the stall is taken; the engine waits on the held segment.
    ASSERT_TRUE(fnd::RunLoop::main().runUntil(
        [&] {
            drain();
            return server.gate("segment").waiting() > 0 && item->isPlaybackBufferEmpty() && lastTaken >= 25;
        },
        20))
        << server.gate("segment").waiting() << " " << item->isPlaybackBufferEmpty() << " " << lastTaken;
    // Pictures of packets read before the stall may still be on their way out of the decoder
    // (real time; the clock stays where it is).
    fnd::RunLoop::main().runUntil([&] { drain(); return false; }, 0.3);
    drain();
    ASSERT_TRUE(item->isPlaybackBufferEmpty());
    ASSERT_LT(lastTaken, 80) << "the held half of the segment reached too far";
    struct Step {
        double advance;
        bool keepsUp;
    };
    for (const Step& s : {Step{0, true}, Step{0.5, true}, Step{0.45, true}, Step{0.1, false}}) {
        clock->advance(s.advance);
        EXPECT_EQ(item->isPlaybackLikelyToKeepUp(), s.keepsUp) << "after " << s.advance;
    }
    ASSERT_TRUE(fnd::RunLoop::main().runUntil([&] { return announced.size() == 2; }, 10));
    EXPECT_EQ(announced, (std::vector<bool>{true, false}));

    // The server breaks the held transfer off and answers the next request whole.
    streams.setSegmentHold(-1);
    server.gate("segment").release();
    ASSERT_TRUE(fnd::RunLoop::main().runUntil([&] { return announced.size() == 3; }, 20))
        << int(item->status()) << " " << (item->error() ? item->error()->localizedDescription() : "") << " "
        << requestsOf("/hls/pb1/seg001.ts") << " " << item->isPlaybackBufferEmpty() << item->isPlaybackBufferFull();
    EXPECT_EQ(announced, (std::vector<bool>{true, false, true}));
    EXPECT_EQ(item->status(), PlayerItemStatus::ReadyToPlay);
    // Where the pictures went on: ffmpeg's next pictures, the rest of the segment included.
    EXPECT_EQ(takePictures(*item, *out, int(lastTaken + 1), 110 - int(lastTaken + 1)), 110 - int(lastTaken + 1));
    EXPECT_EQ(requestsOf("/hls/pb1/seg001.ts"), 2u);
}

}  // namespace
