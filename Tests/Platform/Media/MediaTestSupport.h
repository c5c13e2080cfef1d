#pragma once
// Shared by the media suites: where the generated media is, and what ffmpeg says decoding it
// must give (time stamp and MD5 of every picture as packed two-plane 4:2:0).

#include "Platform/Foundation/RunLoop.h"
#include "Platform/Media/PixelBuffer.h"
#include "Platform/Media/PlayerItem.h"

#include <Poco/DigestStream.h>
#include <Poco/MD5Engine.h>

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace media_test {

// The item of `url` once it has loaded: not ready to play is a failure of the test (with the item's
// error).
inline std::shared_ptr<av::PlayerItem> readyItem(const std::string& url)
{
    auto item = av::PlayerItem::withURL(url);
    EXPECT_TRUE(fnd::RunLoop::main().runUntil([&] { return item->status() != av::PlayerItemStatus::Unknown; }, 20));
    EXPECT_EQ(item->status(), av::PlayerItemStatus::ReadyToPlay)
        << (item->error() ? item->error()->localizedDescription() : "");
    return item;
}

// Seeks `item` to `target` with no tolerance and waits until the seek has finished and `until`
// holds too; false when that does not come within 10 s.
inline bool seekAndWait(av::PlayerItem& item, const av::Time& target, const std::function<bool()>& until = {})
{
    bool done = false;
    item.seekToTime(target, av::Time::zero(), av::Time::zero(), [&](bool f) { done = f; });
    return fnd::RunLoop::main().runUntil([&] { return done && (!until || until()); }, 10);
}

// Seeks `item` to `t` with no tolerance and waits until the seek has finished.
inline bool seekExactly(av::PlayerItem& item, double t) { return seekAndWait(item, av::Time::seekTarget(t)); }

// A video output newly added to `item`.
inline std::shared_ptr<av::VideoOutput> addedOutput(av::PlayerItem& item)
{
    auto out = std::make_shared<av::VideoOutput>();
    item.addOutput(out);
    return out;
}

inline std::string mediaDir() { return OV_TEST_MEDIA_DIR; }
inline std::string mediaFile(const std::string& relative) { return mediaDir() + "/" + relative; }

// A file the ffmpeg tool makes for one test: `args` stand between the tool's general options and
// the output, which is `name` in a folder of this test process's own. Empty when the tool fails.
inline std::string madeMediaFolder() { return ::testing::TempDir() + "/made-media-" + std::to_string(::getpid()); }
inline std::string makeWithFfmpeg(const std::string& name, const std::string& args)
{
    const std::string folder = madeMediaFolder();
    const std::string path = folder + "/" + name;
    const std::string command = "mkdir -p '" + folder + "' && ffmpeg -nostdin -v error -y " + args + " '" + path + "'";
    return std::system(command.c_str()) == 0 ? path : std::string();
}

struct ReferenceFrame {
    int64_t pts;  // in 1/25 s
    std::string md5;
};

// Reads an ffmpeg "framemd5" file.
inline std::vector<ReferenceFrame> readFrameMd5(const std::string& path)
{
    std::vector<ReferenceFrame> out;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::stringstream ss(line);
        std::string f[6];
        for (auto& x : f) {
            std::getline(ss, x, ',');
            x.erase(0, x.find_first_not_of(' '));
        }
        out.push_back({std::stoll(f[2]), f[5]});
    }
    return out;
}

// MD5 of the picture's planes packed without row padding, as ffmpeg's framemd5 hashes them (two-byte
// pictures as its p010le).
inline std::string packedMd5(av::PixelBuffer& b)
{
    Poco::MD5Engine md5;
    b.lockReadOnly();
    for (size_t p = 0; p < 2; ++p) {
        size_t rowBytes = (p == 0 ? size_t(b.width()) : size_t(b.widthOfPlane(1)) * 2) * size_t(b.bytesPerSample());
        for (int r = 0; r < b.heightOfPlane(p); ++r)
            md5.update(b.baseAddressOfPlane(p) + size_t(r) * b.bytesPerRowOfPlane(p), rowBytes);
    }
    b.unlock();
    return Poco::DigestEngine::digestToHex(md5.digest());
}

}  // namespace media_test
