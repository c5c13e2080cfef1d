#pragma once

#include "Server/Foundation/List.h"
#include "Server/Foundation/Set.h"
#include "Server/Foundation/String.h"

#include <Poco/Mutex.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Timestamp.h>

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>

namespace Orvane::Brevant::Networking::TrackerService {

using Orvane::Foundation::List;
using Orvane::Foundation::Set;
using Orvane::Foundation::String;

// Holds the tracker configuration, the property list "trackerService2.plist": the
// tracker server hosts, the polling interval and the white and black lists of client
// versions. Polls the configuration host (a HEAD request first, then a GET when the file
// changed) and hands its state out as text so that it can be kept across launches; it
// stores nothing itself.
//
// Every public operation except parseConfiguration, isVersionInRange and clientVersion
// holds the recursive mutex for its whole run, network requests included. A failed lock
// raises Poco::SystemException ("cannot lock mutex").
class TrackerConfigurationRetriever
{
public:
    // Dates handed out and taken back: UTC, no zone, "%e %b %Y %H:%M:%S".
    static constexpr const char* dateFormat = "%e %b %Y %H:%M:%S";
    // A configuration larger than this is not downloaded (the poll fails).
    static constexpr int maxConfigurationBytes = 1 << 20;

    // Runs the network settings initializer, so "http" and "https" sessions can be made.
    TrackerConfigurationRetriever();
    // Not virtual: instances are never deleted through a base pointer.
    ~TrackerConfigurationRetriever() = default;
    TrackerConfigurationRetriever(const TrackerConfigurationRetriever&) = delete;
    TrackerConfigurationRetriever& operator=(const TrackerConfigurationRetriever&) = delete;

    // Replaces the lists and the interval from a configuration text; true when it names
    // at least one server. A text that is not a property list raises
    // PropertyListParseException (the lists stay empty).
    virtual bool parseConfiguration(const String& configuration);
    // The client's version for the version lists; 0 here.
    virtual double clientVersion();

    // The HEAD check: true when it succeeded; modified tells whether the remote file is
    // more than a second newer than the one held.
    bool isRemoteServerListModified(bool& modified);
    // The poll: true when it completed (file unchanged, or a new one downloaded and
    // parsed); false when not due or failed.
    bool downloadConfiguration();

    bool getCachedConfiguration(String& configuration, String& lastModified, String& lastPoll,
                                std::int32_t& pollingInterval);
    bool setCachedConfiguration(const String& configuration, const String& lastModified, const String& lastPoll,
                                std::int32_t pollingInterval);

    List<String> serverAddresses();
    bool isTrackerServiceAllowed();
    bool isVersionInRange(double version, const String& entry);

    // For tests and diagnostics.
    std::int32_t pollingInterval();
    Poco::Timestamp lastModified();
    Poco::Timestamp lastPoll();

private:
    String formatDate(const Poco::Timestamp& time) const;
    // Reads "Last-Modified" of a response and keeps it when more than a second newer.
    void takeLastModified(const String& headerValue, bool& modified);
    // One request of the method to the configuration address; the answer's status is logged and
    // `answer` reads the rest while the session is open, its result the exchange's. A failure on the
    // way is logged as a failed download of the server list: false.
    bool exchangeWithConfigurationUrl(const std::string& method,
                                      const std::function<bool(Poco::Net::HTTPResponse&, std::istream&)>& answer);

    Poco::Timestamp _lastModified;
    Poco::Timestamp _lastPoll;
    String _configuration;
    List<String> _serverAddresses;
    std::int32_t _pollingInterval = 24;
    Set<String> _whiteList;
    Set<String> _blackList;
    Poco::Mutex _mutex;
    bool _forceCheck = true;
};

} // namespace Orvane::Brevant::Networking::TrackerService
