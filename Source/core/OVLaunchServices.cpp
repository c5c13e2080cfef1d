/*
 * Holds the one process-wide set of launch hooks; a reset assigns empty hooks in place, so
 * references from shared() stay valid.
 */
#include "Source/core/OVLaunchServices.h"

namespace {
OVLaunchServices& storage()
{
    static OVLaunchServices services;
    return services;
}
}  // namespace

OVLaunchServices& OVLaunchServices::shared() { return storage(); }
void OVLaunchServices::resetForTesting() { storage() = OVLaunchServices{}; }
