#pragma once

#include "Server/Foundation/List.h"
#include "Server/Foundation/String.h"

#include <memory>

namespace Orvane::Brevant::Networking::TrackerService {

using Orvane::Foundation::List;
using Orvane::Foundation::String;

// What the tracker operations ask of the tracker configuration before they send
// anything: whether this client may use the service and which tracker servers exist.
// The application installs its configuration cache here; with nothing installed the
// service is allowed and no server is known.
class TrackerConfigurationSource
{
public:
    virtual ~TrackerConfigurationSource();

    virtual bool isTrackerServiceAllowed() = 0;
    // Tracker server hosts (names or addresses, without ports), in the configuration's order.
    virtual List<String> serverAddresses() = 0;

    static void install(std::shared_ptr<TrackerConfigurationSource> source);
    static std::shared_ptr<TrackerConfigurationSource> installed();

    // The installed source's answers.
    static bool trackerServiceAllowed();
    static List<String> currentServerAddresses();
};

} // namespace Orvane::Brevant::Networking::TrackerService
