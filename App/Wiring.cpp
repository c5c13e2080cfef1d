#include "App/Wiring.h"

#include "Server/Foundation/RunLoop.h"
#include "Source/core/OVLaunchServices.h"

void wireLaunchServices()
{
    auto& services = OVLaunchServices::shared();
    services.initializeServiceRunLoop = [] { Orvane::Foundation::RunLoop::initialize(); };
    // The usage-analytics kit is not part of this build: no events leave the machine.
    services.startAnalytics = [] {};
}
