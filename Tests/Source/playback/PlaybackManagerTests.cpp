// The playback manager against the local media server: the queue, the three roads end to end with
// decoded pictures, the version counter's release of stale answers, history, played marks, last
// positions, segment preparation behind its veil, the error rules, the down-mix notice, and the
// server's playback methods themselves. Network real, time on the manual clock.

#include "Source/playback/OVPlaybackManager.h"

#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/Console.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Foundation/UserDefaults.h"
#include "Platform/Media/PlayerItem.h"
#include "Platform/Network/HttpTransport.h"
#include "Platform/UI/Alert.h"
#include "Platform/UI/View.h"
#include "Source/connection/OVAppInfo.h"
#include "Source/core/OVBlockObservation.h"
#include "Source/connection/OVConnectionConfiguration.h"
#include "Source/connection/OVConnectionManager.h"
#include "Source/connection/OVNetServiceDiscovery.h"
#include "Source/connection/OVPasswordManager.h"
#include "Source/connection/OVServer.h"
#include "Source/connection/OVServerAddress.h"
#include "Source/connection/OVVeil.h"
#include "Source/connection/OVVeilManager.h"
#include "Source/media/OVConversionProfileManager.h"
#include "Source/media/OVConversionRuleManager.h"
#include "Source/media/OVGlobalSettings.h"
#include "Platform/Foundation/LifeCycle.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Source/media/OVHistory.h"
#include "Source/media/OVHistoryItem.h"
#include "Source/media/OVItemPath.h"
#include "Source/media/OVItemPlaybackStateManager.h"
#include "Source/media/OVItemSettings.h"
#include "Source/media/OVItemStreamSettings.h"
#include "Source/media/OVLastPositionManager.h"
#include "Source/media/OVMediaInfo.h"
#include "Source/media/OVMediaInfoStream.h"
#include "Source/media/OVPlaybackInitRequest.h"
#include "Source/media/OVPropertyKeys.h"
#include "Source/media/OVSharedDataManager.h"
#include "Source/media/OVSharedDataStore.h"
#include "Source/media/Orvane_OVItem.h"
#include "Source/playback/OVKeyURLProtocol.h"
#include "Source/playback/OVPlayerItem.h"
#include "Tests/Peers/MediaServer/Conversions.h"
#include "Tests/Peers/MediaServer/ItemDownloads.h"
#include "Tests/Peers/MediaServer/JsonMethods.h"
#include "Tests/Peers/MediaServer/ManagerState.h"
#include "Tests/Peers/MediaServer/MediaServer.h"
#include "Tests/Peers/MediaServer/MediaStreams.h"
#include "Tests/Peers/MediaServer/PlaybackMethods.h"
#include "Tests/Platform/Media/MediaTestSupport.h"
#include "Tests/Support/PlaybackServer.h"
#include "Tests/Support/TestHelpers.h"

#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <gtest/gtest.h>
#include <json/writer.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <filesystem>
#include <fstream>

namespace {

// The player screen: the facade's delegate and the manager's error handler.
class Screen : public OVPlayerDelegate, public OVPlayerErrorHandler {
public:
    std::vector<std::string> errors;
    std::vector<std::function<void()>> continuations;
    int stops = 0;
    bool continueAtOnce = true;
    void ovPlayerDidStop(OVPlayer&) override { ++stops; }
    void ovPlayerUpdateUserInterface(OVPlayer&) override {}
    void ovPlayerShowControls(OVPlayer&) override {}
    void ovPlayerRequestsRestart(OVPlayer&) override {}
    void reportError(const std::string& m, const std::shared_ptr<OVPlayerItem>&, std::function<void()> c) override
    {
        errors.push_back(m);
        if (!c) return;
        if (continueAtOnce)
            c();
        else
            continuations.push_back(c);
    }
};

// A cast back end that is active when told (for the external-playback notice).
class ActiveCast : public OVInactiveCastBackEnd {
public:
    bool isActive = false;
    std::shared_ptr<OVPlayerItem> item;
    bool active() const override { return isActive; }
    std::shared_ptr<OVPlayerItem> currentItem() const override { return item; }
};

class PlaybackManagerTest : public ::testing::Test, protected testing_support::PlaybackServer {
protected:
    void SetUp() override
    {
        clock = &fnd::Clock::installManual();
        reset();
        startPlaybackServer(libraryDir());
        connectToPlaybackServer("conn-playback");
        showVeilsIn({1024, 768});

        manager = OVPlaybackManager::make(cast);
        manager->setErrorHandler(screen);
        facade = manager->player();
        facade->setDelegate(screen);
        manager->setPlaybackDidStopHook([this] { ++previewStops; });
    }
    void TearDown() override
    {
        facade->stop();
        settle();
        facade.reset();
        manager.reset();
        stopPlaybackServer();
        reset();
        net::detail::dropIdleConnections();
        fnd::Clock::installSystem();
    }
    static void reset() { testing_support::resetPlaybackState(); }
    // What the server serves: the test media.
    virtual std::string libraryDir() { return media_test::mediaDir(); }
    // A library of a test's own, `name` under the temporary folder, with its folder "Movies" made.
    static std::filesystem::path ownLibrary(const std::string& name)
    {
        const auto root = std::filesystem::path(std::getenv("TMPDIR")) / name;
        std::filesystem::create_directories(root / "Movies");
        return root;
    }

    // The user allows direct streaming of MPEG-4 files (off on a fresh install).
    static void allowDirectStreaming()
    {
        auto m = OVConversionRuleManager::instance();
        auto rule = m->ruleForMimeType("mpeg4-direct");
        for (const auto& v : rule->possibleValues())
            if (v->valueId() == "yes") m->setValue(v, rule);
    }
    static void settle(double seconds = 0.03) { fnd::RunLoop::main().runUntil([] { return false; }, seconds); }
    static bool waitFor(const std::function<bool()>& pred, double seconds = 20)
    {
        return fnd::RunLoop::main().runUntil(pred, seconds);
    }
    // Moves the manual clock a step at a time until pred holds.
    bool advanceUntil(const std::function<bool()>& pred, double seconds)
    {
        for (double t = 0; t < seconds && !pred(); t += 0.5) {
            clock->advance(0.5);
            settle(0.01);
        }
        return waitFor(pred, 2);
    }

    // The library's item of a file, with its media info, as the server describes it.
    std::shared_ptr<Orvane_OVItem> libraryItem(const std::string& relativePath)
    {
        auto item = PlaybackServer::libraryItem(relativePath);
        EXPECT_TRUE(item) << relativePath;
        return item;
    }
    // A downloaded video of the media folder.
    std::shared_ptr<Orvane_OVItem> localItem(const std::string& relativePath)
    {
        auto item = libraryItem(relativePath);
        item->setPath(media_test::mediaFile(relativePath));
        return item;
    }
    static std::shared_ptr<Orvane_OVItem> folderItem(const std::string& id)
    {
        auto item = std::make_shared<Orvane_OVItem>();
        item->setItemId(id);
        item->setItemClass(std::string("FileSystemLoader:Folder"));
        return item;
    }
    std::vector<std::string> methodsCalled()
    {
        std::vector<std::string> out;
        for (auto& e : server->log().entries("/json-1.0"))
            if (e.json) out.push_back((*e.json)["method"].asString());
        return out;
    }
    std::optional<Json::Value> paramsOf(const std::string& method, int nth = 0)
    {
        for (auto& e : server->log().entries("/json-1.0"))
            if (e.json && (*e.json)["method"].asString() == method && nth-- == 0) return (*e.json)["params"];
        return std::nullopt;
    }
    int calls(const std::string& method)
    {
        auto all = methodsCalled();
        return int(std::count(all.begin(), all.end(), method));
    }
    // A picture of the facade's current item decodes.
    bool decodesPictures()
    {
        auto current = facade->currentItem();
        if (!current || !current->playerItem()) return false;
        auto out = std::make_shared<av::VideoOutput>();
        current->playerItem()->addOutput(out);
        av::Time at = av::Time::withSeconds(0.2, 600);
        bool got = waitFor([&] { return out->hasNewPixelBufferForItemTime(at); }, 10) &&
                   out->copyPixelBufferForItemTime(at, nullptr) != nullptr;
        current->playerItem()->removeOutput(out);
        return got;
    }

    fnd::ManualClock* clock = nullptr;
    std::shared_ptr<ActiveCast> cast = std::make_shared<ActiveCast>();
    std::shared_ptr<Screen> screen = std::make_shared<Screen>();
    std::shared_ptr<OVPlaybackManager> manager;
    std::shared_ptr<OVPlayer> facade;
    int previewStops = 0;
};

std::string nameOf(const std::shared_ptr<Orvane_OVItem>& item)
{
    return item ? item->displayName() : "-";
}

TEST_F(PlaybackManagerTest, QueueStartsAtTheChosenVideoThenLaterThenEarlier)
{
    std::vector<std::string> files{"Movies/Clip A.mp4", "Movies/Low Rate.mp4", "Movies/Rotated.mp4",
                                   "Movies/Anamorphic.mp4", "Movies/Clip B.mkv"};
    std::vector<std::shared_ptr<Orvane_OVItem>> videos;
    for (auto& f : files) videos.push_back(localItem(f));
    auto other = std::make_shared<Orvane_OVItem>();
    other->setItemId(std::string("o-1"));
    other->setItemClass(std::string("FileSystemLoader:ImageFile"));
    std::vector<std::shared_ptr<Orvane_OVItem>> folder{folderItem("f-1"), videos[0], other, videos[1], folderItem("f-2"),
                                                       videos[2], videos[3], other, videos[4]};
    auto names = [&] {
        std::vector<std::string> out;
        for (auto& i : manager->items()) out.push_back(nameOf(i));
        return out;
    };
    auto path = std::make_shared<OVItemPath>();

    struct Case {
        const char* what;
        std::shared_ptr<Orvane_OVItem> chosen;
        std::vector<std::string> queue;
        const char* error;  // said to the screen, or nullptr
    };
    // A holder that re-created its items hands over an equal item of another identity.
    auto recreated = libraryItem("Movies/Rotated.mp4");
    auto missing = libraryItem("Movies/Legacy.avi");
    std::vector<Case> cases{
        {"the third of five", videos[2], {"Rotated.mp4", "Anamorphic.mp4", "Clip B.mkv", "Clip A.mp4", "Low Rate.mp4"}, nullptr},
        {"the first", videos[0], {"Clip A.mp4", "Low Rate.mp4", "Rotated.mp4", "Anamorphic.mp4", "Clip B.mkv"}, nullptr},
        {"the last", videos[4], {"Clip B.mkv", "Clip A.mp4", "Low Rate.mp4", "Rotated.mp4", "Anamorphic.mp4"}, nullptr},
        {"re-created: found by its id", recreated, {"Rotated.mp4", "Anamorphic.mp4", "Clip B.mkv", "Clip A.mp4", "Low Rate.mp4"}, nullptr},
        {"not in the folder", missing, {}, OVPlaybackManager::kItemNotInFolder},
        {"not a video", other, {}, OVPlaybackManager::kItemNotInFolder},
    };
    for (auto& c : cases) {
        screen->errors.clear();
        screen->stops = 0;
        manager->playItem(c.chosen, path, folder, false);
        EXPECT_EQ(names(), c.queue) << c.what;
        if (c.error) {
            EXPECT_EQ(screen->errors, std::vector<std::string>{c.error}) << c.what;
            EXPECT_EQ(screen->stops, 1) << c.what;  // the screen closes once the user dismissed it
        } else {
            EXPECT_TRUE(screen->errors.empty()) << c.what;
            // The first of them is handed out at once (a downloaded file: no server call).
            EXPECT_EQ(manager->indexOfNextItem(), 1) << c.what;
        }
        facade->stop();
        settle();
    }
    // Listed twice: the queue starts at the later place, and the videos between the two places
    // still come, after the earlier ones.
    std::vector<std::shared_ptr<Orvane_OVItem>> twice{videos[0], videos[1], other, videos[2], videos[1], videos[3]};
    manager->playItem(videos[1], path, twice, false);
    EXPECT_EQ(names(), (std::vector<std::string>{"Low Rate.mp4", "Anamorphic.mp4", "Clip A.mp4", "Low Rate.mp4", "Rotated.mp4"}));
    facade->stop();
    settle();
    EXPECT_EQ(calls("mapItem") + calls("initPlayback"), 0);
    EXPECT_EQ(manager->items().size(), 0u);  // the stop emptied the queue
}

TEST_F(PlaybackManagerTest, AFolderPlaysThreeWays)
{
    methods->setAlwaysEncrypt(true);
    allowDirectStreaming();
    testing_support::ConsoleCapture console;
    auto downloaded = localItem("Movies/Clip A.mp4");
    auto mapped = libraryItem("Movies/Low Rate.mp4");
    auto converted = libraryItem("Movies/Clip B.mkv");
    ASSERT_TRUE(OVConversionRuleManager::instance()->isDirectlySupported(mapped, 0));
    ASSERT_FALSE(OVConversionRuleManager::instance()->isDirectlySupported(converted, 0));
    auto folderPath = std::make_shared<OVItemPath>();
    manager->playItem(downloaded, folderPath, {folderItem("f-1"), downloaded, mapped, converted}, false);

    // 1: the downloaded file plays from its path, and the mapped stream is asked for meanwhile.
    ASSERT_TRUE(waitFor([&] { return facade->currentItem() && facade->currentItem()->item() == downloaded; }));
    EXPECT_EQ(facade->currentItem()->itemType(), OVPlayerItem::kItemTypeLocalFile);
    EXPECT_TRUE(decodesPictures());
    ASSERT_TRUE(waitFor([&] { return calls("mapItem") == 1; }));
    EXPECT_EQ((*paramsOf("mapItem"))["itemId"].asString(), *mapped->itemId());
    // Its record waits for a platform player of its own type.
    ASSERT_TRUE(waitFor([&] { return facade->avPlayer()->itemsWaitingForDifferentType().size() == 1; }));

    // 2: the mapped stream, from "/itemDirectStream" of the answering address.
    facade->advanceToNextItem();
    ASSERT_TRUE(waitFor([&] { return facade->currentItem() && facade->currentItem()->item() == mapped; }));
    auto second = facade->currentItem();
    EXPECT_EQ(second->itemType(), OVPlayerItem::kItemTypeDirectStream);
    ASSERT_EQ(methods->mappedIds().size(), 1u);
    const std::string mappedId = methods->mappedIds()[0];
    EXPECT_EQ(second->playbackId(), mappedId);
    EXPECT_EQ(second->url(), "http://127.0.0.1:" + std::to_string(server->port()) + "/itemDirectStream?mappedId=" + mappedId);
    EXPECT_TRUE(decodesPictures());
    // The end of the first item went to the scrubbing preview, and its start to the history, which the
    // shared data store writes on its own queue.
    EXPECT_GE(previewStops, 1);
    ASSERT_TRUE(waitFor([] { return !OVHistory::history()->lastPlayedItems(5).empty(); }));

    // 3: converted, encrypted HLS; the mapped id was on the keep-list of its request.
    ASSERT_TRUE(waitFor([&] { return calls("initPlayback") == 1; }));
    auto keep = (*paramsOf("initPlayback"))["keepPlaybackIds"];
    ASSERT_TRUE(keep.isArray());
    EXPECT_EQ(keep.size(), 1u);
    EXPECT_EQ(keep[0].asString(), mappedId);
    ASSERT_TRUE(waitFor([&] { return facade->avPlayer()->itemsWaitingForDifferentType().size() == 1; }));
    facade->advanceToNextItem();
    ASSERT_TRUE(waitFor([&] { return facade->currentItem() && facade->currentItem()->item() == converted; }));
    auto third = facade->currentItem();
    EXPECT_EQ(third->itemType(), OVPlayerItem::kItemTypeConvertedStream);
    ASSERT_TRUE(third->encryptionKeyPath());
    EXPECT_TRUE(OVKeyURLProtocol::hasKeyForPath(*third->encryptionKeyPath()));
    EXPECT_EQ(manager->getPlayerItemPlaybackId(third), third->playbackId());
    EXPECT_EQ(manager->getPlayerItemPlaybackId(second), std::nullopt);  // a mapped id is no playback id
    EXPECT_EQ(manager->getPlayerItemInitRequest(third), third->playbackInitRequest());
    EXPECT_TRUE(third->playbackInitRequest());
    EXPECT_TRUE(decodesPictures());
    // The mapped stream's end unmapped it: its URL is gone.
    ASSERT_TRUE(waitFor([&] { return calls("unmapItem") == 1; }));
    EXPECT_EQ((*paramsOf("unmapItem"))["mappedId"].asString(), mappedId);
    ASSERT_TRUE(waitFor([&] { return methods->mappedIds().empty(); }));
    {
        Poco::Net::HTTPClientSession http("127.0.0.1", server->port());
        Poco::Net::HTTPRequest get("GET", "/itemDirectStream?mappedId=" + mappedId);
        http.sendRequest(get);
        Poco::Net::HTTPResponse answer;
        http.receiveResponse(answer);
        EXPECT_EQ(answer.getStatus(), 404);
    }

    // The end of the last item closes its playback and removes its key.
    const std::string keyPath = *third->encryptionKeyPath();
    const std::string playbackId = *third->playbackId();
    facade->stop();
    ASSERT_TRUE(waitFor([&] { return calls("closePlayback") == 1; }));
    EXPECT_EQ((*paramsOf("closePlayback"))["playbackId"].asString(), playbackId);
    EXPECT_FALSE(OVKeyURLProtocol::hasKeyForPath(keyPath));
    EXPECT_TRUE(screen->errors.empty());

    // Mapped ids, playback ids, key paths and stream URLs stay out of the log.
    for (const auto& line : console.lines()) {
        EXPECT_EQ(line.find(mappedId), std::string::npos) << line;
        EXPECT_EQ(line.find(playbackId), std::string::npos) << line;
        EXPECT_EQ(line.find(keyPath), std::string::npos) << line;
        EXPECT_EQ(line.find("/hls/"), std::string::npos) << line;
    }
}

}  // namespace

namespace {

// A converted record as the converted road makes it.
std::shared_ptr<OVPlayerItem> convertedRecord(std::shared_ptr<Orvane_OVItem> item, std::string playbackId)
{
    auto r = std::make_shared<OVPlayerItem>();
    r->setItem(std::move(item));
    r->setItemType(OVPlayerItem::kItemTypeConvertedStream);
    r->setPlaybackId(std::move(playbackId));
    return r;
}

TEST_F(PlaybackManagerTest, StaleAnswersReleaseWhatTheyHoldAndAddNothing)
{
    allowDirectStreaming();
    methods->setAlwaysEncrypt(true);
    struct Case {
        const char* method;
        const char* file;
        const char* release;  // the call that gives back what the stale answer holds
        const char* member;
    };
    std::vector<Case> cases{{"mapItem", "Movies/Low Rate.mp4", "unmapItem", "mappedId"},
                            {"initPlayback", "Movies/Clip B.mkv", "closePlayback", "playbackId"}};
    for (auto& c : cases) {
        server->gate(std::string("json:") + c.method).close();
        auto item = libraryItem(c.file);
        manager->playItem(item, std::make_shared<OVItemPath>(), {item}, false);
        ASSERT_TRUE(waitFor([&] { return server->gate(std::string("json:") + c.method).waiting() == 1; })) << c.method;
        // The user closes the player while the server works: the queue is gone, the version moved.
        facade->stopAndNotifyDelegate();
        server->gate(std::string("json:") + c.method).release();
        ASSERT_TRUE(waitFor([&] { return calls(c.release) == 1; })) << c.method;
        auto released = (*paramsOf(c.release))[c.member].asString();
        if (std::string(c.method) == "mapItem") {
            EXPECT_EQ(released, "m-1");
            ASSERT_TRUE(waitFor([&] { return methods->mappedIds().empty(); }));
        } else {
            EXPECT_EQ(released, "pb1");
            EXPECT_FALSE(OVKeyURLProtocol::hasKeyForPath("k-pb1"));  // registered, then removed again
            // The call is counted when it arrives; the server closes the playback after that.
            ASSERT_TRUE(waitFor([&] { return methods->openPlaybacks().empty(); }));
        }
        settle(0.2);
        EXPECT_EQ(facade->currentItem(), nullptr) << c.method;
        EXPECT_TRUE(facade->queuedItems().empty()) << c.method;
        EXPECT_TRUE(facade->avPlayer()->itemsWaitingForDifferentType().empty()) << c.method;
    }
    EXPECT_TRUE(screen->errors.empty());
}

TEST_F(PlaybackManagerTest, CastingThatBeginsGivesBackWhatLocalPlaybackHeld)
{
    allowDirectStreaming();
    methods->setAlwaysEncrypt(true);
    auto mapped = libraryItem("Movies/Low Rate.mp4");
    auto converted = libraryItem("Movies/Clip B.mkv");
    manager->playItem(mapped, std::make_shared<OVItemPath>(), {mapped, converted}, false);
    // The mapped stream plays; the converted one waits with its playback and key.
    ASSERT_TRUE(waitFor([&] { return facade->currentItem() && facade->currentItem()->item() == mapped; }));
    ASSERT_TRUE(waitFor([&] { return facade->avPlayer()->itemsWaitingForDifferentType().size() == 1; }));
    const std::string mappedId = *facade->currentItem()->playbackId();
    auto waiting = facade->avPlayer()->itemsWaitingForDifferentType()[0];
    ASSERT_TRUE(waiting->playbackId() && waiting->encryptionKeyPath());
    const std::string playbackId = *waiting->playbackId(), keyPath = *waiting->encryptionKeyPath();
    ASSERT_TRUE(OVKeyURLProtocol::hasKeyForPath(keyPath));

    // A receiver is connected: the screen restarts playback on it, whose first step stops what played.
    cast->isActive = true;
    facade->ovGoogleCastStateDidChange(nullptr);
    facade->stop();
    // Each item the platform player held gave back what the server keeps for it, and its key.
    ASSERT_TRUE(waitFor([&] { return calls("unmapItem") == 1 && calls("closePlayback") == 1; }));
    EXPECT_EQ((*paramsOf("unmapItem"))["mappedId"].asString(), mappedId);
    EXPECT_EQ((*paramsOf("closePlayback"))["playbackId"].asString(), playbackId);
    EXPECT_FALSE(OVKeyURLProtocol::hasKeyForPath(keyPath));
    ASSERT_TRUE(waitFor([&] { return methods->mappedIds().empty() && methods->openPlaybacks().empty(); }));
    EXPECT_TRUE(screen->errors.empty());
}

TEST_F(PlaybackManagerTest, PlayedMarkAfterFiveSecondsOnly)
{
    for (double seconds : {4.0, 5.0}) {
        auto item = libraryItem(seconds < 5 ? "Movies/Rotated.mp4" : "Movies/Anamorphic.mp4");
        auto r = std::make_shared<OVPlayerItem>();
        r->setItem(item);
        r->setItemType(OVPlayerItem::kItemTypeLocalFile);
        manager->ovPlayerDidStartPlaybackForItem(*facade, r);
        EXPECT_TRUE(r->canMarkAsPlayed());
        clock->advance(seconds);
        settle();
        manager->ovPlayerDidEndPlaybackForItem(*facade, r);
        EXPECT_FALSE(r->canMarkAsPlayed());
        clock->advance(5);
        settle(0.1);
        const bool marked = waitFor([&] { return OVSharedDataManager::instance()->hasPlaybackEntryForItem(item); }, 1);
        EXPECT_EQ(marked, seconds >= 5) << seconds << " s";
    }
}

// Downloaded files whose names hold what a URL would read otherwise ("%20", "#", "?", a space, an
// accented letter): each is named by an escaped file URL and plays.
TEST_F(PlaybackManagerTest, DownloadedFilesWithAnyNamePlayFromAnEscapedFileUrl)
{
    struct Case {
        const char* name;
        const char* url;  // how the name stands in the URL
    };
    const Case cases[] = {
        {"A%20B.mkv", "A%2520B.mkv"},
        {"Take #2?.mkv", "Take%20%232%3F.mkv"},
        {"\xC3\xA9t\xC3\xA9.mkv", "%C3%A9t%C3%A9.mkv"},
    };
    const std::string made = media_test::makeWithFfmpeg(
        "Source.mkv", "-f lavfi -i testsrc2=size=320x180:rate=25 -t 1 -c:v libx264 -preset ultrafast -pix_fmt yuv420p");
    ASSERT_FALSE(made.empty());
    const std::string folder = made.substr(0, made.rfind('/'));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::copy_file(made, folder + "/" + c.name, std::filesystem::copy_options::overwrite_existing);
        auto item = localItem("Movies/Clip A.mp4");
        item->setPath(folder + "/" + c.name);
        manager->playItem(item, std::make_shared<OVItemPath>(), {item}, false);
        ASSERT_TRUE(waitFor([&] {
            return facade->currentItem() && facade->currentItem()->item() == item && facade->currentItem()->playerItem() &&
                   facade->currentItem()->playerItem()->status() != av::PlayerItemStatus::Unknown;
        }));
        EXPECT_EQ(facade->currentItem()->url(), "file://" + folder + "/" + c.url);
        EXPECT_EQ(facade->currentItem()->playerItem()->status(), av::PlayerItemStatus::ReadyToPlay);
        EXPECT_TRUE(decodesPictures());
        facade->stop();
        settle(0.05);
    }
}

// The mark that is due 5 s after a start does not keep a stopped item: its record and its platform
// item (with the engine's thread, decoders and sound) go as soon as playback stops.
TEST_F(PlaybackManagerTest, AStoppedItemIsLetGoOfBeforeItsPlayedMarkIsDue)
{
    auto item = localItem("Movies/Clip A.mp4");
    manager->playItem(item, std::make_shared<OVItemPath>(), {item}, false);
    ASSERT_TRUE(waitFor([&] { return facade->currentItem() && facade->currentItem()->canMarkAsPlayed(); }));
    std::weak_ptr<OVPlayerItem> record = facade->currentItem();
    std::weak_ptr<av::PlayerItem> platformItem = facade->currentItem()->playerItem();
    ASSERT_FALSE(platformItem.expired());
    facade->stop();
    EXPECT_TRUE(waitFor([&] { return record.expired() && platformItem.expired(); }, 2));
    clock->advance(5);
    settle(0.1);
    EXPECT_FALSE(OVSharedDataManager::instance()->hasPlaybackEntryForItem(item));
}

// A started item goes to the history as it starts, with the clock standing still. The write goes
// to the store's own queue: an item starts and shows its pictures while the store is busy with
// a long write, and its entry follows once the store is free.
TEST_F(PlaybackManagerTest, HistoryEntryAtTheStartWithoutHoldingUpThePictures)
{
    auto inHistory = [](const std::shared_ptr<Orvane_OVItem>& item) {
        for (const auto& h : OVHistory::history()->lastPlayedItems(20))
            if (h->itemId() == item->identifierForPlaybackState()) return true;
        return false;
    };
    // The history is kept for the server's user: a first play over the server makes it known.
    allowDirectStreaming();
    auto mapped = libraryItem("Movies/Low Rate.mp4");
    manager->playItem(mapped, std::make_shared<OVItemPath>(), {mapped}, false);
    ASSERT_TRUE(waitFor([&] { return facade->currentItem() && facade->currentItem()->canMarkAsPlayed(); }));
    facade->stop();
    ASSERT_TRUE(waitFor([&] { return !facade->currentItem(); }));
    settle(0.1);
    // What earlier plays of these files left goes (entries are ordered by the clock's time).
    clock->advance(0.01);
    OVHistory::history()->removeLastPlayedItems();
    clock->advance(0.01);
    ASSERT_FALSE(inHistory(mapped));

    for (bool busyStore : {false, true}) {
        auto item = localItem(busyStore ? "Movies/Anamorphic.mp4" : "Movies/Clip A.mp4");
        // A long write takes the store once the main thread has done the turn in which the item
        // became current (as the history entry's write does), and holds it until the item shows
        // pictures (at most 15 s).
        auto release = std::make_shared<std::atomic<bool>>(!busyStore);
        auto gaveUp = std::make_shared<std::atomic<bool>>(false);
        auto queued = std::make_shared<bool>(false);
        OVToken token = 0;
        if (busyStore) {
            std::weak_ptr<OVPlayer> weakFacade = facade;
            token = ovAddObserverForKeyPath(facade, "currentItem", [weakFacade, release, gaveUp, queued](fnd::Object*, const fnd::Change&) {
                auto f = weakFacade.lock();
                if (!f || !f->currentItem() || *queued) return;
                *queued = true;
                ovPerformBlockOnMainThread([release, gaveUp] {
                OVSharedDataManager::instance()->store()->asyncExecuteInTransaction(
                    [release, gaveUp](OVSharedDataStoreTransaction&) {
                        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(15);
                        while (!*release && std::chrono::steady_clock::now() < until)
                            std::this_thread::sleep_for(std::chrono::milliseconds(2));
                        *gaveUp = !*release;
                    },
                    nullptr);
                }, false, false);
            });
        }
        manager->playItem(item, std::make_shared<OVItemPath>(), {item}, false);
        ASSERT_TRUE(waitFor([&] { return facade->currentItem() && facade->currentItem()->canMarkAsPlayed(); }))
            << busyStore;
        EXPECT_TRUE(decodesPictures()) << busyStore;
        *release = true;
        ovRemoveObserverWithToken(facade, token);
        EXPECT_EQ(*queued, busyStore);
        EXPECT_TRUE(waitFor([&] { return inHistory(item); }, 10)) << busyStore;
        EXPECT_FALSE(*gaveUp) << "the start waited for the store";
        facade->stop();
        settle(0.1);
    }
}

TEST_F(PlaybackManagerTest, LastPositionsAboveZeroOnly)
{
    auto item = libraryItem("Movies/Rotated.mp4");
    // Ten minutes long, so that these positions are not "near the end".
    (*item->mediaInfo()->mutableProperties())[kOVPropertyDuration] = OVValue(600.0);
    auto r = std::make_shared<OVPlayerItem>();
    r->setItem(item);
    struct Case {
        float position;
        float stored;
    } cases[] = {{12.5f, 12.5f}, {0.f, 12.5f}, {-3.f, 12.5f}, {7.f, 7.f}};
    for (auto& c : cases) {
        manager->ovPlayerUpdateLastPosition(*facade, c.position, r);
        EXPECT_FLOAT_EQ(OVLastPositionManager::instance()->lastPositionForItem(item), c.stored) << c.position;
    }
}

TEST_F(PlaybackManagerTest, SegmentPreparationOnlyWhenTheRequestNeedsIt)
{
    auto request = [](int video, int audio) {
        auto r = std::make_shared<OVPlaybackInitRequest>();
        if (video) r->videoProfiles = std::vector<std::string>(size_t(video), "p");
        if (audio) r->mainAudioProfiles = std::vector<std::string>(size_t(audio), "a");
        return r;
    };
    struct Case {
        int video, audio;
        bool needs;
    } cases[] = {{0, 0, false}, {1, 1, false}, {2, 0, true}, {2, 1, true}, {1, 2, true}, {0, 2, true}, {1, 0, false}};
    for (auto& c : cases)
        EXPECT_EQ(OVPlaybackManager::needsSegmentPreparation(*request(c.video, c.audio)), c.needs)
            << c.video << " video, " << c.audio << " audio profiles";

    // Without the need: done at once, no call, no veil.
    auto r = convertedRecord(libraryItem("Movies/Clip B.mkv"), "pb7");
    int done = 0;
    manager->ovPlayerPrepareSegmentAtPosition(*facade, 120, r, [&] { ++done; });
    EXPECT_EQ(done, 1);
    EXPECT_EQ(calls("prepareSegment"), 0);
}

TEST_F(PlaybackManagerTest, PreparingVideoVeilLastsUntilTheAnswerErrorOrTimeOut)
{
    auto veilLabel = [] {
        auto m = OVVeilManager::existingInstance();
        return m && m->currentVeil() ? m->currentVeil()->label() : std::string();
    };
    struct Case {
        const char* what;
        std::function<void()> arrange;
        std::function<void()> end;  // what lets the answer come
        bool held;
        double clockSeconds;  // manual clock time it may take
    };
    std::vector<Case> cases{
        {"held answer", [&] { server->gate("json:prepareSegment").close(); },
         [&] { server->gate("json:prepareSegment").release(); }, true, 5},
        {"error", [&] { server->setMethodMode("prepareSegment", peers::JsonAnswer::error(-1, "Cannot prepare")); },
         [] {}, false, 5},
        {"never answered: the call times out", [&] {
             server->setMethodMode("prepareSegment", std::nullopt);
             methods->setPrepareSegmentNeverAnswers(true);
         },
         [&] { ASSERT_TRUE(waitFor([&] { return server->gate("prepareSegment:never").waiting() == 1; })); }, true,
         200},
    };
    int n = 0;
    for (auto& c : cases) {
        c.arrange();
        auto r = convertedRecord(libraryItem("Movies/Clip B.mkv"), "pb" + std::to_string(++n));
        r->setNeedPrepareSegment(true);
        int done = 0;
        manager->ovPlayerPrepareSegmentAtPosition(*facade, 120, r, [&] { ++done; });
        EXPECT_EQ(veilLabel(), OVPlaybackManager::kPreparingVideo) << c.what;
        if (c.held) {
            settle(0.1);
            EXPECT_EQ(done, 0) << c.what;
        }
        c.end();
        ASSERT_TRUE(advanceUntil([&] { return done == 1; }, c.clockSeconds)) << c.what;
        EXPECT_EQ(veilLabel(), "") << c.what;
        auto params = paramsOf("prepareSegment", n - 1);
        ASSERT_TRUE(params) << c.what;
        EXPECT_EQ((*params)["playbackId"].asString(), *r->playbackId());
        EXPECT_DOUBLE_EQ((*params)["time"].asDouble(), 120.0);
        settle(0.1);
        EXPECT_EQ(done, 1) << c.what;
    }
    // Failures are quiet: no alert.
    EXPECT_TRUE(ui::AlertPresenter::shared().shownAlerts().empty());
}

TEST_F(PlaybackManagerTest, ClosePlaybackTextIsReportedAndStopsThePlayer)
{
    struct Case {
        const char* what;
        std::string serverText;
        std::optional<std::string> stored;
        std::vector<std::string> reported;
        std::optional<peers::JsonAnswer> answer = std::nullopt;  // the server's answer in place of its own
    };
    std::vector<Case> cases{
        {"empty text, nothing stored", "", std::nullopt, {}},
        {"empty text, stored error shown", "", std::string("Decoding failed"), {"Decoding failed"}},
        {"a text replaces the stored error", "The conversion failed.", std::string("Decoding failed"),
         {"The conversion failed."}},
        // The call itself fails (the server busy or gone): the item's own error is still told.
        {"the call fails, stored error shown", "", std::string("Decoding failed"), {"Decoding failed"},
         peers::JsonAnswer::error(-1, std::string("Internal error"))},
        {"the connection drops, stored error shown", "", std::string("Decoding failed"), {"Decoding failed"},
         peers::JsonAnswer::close()},
        {"the call fails, nothing stored", "", std::nullopt, {}, peers::JsonAnswer::error(-1, std::string("x"))},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        screen->errors.clear();
        screen->stops = 0;
        methods->setClosePlaybackText(c.serverText);
        if (c.answer) server->queueMethodAnswer("closePlayback", *c.answer);
        auto pb = streams->initPlayback("HLS/Clip A", true);
        OVKeyURLProtocol::setKey(fnd::Data(pb.key.begin(), pb.key.end()), pb.encryptionKeyPath);
        auto r = convertedRecord(libraryItem("Movies/Clip B.mkv"), pb.playbackId);
        r->setEncryptionKeyPath(pb.encryptionKeyPath);
        r->setPlayerError(c.stored);
        const int before = calls("closePlayback");
        manager->ovPlayerDidEndPlaybackForItem(*facade, r);
        // At once, without waiting for the reply: the key is gone and the record forgets its ids.
        EXPECT_FALSE(OVKeyURLProtocol::hasKeyForPath(pb.encryptionKeyPath)) << c.what;
        EXPECT_FALSE(r->playbackId()) << c.what;
        EXPECT_FALSE(r->encryptionKeyPath()) << c.what;
        EXPECT_FALSE(r->playerError()) << c.what;
        ASSERT_TRUE(waitFor([&] { return calls("closePlayback") == before + 1; })) << c.what;
        settle(0.2);
        EXPECT_EQ(screen->errors, c.reported) << c.what;
        EXPECT_EQ(screen->stops, c.reported.empty() ? 0 : 1) << c.what;  // the continuation stopped the player
    }
}

// A converted stream that breaks off while it plays (a segment the server could not make) is told to
// the screen whatever its close call meets, and the player closes once the report is read: a close
// call that failed or lost its connection used to end the play without a word.
TEST_F(PlaybackManagerTest, AConvertedStreamThatBreaksOffIsToldWhateverItsCloseCallMeets)
{
    struct Case {
        const char* what;
        std::optional<peers::JsonAnswer> close;  // the server's answer to "closePlayback" in place of its own
    };
    const Case cases[] = {
        {"the server answers", std::nullopt},
        {"the close call fails", peers::JsonAnswer::error(-1, std::string("Internal error"))},
        {"the connection drops", peers::JsonAnswer::close()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        screen->errors.clear();
        screen->stops = 0;
        streams->setSegment404(1);
        if (c.close) server->queueMethodAnswer("closePlayback", *c.close);
        const int before = calls("closePlayback");
        auto item = libraryItem("Movies/Clip B.mkv");
        manager->playItem(item, std::make_shared<OVItemPath>(), {item}, false);
        facade->setPaused(false);
        EXPECT_TRUE(advanceUntil([&] { return !screen->errors.empty(); }, 60)) << "the play ended without a word";
        EXPECT_GE(calls("closePlayback"), before + 1);
        ASSERT_EQ(screen->errors.size(), 1u);
        EXPECT_FALSE(screen->errors[0].empty());
        EXPECT_EQ(screen->stops, 1);  // read at once: the player closed
        facade->stop();
        settle(0.05);
        streams->setSegment404(-1);
    }
}

TEST_F(PlaybackManagerTest, ErrorsAreKeptForTheCurrentItemAndShownAtItsEnd)
{
    auto item = localItem("Movies/Clip A.mp4");
    auto r = std::make_shared<OVPlayerItem>();
    r->setItem(item);
    r->setItemType(OVPlayerItem::kItemTypeLocalFile);
    // Nothing is current: the error is kept for the item and the continuation runs.
    int continued = 0;
    manager->reportError("Couldn't load item for playback", r, [&] { ++continued; });
    EXPECT_EQ(r->playerError(), std::optional<std::string>("Couldn't load item for playback"));
    EXPECT_EQ(continued, 1);
    EXPECT_TRUE(screen->errors.empty());
    manager->ovPlayerDidEndPlaybackForItem(*facade, r);
    EXPECT_EQ(screen->errors, std::vector<std::string>{"Couldn't load item for playback"});
    EXPECT_FALSE(r->playerError());

    // Another item is current: a queued item's error is dropped, and its continuation (which
    // would stop the player under the current item) never runs.
    cast->item = std::make_shared<OVPlayerItem>();
    cast->isActive = true;
    facade->ovGoogleCastStateDidChange(nullptr);
    ASSERT_EQ(facade->currentItem(), cast->item);
    auto queued = convertedRecord(libraryItem("Movies/Clip B.mkv"), "pb9");
    screen->errors.clear();
    // As the platform player's wrapper reports it: through the facade, whose error handler the manager is.
    facade->reportError("Segment missing", queued, [&] { ++continued; });
    EXPECT_EQ(continued, 1);
    EXPECT_FALSE(queued->playerError());
    EXPECT_TRUE(screen->errors.empty());
}

TEST_F(PlaybackManagerTest, DownMixNoticeOncePerHome)
{
    auto item = libraryItem("Movies/Clip B.mkv");
    // Its audio track as a server describes six channels.
    std::optional<std::string> audio;
    for (auto& s : item->mediaInfo()->streams())
        if (s->type() == OVMediaInfoStream::kAudio && !audio) {
            audio = s->name();
            (*s->properties())[kOVPropertyChannels] = OVValue(6);
        }
    ASSERT_TRUE(audio);
    auto r = convertedRecord(item, "pb1");
    r->setPlaybackInitRequest(std::make_shared<OVPlaybackInitRequest>());
    r->playbackInitRequest()->audioStreamName = audio;
    cast->item = r;

    auto& alerts = ui::AlertPresenter::shared();
    for (int round = 0; round < 2; ++round) {
        cast->isActive = true;
        facade->ovGoogleCastStateDidChange(nullptr);  // external playback begins: the notice is due
        manager->ovPlayerDidStartPlaybackForItem(*facade, r);
        cast->isActive = false;
        facade->ovGoogleCastStateDidChange(nullptr);
    }
    ASSERT_EQ(alerts.shownAlerts().size(), 1u);
    EXPECT_EQ(alerts.shownAlerts()[0]->title(), std::optional<std::string>(OVPlaybackManager::kDownMixTitle));
    EXPECT_EQ(alerts.shownAlerts()[0]->message(), OVPlaybackManager::kDownMixMessage);
    EXPECT_TRUE(fnd::UserDefaults::standard().boolForKey("surroundDownmixNotificationWasShown"));

    // With surround sound allowed, or on the device's own screen, nothing is due.
    fnd::UserDefaults::standard().set("surroundDownmixNotificationWasShown", false);
    alerts.reset();
    manager->ovPlayerDidStartPlaybackForItem(*facade, r);  // not external
    auto settings = OVGlobalSettings::settings();
    settings->setAllowSurroundSound(true);
    settings->save();
    cast->isActive = true;
    facade->ovGoogleCastStateDidChange(nullptr);
    EXPECT_TRUE(alerts.shownAlerts().empty());
}

}  // namespace

namespace {

TEST_F(PlaybackManagerTest, FailedSetUpCallsWhenNothingPlays)
{
    allowDirectStreaming();
    struct Case {
        const char* method;
        const char* file;
        std::vector<std::string> screenErrors;  // the player screen's report
        size_t alerts;                          // standard error alerts
    };
    std::vector<Case> cases{
        // A failed conversion set-up goes to the screen, which closes once the user dismissed it.
        {"initPlayback", "Movies/Clip B.mkv", {"Cannot convert"}, 0},
        // A failed mapping has the standard alert; the item is not played.
        {"mapItem", "Movies/Low Rate.mp4", {}, 1},
    };
    for (auto& c : cases) {
        screen->errors.clear();
        screen->stops = 0;
        ui::AlertPresenter::shared().reset();
        server->setMethodMode(c.method, peers::JsonAnswer::error(-1, std::string("Cannot convert")));
        auto item = libraryItem(c.file);
        manager->playItem(item, std::make_shared<OVItemPath>(), {item}, false);
        ASSERT_TRUE(waitFor([&] { return calls(c.method) >= 1; })) << c.method;
        settle(0.3);
        EXPECT_EQ(screen->errors, c.screenErrors) << c.method;
        EXPECT_EQ(screen->stops, c.screenErrors.empty() ? 0 : 1) << c.method;
        EXPECT_EQ(ui::AlertPresenter::shared().shownAlerts().size(), c.alerts) << c.method;
        EXPECT_EQ(facade->currentItem(), nullptr) << c.method;
        server->setMethodMode(c.method, std::nullopt);
        facade->stop();
        server->log().clear();
    }
}

// A play whose item's settings are cached chooses its road on the main thread, without the trip
// to the background: it asks the server exactly what the play that read them asked, and gets
// the same kind of record.
TEST_F(PlaybackManagerTest, APlayWithCachedSettingsAsksTheServerTheSame)
{
    allowDirectStreaming();
    const struct {
        const char* file;
        const char* method;
        int32_t itemType;
    } roads[] = {
        {"Movies/Low Rate.mp4", "mapItem", OVPlayerItem::kItemTypeDirectStream},
        {"Movies/Clip B.mkv", "initPlayback", OVPlayerItem::kItemTypeConvertedStream},
    };
    for (const auto& road : roads) {
        auto item = libraryItem(road.file);
        for (int play = 0; play < 2; ++play) {
            if (play == 1) {
                ASSERT_TRUE(OVItemSettings::isCachedForItem(item)) << road.file;
                ASSERT_TRUE(OVItemStreamSettings::isCachedForItem(item)) << road.file;
            }
            manager->playItem(item, std::make_shared<OVItemPath>(), {item}, false);
            ASSERT_TRUE(waitFor([&] { return calls(road.method) == play + 1; })) << road.file;
            ASSERT_TRUE(waitFor([&] { return facade->currentItem() != nullptr; })) << road.file;
            EXPECT_EQ(facade->currentItem()->itemType(), road.itemType) << road.file;
            facade->stop();
            settle();
        }
        EXPECT_EQ(*paramsOf(road.method, 1), *paramsOf(road.method, 0)) << road.file;
    }
}

TEST_F(PlaybackManagerTest, ResumeStartsAtTheLastPosition)
{
    allowDirectStreaming();
    // Each road makes its record its own way: from the path, after "mapItem", after "initPlayback".
    const struct {
        const char* file;
        bool local;
        int32_t itemType;
    } roads[] = {
        {"Movies/Clip A.mp4", true, OVPlayerItem::kItemTypeLocalFile},
        {"Movies/Low Rate.mp4", false, OVPlayerItem::kItemTypeDirectStream},
        {"Movies/Clip B.mkv", false, OVPlayerItem::kItemTypeConvertedStream},
    };
    for (const auto& road : roads) {
        auto item = road.local ? localItem(road.file) : libraryItem(road.file);
        (*item->mediaInfo()->mutableProperties())[kOVPropertyDuration] = OVValue(600.0);
        OVLastPositionManager::instance()->setLastPosition(4.5f, item);
        for (bool resume : {false, true}) {
            manager->playItem(item, std::make_shared<OVItemPath>(), {item}, resume);
            ASSERT_TRUE(waitFor([&] { return facade->currentItem() != nullptr; })) << road.file;
            EXPECT_EQ(facade->currentItem()->itemType(), road.itemType) << road.file;
            EXPECT_FLOAT_EQ(facade->currentItem()->initialSeekTime(), resume ? 4.5f : 0.f) << road.file;
            // The record's path names the item in its folder.
            ASSERT_TRUE(facade->currentItem()->itemPath()) << road.file;
            EXPECT_EQ(facade->currentItem()->itemPath()->itemSegment()->itemId(), item->itemId()) << road.file;
            facade->stop();
            settle();
        }
    }
}

// A library of files that cannot play, streamed as they are (direct streaming on): an empty .mp4 and
// one cut short in the middle of its pictures. Each ends with the screen's report, whose words say what
// happened in a person's terms, while the decoding library's own words go to the log only.
class BrokenFilesTest : public PlaybackManagerTest {
protected:
    std::string libraryDir() override
    {
        namespace fs = std::filesystem;
        const fs::path root = ownLibrary("broken-library");
        std::ofstream(root / "Movies/Empty.mp4", std::ios::binary | std::ios::trunc);
        // Clip A keeps its index at the front: cut at 40 %, it opens and breaks off while it plays.
        const auto whole = fs::file_size(media_test::mediaFile("Movies/Clip A.mp4"));
        std::ifstream in(media_test::mediaFile("Movies/Clip A.mp4"), std::ios::binary);
        std::vector<char> bytes(size_t(whole * 2 / 5));
        in.read(bytes.data(), std::streamsize(bytes.size()));
        std::ofstream(root / "Movies/Cut.mp4", std::ios::binary | std::ios::trunc)
            .write(bytes.data(), std::streamsize(bytes.size()));
        // And one whole, to play after a failure.
        fs::copy_file(media_test::mediaFile("Movies/Clip A.mp4"), root / "Movies/Whole.mp4",
                      fs::copy_options::overwrite_existing);
        return root.string();
    }
};

TEST_F(BrokenFilesTest, AFileStreamedAsItIsThatCannotPlayIsReportedInPlainWords)
{
    allowDirectStreaming();
    struct Case {
        const char* file;
        std::string reported;     // what the screen is told (it shows "Playback failed for ..." with it)
        std::string libraryWords; // in the log only ("": nothing of the library's to say)
    };
    const Case cases[] = {
        // The server sends the empty file whole (no bytes): the words say so, not the demuxer's.
        {"Movies/Empty.mp4", "The media could not be opened (the file is empty).",
         "Invalid data found when processing input"},
        {"Movies/Cut.mp4", "The media ends before its stated duration.", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        screen->errors.clear();
        screen->stops = 0;
        testing_support::ConsoleCapture console;
        auto item = libraryItem(c.file);
        ASSERT_TRUE(item);
        manager->playItem(item, std::make_shared<OVItemPath>(), {item}, false);
        ASSERT_TRUE(waitFor([&] { return calls("mapItem") >= 1; }));
        EXPECT_TRUE(advanceUntil([&] { return !screen->errors.empty(); }, 60)) << "the player closed without a word";
        ASSERT_EQ(screen->errors.size(), 1u);
        EXPECT_EQ(screen->errors[0], c.reported);
        if (!c.libraryWords.empty())
            EXPECT_TRUE(console.contains(c.libraryWords)) << ::testing::PrintToString(console.lines());
        // Once read, the report closes the player, as any failure's does: a file that broke off while
        // it played left a black player with nothing to play.
        EXPECT_TRUE(advanceUntil([&] { return screen->stops >= 1; }, 5)) << "the player stays open with nothing to play";
        EXPECT_FALSE(facade->currentItem());
        facade->stop();
        settle(0.05);
        server->log().clear();
    }
}

// A report read only after the user has started another file (its alert dismissed late) closes
// nothing: the new file plays on, and the one that failed is closed already.
TEST_F(BrokenFilesTest, AReportReadAfterANewPlayLeavesThatPlayAlone)
{
    allowDirectStreaming();
    screen->continueAtOnce = false;
    for (const char* file : {"Movies/Empty.mp4", "Movies/Cut.mp4"}) {
        SCOPED_TRACE(file);
        screen->errors.clear();
        screen->continuations.clear();
        auto item = libraryItem(file);
        ASSERT_TRUE(item);
        manager->playItem(item, std::make_shared<OVItemPath>(), {item}, false);
        ASSERT_TRUE(advanceUntil([&] { return !screen->continuations.empty(); }, 60));
        auto whole = libraryItem("Movies/Whole.mp4");
        manager->playItem(whole, std::make_shared<OVItemPath>(), {whole}, false);
        ASSERT_TRUE(waitFor([&] { return facade->currentItem() && facade->currentItem()->item() == whole; }));
        const int stopsBefore = screen->stops;
        for (auto& c : screen->continuations) c();
        settle(0.05);
        EXPECT_EQ(screen->stops, stopsBefore);
        ASSERT_TRUE(facade->currentItem());
        EXPECT_EQ(facade->currentItem()->item(), whole);
        EXPECT_TRUE(decodesPictures());
        facade->stop();
        settle(0.05);
    }
}

}  // namespace

namespace {

// Clips made by the ffmpeg tool, as long as named, in a library of their own.
class ShortClipsTest : public PlaybackManagerTest {
protected:
    std::string libraryDir() override
    {
        namespace fs = std::filesystem;
        const fs::path root = ownLibrary("short-clips-library");
        for (const char* seconds : {"3", "8"}) {
            const std::string name = std::string(seconds) + " Seconds.mp4";
            const std::string made = media_test::makeWithFfmpeg(
                name, "-f lavfi -i testsrc2=size=320x180:rate=25 -t " + std::string(seconds) +
                          " -c:v libx264 -preset ultrafast -pix_fmt yuv420p");
            EXPECT_FALSE(made.empty()) << name;
            if (!made.empty()) fs::copy_file(made, root / "Movies" / name, fs::copy_options::overwrite_existing);
        }
        return root.string();
    }
};

// A clip watched to its end counts as played whatever its length: one shorter than the delay of the
// played mark (here 3 s) as well as a longer one. Stopped after a second first, the short one stays
// new (it keeps its new tag); watched to its end, it is played.
TEST_F(ShortClipsTest, AClipWatchedToItsEndCountsAsPlayedWhateverItsLength)
{
    struct Case {
        const char* file;
        bool toTheEnd;
        int32_t state;
    };
    const Case cases[] = {
        {"Movies/3 Seconds.mp4", false, OVItemPlaybackStateManager::kStateNew},
        {"Movies/3 Seconds.mp4", true, OVItemPlaybackStateManager::kStatePlayed},
        {"Movies/8 Seconds.mp4", true, OVItemPlaybackStateManager::kStatePlayed},
    };
    const std::string root = libraryDir();
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + (c.toTheEnd ? " to its end" : " stopped"));
        auto item = libraryItem(c.file);
        ASSERT_TRUE(item);
        item->setPath(root + "/" + c.file);
        ASSERT_EQ(OVItemPlaybackStateManager::instance()->stateForItem(item), OVItemPlaybackStateManager::kStateNew);
        manager->playItem(item, std::make_shared<OVItemPath>(), {item}, false);
        ASSERT_TRUE(waitFor([&] { return facade->currentItem() && facade->currentItem()->canMarkAsPlayed(); }));
        ASSERT_TRUE(decodesPictures());
        if (c.toTheEnd) {
            EXPECT_TRUE(advanceUntil([&] { return !facade->currentItem(); }, 30)) << "the clip did not end";
        } else {
            clock->advance(1);
            settle(0.05);
            facade->stop();
        }
        ASSERT_TRUE(waitFor([&] { return !facade->currentItem(); }));
        // The mark that a longer play would get 5 s in has no item left to mark.
        clock->advance(6);
        settle(0.1);
        auto states = OVItemPlaybackStateManager::instance();
        EXPECT_TRUE(waitFor([&] { return states->stateForItem(item) == c.state; }, 5))
            << "state " << states->stateForItem(item);
        EXPECT_EQ(OVSharedDataManager::instance()->hasPlaybackEntryForItem(item), c.toTheEnd);
    }
}

}  // namespace
