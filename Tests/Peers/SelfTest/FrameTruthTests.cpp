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
    void expectFrameAt(const std::string& what, const std::string& bytes, double seconds)
    {
        ASSERT_FALSE(bytes.empty()) << what;
        const std::string rgb = decode(bytes);
        ASSERT_EQ(rgb.size(), size_t(kW * kH * 3)) << what << " does not decode";
        const double same = meanDifference(rgb, truth(seconds));
        EXPECT_LT(same, 6) << what << " at " << seconds << " s";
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
