#include "App/Wiring.h"

#include "Source/core/OVLaunchServices.h"

void wireLaunchServices()
{
    auto& services = OVLaunchServices::shared();
    // The usage-analytics kit is not part of this build: no events leave the machine.
    services.startAnalytics = [] {};
}
