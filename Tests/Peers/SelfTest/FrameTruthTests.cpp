// The frames the media server cuts from a video (a snapshot, a scrubbing preview) are the frames at the
// asked time: each is decoded by the ffmpeg tool and compared with the ffmpeg tool's own extraction of
// that time's frame from a video whose picture changes all the time.

#include "Tests/Peers/MediaServer/JsonMethods.h"
#include "Tests/Peers/MediaServer/MediaServer.h"
#include "Tests/Peers/MediaServer/ScrubbingPreviews.h"
#include "Tests/Peers/MediaServer/Snapshots.h"
#include "Tests/Peers/MediaServer/Tethra.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

namespace fs = std::filesystem;

namespace {

constexpr int kW = 32, kH = 24;

// What a shell command wrote to its standard output.
std::string outputOf(const std::string& command)
{
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return out;
    char buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    ::pclose(pipe);
    return out;
}

// A picture file decoded by the ffmpeg tool into kW x kH RGB (made RGB before it is made small, so that
// pictures of either kind are averaged alike); -ss picks a video's frame at that time.
std::string smallRgb(const std::string& path, const std::string& seek = "")
{
    return outputOf("ffmpeg -nostdin -hide_banner -loglevel error " + seek + " -i '" + path +
                    "' -frames:v 1 -vf format=rgb24,scale=" + std::to_string(kW) + ":" + std::to_string(kH) +
                    ":flags=area -f rawvideo -pix_fmt rgb24 -");
}

double meanDifference(const std::string& a, const std::string& b)
{
    if (a.size() != b.size() || a.empty()) return 1e9;
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i) sum += std::abs(int(uint8_t(a[i])) - int(uint8_t(b[i])));
    return sum / double(a.size());
}

class FrameTruthTest : public testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/frame-truth-XXXXXX";
        ASSERT_TRUE(mkdtemp(pattern));
        dir = pattern;
        video = dir + "/Clip.mp4";
        // Six seconds of a test picture whose hue turns 50 degrees a second.
        const std::string command = "ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i "
                                    "'testsrc2=size=320x240:rate=10:duration=6,hue=h=t*50' -c:v libx264 "
                                    "-pix_fmt yuv420p '" + video + "'";
        ASSERT_EQ(std::system(command.c_str()), 0);
    }
    void TearDown() override
    {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    // The picture's bytes decoded to small RGB by the ffmpeg tool.
    std::string decode(const std::string& bytes)
    {
        const std::string path = dir + "/picture-" + std::to_string(++pictures) + ".jpg";
        std::ofstream(path, std::ios::binary) << bytes;
        return smallRgb(path);
    }
    // The ffmpeg tool's own frame of the video at `seconds`, cut once for each time (each cut starts
    // the tool, which on a busy machine took most of the test's time).
    const std::string& truth(double seconds)
    {
        auto& frame = truths[seconds];
        if (frame.empty()) {
            char seek[32];
            std::snprintf(seek, sizeof seek, "-ss %.3f", seconds);
            frame = smallRgb(video, seek);
        }
        return frame;
    }
    // The picture is the frame at `seconds`: near the truth of that time, far from the frames a second
    // before and after it.
    void expectFrameAt(const std::string& what, const std::string& bytes, double seconds, double tolerance = 6)
    {
        ASSERT_FALSE(bytes.empty()) << what;
        const std::string rgb = decode(bytes);
        ASSERT_EQ(rgb.size(), size_t(kW * kH * 3)) << what << " does not decode";
        const double same = meanDifference(rgb, truth(seconds));
        EXPECT_LT(same, tolerance) << what << " at " << seconds << " s";
        for (double other : {seconds - 1, seconds + 1}) {
            if (other < 0 || other >= 6) continue;
            const double differs = meanDifference(rgb, truth(other));
            EXPECT_GT(differs, 3 * same + 10) << what << " at " << seconds << " s against the frame at " << other;
        }
    }

    std::string dir, video;
    std::map<double, std::string> truths;
    int pictures = 0;
};

TEST_F(FrameTruthTest, ASnapshotIsTheFrameAtItsTime)
{
    // Cut anew and from the cache, in an order that would show a cached frame given for another time.
    for (double seconds : {2.0, 4.0, 2.0, 4.0, 1.0})
        expectFrameAt("the snapshot", peers::SnapshotMethod::frameOf(video, seconds, 160, "mjpeg"), seconds);
    expectFrameAt("the PNG snapshot", peers::SnapshotMethod::frameOf(video, 3.0, 160, "png"), 3.0);
}

// A 10-bit HEVC picture (as phones and cameras make them, in the wide gamut with the broadcast HDR curve)
// comes out as the ffmpeg tool draws its frame, in the JPEG of the listing's thumbnail and of a snapshot
// and in the PNG of a snapshot.
TEST_F(FrameTruthTest, ASnapshotOfATenBitPictureIsTheFrameAsTheToolDrawsIt)
{
    video = dir + "/Ten.mp4";
    const std::string command = "ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i "
                                "'testsrc2=size=320x240:rate=10:duration=6,hue=h=t*50' -c:v libx265 -preset ultrafast "
                                "-x265-params log-level=error -pix_fmt yuv420p10le -color_primaries bt2020 "
                                "-color_trc arib-std-b67 -colorspace bt2020nc -tag:v hvc1 '" + video + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    ASSERT_EQ(outputOf("ffprobe -v error -select_streams v:0 -show_entries stream=pix_fmt -of csv=p=0 '" + video + "'"),
              "yuv420p10le\n");
    // The listing's thumbnail is the JPEG of the frame a third of the way in; a snapshot, any frame.
    for (double seconds : {2.0, 4.0})
        expectFrameAt("the JPEG", peers::SnapshotMethod::frameOf(video, seconds, 160, "mjpeg"), seconds, 3);
    expectFrameAt("the PNG", peers::SnapshotMethod::frameOf(video, 3.0, 160, "png"), 3.0, 3);
}

// The share of the vertical differences of a grey picture that zig-zag from row to row ("comb"), as a
// woven interlaced picture of a moving edge does: a row above or below both its neighbours counts with
// the smaller of its two steps.
double comb(const std::string& grey, int width, int height)
{
    double zig = 0, total = 0;
    auto at = [&](int x, int y) { return int(uint8_t(grey[size_t(y) * size_t(width) + size_t(x)])); };
    for (int y = 1; y + 1 < height; ++y)
        for (int x = 0; x < width; ++x) {
            const int up = at(x, y) - at(x, y - 1), down = at(x, y) - at(x, y + 1);
            total += std::abs(up);
            if ((up > 0 && down > 0) || (up < 0 && down < 0)) zig += std::min(std::abs(up), std::abs(down));
        }
    return total > 0 ? zig / total : 0;
}

// The snapshot of an interlaced video is a whole picture, as the ffmpeg tool's bwdif makes it, not the
// two fields woven together.
TEST_F(FrameTruthTest, ASnapshotOfAnInterlacedVideoDoesNotComb)
{
    const std::string film = dir + "/Interlaced.mp4";
    // A white box moving sideways over grey, 576i top field first, each field 1/50 s after the other.
    const std::string make =
        "ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i color=c=gray:s=720x576:r=50:d=2 -f lavfi "
        "-i color=c=white:s=96x160:r=50:d=2 -filter_complex \"[0][1]overlay=x='40+mod(n*12\\,560)':y=200,"
        "tinterlace=mode=interleave_top,setfield=tff\" -c:v libx264 -preset veryfast -pix_fmt yuv420p "
        "-flags +ildct+ilme -x264-params tff=1 -bf 0 '" + film + "'";
    ASSERT_EQ(std::system(make.c_str()), 0);
    // Rows inside the box's height: only its upright edges differ from row to row.
    const int width = 720, top = 220, rows = 120;
    auto band = [&](const std::string& input, const std::string& filters) {
        return outputOf("ffmpeg -nostdin -hide_banner -loglevel error -ss 1.0 -i '" + input + "' -frames:v 1 -vf '" +
                        filters + (filters.empty() ? "" : ",") + "crop=" + std::to_string(width) + ":" +
                        std::to_string(rows) + ":0:" + std::to_string(top) + ",format=gray' -f rawvideo -");
    };
    const std::string woven = band(film, "");
    const std::string whole = band(film, "bwdif=mode=send_frame:parity=auto:deint=interlaced");
    ASSERT_EQ(woven.size(), size_t(width * rows));
    ASSERT_EQ(whole.size(), size_t(width * rows));
    const double wovenComb = comb(woven, width, rows), wholeComb = comb(whole, width, rows);
    ASSERT_GT(wovenComb, wholeComb + 0.3) << "the tool's woven picture combs";

    const std::string png = peers::SnapshotMethod::frameOf(film, 1.0, width, "png");
    ASSERT_FALSE(png.empty());
    const std::string path = dir + "/interlaced-snapshot.png";
    std::ofstream(path, std::ios::binary) << png;
    const std::string snapshot = outputOf("ffmpeg -nostdin -hide_banner -loglevel error -i '" + path + "' -vf 'crop=" +
                                          std::to_string(width) + ":" + std::to_string(rows) + ":0:" +
                                          std::to_string(top) + ",format=gray' -f rawvideo -");
    ASSERT_EQ(snapshot.size(), size_t(width * rows));
    EXPECT_LE(comb(snapshot, width, rows), wholeComb + 0.15) << "woven: " << wovenComb;
}

TEST_F(FrameTruthTest, AScrubbingPreviewIsTheFrameAtItsTime)
{
    peers::MediaServer server;
    peers::TethraControl tethra(server);
    auto library = std::make_shared<peers::Library>(dir);
    auto previews = peers::ScrubbingPreviewControl::install(tethra, library);
    const std::string itemId = peers::Library::itemIdForPath("Clip.mp4", false);
    for (double seconds : {3.0, 1.0, 3.0, 5.0}) {
        double frameTime = -1;
        int width = 0, height = 0;
        const std::string bytes = previews->renderFrame(itemId, seconds, 80, -1, 2, &frameTime, &width, &height);
        EXPECT_EQ(frameTime, seconds);
        EXPECT_EQ(width, 160);
        EXPECT_EQ(height, 120);
        expectFrameAt("the scrubbing preview", bytes, seconds);
    }
}

}  // namespace
