// The cast player behind the player facade, against the local cast receiver: the facade switching
// to it and back, what each kind of item loads as, subtitles after the first status, seeking,
// the end of an item, load failures and the adoption of a restored session.

#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Network/DnsSd.h"
#include "Platform/Network/InterfaceAddresses.h"
#include "Platform/UI/View.h"
#include "Source/connection/OVConnectionConfiguration.h"
#include "Source/connection/OVConnectionManager.h"
#include "Source/connection/OVServer.h"
#include "Source/connection/OVAppInfo.h"
#include "Source/connection/OVServerInfo.h"
#include "Platform/UI/Alert.h"
#include "Source/media/OVItemHolder.h"
#include "Source/media/OVItemPath.h"
#include "Server/Foundation/ProtocolConstants.h"
#include "Source/connection/OVServerAddress.h"
#include "Source/media/OVGlobalSettings.h"
#include "Source/media/Orvane_OVItem.h"
#include "Source/playback/OVGCPlayer.h"
#include "Source/playback/OVGoogleCast.h"
#include "Source/playback/OVGoogleCastPersistentState.h"
#include "Source/playback/OVPlayer.h"
#include "Source/playback/OVPlayerItem.h"
#include "Source/ui-framework/OVActionSheet.h"
#include "Tests/Peers/CastReceiver/CastReceiver.h"
#include "Tests/Source/playback/CastReceiverTest.h"
#include "Tests/Peers/MediaServer/Diagnostics.h"
#include "Tests/Peers/MediaServer/MediaServer.h"
#include "Tests/Peers/MediaServer/MediaStreams.h"
#include "Tests/Platform/Media/MediaTestSupport.h"
#include "Tests/Support/PlaybackServer.h"
#include "Tests/Support/TestHelpers.h"
#include "Tests/Support/TestHome.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>

namespace {

// Plays items through an OVPlayer facade made around an OVGCPlayer, with a cast receiver and a
// media server on this machine as the other ends. The tests compare two records: the messages and
// fetches the receiver saw, and the events the player sent upward. One recorder serves as data
// source, delegate and error handler together, so its log keeps their events in one order. A test
// that casts connects first, then adds an item to the facade and pumps the run loop until a record
// shows the awaited event. The player is also held outside the facade, which lets tests read its
// current item, queue and session id.
class Upward : public OVPlayerDataSource, public OVPlayerDelegate, public OVPlayerErrorHandler {
public:
    // Entries are bare words, apart from "position N" in tenths of a second and "error " followed
    // by the message. Tests match these strings, so a change of wording has to be made on both
    // sides.
    std::vector<std::string> log;
    // The unrounded seconds, kept beside the log because its entries cut them to tenths.
    std::vector<float> positions;
    // Compares whole entries: "error could not load" is not counted under "error", which is why
    // the tests look for errors by prefix.
    size_t count(const std::string& e) const { return size_t(std::count(log.begin(), log.end(), e)); }
    void ovPlayerRequestsNextItem(OVPlayer&) override { log.push_back("next"); }
    void ovPlayerRequestsSkipItem(OVPlayer&) override { log.push_back("skip"); }
    void ovPlayerDidStartPlaybackForItem(OVPlayer&, const std::shared_ptr<OVPlayerItem>&) override { log.push_back("start"); }
    void ovPlayerDidEndPlaybackForItem(OVPlayer&, const std::shared_ptr<OVPlayerItem>&) override { log.push_back("end"); }
    void ovPlayerUpdateLastPosition(OVPlayer&, float p, const std::shared_ptr<OVPlayerItem>&) override
    {
        positions.push_back(p);
        // The conversion truncates: 10.0 is logged as "position 100", while 9.96 gives 99.6 and so
        // "position 99".
        log.push_back("position " + std::to_string(int(p * 10)));
    }
    // Answering false tells the player that the segment at hand needs no preparing before it can
    // play.
    bool ovPlayerItemNeedsSegmentPrepare(OVPlayer&, const std::shared_ptr<OVPlayerItem>&) override { return false; }
    void ovPlayerPrepareSegmentAtPosition(OVPlayer&, float, const std::shared_ptr<OVPlayerItem>&, std::function<void()> done) override
    {
        // Completes at once, inside the call, so that a caller waiting for the segment is not left
        // hanging.
        done();
    }
    void ovPlayerDidStop(OVPlayer&) override { log.push_back("stop"); }
    void ovPlayerUpdateUserInterface(OVPlayer&) override { log.push_back("ui"); }
    void ovPlayerShowControls(OVPlayer&) override {}
    void ovPlayerRequestsRestart(OVPlayer&) override { log.push_back("restart"); }
    void reportError(const std::string& m, const std::shared_ptr<OVPlayerItem>&, std::function<void()> c) override
    {
        log.push_back("error " + m);
        // The error is logged before the continuation runs, so whatever that goes on to log stands
        // after it. The check matters because calling an empty std::function throws.
        if (c) c();
    }
};

// Builds the item by parsing JSON. The name is pasted in unescaped, so it must hold no quote or
// backslash. The Duration of 10.0 s is what the tests count on when they advance the receiver by
// 10 to reach the end. Without a path the item has no local file.
std::shared_ptr<Orvane_OVItem> mediaItem(const std::string& name, std::optional<std::string> path)
{
    auto item = Orvane_OVItem::deJSONize(testing_support::parseJson(
        R"({"itemId": "v-1", "itemClass": "FileSystemLoader:VideoFile", "properties": {"Name": ")" + name +
        R"("}, "mediaInfo": {"mediaInfoType": 1, "properties": {"Duration": 10.0, "MimeType": "video/quicktime"},
        "streams": []}})"));
    item->setPath(std::move(path));
    return item;
}

// Gives each test a new media server, player and facade, on top of the base fixture that brings
// the receiver. Both peers work through the run loop or their own sockets, so results are awaited
// with runUntil and not read straight after a call.
class OVGCPlayerTest : public playback_test::CastReceiverTest {
protected:
    void SetUp() override
    {
        CastReceiverTest::SetUp();
        server = std::make_unique<peers::MediaServer>();
        diagnostics = std::make_unique<peers::Diagnostics>(*server);
        server->start();
        clip = testing_support::testHome() + "/Clip A.mp4";
        // The stream is a temporary, closed at the end of this statement, so the 8192 bytes are on
        // disk before the file is registered. They are filler and not a playable video.
        std::ofstream(clip, std::ios::binary) << std::string(8192, 'm');
        diagnostics->addStaticFile("main.mkv", clip);
        // The same filler stands in for subtitles: the tests using this URL look at addresses and
        // tracks, not at the text.
        diagnostics->addStaticFile("sub.vtt", clip);
        upward = std::make_shared<Upward>();
        gc = OVGCPlayer::make();
        // The facade is given this very player, so what a test reads from gc is the state the
        // facade acts on while casting.
        facade = OVPlayer::make(gc);
        facade->setDataSource(upward);
        facade->setDelegate(upward);
        facade->setErrorHandler(upward);
    }
    void TearDown() override
    {
        // The facade goes before the player it was made with, and both go before the receiver
        // fixture and the server come down, so neither is left talking to a peer that has stopped.
        facade.reset();
        gc.reset();
        CastReceiverTest::TearDown();
        server->stop();
        // serverVersion() installs a process-wide provider; clearing it keeps one test's server
        // version out of the next test.
        OVAppInfo::setCurrentServerVersionProvider(nullptr);
    }

    // The port is the one the running server reports, so this is for use after SetUp has started
    // it.
    std::string base() const { return "http://127.0.0.1:" + std::to_string(server->port()); }

    // Takes the user's way to a cast session: the receiver is announced, the cast button tapped, a
    // device picked from the sheet, and the connected state awaited. A test that has set an old
    // server version gets no sheet here, because the button then shows an alert.
    void connect()
    {
        auto cast = OVGoogleCast::instance();
        // A fatal failure inside a helper returns from that helper alone; the wrapper makes
        // connect() stop here too, before it taps a button that has no device to offer.
        ASSERT_NO_FATAL_FAILURE(announceReceiverTo(*cast));
        auto sheet = cast->googleCastButtonTapped(std::make_shared<ui::View>(gfx::Rect{0, 0, 44, 44}));
        ASSERT_TRUE(sheet);
        // Index 0 is the first entry of the sheet, the one receiver announced above.
        sheet->actionSheet()->dismissWithClickedButtonIndex(0, true);
        ASSERT_TRUE(runUntil([&] { return cast->currentState() == OVGoogleCast::kStateConnected; }));
    }

    // An item of the media named `name` playing the peer server's static main.mkv.
    std::shared_ptr<OVPlayerItem> staticItem(const std::string& name) const
    {
        auto item = std::make_shared<OVPlayerItem>();
        item->setItem(mediaItem(name, std::nullopt));
        item->setUrl(base() + "/static/main.mkv");
        return item;
    }

    // Clip B as a converted stream: its HLS playlist, and its main content by the simple pattern.
    std::shared_ptr<OVPlayerItem> convertedClipB() const
    {
        auto item = std::make_shared<OVPlayerItem>();
        item->setItem(mediaItem("Clip B", std::nullopt));
        item->setItemType(OVPlayerItem::kItemTypeConvertedStream);
        item->setUrl(base() + "/hls/p-1/index.m3u8");
        // ${TIME} is literal text to C++; the player puts the start in whole seconds there. A
        // start of 63.6 s gives ?t=64, and no start gives ?t=0.
        item->setSimpleURLPatternMainContent(base() + "/static/main.mkv?t=${TIME}");
        return item;
    }

    std::unique_ptr<peers::MediaServer> server;
    // Made with a reference to the server, so it is declared after it and thereby destroyed before
    // it.
    std::unique_ptr<peers::Diagnostics> diagnostics;
    std::string clip;
    std::shared_ptr<Upward> upward;
    std::shared_ptr<OVGCPlayer> gc;
    std::shared_ptr<OVPlayer> facade;
};

TEST_F(OVGCPlayerTest, TheFacadeSwitchesToTheCastPlayerAndBack)
{
    EXPECT_FALSE(facade->externalPlaybackActive());
    connect();
    EXPECT_EQ(facade->currentItem(), gc->currentItem());
    EXPECT_TRUE(facade->externalPlaybackActive());
    // The switch itself asks for the restart, without any item having been added. The log is not
    // cleared in between, so the switch back brings the count to 2.
    EXPECT_EQ(upward->count("restart"), 1u);
    EXPECT_EQ(facade->routeName(), "Test Receiver 1");
    OVGoogleCast::instance()->disconnect();
    // Read with no run loop in between: the facade has to be back on the device by the time
    // disconnect() returns.
    EXPECT_FALSE(facade->externalPlaybackActive());
    EXPECT_EQ(upward->count("restart"), 2u);
}

TEST_F(OVGCPlayerTest, TheCastItemsEndReachesTheDataSourceAfterTheDisconnect)
{
    connect();
    auto item = convertedClipB();
    facade->addItem(item);
    // Waiting for the start makes sure an item is really playing on the receiver when the user
    // disconnects.
    ASSERT_TRUE(runUntil([&] { return upward->count("start") == 1; }));
    // The user disconnects; the screen restarts playback on the device, whose first step stops what
    // played. The cast item's end reaches the data source, which gives back its playback and key.
    OVGoogleCast::instance()->disconnect();
    EXPECT_FALSE(facade->externalPlaybackActive());
    // Cleared after the disconnect, so the one "end" counted below is the one that stop() brings.
    upward->log.clear();
    facade->stop();
    EXPECT_EQ(upward->count("end"), 1u);
    // The cast player lets go of its item although the facade has already turned away from it.
    EXPECT_FALSE(gc->currentItem());
}

TEST_F(OVGCPlayerTest, ADownloadedFilePlaysAsMp4FromTheFileServerToItsEnd)
{
    // The server connection in use goes into the saved state.
    auto connection = testing_support::makeCurrentConnection(*server, "conn-cast");
    connect();
    auto item = std::make_shared<OVPlayerItem>();
    item->setItem(mediaItem("Clip A", clip));
    item->setItemType(OVPlayerItem::kItemTypeLocalFile);
    facade->addItem(item);
    // The start is reported after the receiver has answered the load, so the LOAD and its fetches
    // can be looked up from here on.
    ASSERT_TRUE(runUntil([&] { return upward->count("start") == 1; }));
    auto loads = receiver->received("LOAD");
    ASSERT_EQ(loads.size(), 1u);
    const Json::Value& media = loads[0].payload["media"];
    // The item's own media info says video/quicktime; the local file is announced to the receiver
    // as video/mp4 all the same.
    EXPECT_EQ(media["contentType"].asString(), "video/mp4");
    const std::string url = media["contentId"].asString();
    const std::string prefix = "http://127.0.0.1:" + std::to_string(OVGoogleCast::instance()->httpServerPort()) + "/file/";
    // rfind with position 0 is a starts-with test. What follows /file/ is left open, since it is
    // made up for each served file.
    EXPECT_EQ(url.rfind(prefix, 0), 0u) << url;
    EXPECT_EQ(media["metadata"]["title"].asString(), "Clip A");
    EXPECT_DOUBLE_EQ(media["duration"].asDouble(), 10.0);
    EXPECT_EQ(loads[0].payload["customData"]["placeholderText"].asString(), "Vesparo HD is ready to cast");
    // An item without subtitles names no tracks in its load, unlike the pattern stream below,
    // which sends an empty list.
    EXPECT_FALSE(loads[0].payload.isMember("activeTrackIds"));
    // The receiver fetched the file from the embedded server.
    EXPECT_TRUE(receiver->hasEvent("fetch HEAD " + url + " 200"));
    // Status 206 is HTTP's partial content: the receiver asked for a range, and the embedded file
    // server answered with one.
    EXPECT_TRUE(receiver->hasEvent("fetch GET " + url + " 206"));
    EXPECT_EQ(gc->currentSessionId(), receiver->mediaSessionId());
    // Saved while casting, for a restart.
    auto saved = std::make_shared<OVGoogleCastPersistentState>();
    // A new object reads the stored state, which proves that the values were written out and not
    // merely held by the player.
    saved->load();
    EXPECT_EQ(saved->applicationSessionId(), receiver->sessionId());
    EXPECT_EQ(saved->playbackSessionId(), receiver->mediaSessionId());
    EXPECT_EQ(saved->connectionId(), "conn-cast");
    EXPECT_EQ(saved->deviceId(), receiver->deviceId());

    // To the end: the item ends, its file is served no more, the next one is asked for.
    receiver->advance(10);
    // The receiver was moved on by 10 s, the whole Duration of the item, so its status reports the
    // item finished.
    ASSERT_TRUE(runUntil([&] { return upward->count("end") == 1; }));
    // How often the next item is asked for is left open; once is enough.
    EXPECT_GE(upward->count("next"), 1u);
    EXPECT_FLOAT_EQ(upward->positions.back(), 10.0f);
    // The address handed out for the load is withdrawn with the item, so no token is left behind.
    EXPECT_EQ(OVGoogleCast::instance()->fileTokenCount(), 0u);
    EXPECT_FALSE(gc->currentItem());
}

TEST_F(OVGCPlayerTest, APatternStreamCarriesItsStartAndSubtitlesFollowTheFirstStatus)
{
    connect();
    auto item = convertedClipB();
    item->setSimpleURLPatternSubtitles(base() + "/static/sub.vtt?t=${TIME}");
    item->setInitialSeekTime(63.6f);
    facade->addItem(item);
    // Track edits come after the load, so once two have arrived the LOAD is on record and at(0)
    // below does not throw.
    ASSERT_TRUE(runUntil([&] { return receiver->receivedCount("EDIT_TRACKS_INFO") >= 2; }));
    auto load = receiver->received("LOAD").at(0).payload;
    EXPECT_EQ(load["media"]["contentType"].asString(), "video/x-matroska");
    // The pattern takes whole seconds, rounded: 63.6 becomes 64. The exact start travels
    // separately as currentTime.
    EXPECT_EQ(load["media"]["contentId"].asString(), base() + "/static/main.mkv?t=64");
    // The start is a float: 63.6f widened to double is about 0.0000015 below 63.6, hence the
    // tolerance.
    EXPECT_NEAR(load["currentTime"].asDouble(), 63.6, 1e-4);
    EXPECT_EQ(load["media"]["tracks"][0]["trackContentId"].asString(), base() + "/static/sub.vtt?t=64");
    EXPECT_EQ(load["media"]["tracks"][0]["name"].asString(), "Subtitles");
    EXPECT_EQ(load["media"]["tracks"][0]["language"].asString(), "");
    // The list must be there and be empty. The isArray() check is needed because empty() is true
    // for a missing value as well.
    EXPECT_TRUE(load["activeTrackIds"].isArray() && load["activeTrackIds"].empty());
    // The subtitle track goes on with the first status, with the settings' style.
    // The track and its style may reach the receiver in separate messages.
    ASSERT_TRUE(runUntil([&] {
        return receiver->activeTrackIds().size() == 1 && receiver->textTrackStyle().isMember("fontScale");
    }));
    EXPECT_EQ(receiver->activeTrackIds()[0].asInt(), 1);
    // Compared with the setting itself and not with a fixed number, so the check holds whatever
    // scale is stored.
    EXPECT_DOUBLE_EQ(receiver->textTrackStyle()["fontScale"].asDouble(),
                     OVGlobalSettings::settings()->subtitleScaleAdjustment());

    // A seek reloads the pattern at the new time; the completion comes with the load.
    bool finished = false, called = false;
    // Two flags, so that a completion reporting false still ends the wait and then fails on the
    // check of `finished`, rather than showing up as a timeout.
    facade->seekTo(20.0f, [&](bool f) { called = true, finished = f; }, true);
    ASSERT_TRUE(runUntil([&] { return called; }));
    EXPECT_TRUE(finished);
    EXPECT_EQ(receiver->received("LOAD").size(), 2u);
    EXPECT_EQ(receiver->received("LOAD")[1].payload["media"]["contentId"].asString(), base() + "/static/main.mkv?t=20");
    // The start lies in the URL, so the receiver gets a second LOAD with ?t=20 in place of a SEEK.
    EXPECT_EQ(receiver->received("SEEK").size(), 0u);
}

TEST_F(OVGCPlayerTest, ALoadFailureReachesTheErrorHandlerAndStops)
{
    connect();
    auto item = std::make_shared<OVPlayerItem>();
    item->setItem(mediaItem("Gone", std::nullopt));
    // No static file was added under this name, so the receiver's fetch finds nothing to play.
    item->setUrl(base() + "/static/missing.mp4");
    facade->addItem(item);
    // The stop is the last step of a failed load; waiting for it means the error is already in the
    // log.
    ASSERT_TRUE(runUntil([&] { return upward->count("stop") == 1; }));
    ASSERT_FALSE(upward->log.empty());
    const auto error = std::find_if(upward->log.begin(), upward->log.end(),
                                    [](const std::string& e) { return e.rfind("error ", 0) == 0; });
    // Fatal, because the next line dereferences the iterator.
    ASSERT_NE(error, upward->log.end());
    EXPECT_NE(error->find("could not load"), std::string::npos) << *error;
    EXPECT_FALSE(gc->currentItem());
}

TEST_F(OVGCPlayerTest, TheReceiversRefusalAndAGoneMediaSessionEachEndTheItem)
{
    connect();
    // A status without any media session while an item plays: the item has ended.
    facade->addItem(staticItem("One"));
    ASSERT_TRUE(runUntil([&] { return upward->count("start") == 1; }));
    receiver->setMode(peers::CastReceiver::Mode::NoMediaStatus);
    // One second is far from the 10 s end, so the item can end here for no other reason than the
    // missing media session.
    receiver->advance(1);
    ASSERT_TRUE(runUntil([&] { return upward->count("end") == 1; }));
    EXPECT_FALSE(gc->currentItem());
    receiver->setMode(peers::CastReceiver::Mode::NoMediaStatus, false);
    // The condition is never true, so this pumps the loop for the full 0.2 s and lets late
    // messages of the first item arrive before the next part begins.
    runUntil([] { return false; }, 0.2);

    // A load the receiver refuses without fetching anything reaches the error handler and stops.
    receiver->setMode(peers::CastReceiver::Mode::LoadFailed);
    // The first item has already caused fetches, so this part compares against counts taken now
    // and not against zero.
    const size_t fetchesBefore = receiver->eventCount("fetch ");
    const size_t stopsBefore = upward->count("stop");
    facade->addItem(staticItem("Refused"));
    ASSERT_TRUE(runUntil([&] { return upward->count("stop") > stopsBefore; }));
    EXPECT_TRUE(std::any_of(upward->log.begin(), upward->log.end(),
                            [](const std::string& e) { return e.rfind("error ", 0) == 0; }));
    // An unchanged count shows that the failure came from the receiver's refusal and not from a
    // failed download.
    EXPECT_EQ(receiver->eventCount("fetch "), fetchesBefore);
    EXPECT_FALSE(gc->currentItem());
}

TEST_F(OVGCPlayerTest, AutoAdvanceAndPostpone)
{
    connect();
    auto first = staticItem("One");
    auto second = staticItem("Two");
    facade->addItem(first);
    facade->addItem(second);
    ASSERT_TRUE(runUntil([&] { return upward->count("start") == 1; }));
    // The item being played is not part of the queue: of the two added, the second one waits.
    EXPECT_EQ(gc->queuedItems().size(), 1u);
    // Finished while postponed: waits.
    facade->setPostponePlaybackOfNextItem(true);
    receiver->advance(10);
    // The emptiness check comes first because back() on an empty vector is undefined. The exact
    // comparison works because the end is reported as the duration itself, 10.0.
    ASSERT_TRUE(runUntil([&] { return !upward->positions.empty() && upward->positions.back() == 10.0f; }));
    // Gives a mistaken advance 0.2 s to show itself; the LOAD count must then still be 1.
    runUntil([] { return false; }, 0.2);
    EXPECT_EQ(receiver->received("LOAD").size(), 1u);
    EXPECT_EQ(gc->currentItem(), first);
    // Cleared: advances at once.
    facade->setPostponePlaybackOfNextItem(false);
    ASSERT_TRUE(runUntil([&] { return receiver->received("LOAD").size() == 2; }));
    EXPECT_EQ(gc->currentItem(), second);
    // The one end belongs to the first item; the second has just been loaded.
    EXPECT_EQ(upward->count("end"), 1u);
}

// The receiver's status that the item finished is a status like any other: the screen is told at once
// (it shows the end, not the position the item began at), and nothing later moves the item's last
// position back from its end while the next item waits.
TEST_F(OVGCPlayerTest, AFinishedStatusTellsTheScreenAndTheItemStaysAtItsEnd)
{
    connect();
    // The two passes cover a finished item that stays current because the next one is postponed,
    // and one after which playback simply stops.
    for (bool autoPlay : {true, false}) {
        auto settings = OVGlobalSettings::settings();
        settings->setAutoPlayNextVideo(autoPlay);
        settings->save();
        auto item = staticItem("One");
        // Starting at 4 s makes a stale position recognisable: it would be logged as "position 40"
        // or a little more, against "position 100" for the end.
        item->setInitialSeekTime(4.0f);
        facade->addItem(item);
        ASSERT_TRUE(runUntil([&] { return upward->count("start") == 1; })) << autoPlay;
        // Postponed (while the screen offers the next item): the item stays current at its end.
        facade->setPostponePlaybackOfNextItem(autoPlay);
        // Clearing here keeps the start, its positions and its refreshes out of the checks on what
        // the finish brings.
        upward->log.clear();
        // From 4 s, a step of 10 s would lead to 14 s; the item lasts 10 s, so the position
        // expected is 10.
        receiver->advance(10);
        const std::string end = "position 100";
        // The end's position (the item was watched to its end), then the screen's refresh.
        auto toldAfterTheEnd = [&] {
            const auto& log = upward->log;
            const auto atEnd = std::find(log.begin(), log.end(), end);
            // The refresh is looked for from the end's position onwards, because a "ui" logged
            // before it would have shown the screen an older position.
            return atEnd != log.end() && std::find(atEnd, log.end(), "ui") != log.end();
        };
        ASSERT_TRUE(runUntil(toldAfterTheEnd)) << autoPlay << ": " << testing::PrintToString(upward->log);
        if (autoPlay) {
            EXPECT_EQ(gc->currentItem(), item);
            EXPECT_FLOAT_EQ(facade->currentTime(), 10.0f);
            // Longer than the half-second refresh: no position other than the end comes after.
            runUntil([] { return false; }, 0.8);
            const auto& log = upward->log;
            // Starts at the first report of the end: positions before it are legitimate, while a
            // later one that differs would have moved the item back.
            for (auto e = std::find(log.begin(), log.end(), end); e != log.end(); ++e) {
                if (e->rfind("position ", 0) == 0) {
                    EXPECT_EQ(*e, end);
                }
            }
            facade->setPostponePlaybackOfNextItem(false);
            // No run loop runs in between: lifting the postponement has to report the end before
            // the call returns.
            EXPECT_EQ(upward->count("end"), 1u);
        } else {
            // Without the next item playing on, playback stops, and the screen hears of it too.
            EXPECT_EQ(upward->count("stop"), 1u) << testing::PrintToString(upward->log);
            EXPECT_FALSE(gc->currentItem());
        }
        facade->stop();
        // Stopping and clearing leaves no item and no old entries, so the next pass can again wait
        // for a start count of exactly 1.
        upward->log.clear();
    }
}

TEST_F(OVGCPlayerTest, PositionWhilePausedAndTheEstimateStopsAtTheEnd)
{
    connect();
    auto item = staticItem("One");
    // Half a second before the end, so that the estimate below has time to run past it if nothing
    // holds it.
    item->setInitialSeekTime(9.5f);
    facade->addItem(item);
    ASSERT_TRUE(runUntil([&] { return upward->count("start") == 1; }));
    facade->setPaused(true);
    // The pause is awaited, not assumed: the facade's state follows once the receiver has been
    // told.
    ASSERT_TRUE(runUntil([&] { return facade->paused(); }));
    EXPECT_FLOAT_EQ(facade->currentTime(), 9.5f);
    facade->setPaused(false);
    ASSERT_TRUE(runUntil([&] { return !facade->paused(); }));
    // Statuses stop (the receiver's clock stands still): the estimate stays within the duration.
    runUntil([] { return false; }, 0.7);
    // After 0.7 s an unlimited estimate would stand at about 10.2 s. The lower bound that follows
    // shows that the position did move on without new statuses.
    EXPECT_LE(facade->currentTime(), 10.0f);
    EXPECT_GT(facade->currentTime(), 9.5f);
}

// The network drops the receiver's connection while an item plays: the connection comes back, the
// player asks the rejoined session for a fresh status and plays on (nothing ends or stops).
TEST_F(OVGCPlayerTest, ADroppedConnectionComesBackAndPlaybackGoesOn)
{
    connect();
    auto item = staticItem("One");
    facade->addItem(item);
    ASSERT_TRUE(runUntil([&] { return upward->count("start") == 1; }));
    receiver->advance(3);
    ASSERT_TRUE(runUntil([&] { return facade->currentTime() >= 3.0f; }));
    // GET_STATUS is sent in more than one namespace, so requests are filtered by the media one; a
    // status request about the receiver itself must not count as the player's.
    const auto mediaStatusRequests = [&] {
        size_t n = 0;
        for (const auto& m : receiver->received("GET_STATUS"))
            if (m.ns == peers::castns::kMedia) ++n;
        return n;
    };
    const size_t before = mediaStatusRequests();

    receiver->dropConnections();
    // Counted from a baseline, since the first connection may have asked too. One further request
    // is the sign that the player has rejoined.
    ASSERT_TRUE(runUntil([&] { return mediaStatusRequests() == before + 1; }));
    receiver->advance(2);
    // 3 s before the drop and 2 s after it: reaching 5 s shows that the item went on from its
    // place and did not start over.
    ASSERT_TRUE(runUntil([&] { return facade->currentTime() >= 5.0f; }));
    EXPECT_EQ(gc->currentItem(), item);
    EXPECT_TRUE(facade->externalPlaybackActive());
    EXPECT_EQ(upward->count("end"), 0u);
    EXPECT_EQ(upward->count("stop"), 0u);
    EXPECT_TRUE(ui::AlertPresenter::shared().shownAlerts().empty());
    // The rejoined session takes commands.
    facade->setPaused(true);
    // Asked of the receiver and not of the facade, so the command must really have travelled over
    // the new connection.
    ASSERT_TRUE(runUntil([&] { return receiver->playerState() == "PAUSED"; }));
}

// Reads in binary, so the size equals what the server sends. A file that cannot be opened gives an
// empty string.
std::string fileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST_F(OVGCPlayerTest, TheServersSimplePatternIsFetchedByTheReceiver)
{
    // The media server's simple (cast) URLs of a playback: the Matroska file and the WebVTT text.
    peers::MediaStreams streams(*server, media_test::mediaDir());
    const auto playback = streams.initPlayback("HLS/Clip A", false);
    const std::string simple = base() + "/simple/" + playback.playbackId;
    connect();
    auto item = std::make_shared<OVPlayerItem>();
    item->setItem(mediaItem("Clip A", std::nullopt));
    item->setItemType(OVPlayerItem::kItemTypeConvertedStream);
    item->setSimpleURLPatternMainContent(simple + "/main.mkv?t=${TIME}");
    item->setSimpleURLPatternSubtitles(simple + "/sub.vtt?t=${TIME}");
    item->setInitialSeekTime(63.6f);
    facade->addItem(item);
    ASSERT_TRUE(runUntil([&] { return upward->count("start") == 1; }));
    EXPECT_TRUE(receiver->hasEvent("fetch HEAD " + simple + "/main.mkv?t=64 200"));
    // The last number is the byte count, as the subtitle check below shows by building it from the
    // file's size. The film is fetched as a part of 1024 bytes with status 206, the subtitles
    // whole with 200.
    EXPECT_TRUE(receiver->hasEvent("fetch GET " + simple + "/main.mkv?t=64 206 1024"));
    const std::string vtt = fileBytes(media_test::mediaFile("Simple/subs-ger.vtt"));
    EXPECT_TRUE(receiver->hasEvent("fetch GET " + simple + "/sub.vtt?t=64 200 " + std::to_string(vtt.size())));
    // The server saw the start time.
    auto last = server->log().last("/simple/" + playback.playbackId + "/main.mkv");
    ASSERT_TRUE(last);
    EXPECT_EQ(last->queryParams["t"], "64");
    // Closed: gone.
    streams.closePlayback(playback.playbackId);
    auto gone = std::make_shared<OVPlayerItem>();
    gone->setItem(mediaItem("Clip A", std::nullopt));
    gone->setSimpleURLPatternMainContent(simple + "/main.mkv?t=${TIME}");
    // Handed straight to the cast player with a start of 0, so the URL ends in ?t=0 and cannot be
    // mistaken for the earlier fetch at 64.
    gc->playItem(gone, 0);
    ASSERT_TRUE(runUntil([&] { return receiver->hasEvent("fetch HEAD " + simple + "/main.mkv?t=0 404"); }));
}

TEST_F(OVGCPlayerTest, WhilePlayingThePositionGoesUpEveryHalfSecond)
{
    fnd::ManualClock& clock = fnd::Clock::installManual();  // one clock for the whole connection
    connect();
    auto item = staticItem("One");
    item->setInitialSeekTime(2.0f);
    facade->addItem(item);
    ASSERT_TRUE(runUntil([&] { return upward->count("start") == 1; }));
    // Starting the item may have reported positions already, so the updates are counted from here.
    const size_t before = upward->positions.size();
    // Stepped by the refresh period itself. The updates arrive inside advance(), so no run loop is
    // needed before the count is checked.
    for (int i = 0; i < 4; ++i) clock.advance(0.5);
    ASSERT_EQ(upward->positions.size(), before + 4);
    EXPECT_NEAR(upward->positions.back(), 4.0f, 1e-3);  // 2 s + four half seconds since the status
    // Paused: no more updates.
    facade->setPaused(true);
    ASSERT_TRUE(runUntil([&] { return facade->paused(); }));
    const size_t paused = upward->positions.size();
    for (int i = 0; i < 4; ++i) clock.advance(0.5);
    EXPECT_EQ(upward->positions.size(), paused);
    // The manual clock is process-wide; later tests wait in real time and need the system clock
    // back.
    fnd::Clock::installSystem();
}

// Makes the feature gate see a server of the given version without any network: the version is put
// into a hand-made info object. It may be called again within a test to change the version.
void serverVersion(double version)
{
    // As the program's wiring does: the feature gate asks the server facade.
    OVAppInfo::setCurrentServerVersionProvider(&OVServer::currentServerVersion);
    auto info = std::make_shared<OVServerInfo>();
    info->setVersion(version);
    auto connection = std::make_shared<OVConnectionConfiguration>();
    connection->setConnectionId("conn-version");
    // The connection is made current first, so that the info processed next belongs to the server
    // in use.
    OVServer::setCurrentConnection(connection);
    OVServer::processServerInfo(info, connection);
}

TEST_F(OVGCPlayerTest, AConvertedItemPlaysAsHlsOrThePatternByModelAndServerVersion)
{
    // HLS takes both conditions: version 202.03 and a model that is not a Chromecast, in either
    // spelling of the first letter. At 202.03 "Test Receiver" gets the playlist and "Chromecast"
    // the pattern; at 202.02 "Test Receiver" gets the pattern as well.
    struct Case {
        double version;
        const char* model;
        const char* contentType;
        bool hls;
    } cases[] = {
        {202.03, "Test Receiver", "application/x-mpegURL", true},
        {202.03, "Chromecast", "video/x-matroska", false},
        {202.03, "chromecast Ultra", "video/x-matroska", false},
        {202.02, "Test Receiver", "video/x-matroska", false},
    };
    int number = 0;
    for (const Case& c : cases) {
        // The players are released before the cast instance they work with is reset; the new
        // instance then knows nothing of the previous pass's device.
        facade.reset();
        gc.reset();
        OVGoogleCast::resetInstanceForTesting();
        receiver->stop();
        peers::CastReceiverConfig config;
        config.modelName = c.model;
        config.number = ++number;  // another device (same device id, new certificate: refused)
        receiver = std::make_unique<peers::CastReceiver>(config);
        gc = OVGCPlayer::make();
        facade = OVPlayer::make(gc);
        facade->setDataSource(upward);
        facade->setDelegate(upward);
        facade->setErrorHandler(upward);
        // The version has to be set before connect(), since the cast button checks it and offers
        // no sheet for a server that is too old.
        serverVersion(c.version);
        connect();
        auto item = std::make_shared<OVPlayerItem>();
        item->setItem(mediaItem("Clip B", std::nullopt));
        item->setItemType(OVPlayerItem::kItemTypeConvertedStream);
        // The query sets this address apart from the pattern's while both lead to the same static
        // file, so contentId tells which one was chosen.
        item->setUrl(base() + "/static/main.mkv?hls");
        item->setSimpleURLPatternMainContent(base() + "/static/main.mkv?t=${TIME}");
        item->setSimpleURLPatternSubtitles(base() + "/static/sub.vtt?t=${TIME}");
        facade->addItem(item);
        // The receiver is new in each pass, so its record starts empty and one LOAD is this pass's
        // own.
        ASSERT_TRUE(runUntil([&] { return receiver->receivedCount("LOAD") == 1; })) << c.model;
        const Json::Value load = receiver->received("LOAD")[0].payload;
        EXPECT_EQ(load["media"]["contentType"].asString(), c.contentType) << c.model << " " << c.version;
        EXPECT_EQ(load["media"]["contentId"].asString(), c.hls ? base() + "/static/main.mkv?hls" : base() + "/static/main.mkv?t=0")
            << c.model;
        // HLS carries no separate subtitle track; the patterns are dropped.
        EXPECT_EQ(load["media"].isMember("tracks"), !c.hls) << c.model;
        // Looks at the item itself as well as the load: choosing HLS removes the pattern from the
        // item.
        EXPECT_EQ(item->simpleURLPatternMainContent().has_value(), !c.hls) << c.model;
    }
}

TEST_F(OVGCPlayerTest, TheCastButtonOfAnOldServerShowsTheUpgradeAlert)
{
    serverVersion(201.0);
    receiver->announce();
    auto cast = OVGoogleCast::instance();
    // With a device available, the refused tap below can only be due to the server's version.
    ASSERT_TRUE(runUntil([&] { return cast->currentState() == OVGoogleCast::kStateDevicesAvailable; }));
    ui::AlertPresenter::shared().reset();
    EXPECT_EQ(cast->googleCastButtonTapped(std::make_shared<ui::View>(gfx::Rect{0, 0, 44, 44})), nullptr);
    ASSERT_EQ(ui::AlertPresenter::shared().shownAlerts().size(), 1u);
    // The smallest step up: 201.0 is refused and 201.01 accepted. The alert count stays at 1, so
    // this second tap adds none.
    serverVersion(201.01);
    EXPECT_NE(cast->googleCastButtonTapped(std::make_shared<ui::View>(gfx::Rect{0, 0, 44, 44})), nullptr);
    EXPECT_EQ(ui::AlertPresenter::shared().shownAlerts().size(), 1u);
}

TEST_F(OVGCPlayerTest, ARestoredSessionIsAdoptedSkippingWhatTheReceiverHas)
{
    // The receiver runs the session the last run left, and the state file says so.
    av::cast::Device device;
    device.deviceId = receiver->deviceId();
    device.ipAddress = "127.0.0.1";
    device.servicePort = receiver->port();
    struct Launched : av::cast::DeviceManagerDelegate {
        bool connected = false, launched = false;
        void deviceManagerDidConnect(av::cast::DeviceManager&) override { connected = true; }
        void deviceManagerDidConnectToCastApplication(av::cast::DeviceManager&, const std::string&, bool) override
        {
            launched = true;
        }
    };
    // The session is started by a separate device manager, so the cast instance under test meets
    // it only as something left from an earlier run.
    auto launcher = av::cast::DeviceManager::make(device, "other");
    auto launched = std::make_shared<Launched>();
    launcher->setDelegate(launched);
    launcher->connect();
    ASSERT_TRUE(runUntil([&] { return launched->connected; }));
    launcher->launchApplication(Orvane::Foundation::ProtocolConstants::castReceiverApplicationId, true);
    ASSERT_TRUE(runUntil([&] { return launched->launched; }));
    // Only the launcher's connection ends; the application goes on running on the receiver, and
    // its session id is read below.
    launcher->disconnect();

    auto connection = std::make_shared<OVConnectionConfiguration>();
    connection->setConnectionId("conn-cast");
    connection->setDisplayName("Cast Server");
    // The saved state names its connection by id alone, so a connection with that id has to be
    // registered for the restore to find.
    OVConnectionManager::instance()->addConnection(connection);
    auto saved = std::make_shared<OVGoogleCastPersistentState>();
    saved->setDeviceId(receiver->deviceId());
    // The optional is dereferenced unchecked, which relies on the wait for the launch above.
    saved->setApplicationSessionId(*receiver->sessionId());
    saved->setConnectionId("conn-cast");
    auto current = std::make_shared<OVPlayerItem>();
    current->setItemPath(OVItemPath::make({OVItemPathSegment::segmentWithItemId("f-movies", "Movies")},
                                          OVItemPathSegment::segmentWithItemId("v-a", "Clip A")));
    saved->setCurrentItem(current);
    // Two queued items which, with the current one, account for the three skips expected after the
    // adoption.
    saved->setQueuedItems({std::make_shared<OVPlayerItem>(), std::make_shared<OVPlayerItem>()});
    saved->setPlaybackSessionId(7);
    ASSERT_TRUE(saved->save());

    // A restart: the receiver comes online within the restore window.
    auto cast = OVGoogleCast::instance();
    receiver->announce();
    ASSERT_TRUE(runUntil([&] { return cast->currentState() == OVGoogleCast::kStateConnected; }));
    ASSERT_TRUE(cast->restoring());
    // Playback starts (the root controller selected the item): the cast player adopts the session.
    facade->start();
    // One skip for the current item and one for each of the two queued: what the receiver already
    // has must not be handed out a second time.
    EXPECT_EQ(upward->count("skip"), 3u);
    EXPECT_FALSE(cast->restoring());
    // The 7 written into the saved state: the player takes over the running media session under
    // its old id.
    EXPECT_EQ(gc->currentSessionId(), 7);
    EXPECT_EQ(gc->queuedItems().size(), 2u);
    ASSERT_TRUE(gc->currentItem());
    EXPECT_EQ(gc->currentItem()->itemPath()->itemSegment()->itemId(), "v-a");
    // It asks the receiver for a fresh status, and the state is saved again.
    ASSERT_TRUE(runUntil([&] {
        for (const auto& m : receiver->received("GET_STATUS"))
            if (m.ns == peers::castns::kMedia) return true;
        return false;
    }));
    // Loaded afresh from storage, to show that the adopted session was written back and would
    // survive another restart.
    auto again = OVGoogleCastPersistentState::loadState();
    ASSERT_TRUE(again);
    EXPECT_EQ(again->playbackSessionId(), 7);
}

}  // namespace
