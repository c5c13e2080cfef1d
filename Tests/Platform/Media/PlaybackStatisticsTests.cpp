// What an item's playing came to, as its statistics and the program's log tell it: a file played
// to its end through a queue player, every picture pulled as it comes due (the manual clock waits
// for each), an HLS stream whose segment stalls while it plays or while it is paused, and a direct
// file and an HLS stream that stall and go on. Frame counts and sizes come from the ffmpeg tools
// and the files on disk.

#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/Console.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Media/QueuePlayer.h"
#include "Tests/Peers/MediaServer/MediaServer.h"
#include "Tests/Peers/MediaServer/MediaStreams.h"
#include "Tests/Platform/Media/MediaTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <mutex>
#include <regex>

using namespace av;
using media_test::mediaFile;

namespace {

// What ffprobe counts of a file's pictures (decoding every one).
int64_t probedPictures(const std::string& path)
{
    const std::string command = "ffprobe -v error -select_streams v:0 -count_frames -show_entries stream=nb_read_frames "
                                "-of default=noprint_wrappers=1:nokey=1 '" + path + "'";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return -1;
    char line[64] = {0};
    const bool read = std::fgets(line, sizeof line, pipe) != nullptr;
    pclose(pipe);
    return read ? std::strtoll(line, nullptr, 10) : -1;
}

// The console's lines that begin with `prefix`, kept while the recorder lives.
class LogLines {
public:
    explicit LogLines(std::string prefix) : prefix_(std::move(prefix))
    {
        fnd::Console::setCaptureHook([this](const std::string& line) {
            if (line.rfind(prefix_, 0) != 0) return;
            std::lock_guard lock(mutex_);
            lines_.push_back(line);
        });
    }
    ~LogLines() { fnd::Console::clearCaptureHook(); }
    std::vector<std::string> lines() const
    {
        std::lock_guard lock(mutex_);
        return lines_;
    }

private:
    std::string prefix_;
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

// The value of `key=` in a line of fields; -1 when absent or unknown.
int64_t field(const std::string& line, const std::string& key)
{
    std::smatch m;
    if (!std::regex_search(line, m, std::regex("(^| )" + key + "=([0-9]+)"))) return -1;
    return std::stoll(m[2]);
}

class PlaybackStatisticsTest : public ::testing::Test {
protected:
    void SetUp() override { clock = &fnd::Clock::installManual(); }
    void TearDown() override { fnd::Clock::installSystem(); }
    fnd::ManualClock* clock = nullptr;
};

// Every picture shown once, none late, the whole file read (once, give or take what the reader
// reads twice around its seeks), and one line in the log when the item ends and leaves its player,
// with the same numbers. The item made from a loaded asset counts what the load read as well.
TEST_F(PlaybackStatisticsTest, AFilePlayedToItsEndCountsEveryPictureAndByteAndIsLoggedOnce)
{
    const std::string path = mediaFile("Movies/Clip A.mp4");
    const int64_t pictures = probedPictures(path);
    ASSERT_GT(pictures, 100);
    const int64_t size = int64_t(std::filesystem::file_size(path));
    for (const bool loadedFirst : {false, true}) {
        SCOPED_TRACE(loadedFirst ? "asset loaded first" : "item from the URL");
        std::shared_ptr<PlayerItem> item;
        if (loadedFirst) {
            auto asset = std::make_shared<Asset>(path);
            bool loaded = false;
            asset->loadValuesAsynchronously({kAssetKeyPlayable, kAssetKeyTracks}, [&] { loaded = true; });
            ASSERT_TRUE(fnd::RunLoop::main().runUntil([&] { return loaded; }, 20));
            item = PlayerItem::withAsset(asset);
        } else {
            item = PlayerItem::withURL(path);
        }
        ASSERT_TRUE(fnd::RunLoop::main().runUntil([&] { return item->status() != PlayerItemStatus::Unknown; }, 20));
        ASSERT_EQ(item->status(), PlayerItemStatus::ReadyToPlay);
        auto output = std::make_shared<VideoOutput>();
        item->addOutput(output);
        LogLines log("Played \"Clip A.mp4\"");
        auto player = QueuePlayer::make({item});
        player->setActionAtItemEnd(PlayerActionAtItemEnd::Advance);
        player->play();

        // The clock moves on past each picture (25 a second) only once that picture is there to be
        // shown; after the last one it runs on to the end.
        for (int64_t i = 0; i < pictures; ++i) {
            const Time due = Time::withSeconds(double(i) * 0.04 + 0.02, 90000);
            ASSERT_TRUE(fnd::RunLoop::main().runUntil([&] { return output->hasNewPixelBufferForItemTime(due); }, 20))
                << "picture " << i;
            Time at;
            ASSERT_TRUE(output->copyPixelBufferForItemTime(due, &at));
            EXPECT_NEAR(at.seconds(), double(i) * 0.04, 1e-3);
            clock->advance(0.04);
        }
        // Past the last picture it moves on only while the item has something to give (its end
        // read, the sound drained): run ahead of a slow machine, the clock would find the item
        // starved for its hold time and rightly count a stall.
        ASSERT_TRUE(fnd::RunLoop::main().runUntil(
            [&] {
                if (!item->isPlaybackBufferEmpty()) clock->advance(0.01);
                return player->currentItem() != item;
            },
            20));

        const auto statistics = item->statistics();
        EXPECT_EQ(statistics.name, "Clip A.mp4");
        EXPECT_EQ(statistics.picturesShown, pictures);
        EXPECT_EQ(statistics.picturesDroppedLate, 0);
        EXPECT_EQ(statistics.stalls, 0);
        EXPECT_GE(statistics.bytesRead, size);
        EXPECT_LE(statistics.bytesRead, size + size / 4);

        // Ended, then gone from the player: one line.
        player->removeAllItems();
        player.reset();
        const auto lines = log.lines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(field(lines[0], "pictures-shown"), pictures);
        EXPECT_EQ(field(lines[0], "pictures-dropped-late"), 0);
        EXPECT_EQ(field(lines[0], "bytes-read"), statistics.bytesRead);
        EXPECT_EQ(field(lines[0], "stalls"), 0);
        EXPECT_EQ(field(lines[0], "sound-underruns"), int64_t(statistics.soundUnderruns));
    }
}

// A segment held halfway runs the pictures out. Playing, that is a stall once "not keeping up" is
// announced; paused, nothing was waited for. The line goes to the log when the item is replaced.
TEST_F(PlaybackStatisticsTest, AStreamThatRunsDryWhilePlayingCountsAStall)
{
    peers::MediaServer server;
    peers::MediaStreams streams(server, media_test::mediaDir());
    server.start();
    const std::string base = "http://127.0.0.1:" + std::to_string(server.port());
    for (const bool playing : {true, false}) {
        SCOPED_TRACE(playing ? "playing" : "paused");
        streams.setSegmentHold(1);
        const std::string url = base + "/hls/" + streams.initPlayback("HLS/Clip A", false).playbackId + "/index.m3u8";
        auto item = PlayerItem::withURL(url);
        std::vector<bool> announced;
        item->addObserver("playbackLikelyToKeepUp", [&](fnd::Object*, const fnd::Change& c) {
            if (auto* b = std::any_cast<bool>(&c.newValue)) announced.push_back(*b);
        });
        ASSERT_TRUE(fnd::RunLoop::main().runUntil([&] { return announced.size() == 1; }, 20));
        auto output = std::make_shared<VideoOutput>();
        item->addOutput(output);
        LogLines log("Played \"index.m3u8\"");
        auto player = QueuePlayer::make({item});
        if (playing) player->play();
        // The pictures are taken as they come due, as a screen takes them: playing, the clock moves on by
        // a picture only once that picture was there to be taken, so the queue never runs dry before the
        // hold; paused, every picture of the part sent is taken at once.
        const auto takeDue = [&] {
            if (playing) {
                const Time due = Time::withSeconds(item->currentTime().seconds() + 0.02, 90000);
                if (!output->copyPixelBufferForItemTime(due)) return false;
                clock->advance(0.04);
                return true;
            }
            bool took = false;
            while (output->copyPixelBufferForItemTime(Time::withSeconds(3.6, 600))) took = true;
            return took;
        };
        ASSERT_TRUE(fnd::RunLoop::main().runUntil(
            [&] {
                takeDue();
                return server.gate("segment").waiting() > 0 && item->isPlaybackBufferEmpty();
            },
            20));
        // Then the clock runs on while the queue stays empty, past the time an empty queue is borne. The
        // queue may have looked empty while the decoder was still behind with what was read before the
        // hold (a busy machine): the pictures it decodes after are taken as they come due too, as a
        // screen would; one left in the queue would keep the item between empty and full for good.
        ASSERT_TRUE(fnd::RunLoop::main().runUntil(
            [&] {
                if (!takeDue() && item->isPlaybackBufferEmpty()) clock->advance(0.1);
                item->isPlaybackLikelyToKeepUp();
                return announced.size() >= 2;
            },
            20));
        ASSERT_EQ(announced, (std::vector<bool>{true, false}));
        EXPECT_EQ(item->statistics().stalls, playing ? 1 : 0);
        EXPECT_GT(item->statistics().bytesRead, 0);

        player->replaceCurrentItemWithPlayerItem(nullptr);
        const auto lines = log.lines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(field(lines[0], "stalls"), playing ? 1 : 0);
        item->invalidate();
        streams.setSegmentHold(-1);
        server.gate("segment").release();
    }
    server.stop();
}

// A stream that stalls while it plays: a direct file whose bytes stop coming partway, and an HLS
// stream whose segment stops halfway, both going on once the server lets go. The pictures are
// taken as they come due (the clock moves on by a picture once that picture was taken); once the
// player says it waits for data, the clock runs on for 3 s with nothing to show, past the time an
// empty queue is borne ("Loading…"), and then the rest comes. The clock waited meanwhile: every
// picture ffprobe counts is shown, in order, none late, and the stall counts once.
TEST_F(PlaybackStatisticsTest, AStreamThatStallsGoesOnWhereItStoppedAndShowsEveryPicture)
{
    peers::MediaServer server;
    peers::MediaStreams streams(server, media_test::mediaDir());
    server.start();
    const std::string base = "http://127.0.0.1:" + std::to_string(server.port());
    const std::string file = mediaFile("Movies/Clip A.mp4");
    const int64_t fileSize = int64_t(std::filesystem::file_size(file));
    streams.mapItem("m-1", "Movies/Clip A.mp4");
    struct Case {
        const char* name;
        std::function<std::string()> arrange;  // sets the stall, answers the URL
        std::string probed;                     // what ffprobe counts the pictures of
    };
    const std::vector<Case> cases = {
        {"direct file, its bytes stall at 40 %",
         [&] {
             streams.setDirectStallAt(fileSize * 2 / 5);
             return base + "/itemDirectStream?mappedId=m-1";
         },
         file},
        {"HLS, the third segment stalls halfway",
         [&] {
             streams.setSegmentStall(2);
             return base + "/hls/" + streams.initPlayback("HLS/Clip A", false).playbackId + "/index.m3u8";
         },
         mediaFile("HLS/Clip A/index.m3u8")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int64_t pictures = probedPictures(c.probed);
        ASSERT_GT(pictures, 100);
        auto item = PlayerItem::withURL(c.arrange());
        std::vector<bool> announced;
        item->addObserver("playbackLikelyToKeepUp", [&](fnd::Object*, const fnd::Change& change) {
            if (auto* b = std::any_cast<bool>(&change.newValue)) announced.push_back(*b);
        });
        ASSERT_TRUE(fnd::RunLoop::main().runUntil([&] { return announced.size() == 1; }, 20));
        auto output = std::make_shared<VideoOutput>();
        item->addOutput(output);
        auto player = QueuePlayer::make({item});
        player->setActionAtItemEnd(PlayerActionAtItemEnd::Advance);
        player->play();

        std::vector<double> taken;  // the times of the pictures taken, in order
        // The next picture once it is due (never passing one over: the item's clock, kept on its
        // sound's, may lead the host's by a little), else the newest one due when the next one
        // never came.
        const auto takeDue = [&] {
            const double now = item->currentTime().seconds() + 0.02;
            const double next = taken.empty() ? 0.02 : taken.back() + 0.06;
            Time at;
            if (!output->copyPixelBufferForItemTime(Time::withSeconds(std::min(now, next), 90000), &at) &&
                !output->copyPixelBufferForItemTime(Time::withSeconds(now, 90000), &at))
                return false;
            taken.push_back(at.seconds());
            clock->advance(0.04);
            return true;
        };
        // Up to the stall: the player runs dry and says it waits for data.
        ASSERT_TRUE(fnd::RunLoop::main().runUntil(
            [&] {
                takeDue();
                return server.gate(peers::MediaStreams::kStallGate).waiting() > 0 && item->isWaitingForData();
            },
            20));
        const size_t before = taken.size();
        ASSERT_GT(before, 25u);
        ASSERT_LT(int64_t(before), pictures - 25);
        // The clock runs on for 3 s with nothing to show: the player cannot keep up and says so.
        double stalled = 0;
        ASSERT_TRUE(fnd::RunLoop::main().runUntil(
            [&] {
                if (!takeDue() && item->isPlaybackBufferEmpty() && stalled < 3) {
                    clock->advance(0.1);
                    stalled += 0.1;
                }
                return stalled >= 3 && announced.size() >= 2;
            },
            20));
        EXPECT_EQ(announced, (std::vector<bool>{true, false}));
        EXPECT_EQ(taken.size(), before) << "a picture came while the stream stalled";
        // The rest comes; past the last picture the clock moves on while the item has something to give.
        server.gate(peers::MediaStreams::kStallGate).release();
        ASSERT_TRUE(fnd::RunLoop::main().runUntil(
            [&] {
                if (!takeDue() && !item->isPlaybackBufferEmpty()) clock->advance(0.01);
                return player->currentItem() != item;
            },
            60))
            << taken.size() << " of " << pictures << " pictures taken";

        const auto statistics = item->statistics();
        EXPECT_EQ(statistics.picturesShown, pictures);
        EXPECT_EQ(statistics.picturesDroppedLate, 0);
        EXPECT_EQ(statistics.stalls, 1);
        // In order, none twice, and the first after the stall the one after the last before it.
        EXPECT_EQ(int64_t(taken.size()), pictures);
        size_t i = 2;
        while (i < taken.size() && std::abs(taken[i] - taken[i - 1] - (taken[1] - taken[0])) < 1e-3) ++i;
        EXPECT_EQ(i, taken.size()) << "picture " << i << " at " << taken[std::min(i, taken.size() - 1)];

        player->removeAllItems();
        item->invalidate();
        streams.setSegmentStall(-1);
        streams.setDirectStallAt(-1);
        server.gate(peers::MediaStreams::kStallGate).release();
    }
    server.stop();
}

// A screen that draws the picture it took only a while later, as one whose thread is busy making
// ready for the first picture it draws (0.8 s of clock pass meanwhile), then takes and draws them
// as they come due. Held up at the first picture of the play, it still shows every one, none late:
// the clock waited for it. Held up later in the play, the pictures due meanwhile are passed over
// as ever.
TEST_F(PlaybackStatisticsTest, AScreenSlowToDrawTheFirstPictureMissesNone)
{
    const std::string path = mediaFile("Real/HEVC 10-bit.mp4");
    const int64_t pictures = probedPictures(path);
    ASSERT_EQ(pictures, 25);
    struct Case {
        const char* name;
        size_t busyAt;  // the picture (counted from 0) the screen is slow to draw
        bool allShown;
    };
    for (const Case& c : {Case{"slow at the first picture", 0, true}, Case{"slow at the sixth picture", 5, false}}) {
        SCOPED_TRACE(c.name);
        auto item = PlayerItem::withURL(path);
        ASSERT_TRUE(fnd::RunLoop::main().runUntil([&] { return item->status() != PlayerItemStatus::Unknown; }, 20));
        ASSERT_EQ(item->status(), PlayerItemStatus::ReadyToPlay);
        auto output = std::make_shared<VideoOutput>();
        output->setCountsPicturesWhenSeen(true);
        item->addOutput(output);
        auto player = QueuePlayer::make({item});
        player->setActionAtItemEnd(PlayerActionAtItemEnd::Advance);
        player->play();

        std::vector<double> taken;
        // The picture due at the item's clock, as a screen asks for it.
        const auto take = [&] {
            Time at;
            if (!output->copyPixelBufferForItemTime(Time::withSeconds(item->currentTime().seconds() + 0.02, 90000), &at))
                return false;
            taken.push_back(at.seconds());
            return true;
        };
        // Drawn and seen; the clock moves on by a picture.
        const auto draw = [&] {
            VideoOutput::pictureDrawn(*item);
            VideoOutput::countPictureShown(*item);
            clock->advance(0.04);
        };
        ASSERT_TRUE(fnd::RunLoop::main().runUntil(
            [&] {
                if (take() && taken.size() <= c.busyAt) draw();
                return taken.size() == c.busyAt + 1;
            },
            20));
        // Busy: the clock runs on for 0.8 s, the run loop not turning; then the picture is drawn.
        const double before = item->currentTime().seconds();
        for (int i = 0; i < 20; ++i) clock->advance(0.04);
        if (c.allShown) EXPECT_NEAR(item->currentTime().seconds(), before, 1e-3) << "the clock ran on";
        else EXPECT_NEAR(item->currentTime().seconds(), before + 0.8, 0.05) << "the clock held";
        draw();
        // Then the pictures as they come due; the clock moves on while the next one waits, up to the end.
        ASSERT_TRUE(fnd::RunLoop::main().runUntil(
            [&] {
                if (take()) draw();
                else if (!item->isPlaybackBufferEmpty()) clock->advance(0.01);
                return player->currentItem() != item;
            },
            20))
            << taken.size() << " pictures taken";

        const auto statistics = item->statistics();
        EXPECT_EQ(statistics.picturesShown, int64_t(taken.size()));
        if (c.allShown) {
            EXPECT_EQ(statistics.picturesDroppedLate, 0);
            ASSERT_EQ(int64_t(taken.size()), pictures);
            for (size_t i = 0; i < taken.size(); ++i) EXPECT_NEAR(taken[i], double(i) * 0.04, 1e-3) << "picture " << i;
        } else {
            // Most of the 20 pictures of the 0.8 s are passed over: those in the queue then, and
            // those decoded after it long after their time (a few just after it still show, late).
            EXPECT_LE(int64_t(taken.size()), pictures - 10);
        }
        player->removeAllItems();
        item->invalidate();
    }
}

}  // namespace
