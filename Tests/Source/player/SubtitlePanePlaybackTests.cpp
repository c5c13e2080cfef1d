// The subtitles pane against the local media server: Clip A plays converted; choosing "No
// Subtitles" and then the German stream in the pane restarts playback each time, and each new
// "initPlayback" asks the server for the stream chosen. The server's own version gates the sync
// pane. Touches go through the platform on the manual clock; the network runs in real time.

#include "Source/player/OVSubtitleSettingsController.h"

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
#include "Source/core/OVStyleClasses.h"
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
#include "Tests/Support/ScreenFixture.h"
#include "Tests/Support/TestHelpers.h"

#include <gtest/gtest.h>
#include <json/writer.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using testing_support::ScreenSpec;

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

class SubtitlePanePlayback : public testing_support::ScreenFixture {
protected:
    bool registerStyleClasses() override
    {
        ovRegisterStyleClasses();
        return true;
    }
    void SetUp() override
    {
        ScreenFixture::SetUp();
        reset();
        useScreen(ScreenSpec::phone());
        peers::MediaServerConfig config;
        config.libraryDir = media_test::mediaDir();
        server = std::make_unique<peers::MediaServer>(config);
        auto info = server->info();
        info.version = 199.9900;  // one step below the sync adjustment
        server->setInfo(info);
        downloads = std::make_unique<peers::ItemDownloads>(*server);
        library = std::make_shared<peers::Library>(media_test::mediaDir());
        managerState = std::make_unique<peers::ManagerStateControl>(*server);
        conversions = std::make_unique<peers::Conversions>(*server, *managerState, *downloads);
        streams = std::make_shared<peers::MediaStreams>(*server, media_test::mediaDir());
        methods = std::make_unique<peers::PlaybackMethods>(*server, streams, "HLS/Clip A", *conversions);
        methods->setLibrary(library);
        server->start();

        connection = std::make_shared<OVConnectionConfiguration>();
        connection->setConnectionId("conn-subtitles");
        connection->setDisplayName("Typed Server");
        connection->setConnectionType(OVConnectionConfiguration::kConnectionTypeCustom);
        connection->setCustomAddress(OVServerAddress::addressWithHostName("127.0.0.1", server->port()));
        connection->setCertificateHash(server->pin());
        OVConnectionManager::instance()->addConnection(connection);
        OVServer::setCurrentConnection(connection);
        OVAppInfo::setCurrentServerVersionProvider(&OVServer::currentServerVersion);

        veilParent = std::make_shared<ui::View>(gfx::Rect{0, 0, 320, 568});
        OVVeilManager::setVeilParentProvider([this] { return veilParent; });
        ui::AlertPresenter::shared().reset();
    }
    void TearDown() override
    {
        pane.reset();
        closeWindow();
        if (auto player = OVPlaybackManager::instance()->player()) player->stop();
        fnd::RunLoop::main().runUntil([] { return false; }, 0.05);
        OVPlaybackManager::resetInstanceForTesting();
        server->stop();
        OVVeilManager::resetForTesting();
        OVVeilManager::setVeilParentProvider(nullptr);
        OVAppInfo::setCurrentServerVersionProvider(nullptr);
        ui::AlertPresenter::shared().reset();
        reset();
        ScreenFixture::TearDown();
    }
    static void reset()
    {
        OVConnectionManager::resetSharedForTesting();
        OVNetServiceDiscovery::resetSharedForTesting();
        OVPasswordManager::resetForTesting();
        OVServer::resetForTesting();
        OVAppInfo::resetForTesting();
        OVConversionRuleManager::resetInstanceForTesting();
        OVConversionProfileManager::resetInstanceForTesting();
        OVLastPositionManager::resetInstanceForTesting();
        OVItemPlaybackStateManager::resetInstanceForTesting();
        OVHistory::resetInstanceForTesting();
        OVSharedDataManager::resetInstanceForTesting();
        OVGlobalSettings::reset();
        OVPlaybackManager::resetInstanceForTesting();
    }
    static bool waitFor(const std::function<bool()>& condition, double seconds = 20)
    {
        return fnd::RunLoop::main().runUntil(condition, seconds);
    }

    // Clip A as the library describes it, with the German text track of its file as a
    // selectable subtitle stream.
    std::shared_ptr<Orvane_OVItem> clipA()
    {
        auto json = library->item(peers::Library::itemIdForPath("Movies/Clip A.mp4", false), 1);
        EXPECT_TRUE(json);
        auto item = Orvane_OVItem::deJSONize(testing_support::parseJson(Json::writeString(Json::StreamWriterBuilder(), *json)));
        EXPECT_TRUE(item && item->mediaInfo());
        auto info = item->mediaInfo();
        auto german = std::make_shared<OVMediaInfoStream>();
        german->setName(std::string("2"));
        german->setType(OVMediaInfoStream::kSubtitleList);
        german->setProperties(std::make_shared<OVDictionary>(OVDictionary{
            {kOVPropertyMimeType, OVValue("text/x-raw")},
            {kOVPropertyLanguageCode, OVValue("ger")},
            {kOVPropertyLanguageName, OVValue("German")},
            {kOVPropertyExternal, OVValue(false)},
            {kOVPropertySubtitleReference, OVValue("ref-ger")}}));
        german->setMediaInfo(info);
        auto all = info->streams();
        all.push_back(german);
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
    void showPane(const std::shared_ptr<Orvane_OVItem>& item)
    {
        pane = OVViewController::controllerFromNib<OVSubtitleSettingsController>();
        pane->setItem(item);
        pane->setDelegate(host);
        auto view = pane->view();
        view->setFrame({0, 0, 320, 568});
        showView(view, false);
        auto transition = std::make_shared<OVSimpleViewControllerTransition>();
        pane->willBeginAppearanceTransition(transition);
        pane->didEndAppearanceTransition(transition);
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
            const gfx::Rect f = frameInWindow(*cell);
            input().tap({f.origin.x + f.size.width / 2, f.origin.y + f.size.height / 2});
            pump();
            return;
        }
        ADD_FAILURE() << "no row " << title;
    }

    std::unique_ptr<peers::MediaServer> server;
    std::unique_ptr<peers::ItemDownloads> downloads;
    std::shared_ptr<peers::Library> library;
    std::unique_ptr<peers::ManagerStateControl> managerState;
    std::unique_ptr<peers::Conversions> conversions;
    std::shared_ptr<peers::MediaStreams> streams;
    std::unique_ptr<peers::PlaybackMethods> methods;
    std::shared_ptr<OVConnectionConfiguration> connection;
    std::shared_ptr<ui::View> veilParent;
    std::shared_ptr<RestartingHost> host = std::make_shared<RestartingHost>();
    std::shared_ptr<OVSubtitleSettingsController> pane;
};

TEST_F(SubtitlePanePlayback, EachChoiceRestartsPlaybackWithTheStreamAskedFor)
{
    auto item = clipA();
    host->item = item;
    auto choice = OVItemStreamSettings::streamSettingsForItem(item);
    choice->setSubtitleStreamName(std::string("2"));
    choice->save();
    auto manager = OVPlaybackManager::instance();
    auto player = manager->player();
    manager->playItem(item, OVItemPath::make(), {item}, false);
    ASSERT_TRUE(waitFor([&] { return initCalls() == 1; }));
    EXPECT_EQ(subtitleAsked(0), Json::Value("ref-ger"));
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
    EXPECT_EQ(subtitleAsked(2), Json::Value("ref-ger"));
    ASSERT_TRUE(waitFor([&] { return player->currentItem() && player->currentItem()->item() == item; }));
    EXPECT_EQ(OVServer::currentServerVersion(), std::optional<double>(199.9901));
    tapRow(1, "Subtitle Sync");
    EXPECT_TRUE(ui::AlertPresenter::shared().shownAlerts().empty());
    ASSERT_EQ(host->pushes.size(), 1u);
    EXPECT_STREQ(host->pushes[0]->className(), "OVAudioSubtitleSyncController");
}

}  // namespace
