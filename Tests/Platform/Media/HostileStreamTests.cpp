// Streams as a hostile server writes them: playlists that name local files (as a key, a segment, a
// subtitle rendition or one of its segments), a master playlist that names itself, a live playlist
// that never grows and asks to be fetched again at once. Each play ends at once with the error
// that says why, nothing local is opened, and the server is asked only a bounded number of times.
//
// The local files are FIFOs with no writer: opening one for reading blocks until a writer comes,
// so a play that opened it would hang there, and a reader waiting on it is seen by the test (a
// writer's non-blocking open succeeds only while a reader has it open).

#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Media/MediaLocations.h"
#include "Platform/Media/PlayerItem.h"
#include "Tests/Peers/MediaServer/MediaServer.h"
#include "Tests/Peers/MediaServer/MediaStreams.h"
#include "Tests/Platform/Media/MediaTestSupport.h"
#include "Tests/Support/TestHome.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

using namespace av;

namespace {

using Hostile = peers::MediaStreams::Hostile;

// A FIFO nobody writes to, in a folder of the test's own.
class Fifo {
public:
    explicit Fifo(const std::string& name)
    {
        const std::string folder = testing_support::testHome() + "/local";
        std::filesystem::create_directories(folder);
        path_ = folder + "/" + name;
        ::unlink(path_.c_str());
        made_ = ::mkfifo(path_.c_str(), 0600) == 0;
    }
    ~Fifo() { ::unlink(path_.c_str()); }
    const std::string& path() const { return path_; }
    bool made() const { return made_; }
    // Whether a reader has the FIFO open (or waits in its open). A waiting reader is let go: it
    // reads the end at once.
    bool hasReader() const
    {
        const int fd = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd < 0) return errno != ENXIO;
        ::close(fd);
        return true;
    }

private:
    std::string path_;
    bool made_ = false;
};

class HostileStreamTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        clock = &fnd::Clock::installManual();
        server.start();
    }
    void TearDown() override
    {
        server.stop();
        fnd::Clock::installSystem();
    }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(server.port()); }

    // The item of `url` once it has failed (or after 20 s of real time, when it does not).
    std::shared_ptr<PlayerItem> failedItem(const std::string& url, const std::function<void(PlayerItem&)>& whenReady = {})
    {
        auto item = PlayerItem::withURL(url);
        bool readied = false;
        fnd::RunLoop::main().runUntil(
            [&] {
                if (!readied && whenReady && item->status() == PlayerItemStatus::ReadyToPlay) {
                    readied = true;
                    whenReady(*item);
                }
                return item->status() == PlayerItemStatus::Failed;
            },
            20);
        return item;
    }
    static int64_t errorCode(PlayerItem& item) { return item.error() ? item.error()->code : 0; }
    static std::string errorText(PlayerItem& item) { return item.error() ? item.error()->localizedDescription() : "(no error)"; }

    fnd::ManualClock* clock = nullptr;
    peers::MediaServer server;
    peers::MediaStreams streams{server, media_test::mediaDir()};
};

// Chooses the item's one subtitle rendition, which loads it.
void chooseSubtitles(PlayerItem& item)
{
    auto group = item.mediaSelectionGroupForMediaCharacteristic(kMediaCharacteristicLegible);
    ASSERT_TRUE(group);
    ASSERT_EQ(group->options.size(), 1u);
    item.selectMediaOption(group->options[0], *group);
}

TEST_F(HostileStreamTest, ALocalFileNamedByTheServerIsNeverOpenedAndThePlayFailsAtOnce)
{
    struct Case {
        const char* name;
        Hostile how;
        const char* file;
        std::string (*url)(const std::string& path);
        bool master;          // played through the master playlist (with its subtitle rendition)
        bool chooseSubtitles; // the rendition is chosen once the item is ready
    };
    auto fileUrl = [](const std::string& p) { return "file://" + p; };
    auto fileColon = [](const std::string& p) { return "file:" + p; };
    auto crypto = [](const std::string& p) { return "crypto+file://" + p; };
    const Case cases[] = {
        {"key", Hostile::KeyAt, "key.ts", fileUrl, false, false},
        {"key as file:path", Hostile::KeyAt, "key2.ts", fileColon, false, false},
        // The demuxer itself passes over a local key of no media extension, and would play on
        // with a key of zeros: refused here before it is asked.
        {"key of no media extension", Hostile::KeyAt, "key.bin", fileUrl, false, false},
        {"segment", Hostile::SegmentAt, "seg.ts", fileUrl, false, false},
        {"segment through the decrypting protocol", Hostile::SegmentAt, "seg2.ts", crypto, false, false},
        {"subtitle rendition", Hostile::SubtitlesAt, "subs.m3u8", fileUrl, true, false},
        {"subtitle segment", Hostile::SubtitleSegmentAt, "sub.vtt", fileUrl, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fifo fifo(c.file);
        ASSERT_TRUE(fifo.made());
        streams.setHostile(c.how, c.url(fifo.path()));
        const auto pb = streams.initPlayback(c.master ? "HLS-Master/Clip A" : "HLS/Clip A", false);
        auto item = failedItem(base() + "/hls/" + pb.playbackId + (c.master ? "/master.m3u8" : "/index.m3u8"),
                               c.chooseSubtitles ? chooseSubtitles : std::function<void(PlayerItem&)>());
        EXPECT_EQ(item->status(), PlayerItemStatus::Failed);
        EXPECT_EQ(errorCode(*item), kMediaErrorLocationRefused) << errorText(*item);
        EXPECT_NE(errorText(*item).find("\"file\""), std::string::npos) << errorText(*item);
        EXPECT_FALSE(fifo.hasReader()) << "the local file was opened";
        item->invalidate();
    }
}

// A playlist the program stored itself may name its own folder's files, and nothing outside it.
TEST_F(HostileStreamTest, AStoredPlaylistReadsOnlyFromItsOwnFolder)
{
    const std::string folder = testing_support::testHome() + "/Stored/HLS";
    std::filesystem::create_directories(folder);
    for (const auto& entry : std::filesystem::directory_iterator(media_test::mediaFile("HLS/Clip A")))
        std::filesystem::copy(entry.path(), folder + "/" + entry.path().filename().string());
    std::string playlist;
    {
        std::ifstream in(folder + "/index.m3u8");
        playlist.assign(std::istreambuf_iterator<char>(in), {});
    }
    ASSERT_NE(playlist.find("\nseg000.ts\n"), std::string::npos);
    Fifo fifo("outside.ts");
    ASSERT_TRUE(fifo.made());
    struct Case {
        const char* name;
        std::string first;
        bool plays;
        std::string key = {};  // the URI of a key line before the segments
    };
    const Case cases[] = {
        {"its own segment", "seg000.ts", true},
        {"its own segment by its full path", folder + "/seg000.ts", true},
        {"a file outside by its path", fifo.path(), false},
        {"a file outside as a file URL", "file://" + fifo.path(), false},
        {"a file outside through ..", "../../local/outside.ts", false},
        {"a key outside as a file URL", "seg000.ts", false, "file://" + fifo.path()},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text = playlist;
        text.replace(text.find("\nseg000.ts\n") + 1, 9, c.first);
        if (!c.key.empty()) text.insert(text.find("#EXTINF"), "#EXT-X-KEY:METHOD=AES-128,URI=\"" + c.key + "\"\n");
        const std::string path = folder + "/list" + std::to_string(++n) + ".m3u8";
        std::ofstream(path) << text;
        auto item = PlayerItem::withURL(path);
        // No ASSERT before the FIFO is looked at: a reader waiting in it is let go there.
        EXPECT_TRUE(fnd::RunLoop::main().runUntil([&] { return item->status() != PlayerItemStatus::Unknown; }, 20));
        if (c.plays) {
            EXPECT_EQ(item->status(), PlayerItemStatus::ReadyToPlay) << errorText(*item);
        } else {
            EXPECT_EQ(item->status(), PlayerItemStatus::Failed);
            EXPECT_EQ(errorCode(*item), kMediaErrorLocationRefused) << errorText(*item);
        }
        EXPECT_FALSE(fifo.hasReader()) << "the local file was opened";
        item->invalidate();
    }
}

// A master playlist that names itself as its variant (by its own name, or by another that the
// server answers with the same text): fetched a few times, then the play ends with the error.
TEST_F(HostileStreamTest, APlaylistThatNamesItselfEndsThePlayAfterAFewFetches)
{
    struct Case {
        const char* name;
        const char* path;
    };
    for (const Case& c : {Case{"as master.m3u8", "master.m3u8"}, Case{"by a name without extension", "master"}}) {
        SCOPED_TRACE(c.name);
        streams.setHostile(Hostile::SelfVariant);
        const auto pb = streams.initPlayback("HLS/Clip A", false);
        const std::string path = "/hls/" + pb.playbackId + "/" + c.path;
        auto item = failedItem(base() + path);
        EXPECT_EQ(item->status(), PlayerItemStatus::Failed);
        EXPECT_EQ(errorCode(*item), kMediaErrorPlaylistRefused) << errorText(*item);
        item->invalidate();
        // Each open of the stream (the asset's look, the item's own) reads the playlist and its
        // variant once.
        EXPECT_GE(server.log().count(path), 2u);
        EXPECT_LE(server.log().count(path), 4u);
    }
}

// A master playlist under a name without the playlist extension (the demuxer is chosen by what
// the server sends) is read through the same checks, and its variant plays through: segment after
// segment over new requests of their own.
TEST_F(HostileStreamTest, AMasterPlaylistUnderANameWithoutItsExtensionPlaysThrough)
{
    streams.setHostile(Hostile::SelfVariant, "index.m3u8");
    const auto pb = streams.initPlayback("HLS/Clip A", false);
    auto item = media_test::readyItem(base() + "/hls/" + pb.playbackId + "/master");
    auto out = media_test::addedOutput(*item);
    item->setRate(1);
    for (int i = 0; i < 400 && item->status() == PlayerItemStatus::ReadyToPlay && item->currentTime().seconds() < 7; ++i) {
        clock->advance(0.05);
        out->copyPixelBufferForItemTime(item->currentTime(), nullptr);
        fnd::RunLoop::main().runUntil([&] { return item->status() == PlayerItemStatus::Failed; }, 0.02);
    }
    EXPECT_EQ(item->status(), PlayerItemStatus::ReadyToPlay) << errorText(*item);
    EXPECT_GE(item->currentTime().seconds(), 7);
    EXPECT_EQ(server.log().count("/hls/" + pb.playbackId + "/seg003.ts"), 1u);
    item->invalidate();
}

// A live playlist that never grows and whose target duration of 0 asks for it again at once: it is
// fetched within the budget of playlist fetches, then the play ends with the error (the demuxer
// alone would fetch it a thousand times and then end the item as if it had played to its end).
TEST_F(HostileStreamTest, ALivePlaylistReloadedWithoutPauseEndsThePlayWithinTheFetchBudget)
{
    streams.setHostile(Hostile::EndlessReload);
    const auto pb = streams.initPlayback("HLS/Clip A", false);
    const std::string path = "/hls/" + pb.playbackId + "/index.m3u8";
    const auto started = std::chrono::steady_clock::now();
    auto item = PlayerItem::withURL(base() + path);
    ASSERT_TRUE(fnd::RunLoop::main().runUntil([&] { return item->status() != PlayerItemStatus::Unknown; }, 20));
    ASSERT_EQ(item->status(), PlayerItemStatus::ReadyToPlay) << errorText(*item);
    // Played through its one segment, the stream asks for the playlist again and again.
    auto out = media_test::addedOutput(*item);
    item->setRate(1);
    for (int i = 0; i < 600 && item->status() != PlayerItemStatus::Failed; ++i) {
        clock->advance(0.05);
        out->copyPixelBufferForItemTime(item->currentTime(), nullptr);
        fnd::RunLoop::main().runUntil([&] { return item->status() == PlayerItemStatus::Failed; }, 0.02);
    }
    ASSERT_EQ(item->status(), PlayerItemStatus::Failed) << server.log().count(path) << " fetches";
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    EXPECT_EQ(errorCode(*item), kMediaErrorPlaylistRefused) << errorText(*item);
    item->invalidate();
    // The opening fetch of each open, then the budget: its burst and what it gained meanwhile.
    const double bound = 2 + detail::PlaylistFetchBudget::kBurst + detail::PlaylistFetchBudget::kPerSecond * seconds;
    EXPECT_LE(double(server.log().count(path)), bound) << "in " << seconds << " s";
    EXPECT_GT(server.log().count(path), size_t(detail::PlaylistFetchBudget::kBurst));
}

TEST(MediaLocationsTest, OnlyTheNetworkAndAStoredFilesOwnFolderAreAllowed)
{
    const auto remote = detail::LocationPolicy::forResource("http://127.0.0.1:1/hls/p/index.m3u8");
    const auto local = detail::LocationPolicy::forResource("/srv/media/Stored/list.m3u8");
    ASSERT_TRUE(remote && local);
    EXPECT_FALSE(remote->isLocal());
    EXPECT_TRUE(local->isLocal());
    struct Case {
        const char* url;
        bool remoteAllows, localAllows;
    };
    const Case cases[] = {
        {"http://h/a.ts", true, true},
        {"https://h/a.ts", true, true},
        {"crypto+http://h/a.ts", true, true},
        {"crypto+https://h/a.ts", true, true},
        {"HTTP://h/a.ts", false, false},  // FFmpeg knows no such protocol name
        {"file:///etc/passwd", false, false},
        {"file:/etc/passwd", false, false},
        {"/etc/passwd", false, false},
        {"crypto+file:///etc/x.ts", false, false},
        {"crypto:/etc/x.ts", false, false},
        {"data:text/plain,abc", false, false},
        {"ftp://h/a.ts", false, false},
        {"subfile,,start,0,end,0,:/srv/media/Stored/a.ts", false, false},
        {"concat:/srv/media/Stored/a.ts|/etc/passwd", false, false},
        {"/srv/media/Stored/seg0.ts", false, true},
        {"/srv/media/Stored/sub/seg0.ts", false, true},
        {"file:///srv/media/Stored/seg0.ts", false, true},
        {"crypto:/srv/media/Stored/seg0.ts", false, true},
        {"crypto+file:///srv/media/Stored/seg0.ts", false, true},
        {"/srv/media/Stored/../Other/seg0.ts", false, false},
        {"/srv/media/Stored/./../../media/Stored/seg0.ts", false, true},
        {"//srv//media/Stored/seg0.ts", false, true},
        {"/srv/media/StoredElse/seg0.ts", false, false},
        {"/srv/media/Stored", false, false},
        {"file,/srv/media/Stored/seg0.ts", false, false},  // a relative name to FFmpeg
        {"FILE:///srv/media/Stored/seg0.ts", false, false},  // no protocol FFmpeg knows
    };
    for (const auto& c : cases) {
        EXPECT_EQ(remote->allows(c.url), c.remoteAllows) << c.url;
        EXPECT_EQ(local->allows(c.url), c.localAllows) << c.url;
    }
    for (const char* refused : {"ftp://h/a.mp4", "data:video/mp4,x", "key://k", "subfile,,start,0,end,0,:/a.mp4", "concat:/a|/b"})
        EXPECT_FALSE(detail::LocationPolicy::forResource(refused)) << refused;
    for (const char* chosen : {"https://h/a.mp4", "/a/b.mp4", "file:///a/b.mp4"})
        EXPECT_TRUE(detail::LocationPolicy::forResource(chosen)) << chosen;
    EXPECT_EQ(remote->protocolWhitelist(), std::string("crypto,http,https,tcp,tls,httpproxy"));
    EXPECT_EQ(std::string(local->protocolWhitelist()).find("file"), 0u);
}

TEST(MediaLocationsTest, SchemesAreReadAsFfmpegReadsThem)
{
    const std::pair<const char*, const char*> cases[] = {
        {"http://h/a", "http"}, {"crypto+file:///a", "crypto+file"}, {"FILE:/a", "file"}, {"/a:b/c", "file"},
        {"a.ts", "file"},       {"subfile,,start,0,end,0,:/a", "subfile"}, {"data:,x", "data"},
    };
    for (const auto& [url, scheme] : cases) EXPECT_EQ(detail::urlScheme(url), scheme) << url;
    EXPECT_EQ(detail::urlScheme(std::string(100, 'a') + ":x").size(), 32u);
}

TEST(MediaLocationsTest, APlaylistNamesPlaylistsByVariantsAndRenditionsWithAUri)
{
    const std::pair<const char*, bool> cases[] = {
        {"#EXTM3U\n#EXTINF:2,\nseg0.ts\n#EXT-X-ENDLIST\n", false},
        {"#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1\nv.m3u8\n", true},
        {"#EXTM3U\r\n#EXT-X-STREAM-INF:BANDWIDTH=1\r\nv.m3u8\r\n", true},
        {"#EXTM3U\r#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"a\",URI=\"a.m3u8\"\r", true},
        {"#EXTM3U\n#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"a\",NAME=\"in the variant\"\n#EXTINF:2,\nseg0.ts\n", false},
        {"#EXTM3U\n #EXT-X-STREAM-INF:BANDWIDTH=1\n", false},  // not a tag to the demuxer either
        {"", false},
    };
    for (const auto& [text, names] : cases) EXPECT_EQ(detail::namesPlaylists(text), names) << text;
}

}  // namespace
