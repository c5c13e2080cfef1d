// Program entry of vesparo-hd: the start-up list, the service core's run loop, the video
// outputs' guard, then the application and its main loop until SIGINT or SIGTERM.

#include "App/Wiring.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/UI/Application.h"
#include "Source/core/OVAppDelegate.h"
#include "Source/core/OVApplicationAdditions.h"
#include "Source/core/OVApplication.h"
#include "Source/core/OVExecution.h"
#include "Source/core/OVLaunchServices.h"
#include "Source/connection/OVStyleSheet.h"

#include <memory>

int main(int argc, char** argv)
{
    (void)argc;
    (void)argv;
    // Before any thread exists, so that every thread inherits the blocked signals.
    ui::Application::prepareSignals();
    fnd::RunLoop::setMainThread();

    wireLaunchServices();
    // The start-up list: what must be in place before the program proper runs.
    ovInstallForegroundDeferral();
    ovInstallApplicationAdditions();
    OVStyleSheet::load();

    auto& services = OVLaunchServices::shared();
    if (services.initializeServiceRunLoop) services.initializeServiceRunLoop();
    if (services.installImagePruneGuard) services.installImagePruneGuard();

    return ui::Application::main(std::make_shared<OVApplication>(), std::make_shared<OVAppDelegate>());
}
