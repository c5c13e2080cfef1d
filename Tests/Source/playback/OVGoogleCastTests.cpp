// The cast service against the local cast receiver: cast states by the receivers online, the cast
// button's sheets, launching and failing, volume, the files it serves to the receiver, and the
// restore of a saved session after a restart.

#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/FileUtil.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Network/DnsSd.h"
#include "Platform/Network/InterfaceAddresses.h"
#include "Platform/UI/Alert.h"
#include "Platform/UI/View.h"
#include "Server/Foundation/ProtocolConstants.h"
#include "Source/connection/OVConnectionConfiguration.h"
#include "Source/connection/OVConnectionManager.h"
#include "Source/connection/OVProgressVeil.h"
#include "Source/connection/OVServer.h"
#include "Source/media/OVItemHolder.h"
#include "Source/media/OVItemPath.h"
#include "Source/playback/OVGoogleCast.h"
#include "Source/playback/OVGoogleCastPersistentState.h"
#include "Source/playback/OVPlayerItem.h"
#include "Source/ui-framework/OVActionSheet.h"
#include "Tests/Peers/CastReceiver/CastReceiver.h"
#include "Tests/Source/playback/CastReceiverTest.h"
#include "Tests/Support/TestHome.h"

#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/StreamCopier.h>
#include <Poco/URI.h>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

namespace {

namespace PC = Orvane::Foundation::ProtocolConstants;

// Drives the cast service singleton against a receiver running in the test, mostly through the
// same sheets a user taps, and compares the service's state, the messages the receiver got and the
// alerts shown. The watcher records delegate calls, and cast() attaches it to whichever instance
// is current. Network results arrive while runUntil waits, so a check straight after a tap sees
// only the immediate effect. A restart is imitated by writing a state file, resetting the
// singleton and calling cast() again, in that order.
struct CastWatcher : OVGoogleCastDelegate {
    // The state at the moment of each callback, in order. The tests compare it with plain numbers:
    // 0 no device, 1 devices available, 2 connecting, 3 connected.
    std::vector<int64_t> states;
    int volumes = 0;
    int rejoins = 0;
    void ovGoogleCastStateDidChange(OVGoogleCast* cast) override { states.push_back(cast->currentState()); }
    void ovGoogleCastVolumeDidChange(OVGoogleCast*) override { ++volumes; }
    void ovGoogleCastDidRejoinApplication(OVGoogleCast*) override { ++rejoins; }
};

// Blocks the calling thread until the response is complete, so the service's file server has to
// answer without help from this thread. A connection that can't be made throws and fails the test.
int httpStatus(const std::string& url, const std::string& range = "")
{
    Poco::URI uri(url);
    Poco::Net::HTTPClientSession session(uri.getHost(), uri.getPort());
    session.setTimeout(Poco::Timespan(5, 0));
    Poco::Net::HTTPRequest request("GET", uri.getPathAndQuery(), Poco::Net::HTTPMessage::HTTP_1_1);
    if (!range.empty()) request.set("Range", range);
    session.sendRequest(request);
    Poco::Net::HTTPResponse response;
    std::string body;
    // The body is read to its end and dropped; only the status matters to the callers.
    Poco::StreamCopier::copyToString(session.receiveResponse(response), body);
    return int(response.getStatus());
}

// The fixture leaves the service alone during set-up, so a test can first write a saved state or
// install a manual clock and only then call cast().
class OVGoogleCastTest : public playback_test::CastReceiverTest {
protected:
    void SetUp() override
    {
        CastReceiverTest::SetUp();
        watcher = std::make_shared<CastWatcher>();
    }

    std::shared_ptr<OVGoogleCast> cast()
    {
        auto c = OVGoogleCast::instance();
        // Has to run again after resetInstanceForTesting, because the new instance knows no
        // delegates. The watcher itself stays the same, so its counts run on across instances.
        c->addDelegate(watcher);
        return c;
    }

    // Connected through the cast button's sheet, as a user does it.
    void connectThroughTheSheet(const std::shared_ptr<OVGoogleCast>& c)
    {
        // A fatal assertion returns only from the function it stands in; the wrapper makes a
        // failed announcement end this helper too, before it opens a sheet with no device in it.
        ASSERT_NO_FATAL_FAILURE(announceReceiverTo(*c));
        auto view = std::make_shared<ui::View>(gfx::Rect{0, 0, 44, 44});
        auto sheet = c->googleCastButtonTapped(view);
        ASSERT_TRUE(sheet);
        EXPECT_EQ(sheet->title(), "Select Chromecast Device");
        ASSERT_EQ(sheet->numberOfButtons(), 2);
        EXPECT_EQ(sheet->actionSheet()->buttonTitleAtIndex(0), "Test Receiver 1");
        EXPECT_EQ(sheet->actionSheet()->buttonTitleAtIndex(1), "Cancel");
        EXPECT_EQ(sheet->cancelButtonIndex(), 1);
        EXPECT_TRUE(sheet->isVisible());
        // Index 0 is the one receiver and index 1 is Cancel. The tap moves the state to connecting
        // before the call returns, which the next line checks without waiting; the connected state
        // needs the receiver's answers and is waited for.
        sheet->actionSheet()->dismissWithClickedButtonIndex(0, true);
        EXPECT_EQ(c->currentState(), OVGoogleCast::kStateConnecting);
        ASSERT_TRUE(runUntil([&] { return c->currentState() == OVGoogleCast::kStateConnected; }));
    }

    std::shared_ptr<CastWatcher> watcher;
};

TEST_F(OVGoogleCastTest, StatesFollowTheReceiversOnline)
{
    auto c = cast();
    EXPECT_EQ(c->currentState(), OVGoogleCast::kStateNoDevice);
    peers::CastReceiverConfig second;
    second.number = 2;
    // A second receiver on the network, numbered 2 to tell it apart from the fixture's own.
    peers::CastReceiver other(second);
    receiver->announce();
    other.announce();
    ASSERT_TRUE(runUntil([&] { return c->devices().size() == 2; }));
    EXPECT_EQ(c->currentState(), OVGoogleCast::kStateDevicesAvailable);
    other.withdraw();
    ASSERT_TRUE(runUntil([&] { return c->devices().size() == 1; }));
    EXPECT_EQ(c->currentState(), OVGoogleCast::kStateDevicesAvailable);
    receiver->withdraw();
    ASSERT_TRUE(runUntil([&] { return c->devices().empty(); }));
    EXPECT_EQ(c->currentState(), OVGoogleCast::kStateNoDevice);
    // Each change announced once.
    EXPECT_EQ(watcher->states, (std::vector<int64_t>{1, 0}));
}

TEST_F(OVGoogleCastTest, ConnectLaunchAndDisconnectThroughTheSheets)
{
    auto c = cast();
    connectThroughTheSheet(c);
    EXPECT_EQ(watcher->states, (std::vector<int64_t>{1, 2, 3}));
    EXPECT_GE(watcher->volumes, 1);  // state 3 announces the volume too
    EXPECT_EQ(receiver->sessionId(), "S-1");
    auto launch = receiver->received("LAUNCH");
    // Exactly one launch, so connecting does not start the application twice.
    ASSERT_EQ(launch.size(), 1u);
    EXPECT_EQ(launch[0].payload["appId"].asString(), PC::castReceiverApplicationId);
    EXPECT_EQ(c->deviceManager()->applicationSessionId(), "S-1");
    ASSERT_TRUE(c->mediaControlChannel());
    EXPECT_TRUE(c->mediaControlChannel()->isConnected());

    // Another receiver coming online changes nothing.
    peers::CastReceiverConfig second;
    // Its arrival goes into the device list but must not pull a connected service back to the
    // devices available state.
    second.number = 2;
    peers::CastReceiver other(second);
    other.announce();
    ASSERT_TRUE(runUntil([&] { return c->devices().size() == 2; }));
    EXPECT_EQ(c->currentState(), OVGoogleCast::kStateConnected);

    // Volume both ways.
    c->setVolume(0.3);
    // A range instead of equality, because the value makes a trip through the message to the
    // receiver and back.
    ASSERT_TRUE(runUntil([&] { return receiver->volume() < 0.31 && receiver->volume() > 0.29; }));
    ASSERT_TRUE(runUntil([&] { return std::abs(c->volume() - 0.3) < 1e-6; }));  // the receiver's answer
    // Taken after the service has caught up with 0.3, so the next increase can be put down to the
    // receiver's own change to 0.6.
    const int volumes = watcher->volumes;
    receiver->setReceiverVolume(0.6);
    ASSERT_TRUE(runUntil([&] { return watcher->volumes > volumes; }));
    EXPECT_NEAR(c->volume(), 0.6, 1e-6);

    auto view = std::make_shared<ui::View>(gfx::Rect{0, 0, 44, 44});
    auto sheet = c->googleCastButtonTapped(view);
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->title(), "Connected to: Test Receiver 1");
    EXPECT_EQ(sheet->actionSheet()->buttonTitleAtIndex(0), "Disconnect");
    EXPECT_EQ(sheet->destructiveButtonIndex(), 0);
    EXPECT_EQ(sheet->actionSheet()->buttonTitleAtIndex(1), "Cancel");
    // Disconnecting takes effect within this call: the state, the device manager and the saved
    // file are checked with no wait. The state falls to devices available, not to no device, since
    // both receivers are still announced.
    sheet->actionSheet()->dismissWithClickedButtonIndex(0, true);
    EXPECT_EQ(c->currentState(), OVGoogleCast::kStateDevicesAvailable);
    EXPECT_FALSE(c->deviceManager());
    EXPECT_FALSE(std::filesystem::exists(OVGoogleCastPersistentState::pathForStateFile()));
    EXPECT_TRUE(ui::AlertPresenter::shared().shownAlerts().empty());
}

TEST_F(OVGoogleCastTest, TheConnectingSheetCancels)
{
    auto c = cast();
    ASSERT_NO_FATAL_FAILURE(announceReceiverTo(*c));
    receiver->setMode(peers::CastReceiver::Mode::SlowLoad);  // nothing to do with connecting: state 2 is immediate
    // Connects without the sheet. Nothing waits between this and the button tap below, so the
    // service is still connecting and the tap brings up the sheet for that state.
    c->connectToDevice(c->devices().front());
    auto sheet = c->googleCastButtonTapped(std::make_shared<ui::View>(gfx::Rect{0, 0, 44, 44}));
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->title(), "Connecting to: Test Receiver 1");
    EXPECT_EQ(sheet->actionSheet()->buttonTitleAtIndex(0), "Cancel Connection");
    EXPECT_EQ(sheet->destructiveButtonIndex(), 0);
    sheet->actionSheet()->dismissWithClickedButtonIndex(0, true);
    EXPECT_EQ(c->currentState(), OVGoogleCast::kStateDevicesAvailable);
    // The condition is never true, so this just lets 0.2 seconds of events through. An answer from
    // the abandoned connection would arrive in that time and must not revive it.
    runUntil([] { return false; }, 0.2);
    EXPECT_EQ(c->currentState(), OVGoogleCast::kStateDevicesAvailable);
}

TEST_F(OVGoogleCastTest, FailuresShowTheErrorAndDisconnect)
{
    // Two ways to fail after the receiver is chosen: it refuses to launch the application, or it
    // presents a certificate other than the one it is known by. Both must end in the same alert
    // form and the same state.
    struct Case {
        bool launchError;
        bool otherIdentity;
        const char* text;
    } cases[] = {{true, false, "could not start the application"}, {false, true, "different certificate"}};
    for (const Case& k : cases) {
        // Clears the alerts left by the previous row, since the wait further down ends as soon as
        // one is shown.
        ui::AlertPresenter::shared().reset();
        OVGoogleCast::resetInstanceForTesting();
        auto c = cast();
        // Passing the flag also switches the mode off again: the second row needs a launch that
        // works before the certificate changes.
        receiver->setMode(peers::CastReceiver::Mode::LaunchError, k.launchError);
        if (k.otherIdentity) {
            // Known by its first certificate, then presenting another.
            connectThroughTheSheet(c);
            // Ends the connection but not the service's memory of the receiver's certificate; that
            // memory is what makes the new identity below count as different.
            c->disconnect();
            receiver->setIdentity(peers::TlsIdentity::generate());
        } else {
            ASSERT_NO_FATAL_FAILURE(announceReceiverTo(*c));
        }
        // Chosen in the sheet, which ends the restore window (failures of a restore show nothing).
        auto sheet = c->googleCastButtonTapped(std::make_shared<ui::View>(gfx::Rect{0, 0, 44, 44}));
        ASSERT_TRUE(sheet);
        sheet->actionSheet()->dismissWithClickedButtonIndex(0, true);
        ASSERT_TRUE(runUntil([&] { return !ui::AlertPresenter::shared().shownAlerts().empty(); })) << k.text;
        auto alert = ui::AlertPresenter::shared().shownAlerts().back();
        EXPECT_EQ(alert->title(), std::nullopt);
        EXPECT_NE(alert->message().find(k.text), std::string::npos) << alert->message();
        EXPECT_EQ(alert->buttonTitles(), std::vector<std::string>{"Continue"});
        EXPECT_EQ(c->currentState(), OVGoogleCast::kStateDevicesAvailable);
        // A failure leaves no half-open connection behind, and the receiver can be chosen again
        // from the sheet.
        EXPECT_FALSE(c->deviceManager());
    }
}

// A connection the network drops comes back by itself: the delegates hear the rejoin and the state
// stays connected. When the receiver ended the session meanwhile, that is a failure like any other.
TEST_F(OVGoogleCastTest, ADroppedConnectionResumesAndTheDelegatesHearTheRejoin)
{
    auto c = cast();
    connectThroughTheSheet(c);
    const auto session = receiver->sessionId();
    ASSERT_TRUE(session);
    // The entries recorded by connecting, used as the baseline: a resume must add none, so
    // delegates learn of it through the rejoin call alone.
    const size_t states = watcher->states.size();
    receiver->dropConnections();
    ASSERT_TRUE(runUntil([&] { return watcher->rejoins == 1; }));
    EXPECT_EQ(watcher->states.size(), states) << "no state change while the connection came back";
    EXPECT_EQ(c->currentState(), OVGoogleCast::kStateConnected);
    // The resumed connection joins the session that was running and does not launch a new one.
    EXPECT_EQ(c->deviceManager()->applicationSessionId(), *session);
    EXPECT_TRUE(ui::AlertPresenter::shared().shownAlerts().empty());

    // From here a dropped connection also ends the application, so there is no session left for
    // the service to rejoin.
    receiver->setMode(peers::CastReceiver::Mode::AppStopsOnDisconnect);
    receiver->dropConnections();
    ASSERT_TRUE(runUntil([&] { return c->currentState() == OVGoogleCast::kStateDevicesAvailable; }));
    // Still the one rejoin from the first drop; the failed attempt is reported by a single alert
    // and not also as a rejoin.
    EXPECT_EQ(watcher->rejoins, 1);
    ASSERT_EQ(ui::AlertPresenter::shared().shownAlerts().size(), 1u);
    EXPECT_NE(ui::AlertPresenter::shared().shownAlerts().back()->message().find("application stopped"), std::string::npos);
    EXPECT_FALSE(c->deviceManager());
}

TEST_F(OVGoogleCastTest, LocalFilesByTokenOnTheWifiAddressOnly)
{
    auto c = cast();
    const std::string file = testing_support::testHome() + "/Clip A.mp4";
    // 5000 bytes, so the valid offsets run from 0 to 4999. The range 0-1023 is a part and gives
    // 206, while one starting at 5000 begins just past the end and gives 416.
    std::ofstream(file, std::ios::binary) << std::string(5000, 'c');
    auto first = c->urlForFilePath(file);
    auto second = c->urlForFilePath(file);
    ASSERT_TRUE(first && second);
    EXPECT_NE(*first, *second);  // a token per call
    const std::string prefix = "http://127.0.0.1:" + std::to_string(c->httpServerPort()) + "/file/";
    // A reverse search limited to position 0 is a starts-with test: it gives 0 for a match and
    // npos otherwise.
    ASSERT_EQ(first->rfind(prefix, 0), 0u) << *first;
    // 36 is the length of a UUID in text: 32 hexadecimal digits and 4 hyphens.
    EXPECT_EQ(first->size(), prefix.size() + 36);  // an upper-case UUID
    EXPECT_EQ(c->httpServerAddress(), "127.0.0.1");
    EXPECT_EQ(httpStatus(*first), 200);
    EXPECT_EQ(httpStatus(*second, "bytes=0-1023"), 206);
    EXPECT_EQ(httpStatus(*first, "bytes=5000-"), 416);
    // A token of the right form that was never handed out, so the 404 comes from the lookup and
    // not from the shape of the path.
    EXPECT_EQ(httpStatus(prefix + "00000000-0000-4000-8000-000000000000"), 404);
    EXPECT_EQ(httpStatus("http://127.0.0.1:" + std::to_string(c->httpServerPort()) + "/other/x"), 404);
    // The receiver fetches as it does on a load.
    EXPECT_EQ(c->filePathForRequestPath("/file/" + first->substr(prefix.size())), file);
    // The same token behind a parent step is refused, so the text after the prefix has to be the
    // bare token.
    EXPECT_EQ(c->filePathForRequestPath("/file/../" + first->substr(prefix.size())), std::nullopt);

    // The item ended: its tokens go.
    c->releaseFilePath(file);
    EXPECT_EQ(c->fileTokenCount(), 0u);
    EXPECT_EQ(httpStatus(*first), 404);

    // A disconnect drops every token.
    auto third = c->urlForFilePath(file);
    ASSERT_TRUE(third);
    // Nothing is connected in this test, so the disconnect must clear the tokens even without a
    // device to leave.
    c->disconnect();
    EXPECT_EQ(httpStatus(*third), 404);

    // No IPv4 address on the Wi-Fi interface: no URL at all (never "http://error:...").
    net::InterfaceAddresses::setWifiInterface("no-such-interface");
    // The address call reports failure with this word instead of an empty result. Whoever builds a
    // URL has to test for it, as urlForFilePath does by giving nothing.
    EXPECT_EQ(OVGoogleCast::getIPAddress(), "error");
    EXPECT_EQ(c->urlForFilePath(file), std::nullopt);
}

// A saved session of this receiver, as a run that ended while casting left it.
void saveSession(const std::string& deviceId, const std::string& session, bool downloaded)
{
    // The four fields a save requires are all set here, otherwise the save below would fail and
    // there would be nothing to restore.
    auto state = std::make_shared<OVGoogleCastPersistentState>();
    state->setDeviceId(deviceId);
    state->setApplicationSessionId(session);
    state->setConnectionId("conn-cast");
    auto item = std::make_shared<OVPlayerItem>();
    // The folder part of the path marks where the item came from: the local files path for a
    // download, a server folder otherwise. The restore treats the two differently.
    auto folders = downloaded ? OVItemHolder::localFilesPath()
                              : OVItemPath::make({OVItemPathSegment::segmentWithItemId("f-movies", "Movies")});
    item->setItemPath(folders->itemPathByReplacingItemSegment(OVItemPathSegment::segmentWithItemId("v-a", "Clip A")));
    state->setCurrentItem(item);
    // Two blank items are enough, because the restore test only counts what comes back in the
    // queue.
    state->setQueuedItems({std::make_shared<OVPlayerItem>(), std::make_shared<OVPlayerItem>()});
    state->setPlaybackSessionId(7);
    ASSERT_TRUE(state->save());
}

TEST_F(OVGoogleCastTest, RestoreJoinsTheSavedSessionWithinThirtySeconds)
{
    // Registered under the same id that saveSession writes, so that a restore can find the saved
    // connection and make it current.
    auto connection = std::make_shared<OVConnectionConfiguration>();
    connection->setConnectionId("conn-cast");
    connection->setDisplayName("Cast Server");
    OVConnectionManager::instance()->addConnection(connection);

    // The rows stand one second on either side of the 30 second window: 29 still restores, 31 does
    // not.
    struct Case {
        double after;     // seconds between the service's creation and the receiver coming online
        bool restores;
    } cases[] = {{29, true}, {31, false}};
    for (const Case& k : cases) {
        OVGoogleCast::resetInstanceForTesting();
        // Takes the receiver offline, so the new service can't discover it before the clock has
        // been moved.
        receiver->withdraw();
        saveSession(receiver->deviceId(), "S-1", false);
        // Start the saved session on the receiver.
        receiver->stopApplication();
        {
            // A restore can only join a session that really runs, so a separate device manager
            // plays the previous run: it connects, launches the application and leaves.
            av::cast::Device d;
            d.deviceId = receiver->deviceId();
            d.ipAddress = "127.0.0.1";
            d.servicePort = receiver->port();
            auto m = av::cast::DeviceManager::make(d, "x");
            // Records the two steps separately, since the launch may be asked for only once the
            // connection stands.
            struct Launched : av::cast::DeviceManagerDelegate {
                bool connected = false, launched = false;
                void deviceManagerDidConnect(av::cast::DeviceManager&) override { connected = true; }
                void deviceManagerDidConnectToCastApplication(av::cast::DeviceManager&, const std::string&, bool) override
                {
                    launched = true;
                }
            };
            auto l = std::make_shared<Launched>();
            m->setDelegate(l);
            m->connect();
            ASSERT_TRUE(runUntil([&] { return l->connected; }));
            m->launchApplication(PC::castReceiverApplicationId, true);
            ASSERT_TRUE(runUntil([&] { return l->launched; }));
            // Leaves the connection but not the application: the receiver keeps its session, whose
            // id is read just below.
            m->disconnect();
        }
        const std::string session = *receiver->sessionId();
        // Saved again with the id the receiver actually gave, which the join has to match.
        saveSession(receiver->deviceId(), session, false);

        // Installed before the service is created, so the window starts on manual time and moves
        // only through advance.
        fnd::ManualClock& clock = fnd::Clock::installManual();
        auto c = cast();
        clock.advance(k.after);
        receiver->announce();
        if (k.restores) {
            ASSERT_TRUE(runUntil([&] { return c->currentState() == OVGoogleCast::kStateConnected; }));
            // Joined the saved session (no launch), and the saved connection became current.
            ASSERT_GE(receiver->receivedCount("GET_STATUS"), 1u);
            EXPECT_EQ(receiver->sessionId(), session);
            EXPECT_EQ(c->deviceManager()->applicationSessionId(), session);
            ASSERT_TRUE(OVServer::currentConnection());
            EXPECT_EQ(OVServer::currentConnection()->connectionId(), "conn-cast");
            // Being connected does not finish the restore. It stays open, with the saved queue at
            // hand, until restoringFinished is called.
            EXPECT_TRUE(c->restoring());
            ASSERT_TRUE(c->persistentState());
            EXPECT_EQ(c->persistentState()->queuedItems().size(), 2u);
            c->restoringFinished();
            EXPECT_FALSE(c->restoring());
        } else {
            ASSERT_TRUE(runUntil([&] { return c->currentState() == OVGoogleCast::kStateDevicesAvailable; }));
            // Gives a late restore 0.2 seconds to show itself; without this the checks could pass
            // before it had begun.
            runUntil([] { return false; }, 0.2);
            EXPECT_EQ(c->currentState(), OVGoogleCast::kStateDevicesAvailable);
            EXPECT_FALSE(c->deviceManager());
            // The saved state is left until the first disconnect.
            EXPECT_TRUE(std::filesystem::exists(OVGoogleCastPersistentState::pathForStateFile()));
            c->disconnect();
            EXPECT_FALSE(std::filesystem::exists(OVGoogleCastPersistentState::pathForStateFile()));
        }
        EXPECT_TRUE(ui::AlertPresenter::shared().shownAlerts().empty());
        // The instance goes while the manual clock is still in place, so it never sees time jump
        // to the system clock, and the next row starts a new window.
        OVGoogleCast::resetInstanceForTesting();
        fnd::Clock::installSystem();
    }
}

// A restore that began within the window but whose receiver application connects only after it: connected,
// the saved server is not made current, and the restore veil stays until the user cancels it, which
// disconnects and removes the saved state.
TEST_F(OVGoogleCastTest, ARestoreConnectedAfterTheWindowKeepsItsVeilUntilCancelled)
{
    auto connection = std::make_shared<OVConnectionConfiguration>();
    connection->setConnectionId("conn-cast");
    OVConnectionManager::instance()->addConnection(connection);
    // Starts with no current connection, so the later check can show that this restore did not set
    // one.
    OVServer::setCurrentConnection(nullptr);
    std::vector<std::shared_ptr<OVProgressVeil>> veils;
    // Each veil the service asks for is kept in the list, which lets the test read its label and
    // press its cancel. The maker refers to the local list and is therefore cleared before the
    // test ends.
    OVProgressVeil::setMaker([&] {
        veils.push_back(std::make_shared<OVProgressVeil>());
        return veils.back();
    });
    saveSession(receiver->deviceId(), "S-1", false);

    fnd::ManualClock& clock = fnd::Clock::installManual();
    auto c = cast();
    clock.advance(29);
    receiver->announce();
    ASSERT_TRUE(runUntil([&] { return c->currentState() == OVGoogleCast::kStateConnecting; }));
    ASSERT_EQ(veils.size(), 1u);
    EXPECT_EQ(veils[0]->label(), "Restoring Chromecast Session");
    EXPECT_TRUE(veils[0]->visible());
    // 29 and 2 make 31 seconds, past the window. restoring() turns false at once from the clock
    // alone, while the connection attempt carries on.
    clock.advance(2);  // the window closes while the connection is still being made
    EXPECT_FALSE(c->restoring());
    ASSERT_TRUE(runUntil([&] { return c->currentState() == OVGoogleCast::kStateConnected; }));
    // Time for anything that follows the connection to happen, so that the absent server and the
    // visible veil are lasting results.
    runUntil([] { return false; }, 0.1);
    EXPECT_FALSE(OVServer::currentConnection());
    EXPECT_TRUE(veils[0]->visible());
    EXPECT_TRUE(std::filesystem::exists(OVGoogleCastPersistentState::pathForStateFile()));

    ASSERT_TRUE(veils[0]->cancel());
    // The first call fetches the veil's cancel action and the second pair of parentheses runs it,
    // as a press on the veil would.
    veils[0]->cancel()();
    EXPECT_FALSE(veils[0]->visible());
    EXPECT_EQ(c->currentState(), OVGoogleCast::kStateDevicesAvailable);
    EXPECT_FALSE(c->deviceManager());
    EXPECT_FALSE(std::filesystem::exists(OVGoogleCastPersistentState::pathForStateFile()));
    EXPECT_TRUE(ui::AlertPresenter::shared().shownAlerts().empty());
    OVProgressVeil::setMaker({});
    fnd::Clock::installSystem();
}

TEST_F(OVGoogleCastTest, RestoreOfADownloadedFileOrAGoneSessionDisconnects)
{
    // A downloaded item: its token belonged to the previous run.
    saveSession(receiver->deviceId(), "S-1", true);
    auto c = cast();
    ASSERT_NO_FATAL_FAILURE(announceReceiverTo(*c));
    EXPECT_FALSE(c->deviceManager());
    EXPECT_FALSE(c->restoring());
    EXPECT_FALSE(std::filesystem::exists(OVGoogleCastPersistentState::pathForStateFile()));
    // The receiver has no connection open either, so giving up leaves nothing behind on its side.
    EXPECT_EQ(receiver->openConnections(), 0u);

    // A saved session the receiver no longer runs: the join fails, and the service disconnects
    // without an alert (the user did not ask for this connection).
    OVGoogleCast::resetInstanceForTesting();
    receiver->withdraw();
    // No application runs on the receiver under this id, so the service can reach the device but
    // finds nothing to join.
    saveSession(receiver->deviceId(), "S-9", false);
    c = cast();
    receiver->announce();
    // Waits until the service has asked for the receiver's status, which proves the join was
    // tried. The next condition could otherwise already hold after discovery, before the
    // connection had started.
    ASSERT_TRUE(runUntil([&] { return receiver->receivedCount("GET_STATUS") >= 1; }));
    ASSERT_TRUE(runUntil([&] { return c->currentState() == OVGoogleCast::kStateDevicesAvailable && !c->deviceManager(); }));
    EXPECT_TRUE(ui::AlertPresenter::shared().shownAlerts().empty());
    EXPECT_FALSE(std::filesystem::exists(OVGoogleCastPersistentState::pathForStateFile()));
}

}  // namespace
