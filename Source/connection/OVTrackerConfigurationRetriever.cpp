/*
 * Makes the process's one retriever on demand and supplies the application's version to it. A
 * reset sets the current retriever aside instead of destroying it, and the next instance() call
 * builds another.
 */
#include "Source/connection/OVTrackerConfigurationRetriever.h"

#include "Source/connection/OVAppInfo.h"

#include <memory>
#include <mutex>
#include <vector>

namespace Orvane::Brevant::Networking::TrackerService {

namespace {
// Guards gInstance and gRetired, so a reset cannot come between the null check and the dereference
// in instance().
std::mutex gMutex;
std::shared_ptr<OVTrackerConfigurationRetriever> gInstance;
// Retrievers replaced by resetForTesting, kept so that references handed out stay valid.
std::vector<std::shared_ptr<OVTrackerConfigurationRetriever>> gRetired;
} // namespace

OVTrackerConfigurationRetriever& OVTrackerConfigurationRetriever::instance()
{
    std::lock_guard<std::mutex> lock(gMutex);
    if (!gInstance)
        gInstance = std::make_shared<OVTrackerConfigurationRetriever>();
    return *gInstance;
}

double OVTrackerConfigurationRetriever::clientVersion() { return OVAppInfo::instance()->currentVersion(); }

void OVTrackerConfigurationRetriever::resetForTesting()
{
    std::lock_guard<std::mutex> lock(gMutex);
    if (gInstance)
        gRetired.push_back(std::move(gInstance));
}

} // namespace Orvane::Brevant::Networking::TrackerService
