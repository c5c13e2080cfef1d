/*
 * Keeps one process-wide configuration source behind a mutex and forwards the static queries to
 * it, with fixed answers when none is installed.
 */
#include "Networking/TrackerService/TrackerConfigurationSource.h"

#include <mutex>

namespace Orvane::Brevant::Networking::TrackerService {

namespace {
std::mutex gMutex;
std::shared_ptr<TrackerConfigurationSource> gSource;
} // namespace

TrackerConfigurationSource::~TrackerConfigurationSource() = default;

void TrackerConfigurationSource::install(std::shared_ptr<TrackerConfigurationSource> source)
{
    std::lock_guard<std::mutex> lock(gMutex);
    // A null source uninstalls the current one.
    gSource = std::move(source);
}

std::shared_ptr<TrackerConfigurationSource> TrackerConfigurationSource::installed()
{
    std::lock_guard<std::mutex> lock(gMutex);
    // The copied pointer keeps the source alive through a concurrent install, and callers query it
    // with gMutex already released.
    return gSource;
}

bool TrackerConfigurationSource::trackerServiceAllowed()
{
    auto source = installed();
    return source ? source->isTrackerServiceAllowed() : true;
}

List<String> TrackerConfigurationSource::currentServerAddresses()
{
    auto source = installed();
    // With an empty list, TrackerMethodCall::sendRequest ends with code 100 before connecting.
    return source ? source->serverAddresses() : List<String>();
}

} // namespace Orvane::Brevant::Networking::TrackerService
