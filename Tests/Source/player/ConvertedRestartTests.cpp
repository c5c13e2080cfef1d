// A subtitle choice made as a converted stream ends: the player screen restarts playback from the last position
// near the end, against the local media server, and the restarted playback plays the rest on to the end (it
// neither stays at the start nor seeks back into what was played). Both kinds of converted stream: a cut the
// server holds ready, and one its converter makes as it is fetched (from where the restart asks for it).

#include "Tests/Source/player/DetailScreenFixture.h"

#include "Platform/Media/PlayerItem.h"
#include "Platform/UI/Alert.h"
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
#include "Source/media/OVItemPlaybackStateManager.h"
#include "Source/media/OVLastPositionManager.h"
#include "Source/media/OVSharedDataManager.h"
#include "Source/browse/OVVideoDetailSettingsController.h"
#include "Tests/Peers/MediaServer/Conversions.h"
#include "Tests/Peers/MediaServer/ItemDownloads.h"
#include "Tests/Peers/MediaServer/JsonMethods.h"
#include "Tests/Peers/MediaServer/ManagerState.h"
#include "Tests/Peers/MediaServer/MediaServer.h"
#include "Tests/Peers/MediaServer/MediaStreams.h"
#include "Tests/Peers/MediaServer/PlaybackMethods.h"
#include "Tests/Support/PlaybackServer.h"

#include <json/writer.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

namespace {

using namespace detail_screen_testing;

// The subtitles pane as far as the screen sees it: it asks its delegate for a restart.
class ConvertedRestart : public DetailScreen, protected testing_support::PlaybackServer {
protected:
    void SetUp() override
    {
        DetailScreen::SetUp();
        reset();
        // The library: the test media's Clip A (whose cut the server holds ready), and the same file under a
        // name with no cut, which the server converts.
        namespace fs = std::filesystem;
        libraryDir = (fs::path(::testing::TempDir()) / ("converted-restart-" + std::to_string(::getpid()))).string();
        std::error_code ec;
        fs::remove_all(libraryDir, ec);
        fs::create_directories(fs::path(libraryDir) / "Movies", ec);
        fs::create_directories(fs::path(libraryDir) / "HLS", ec);
        fs::copy_file(media_test::mediaFile("Movies/Clip A.mp4"), fs::path(libraryDir) / "Movies/Clip A.mp4", ec);
        fs::copy_file(media_test::mediaFile("Movies/Clip A.mp4"), fs::path(libraryDir) / "Movies/Clip Z.mp4", ec);
        fs::copy(media_test::mediaFile("HLS/Clip A"), fs::path(libraryDir) / "HLS/Clip A", fs::copy_options::recursive, ec);
        ASSERT_FALSE(ec) << ec.message();

        startPlaybackServer(libraryDir);
        connectToPlaybackServer("conn-restart");
        OVAppInfo::setCurrentServerVersionProvider(&OVServer::currentServerVersion);
        showVeilsIn({320, 568});
    }
    void TearDown() override
    {
        endScreen();
        fnd::RunLoop::main().runUntil([] { return false; }, 0.05);
        stopPlaybackServer();
        OVAppInfo::setCurrentServerVersionProvider(nullptr);
        ui::AlertPresenter::shared().reset();
        reset();
        std::error_code ec;
        std::filesystem::remove_all(libraryDir, ec);
        DetailScreen::TearDown();
    }
    static void reset()
    {
        testing_support::resetPlaybackState();
        OVGlobalSettings::reset();
        OVPlaybackManager::resetInstanceForTesting();
    }
    // Moves the manual clock on in small steps, letting the network and the engine work between them, until the
    // condition holds or `seconds` of real time have passed.
    bool playUntil(const std::function<bool()>& condition, double seconds = 60)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (!condition() && std::chrono::steady_clock::now() < deadline) {
            pump(0.02);
            fnd::RunLoop::main().runUntil([] { return false; }, 0.005);
        }
        return condition();
    }
    int initCalls()
    {
        int n = 0;
        for (auto& e : server->log().entries("/json-1.0"))
            if (e.json && (*e.json)["method"].asString() == "initPlayback") ++n;
        return n;
    }

    std::string libraryDir;
};

TEST_F(ConvertedRestart, ASubtitleChoiceAsAConvertedStreamEndsPlaysOnToTheEnd)
{
    for (const char* file : {"Movies/Clip A.mp4", "Movies/Clip Z.mp4"}) {
        SCOPED_TRACE(file);
        make(ScreenSpec::tabletLandscape());
        auto item = libraryItem(file);  // 10 s
        ASSERT_TRUE(item);
        const int initsBefore = initCalls();
        openPlaying(item, folder({item}));
        ASSERT_TRUE(waitReal([&] { return initCalls() > initsBefore; }));
        auto player = facade();
        auto first = player->currentItem();
        ASSERT_TRUE(first);
        EXPECT_EQ(first->itemType(), OVPlayerItem::kItemTypeConvertedStream);
        ASSERT_TRUE(playUntil([&] { return player->currentTime() >= 9.3f; })) << player->currentTime();

        auto restarted = restartFromSubtitlesPane(first);
        ASSERT_TRUE(restarted);
        EXPECT_EQ(restarted->itemType(), OVPlayerItem::kItemTypeConvertedStream);
        float last = player->currentTime();
        EXPECT_GT(last, 8.0f) << "resumed near where it was";
        bool wentBack = false;
        const bool ended = playUntil([&] {
            if (player->currentItem() != restarted) return true;
            const float t = player->currentTime();
            wentBack = wentBack || t < last - 0.01f;
            last = t;
            return false;
        });
        EXPECT_FALSE(wentBack) << "no seek back into what was played";
        EXPECT_TRUE(ended) << "the restarted playback ends (last at " << last << ")";
        EXPECT_GE(last, 9.5f);
        endScreen();
    }
}

}  // namespace
