// WebVTT renditions of an HLS master playlist: the readers of the server's text (master
// renditions, segment lists, WebVTT segments, relative URLs), and the cues of the local media
// server's master fixture shown at their times. Expected texts and times come from the WebVTT
// files the fixture script writes (their X-TIMESTAMP-MAP against the stream's start at 1.4 s).

#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Foundation/Value.h"
#include "Platform/Media/HlsSubtitles.h"
#include "Platform/Media/PlayerItem.h"
#include "Platform/Media/SubtitleText.h"
#include "Tests/Peers/MediaServer/MediaServer.h"
#include "Tests/Peers/MediaServer/MediaStreams.h"
#include "Tests/Platform/Media/MediaTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

using namespace av;
using namespace av::detail;

namespace {

TEST(HlsSubtitleText, MasterRenditionsAndSegmentLists)
{
    const std::string master =
        "#EXTM3U\n"
        "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"a\",NAME=\"English\",URI=\"en/a.m3u8\"\n"
        "#EXT-X-MEDIA:TYPE=SUBTITLES,GROUP-ID=\"s\",NAME=\"Deutsch, klein\",LANGUAGE=\"ger\",DEFAULT=YES,URI=\"de/s.m3u8\"\r\n"
        "#EXT-X-MEDIA:TYPE=SUBTITLES,GROUP-ID=\"s\",NAME=\"Without a URI\"\n"
        "#EXT-X-MEDIA:TYPE=SUBTITLES,NAME=\"Broken,URI=\"x.m3u8\n"
        "#EXT-X-STREAM-INF:BANDWIDTH=1,SUBTITLES=\"s\"\n"
        "v.m3u8\n";
    EXPECT_TRUE(isMasterPlaylist(master));
    EXPECT_FALSE(isMasterPlaylist("#EXTM3U\n#EXTINF:2,\nseg0.ts\n"));
    auto renditions = subtitleRenditions(master);
    ASSERT_EQ(renditions.size(), 1u);
    EXPECT_EQ(renditions[0].name, "Deutsch, klein");
    EXPECT_EQ(renditions[0].language, "ger");
    EXPECT_EQ(renditions[0].groupId, "s");
    EXPECT_EQ(renditions[0].uri, "de/s.m3u8");
    EXPECT_TRUE(renditions[0].isDefault);

    EXPECT_EQ(mediaPlaylistSegments("#EXTM3U\n#EXTINF:4,\r\nseg000.vtt\r\n\n  #comment\n#EXTINF:4,\n  seg001.vtt  \n"),
              (std::vector<std::string>{"seg000.vtt", "seg001.vtt"}));

    // The caps: renditions and segments beyond them are not read.
    std::string many = "#EXTM3U\n";
    for (int i = 0; i < 200; ++i) many += "#EXT-X-MEDIA:TYPE=SUBTITLES,URI=\"s" + std::to_string(i) + ".m3u8\"\n";
    EXPECT_EQ(subtitleRenditions(many).size(), kMaxRenditions);
    std::string segments;
    for (size_t i = 0; i < kMaxSubtitleSegments + 10; ++i) segments += "s.vtt\n";
    EXPECT_EQ(mediaPlaylistSegments(segments).size(), kMaxSubtitleSegments);
}

TEST(HlsSubtitleText, RelativeUrlsResolveWithinTheirScheme)
{
    struct Case {
        const char* base;
        const char* reference;
        std::optional<std::string> want;
    };
    const Case cases[] = {
        {"http://h:1/hls/p/master.m3u8?x=1", "subs/index.m3u8", "http://h:1/hls/p/subs/index.m3u8"},
        {"http://h:1/hls/p/master.m3u8", "/other/s.vtt", "http://h:1/other/s.vtt"},
        {"https://h/a/b.m3u8", "//cdn/s.vtt", "https://cdn/s.vtt"},
        {"http://h/a/b.m3u8", "https://cdn/s.vtt", "https://cdn/s.vtt"},
        // A server's playlist names no local file, nor anything but the web.
        {"http://h/a/b.m3u8", "file:///etc/passwd", std::nullopt},
        {"http://h/a/b.m3u8", "data:text/vtt,WEBVTT", std::nullopt},
        {"/media/HLS/master.m3u8", "subs/index.m3u8", "/media/HLS/subs/index.m3u8"},
        {"/media/HLS/master.m3u8", "http://h/s.vtt", std::nullopt},
        {"http://h/a/b.m3u8", "", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(resolveUrl(c.base, c.reference), c.want) << c.base << " + " << c.reference;
}

TEST(HlsSubtitleText, WebVttSegmentsGiveTheirCuesAndTimestampMap)
{
    const std::string text =
        "\xEF\xBB\xBFWEBVTT - a title\r\n"
        "X-TIMESTAMP-MAP=LOCAL:00:00:10.000,MPEGTS:900000\r\n"
        "\r\n"
        "STYLE\n::cue { color: red }\n\n"
        "NOTE 00:00:01.000 --> 00:00:02.000 is no cue\n\n"
        "id-1\n00:01.000 --> 00:02.500 align:start line:0\nOne\nTwo\n\n"
        "01:00:00.000 --> 01:00:01.250\n<i>Hour</i> &amp; more\n\n"
        "00:00:05.000 --> 00:00:04.000\nends before it starts\n\n"
        "00:00:61.000 --> 00:01:02.000\nbad seconds\n\n"
        "00:00:07.000 --> 00:00:08.000\n";
    auto vtt = parseWebVtt(text);
    EXPECT_TRUE(vtt.valid);
    ASSERT_TRUE(vtt.mpegts);
    EXPECT_EQ(*vtt.mpegts, 900000);
    EXPECT_DOUBLE_EQ(vtt.local, 10.0);
    ASSERT_EQ(vtt.cues.size(), 2u);
    EXPECT_DOUBLE_EQ(vtt.cues[0].start, 1.0);
    EXPECT_DOUBLE_EQ(vtt.cues[0].end, 2.5);
    EXPECT_EQ(vtt.cues[0].text, "One\nTwo");
    EXPECT_DOUBLE_EQ(vtt.cues[1].start, 3600.0);
    EXPECT_DOUBLE_EQ(vtt.cues[1].end, 3601.25);

    for (const char* notVtt : {"", "WEBVT", "WEBVTTX\n\n00:01.000 --> 00:02.000\nx\n", "<tt>"}) EXPECT_FALSE(parseWebVtt(notVtt).valid);

    // Payload markup: bold and italic runs, other tags dropped, references decoded, braces kept
    // as text rather than read as override tags.
    auto hour = attributedStringFromAssEvent(webVttPayloadAsAssEvent("<i>Hour</i> &amp; <c.red>more</c>\n&lt;{x}&gt;"));
    EXPECT_EQ(hour.string(), "Hour & more\n<\xEF\xBD\x9Bx\xEF\xBD\x9D>");
    EXPECT_TRUE(hour.attribute<fnd::Value>(kSubtitleItalicAttributeName, 0));
    EXPECT_FALSE(hour.attribute<fnd::Value>(kSubtitleItalicAttributeName, 5));

    // The cap on cues of one segment, reached by a 4 MiB segment cut at its byte cap.
    std::string big = "WEBVTT\n\n";
    while (big.size() < 4 * 1024 * 1024) big += "00:00:01.000 --> 00:00:02.000\nx\n\n";
    auto capped = parseWebVtt(big);
    EXPECT_TRUE(capped.valid);
    EXPECT_EQ(capped.cues.size(), kMaxCuesPerSegment);
}

class Recorder : public LegibleOutputPushDelegate {
public:
    void legibleOutputDidOutputAttributedStrings(LegibleOutput&, const std::vector<gfx::AttributedString>& strings,
                                                 const std::vector<std::string>&, Time itemTime) override
    {
        std::vector<std::string> texts;
        for (auto& s : strings) texts.push_back(s.string());
        pushes.push_back({itemTime.seconds(), texts});
    }
    std::vector<std::pair<double, std::vector<std::string>>> pushes;
};

class HlsRenditionTest : public ::testing::Test {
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
    fnd::ManualClock* clock = nullptr;
    peers::MediaServer server;
    peers::MediaStreams streams{server, media_test::mediaDir()};
};

TEST_F(HlsRenditionTest, WebVttCuesOfTheMasterPlaylistShowAtTheirTimes)
{
    auto pb = streams.initPlayback("HLS-Master/Clip A", false);
    auto item = PlayerItem::withURL("http://127.0.0.1:" + std::to_string(server.port()) + "/hls/" + pb.playbackId + "/master.m3u8");
    ASSERT_TRUE(fnd::RunLoop::main().runUntil([&] { return item->status() != PlayerItemStatus::Unknown; }, 20));
    ASSERT_EQ(item->status(), PlayerItemStatus::ReadyToPlay) << (item->error() ? item->error()->localizedDescription() : "");
    auto group = item->mediaSelectionGroupForMediaCharacteristic(kMediaCharacteristicLegible);
    ASSERT_TRUE(group);
    ASSERT_EQ(group->options.size(), 1u);
    const auto option = group->options[0];
    EXPECT_EQ(option.displayName, "Deutsch (Untertitel)");
    EXPECT_EQ(option.languageCode, "ger");
    EXPECT_EQ(option.mediaType, kMediaTypeText);
    // The two sounds, as ffprobe lists the master's streams: the German rendition and the
    // variant's own English sound.
    auto audible = item->mediaSelectionGroupForMediaCharacteristic(kMediaCharacteristicAudible);
    ASSERT_TRUE(audible);
    std::vector<std::string> languages;
    for (auto& o : audible->options) languages.push_back(o.languageCode);
    std::sort(languages.begin(), languages.end());
    EXPECT_EQ(languages, (std::vector<std::string>{"eng", "ger"}));
    // Nothing is loaded before the rendition is chosen.
    EXPECT_EQ(server.log().entries("/hls/" + pb.playbackId + "/subs/index.m3u8").size(), 0u);

    auto out = std::make_shared<LegibleOutput>();
    auto recorder = std::make_shared<Recorder>();
    out->setDelegate(recorder);
    item->addOutput(out);
    item->selectMediaOption(option, *group);
    bool enabled = false;
    for (auto& t : item->tracks())
        if (t.assetTrack.trackID == option.trackID) enabled = t.enabled;
    EXPECT_TRUE(enabled);
    ASSERT_TRUE(fnd::RunLoop::main().runUntil([&] { return item->subtitleSampleAtTime(Time::withSeconds(7.5, 600)).has_value(); }, 20));

    // The sample the layer shows, through the sample hook.
    struct Want {
        double at;
        std::vector<std::string> texts;
    };
    const Want wants[] = {
        {0.9, {}},
        {1.2, {"Erste Zeile", "Zweite Zeile"}},  // two cues with the same start
        {2.7, {}},
        {4.5, {"\xC3\x9C" "ber die Grenze"}},  // repeated in the next segment: once
        {6.0, {}},
        {7.5, {"Ende & aus"}},  // written 6 s late, moved back by its segment's map
        {8.2, {}},
    };
    for (const auto& w : wants) {
        auto sample = item->subtitleSampleAtTime(Time::withSeconds(w.at, 600));
        std::vector<std::string> texts;
        if (sample) {
            EXPECT_EQ(sample->format, kSubtitleFormatWebVTT);
            for (auto& s : sample->content) texts.push_back(s.string());
        }
        EXPECT_EQ(texts, w.texts) << "at " << w.at;
    }
    auto second = item->subtitleSampleAtTime(Time::withSeconds(1.2, 600));
    ASSERT_TRUE(second && second->content.size() == 2);
    EXPECT_TRUE(second->content[1].attribute<fnd::Value>(kSubtitleBoldAttributeName, 7));  // "Zeile"

    // The legible output gets every change while the item plays. A loaded machine may be slow to
    // look at the clock: a change whose time has passed is waited for before the clock moves on,
    // so it arrives at most one step late.
    const double starts[] = {1.0, 2.5, 3.5, 5.0, 7.0, 8.0};
    item->setRate(1);
    for (int step = 0; step < 90; ++step) {
        clock->advance(0.1);
        const double now = (step + 1) * 0.1;
        const auto due = size_t(std::count_if(std::begin(starts), std::end(starts), [&](double t) { return t < now - 0.05; }));
        const size_t seen = recorder->pushes.size();
        fnd::RunLoop::main().runUntil([&] { return recorder->pushes.size() > seen; }, 0.02);
        fnd::RunLoop::main().runUntil([&] { return recorder->pushes.size() >= due; }, 3.0);
    }
    ASSERT_TRUE(fnd::RunLoop::main().runUntil([&] { return recorder->pushes.size() >= 6; }, 5));
    std::vector<std::vector<std::string>> texts;
    for (auto& [at, t] : recorder->pushes) texts.push_back(t);
    EXPECT_EQ(texts, (std::vector<std::vector<std::string>>{{"Erste Zeile", "Zweite Zeile"},
                                                             {},
                                                             {"\xC3\x9C" "ber die Grenze"},
                                                             {},
                                                             {"Ende & aus"},
                                                             {}}));
    for (size_t i = 0; i < std::min<size_t>(6, recorder->pushes.size()); ++i)
        EXPECT_NEAR(recorder->pushes[i].first, starts[i], 0.12) << i;
}

}  // namespace
