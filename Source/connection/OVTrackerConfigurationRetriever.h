#pragma once
// The application's tracker configuration retriever: one per process, judging the
// configuration's version lists by the application's bundle version.

#include "Networking/TrackerService/TrackerConfigurationRetriever.h"

namespace Orvane::Brevant::Networking::TrackerService {

class OVTrackerConfigurationRetriever final : public TrackerConfigurationRetriever
{
public:
    // Made on first use (concurrent first calls wait for one construction).
    static OVTrackerConfigurationRetriever& instance();

    // OVAppInfo's currentVersion.
    double clientVersion() override;

    // Replaces the process's retriever with a new one; earlier references stay valid.
    static void resetForTesting();

    OVTrackerConfigurationRetriever() = default;
};

} // namespace Orvane::Brevant::Networking::TrackerService
