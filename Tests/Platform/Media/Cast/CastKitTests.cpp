// The cast sender kit against the local cast receiver over loopback: discovery through the
// in-process DNS-SD registry, the TLS channel with its certificate memory and heartbeats, the
// receiver namespace and the media channel with its request ids.

#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Foundation/UserDefaults.h"
#include "Platform/Media/Cast/DeviceManager.h"
#include "Platform/Media/Cast/DeviceScanner.h"
#include "Platform/Media/Cast/MediaControlChannel.h"
#include "Platform/Network/DnsSd.h"
#include "Platform/Network/DnsSdInProcess.h"
#include "Server/Foundation/ProtocolConstants.h"
#include "Tests/Peers/CastReceiver/CastReceiver.h"
#include "Tests/Peers/MediaServer/Diagnostics.h"
#include "Tests/Peers/MediaServer/MediaServer.h"
#include "Tests/Support/TestHome.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace PC = Orvane::Foundation::ProtocolConstants;
using namespace av::cast;

// Everything the kit reports, as lines.
struct Recorder : DeviceScannerListener, DeviceManagerDelegate, MediaControlChannelDelegate {
    // The lines stand in order of arrival, and some tests check that order. The lines hold just an
    // error's code, so the error itself is kept apart for tests that read its text.
    std::vector<std::string> events;
    fnd::ErrorPtr lastError;

    void add(std::string e) { events.push_back(std::move(e)); }
    static std::string code(const fnd::ErrorPtr& e) { return e ? std::to_string(e->code) : "0"; }
    // A failure: kept as the last error, and its line ends in the error's code ("0" for none).
    void addError(const std::string& what, const fnd::ErrorPtr& e)
    {
        lastError = e;
        add(what + " " + code(e));
    }
    // Compares whole lines, so "volume 25" does not match "volume 25 muted". Tests rely on this to
    // tell two states apart.
    bool has(const std::string& e) const { return std::find(events.begin(), events.end(), e) != events.end(); }
    size_t count(const std::string& e) const { return size_t(std::count(events.begin(), events.end(), e)); }
    bool hasPrefix(const std::string& p) const
    {
        // rfind with start position 0 can match at the beginning alone, which makes this a
        // starts-with test. The prefix "resumed" therefore covers both "resumed" and "resumed
        // rejoined".
        return std::any_of(events.begin(), events.end(), [&](const std::string& e) { return e.rfind(p, 0) == 0; });
    }

    void deviceDidComeOnline(const Device& d) override { add("online " + d.friendlyName); }
    void deviceDidGoOffline(const Device& d) override { add("offline " + d.friendlyName); }

    void deviceManagerDidConnect(DeviceManager&) override { add("connected"); }
    void deviceManagerDidConnectToCastApplication(DeviceManager&, const std::string& s, bool launched) override
    {
        // Gives lines such as "app S-1 launched" or "app S-2 joined". Tests that don't care about
        // the session wait for the prefix "app S-".
        add("app " + s + (launched ? " launched" : " joined"));
    }
    void deviceManagerVolumeDidChange(DeviceManager&, float v, bool muted) override
    {
        // Adding 0.5 before the cut to an integer rounds to the nearest percent: 0.25 gives 25.5
        // and is written as 25.
        add("volume " + std::to_string(int(v * 100 + 0.5)) + (muted ? " muted" : ""));
    }
    void deviceManagerDidFailToConnectToApplication(DeviceManager&, const fnd::ErrorPtr& e) override { addError("app failed", e); }
    void deviceManagerDidDisconnectFromApplication(DeviceManager&, const fnd::ErrorPtr& e) override { addError("app ended", e); }
    void deviceManagerDidFailToConnect(DeviceManager&, const fnd::ErrorPtr& e) override { addError("connect failed", e); }
    void deviceManagerDidDisconnect(DeviceManager&, const fnd::ErrorPtr& e) override { addError("disconnected", e); }
    void deviceManagerDidResumeConnection(DeviceManager&, bool rejoined) override
    {
        add(rejoined ? "resumed rejoined" : "resumed");
    }

    void mediaControlChannelDidCompleteLoad(MediaControlChannel&, int64_t s) override { add("loaded " + std::to_string(s)); }
    void mediaControlChannelDidFailToLoad(MediaControlChannel&, const fnd::ErrorPtr& e) override { addError("load failed", e); }
    void mediaControlChannelDidUpdateStatus(MediaControlChannel& c) override
    {
        // The state is written as its number, 2 for playing and 3 for paused, with -1 when the
        // channel holds no status.
        add("status " + std::to_string(c.mediaStatus() ? c.mediaStatus()->playerState : -1));
    }
    void mediaControlChannelDidUpdateMetadata(MediaControlChannel&) override { add("metadata"); }
    void mediaControlChannelRequestDidComplete(MediaControlChannel&, int64_t id) override { add("complete " + std::to_string(id)); }
    void mediaControlChannelDidReplaceRequest(MediaControlChannel&, int64_t id) override { add("replaced " + std::to_string(id)); }
    void mediaControlChannelDidCancelRequest(MediaControlChannel&, int64_t id) override { add("cancelled " + std::to_string(id)); }
    void mediaControlChannelRequestDidFail(MediaControlChannel&, int64_t id, const fnd::ErrorPtr& e) override
    {
        // The request id comes before the code, so a test can wait for the failure of one request
        // by prefix and check its code afterwards.
        add("request failed " + std::to_string(id) + " " + code(e));
    }
};

// The kit's reports arrive while the main loop runs, so a test has to wait through this function
// and not by sleeping. With a predicate that stays false, it simply runs the loop for the given
// time.
bool runUntil(const std::function<bool()>& pred, double seconds = 10)
{
    return fnd::RunLoop::main().runUntil(pred, seconds);
}

// Each test starts with a fresh recorder and one announced receiver but no connection. findDevice,
// connectAndLaunch and contentUrl build the scanner, the manager with its channel, and the media
// server as a test needs them.
class CastKitTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The registry is cleared before the receiver announces itself; otherwise a scan could
        // find services left by an earlier test, or lose the new announcement.
        net::DnsSd::resetForTesting();
        recorder = std::make_shared<Recorder>();
        receiver = std::make_unique<peers::CastReceiver>();
        receiver->announce();
    }
    void TearDown() override
    {
        // The sender leaves first, and the loop then runs for 50 ms so that the disconnect can be
        // carried out. The media server stops last because the receiver fetches content from it.
        if (manager) manager->disconnect();
        runUntil([] { return false; }, 0.05);
        receiver->stop();
        if (server) server->stop();
    }

    Device findDevice()
    {
        scanner = DeviceScanner::make();
        // The listener is added before the scan starts so that the recorder hears the first device
        // come online.
        scanner->addListener(recorder);
        scanner->setPassiveScan(true);
        scanner->startScan();
        EXPECT_TRUE(runUntil([&] { return !scanner->devices().empty(); }));
        // With several receivers announced, this is whichever one is listed first. After a timeout
        // it is an empty Device, with the failure already recorded.
        return scanner->devices().empty() ? Device{} : scanner->devices().front();
    }

    // Connected to the running application, with a media channel.
    void connectAndLaunch()
    {
        // A second call replaces the scanner, the manager and the channel of the first one. A
        // failed ASSERT in here leaves just this helper, and the calling test goes on.
        manager = DeviceManager::make(findDevice(), "com.orvane.VesparoHD");
        manager->setDelegate(recorder);
        channel = std::make_shared<MediaControlChannel>();
        channel->setDelegate(recorder);
        // The channel is attached before connecting, so it is in place by the time the application
        // runs.
        manager->addChannel(channel);
        manager->connect();
        ASSERT_TRUE(runUntil([&] { return recorder->has("connected"); }));
        // The last argument asks for a relaunch: an application that is already running is
        // replaced by a new session.
        manager->launchApplication(PC::castReceiverApplicationId, true);
        ASSERT_TRUE(runUntil([&] { return recorder->hasPrefix("app S-"); }));
    }

    // A media server serving one file at "/static/clip.mp4".
    std::string contentUrl(const std::string& name = "clip.mp4")
    {
        // The server is started on first use and then kept, so its port, and with it each URL,
        // stays the same through a test.
        if (!server) {
            server = std::make_unique<peers::MediaServer>();
            diagnostics = std::make_unique<peers::Diagnostics>(*server);
            server->start();
            const std::string path = testing_support::testHome() + "/clip.mp4";
            // The stream is a temporary that closes at the end of this statement, so the bytes are
            // on disk before the path is handed to the server.
            std::ofstream(path, std::ios::binary) << std::string(4096, 'v');
            diagnostics->addStaticFile("clip.mp4", path);
            // The subtitle name serves the same 4096 bytes as the clip. The tests need it to be
            // fetched, not to hold real subtitles.
            diagnostics->addStaticFile("sub.vtt", path);
        }
        // The name is not checked against the files added above, so a test can ask for one that
        // answers 404.
        return "http://127.0.0.1:" + std::to_string(server->port()) + "/static/" + name;
    }

    MediaInformation media()
    {
        // Building the information also starts the media server, through contentUrl. The 10-second
        // duration is the limit at which the playback and estimate tests expect the position to
        // stop.
        MediaInformation info;
        info.contentId = contentUrl();
        info.contentType = "video/mp4";
        info.metadata.title = "Clip A";
        info.streamDuration = 10.0;
        return info;
    }

    std::shared_ptr<Recorder> recorder;
    std::unique_ptr<peers::CastReceiver> receiver;
    std::unique_ptr<peers::MediaServer> server;
    // Refers to the server, so it is declared after it and destroyed before it.
    std::unique_ptr<peers::Diagnostics> diagnostics;
    std::shared_ptr<DeviceScanner> scanner;
    std::shared_ptr<DeviceManager> manager;
    std::shared_ptr<MediaControlChannel> channel;
};

TEST_F(CastKitTest, ScannerReportsReceiversWithTheirRecordAndFollowsThemOffline)
{
    peers::CastReceiverConfig second;
    second.number = 2;
    second.modelName = "Test Receiver";
    peers::CastReceiver other(second);
    other.announce();

    // Called to start the scan. It waits for the first device, so the test waits again below until
    // both are listed.
    findDevice();
    ASSERT_TRUE(runUntil([&] { return scanner->devices().size() == 2; }));
    auto devices = scanner->devices();
    auto byName = [&](const std::string& name) {
        // Looks devices up by name because the order in which they were found is not fixed.
        return *std::find_if(devices.begin(), devices.end(), [&](const Device& d) { return d.friendlyName == name; });
    };
    const Device one = byName("Test Receiver 1"), two = byName("Test Receiver 2");
    EXPECT_EQ(one.deviceId, receiver->deviceId());
    EXPECT_EQ(one.deviceId.size(), 32u);
    EXPECT_EQ(one.modelName, "Chromecast");
    EXPECT_EQ(two.modelName, "Test Receiver");
    EXPECT_EQ(one.ipAddress, "127.0.0.1");
    EXPECT_EQ(one.servicePort, receiver->port());
    // The service name has hyphens where the friendly name has spaces.
    EXPECT_EQ(one.serviceName, "Test-Receiver-1");
    EXPECT_EQ(two.servicePort, other.port());

    other.withdraw();
    ASSERT_TRUE(runUntil([&] { return recorder->has("offline Test Receiver 2"); }));
    ASSERT_EQ(scanner->devices().size(), 1u);
    EXPECT_EQ(scanner->devices().front().friendlyName, "Test Receiver 1");
    receiver->withdraw();
    ASSERT_TRUE(runUntil([&] { return scanner->devices().empty(); }));
    // Online again: found again.
    receiver->announce();
    // The first "online" line is still in the list, so the test has to wait for the second one;
    // has() would be true at once.
    ASSERT_TRUE(runUntil([&] { return recorder->count("online Test Receiver 1") == 2; }));
}

TEST_F(CastKitTest, LaunchRelaunchAndJoinTheApplication)
{
    connectAndLaunch();
    EXPECT_TRUE(recorder->has("app S-1 launched"));
    EXPECT_EQ(manager->applicationSessionId(), "S-1");
    EXPECT_EQ(manager->applicationTransportId(), "T-1");
    // The sender opened the platform's connection and the application's.
    ASSERT_TRUE(runUntil([&] { return receiver->receivedCount("CONNECT") == 2; }));
    auto connects = receiver->received("CONNECT");
    // The first CONNECT opens the platform's connection and the second the application's, which is
    // addressed by its transport id.
    EXPECT_EQ(connects[0].destination, "receiver-0");
    EXPECT_EQ(connects[1].destination, "T-1");
    auto launch = receiver->received("LAUNCH");
    ASSERT_EQ(launch.size(), 1u);
    EXPECT_EQ(launch[0].payload["appId"].asString(), PC::castReceiverApplicationId);
    EXPECT_TRUE(launch[0].payload["requestId"].isIntegral());

    // Relaunch while running: a new session.
    manager->launchApplication(PC::castReceiverApplicationId, true);
    ASSERT_TRUE(runUntil([&] { return recorder->has("app S-2 launched"); }));
    EXPECT_EQ(receiver->sessionId(), "S-2");

    // Another sender joins the running session by its id; a session that is gone fails.
    auto joiner = std::make_shared<Recorder>();
    // The second sender gets a recorder of its own, so that its lines cannot be mistaken for those
    // of the sender that launched.
    auto second = DeviceManager::make(scanner->devices().front(), "com.orvane.VesparoHD");
    second->setDelegate(joiner);
    second->connect();
    ASSERT_TRUE(runUntil([&] { return joiner->has("connected"); }));
    // S-1 ended with the relaunch above, when S-2 took its place.
    second->joinApplication(PC::castReceiverApplicationId, "S-1");
    ASSERT_TRUE(runUntil([&] { return joiner->hasPrefix("app failed"); }));
    EXPECT_EQ(joiner->lastError->code, kCastErrorApplicationNotRunning);
    // A failed join leaves the connection up, so the same manager can try the next session without
    // connecting again.
    second->joinApplication(PC::castReceiverApplicationId, "S-2");
    ASSERT_TRUE(runUntil([&] { return joiner->has("app S-2 joined"); }));
    EXPECT_EQ(second->applicationTransportId(), "T-2");
    second->disconnect();
    // A disconnect that was asked for carries no error, hence the code 0.
    ASSERT_TRUE(runUntil([&] { return joiner->has("disconnected 0"); }));
    // The application outlives a sender's disconnect.
    EXPECT_EQ(receiver->sessionId(), "S-2");
}

TEST_F(CastKitTest, EachSenderSaysCloseToTheApplicationBeforeItsConnectionEnds)
{
    // The launching sender and three that join its session leave in one turn, as when the
    // program quits: each CLOSE is written just before its socket is closed, and must still reach
    // the receiver before that connection ends.
    connectAndLaunch();
    std::vector<std::shared_ptr<DeviceManager>> senders{manager};
    auto joiner = std::make_shared<Recorder>();
    for (int i = 0; i < 3; ++i) {
        auto other = DeviceManager::make(scanner->devices().front(), "com.orvane.VesparoHD");
        other->setDelegate(joiner);
        other->connect();
        // The three joining senders share one recorder, so each round waits for one more line than
        // the round before.
        ASSERT_TRUE(runUntil([&] { return joiner->count("connected") == size_t(i + 1); }));
        other->joinApplication(PC::castReceiverApplicationId, "S-1");
        ASSERT_TRUE(runUntil([&] { return joiner->count("app S-1 joined") == size_t(i + 1); }));
        senders.push_back(other);
    }
    // Four senders with two CONNECT messages each, one for the platform and one for the
    // application, make 8. Waiting for them ensures that the receiver knows all four before they
    // leave.
    ASSERT_TRUE(runUntil([&] { return receiver->receivedCount("CONNECT") == 8 && receiver->openConnections() == 4; }));
    // No turn of the main loop comes between these calls, so the four connections end together.
    for (auto& sender : senders) sender->disconnect();
    ASSERT_TRUE(runUntil([&] { return receiver->openConnections() == 0; }));
    const auto closes = receiver->received("CLOSE");
    // One CLOSE per sender, addressed to the application's transport and not to the platform.
    ASSERT_EQ(closes.size(), 4u);
    for (const auto& close : closes) {
        EXPECT_EQ(close.ns, peers::castns::kConnection);
        EXPECT_EQ(close.destination, "T-1");
    }
    EXPECT_TRUE(runUntil([&] { return recorder->has("disconnected 0") && joiner->count("disconnected 0") == 3; }));
}

TEST_F(CastKitTest, LaunchErrorAndApplicationStoppedByTheReceiver)
{
    receiver->setMode(peers::CastReceiver::Mode::LaunchError);
    manager = DeviceManager::make(findDevice(), "com.orvane.VesparoHD");
    manager->setDelegate(recorder);
    manager->connect();
    ASSERT_TRUE(runUntil([&] { return recorder->has("connected"); }));
    manager->launchApplication(PC::castReceiverApplicationId, true);
    ASSERT_TRUE(runUntil([&] { return recorder->hasPrefix("app failed"); }));
    EXPECT_EQ(recorder->lastError->code, kCastErrorLaunchFailed);
    EXPECT_FALSE(manager->isConnectedToApp());

    // Turns the mode off again; the launch that follows uses the same connection.
    receiver->setMode(peers::CastReceiver::Mode::LaunchError, false);
    manager->launchApplication(PC::castReceiverApplicationId, true);
    // The session is S-1, so the refused launch used up no session number.
    ASSERT_TRUE(runUntil([&] { return recorder->has("app S-1 launched"); }));
    receiver->stopApplication();
    ASSERT_TRUE(runUntil([&] { return recorder->hasPrefix("app ended"); }));
    EXPECT_EQ(recorder->count("app ended " + std::to_string(kCastErrorApplicationStopped)), 1u);
    // The end of the application is not the end of the connection: the sender stays connected to
    // the receiver.
    EXPECT_TRUE(manager->isConnected());
}

TEST_F(CastKitTest, VolumeBothWays)
{
    connectAndLaunch();
    // The test waits for the volume to be reported back before it looks at the receiver. 0.25 is
    // exact in both float and double, so the exact comparison holds.
    manager->setVolume(0.25f);
    ASSERT_TRUE(runUntil([&] { return recorder->has("volume 25"); }));
    EXPECT_DOUBLE_EQ(receiver->volume(), 0.25);
    manager->setMuted(true);
    ASSERT_TRUE(runUntil([&] { return recorder->has("volume 25 muted"); }));
    EXPECT_TRUE(receiver->muted());
    // A change made at the receiver reaches the sender without a request, and the muted state set
    // before is kept.
    receiver->setReceiverVolume(0.75);
    ASSERT_TRUE(runUntil([&] { return recorder->has("volume 75 muted"); }));
    EXPECT_FLOAT_EQ(manager->deviceVolume(), 0.75f);
}

TEST_F(CastKitTest, LoadStatusSeekTracksAndEnd)
{
    connectAndLaunch();
    MediaInformation info = media();
    MediaTrack track;
    track.trackId = 1;
    track.contentId = contentUrl("sub.vtt");
    track.contentType = "text/vtt";
    track.name = "Subtitles";
    info.tracks.push_back(track);
    Json::Value custom;
    custom["placeholderText"] = PC::castLoadPlaceholderText;
    // Returns the request id, which is above 0 when the request was sent. The empty track list is
    // a value of its own: it goes out as an empty array, meaning that no track is active.
    const int64_t load = channel->loadMedia(info, true, 3.5, std::vector<int64_t>{}, custom);
    ASSERT_GT(load, 0);
    // The text after the assertion is built only when the assertion fails; it then lists what the
    // receiver and the sender each recorded.
    ASSERT_TRUE(runUntil([&] { return recorder->hasPrefix("loaded "); })) << [&] {
        std::string all;
        for (auto& e : receiver->events()) all += e + "\n";
        for (auto& e : recorder->events) all += e + "\n";
        return all;
    }();
    // Two different ids: "loaded" carries the media session id given by the receiver, "complete"
    // the id of the sender's own request.
    EXPECT_TRUE(recorder->has("loaded " + std::to_string(receiver->mediaSessionId())));
    EXPECT_TRUE(recorder->has("complete " + std::to_string(load)));
    EXPECT_TRUE(recorder->has("metadata"));

    // What went over the wire, as the receiver read it.
    auto loads = receiver->received("LOAD");
    ASSERT_EQ(loads.size(), 1u);
    const Json::Value& p = loads[0].payload;
    EXPECT_EQ(loads[0].destination, "T-1");
    EXPECT_EQ(p["requestId"].asInt64(), load);
    EXPECT_EQ(p["media"]["contentId"].asString(), contentUrl());
    EXPECT_EQ(p["media"]["streamType"].asString(), "BUFFERED");
    EXPECT_EQ(p["media"]["contentType"].asString(), "video/mp4");
    EXPECT_EQ(p["media"]["metadata"]["metadataType"].asInt(), 0);
    EXPECT_EQ(p["media"]["metadata"]["title"].asString(), "Clip A");
    EXPECT_DOUBLE_EQ(p["media"]["duration"].asDouble(), 10.0);
    EXPECT_EQ(p["media"]["tracks"][0]["trackId"].asInt(), 1);
    EXPECT_EQ(p["media"]["tracks"][0]["type"].asString(), "TEXT");
    EXPECT_EQ(p["media"]["tracks"][0]["subtype"].asString(), "SUBTITLES");
    EXPECT_EQ(p["media"]["tracks"][0]["trackContentType"].asString(), "text/vtt");
    EXPECT_EQ(p["media"]["tracks"][0]["name"].asString(), "Subtitles");
    EXPECT_TRUE(p["autoplay"].asBool());
    EXPECT_DOUBLE_EQ(p["currentTime"].asDouble(), 3.5);
    // empty() would also hold for a member that was left out, so the array test is what shows that
    // the list was sent.
    EXPECT_TRUE(p["activeTrackIds"].isArray() && p["activeTrackIds"].empty());
    EXPECT_EQ(p["customData"]["placeholderText"].asString(), "Vesparo HD is ready to cast");
    // The receiver fetched the content (HEAD, then a range) and the text track.
    EXPECT_TRUE(receiver->hasEvent("fetch HEAD " + contentUrl() + " 200"));
    EXPECT_TRUE(receiver->hasEvent("fetch GET " + contentUrl() + " 206"));
    EXPECT_TRUE(receiver->hasEvent("fetch GET " + contentUrl("sub.vtt") + " 200"));

    ASSERT_TRUE(channel->mediaStatus());
    EXPECT_EQ(channel->mediaStatus()->playerState, kPlayerStatePlaying);
    // This is the position from the receiver's status; approximateStreamPosition() is the one that
    // counts on between statuses.
    EXPECT_DOUBLE_EQ(channel->mediaStatus()->streamPosition, 3.5);
    EXPECT_EQ(channel->mediaStatus()->mediaInformation->metadata.title, "Clip A");

    // Seek: completed by its own id.
    const int64_t seek = channel->seekToTimeInterval(6.0);
    ASSERT_TRUE(runUntil([&] { return recorder->has("complete " + std::to_string(seek)); }));
    EXPECT_DOUBLE_EQ(receiver->currentTime(), 6.0);
    EXPECT_EQ(receiver->received("SEEK")[0].payload["mediaSessionId"].asInt64(), receiver->mediaSessionId());

    // Track edit and style.
    const int64_t tracks = channel->setActiveTrackIds({1});
    MediaTextTrackStyle style;
    style.fontScale = 1.5;
    style.foregroundColor = "#FFFFFFFF";
    const int64_t styled = channel->setTextTrackStyle(style);
    ASSERT_TRUE(runUntil([&] {
        return recorder->has("complete " + std::to_string(tracks)) && recorder->has("complete " + std::to_string(styled));
    }));
    EXPECT_EQ(receiver->activeTrackIds()[0].asInt(), 1);
    EXPECT_EQ(receiver->textTrackStyle()["foregroundColor"].asString(), "#FFFFFFFF");
    EXPECT_DOUBLE_EQ(receiver->textTrackStyle()["fontScale"].asDouble(), 1.5);

    // Pause, then play to the end on the receiver's clock.
    const int64_t pause = channel->pause();
    ASSERT_TRUE(runUntil([&] { return recorder->has("complete " + std::to_string(pause)); }));
    EXPECT_EQ(channel->mediaStatus()->playerState, kPlayerStatePaused);
    // While paused, the estimate stays where the seek left it.
    EXPECT_DOUBLE_EQ(channel->approximateStreamPosition(), 6.0);
    const int64_t play = channel->play();
    ASSERT_TRUE(runUntil([&] { return recorder->has("complete " + std::to_string(play)); }));
    // From 6.0 the receiver would come to 11.0, past the 10-second duration, so it stops at 10.0
    // and reports that the media finished.
    receiver->advance(5.0);
    ASSERT_TRUE(runUntil([&] {
        return channel->mediaStatus() && channel->mediaStatus()->playerState == kPlayerStateIdle;
    }));
    EXPECT_EQ(channel->mediaStatus()->idleReason, kIdleReasonFinished);
    EXPECT_DOUBLE_EQ(channel->mediaStatus()->streamPosition, 10.0);
}

TEST_F(CastKitTest, RequestsFailAreReplacedAndCancelled)
{
    connectAndLaunch();
    // Without media there is nothing to seek.
    EXPECT_EQ(channel->seekToTimeInterval(1), 0);
    // A content URL the server does not have: the load fails.
    MediaInformation missing = media();
    missing.contentId = contentUrl("nothing.mp4");
    // One failed load is reported twice, once as the load and once as the request with its id.
    // Both carry the same code.
    const int64_t bad = channel->loadMedia(missing, true, 0, std::nullopt, Json::Value());
    ASSERT_TRUE(runUntil([&] { return recorder->hasPrefix("load failed"); }));
    EXPECT_EQ(recorder->lastError->code, kCastErrorLoadFailed);
    EXPECT_TRUE(recorder->has("request failed " + std::to_string(bad) + " " + std::to_string(kCastErrorLoadFailed)));
    EXPECT_TRUE(receiver->hasEvent("fetch HEAD " + contentUrl("nothing.mp4") + " 404"));

    // The status and play requests below need media in the channel, so a good load has to follow
    // the failed one.
    const int64_t load = channel->loadMedia(media(), true, 0, std::nullopt, Json::Value());
    ASSERT_TRUE(runUntil([&] { return recorder->has("complete " + std::to_string(load)); }));

    // A status request while another waits replaces it; the answer of the first completes nothing.
    receiver->gate("load").close();
    const int64_t first = channel->requestStatus();
    // Sent with no turn of the loop in between, so the first request is sure to be still waiting.
    // Its replacement is reported during this call, which is why the next check does not wait.
    const int64_t second = channel->requestStatus();
    EXPECT_TRUE(recorder->has("replaced " + std::to_string(first)));
    ASSERT_TRUE(runUntil([&] { return recorder->has("complete " + std::to_string(second)); }));
    EXPECT_FALSE(recorder->has("complete " + std::to_string(first)));

    // A wrong media session: the receiver refuses the request.
    receiver->setMode(peers::CastReceiver::Mode::OtherSession);
    const int64_t status = channel->requestStatus();
    // The status request still completes in this mode; the play sent after it is the one refused.
    ASSERT_TRUE(runUntil([&] { return recorder->has("complete " + std::to_string(status)); }));
    const int64_t wrong = channel->play();
    ASSERT_TRUE(runUntil([&] { return recorder->hasPrefix("request failed " + std::to_string(wrong)); }));
    EXPECT_TRUE(recorder->has("request failed " + std::to_string(wrong) + " " + std::to_string(kCastErrorInvalidRequest)));
    receiver->setMode(peers::CastReceiver::Mode::OtherSession, false);

    // A load held by the receiver is cancelled when the connection ends.
    receiver->setMode(peers::CastReceiver::Mode::SlowLoad);
    const int64_t held = channel->loadMedia(media(), true, 0, std::nullopt, Json::Value());
    // One waiter at the gate shows that the receiver has taken the load, so the disconnect meets a
    // request that is really under way.
    ASSERT_TRUE(runUntil([&] { return receiver->gate("load").waiting() == 1; }));
    manager->disconnect();
    // The cancellation is reported from within disconnect(), before the loop delivers the
    // "disconnected" line.
    EXPECT_TRUE(recorder->has("cancelled " + std::to_string(held)));
    ASSERT_TRUE(runUntil([&] { return recorder->has("disconnected 0"); }));
    // Lets the held load go before TearDown stops the receiver.
    receiver->gate("load").release();
}

TEST_F(CastKitTest, ChangedCertificateIsRefusedAndTheFirstIsRemembered)
{
    const Device device = findDevice();
    manager = DeviceManager::make(device, "com.orvane.VesparoHD");
    manager->setDelegate(recorder);
    manager->connect();
    // Also waits for the CONNECT to reach the receiver, which fixes the count of 1 that the last
    // check of this test compares with.
    ASSERT_TRUE(runUntil([&] { return recorder->has("connected") && receiver->receivedCount("CONNECT") == 1; }));
    manager->disconnect();
    ASSERT_TRUE(runUntil([&] { return recorder->has("disconnected 0"); }));
    // Remembered in the user defaults, by device id.
    EXPECT_TRUE(fnd::UserDefaults::standard().object(kKnownReceiversKey)[device.deviceId].isString());

    // Same device id, another certificate.
    receiver->setIdentity(peers::TlsIdentity::generate());
    // A new manager for the same device: the refusal must come from the stored certificate and not
    // from anything the first manager kept.
    auto again = DeviceManager::make(device, "com.orvane.VesparoHD");
    auto refused = std::make_shared<Recorder>();
    again->setDelegate(refused);
    again->connect();
    ASSERT_TRUE(runUntil([&] { return refused->hasPrefix("connect failed"); }));
    EXPECT_EQ(refused->lastError->code, kCastErrorCertificateChanged);
    EXPECT_NE(refused->lastError->localizedDescription().find("different certificate"), std::string::npos);
    EXPECT_FALSE(refused->has("connected"));
    // Nothing was sent to the impostor beyond the TLS handshake.
    EXPECT_EQ(receiver->receivedCount("CONNECT"), 1u);
}

TEST_F(CastKitTest, HeartbeatsBothWaysAndLossAfterTenSeconds)
{
    // Installed before the connection is made, so that its heartbeat times are taken from this
    // clock from the start.
    fnd::ManualClock& clock = fnd::Clock::installManual();
    connectAndLaunch();
    // The sender pings while time passes and the receiver answers: no loss.
    for (int i = 0; i < 8; ++i) {
        // The variable counts messages of all types. The wait below ends when at least two more
        // have come in since this step began.
        const size_t pongs = receiver->messages().size();
        // Eight steps of 2.5 s make 20 s, twice the time after which a silent receiver is lost.
        // The loop runs between steps so that the answers are handled before the clock moves on.
        clock.advance(2.5);
        runUntil([&] { return receiver->messages().size() > pongs + 1; }, 2);
    }
    EXPECT_GE(receiver->receivedCount("PING"), 4u);
    EXPECT_FALSE(recorder->hasPrefix("disconnected"));

    // A receiver that answers nothing is lost after ten seconds (checked every 2.5 s); the
    // sender tries to connect again, and a receiver that stays away ends the connection with the
    // loss's error once the reconnection time is up.
    receiver->setMode(peers::CastReceiver::Mode::NoHeartbeat);
    // Set while the old connection is still open, so the first attempt to connect again is already
    // refused.
    receiver->setMode(peers::CastReceiver::Mode::RefuseConnections);
    // Real time for messages still under way to be handled, so that the silence begins before the
    // clock moves.
    runUntil([] { return false; }, 0.2);
    // 7.5 s of silence is below the limit of ten, so no new connection may have been tried yet.
    // The next three steps bring it to 15 s and past the limit.
    for (int i = 0; i < 3; ++i) clock.advance(2.5);
    runUntil([] { return false; }, 0.1);
    EXPECT_EQ(receiver->eventCount("connection refused"), 0u);
    for (int i = 0; i < 3; ++i) clock.advance(2.5);
    ASSERT_TRUE(runUntil([&] { return receiver->eventCount("connection refused") >= 1; }));
    EXPECT_TRUE(manager->isReconnecting());
    EXPECT_FALSE(manager->isConnectedToApp());
    clock.advance(DeviceManager::kReconnectTimeout);
    ASSERT_TRUE(runUntil([&] { return recorder->hasPrefix("disconnected"); }));
    // The code is that of the lost heartbeat, not that of the refused attempts that followed it.
    EXPECT_TRUE(recorder->has("disconnected " + std::to_string(kCastErrorTimeout)));
    EXPECT_FALSE(recorder->hasPrefix("resumed"));
    fnd::Clock::installSystem();
}

TEST_F(CastKitTest, OversizedFrameAndDroppedConnectionEndTheConnection)
{
    connectAndLaunch();
    // One byte over the 64 KiB cap: the sender ends the connection without reading on.
    const uint32_t length = 65537;
    // The length prefix is four bytes, highest first: 65537 goes out as 00 01 00 01.
    std::string frame{char(length >> 24), char(length >> 16), char(length >> 8), char(length)};
    // Just 100 bytes of the announced body follow, so the sender has to refuse on the length alone
    // and cannot wait for the rest.
    frame += std::string(100, 'x');
    receiver->sendRaw(frame);
    ASSERT_TRUE(runUntil([&] { return recorder->hasPrefix("disconnected"); }));
    EXPECT_TRUE(recorder->has("disconnected " + std::to_string(kCastErrorProtocol)));
    EXPECT_FALSE(manager->isConnectedToApp());
    ASSERT_TRUE(runUntil([&] { return receiver->openConnections() == 0; }));

    // The oversized frame ended the connection for good: no attempt to connect again.
    const size_t connections = receiver->receivedCount("CONNECT");
    EXPECT_FALSE(manager->isReconnecting());
    // A first attempt after a loss is made without waiting for the retry interval, so 0.3 s is
    // enough for one to show.
    runUntil([] { return false; }, 0.3);
    EXPECT_EQ(receiver->receivedCount("CONNECT"), connections);
    EXPECT_FALSE(recorder->hasPrefix("resumed"));
}

// Connections the receiver drops without TLS close come back: the sender connects again, checks
// the certificate as on first use, and rejoins the session it had when the receiver still runs it.
TEST_F(CastKitTest, ADroppedConnectionIsResumedAndRejoinsItsSession)
{
    struct Case {
        const char* what;
        bool launched;        // connected to the application when the connection dropped
        bool appStops;        // the receiver stops the application when the connection drops
        const char* resumed;  // what the delegate hears
        bool appEnded;        // the end of the application is reported after the resumption
    } cases[] = {
        {"running session", true, false, "resumed rejoined", false},
        {"session gone meanwhile", true, true, "resumed", true},
        {"no application yet", false, false, "resumed", false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // The recorder is shared by the rows, and lines left from the row before would satisfy the
        // waits at once.
        recorder->events.clear();
        receiver->setMode(peers::CastReceiver::Mode::AppStopsOnDisconnect, false);
        // Ends what an earlier row may have left running, so each row begins without an
        // application. The mode is turned off first because it concerns dropped connections and
        // belongs to one row.
        receiver->stopApplication();
        if (k.launched) {
            connectAndLaunch();
        } else {
            manager = DeviceManager::make(findDevice(), "com.orvane.VesparoHD");
            manager->setDelegate(recorder);
            manager->connect();
            ASSERT_TRUE(runUntil([&] { return recorder->has("connected"); }));
        }
        // Empty in the row without an application, where it is not compared.
        const std::string session = manager->applicationSessionId();
        receiver->setMode(peers::CastReceiver::Mode::AppStopsOnDisconnect, k.appStops);
        // Cleared a second time so that the "connected" line of the setup is gone: from here on,
        // that line would mean that the resumption was reported as a new connection.
        recorder->events.clear();
        receiver->dropConnections();
        ASSERT_TRUE(runUntil([&] { return recorder->hasPrefix("resumed"); }));
        // The resumption must be the first thing the delegate hears; the end of the application,
        // where there is one, comes after it.
        EXPECT_EQ(recorder->events.front(), k.resumed);
        EXPECT_FALSE(recorder->hasPrefix("disconnected"));
        EXPECT_FALSE(recorder->hasPrefix("connected")) << "a resumption is not a new connection";
        EXPECT_TRUE(manager->isConnected());
        EXPECT_FALSE(manager->isReconnecting());
        if (k.appEnded) {
            EXPECT_TRUE(recorder->has("app ended " + std::to_string(kCastErrorApplicationStopped)));
            EXPECT_FALSE(manager->isConnectedToApp());
            EXPECT_EQ(manager->applicationSessionId(), "");
        } else if (k.launched) {
            EXPECT_FALSE(recorder->hasPrefix("app ended"));
            EXPECT_TRUE(manager->isConnectedToApp());
            EXPECT_EQ(manager->applicationSessionId(), session);
            EXPECT_EQ(receiver->sessionId(), session) << "joined, not launched again";
            // The media channel works on the rejoined session.
            const int64_t id = channel->requestStatus();
            // An id of 0 would mean that the channel had not sent the request.
            ASSERT_NE(id, 0);
            EXPECT_TRUE(runUntil([&] { return recorder->has("complete " + std::to_string(id)); }));
        }
        manager->disconnect();
        ASSERT_TRUE(runUntil([&] { return recorder->has("disconnected 0"); }));
        // The next row drops and counts connections of its own, so this one has to be gone at the
        // receiver too.
        ASSERT_TRUE(runUntil([&] { return receiver->openConnections() == 0; }));
    }
}

// A launch the connection took down with it before the receiver handled it is asked again once the
// connection is back.
TEST_F(CastKitTest, ALaunchLostWithTheConnectionIsAskedAgainOnceItIsBack)
{
    manager = DeviceManager::make(findDevice(), "com.orvane.VesparoHD");
    manager->setDelegate(recorder);
    manager->connect();
    ASSERT_TRUE(runUntil([&] { return recorder->has("connected"); }));
    // Set after the connection is up, so that the launch is the message that takes the connection
    // down.
    receiver->setMode(peers::CastReceiver::Mode::DropOnNextMessage);
    manager->launchApplication(PC::castReceiverApplicationId, true);
    // This one wait spans the drop, the new connection and the second launch.
    ASSERT_TRUE(runUntil([&] { return recorder->hasPrefix("app S-"); }));
    EXPECT_TRUE(receiver->hasEvent("dropped the connection"));
    const auto resumed = std::find(recorder->events.begin(), recorder->events.end(), "resumed");
    ASSERT_NE(resumed, recorder->events.end());
    // The application's line must directly follow the resumption. The next check shows that it was
    // launched and not joined, as no session existed yet.
    EXPECT_EQ(std::next(resumed)->rfind("app S-", 0), 0u);
    EXPECT_TRUE(std::next(resumed)->find("launched") != std::string::npos);
    // The receiver's record holds one LAUNCH, the repeated one; the first was lost before it could
    // be recorded.
    EXPECT_EQ(receiver->receivedCount("LAUNCH"), 1u);
    EXPECT_FALSE(recorder->hasPrefix("disconnected"));
    EXPECT_TRUE(manager->isConnectedToApp());
}

// Requests waiting when the connection drops are cancelled; a receiver that stays away is tried
// again every second and given up fifteen seconds after the loss, with the loss's error.
TEST_F(CastKitTest, AReceiverThatStaysAwayEndsTheConnectionAfterTheReconnectionTime)
{
    fnd::ManualClock& clock = fnd::Clock::installManual();
    connectAndLaunch();
    receiver->setMode(peers::CastReceiver::Mode::SlowLoad);
    receiver->gate("load").close();
    const int64_t load = channel->loadMedia(media(), true, 0, std::nullopt, Json::Value());
    ASSERT_NE(load, 0);
    ASSERT_TRUE(runUntil([&] { return receiver->gate("load").waiting() == 1; }));

    // Set before the drop, so that even the immediate first attempt is refused.
    receiver->setMode(peers::CastReceiver::Mode::RefuseConnections);
    receiver->dropConnections();
    // The clock has not moved yet: the first attempt follows the loss at once, and the later ones
    // wait for the retry interval.
    ASSERT_TRUE(runUntil([&] { return receiver->eventCount("connection refused") == 1; }));
    EXPECT_TRUE(recorder->has("cancelled " + std::to_string(load)));
    EXPECT_TRUE(manager->isReconnecting());
    EXPECT_FALSE(manager->isConnected());
    EXPECT_EQ(channel->requestStatus(), 0) << "nothing is sent while the connection is down";
    // One more attempt per second of the clock.
    for (size_t attempts = 2; attempts <= 4; ++attempts) {
        // The clock moves on once the refusal has reached the manager and its next try is set,
        // however long the refusal takes to come back on a busy machine.
        ASSERT_TRUE(runUntil([&] {
            // True once some timer of the main loop is due within one retry interval. The added
            // 1e-6 makes room for rounding in the floating-point times.
            return fnd::RunLoop::main().nextFireHostTime() <=
                   fnd::Clock::hostTime() + DeviceManager::kReconnectRetryInterval + 1e-6;
        }));
        clock.advance(DeviceManager::kReconnectRetryInterval);
        ASSERT_TRUE(runUntil([&] { return receiver->eventCount("connection refused") == attempts; }));
    }
    // Three retries have used 3 of the 15 seconds, so this advance of 11.5 s stops at 14.5 s, half
    // a second before the limit. The advance by 1 further down crosses it.
    clock.advance(DeviceManager::kReconnectTimeout - 3 * DeviceManager::kReconnectRetryInterval - 0.5);
    runUntil([] { return false; }, 0.2);
    EXPECT_FALSE(recorder->hasPrefix("disconnected"));
    clock.advance(1);
    ASSERT_TRUE(runUntil([&] { return recorder->hasPrefix("disconnected"); }));
    // A dropped connection ends with the network error, whereas a receiver lost through silence
    // ends with the timeout error.
    EXPECT_TRUE(recorder->has("disconnected " + std::to_string(kCastErrorNetwork)));
    EXPECT_FALSE(recorder->hasPrefix("resumed"));
    EXPECT_FALSE(manager->isReconnecting());
    EXPECT_EQ(manager->applicationSessionId(), "");
    // No attempt after that.
    const size_t refused = receiver->eventCount("connection refused");
    // Five retry intervals pass, so an attempt that was still planned would show up in the count.
    clock.advance(5);
    runUntil([] { return false; }, 0.3);
    EXPECT_EQ(receiver->eventCount("connection refused"), refused);
    receiver->gate("load").release();
    fnd::Clock::installSystem();
}

}  // namespace

namespace {

// A record needs an integer mediaSessionId: as a string, left out, or too large like 1e300, it
// makes the whole record invalid. Other members fall back singly. In the second row the numeric
// state gives 0, the text "12" gives position 0, "loud" gives volume 1, and one of three track ids
// is kept. In the third, the position -4 becomes 0.
TEST(CastMediaStatus, MembersAreReadOneByOne)
{
    struct Case {
        const char* json;
        bool valid;
        int state;
        double position;
        double volume;
        size_t tracks;
        // Null means that no media information is expected at all; an empty string means that it
        // is there but has no usable title.
        const char* title;
    } cases[] = {
        {R"({"mediaSessionId":7,"playerState":"PLAYING","currentTime":63.6,"volume":{"level":0.5},"activeTrackIds":[1,2],
            "media":{"metadata":{"title":"Clip A"}}})", true, 2, 63.6, 0.5, 2, "Clip A"},
        // Wrong types read as absent; the rest of the record stays.
        {R"({"mediaSessionId":7,"playerState":3,"currentTime":"12","volume":"loud","activeTrackIds":[1,"x",{}],
            "media":{"metadata":{"title":5}}})", true, 0, 0, 1, 1, ""},
        {R"({"mediaSessionId":7,"playerState":"PAUSED","currentTime":-4,"media":[]})", true, 3, 0, 1, 0, nullptr},
        {R"({"mediaSessionId":"7","playerState":"PLAYING"})", false, 0, 0, 0, 0, nullptr},
        {R"({"playerState":"PLAYING"})", false, 0, 0, 0, 0, nullptr},
        {R"({"mediaSessionId":1e300})", false, 0, 0, 0, 0, nullptr},
        {R"([1,2])", false, 0, 0, 0, 0, nullptr},
    };
    for (const Case& c : cases) {
        Json::Value v;
        Json::Reader().parse(c.json, v);
        auto status = av::cast::mediaStatusFromJson(v);
        ASSERT_EQ(status.has_value(), c.valid) << c.json;
        // The assertion above has settled whether a status is due, so an invalid row has nothing
        // more to compare.
        if (!status) continue;
        EXPECT_EQ(status->playerState, c.state) << c.json;
        EXPECT_DOUBLE_EQ(status->streamPosition, c.position) << c.json;
        EXPECT_DOUBLE_EQ(status->volume, c.volume) << c.json;
        EXPECT_EQ(status->activeTrackIds.size(), c.tracks) << c.json;
        EXPECT_EQ(status->mediaInformation.has_value(), c.title != nullptr) << c.json;
        if (c.title) {
            EXPECT_EQ(status->mediaInformation->metadata.title, c.title) << c.json;
        }
    }
}

TEST_F(CastKitTest, MalformedReceiverMessagesAreIgnored)
{
    connectAndLaunch();
    // Loaded without autoplay, so the channel starts out paused. The one good status at the end
    // says playing, which makes its effect easy to tell apart.
    const int64_t load = channel->loadMedia(media(), false, 2, std::nullopt, Json::Value());
    ASSERT_TRUE(runUntil([&] { return recorder->has("complete " + std::to_string(load)); }));
    ASSERT_EQ(channel->mediaStatus()->playerState, kPlayerStatePaused);
    // Requires a running application, which connectAndLaunch has provided.
    const std::string transport = *receiver->transportId();
    auto frame = [&](const std::string& ns, const std::string& payload) {
        peers::CastFrame f;
        f.sourceId = transport;
        f.destinationId = "sender-0";
        f.ns = ns;
        f.payloadUtf8 = payload;
        return peers::castcodec::framed(f);
    };
    // Taken before the bad frames are sent; a bad frame wrongly taken as a status would repeat the
    // paused state and raise this count.
    const size_t statuses = recorder->count("status 3");
    // The good status goes last in the same bytes. Frames are handled in order, so once it is
    // seen, the bad ones before it have been dealt with. The receiver status whose applications
    // member is a number must not be read as an empty list, which would end the application.
    std::string bytes = frame(peers::castns::kMedia, "not json") + frame(peers::castns::kMedia, "[1,2,3]") +
                        frame(peers::castns::kMedia, R"({"type":7})") +
                        frame(peers::castns::kMedia, R"({"type":"MEDIA_STATUS","status":"none"})") +
                        frame(peers::castns::kMedia, std::string(200, '[') ) +
                        frame(peers::castns::kReceiver, R"({"type":"RECEIVER_STATUS","status":{"volume":{"level":"x"},"applications":7}})") +
                        frame(peers::castns::kMedia, R"({"type":"MEDIA_STATUS","requestId":0,"status":[{"mediaSessionId":)" +
                                                         std::to_string(receiver->mediaSessionId()) +
                                                         R"(,"playerState":"PLAYING","currentTime":4.0}]})");
    receiver->sendRaw(bytes);
    ASSERT_TRUE(runUntil([&] { return recorder->has("status 2"); }));
    // Only the well-formed status counted; the connection and the application are still up.
    EXPECT_EQ(recorder->count("status 3"), statuses);
    EXPECT_TRUE(manager->isConnectedToApp());
    EXPECT_FALSE(recorder->hasPrefix("app ended"));
    EXPECT_DOUBLE_EQ(channel->mediaStatus()->streamPosition, 4.0);
    // The media of the session is kept from the earlier status.
    EXPECT_EQ(channel->mediaStatus()->mediaInformation->metadata.title, "Clip A");
}

TEST_F(CastKitTest, PositionEstimateStopsAtTheDuration)
{
    // One clock for the whole connection.
    fnd::ManualClock& clock = fnd::Clock::installManual();
    const MediaInformation info = media();
    connectAndLaunch();
    // Starts at 8 of 10 seconds, so that the estimate can be seen both running and stopping.
    const int64_t load = channel->loadMedia(info, true, 8, std::nullopt, Json::Value());
    ASSERT_TRUE(runUntil([&] { return recorder->has("complete " + std::to_string(load)); })) << [&] {
        std::string all;
        for (auto& e : receiver->events()) all += e + "\n";
        for (auto& e : recorder->events) all += e + "\n";
        return all;
    }();
    // The manual clock stands still, so no time has been added to the loaded position yet.
    EXPECT_DOUBLE_EQ(channel->approximateStreamPosition(), 8.0);
    clock.advance(1.5);
    EXPECT_DOUBLE_EQ(channel->approximateStreamPosition(), 9.5);
    // Statuses stop coming: the estimate never passes the 10 s duration.
    clock.advance(60);
    // The plain sum would be 8 + 1.5 + 60 = 69.5.
    EXPECT_DOUBLE_EQ(channel->approximateStreamPosition(), 10.0);
    fnd::Clock::installSystem();
}

}  // namespace

namespace {

// Builds the frame with the receiver's own codec, so the sender's reader does not merely read back
// what its own encoder wrote.
std::string receiverFrame(const std::string& source, const std::string& ns, const std::string& payload)
{
    peers::CastFrame f;
    f.sourceId = source;
    f.destinationId = "sender-0";
    f.ns = ns;
    f.payloadUtf8 = payload;
    return peers::castcodec::framed(f);
}

// Works without the fixture: the bytes go straight into the manager, with no socket, scan or
// receiver.
TEST(CastDispatch, NestingAtTheFrameCapInLinearTimeAndBoundedStack)
{
    // The payload reader is recursive: frames of the largest size nest as deep as they can,
    // 4 MiB of them in all. None is taken; the connection carries on with the next message.
    av::cast::Device device;
    device.deviceId = "d";
    auto manager = av::cast::DeviceManager::make(device, "com.orvane.VesparoHD");
    auto recorder = std::make_shared<Recorder>();
    manager->setDelegate(recorder);
    manager->connectWithoutSocketForTesting();
    // The launch has to be asked for first: the status at the end then answers it, and its session
    // is reported as launched.
    manager->launchApplication(PC::castReceiverApplicationId, true);
    // The message header takes 67 bytes of the 64 KiB.
    const std::string deep = receiverFrame("receiver-0", peers::castns::kReceiver, std::string(65536 - 67, '['));
    // The 67 bytes are 2 for the version, 12 for the source, 10 for the destination, 37 for the
    // namespace, 2 for the payload type and 4 for the payload's tag and length. With the four-byte
    // length prefix, the frame has 65540 bytes.
    ASSERT_EQ(deep.size(), 65536u + 4);
    ASSERT_GT(deep.size(), 65000u);
    // At 65540 bytes each, it takes 64 frames to reach 4 MiB.
    std::string all;
    while (all.size() < 4 * 1024 * 1024) all += deep;
    const std::string status = R"({"type":"RECEIVER_STATUS","requestId":1,"status":{"applications":[{"appId":")" +
                               std::string(PC::castReceiverApplicationId) +
                               R"(","sessionId":"S-9","transportId":"T-9"}],"volume":{"level":1.0}}})";
    all += receiverFrame("receiver-0", peers::castns::kReceiver, status);
    // The whole input goes in with one call, and the result is checked right after it without
    // running the loop.
    manager->receiveBytes(all);
    EXPECT_TRUE(recorder->has("app S-9 launched"));
    EXPECT_TRUE(manager->isConnected());
}

TEST_F(CastKitTest, TxtTextsAreCutAtTheRecordLimit)
{
    // Starts from the receiver's own announcement and changes just the texts, so the address and
    // port stay valid.
    auto a = receiver->announcement();
    a.txt = net::txtRecordWithStrings({{"id", "long-id"}, {"fn", std::string(300, 'f')}, {"md", "Chromecast"}});
    // The original has to go first: findDevice returns the first device listed, and that must be
    // the changed one.
    receiver->withdraw();
    net::DnsSd::inProcess()->publish(a);
    const Device device = findDevice();
    // Of the 300 characters, 255 come through, not counting the key. The cut is made in this text
    // alone, and the id beside it is read in full.
    EXPECT_EQ(device.friendlyName, std::string(255, 'f'));
    EXPECT_EQ(device.deviceId, "long-id");
}

TEST_F(CastKitTest, ScannerFollowsAtMostSixtyFourServices)
{
    // A flood of announcements: the first 64 are followed, the rest left alone.
    std::vector<net::DnsSdAnnouncement> batch;
    for (int i = 0; i < 70; ++i) {
        net::DnsSdAnnouncement a = receiver->announcement();
        // Each announcement gets its own name and id, so that the scanner stops at the limit and
        // not because it takes some for the same device.
        a.name = "Flood-" + std::to_string(i);
        a.txt = net::txtRecordWithStrings({{"id", "id-" + std::to_string(i)}, {"fn", "F" + std::to_string(i)}});
        batch.push_back(a);
    }
    // Withdrawn so that the real receiver does not take one of the 64 places.
    receiver->withdraw();
    net::DnsSd::inProcess()->publish(batch);
    findDevice();
    ASSERT_TRUE(runUntil([&] { return scanner->devices().size() == DeviceScanner::kMaxServices; }));
    // The six services over the limit get a little more time to show up before the count is
    // checked again.
    runUntil([] { return false; }, 0.1);
    // Written as a plain number, so that a change to the limit's constant is noticed here too.
    EXPECT_EQ(scanner->devices().size(), 64u);
}

}  // namespace
