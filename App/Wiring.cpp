#include "App/Wiring.h"

#include "Platform/Foundation/LifeCycle.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/UI/Application.h"
#include "Platform/UI/Window.h"
#include "Server/Foundation/RunLoop.h"
#include "Source/connection/OVAppInfo.h"
#include "Source/connection/OVManagerState.h"
#include "Source/connection/OVServer.h"
#include "Source/connection/OVServerLaunch.h"
#include "Source/connection/OVServerUIHooks.h"
#include "Source/connection/OVVeil.h"
#include "Source/connection/OVVeilManager.h"
#include "Source/core/OVExecution.h"
#include "Source/core/OVLaunchServices.h"
#include "Source/core/OVSetUpLogging.h"
#include "Source/media/OVSynchronizedSharedDataManager.h"
#include "Source/ui-framework/OVRootUIViewController.h"

void wireLaunchServices()
{
    auto& services = OVLaunchServices::shared();
    services.initializeServiceRunLoop = [] { Orvane::Foundation::RunLoop::initialize(); };
    services.setUpLogging = [] { OVSetUpLogging(); };
    // The main window's platform root controller, around whatever root controller the launch makes.
    OVRootUIViewController::installLaunchHook();
    // The manager-state stream follows the current connection and user; every call answer of
    // the current connection nudges it to reconnect when it is down.
    services.createManagerState = [] { ovStartManagerState(); };
    OVServerUIHooks::shared().tryReconnectManagerState = [] { OVManagerState::instance()->tryReconnect(); };
    // The shared-data manager follows the manager state from launch on.
    services.createSharedDataManager = [] { OVSynchronizedSharedDataManager::instance(); };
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
    // Until the main menu exists, the launch opens the first saved server.
    fnd::NotificationCenter::defaultCenter().observe(
        fnd::kApplicationDidFinishLaunchingNotification, nullptr,
        [](const fnd::Notification&) { ovPerformBlockOnMainThread(ovOpenFirstSavedConnection); });
    // The usage-analytics kit is not part of this build: no events leave the machine.
    services.startAnalytics = [] {};
}
