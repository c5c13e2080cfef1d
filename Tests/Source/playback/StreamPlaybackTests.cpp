// Playing from the local media server: a direct stream with byte ranges, and HLS encrypted per
// playback whose key the stream-key protocol answers in process. Pictures are checked against
// ffmpeg's framemd5 of the fixture the streams were cut from.

#include "Platform/Foundation/RunLoop.h"
#include "Platform/Media/PlayerItem.h"
#include "Source/playback/OVKeyURLProtocol.h"
#include "Tests/Platform/Media/ServedClipTest.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace av;

namespace {

class StreamPlaybackTest : public media_test::ServedClipTest {
protected:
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

    // Moves the clock a second at a time until the item fails (bounded).
    void runUntilFailed(PlayerItem& item)
    {
        for (int i = 0; i < 200 && item.status() != PlayerItemStatus::Failed; ++i) {
            clock->advance(1);
            fnd::RunLoop::main().runUntil([&] { return item.status() == PlayerItemStatus::Failed; }, 0.05);
        }
    }
};

TEST_F(StreamPlaybackTest, DirectStreamDecodesAndSeeksWithByteRanges)
{
    const std::string id = streams.mapLibraryFile("Movies/Clip A.mp4");
    auto item = media_test::readyItem(base() + "/itemDirectStream?mappedId=" + id);
    EXPECT_DOUBLE_EQ(item->duration().seconds(), 10.0);
    expectPictures(*item, 0, 5);
    ASSERT_TRUE(media_test::seekExactly(*item, 7.0));
    expectPictures(*item, 175, 5);
    // Back to a part already passed: read again with a range.
    ASSERT_TRUE(media_test::seekExactly(*item, 1.0));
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
    auto item = media_test::readyItem(base() + "/hls/" + pb.playbackId + "/index.m3u8");
    EXPECT_FALSE(item->canStepBackward());
    expectPictures(*item, 0, 10);
    ASSERT_TRUE(media_test::seekExactly(*item, 4.4));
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

namespace {

std::string fileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// The server's segment encryption gives the bytes ffmpeg's own HLS encryption gives for the same
// key and IV. (Given no IV, this ffmpeg writes the first segment's IV, zero, for all segments,
// as its playlist says; the playback tests cover IV = sequence number through the demuxer.)
TEST(MediaStreamsEncryption, MatchesFfmpegsEncryptedSegments)
{
    std::vector<uint8_t> key{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    auto playlist = fileBytes(media_test::mediaFile("Reference/HLS-AES/index.m3u8"));
    ASSERT_NE(playlist.find("IV=0x00000000000000000000000000000000"), std::string::npos);
    for (int n : {0, 1, 4}) {
        char name[16];
        std::snprintf(name, sizeof name, "seg%03d.ts", n);
        auto clear = fileBytes(media_test::mediaFile(std::string("HLS/Clip A/") + name));
        auto expected = fileBytes(media_test::mediaFile(std::string("Reference/HLS-AES/") + name));
        ASSERT_FALSE(clear.empty());
        EXPECT_TRUE(peers::encryptSegment(clear, key, 0) == expected) << name;
    }
}

TEST_F(StreamPlaybackTest, AssetLoadsKeysAsynchronouslyAndCancels)
{
    auto asset = std::make_shared<Asset>(media_test::mediaFile("Movies/Rotated.mp4"));
    bool done = false;
    asset->loadValuesAsynchronously({kAssetKeyPlayable, kAssetKeyDuration, kAssetKeyTracks, kAssetKeyPreferredTransform},
                                    [&] { done = true; });
    EXPECT_EQ(asset->statusOfValueForKey(kAssetKeyDuration), KeyValueStatus::Loading);
    ASSERT_TRUE(fnd::RunLoop::main().runUntil([&] { return done; }, 10));
    for (auto* key : {kAssetKeyPlayable, kAssetKeyDuration, kAssetKeyTracks, kAssetKeyPreferredTransform})
        EXPECT_EQ(asset->statusOfValueForKey(key), KeyValueStatus::Loaded) << key;
    EXPECT_TRUE(asset->isPlayable());
    EXPECT_DOUBLE_EQ(asset->duration().seconds(), 10.0);
    // As ffprobe shows the display matrix of the fixture.
    EXPECT_EQ(asset->preferredTransform(), (AffineTransform{0, -1, 1, 0, 0, 0}));
    EXPECT_EQ(asset->tracksWithMediaType(kMediaTypeVideo).at(0).naturalSize, (gfx::Size{320, 180}));
    fnd::ErrorPtr error;
    EXPECT_EQ(asset->statusOfValueForKey("unknownKey", &error), KeyValueStatus::Failed);

    auto broken = std::make_shared<Asset>(media_test::mediaFile("Movies/Broken.mp4"));
    done = false;
    broken->loadValuesAsynchronously({kAssetKeyPlayable}, [&] { done = true; });
    ASSERT_TRUE(fnd::RunLoop::main().runUntil([&] { return done; }, 10));
    EXPECT_EQ(broken->statusOfValueForKey(kAssetKeyPlayable, &error), KeyValueStatus::Failed);
    EXPECT_TRUE(error);

    // A stream that stalls while opening: cancelling completes at once and ends the loader.
    streams.setSegmentHold(0);
    auto pb = streams.initPlayback("HLS/Clip A", false);
    auto stalled = std::make_shared<Asset>(base() + "/hls/" + pb.playbackId + "/index.m3u8");
    int completions = 0;
    stalled->loadValuesAsynchronously({kAssetKeyTracks}, [&] { ++completions; });
    ASSERT_TRUE(fnd::RunLoop::main().runUntil([&] { return server.gate("segment").waiting() > 0; }, 10));
    stalled->cancelLoading();
    EXPECT_EQ(stalled->statusOfValueForKey(kAssetKeyTracks), KeyValueStatus::Cancelled);
    ASSERT_TRUE(fnd::RunLoop::main().runUntil([&] { return completions == 1; }, 10));
    stalled.reset();  // joins the loader thread, which the cancellation has ended
    fnd::RunLoop::main().runFor(fnd::kDefaultRunLoopMode, 0.05);
    EXPECT_EQ(completions, 1);
}

}  // namespace
