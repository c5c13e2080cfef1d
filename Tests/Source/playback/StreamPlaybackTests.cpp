// Playing from the local media server: a direct stream with byte ranges, and HLS encrypted per
// playback whose key the stream-key protocol answers in process. Pictures are checked against
// ffmpeg's framemd5 of the fixture the streams were cut from.

#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Media/PlayerItem.h"
#include "Source/playback/OVKeyURLProtocol.h"
#include "Tests/Peers/MediaServer/MediaServer.h"
#include "Tests/Peers/MediaServer/MediaStreams.h"
#include "Tests/Platform/Media/MediaTestSupport.h"

#include <gtest/gtest.h>

using namespace av;

namespace {

class StreamPlaybackTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        clock = &fnd::Clock::installManual();
        server.start();
        reference = media_test::readFrameMd5(media_test::mediaFile("Reference/Clip A.nv12.framemd5"));
        ASSERT_EQ(reference.size(), 250u);
    }
    void TearDown() override
    {
        server.stop();
        fnd::Clock::installSystem();
    }

    std::string base() const { return "http://127.0.0.1:" + std::to_string(server.port()); }

    std::shared_ptr<PlayerItem> ready(const std::string& url)
    {
        auto item = PlayerItem::withURL(url);
        EXPECT_TRUE(fnd::RunLoop::main().runUntil([&] { return item->status() != PlayerItemStatus::Unknown; }, 20));
        EXPECT_EQ(item->status(), PlayerItemStatus::ReadyToPlay)
            << (item->error() ? item->error()->localizedDescription() : "");
        return item;
    }

    // Pictures from `first` on at 25 per second match ffmpeg's, with their times.
    void expectPictures(PlayerItem& item, int first, int count)
    {
        auto out = std::make_shared<VideoOutput>();
        item.addOutput(out);
        for (int k = first; k < first + count; ++k) {
            Time at = Time::withSeconds(k / 25.0, 600), shown;
            ASSERT_TRUE(fnd::RunLoop::main().runUntil([&] { return out->hasNewPixelBufferForItemTime(at); }, 10)) << k;
            auto buffer = out->copyPixelBufferForItemTime(at, &shown);
            ASSERT_TRUE(buffer);
            EXPECT_NEAR(shown.seconds(), k / 25.0, 1e-3) << k;
            EXPECT_EQ(media_test::packedMd5(*buffer), reference[size_t(k)].md5) << "picture " << k;
            EXPECT_EQ(buffer->attachment(kYCbCrMatrixAttachmentKey), kYCbCrMatrixITU_R_601);
        }
        item.removeOutput(out);
    }

    bool seek(PlayerItem& item, double to)
    {
        bool done = false;
        item.seekToTime(Time::seekTarget(to), Time::zero(), Time::zero(), [&](bool f) { done = f; });
        return fnd::RunLoop::main().runUntil([&] { return done; }, 10);
    }

    // Moves the clock a second at a time until the item fails (bounded).
    void runUntilFailed(PlayerItem& item)
    {
        for (int i = 0; i < 200 && item.status() != PlayerItemStatus::Failed; ++i) {
            clock->advance(1);
            fnd::RunLoop::main().runUntil([&] { return item.status() == PlayerItemStatus::Failed; }, 0.05);
        }
    }

    fnd::ManualClock* clock = nullptr;
    peers::MediaServer server;
    peers::MediaStreams streams{server, media_test::mediaDir()};
    std::vector<media_test::ReferenceFrame> reference;
};

TEST_F(StreamPlaybackTest, DirectStreamDecodesAndSeeksWithByteRanges)
{
    streams.mapItem("m1", "Movies/Clip A.mp4");
    auto item = ready(base() + "/itemDirectStream?mappedId=m1");
    EXPECT_DOUBLE_EQ(item->duration().seconds(), 10.0);
    expectPictures(*item, 0, 5);
    ASSERT_TRUE(seek(*item, 7.0));
    expectPictures(*item, 175, 5);
    // Back to a part already passed: read again with a range.
    ASSERT_TRUE(seek(*item, 1.0));
    expectPictures(*item, 25, 5);
    bool ranged = false;
    for (auto& e : server.log().entries("/itemDirectStream"))
        for (auto& [name, value] : e.headers)
            if (name == "Range" && value != "bytes=0-") ranged = true;
    EXPECT_TRUE(ranged);
}

TEST_F(StreamPlaybackTest, EncryptedHlsDecodesWithTheKeyFromTheTable)
{
    auto pb = streams.initPlayback("HLS/Clip A", true);
    OVKeyURLProtocol::setKey(fnd::Data(pb.key.begin(), pb.key.end()), pb.encryptionKeyPath);
    auto item = ready(base() + "/hls/" + pb.playbackId + "/index.m3u8");
    EXPECT_FALSE(item->canStepBackward());
    expectPictures(*item, 0, 10);
    ASSERT_TRUE(seek(*item, 4.4));
    expectPictures(*item, 110, 3);
    OVKeyURLProtocol::removeKeyForPath(pb.encryptionKeyPath);
}

TEST_F(StreamPlaybackTest, BrokenStreamsFailTheItemWithAnError)
{
    struct Case {
        const char* name;
        std::function<std::string()> arrange;  // gives the URL
        double seekTo;
        int64_t code;
    };
    std::vector<Case> cases{
        {"unknown key path",
         [&] {
             auto pb = streams.initPlayback("HLS/Clip A", true);
             streams.setKeyPath(pb.playbackId, "nobody");
             return base() + "/hls/" + pb.playbackId + "/index.m3u8";
         },
         -1, kMediaErrorStreamKeyMissing},
        {"missing segment",
         [&] {
             streams.setSegment404(2);
             return base() + "/hls/" + streams.initPlayback("HLS/Clip A", false).playbackId + "/index.m3u8";
         },
         3.9, kMediaErrorSegmentMissing},
        {"server stalls mid-segment",
         [&] {
             streams.setSegment404(-1);
             streams.setSegmentHold(1);
             return base() + "/hls/" + streams.initPlayback("HLS/Clip A", false).playbackId + "/index.m3u8";
         },
         2.5, kMediaErrorTimedOut},
    };
    for (auto& c : cases) {
        auto item = PlayerItem::withURL(c.arrange(), 5);
        fnd::RunLoop::main().runUntil([&] { return item->status() != PlayerItemStatus::Unknown; }, 20);
        if (c.seekTo >= 0 && item->status() == PlayerItemStatus::ReadyToPlay) {
            item->seekToTime(Time::seekTarget(c.seekTo), Time::zero(), Time::zero());
            item->setRate(1);
        }
        runUntilFailed(*item);
        ASSERT_EQ(item->status(), PlayerItemStatus::Failed) << c.name;
        ASSERT_TRUE(item->error()) << c.name;
        EXPECT_EQ(item->error()->code, c.code) << c.name << ": " << item->error()->localizedDescription();
        item->invalidate();  // the engine thread has ended
    }
}

}  // namespace
