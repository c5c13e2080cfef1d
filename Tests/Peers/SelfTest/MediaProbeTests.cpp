// What the media server reads from files: once per file while it is unchanged, never for a listing, within
// its caps; files the libraries cannot read described with their error.

#include "Tests/Peers/MediaServer/JsonMethods.h"
#include "Tests/Peers/MediaServer/MediaProbe.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

// Checks how a file is described, using real files in a temporary directory made anew for each
// test. Two ways lead in: `describe` on a probe object, whose `reads` counter shows whether the
// file was opened again or answered from memory, and the static `read`, which needs no probe
// object. Files come from `write` as plain bytes or from the ffmpeg tool as real video, and the
// library test watches the same counter through the library's own probe.
class MediaProbeTest : public testing::Test {
protected:
    void SetUp() override
    {
        // A writable array, as mkdtemp puts the chosen name over the X's in place.
        char pattern[] = "/tmp/media-probe-XXXXXX";
        ASSERT_TRUE(mkdtemp(pattern));
        dir = pattern;
    }
    void TearDown() override
    {
        // With an error code the removal does not throw, so a failed clean-up cannot fail a test
        // that passed.
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    // Makes the missing parent directories and replaces a file already there. The stream is a
    // temporary, closed at the end of its statement, so the bytes are in the file before the path
    // is returned.
    std::string write(const std::string& relative, const std::string& bytes)
    {
        const fs::path path = fs::path(dir) / relative;
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
        return path.string();
    }
    // Moves the file's modification time by `seconds` (the size stays).
    static void retime(const std::string& path, int seconds)
    {
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        // utimes sets both times at once, so the access time is handed back as it was. The
        // microseconds are dropped: a shift of 10 moves 1000.7 to 1010.0, still another time.
        struct timeval times[2] = {{st.st_atime, 0}, {st.st_mtime + seconds, 0}};
        ASSERT_EQ(::utimes(path.c_str(), times), 0);
    }
    std::string dir;
};

TEST_F(MediaProbeTest, ReadsAFileOnceWhileItIsUnchanged)
{
    peers::MediaProbe probe;
    const std::string path = write("Movies/A.mp4", std::string(4096, 'x'));
    auto first = probe.describe(path);
    auto again = probe.describe(path);
    EXPECT_EQ(probe.reads(), 1u);
    EXPECT_EQ(first, again);
    retime(path, 10);
    probe.describe(path);
    EXPECT_EQ(probe.reads(), 2u) << "a new modification time is a new file";
    write("Movies/A.mp4", std::string(5000, 'x'));
    probe.describe(path);
    EXPECT_EQ(probe.reads(), 3u) << "a new size is a new file";
}

TEST_F(MediaProbeTest, KeepsAtMostItsCapacity)
{
    peers::MediaProbe probe(2);
    const std::string a = write("a.mp4", "a"), b = write("b.mp4", "b"), c = write("c.mp4", "c");
    probe.describe(a);
    probe.describe(b);
    probe.describe(a);  // b is now the one used longest ago
    probe.describe(c);  // makes room: b goes
    EXPECT_EQ(probe.reads(), 3u);
    // The two entries kept are asked for before b: describing b first would push one of them out
    // and raise the count by itself.
    probe.describe(a);
    probe.describe(c);
    EXPECT_EQ(probe.reads(), 3u);
    probe.describe(b);
    EXPECT_EQ(probe.reads(), 4u);
}

TEST_F(MediaProbeTest, AnUnreadableFileCarriesItsErrorInWords)
{
    // The listing shows the error as it stands: what is known of the file, not the library's text.
    const struct {
        const char* name;
        std::string bytes;
        const char* error;
    } cases[] = {
        {"Broken.mp4", std::string(4096, '\x5a'), "Could not parse file: the file is damaged or not a video"},
        {"Empty.mp4", "", "Could not parse file: the file is empty"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto file = peers::MediaProbe::read(write(c.name, c.bytes));
        EXPECT_FALSE(file->readable);
        // Checked fatally, since the next line indexes into it.
        ASSERT_TRUE(file->mediaInfo["errors"].isArray());
        EXPECT_EQ(file->mediaInfo["errors"][0].asString(), c.error);
        EXPECT_EQ(file->mediaInfo["streams"].size(), 0u);
        // The type is given even though no stream could be read from either file.
        EXPECT_EQ(file->mediaInfo["properties"]["MimeType"].asString(), "video/quicktime");
        EXPECT_EQ(file->mediaInfo["resourceHash"].asString().size(), 16u);
    }
    auto missing = peers::MediaProbe::read(dir + "/gone.mkv");
    EXPECT_FALSE(missing->readable);
    EXPECT_EQ(missing->mediaInfo["errors"][0].asString(), "File not found");
}

// A one-second video made by the ffmpeg tool.
bool makeVideo(const std::string& path)
{
    // The path stands in single quotes for the shell, so it must hold none itself. A missing tool
    // gives a nonzero status too, and so false.
    const std::string command = "ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i "
                                "testsrc=size=64x64:rate=5:duration=1 -c:v libx264 -pix_fmt yuv420p '" + path + "'";
    return std::system(command.c_str()) == 0;
}

TEST_F(MediaProbeTest, SubtitleFilesBesideAVideoJoinItsStreams)
{
    const std::string path = dir + "/Film.mkv";
    ASSERT_TRUE(makeVideo(path));
    write("Film.srt", "1\n");
    write("Film.de.vtt", "WEBVTT\n");
    write("Film.ger.ass", "[Script Info]\n");
    // Begins with the video's name but has no dot after it, so it must not join.
    write("Filmmore.en.srt", "another film's");
    write("Film.english.srt", "no language of two or three letters");
    auto file = peers::MediaProbe::read(path);
    ASSERT_TRUE(file->readable) << file->error;
    const Json::Value& streams = file->mediaInfo["streams"];
    ASSERT_EQ(streams.size(), 4u);
    EXPECT_EQ(streams[0]["type"].asInt(), 1);
    // In order of file name, not the order written above, where Film.srt came first. The video is
    // stream 0, so entry i here is stream i + 1.
    const char* names[] = {"Film.de.vtt", "Film.ger.ass", "Film.srt"};
    const char* languages[] = {"de", "ger", ""};
    for (int i = 0; i < 3; ++i) {
        const Json::Value& p = streams[i + 1]["properties"];
        EXPECT_EQ(streams[i + 1]["name"].asString(), std::to_string(i + 1));
        EXPECT_EQ(streams[i + 1]["type"].asInt(), 4);
        EXPECT_TRUE(p["External"].asBool());
        EXPECT_EQ(p["FileName"].asString(), names[i]);
        EXPECT_EQ(p["LanguageCode"].asString(), languages[i]);
        // The probe's own stream list runs parallel to the JSON one: the same index is the same
        // stream.
        EXPECT_EQ(file->streams[size_t(i + 1)].externalPath, dir + "/" + names[i]);
    }
}

// An interlaced H.264 stream coded by whole frames (as the x264 encoder codes fields, macroblock-adaptive)
// is interlaced but not picture-adaptive: the player plays it as it is and deinterlaces it itself, where a
// picture-adaptive stream would be converted.
TEST_F(MediaProbeTest, InterlacedFramesCodedWholeAreNotPictureAdaptive)
{
    struct Case {
        const char* name;
        const char* encode;
        bool interlaced;
    };
    // Both cases share one command but for these options. tinterlace weaves the 50 source frames
    // in pairs into 25 interlaced ones; the progressive case shows that the flag follows the
    // stream.
    const Case cases[] = {
        {"Interlaced.mp4", "-vf tinterlace=mode=interleave_top,setfield=tff -flags +ildct+ilme -x264-params tff=1", true},
        {"Progressive.mp4", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir + "/" + c.name;
        ASSERT_EQ(std::system(("ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=320x240:rate=50:duration=1 " +
                               std::string(c.encode) + " -c:v libx264 -preset veryfast -pix_fmt yuv420p '" + path + "'")
                                  .c_str()),
                  0);
        auto file = peers::MediaProbe::read(path);
        ASSERT_TRUE(file->readable) << file->error;
        ASSERT_FALSE(file->streams.empty());
        EXPECT_EQ(file->streams[0].interlaced, c.interlaced);
        const Json::Value& p = file->mediaInfo["streams"][0]["properties"];
        EXPECT_EQ(p["MimeType"].asString(), "video/x-h264");
        // Presence is checked by itself, because a missing member would also read as false below.
        EXPECT_TRUE(p.isMember("PAFF"));
        EXPECT_FALSE(p["PAFF"].asBool());
    }
}

TEST_F(MediaProbeTest, SubtitleFilesBesideAVideoStopAtTheirCap)
{
    const std::string path = dir + "/Film.mkv";
    ASSERT_TRUE(makeVideo(path));
    // Two letters make 40 different language codes: 0 gives "aa", 25 "za", 26 "ab" and 39 "nb".
    // Each could join, so only the cap leaves 8 out.
    for (int i = 0; i < 40; ++i)
        write("Film." + std::string(1, char('a' + i % 26)) + std::string(1, char('a' + i / 26)) + ".srt", "1\n");
    auto file = peers::MediaProbe::read(path);
    ASSERT_TRUE(file->readable) << file->error;
    EXPECT_EQ(file->mediaInfo["streams"].size(), 1u + 32u);
}

TEST_F(MediaProbeTest, ALibraryIsListedWithoutReadingItsFiles)
{
    for (int i = 0; i < 3000; ++i) write("Big/Clip " + std::to_string(i) + ".mp4", "");
    peers::Library library(dir);
    const std::string big = peers::Library::itemIdForPath("Big", true);
    auto children = library.children(big, 0);
    ASSERT_TRUE(children);
    EXPECT_EQ(children->size(), 3000u);
    EXPECT_EQ(library.probe().reads(), 0u);
    // Details of one item read that one file.
    auto item = library.item(peers::Library::itemIdForPath("Big/Clip 7.mp4", false), 1);
    ASSERT_TRUE(item);
    // The clip is empty, so an error list here shows that the details came from an attempt to read
    // it.
    EXPECT_TRUE((*item)["mediaInfo"]["errors"].isArray());
    EXPECT_EQ(library.probe().reads(), 1u);
}

}  // namespace
