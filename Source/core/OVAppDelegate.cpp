/*
 * Runs the application's launch, activation and background-session callbacks by calling the hooks
 * held in OVLaunchServices; a hook that is not set is skipped. Launch keeps a fixed order:
 * logging, window, services, root controllers, showing the window, then feedback and analytics.
 * Logging set-up is shared with OVEnsureLoggingSetUp through one process-wide flag, because a
 * background session event needs logging as well.
 */
#include "Source/core/OVAppDelegate.h"

#include "Platform/Foundation/Console.h"
#include "Platform/UI/Screen.h"
#include "Source/core/OVExecution.h"
#include "Source/core/OVLaunchServices.h"
#include "Source/core/OVMainWindow.h"

#include <atomic>
#include <csignal>

namespace {
std::atomic<bool> gLoggingSetUp{false};

template <class F>
void call(const F& hook)
{
    if (hook) hook();
}
}  // namespace

void OVEnsureLoggingSetUp()
{
    // The exchange returns the old value in the same step, so of several threads arriving together
    // only one runs the hook.
    if (gLoggingSetUp.exchange(true)) return;
    call(OVLaunchServices::shared().setUpLogging);
}

bool OVAppDelegate::didFinishLaunching(ui::Application&)
{
    auto& services = OVLaunchServices::shared();

    // Logging stands before any service; the window and both root controllers stand
    // before the window is shown.
    signal(SIGPIPE, SIG_IGN);
    // Marked here so that a later OVEnsureLoggingSetUp does not set logging up a second time.
    gLoggingSetUp = true;
    call(services.setUpLogging);

    window_ = std::make_shared<OVMainWindow>(ui::Screen::main().bounds());

    call(services.createManagerState);
    call(services.createTethra);
    call(services.createSharedDataManager);
    // The returned observer is dropped here; the activation callbacks below ask the hook for it
    // again.
    if (services.remoteServerStateObserver) services.remoteServerStateObserver();

    viewController_ = services.createRootController ? services.createRootController() : nullptr;
    // The hook is given the first controller, which may be null. Without this hook a plain view
    // controller serves as the window's root.
    rootUIViewController_ = services.createRootUIViewController
                                ? services.createRootUIViewController(viewController_)
                                : std::make_shared<ui::ViewController>();
    window_->setRootViewController(rootUIViewController_);

    window_->makeKeyAndVisible();

    call(services.startFeedback);
    call(services.startAnalytics);
    return true;
}

void OVAppDelegate::willResignActive(ui::Application&)
{
    auto& hook = OVLaunchServices::shared().remoteServerStateObserver;
    if (!hook) return;
    if (auto observer = hook()) observer->stopObserving();
}

void OVAppDelegate::didBecomeActive(ui::Application&)
{
    auto& hook = OVLaunchServices::shared().remoteServerStateObserver;
    if (!hook) return;
    if (auto observer = hook()) observer->startObserving();
}

void OVAppDelegate::handleEventsForBackgroundURLSession(ui::Application&, const std::string& identifier,
                                                        std::function<void()> completionHandler)
{
    // A write to a connection closed by the other end would otherwise end the process.
    signal(SIGPIPE, SIG_IGN);
    OVEnsureLoggingSetUp();
    fnd::Console::logf("Handle event for background URL session: %s", identifier.c_str());

    auto& lookup = OVLaunchServices::shared().downloadManagerForSessionId;
    std::shared_ptr<OVBackgroundSessionHandling> manager = lookup ? lookup(identifier) : nullptr;

    if (!manager) {
        // Nobody would ever call the handler otherwise, and the platform waits for it.
        if (completionHandler) completionHandler();
        return;
    }
    // The lambda holds the manager until the registration has run, as this method returns without
    // waiting for it.
    ovPerformBlockOnMainThread([manager, completionHandler]() {
        fnd::Console::log("Registering completion handler");
        manager->registerBackgroundCompletionHandler([completionHandler] {
            fnd::Console::log("Executing completion handler");
            if (completionHandler) completionHandler();
        });
    });
}
