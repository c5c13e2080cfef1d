// Player items on the generated media: pictures at their times, seeks, the end, subtitles and
// bad input. Expected pictures come from ffmpeg's framemd5 of the same file; subtitle times
// from the SubRip file the fixture was made from.

#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Media/AudioOutput.h"
#include "Platform/Media/MediaInput.h"
#include "Platform/Media/PlayerItem.h"
#include "Platform/Media/SubtitleText.h"
#include "Tests/Platform/Media/MediaTestSupport.h"
#include "Tests/Support/TestHome.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <unistd.h>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

using namespace av;
using media_test::addedOutput;
using media_test::mediaFile;

namespace {

using media_test::readyItem;
using media_test::seekAndWait;
using media_test::seekExactly;

// Counts the item's did-play-to-end notices while it lives.
class EndCounter {
public:
    explicit EndCounter(const PlayerItem& item)
        : item_(item),
          token_(fnd::NotificationCenter::defaultCenter().observe(kPlayerItemDidPlayToEndTimeNotification, &item,
                                                                  [this](const fnd::Notification&) { ++count; }))
    {
    }
    ~EndCounter() { fnd::NotificationCenter::defaultCenter().remove(token_); }
    EndCounter(const EndCounter&) = delete;
    EndCounter& operator=(const EndCounter&) = delete;

    int count = 0;

    // Neither at its end yet nor failed.
    bool playing() const { return count == 0 && item_.status() == PlayerItemStatus::ReadyToPlay; }
    // Ended once, without an error, at `end` (to 0.15 s).
    void expectEndedAt(double end) const
    {
        EXPECT_EQ(item_.status(), PlayerItemStatus::ReadyToPlay) << (item_.error() ? item_.error()->localizedDescription() : "");
        EXPECT_EQ(count, 1);
        EXPECT_NEAR(item_.currentTime().seconds(), end, 0.15);
    }

private:
    const PlayerItem& item_;
    fnd::NotificationCenter::Token token_;
};

class PlayerItemTest : public ::testing::Test {
protected:
    void SetUp() override { clock = &fnd::Clock::installManual(); }
    void TearDown() override { fnd::Clock::installSystem(); }

    // Waits for the picture due at `t` and takes it.
    PixelBufferPtr take(VideoOutput& out, double t, Time* shown)
    {
        Time at = Time::withSeconds(t, 600);
        EXPECT_TRUE(fnd::RunLoop::main().runUntil([&] { return out.hasNewPixelBufferForItemTime(at); }, 10)) << t;
        return out.copyPixelBufferForItemTime(at, shown);
    }

    // Steps `item` by `count` pictures: the output shows the reference picture `want` at its time,
    // which is the item's time.
    static void stepShows(PlayerItem& item, VideoOutput& out, int64_t count, const media_test::ReferenceFrame& want)
    {
        SCOPED_TRACE("a step of " + std::to_string(count));
        item.stepByCount(count);
        const double t = want.pts / 25.0;
        Time shown;
        PixelBufferPtr buffer;
        ASSERT_TRUE(fnd::RunLoop::main().runUntil(
            [&] {
                if (auto b = out.copyPixelBufferForItemTime(Time::withSeconds(t, 600), &shown)) buffer = b;
                return buffer && std::abs(shown.seconds() - t) < 1e-6;
            },
            10))
            << item.currentTime().seconds();
        EXPECT_NEAR(item.currentTime().seconds(), t, 1e-6);
        EXPECT_EQ(media_test::packedMd5(*buffer), want.md5);
    }

    // Switches the item's sound tracks off.
    static void disableSound(PlayerItem& item)
    {
        for (auto& t : item.tracks())
            if (t.assetTrack.mediaType == kMediaTypeAudio) item.setTrackEnabled(t.assetTrack.trackID, false);
    }

    fnd::ManualClock* clock = nullptr;
};

TEST_F(PlayerItemTest, FileDecodesEveryPictureAtItsTimeWithTheMatrix)
{
    auto reference = media_test::readFrameMd5(mediaFile("Reference/Clip A.nv12.framemd5"));
    ASSERT_EQ(reference.size(), 250u);
    auto item = readyItem(mediaFile("Movies/Clip A.mp4"));
    EXPECT_DOUBLE_EQ(item->duration().seconds(), 10.0);
    EXPECT_EQ(item->presentationSize(), (gfx::Size{320, 180}));
    std::vector<std::string> types;
    for (auto& t : item->tracks()) types.push_back(t.assetTrack.mediaType);
    EXPECT_EQ(types, (std::vector<std::string>{kMediaTypeVideo, kMediaTypeAudio, kMediaTypeText}));
    auto legible = item->mediaSelectionGroupForMediaCharacteristic(kMediaCharacteristicLegible);
    ASSERT_TRUE(legible);
    ASSERT_EQ(legible->options.size(), 1u);
    EXPECT_EQ(legible->options[0].languageCode, "ger");
    EXPECT_EQ(legible->options[0].displayName, "German");

    auto out = addedOutput(*item);
    item->setRate(1);
    for (int k = 0; k < 60; ++k) {
        Time shown;
        auto buffer = take(*out, k / 25.0, &shown);
        ASSERT_TRUE(buffer) << k;
        EXPECT_NEAR(shown.seconds(), reference[k].pts / 25.0, 1e-6);
        EXPECT_EQ(media_test::packedMd5(*buffer), reference[k].md5) << "picture " << k;
        EXPECT_EQ(buffer->pixelFormatType(), 875704438u);
        EXPECT_EQ(buffer->attachment(kYCbCrMatrixAttachmentKey), kYCbCrMatrixITU_R_601);
        EXPECT_FALSE(out->hasNewPixelBufferForItemTime(Time::withSeconds(k / 25.0, 600)));
        clock->advance(0.04);
        EXPECT_NEAR(out->itemTimeForHostTime(fnd::Clock::hostTime()).seconds(), (k + 1) / 25.0, 1e-6);
    }
}

class OutputRecorder : public VideoOutputDelegate {
public:
    void outputMediaDataWillChange(VideoOutput&) override { ++willChange; }
    void outputSequenceWasFlushed(VideoOutput&) override { ++flushed; }
    int willChange = 0, flushed = 0;
};

TEST_F(PlayerItemTest, AccurateAndKeyFrameSeeksLandWhereTheToleranceAllows)
{
    auto reference = media_test::readFrameMd5(mediaFile("Reference/Clip A.nv12.framemd5"));
    auto item = readyItem(mediaFile("Movies/Clip A.mp4"));
    auto out = std::make_shared<VideoOutput>();
    auto notices = std::make_shared<OutputRecorder>();
    out->setDelegate(notices, fnd::DispatchQueue::serial("videoOutputQueue"));
    item->addOutput(out);

    std::vector<std::pair<int, bool>> completions;
    // A seek interrupted by a later one completes once, unfinished.
    item->seekToTime(Time::seekTarget(7.0), Time::zero(), Time::zero(), [&](bool f) { completions.push_back({1, f}); });
    item->seekToTime(Time::seekTarget(3.52), Time::zero(), Time::zero(), [&](bool f) { completions.push_back({2, f}); });
    ASSERT_TRUE(fnd::RunLoop::main().runUntil([&] { return completions.size() == 2; }, 10));
    EXPECT_EQ(completions, (std::vector<std::pair<int, bool>>{{1, false}, {2, true}}));
    EXPECT_TRUE(fnd::RunLoop::main().runUntil([&] { return notices->flushed >= 1; }, 5));
    EXPECT_NEAR(item->currentTime().seconds(), 3.52, 1e-6);
    Time shown;
    auto buffer = take(*out, 3.52, &shown);
    ASSERT_TRUE(buffer);
    EXPECT_NEAR(shown.seconds(), 3.52, 1e-6);
    EXPECT_EQ(media_test::packedMd5(*buffer), reference[88].md5);

    // The nearest key frame (one every 25 pictures) will do; the first new picture is announced.
    out->requestNotificationOfMediaDataChangeWithAdvanceInterval(0.03);
    bool done = false;
    item->seekToTime(Time::seekTarget(3.52), [&](bool f) { done = f; });
    ASSERT_TRUE(fnd::RunLoop::main().runUntil([&] { return done; }, 10));
    double landed = item->currentTime().seconds();
    EXPECT_TRUE(std::abs(landed - 3.0) < 1e-6 || std::abs(landed - 4.0) < 1e-6) << landed;
    buffer = take(*out, landed, &shown);
    ASSERT_TRUE(buffer);
    EXPECT_TRUE(fnd::RunLoop::main().runUntil([&] { return notices->willChange == 1; }, 5));
    EXPECT_EQ(media_test::packedMd5(*buffer), reference[size_t(std::lround(landed * 25))].md5);

    // Playing on from near the end posts the end once.
    EndCounter ended(*item);
    ASSERT_TRUE(seekExactly(*item, 9.8));
    item->setRate(1);
    clock->advance(0.5);
    EXPECT_TRUE(fnd::RunLoop::main().runUntil([&] { return ended.count > 0; }, 10));
    clock->advance(0.5);
    fnd::RunLoop::main().runFor(fnd::kDefaultRunLoopMode, 0.1);
    EXPECT_EQ(ended.count, 1);
    EXPECT_NEAR(item->currentTime().seconds(), 10.0, 0.05);
}

// Pictures of files as other encoders make them: B-frames (decoded out of order) and a variable
// frame rate (six pictures of every ten, at their own times), each picture at its own time with
// ffmpeg's checksum.
TEST_F(PlayerItemTest, BFramesAndAVariableRateGiveEveryPictureAtItsTime)
{
    for (const char* name : {"B-Frames", "Variable Rate"}) {
        SCOPED_TRACE(name);
        auto reference = media_test::readFrameMd5(mediaFile(std::string("Reference/") + name + ".nv12.framemd5"));
        ASSERT_GT(reference.size(), 50u);
        auto item = readyItem(mediaFile(std::string("Real/") + name + ".mp4"));
        auto out = addedOutput(*item);
        item->setRate(1);
        double now = 0;
        for (size_t k = 0; k < reference.size(); ++k) {
            double t = reference[k].pts / 25.0;
            clock->advance(t - now);
            now = t;
            Time shown;
            auto buffer = take(*out, t, &shown);
            ASSERT_TRUE(buffer) << k;
            EXPECT_NEAR(shown.seconds(), t, 1e-6) << k;
            EXPECT_EQ(media_test::packedMd5(*buffer), reference[k].md5) << "picture " << k;
        }
    }
}

// Steps go from picture to picture by the pictures' own times, across the gaps of a variable
// frame rate.
// 10-bit pictures large enough to be converted in bands on several threads give ffmpeg's own pictures, and carry
// the BT.2020 matrix the stream states: those that reach the display through linear light (here PQ) keep their
// 10 bits (ffmpeg's p010le), a standard-range BT.709 one becomes 8-bit NV12.
TEST_F(PlayerItemTest, TenBitHevcBecomesFfmpegsPicturesWithItsMatrix)
{
    struct Case {
        std::string file, pixelFormat;
        uint32_t type;
        const char* matrix;
    };
    const std::string sdr = media_test::makeWithFfmpeg(
        "hevc_10bit_sdr.mp4", "-f lavfi -i testsrc2=size=1280x720:rate=25:duration=0.4 -c:v libx265 -preset ultrafast "
                              "-x265-params log-level=error -pix_fmt yuv420p10le -colorspace bt709 -color_primaries bt709 "
                              "-color_trc bt709");
    ASSERT_FALSE(sdr.empty());
    for (const Case& c : {Case{mediaFile("Real/HEVC 10-bit.mp4"), "p010le", kPixelFormat420YpCbCr10BiPlanarVideoRange,
                               kYCbCrMatrixITU_R_2020},
                          Case{sdr, "nv12", kPixelFormat420YpCbCr8BiPlanarVideoRange, kYCbCrMatrixITU_R_709}}) {
        SCOPED_TRACE(c.file);
        // The tool's sums are written where this process alone writes: beside the shared media file, a
        // second run of the suite at the same time would rewrite them under this one.
        const std::string md5s = ::testing::TempDir() + "ten-bit-" + std::to_string(::getpid()) + "." + c.pixelFormat +
                                 ".framemd5";
        ASSERT_EQ(std::system(("ffmpeg -nostdin -v error -y -i '" + c.file + "' -map 0:v:0 -pix_fmt " + c.pixelFormat +
                               " -f framemd5 '" + md5s + "'")
                                  .c_str()),
                  0);
        auto reference = media_test::readFrameMd5(md5s);
        std::remove(md5s.c_str());
        ASSERT_GE(reference.size(), 10u);
        auto item = readyItem(c.file);
        EXPECT_EQ(item->presentationSize(), (gfx::Size{1280, 720}));
        auto out = addedOutput(*item);
        for (size_t k = 0; k < reference.size(); ++k) {
            Time shown;
            auto buffer = take(*out, double(reference[k].pts) / 25, &shown);
            ASSERT_TRUE(buffer) << k;
            EXPECT_EQ(media_test::packedMd5(*buffer), reference[k].md5) << "picture " << k;
            EXPECT_EQ(buffer->pixelFormatType(), c.type);
            EXPECT_EQ(buffer->attachment(kYCbCrMatrixAttachmentKey), c.matrix);
        }
    }
}

// Interlaced pictures are deinterlaced as ffmpeg's bwdif does it (their fields differ, so the
// result differs from the woven pictures); forced, so is every picture of a progressive file,
// from the next picture on when forced while playing.
TEST_F(PlayerItemTest, InterlacedOrForcedPicturesAreDeinterlacedAsBwdifDoes)
{
    struct Case {
        const char* file;
        const char* reference;
        bool force;
        size_t pictures;
    };
    const Case cases[] = {
        {"Real/Interlaced.mp4", "Reference/Interlaced.bwdif.nv12.framemd5", false, 50},
        {"Real/B-Frames.mp4", "Reference/B-Frames.bwdif.nv12.framemd5", true, 100},
        {"Real/B-Frames.mp4", "Reference/B-Frames.nv12.framemd5", false, 100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reference);
        auto reference = media_test::readFrameMd5(mediaFile(c.reference));
        ASSERT_EQ(reference.size(), c.pictures);
        PlayerItemStart start;
        start.forceDeinterlacing = c.force;
        auto item = PlayerItem::withURL(mediaFile(c.file), PlayerItem::kDefaultTimeout, start);
        EXPECT_EQ(item->forceDeinterlacing(), c.force);
        auto out = addedOutput(*item);
        for (size_t k = 0; k < reference.size(); ++k) {
            Time shown;
            auto buffer = take(*out, double(reference[k].pts) / 25, &shown);
            ASSERT_TRUE(buffer) << k;
            EXPECT_NEAR(shown.seconds(), double(reference[k].pts) / 25, 1e-3) << k;
            EXPECT_EQ(media_test::packedMd5(*buffer), reference[k].md5) << "picture " << k;
        }
    }
    // The woven pictures are not what the deinterlacer gives.
    auto woven = media_test::readFrameMd5(mediaFile("Reference/Interlaced.nv12.framemd5"));
    auto deinterlaced = media_test::readFrameMd5(mediaFile("Reference/Interlaced.bwdif.nv12.framemd5"));
    ASSERT_EQ(woven.size(), deinterlaced.size());
    EXPECT_NE(woven[10].md5, deinterlaced[10].md5);

    // Forced while the pictures come: the ones decoded after it are deinterlaced.
    auto plain = media_test::readFrameMd5(mediaFile("Reference/B-Frames.nv12.framemd5"));
    auto forced = media_test::readFrameMd5(mediaFile("Reference/B-Frames.bwdif.nv12.framemd5"));
    auto item = readyItem(mediaFile("Real/B-Frames.mp4"));
    auto out = addedOutput(*item);
    Time shown;
    auto first = take(*out, 0, &shown);
    ASSERT_TRUE(first);
    EXPECT_EQ(media_test::packedMd5(*first), plain[0].md5);
    item->setForceDeinterlacing(true);
    ASSERT_TRUE(seekAndWait(*item, Time::withSeconds(2.0, 600)));
    auto later = take(*out, 2.0, &shown);
    ASSERT_TRUE(later);
    EXPECT_EQ(media_test::packedMd5(*later), forced[50].md5);
}

TEST_F(PlayerItemTest, SteppingAVariableRateGoesToTheNextPictureWhateverItsDistance)
{
    auto reference = media_test::readFrameMd5(mediaFile("Reference/Variable Rate.nv12.framemd5"));
    auto item = readyItem(mediaFile("Real/Variable Rate.mp4"));
    auto out = addedOutput(*item);
    // Picture 5 (0.20 s) is followed by picture 6 at 0.40 s.
    ASSERT_TRUE(seekExactly(*item, 0.2));
    Time shown;
    ASSERT_TRUE(take(*out, 0.2, &shown));
    ASSERT_NEAR(shown.seconds(), 0.2, 1e-6);
    struct Step {
        int64_t count;
        size_t picture;
    };
    for (auto& step : std::vector<Step>{{1, 6}, {-1, 5}, {2, 7}, {-3, 4}, {7, 11}}) {
        // Paused on a picture, the engine has decoded the next ones: their times are known.
        ASSERT_TRUE(fnd::RunLoop::main().runUntil([&] { return item->isPlaybackBufferFull(); }, 10));
        ASSERT_NO_FATAL_FAILURE(stepShows(*item, *out, step.count, reference[step.picture]));
    }
}

// Steps back across the key frame a seek landed on: the pictures before it were never decoded
// since the seek, and the ones the opening decoded at the start are no neighbours of it.
TEST_F(PlayerItemTest, SteppingBackPastTheSeeksKeyFrameSkipsNoPictures)
{
    auto reference = media_test::readFrameMd5(mediaFile("Reference/Clip A.nv12.framemd5"));
    auto item = readyItem(mediaFile("Movies/Clip A.mp4"));
    auto out = addedOutput(*item);
    // The opening decodes the first pictures; then a seek to the key frame at 4 s.
    ASSERT_TRUE(fnd::RunLoop::main().runUntil([&] { return item->isPlaybackBufferFull(); }, 10));
    ASSERT_TRUE(seekExactly(*item, 4.0));
    Time shown;
    ASSERT_TRUE(take(*out, 4.0, &shown));
    ASSERT_TRUE(fnd::RunLoop::main().runUntil([&] { return item->isPlaybackBufferFull(); }, 10));
    stepShows(*item, *out, -3, reference[97]);  // picture 97, at 3.88 s
}

// The asset's load opens the file once; the first item made from the loaded asset reads on from
// there (its first pictures are the file's), a second item opens its own.
TEST_F(PlayerItemTest, AnItemOfALoadedAssetReadsTheInputItsLoadOpened)
{
    auto reference = media_test::readFrameMd5(mediaFile("Reference/Clip A.nv12.framemd5"));
    const int64_t before = detail::Input::openCount();
    auto asset = std::make_shared<Asset>(mediaFile("Movies/Clip A.mp4"));
    bool loaded = false;
    asset->loadValuesAsynchronously({kAssetKeyPlayable}, [&] { loaded = true; });
    ASSERT_TRUE(fnd::RunLoop::main().runUntil([&] { return loaded; }, 20));
    EXPECT_EQ(detail::Input::openCount() - before, 1);
    auto item = PlayerItem::withAsset(asset);
    ASSERT_TRUE(fnd::RunLoop::main().runUntil([&] { return item->status() == PlayerItemStatus::ReadyToPlay; }, 20));
    auto out = addedOutput(*item);
    item->setRate(1);
    for (int k = 0; k < 3; ++k) {
        Time shown;
        auto buffer = take(*out, k / 25.0, &shown);
        ASSERT_TRUE(buffer);
        EXPECT_EQ(media_test::packedMd5(*buffer), reference[size_t(k)].md5) << k;
        clock->advance(0.04);
    }
    EXPECT_EQ(detail::Input::openCount() - before, 1);
    auto second = PlayerItem::withAsset(asset);
    ASSERT_TRUE(fnd::RunLoop::main().runUntil([&] { return second->status() == PlayerItemStatus::ReadyToPlay; }, 20));
    EXPECT_EQ(detail::Input::openCount() - before, 2);
}

// The load chooses the sound output (opening its device) on its own thread before it reports, so that
// the item the main thread makes from the loaded asset finds it chosen; a load that cannot open the
// resource leaves it alone.
TEST_F(PlayerItemTest, AnAssetsLoadChoosesTheSoundOutputBeforeItReports)
{
    struct Case {
        std::string path;
        bool opens;
    };
    for (const Case& c : {Case{mediaFile("Movies/Clip A.mp4"), true}, Case{mediaFile("Movies/No Such Clip.mp4"), false}}) {
        AudioOutput::resetForTesting();
        auto asset = std::make_shared<Asset>(c.path);
        std::optional<bool> chosenWhenReported;
        asset->loadValuesAsynchronously({kAssetKeyPlayable},
                                        [&] { chosenWhenReported = AudioOutput::sharedIfChosen() != nullptr; });
        ASSERT_TRUE(fnd::RunLoop::main().runUntil([&] { return chosenWhenReported.has_value(); }, 20)) << c.path;
        EXPECT_EQ(*chosenWhenReported, c.opens) << c.path;
        EXPECT_EQ(asset->statusOfValueForKey(kAssetKeyPlayable),
                  c.opens ? KeyValueStatus::Loaded : KeyValueStatus::Failed) << c.path;
    }
    AudioOutput::resetForTesting();
}

// An accurate seek decodes from the key frame before its target (one a second here) but converts
// only the pictures it will show.
TEST_F(PlayerItemTest, PicturesBeforeAnAccurateSeeksTargetAreNotConverted)
{
    auto reference = media_test::readFrameMd5(mediaFile("Reference/Clip A.nv12.framemd5"));
    auto item = readyItem(mediaFile("Movies/Clip A.mp4"));
    // Without its sound the engine stops reading at a full picture queue (sound behind its lead
    // would have it queue more pictures), so nothing is converted after the count is taken but
    // what the seek brings.
    disableSound(*item);
    auto out = addedOutput(*item);
    ASSERT_TRUE(fnd::RunLoop::main().runUntil([&] { return item->isPlaybackBufferFull(); }, 10));
    // The engine may have read on for the sound before it was switched off, a picture still on
    // its way: a first seek starts the queue afresh, filled by the pictures alone.
    ASSERT_TRUE(seekAndWait(*item, Time::seekTarget(5), [&] { return item->isPlaybackBufferFull(); }));
    const int64_t before = item->picturesConverted();
    ASSERT_TRUE(seekExactly(*item, 9.96));
    Time shown;
    auto buffer = take(*out, 9.96, &shown);
    ASSERT_TRUE(buffer);
    EXPECT_EQ(media_test::packedMd5(*buffer), reference[249].md5);
    // Picture 249 is the last: 24 pictures from the key frame at 9 s were decoded and dropped.
    EXPECT_EQ(item->picturesConverted() - before, 1);
}

// The clock jumps two seconds past the queued pictures while playing: the pictures decoded more
// than a quarter second after their end are neither converted nor shown but counted, at most twelve in a row (one
// in thirteen still shows under a load that makes every picture late), and the picture due then
// is the right one.
TEST_F(PlayerItemTest, PicturesDecodedAfterTheirTimeAreDroppedUnconvertedAndCounted)
{
    auto reference = media_test::readFrameMd5(mediaFile("Reference/Clip A.nv12.framemd5"));
    auto item = readyItem(mediaFile("Movies/Clip A.mp4"));
    // The host clock alone, and a reading that stops at a full queue of pictures.
    disableSound(*item);
    auto out = addedOutput(*item);
    ASSERT_TRUE(seekAndWait(*item, Time::zero(), [&] { return item->isPlaybackBufferFull(); }));
    EXPECT_EQ(item->picturesDroppedLate(), 0);
    const int64_t converted = item->picturesConverted();
    item->setRate(1);
    clock->advance(2.0);
    // The pictures due go as they come, up to the one due at 2 s.
    PixelBufferPtr buffer;
    double shown = -1;
    ASSERT_TRUE(fnd::RunLoop::main().runUntil(
        [&] {
            Time at;
            if (auto b = out->copyPixelBufferForItemTime(Time::withSeconds(2.0, 600), &at)) {
                buffer = b;
                shown = at.seconds();
            }
            return shown >= 2.0 - 1e-6;
        },
        10))
        << shown;
    EXPECT_NEAR(shown, 2.0, 1e-6);
    EXPECT_EQ(media_test::packedMd5(*buffer), reference[50].md5);
    // Pictures 4...42 (0.16 s to 1.68 s) end more than a quarter second before 2 s: three times
    // 12 dropped and one shown.
    EXPECT_GE(item->picturesDroppedLate(), 34);
    EXPECT_LE(item->picturesDroppedLate(), 36);
    // Those shown in between, the 8 up to 2 s and at most a queue of 4 after it.
    EXPECT_LE(item->picturesConverted() - converted, 4 + 8 + 4);
    item->setRate(0);
}

// Completions are told on the main thread: a seek the engine has landed, replaced before that
// was told, answers unfinished like one the engine never finished.
TEST_F(PlayerItemTest, ASeekLandedButNotYetToldAnswersUnfinishedWhenReplaced)
{
    auto item = readyItem(mediaFile("Movies/Clip A.mp4"));
    auto out = addedOutput(*item);
    std::vector<std::pair<int, bool>> completions;
    item->seekToTime(Time::seekTarget(7.0), Time::zero(), Time::zero(), [&](bool f) { completions.push_back({1, f}); });
    // Without turning the main loop: the engine lands (its first picture at 7 s waits) while its
    // completion cannot be told yet.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!out->hasNewPixelBufferForItemTime(Time::seekTarget(7.0)) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(out->hasNewPixelBufferForItemTime(Time::seekTarget(7.0)));
    EXPECT_TRUE(completions.empty());
    item->seekToTime(Time::seekTarget(3.52), Time::zero(), Time::zero(), [&](bool f) { completions.push_back({2, f}); });
    ASSERT_TRUE(fnd::RunLoop::main().runUntil([&] { return completions.size() == 2; }, 10));
    EXPECT_EQ(completions, (std::vector<std::pair<int, bool>>{{1, false}, {2, true}}));
    // A seek told before the next one is asked for keeps its answer.
    item->seekToTime(Time::seekTarget(5.0), Time::zero(), Time::zero(), [&](bool f) { completions.push_back({3, f}); });
    ASSERT_TRUE(fnd::RunLoop::main().runUntil([&] { return completions.size() == 3; }, 10));
    item->seekToTime(Time::seekTarget(6.0), Time::zero(), Time::zero(), [&](bool f) { completions.push_back({4, f}); });
    ASSERT_TRUE(fnd::RunLoop::main().runUntil([&] { return completions.size() == 4; }, 10));
    EXPECT_EQ(completions[2], (std::pair<int, bool>{3, true}));
    EXPECT_EQ(completions[3], (std::pair<int, bool>{4, true}));
}

TEST_F(PlayerItemTest, ReadinessSizeTracksAndKeepingUpAreAnnouncedOnMain)
{
    for (const char* file : {"Movies/Clip A.mp4", "Movies/Audio Only.m4a"}) {
        SCOPED_TRACE(file);
        auto item = PlayerItem::withURL(mediaFile(file));
        std::vector<std::string> seen;
        for (const char* key : {"status", "presentationSize", "tracks", "playbackLikelyToKeepUp"})
            item->addObserver(key, [&seen, key](fnd::Object*, const fnd::Change& c) {
                EXPECT_TRUE(fnd::RunLoop::isMainThread());
                std::string entry = key;
                if (auto* size = std::any_cast<gfx::Size>(&c.newValue)) entry += " " + std::to_string(int(size->width));
                if (auto* tracks = std::any_cast<std::vector<PlayerItemTrack>>(&c.newValue))
                    entry += " " + std::to_string(tracks->size());
                if (auto* b = std::any_cast<bool>(&c.newValue)) entry += *b ? " yes" : " no";
                seen.push_back(entry);
            });
        ASSERT_TRUE(fnd::RunLoop::main().runUntil([&] { return seen.size() == 4; }, 20));
        bool video = std::string(file).find("Clip") != std::string::npos;
        EXPECT_EQ(seen, (std::vector<std::string>{"status", video ? "presentationSize 320" : "presentationSize 0",
                                                  video ? "tracks 3" : "tracks 1", "playbackLikelyToKeepUp yes"}));
        // A seek empties what was decoded until the first new picture (or sound) arrives; a
        // moment of emptiness is no reason to announce a change.
        ASSERT_TRUE(seekExactly(*item, 5.0));
        fnd::RunLoop::main().runFor(fnd::kDefaultRunLoopMode, 0.1);
        EXPECT_EQ(seen.size(), 4u);
        EXPECT_TRUE(item->isPlaybackLikelyToKeepUp());
    }
}

TEST_F(PlayerItemTest, SteppingMovesWholePicturesFromTheOneShowing)
{
    auto reference = media_test::readFrameMd5(mediaFile("Reference/Clip A.nv12.framemd5"));
    auto item = readyItem(mediaFile("Movies/Clip A.mp4"));
    EXPECT_TRUE(item->canStepBackward());
    auto out = addedOutput(*item);
    ASSERT_TRUE(seekExactly(*item, 3.52));
    Time shown;
    ASSERT_TRUE(take(*out, 3.52, &shown));
    // Play on to the middle of picture 88's time and pause there.
    item->setRate(1);
    clock->advance(0.035);
    item->setRate(0);

    struct Step {
        int64_t count;
        size_t picture;
    };
    for (auto& step : std::vector<Step>{{1, 89}, {-2, 87}, {3, 90}, {-100, 0}})
        ASSERT_NO_FATAL_FAILURE(stepShows(*item, *out, step.count, reference[step.picture]));
}

TEST_F(PlayerItemTest, SizesAndTracksOfOtherFixtures)
{
    struct Case {
        const char* file;
        gfx::Size size;
        std::vector<std::string> types;
    };
    for (auto& c : std::vector<Case>{{"Movies/Anamorphic.mp4", {720, 540}, {kMediaTypeVideo, kMediaTypeAudio}},
                                     {"Real/Shape In Stream.mp4", {720, 540}, {kMediaTypeVideo}},
                                     {"Movies/Audio Only.m4a", {0, 0}, {kMediaTypeAudio}},
                                     {"Movies/Legacy.avi", {320, 180}, {kMediaTypeVideo, kMediaTypeAudio}}}) {
        auto item = readyItem(mediaFile(c.file));
        EXPECT_EQ(item->presentationSize(), c.size) << c.file;
        std::vector<std::string> types;
        for (auto& t : item->tracks()) types.push_back(t.assetTrack.mediaType);
        EXPECT_EQ(types, c.types) << c.file;
    }
}

// A clip filmed upright on a phone: 1280 x 720 pictures with a display matrix that turns them a
// quarter round. The item is presented at the turned size (9:16), as the ffmpeg tool shows it.
TEST_F(PlayerItemTest, AnUprightPhoneClipIsPresentedAtItsTurnedSize)
{
    const std::string flat = media_test::makeWithFfmpeg(
        "Flat.mp4", "-f lavfi -i testsrc2=size=1280x720:rate=25 -t 1 -c:v libx264 -preset ultrafast -pix_fmt yuv420p");
    ASSERT_FALSE(flat.empty());
    // The matrix is written on a copy (an encoding drops it); either way round, as phones write it.
    for (const char* turn : {"90", "270"}) {
        SCOPED_TRACE(turn);
        const std::string clip = media_test::makeWithFfmpeg(
            std::string("Upright ") + turn + ".mp4", "-i '" + flat + "' -c copy -metadata:s:v rotate=" + turn);
        ASSERT_FALSE(clip.empty());
        auto item = readyItem(clip);
        const gfx::Size size = item->presentationSize();
        ASSERT_GT(size.height, 0);
        EXPECT_NEAR(size.width / size.height, 9.0 / 16.0, 0.03 * 9.0 / 16.0);
        EXPECT_EQ(size, (gfx::Size{720, 1280}));
        // Decoding the pictures agrees.
        auto out = addedOutput(*item);
        Time shown;
        auto first = take(*out, 0, &shown);
        ASSERT_TRUE(first);
        EXPECT_EQ(first->width(), 1280);
        EXPECT_EQ(item->presentationSize(), (gfx::Size{720, 1280}));
    }
}

// A stream whose pictures change size part-way (a transport stream of a 320 x 180 part and then a
// 1024 x 576 one, opened as the first describes it): the item's size follows the decoded pictures
// and is announced on main.
TEST_F(PlayerItemTest, ThePresentationSizeFollowsTheDecodedPictures)
{
    const std::string small = media_test::makeWithFfmpeg(
        "Small.ts", "-f lavfi -i testsrc2=size=320x180:rate=25 -t 1 -c:v libx264 -preset ultrafast -pix_fmt yuv420p");
    const std::string large = media_test::makeWithFfmpeg(
        "Large.ts", "-f lavfi -i testsrc2=size=1024x576:rate=25 -t 1 -c:v libx264 -preset ultrafast -pix_fmt yuv420p "
                    "-output_ts_offset 1");
    ASSERT_FALSE(small.empty());
    ASSERT_FALSE(large.empty());
    const std::string joined = small.substr(0, small.rfind('/')) + "/Joined.ts";
    {
        std::ofstream out(joined, std::ios::binary);
        for (const auto& part : {small, large}) {
            std::ifstream in(part, std::ios::binary);
            out << in.rdbuf();
        }
    }
    auto item = readyItem(joined);
    EXPECT_EQ(item->presentationSize(), (gfx::Size{320, 180}));
    std::vector<gfx::Size> announced;
    item->addObserver("presentationSize", [&](fnd::Object*, const fnd::Change& c) {
        EXPECT_TRUE(fnd::RunLoop::isMainThread());
        if (auto* size = std::any_cast<gfx::Size>(&c.newValue)) announced.push_back(*size);
    });
    auto out = addedOutput(*item);
    item->setRate(1);
    PixelBufferPtr last;
    double shownAt = -1;
    ASSERT_TRUE(fnd::RunLoop::main().runUntil(
        [&] {
            Time at;
            if (auto b = out->copyPixelBufferForItemTime(item->currentTime(), &at)) {
                last = b;
                shownAt = at.seconds();
            }
            if (last && last->width() == 1024) return true;
            // The test's clock moves on once the picture due now is out. Run ahead of a slow
            // machine, it also ran past the reads' deadlines, which are kept on the same clock,
            // and the item failed as timed out before its first picture.
            if (shownAt >= item->currentTime().seconds() - 0.04 - 1e-6) clock->advance(0.04);
            return false;
        },
        30))
        << "at " << item->currentTime().seconds() << " s, " << item->picturesConverted() << " converted, "
        << item->picturesDroppedLate() << " dropped late, last width " << (last ? last->width() : 0)
        << ", status " << int(item->status()) << " " << (item->error() ? item->error()->localizedDescription() : "");
    EXPECT_EQ(item->presentationSize(), (gfx::Size{1024, 576}));
    ASSERT_TRUE(fnd::RunLoop::main().runUntil([&] { return !announced.empty(); }, 10));
    EXPECT_EQ(announced.back(), (gfx::Size{1024, 576}));
}

// A local file named by a file URL: spaces and accented letters stand as percent escapes of
// their UTF-8 bytes.
TEST_F(PlayerItemTest, FileUrlsWithEscapesOpenTheFileTheyName)
{
    namespace fs = std::filesystem;
    const std::string folder = testing_support::testHome() + "/Stored Files";
    fs::create_directories(folder);
    // "Clip été 1.mp4", the accents precomposed (U+00E9).
    fs::copy_file(mediaFile("Movies/Clip A.mp4"), folder + "/Clip \xC3\xA9t\xC3\xA9 1.mp4",
                  fs::copy_options::overwrite_existing);
    auto escape = [](const std::string& path) {
        static const char* hex = "0123456789ABCDEF";
        std::string out;
        for (unsigned char c : path) {
            if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
                out += char(c);
            } else {
                out += '%';
                out += hex[c >> 4];
                out += hex[c & 15];
            }
        }
        return out;
    };
    const std::string url = "file://" + escape(testing_support::testHome()) + "/Stored%20Files/Clip%20%C3%A9t%C3%A9%201.mp4";
    auto item = readyItem(url);
    EXPECT_EQ(item->presentationSize(), (gfx::Size{320, 180}));

    // The same file with the escapes written in lower case, and through "localhost".
    auto lower = readyItem("file://localhost" + escape(testing_support::testHome()) +
                           "/Stored%20Files/Clip%20%c3%a9t%c3%a9%201.mp4");
    EXPECT_EQ(lower->presentationSize(), (gfx::Size{320, 180}));

    // An escape that names no such file still fails as a file that cannot be opened.
    auto missing = PlayerItem::withURL("file://" + escape(testing_support::testHome()) + "/Stored%20Files/Clip%2520A.mp4");
    ASSERT_TRUE(fnd::RunLoop::main().runUntil([&] { return missing->status() != PlayerItemStatus::Unknown; }, 20));
    EXPECT_EQ(missing->status(), PlayerItemStatus::Failed);
}

TEST_F(PlayerItemTest, AudioAloneIsPacedByTheClockToItsEnd)
{
    auto item = readyItem(mediaFile("Movies/Audio Only.m4a"));
    EndCounter ended(*item);
    item->setRate(1);
    for (int i = 0; i < 9; ++i) {
        clock->advance(1);
        fnd::RunLoop::main().runUntil([] { return false; }, 0.02);  // real time only
    }
    EXPECT_EQ(ended.count, 0);
    EXPECT_NEAR(item->currentTime().seconds(), 9.0, 1e-3);
    clock->advance(1.5);
    EXPECT_TRUE(fnd::RunLoop::main().runUntil([&] { return ended.count == 1; }, 10));
}

// The transport stream's duration (6.02 s, as ffprobe estimates it) reaches 2 s past the pictures
// and sound that are played: the item plays every picture ffmpeg decodes and ends normally.
TEST_F(PlayerItemTest, ATransportStreamWithAnEstimatedDurationEndsNormally)
{
    auto reference = media_test::readFrameMd5(mediaFile("Reference/Estimated Duration.nv12.framemd5"));
    ASSERT_EQ(reference.size(), 100u);
    auto item = readyItem(mediaFile("Real/Estimated Duration.ts"));
    EXPECT_NEAR(item->duration().seconds(), 6.021333, 1e-3);
    EXPECT_EQ(item->presentationSize(), (gfx::Size{320, 180}));
    EndCounter ended(*item);
    auto out = addedOutput(*item);
    for (size_t k = 0; k < reference.size(); ++k) {
        Time shown;
        auto buffer = take(*out, double(k) / 25, &shown);
        ASSERT_TRUE(buffer) << k;
        EXPECT_EQ(media_test::packedMd5(*buffer), reference[k].md5) << "picture " << k;
    }
    item->setRate(1);
    for (int i = 0; i < 80 && ended.playing(); ++i) {
        clock->advance(0.1);
        fnd::RunLoop::main().runUntil([&] { return !ended.playing(); }, 0.05);
    }
    ended.expectEndedAt(4.0);
}

// A converted stream whose playlist states more than its segments hold (1.5 s for each 1 s
// segment, 6 s for 4): the item plays to the real end of the media and ends normally.
TEST_F(PlayerItemTest, AStreamWhoseStatedDurationsExceedTheMediaEndsNormallyAtItsRealEnd)
{
    const std::string folder = media_test::madeMediaFolder() + "/Overstated";
    ASSERT_EQ(std::system(("mkdir -p '" + folder + "'").c_str()), 0);
    const std::string made = media_test::makeWithFfmpeg(
        "Overstated/real.m3u8",
        "-f lavfi -i testsrc2=size=320x180:rate=25 -f lavfi -i sine=frequency=440:sample_rate=48000 -t 4 -c:v libx264 "
        "-preset ultrafast -pix_fmt yuv420p -g 25 -c:a aac -f hls -hls_time 1 -hls_playlist_type vod "
        "-hls_segment_filename '" + folder + "/seg%d.ts'");
    ASSERT_FALSE(made.empty());
    std::string playlist;
    {
        std::ifstream in(made);
        playlist.assign(std::istreambuf_iterator<char>(in), {});
    }
    int stated = 0;
    for (size_t at = playlist.find("#EXTINF:1.000000,"); at != std::string::npos; at = playlist.find("#EXTINF:1.000000,", at)) {
        playlist.replace(at, 17, "#EXTINF:1.500000,");
        ++stated;
    }
    ASSERT_EQ(stated, 4);
    std::ofstream(folder + "/list.m3u8") << playlist;

    auto item = readyItem(folder + "/list.m3u8");
    EXPECT_NEAR(item->duration().seconds(), 6.0, 0.05);
    EndCounter ended(*item);
    auto out = addedOutput(*item);
    item->setRate(1);
    for (int i = 0; i < 100 && ended.playing(); ++i) {
        fnd::RunLoop::main().runUntil([&] { return item->isPlaybackBufferFull() || ended.count > 0; }, 5);
        clock->advance(0.1);
        out->copyPixelBufferForItemTime(item->currentTime(), nullptr);
        fnd::RunLoop::main().runUntil([&] { return !ended.playing(); }, 0.02);
    }
    ended.expectEndedAt(4.0);
}

TEST_F(PlayerItemTest, ADisabledAudioTrackIsSilentAndKeepsTheTiming)
{
    for (const char* file : {"Movies/Audio Only.m4a", "Movies/Clip A.mp4"}) {
        SCOPED_TRACE(file);
        auto item = readyItem(mediaFile(file));
        int audio = -1;
        for (auto& t : item->tracks())
            if (t.assetTrack.mediaType == kMediaTypeAudio) audio = t.assetTrack.trackID;
        ASSERT_GE(audio, 0);
        item->setTrackEnabled(audio, false);
        fnd::RunLoop::main().runUntil([] { return false; }, 0.05);
        for (auto& t : item->tracks())
            if (t.assetTrack.trackID == audio) { EXPECT_FALSE(t.enabled); }
        int64_t decoded = item->audioFramesDecoded();
        EndCounter ended(*item);
        item->setRate(1);
        // Both files last 10 s; without their sound they still end there, not before.
        for (int i = 0; i < 90; ++i) {
            clock->advance(0.1);
            fnd::RunLoop::main().runUntil([] { return false; }, 0.005);
        }
        EXPECT_EQ(ended.count, 0);
        EXPECT_EQ(item->audioFramesDecoded(), decoded);
        clock->advance(1.5);
        EXPECT_TRUE(fnd::RunLoop::main().runUntil([&] { return ended.count == 1; }, 10));

        // Choosing the sound again plays it.
        auto group = item->mediaSelectionGroupForMediaCharacteristic(kMediaCharacteristicAudible);
        ASSERT_TRUE(group);
        item->selectMediaOption(group->options[0], *group);
        item->seekToTime(Time::withSeconds(2, 600), Time::zero(), Time::zero());
        EXPECT_TRUE(fnd::RunLoop::main().runUntil([&] { return item->audioFramesDecoded() > decoded; }, 10));
    }
}

struct Cue {
    double at;
    std::vector<std::string> texts;
    bool italic = false;
};

class Recorder : public LegibleOutputPushDelegate {
public:
    void legibleOutputDidOutputAttributedStrings(LegibleOutput&, const std::vector<gfx::AttributedString>& strings,
                                                 const std::vector<std::string>&, Time itemTime) override
    {
        Cue c{itemTime.seconds(), {}};
        for (auto& s : strings) {
            c.texts.push_back(s.string());
            if (s.attribute<fnd::Value>(kSubtitleItalicAttributeName, 0)) c.italic = true;
        }
        cues.push_back(c);
    }
    std::vector<Cue> cues;
};

TEST_F(PlayerItemTest, SubtitlesArriveAsAttributedStringsAtTheirTimes)
{
    auto item = readyItem(mediaFile("Movies/Clip A.mp4"));
    auto group = *item->mediaSelectionGroupForMediaCharacteristic(kMediaCharacteristicLegible);
    EXPECT_FALSE(item->selectedMediaOptionInMediaSelectionGroup(group));
    item->selectMediaOption(group.options[0], group);
    EXPECT_EQ(item->selectedMediaOptionInMediaSelectionGroup(group), group.options[0]);
    auto out = std::make_shared<LegibleOutput>();
    auto recorder = std::make_shared<Recorder>();
    out->setDelegate(recorder);
    item->addOutput(out);
    item->setRate(1);
    // From subs-ger.srt: 1-3 s, 4-6.5 s (italic), 7-9 s (two lines).
    struct Want {
        double at;
        std::vector<std::string> texts;
        bool italic;
    };
    std::vector<Want> want{{1.0, {"Guten Tag"}, false}, {3.0, {}, false}, {4.0, {"Wie geht es dir?"}, true},
                           {6.5, {}, false},           {7.0, {"Zwei\nZeilen"}, false}, {9.0, {}, false}};
    for (int step = 0; step < 100; ++step) {
        clock->advance(0.1);
        const double now = (step + 1) * 0.1;
        // A loaded machine may take a while to decode: a cue whose time has passed is waited for before the clock
        // moves on, so it arrives at most one step late.
        const auto due = size_t(std::count_if(want.begin(), want.end(), [&](const Want& w) { return w.at < now - 0.05; }));
        size_t seen = recorder->cues.size();
        fnd::RunLoop::main().runUntil([&] { return recorder->cues.size() > seen; }, 0.05);
        fnd::RunLoop::main().runUntil([&] { return recorder->cues.size() >= due; }, 3.0);
    }
    fnd::RunLoop::main().runUntil([&] { return recorder->cues.size() >= 6; }, 2);
    ASSERT_EQ(recorder->cues.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_NEAR(recorder->cues[i].at, want[i].at, 0.11) << i;
        EXPECT_EQ(recorder->cues[i].texts, want[i].texts) << i;
        EXPECT_EQ(recorder->cues[i].italic, want[i].italic) << i;
    }
}

TEST_F(PlayerItemTest, BadFilesFailTheItemWithAnError)
{
    namespace fs = std::filesystem;
    std::string truncated = testing_support::testHome() + "/Truncated.mp4";
    {
        std::ifstream in(mediaFile("Movies/Clip A.mp4"), std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), {});
        std::ofstream(truncated, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size() / 2));
    }
    struct Case {
        std::string path;
        int64_t code;
    };
    for (auto& c : std::vector<Case>{{mediaFile("Movies/Broken.mp4"), kMediaErrorCannotOpen},
                                     {truncated, kMediaErrorTruncated},
                                     {testing_support::testHome() + "/none.mp4", kMediaErrorCannotOpen}}) {
        auto item = PlayerItem::withURL(c.path);
        item->setRate(1);
        for (int i = 0; i < 400 && item->status() != PlayerItemStatus::Failed; ++i) {
            clock->advance(0.05);
            fnd::RunLoop::main().runUntil([&] { return item->status() == PlayerItemStatus::Failed; }, 0.02);
        }
        ASSERT_EQ(item->status(), PlayerItemStatus::Failed) << c.path;
        ASSERT_TRUE(item->error());
        EXPECT_EQ(item->error()->domain, kMediaErrorDomain);
        EXPECT_EQ(item->error()->code, c.code) << c.path << ": " << item->error()->localizedDescription();
    }
}

TEST(PixelBufferPool, ReleasedBuffersAreReusedAndPlanesAreNV12)
{
    auto pool = PixelBufferPool::make(66, 36);
    auto a = pool->createPixelBuffer();
    auto b = pool->createPixelBuffer();
    const uint8_t* memory = a->mutablePlane(0);
    a.reset();
    auto c = pool->createPixelBuffer();
    EXPECT_EQ(pool->allocatedCount(), 2u);
    EXPECT_EQ(c->mutablePlane(0), memory);
    EXPECT_EQ(c->widthOfPlane(1), 33);
    EXPECT_EQ(c->heightOfPlane(1), 18);
    EXPECT_GE(c->bytesPerRowOfPlane(1), 66u);
    EXPECT_GE(c->bytesPerRowOfPlane(0), 66u);
    pool.reset();  // buffers outlive their pool
    EXPECT_EQ(b->width(), 66);
}

TEST(SubtitleText, OverrideTagsBecomeRunsAndOtherTagsAreDropped)
{
    auto s = attributedStringFromAssEvent("0,0,Default,,0,0,0,,A {\\i1}b{\\i0}\\Nc{\\pos(1,2)\\b1}d");
    EXPECT_EQ(s.string(), "A b\ncd");
    EXPECT_FALSE(s.attribute<fnd::Value>(kSubtitleItalicAttributeName, 0));
    EXPECT_TRUE(s.attribute<fnd::Value>(kSubtitleItalicAttributeName, 2));
    EXPECT_TRUE(s.attribute<fnd::Value>(kSubtitleBoldAttributeName, 5));
    EXPECT_EQ(attributedStringFromAssEvent("no commas").string(), "");
    EXPECT_EQ(attributedStringFromAssEvent("0,0,D,,0,0,0,,<b>x</b>, y").string(), "<b>x</b>, y");
}

}  // namespace
