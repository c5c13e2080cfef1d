/*
 * Answers from the shared tracker configuration cache, so the checker holds no state itself.
 */
#include "Source/connection/OVTrackerServiceActivationChecker.h"

#include "Source/connection/OVTrackerConfigurationCache.h"

bool OVTrackerServiceActivationChecker::isAllowed()
{
    return Orvane::Brevant::Networking::TrackerService::OVTrackerConfigurationCache::instance()
        .isTrackerServiceAllowed();
}
