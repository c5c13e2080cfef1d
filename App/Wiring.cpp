#include "App/Wiring.h"

#include "App/ServiceConsole.h"

#include "Platform/Foundation/Console.h"
#include "Platform/Foundation/LifeCycle.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/UserDefaults.h"
#include "Platform/UI/Analytics.h"
#include "Platform/Media/QueuePlayer.h"
#include "Platform/UI/Application.h"
#include "Platform/UI/AutomationServer.h"
#include "Platform/UI/Window.h"
#include "Server/Foundation/RunLoop.h"
#include "Source/browse/OVAddConnectionController.h"
#include "Source/browse/OVConversionQueueController.h"
#include "Source/browse/OVFeedback.h"
#include "Source/browse/OVDownloadQueueController.h"
#include "Source/browse/OVHistoryController.h"
#include "Source/browse/OVMainMenuController.h"
#include "Source/browse/OVRootController.h"
#include "Source/player/OVFooterPlayerContoller.h"
#include "Source/player/OVScrubbingPreview.h"
#include "Source/player/OVVideoDetailController.h"
#include "Source/player/OVVideoItemOptionsPopoverController.h"
#include "Source/browse/OVSettingsController.h"
#include "Source/connection/OVAppInfo.h"
#include "Source/connection/OVConnectionManager.h"
#include "Source/connection/OVManagerState.h"
#include "Source/connection/OVRemoteServerStateObserver.h"
#include "Source/connection/OVServer.h"
#include "Source/connection/OVServerLaunch.h"
#include "Source/connection/OVServerUIHooks.h"
#include "Source/connection/OVTethra.h"
#include "Source/connection/OVVeil.h"
#include "Source/connection/OVVeilManager.h"
#include "Source/core/OVAlertAdditions.h"
#include "Source/core/OVExecution.h"
#include "Source/core/OVLaunchServices.h"
#include "Source/core/OVSetUpLogging.h"
#include "Source/media/OVConversionRuleManager.h"
#include "Source/media/OVItemSettings.h"
#include "Source/downloads/OVDownloadManager.h"
#include "Source/downloads/OVDownloadManagerRegistry.h"
#include "Source/media/OVSynchronizedSharedDataManager.h"
#include "Source/playback/OVImagePruneGuard.h"
#include "Source/ui-framework/OVModalSettingsContainerController.h"
#include "Source/ui-framework/OVRootUIViewController.h"
#include "Platform/UI/NavigationItem.h"
#include "Platform/UI/ViewController.h"
#include "Source/ui-framework/OVStatusBarManager.h"
#include "Platform/Network/DownloadSession.h"
#include "Platform/Network/InterfaceAddresses.h"
#include "Platform/UI/DeviceProfile.h"
#include "Source/playback/OVGCPlayer.h"
#include "Source/playback/OVGoogleCast.h"
#include "Source/playback/OVGoogleCastPersistentState.h"
#include "Source/playback/OVPlaybackManager.h"

#include <cstdlib>

namespace {
// Carries the add-server screen through the server facade's hooks.
class AddConnectionCarrier : public ui::ViewController {
public:
    std::shared_ptr<OVAddConnectionController> page;
};
}  // namespace

void wireLaunchServices()
{
    auto& services = OVLaunchServices::shared();
    services.initializeServiceRunLoop = [] { Orvane::Foundation::RunLoop::initialize(); };
    services.installImagePruneGuard = [] { OVInstallImagePruneGuard(); };
    services.setUpLogging = [] {
        routeServiceConsole();
        OVSetUpLogging();
    };
    // The main window's platform root controller, around whatever root controller the launch makes.
    OVRootUIViewController::installLaunchHook();
    // The launch makes the root controller (home pane behind, browse pane in front); the main
    // window keeps overlays clear of the insets it gives.
    services.createRootController = []() -> std::shared_ptr<fnd::Object> { return OVRootController::create(); };
    // The root's detail screen is the player screen (with its hidden second screen).
    OVRootController::setDetailControllerMaker(
        [](const std::shared_ptr<OVViewController>& parent) -> std::shared_ptr<OVDetailScreen> {
            return OVVideoDetailController::make(parent);
        });
    // The tablet's settings button opens the item's options popover.
    OVVideoDetailController::setOptionsControllerMaker(
        [](const std::shared_ptr<Orvane_OVItem>& item, const std::shared_ptr<OVVideoView>& videoView,
           std::weak_ptr<OVVideoDetailSettingsControllerDelegate> delegate) -> std::shared_ptr<OVViewController> {
            auto options = OVViewController::controllerFromNib<OVVideoItemOptionsPopoverController>();
            options->setItem(item);
            options->setVideoView(videoView);
            options->setDelegate(std::move(delegate));
            return options;
        });
    services.rootControllerOverlayInsets = []() -> std::optional<gfx::EdgeInsets> {
        if (auto root = OVRootController::instance()) return root->overlayInsets();
        return std::nullopt;
    };
    // The status-bar policy hears every interface orientation the root controller reports.
    OVStatusBarManager::installAsOrientationObserver();
    // The manager-state stream follows the current connection and user; every call answer of
    // the current connection nudges it to reconnect when it is down.
    services.createManagerState = [] { ovStartManagerState(); };
    OVServerUIHooks::shared().tryReconnectManagerState = [] { OVManagerState::instance()->tryReconnect(); };
    // The WebSocket message session follows the current connection too, and opens no session
    // on cellular data.
    OVTethra::setNetworkModeProvider([] { return OVConversionRuleManager::instance()->currentNetworkMode(); });
    services.createTethra = [] { ovStartTethra(); };
    // The shared-data manager follows the manager state from launch on.
    services.createSharedDataManager = [] { OVSynchronizedSharedDataManager::instance(); };
    // The remote-server state observer is made at launch, started when the application becomes
    // active and stopped when it resigns.
    services.remoteServerStateObserver = []() -> std::shared_ptr<OVRemoteServerStateObserving> {
        return OVRemoteServerStateObserver::instance();
    };
    // Veils cover the root controller's view of the key window.
    OVVeilManager::setVeilParentProvider([]() -> std::shared_ptr<ui::View> {
        auto window = ui::Application::shared()->keyWindow();
        auto root = window ? window->rootViewController() : nullptr;
        return root ? root->view() : nullptr;
    });
    // Long operations show the real veil.
    OVProgressVeil::setMaker([] { return std::make_shared<OVVeil>(); });
    // The feature gate asks the server facade which server version it talks to.
    OVAppInfo::setCurrentServerVersionProvider(&OVServer::currentServerVersion);
    // Items take their aspect-ratio override and stream choice from the per-item settings.
    OVItemSettings::installItemServices();
    // The overview marks the tracks the conversion rules keep.
    OVConversionRuleManager::installItemServices();
    // The launch opens no server: the user picks one in the main menu, which lists its folders.
    // The menu's screen rows open what the screens' makers give.
    OVMainMenuController::setScreenMaker("OVHistoryController", [] { return OVHistoryController::create(); });
    OVMainMenuController::setScreenMaker("OVConversionQueueController",
                                         [] { return OVConversionQueueController::create(); });
    OVMainMenuController::setScreenMaker("OVSettingsController", [] { return OVSettingsController::create(); });
    // The feedback prompt starts counting use at launch; time in the background counts while the
    // player plays on an external screen.
    services.startFeedback = [] { OVFeedback::instance(); };
    OVFeedback::setExternalPlaybackProvider([] {
        auto player = OVPlaybackManager::instance()->player();
        return player && player->externalPlaybackActive();
    });
    // The automation channel's `statistics` tells what the item playing in the player facade came to so far.
    ui::AutomationServer::setStatisticsProvider([]() -> std::optional<std::string> {
        auto player = OVPlaybackManager::instance()->player();
        auto queue = player ? player->currentPlayer() : nullptr;
        auto item = queue ? queue->currentItem() : nullptr;
        if (!item) return std::nullopt;
        const auto statistics = item->statistics();
        return "\"" + statistics.name + "\" " + statistics.fields();
    });
    // The program ends without taking the player apart: the item playing then has ended too, and
    // its statistics go to the log as when it is replaced.
    fnd::NotificationCenter::defaultCenter().observe(
        fnd::kApplicationWillTerminateNotification, nullptr, [](const fnd::Notification&) {
            auto player = OVPlaybackManager::instance()->player();
            auto queue = player ? player->currentPlayer() : nullptr;
            if (auto item = queue ? queue->currentItem() : nullptr) item->logStatisticsOnce();
        });
    OVMainMenuController::setScreenMaker("OVDownloadQueueController", [] { return OVDownloadQueueController::create(); });
    // The add-server screen opens from the menu's add button.
    OVMainMenuController::setScreenMaker("OVAddConnectionController", []() -> std::shared_ptr<OVViewController> {
        return std::make_shared<OVAddConnectionController>();
    });
    // A call that failed for want of a remote id offers the same screen in the remote-id update
    // mode. The server facade's hooks speak of platform controllers; the screen travels through
    // them in a carrier.
    auto& uiHooks = OVServerUIHooks::shared();
    uiHooks.addConnectionControllerFromNib = []() -> std::shared_ptr<ui::ViewController> {
        auto carrier = std::make_shared<AddConnectionCarrier>();
        carrier->page = std::make_shared<OVAddConnectionController>();
        return carrier;
    };
    // The service side's flashes (a stylesheet reloaded while the program runs) show in the root
    // controller's flash bar; before the root screen exists they only reach the log.
    uiHooks.showFlashMessage = [](const std::string& text) {
        if (auto root = OVRootController::instance())
            root->showFlashMessage(text);
        else
            fnd::Console::logf("Flash message: %s", text.c_str());
    };
    uiHooks.setRemoteIdUpdateMode = [](const std::shared_ptr<ui::ViewController>& controller, bool mode) {
        if (auto carrier = std::dynamic_pointer_cast<AddConnectionCarrier>(controller))
            carrier->page->setRemoteIdUpdateMode(mode);
    };
    uiHooks.setNavigationTitle = [](const std::shared_ptr<ui::ViewController>& controller, const std::string& title) {
        if (auto carrier = std::dynamic_pointer_cast<AddConnectionCarrier>(controller))
            if (auto item = carrier->page->navigationItem()) item->setTitle(title);
    };
    uiHooks.showModalSettingsWithContentController = [](const std::shared_ptr<ui::ViewController>& controller) {
        if (auto carrier = std::dynamic_pointer_cast<AddConnectionCarrier>(controller))
            OVModalSettingsContainerController::showWithContentController(carrier->page);
    };
    // Background transfers: a session that re-attached transfers after a restart hands its events
    // to the application delegate, which finds the session's download manager.
    net::DownloadSession::setBackgroundEventsHandler([](const std::string& identifier, std::function<void()> completion) {
        ui::Application::shared()->handleEventsForBackgroundURLSession(identifier, std::move(completion));
    });
    services.downloadManagerForSessionId = [](const std::string& identifier) -> std::shared_ptr<OVBackgroundSessionHandling> {
        return OVDownloadManager::managerForSessionId(identifier);
    };
    // A settings file found damaged at start was moved aside (its new name is in the log) and the
    // program runs on defaults without the saved servers: the person is told so once, in the window.
    fnd::NotificationCenter::defaultCenter().observe(
        fnd::kApplicationDidFinishLaunchingNotification, nullptr, [](const fnd::Notification&) {
            if (!fnd::UserDefaults::standard().startedFromCorruptFile()) return;
            ovPerformBlockOnMainThread([] {
                ovAlertViewWithTitle(std::string("Settings Reset"),
                                     "The settings file could not be read, so the program started with its default "
                                     "settings and without the saved servers. The damaged file was kept; the log "
                                     "names it.",
                                     std::string("OK"))
                    ->show();
            });
        });
    // Saved servers that could not be read were left out of the list (the log counts them): said
    // once, in the window, unless the whole settings file was already reported damaged.
    fnd::NotificationCenter::defaultCenter().observe(
        fnd::kApplicationDidFinishLaunchingNotification, nullptr, [](const fnd::Notification&) {
            if (fnd::UserDefaults::standard().startedFromCorruptFile()) return;
            const size_t unreadable = OVConnectionManager::instance()->unreadableRecordCount();
            if (unreadable == 0) return;
            ovPerformBlockOnMainThread([unreadable] {
                const std::string message =
                    unreadable == 1 ? std::string("One saved server could not be read and was left out of the list.")
                                    : std::to_string(unreadable) + " saved servers could not be read and were left out of the list.";
                ovAlertViewWithTitle(std::string("Saved Servers Damaged"), message, std::string("OK"))->show();
            });
        });
    // The stored downloads are checked against their files, then the managers (and with them the
    // transfers left running at the last exit) start with the application.
    fnd::NotificationCenter::defaultCenter().observe(
        fnd::kApplicationDidFinishLaunchingNotification, nullptr,
        [](const fnd::Notification&) {
            OVDownloadManager::checkStoredItems();
            OVDownloadManagerRegistry::instance();
        });
    // The usage-analytics kit is the platform's recording sink: no events leave the machine. Its
    // application key is never kept in the sources; it comes from the environment, and without
    // one only crash reporting is switched on.
    services.startAnalytics = [] {
        auto& analytics = ui::Analytics::shared();
        analytics.setCrashReportingEnabled(true);
        if (const char* key = std::getenv("OV_ANALYTICS_KEY")) analytics.start(key);
    };
    // Casting: the Wi-Fi interface of the device profile serves local files to receivers; the
    // player facade plays on a connected receiver through the cast player; direct play counts
    // a connected receiver.
    net::InterfaceAddresses::setWifiInterface(ui::DeviceProfile::current().wifiInterface);
    OVPlaybackManager::setCastBackEndMaker([]() -> std::shared_ptr<OVCastBackEnd> { return OVGCPlayer::make(); });
    // Every rate read of a platform player goes through the footer mini player's forced rate, which
    // hides the footer's short pauses from the player's observers.
    OVFooterPlayerContoller::installFakeRate();
    // When playback of an item ends, the server stops rendering scrubbing previews.
    OVPlaybackManager::setSharedPlaybackDidStopHook([] { OVScrubbingPreview::instance()->playbackDidStop(); });
    OVConversionRuleManager::setCastReceiverConnectedProvider(
        [] { return OVGoogleCast::instance()->currentState() == OVGoogleCast::kStateConnected; });
    // The cast service starts with the application, so that a session the last run left playing
    // on a receiver is restored within the service's first 30 s. The restore ends in the root
    // controller: the detail screen gets the saved item with its folder's holder, to resume and
    // play at once (the cast player then adopts the running session).
    OVGoogleCast::setSelectItemHook([](const std::shared_ptr<Orvane_OVItem>& item, const std::shared_ptr<OVItemHolder>& holder) {
        if (auto root = OVRootController::instance()) root->selectItem(item, nullptr, holder, true, true);
    });
    fnd::NotificationCenter::defaultCenter().observe(
        fnd::kApplicationDidFinishLaunchingNotification, nullptr,
        [](const fnd::Notification&) { ovPerformBlockOnMainThread([] { OVGoogleCast::instance(); }); });
    // Before the application runs, the saved cast state is read once and dropped: a file that
    // cannot be read costs nothing later, and the file itself is left for the restore.
    services.readSavedCastState = [] { OVGoogleCastPersistentState::loadState(); };
}
