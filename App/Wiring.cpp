#include "App/Wiring.h"

#include "Server/Foundation/RunLoop.h"
#include "Source/core/OVLaunchServices.h"
#include "Source/core/OVSetUpLogging.h"

void wireLaunchServices()
{
    auto& services = OVLaunchServices::shared();
    services.initializeServiceRunLoop = [] { Orvane::Foundation::RunLoop::initialize(); };
    services.setUpLogging = [] { OVSetUpLogging(); };
    // The usage-analytics kit is not part of this build: no events leave the machine.
    services.startAnalytics = [] {};
}
