#pragma once
// Keeps the tracker configuration across launches, in the user defaults under "tracker",
// and brings the process's retriever up to date before every use. It is the
// configuration source of the tracker operations (installed on first use).

#include "Networking/TrackerService/TrackerConfigurationSource.h"

#include <Poco/Mutex.h>

#include <cstdint>

namespace Orvane::Brevant::Networking::TrackerService {

class OVTrackerConfigurationCache : public TrackerConfigurationSource
{
public:
    static constexpr const char* userDefaultsKey = "tracker";

    // Made on first use and installed as the tracker operations' configuration source.
    static OVTrackerConfigurationCache& instance();

    // refresh, then the retriever's answer. A failed refresh (a failed lock) answers false.
    bool isTrackerServiceAllowed() override;
    // refresh, then the retriever's servers. A failed refresh answers none.
    List<String> serverAddresses() override;

    // Restores the retriever from the last saved state, polls the configuration host when
    // due and saves what a completed poll brought. A saved state that no longer parses is
    // discarded (logged) and the configuration is fetched anew.
    void refresh();
    void load();
    void save();

    // Forgets the cache and the retriever (a new pair is made on next use).
    static void resetForTesting();

    OVTrackerConfigurationCache() = default;

private:
    void discardStoredState();

    String _configurationText;
    String _lastModifiedText;
    String _lastPollText;
    std::int32_t _pollingInterval = 0;
    Poco::Mutex _mutex;
};

} // namespace Orvane::Brevant::Networking::TrackerService
