// A cast session the last run left playing, restored through the program's own wiring: the cast
// service the launch starts finds the receiver, joins the saved session and makes the saved
// server current; once the item's folder has loaded, the root controller's detail screen gets
// the item with its folder's holder, to resume and play at once. The launch's read of the saved
// state before the application runs changes nothing.

#include "App/Wiring.h"

#include "Platform/Foundation/LifeCycle.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Network/DnsSd.h"
#include "Platform/Network/InterfaceAddresses.h"
#include "Platform/UI/Alert.h"
#include "Platform/UI/Application.h"
#include "Platform/UI/DeviceProfile.h"
#include "Platform/UI/Screen.h"
#include "Server/Foundation/ProtocolConstants.h"
#include "Source/browse/OVRootController.h"
#include "Source/connection/OVConnectionConfiguration.h"
#include "Source/connection/OVConnectionManager.h"
#include "Source/connection/OVServer.h"
#include "Source/connection/OVServerAddress.h"
#include "Source/core/OVLaunchServices.h"
#include "Source/core/OVMainWindow.h"
#include "Source/media/OVItemHolder.h"
#include "Source/media/OVItemPath.h"
#include "Source/media/OVItemPathSegment.h"
#include "Source/media/Orvane_OVItem.h"
#include "Source/playback/OVGoogleCast.h"
#include "Source/playback/OVGoogleCastPersistentState.h"
#include "Source/playback/OVPlaybackManager.h"
#include "Source/playback/OVPlayerItem.h"
#include "Source/player/OVVideoDetailController.h"
#include "Tests/App/ProgramLaunch.h"
#include "Tests/Peers/CastReceiver/CastReceiver.h"
#include "Tests/Peers/MediaServer/JsonMethods.h"
#include "Tests/Peers/MediaServer/MediaServer.h"
#include "Tests/Support/TestHome.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/stat.h>

namespace {

namespace PC = Orvane::Foundation::ProtocolConstants;

bool runUntil(const std::function<bool()>& pred, double seconds = 10)
{
    return fnd::RunLoop::main().runUntil(pred, seconds);
}

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class CastRestore : public ::testing::Test {
protected:
    void SetUp() override
    {
        net::DnsSd::resetForTesting();
        OVConnectionManager::resetSharedForTesting();
        OVServer::resetForTesting();
        OVGoogleCast::resetInstanceForTesting();
        OVPlaybackManager::resetInstanceForTesting();
        OVLaunchServices::resetForTesting();
        ui::AlertPresenter::shared().reset();
        if (!ui::Application::shared()) ui::Application::setShared(std::make_shared<ui::Application>());
        ui::DeviceProfile profile = ui::DeviceProfile::tablet();
        profile.wifiInterface = "lo";
        ui::DeviceProfile::setCurrent(profile);
        ui::Screen::resetForTesting();
        std::filesystem::remove(OVGoogleCastPersistentState::pathForStateFile());
    }
    void TearDown() override
    {
        OVGoogleCast::resetInstanceForTesting();
        OVPlaybackManager::resetInstanceForTesting();
        runUntil([] { return false; }, 0.05);
        if (window) window->setRootViewController(nullptr);
        window.reset();
        receiver.stop();
        server.stop();
        OVServer::setCurrentConnection(nullptr);
        OVServer::resetForTesting();
        OVConnectionManager::resetSharedForTesting();
        net::InterfaceAddresses::setWifiInterface("");
        ui::DeviceProfile::resetForTesting();
        ui::Screen::resetForTesting();
    }

    // The saved server: the media server with a folder "Movies" holding "Clip A.mp4".
    std::shared_ptr<OVConnectionConfiguration> savedServer()
    {
        const std::string dir = testing_support::testHome() + "/cast-library";
        std::filesystem::create_directories(dir + "/Movies");
        std::ofstream(dir + "/Movies/Clip A.mp4") << "bytes of Clip A";
        library = std::make_shared<peers::Library>(dir);
        peers::installLibraryMethods(server, library);
        server.start();
        auto record = std::make_shared<OVConnectionConfiguration>();
        record->setConnectionId("conn-cast-restore");
        record->setDisplayName("Cast Server");
        record->setConnectionType(OVConnectionConfiguration::kConnectionTypeCustom);
        record->setCustomAddress(OVServerAddress::addressWithHostName("127.0.0.1", server.port()));
        OVConnectionManager::instance()->addConnection(record);
        return record;
    }

    // The receiver runs the application session a sender of the last run started; its id.
    std::string runningSession()
    {
        av::cast::Device device;
        device.deviceId = receiver.deviceId();
        device.ipAddress = "127.0.0.1";
        device.servicePort = receiver.port();
        struct Launched : av::cast::DeviceManagerDelegate {
            bool connected = false, launched = false;
            void deviceManagerDidConnect(av::cast::DeviceManager&) override { connected = true; }
            void deviceManagerDidConnectToCastApplication(av::cast::DeviceManager&, const std::string&, bool) override
            {
                launched = true;
            }
        };
        auto launched = std::make_shared<Launched>();
        auto sender = av::cast::DeviceManager::make(device, "last run");
        sender->setDelegate(launched);
        sender->connect();
        EXPECT_TRUE(runUntil([&] { return launched->connected; }));
        sender->launchApplication(PC::castReceiverApplicationId, true);
        EXPECT_TRUE(runUntil([&] { return launched->launched; }));
        sender->disconnect();
        return receiver.sessionId().value_or("");
    }

    // What the cast player of the last run saved: Clip A of "Movies" playing, one item queued.
    void saveState(const std::string& session, const std::string& connectionId)
    {
        auto movies = OVItemPath::make({OVItemPathSegment::segmentWithItemId(moviesId(), "Movies")});
        auto current = std::make_shared<OVPlayerItem>();
        current->setItemPath(movies->itemPathByReplacingItemSegment(OVItemPathSegment::segmentWithItemId(clipId(), "Clip A.mp4")));
        auto queued = std::make_shared<OVPlayerItem>();
        queued->setItemPath(movies->itemPathByReplacingItemSegment(OVItemPathSegment::segmentWithItemId("gone", "Gone.mp4")));
        auto state = std::make_shared<OVGoogleCastPersistentState>();
        state->setDeviceId(receiver.deviceId());
        state->setApplicationSessionId(session);
        state->setConnectionId(connectionId);
        state->setCurrentItem(current);
        state->setQueuedItems({queued});
        state->setPlaybackSessionId(7);
        ASSERT_TRUE(state->save());
    }

    // The launch as the program runs it: the wiring, the read before the application runs, the
    // root controller in the main window, then the application's finished launch.
    void launch()
    {
        wireLaunchServices();
        auto& services = OVLaunchServices::shared();
        ASSERT_TRUE(services.readSavedCastState);
        services.readSavedCastState();
        ASSERT_NO_FATAL_FAILURE(app_testing::openMainWindow(root, window));
        fnd::NotificationCenter::defaultCenter().post(fnd::kApplicationDidFinishLaunchingNotification);
    }

    static std::string moviesId() { return peers::Library::itemIdForPath("Movies", true); }
    static std::string clipId() { return peers::Library::itemIdForPath("Movies/Clip A.mp4", false); }

    peers::MediaServer server;
    std::shared_ptr<peers::Library> library;
    peers::CastReceiver receiver;
    std::shared_ptr<OVRootController> root;
    std::shared_ptr<ui::Window> window;
};

TEST_F(CastRestore, TheRestoredItemReachesTheDetailScreenToResumeAndPlay)
{
    auto record = savedServer();
    const std::string session = runningSession();
    ASSERT_FALSE(session.empty());
    saveState(session, *record->connectionId());
    const std::string saved = readFile(OVGoogleCastPersistentState::pathForStateFile());
    // The folder's answer waits until the receiver's session is joined, as on a slow server.
    server.gate(peers::loadItemsGate(moviesId())).close();

    launch();
    // The read before the application ran left the file as it was.
    EXPECT_EQ(readFile(OVGoogleCastPersistentState::pathForStateFile()), saved);
    // The launch started the cast service; the receiver comes online within its restore window.
    // The launch opens no server (the user picks one in the main menu): the restore makes its own
    // server current once the receiver's session is joined.
    EXPECT_EQ(OVServer::currentConnection(), nullptr);
    receiver.announce();
    // The join asks the receiver for its status; nothing in the test touched the cast service yet.
    ASSERT_TRUE(runUntil([&] { return receiver.receivedCount("GET_STATUS") >= 1; }));
    auto cast = OVGoogleCast::instance();
    ASSERT_TRUE(runUntil([&] { return cast->currentState() == OVGoogleCast::kStateConnected; }));
    EXPECT_EQ(receiver.sessionId(), session) << "the saved session was joined, not launched again";
    EXPECT_EQ(receiver.receivedCount("LAUNCH"), 1u);
    ASSERT_TRUE(OVServer::currentConnection());
    EXPECT_EQ(OVServer::currentConnection()->connectionId(), record->connectionId());
    ASSERT_TRUE(cast->restoring());

    // The program's wiring made the player screen the root's detail screen.
    auto detail = std::dynamic_pointer_cast<OVVideoDetailController>(root->detailController());
    ASSERT_TRUE(detail);
    EXPECT_FALSE(detail->currentItem());
    // The saved item's folder loads when it is opened (the launch lists no folders any more): the
    // browse pane opens it, as the user or the first sync's return to the last place does.
    root->setCurrentPath(OVItemPath::make({OVItemPathSegment::segmentWithItemId(moviesId(), "Movies")}), false);
    server.gate(peers::loadItemsGate(moviesId())).release();
    ASSERT_TRUE(runUntil([&] { return detail->currentItem() != nullptr; }));
    EXPECT_EQ(detail->currentItem()->itemId(), clipId());
    EXPECT_EQ(detail->currentItem()->displayName(), "Clip A.mp4");
    ASSERT_TRUE(detail->itemHolder());
    ASSERT_TRUE(detail->itemHolder()->itemPath());
    EXPECT_TRUE(detail->itemHolder()->itemPath()->isEqualToItemPath(
        OVItemPath::make({OVItemPathSegment::segmentWithItemId(moviesId(), "Movies")}).get()));
    // Opened from no view, to resume and to play without waiting for a tap.
    EXPECT_TRUE(detail->resume());
    EXPECT_TRUE(detail->playImmediately());
    EXPECT_FALSE(detail->requireTapToPlay());
    EXPECT_NE(detail->currentState(), OVViewController::StateHidden);
    // The saved items got their media items back from the loaded folder (the queued one is gone).
    ASSERT_TRUE(cast->persistentState());
    EXPECT_EQ(cast->persistentState()->currentItem()->item(), detail->currentItem());
    ASSERT_EQ(cast->persistentState()->queuedItems().size(), 1u);
    EXPECT_FALSE(cast->persistentState()->queuedItems().front()->item());
    EXPECT_EQ(cast->currentState(), OVGoogleCast::kStateConnected);
    EXPECT_TRUE(ui::AlertPresenter::shared().shownAlerts().empty());
}

TEST_F(CastRestore, TheReadBeforeTheApplicationRunsLeavesTheSavedStateAsItIs)
{
    // A whole file, one cut short by an interrupted write, and one that is no JSON at all.
    saveState("S-4", "conn-x");
    const std::string whole = readFile(OVGoogleCastPersistentState::pathForStateFile());
    struct Case {
        const char* what;
        std::string bytes;
        bool restorable;
    } cases[] = {
        {"whole", whole, true},
        {"cut short", whole.substr(0, whole.size() / 2), false},
        {"no JSON", std::string(1 << 20, '['), false},
    };
    const std::string path = OVGoogleCastPersistentState::pathForStateFile();
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        OVLaunchServices::resetForTesting();
        {
            std::ofstream(path, std::ios::binary | std::ios::trunc) << k.bytes;
        }
        ::chmod(path.c_str(), 0600);
        wireLaunchServices();
        ASSERT_TRUE(OVLaunchServices::shared().readSavedCastState);
        OVLaunchServices::shared().readSavedCastState();
        EXPECT_EQ(readFile(path), k.bytes);
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        // The cast service reads it again later and finds the same.
        auto state = OVGoogleCastPersistentState::loadState();
        EXPECT_EQ(bool(state), k.restorable);
        if (state) {
            EXPECT_EQ(state->applicationSessionId(), "S-4");
        }
    }
}

}  // namespace
