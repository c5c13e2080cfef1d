// The subtitles pane against the local media server: Clip A plays converted; choosing "No
// Subtitles" and then the German stream in the pane restarts playback each time, and each new
// "initPlayback" asks the server for the stream chosen. The server's own version gates the sync
// pane. With a Clip A made here whose German and French cues differ, the restarted playbacks show
// what was chosen in the video area: the French cues, then none, then the German cues (the text
// the subtitle view holds and its pixels in the cue band); the server lists that clip's text
// streams and sends the chosen one's cues only to a playback that may keep them soft. Touches go
// through the platform on the manual clock; the network runs in real time.

#include "Source/player/OVSubtitleSettingsController.h"

#include "Platform/Graphics/Context.h"
#include "Platform/Media/PlayerItem.h"
#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/UI/Alert.h"
#include "Platform/UI/Window.h"
#include "Source/connection/OVAppInfo.h"
#include "Source/connection/OVConnectionConfiguration.h"
#include "Source/connection/OVConnectionManager.h"
#include "Source/connection/OVNetServiceDiscovery.h"
#include "Source/connection/OVPasswordManager.h"
#include "Source/connection/OVServer.h"
#include "Source/connection/OVServerAddress.h"
#include "Source/connection/OVVeilManager.h"
#include "Source/media/OVConversionProfileManager.h"
#include "Source/media/OVConversionRuleManager.h"
#include "Source/media/OVGlobalSettings.h"
#include "Source/media/OVHistory.h"
#include "Source/media/OVItemPath.h"
#include "Source/media/OVItemPlaybackStateManager.h"
#include "Source/media/OVItemStreamSettings.h"
#include "Source/media/OVLastPositionManager.h"
#include "Source/media/OVMediaInfo.h"
#include "Source/media/OVMediaInfoStream.h"
#include "Source/media/OVPropertyKeys.h"
#include "Source/media/OVSharedDataManager.h"
#include "Source/media/Orvane_OVItem.h"
#include "Source/playback/OVPlaybackManager.h"
#include "Source/playback/OVPlayer.h"
#include "Source/playback/OVPlayerItem.h"
#include "Source/player/OVSubtitleView.h"
#include "Source/player/OVVideoView.h"
#include "Source/ui-framework/OVSimpleViewControllerTransition.h"
#include "Source/widgets/OVSettingsTableViewCell.h"
#include "Tests/Peers/MediaServer/Conversions.h"
#include "Tests/Peers/MediaServer/ItemDownloads.h"
#include "Tests/Peers/MediaServer/JsonMethods.h"
#include "Tests/Peers/MediaServer/ManagerState.h"
#include "Tests/Peers/MediaServer/MediaServer.h"
#include "Tests/Peers/MediaServer/MediaStreams.h"
#include "Tests/Peers/MediaServer/PlaybackMethods.h"
#include "Tests/Platform/Media/MediaTestSupport.h"
#include "Tests/Source/connection/CallTestSupport.h"
#include "Tests/Support/PixelProbe.h"
#include "Tests/Source/core/AppScreenFixture.h"
#include "Tests/Support/PlaybackServer.h"
#include "Tests/Support/TestHelpers.h"
#include "Tests/Support/Appearance.h"
#include "Tests/Source/connection/PlaybackCallTest.h"

#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <gtest/gtest.h>
#include <json/writer.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

using testing_support::ScreenSpec;

// The two text tracks of the Clip A made for the cue checks: the same times, other words.
struct Cue {
    double start, end;
    const char* german;
    const char* french;
};
constexpr Cue kCues[] = {{0.5, 3.0, "Guten Abend", "Bonsoir"},
                         {3.5, 6.0, "Wie geht es?", "Comment vas-tu?"},
                         {6.5, 9.5, "Bis bald", "A plus tard"}};

std::string srtTime(double t)
{
    char text[32];
    const int ms = int(t * 1000 + 0.5);
    std::snprintf(text, sizeof text, "00:00:%02d,%03d", ms / 1000, ms % 1000);
    return text;
}

// Made once per run by the ffmpeg tool: a 10 s Clip A on a dark field with sound and two text
// tracks (stream 2 German, stream 3 French), its HLS, and each track converted to WebVTT beside
// the HLS, where the server finds the streams it lists and serves ("subtitles-<stream>.<language>.vtt").
// Empty when the tool failed.
std::string cueMediaFolder()
{
    static const std::string folder = [] {
        namespace fs = std::filesystem;
        const fs::path dir = fs::path(::testing::TempDir()) / "subtitle-cues-media";
        std::error_code ec;
        fs::remove_all(dir, ec);
        fs::create_directories(dir / "Movies", ec);
        fs::create_directories(dir / "HLS" / "Clip A", ec);
        for (bool german : {true, false}) {
            std::ofstream out(dir / (german ? "ger.srt" : "fre.srt"));
            int n = 0;
            for (const auto& c : kCues)
                out << ++n << "\n" << srtTime(c.start) << " --> " << srtTime(c.end) << "\n"
                    << (german ? c.german : c.french) << "\n\n";
        }
        const std::string ff = "ffmpeg -hide_banner -nostdin -loglevel error -y ";
        const std::string command =
            "cd '" + dir.string() + "' && " + ff +
            "-f lavfi -i color=c=0x202020:size=320x180:rate=25:duration=10 -f lavfi -i sine=f=440:r=48000:d=10 "
            "-i ger.srt -i fre.srt -map 0 -map 1 -map 2 -map 3 -c:v libx264 -preset veryfast -pix_fmt yuv420p "
            "-g 25 -bf 0 -c:a aac -b:a 64k -c:s mov_text -metadata:s:s:0 language=ger -metadata:s:s:1 language=fre "
            "'Movies/Clip A.mp4' && " +
            ff + "-i 'Movies/Clip A.mp4' -map 0:v:0 -map 0:a:0 -c copy -f hls -hls_time 2 -hls_playlist_type vod "
                 "-hls_segment_filename 'HLS/Clip A/seg%03d.ts' 'HLS/Clip A/index.m3u8' && " +
            ff + "-i 'Movies/Clip A.mp4' -map 0:2 'HLS/Clip A/subtitles-2.ger.vtt' && " + ff +
            "-i 'Movies/Clip A.mp4' -map 0:3 'HLS/Clip A/subtitles-3.fre.vtt'";
        return std::system(command.c_str()) == 0 ? dir.string() : std::string();
    }();
    return folder;
}

// The host restarts playback of the item as the player screen does: the queue again, resuming.
class RestartingHost : public OVVideoDetailSettingsControllerDelegate {
public:
    void settingsControllerRequestPlaybackRestart(OVVideoDetailSettingsController&) override
    {
        ++restarts;
        OVPlaybackManager::instance()->playItem(item, OVItemPath::make(), {item}, true);
    }
    void settingsControllerPushController(OVVideoDetailSettingsController&,
                                          const std::shared_ptr<OVVideoDetailSettingsController>& pushed) override
    {
        pushes.push_back(pushed);
    }
    void popSettingsController(OVVideoDetailSettingsController&) override {}
    std::shared_ptr<Orvane_OVItem> item;
    int restarts = 0;
    std::vector<std::shared_ptr<OVVideoDetailSettingsController>> pushes;
};

class SubtitlePanePlayback : public testing_support::AppScreenFixture, protected testing_support::PlaybackServer {
protected:
    void SetUp() override
    {
        AppScreenFixture::SetUp();
        reset();
        useScreen(ScreenSpec::phone());
        const std::string media = mediaFolder();
        ASSERT_FALSE(media.empty());
        startPlaybackServer(media, [this] {
            auto info = server->info();
            info.version = 199.9900;  // one step below the sync adjustment
            server->setInfo(info);
        });
        connectToPlaybackServer("conn-subtitles");
        OVAppInfo::setCurrentServerVersionProvider(&OVServer::currentServerVersion);
        showVeilsIn({320, 568});
    }
    void TearDown() override
    {
        if (videoView) videoView->setPlayer(nullptr);
        videoView.reset();
        pane.reset();
        closeWindow();
        if (auto player = OVPlaybackManager::instance()->player()) player->stop();
        fnd::RunLoop::main().runUntil([] { return false; }, 0.05);
        OVPlaybackManager::resetInstanceForTesting();
        stopPlaybackServer();
        OVAppInfo::setCurrentServerVersionProvider(nullptr);
        ui::AlertPresenter::shared().reset();
        reset();
        AppScreenFixture::TearDown();
    }
    static void reset()
    {
        testing_support::resetPlaybackState();
        OVGlobalSettings::reset();
        OVPlaybackManager::resetInstanceForTesting();
    }
    // The library the server plays (the generated media folder).
    virtual std::string mediaFolder() { return media_test::mediaDir(); }
    static bool waitFor(const std::function<bool()>& condition, double seconds = 20)
    {
        return fnd::RunLoop::main().runUntil(condition, seconds);
    }

    struct TextStream {
        std::string name, code, language, reference;
    };
    // Clip A as the library describes it (its German text track among its streams), with these text
    // tracks added as selectable subtitle streams.
    std::shared_ptr<Orvane_OVItem> clipA(const std::vector<TextStream>& texts = {})
    {
        auto item = libraryItem("Movies/Clip A.mp4");
        EXPECT_TRUE(item && item->mediaInfo());
        auto info = item->mediaInfo();
        auto all = info->streams();
        for (const auto& t : texts) {
            auto stream = std::make_shared<OVMediaInfoStream>();
            stream->setName(t.name);
            stream->setType(OVMediaInfoStream::kSubtitleList);
            stream->setProperties(std::make_shared<OVDictionary>(OVDictionary{
                {kOVPropertyMimeType, OVValue("text/x-raw")},
                {kOVPropertyLanguageCode, OVValue(t.code)},
                {kOVPropertyLanguageName, OVValue(t.language)},
                {kOVPropertyExternal, OVValue(false)},
                {kOVPropertySubtitleReference, OVValue(t.reference)}}));
            stream->setMediaInfo(info);
            all.push_back(stream);
        }
        info->setStreams(all);
        return item;
    }
    int initCalls()
    {
        int n = 0;
        for (auto& e : server->log().entries("/json-1.0"))
            if (e.json && (*e.json)["method"].asString() == "initPlayback") ++n;
        return n;
    }
    // The stream the n-th "initPlayback" asked for (null: none).
    Json::Value subtitleAsked(int nth)
    {
        for (auto& e : server->log().entries("/json-1.0"))
            if (e.json && (*e.json)["method"].asString() == "initPlayback" && nth-- == 0)
                return (*e.json)["params"]["subtitleReference"];
        ADD_FAILURE() << "no such initPlayback";
        return Json::Value("missing");
    }
    // The pane over the whole phone; with a video area, the pane below it.
    void showPane(const std::shared_ptr<Orvane_OVItem>& item, const std::shared_ptr<ui::View>& videoArea = nullptr)
    {
        pane = OVViewController::controllerFromNib<OVSubtitleSettingsController>();
        pane->setItem(item);
        pane->setDelegate(host);
        auto view = pane->view();
        if (videoArea) {
            auto root = std::make_shared<ui::View>(gfx::Rect{0, 0, 320, 568});
            root->addSubview(videoArea);
            view->setFrame({0, videoArea->frame().maxY(), 320, 568 - videoArea->frame().maxY()});
            root->addSubview(view);
            showView(root, false);
        } else {
            view->setFrame({0, 0, 320, 568});
            showView(view, false);
        }
        testing_support::appear(pane);
        pump();
        window()->layoutIfNeeded();
    }
    void tapRow(int64_t section, const std::string& title)
    {
        auto& table = *pane->tableView();
        table.layoutIfNeeded();
        for (int64_t r = 0; r < table.numberOfRowsInSection(section); ++r) {
            auto cell = std::dynamic_pointer_cast<OVSettingsTableViewCell>(table.cellForRow(ui::IndexPath{section, r}));
            if (!cell || cell->titleLabel()->text() != title) continue;
            input().tap(centreInWindow(*cell));
            pump();
            return;
        }
        ADD_FAILURE() << "no row " << title;
    }
    // The title of the stream row carrying the checkmark ("none" when no row does).
    std::string checkedRow()
    {
        auto& table = *pane->tableView();
        table.layoutIfNeeded();
        for (int64_t r = 0; r < table.numberOfRowsInSection(0); ++r) {
            auto cell = std::dynamic_pointer_cast<OVSettingsTableViewCell>(table.cellForRow(ui::IndexPath{0, r}));
            if (cell && cell->accessoryType() == ui::TableCell::AccessoryType::Checkmark) return cell->titleLabel()->text();
        }
        return "none";
    }

    std::shared_ptr<RestartingHost> host = std::make_shared<RestartingHost>();
    std::shared_ptr<OVSubtitleSettingsController> pane;
    std::shared_ptr<OVVideoView> videoView;
};

TEST_F(SubtitlePanePlayback, EachChoiceRestartsPlaybackWithTheStreamAskedFor)
{
    auto item = clipA();
    const std::string reference = peers::Library::itemIdForPath("Movies/Clip A.mp4", false) + ":2";
    host->item = item;
    auto choice = OVItemStreamSettings::streamSettingsForItem(item);
    choice->setSubtitleStreamName(std::string("2"));
    choice->save();
    auto manager = OVPlaybackManager::instance();
    auto player = manager->player();
    manager->playItem(item, OVItemPath::make(), {item}, false);
    ASSERT_TRUE(waitFor([&] { return initCalls() == 1; }));
    EXPECT_EQ(subtitleAsked(0), Json::Value(reference));
    ASSERT_TRUE(waitFor([&] { return player->currentItem() && player->currentItem()->item() == item; }));

    showPane(item);
    // (The start may have shown its own notices.)
    ui::AlertPresenter::shared().reset();
    // The server is older than the sync adjustment: its alert, and no pane.
    tapRow(1, "Subtitle Sync");
    ASSERT_EQ(ui::AlertPresenter::shared().shownAlerts().size(), 1u);
    EXPECT_EQ(ui::AlertPresenter::shared().shownAlerts()[0]->message(),
              OVAppInfo::upgradeMessageForFeature(OVAppInfo::kFeatureAudioSubtitleSync));
    EXPECT_TRUE(host->pushes.empty());
    ui::AlertPresenter::shared().reset();

    // The server moves to the version that has it; its next answers say so.
    auto info = server->info();
    info.version = 199.9901;
    server->setInfo(info);

    tapRow(0, "No Subtitles");
    EXPECT_EQ(host->restarts, 1);
    ASSERT_TRUE(waitFor([&] { return initCalls() == 2; }));
    EXPECT_TRUE(subtitleAsked(1).isNull());
    ASSERT_TRUE(waitFor([&] { return player->currentItem() && player->currentItem()->item() == item; }));

    tapRow(0, "German (embedded)");
    EXPECT_EQ(host->restarts, 2);
    ASSERT_TRUE(waitFor([&] { return initCalls() == 3; }));
    EXPECT_EQ(subtitleAsked(2), Json::Value(reference));
    ASSERT_TRUE(waitFor([&] { return player->currentItem() && player->currentItem()->item() == item; }));
    EXPECT_EQ(OVServer::currentServerVersion(), std::optional<double>(199.9901));
    tapRow(1, "Subtitle Sync");
    EXPECT_TRUE(ui::AlertPresenter::shared().shownAlerts().empty());
    ASSERT_EQ(host->pushes.size(), 1u);
    EXPECT_STREQ(host->pushes[0]->className(), "OVAudioSubtitleSyncController");
}

class SubtitleCuesOnScreen : public SubtitlePanePlayback {
protected:
    std::string mediaFolder() override { return cueMediaFolder(); }

    // Media time follows the manual clock: moves it on in small steps, letting the engine's
    // threads work between them, until the condition holds (at most `steps` steps).
    bool playUntil(const std::function<bool()>& condition, int steps = 1500)
    {
        for (int i = 0; i < steps && !condition(); ++i) {
            clock().advance(0.02);
            fnd::RunLoop::main().runUntil([] { return false; }, 0.005);
        }
        return condition();
    }
    // Waits until a playback of the item other than `previous` is current and ready; returns it.
    std::shared_ptr<OVPlayerItem> newPlayback(const std::shared_ptr<OVPlayer>& player,
                                              const std::shared_ptr<OVPlayerItem>& previous)
    {
        std::shared_ptr<OVPlayerItem> current;
        waitFor([&] {
            current = player->currentItem();
            return current && current != previous && current->item() == host->item && current->playerItem() &&
                   current->playerItem()->status() == av::PlayerItemStatus::ReadyToPlay;
        });
        return current && current != previous ? current : nullptr;
    }
    // Plays on, from where the playback is, into the middle part of the next cue's time; that cue.
    const Cue* playIntoNextCue(const std::shared_ptr<OVPlayer>& player)
    {
        for (const auto& c : kCues) {
            if (player->currentTime() >= c.end - 0.5) continue;
            if (!playUntil([&] { return player->currentTime() >= c.start + 0.3; })) return nullptr;
            return player->currentTime() < c.end - 0.3 ? &c : nullptr;
        }
        return nullptr;
    }
    const std::string& shown() const { return videoView->subtitleView()->label()->text(); }
    // Pixels of the cue colour (the default white, less its antialiased edges) in the band along
    // the video area's bottom, where the text rests; the dark picture has none.
    int cuePixels()
    {
        window()->layoutIfNeeded();
        auto picture = render();
        const gfx::Rect area = frameInWindow(*videoView);
        int count = 0;
        for (double y = area.maxY() - 40; y < area.maxY(); y += 1)
            for (double x = area.minX(); x < area.maxX(); x += 1) {
                auto p = testing_support::pixelAt(*picture, x, y);
                if (p.r > 180 && p.g > 180 && p.b > 180) ++count;
            }
        return count;
    }
};

TEST_F(SubtitleCuesOnScreen, TheRestartedPlaybacksShowNoCueThenTheGermanCues)
{
    const std::string id = peers::Library::itemIdForPath("Movies/Clip A.mp4", false);
    // The server lists the clip's two text streams itself.
    auto item = clipA({});
    host->item = item;
    auto choice = OVItemStreamSettings::streamSettingsForItem(item);
    choice->setSubtitleStreamName(std::string("3"));
    choice->save();
    auto manager = OVPlaybackManager::instance();
    auto player = manager->player();
    // The video area as the player screen holds it: attached to the playing facade.
    videoView = OVVideoView::create(gfx::Rect{0, 0, 320, 180});
    videoView->setPlayer(player);
    showPane(item, videoView);

    // Playback starts with the French stream: its cues show.
    manager->playItem(item, OVItemPath::make(), {item}, false);
    ASSERT_TRUE(waitFor([&] { return initCalls() == 1; }));
    EXPECT_EQ(subtitleAsked(0), Json::Value(id + ":3"));
    auto playing = newPlayback(player, nullptr);
    ASSERT_TRUE(playing);
    const Cue* cue = playIntoNextCue(player);
    ASSERT_TRUE(cue);
    EXPECT_TRUE(waitFor([&] { return shown() == cue->french; }, 10)) << "\"" << shown() << "\"";
    EXPECT_GT(cuePixels(), 40);
    keep("subtitle-cues-french.png");
    EXPECT_EQ(checkedRow(), "French (embedded)") << "the converted stream's chosen row";

    // "No Subtitles": the restarted playback asks for none and shows no cue where the German and
    // French ones are.
    tapRow(0, "No Subtitles");
    EXPECT_EQ(host->restarts, 1);
    ASSERT_TRUE(waitFor([&] { return initCalls() == 2; }));
    EXPECT_TRUE(subtitleAsked(1).isNull());
    playing = newPlayback(player, playing);
    ASSERT_TRUE(playing);
    cue = playIntoNextCue(player);
    ASSERT_TRUE(cue);
    // Pictures of the new playback are on screen while the cue's time passes.
    const double entered = player->currentTime();
    ASSERT_TRUE(playUntil([&] { return player->currentTime() >= entered + 0.2; }));
    EXPECT_EQ(shown(), "");
    EXPECT_FALSE(videoView->subtitleView()->currentStrings());
    EXPECT_EQ(cuePixels(), 0);
    keep("subtitle-cues-none.png");
    EXPECT_EQ(checkedRow(), "No Subtitles");

    // German: the restarted playback shows the German cues, one after the other.
    tapRow(0, "German (embedded)");
    EXPECT_EQ(host->restarts, 2);
    ASSERT_TRUE(waitFor([&] { return initCalls() == 3; }));
    EXPECT_EQ(subtitleAsked(2), Json::Value(id + ":2"));
    playing = newPlayback(player, playing);
    ASSERT_TRUE(playing);
    for (int n = 0; n < 2; ++n) {
        cue = playIntoNextCue(player);
        ASSERT_TRUE(cue);
        SCOPED_TRACE(cue->german);
        EXPECT_TRUE(waitFor([&] { return shown() == cue->german; }, 10)) << "\"" << shown() << "\"";
        EXPECT_GT(cuePixels(), 40);
        if (n == 0) keep("subtitle-cues-german.png");
        EXPECT_EQ(checkedRow(), "German (embedded)");
        // On past this cue's end.
        ASSERT_TRUE(playUntil([&] { return player->currentTime() >= cue->end + 0.1; }));
    }
}

// The server's side of soft subtitles over the Clip A made above: the text streams it lists, and
// which playbacks get the chosen stream's cues as a rendition (a master playlist) rather than the
// media playlist alone.
// A plain GET over loopback (as the player fetches streams): the status and the body.
std::pair<int, std::string> plainGet(uint16_t port, const std::string& path)
{
    Poco::Net::HTTPClientSession session("127.0.0.1", port);
    Poco::Net::HTTPRequest request(Poco::Net::HTTPRequest::HTTP_GET, path, Poco::Net::HTTPMessage::HTTP_1_1);
    session.sendRequest(request);
    Poco::Net::HTTPResponse response;
    std::istream& in = session.receiveResponse(response);
    std::string body((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return {int(response.getStatus()), body};
}

class SoftSubtitleAnswers : public call_test::PlaybackCallTest {
protected:
    void SetUp() override
    {
        PlaybackCallTest::SetUp();
        media = cueMediaFolder();
        ASSERT_FALSE(media.empty());
        library = std::make_shared<peers::Library>(media);
        servePlayback(media, "HLS/Clip A");
        methods->setLibrary(library);
    }
    std::string media;
    std::shared_ptr<peers::Library> library;
};

TEST_F(SoftSubtitleAnswers, TheChosenConvertedStreamComesAsARenditionOnlyWhenItMayStaySoft)
{
    const std::string id = peers::Library::itemIdForPath("Movies/Clip A.mp4", false);
    auto json = library->item(id, 1);
    ASSERT_TRUE(json);
    std::vector<std::string> texts;
    for (const auto& stream : (*json)["mediaInfo"]["streams"])
        if (stream["type"].asInt() == 4)
            texts.push_back(stream["name"].asString() + " " + stream["properties"]["LanguageName"].asString() + " " +
                            stream["properties"]["SubtitleReference"].asString());
    EXPECT_EQ(texts, (std::vector<std::string>{"2 German " + id + ":2", "3 French " + id + ":3"}));

    struct Case {
        const char* what;
        std::string reference;  // empty: none
        bool soft;
        const char* cues;       // what the rendition's segment holds; null: no rendition
    } cases[] = {
        {"German, soft", id + ":2", true, "Guten Abend"},
        {"French, soft", id + ":3", true, "Bonsoir"},
        {"German, burnt in", id + ":2", false, nullptr},
        {"a stream without converted cues", id + ":5", true, nullptr},
        {"another item's stream", "v-0123456789abcdef:2", true, nullptr},
        {"a reference of another form", id + ":x2", true, nullptr},
        {"no subtitles", "", true, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string params = R"({"itemId":")" + id + R"(","allowSoftSubtitles":)" + (c.soft ? "true" : "false");
        if (!c.reference.empty()) params += R"(,"subtitleReference":")" + c.reference + "\"";
        auto& outcome = call("initPlayback", record, testing_support::parseJson(params + "}"));
        ASSERT_TRUE(waitForEnd(outcome));
        ASSERT_TRUE(outcome.response) << outcome.message();
        const auto& data = outcome.response->data();
        const std::string playback = data["playbackId"].asString();
        const std::string url = data["playbackURL"].asString();
        EXPECT_EQ(url, "/hls/" + playback + (c.cues ? "/master.m3u8" : "/index.m3u8"));
        // The rendition's one segment over loopback: the converted cues of the stream asked for.
        const auto [status, body] = plainGet(server.port(), "/hls/" + playback + "/subs/seg000.vtt");
        if (c.cues) {
            EXPECT_EQ(status, 200);
            EXPECT_NE(body.find(c.cues), std::string::npos) << body;
        } else {
            EXPECT_EQ(status, 404);
        }
    }
}

}  // namespace
