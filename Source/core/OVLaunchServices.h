#pragma once
// The services the launch sequence reaches in other subsystems. Each is a replaceable
// hook, so that the launch order stays in one place while the services themselves are
// built and wired in by the program entry. An unset hook does nothing.

#include "Platform/Foundation/Object.h"
#include "Platform/Graphics/Geometry.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace ui {
class ViewController;
}

// What the delegate needs of the remote-server state observer.
class OVRemoteServerStateObserving {
public:
    virtual ~OVRemoteServerStateObserving() = default;
    virtual void startObserving() = 0;
    virtual void stopObserving() = 0;
};

// What the delegate needs of a download manager that owns a background session.
class OVBackgroundSessionHandling {
public:
    virtual ~OVBackgroundSessionHandling() = default;
    virtual void registerBackgroundCompletionHandler(std::function<void()> handler) = 0;
};

struct OVLaunchServices {
    // Program entry, before the application runs.
    std::function<void()> initializeServiceRunLoop;   // the service core's run loop and thread pool
    std::function<void()> installImagePruneGuard;     // the video outputs' guard
    std::function<void()> readSavedCastState;         // read once and dropped

    // Launch, in this order.
    std::function<void()> setUpLogging;               // also the "once" check for background events
    std::function<void()> createManagerState;
    std::function<void()> createTethra;
    std::function<void()> createSharedDataManager;
    std::function<std::shared_ptr<OVRemoteServerStateObserving>()> remoteServerStateObserver;  // its instance
    std::function<std::shared_ptr<fnd::Object>()> createRootController;                    // initWithNib: nil
    std::function<std::shared_ptr<ui::ViewController>(std::shared_ptr<fnd::Object>)> createRootUIViewController;
    std::function<void()> startFeedback;
    std::function<void()> startAnalytics;              // crash reporting, then start

    // Queries.
    std::function<std::optional<gfx::EdgeInsets>()> rootControllerOverlayInsets;  // nullopt: no root controller
    std::function<std::shared_ptr<OVBackgroundSessionHandling>(const std::string&)> downloadManagerForSessionId;

    static OVLaunchServices& shared();
    static void resetForTesting();
};
