/*
 * Fetches the tracker's configuration, a property list, and answers from it which servers to ask
 * and whether this client version may use the service. A download first respects the polling
 * interval, then compares the Last-Modified date by a HEAD request, and only then gets and parses
 * the text. The text, its dates and the interval can also be handed out and put back as a cache,
 * which goes through the same parser. One mutex guards this state and is held during a whole
 * download, network time included, so other callers wait for it.
 */
#include "Networking/TrackerService/TrackerConfigurationRetriever.h"

#include "Logging/MessageContext.h"
#include "Networking/Configuration/NetworkSettingsInitializer.h"
#include "Networking/Configuration/TrackerSettings.h"
#include "Networking/TrackerService/TrackerMethodCall.h"
#include "Platform/Network/HttpFraming.h"
#include "PropertyList/PropertyListParser.h"

#include <Poco/DateTime.h>
#include <Poco/DateTimeFormat.h>
#include <Poco/DateTimeFormatter.h>
#include <Poco/DateTimeParser.h>
#include <Poco/Exception.h>
#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Net/HTTPSessionFactory.h>
#include <Poco/SharedPtr.h>
#include <Poco/StreamCopier.h>
#include <Poco/URI.h>

#include <cmath>
#include <sstream>

OV_LOG_CATEGORY("core.trackerService.retriever")

namespace Orvane::Brevant::Networking::TrackerService {

namespace {

using Orvane::Foundation::AutoPtr;

// The element parser of the string arrays: keeps every element's text.
class ArrayStringParser : public Apple::StringParser
{
public:
    // One instance serves as the element parser of a whole array, so values are appended; received
    // stays false if no element came.
    void setValue(const String& value) override
    {
        values.push_back(value);
        received = true;
    }

    List<String> values;
    bool received = false;
};

// One second, in the timestamps' microseconds: dates closer than this count as equal.
constexpr Poco::Timestamp::TimeDiff oneSecond = 1000000;

// Widens both ends of a version range, so that a decimal text and a computed version still match
// when they differ only by rounding.
constexpr double versionTolerance = 1e-7;
// Takes the place of the missing end in an open range: lowestVersion for an entry such as "-8",
// highestVersion for one such as "7-".
constexpr double lowestVersion = 1.1754943508222875e-38;
constexpr double highestVersion = 3.4028234663852886e38;

// Raises a Poco exception for text that does not parse. It is reached only from within
// exchangeWithConfigurationUrl, which turns that into a failed exchange.
Poco::Timestamp parseHttpDate(const std::string& text)
{
    int zone = 0;
    // HTTP dates are GMT; the fields are taken as they stand.
    Poco::DateTime date = Poco::DateTimeParser::parse(Poco::DateTimeFormat::HTTP_FORMAT, text, zone);
    return date.timestamp();
}

// A date in the text form the retriever hands out. Poco's parser takes almost any text, so
// the result must format back to the same text.
Poco::Timestamp parseDateText(const String& text)
{
    int zone = 0;
    const Poco::Timestamp time =
        Poco::DateTimeParser::parse(TrackerConfigurationRetriever::dateFormat, text.str(), zone).timestamp();
    // Only the given text is trimmed before the comparison, so surrounding blanks are accepted
    // while any other deviation from the format raises.
    if (Poco::DateTimeFormatter::format(time, TrackerConfigurationRetriever::dateFormat) != text.trim().str())
        throw Poco::SyntaxException("not a date", text.str());
    return time;
}

// A configuration host that does not answer must not hold the retriever (and every caller
// waiting on it) for good.
void setTimeouts(Poco::Net::HTTPClientSession& session)
{
    // Poco takes the connect, send and receive limits in this order; the second Timespan argument
    // is microseconds.
    session.setTimeout(Poco::Timespan(TrackerMethodCall::connectTimeoutSeconds, 0),
                       Poco::Timespan(TrackerMethodCall::ioTimeoutSeconds, 0),
                       Poco::Timespan(TrackerMethodCall::ioTimeoutSeconds, 0));
}

} // namespace

// Both times start at the epoch: the polling interval then counts as long past, and the date of
// the first answer counts as newer.
TrackerConfigurationRetriever::TrackerConfigurationRetriever()
    : _lastModified(0), _lastPoll(0)
{
    // The TLS context (and with it the system's whole authority bundle) is made when the tracker
    // is first contacted, not with the retriever: a launch that only opens a typed address never
    // needs it.
}

String TrackerConfigurationRetriever::formatDate(const Poco::Timestamp& time) const
{
    return Poco::DateTimeFormatter::format(time, dateFormat);
}

bool TrackerConfigurationRetriever::parseConfiguration(const String& configuration)
{
    // The old lists go before the new text is read, so a failed parse leaves no server addresses.
    // downloadConfiguration then ignores the polling interval and the unmodified date, and fetches
    // the file again.
    _whiteList.clear();
    _blackList.clear();
    _serverAddresses.clear();

    // The parser tree mirrors the property list: three keys at the root, with the two version
    // lists inside "client". The local pointers are kept beside the tree because the values are
    // read from these leaf parsers after the parse.
    AutoPtr<Apple::SimpleDictionaryParser> root = new Apple::SimpleDictionaryParser();
    AutoPtr<Apple::SimpleIntegerParser> interval = new Apple::SimpleIntegerParser();
    AutoPtr<ArrayStringParser> servers = new ArrayStringParser();
    AutoPtr<Apple::SimpleDictionaryParser> client = new Apple::SimpleDictionaryParser();
    AutoPtr<ArrayStringParser> white = new ArrayStringParser();
    AutoPtr<ArrayStringParser> black = new ArrayStringParser();
    root->children[String("pollingInterval")] = AutoPtr<Apple::Parser>(interval);
    root->children[String("serverAddresses")] =
        AutoPtr<Apple::Parser>(new Apple::SimpleArrayParser(AutoPtr<Apple::Parser>(servers)));
    root->children[String("client")] = AutoPtr<Apple::Parser>(client);
    client->children[String("whiteList")] =
        AutoPtr<Apple::Parser>(new Apple::SimpleArrayParser(AutoPtr<Apple::Parser>(white)));
    client->children[String("blackList")] =
        AutoPtr<Apple::Parser>(new Apple::SimpleArrayParser(AutoPtr<Apple::Parser>(black)));

    Apple::parsePropertyList(configuration, AutoPtr<Apple::Parser>(root));

    for (const String& entry : white->values)
        _whiteList.insert(entry);
    for (const String& entry : black->values)
        _blackList.insert(entry);
    for (const String& entry : _whiteList)
        OV_LOG_DEBUG(this, "whitelisted version: %s", entry.c_str());
    for (const String& entry : _blackList)
        OV_LOG_DEBUG(this, "blacklisted version: %s", entry.c_str());

    // A missing interval is no failure, as 24 hours replace it; only missing server addresses make
    // the configuration unusable.
    if (interval->hasValue) {
        _pollingInterval = static_cast<std::int32_t>(interval->value);
        OV_LOG_DEBUG(this, "Polling interval: %d hours", _pollingInterval);
    } else {
        _pollingInterval = 24;
        OV_LOG_INFO(this, "Polling interval parsing failed, we will used the default value: %d hours",
                    _pollingInterval);
    }

    if (servers->received && !servers->values.empty()) {
        for (const String& address : servers->values) {
            // Duplicates are dropped by comparing with the addresses kept so far, which preserves
            // the configuration's order: a, b, a becomes a, b.
            bool known = false;
            for (const String& existing : _serverAddresses)
                known = known || existing == address;
            if (known)
                continue;
            _serverAddresses.push_back(address);
            OV_LOG_DEBUG(this, "server address: %s", address.c_str());
        }
        return true;
    }
    OV_LOG_ERROR(this, "Unable to locate server addresses in the plist.");
    return false;
}

double TrackerConfigurationRetriever::clientVersion() { return 0.0; }

// Moves the stored date forward only, and sets modified but never clears it, so callers pass it in
// as false. With a stored time of 12:00:00, a remote 12:00:01 differs by exactly 1000000
// microseconds and is not newer, while 12:00:02 is.
void TrackerConfigurationRetriever::takeLastModified(const String& headerValue, bool& modified)
{
    const Poco::Timestamp remote = parseHttpDate(headerValue.str());
    if (remote - _lastModified > oneSecond) {
        OV_LOG_INFO(this,
                    "The date of remote configuration file (%s) is newer than the date of current configuration "
                    "file (%s)",
                    formatDate(remote).c_str(), formatDate(_lastModified).c_str());
        _lastModified = remote;
        modified = true;
    }
}

// Runs one request against the configuration URL and returns what the answer callback returns. The
// body stream belongs to the session, which ends with this call, so the callback must read all it
// needs before returning. Exceptions from the callback are caught here too and become false.
bool TrackerConfigurationRetriever::exchangeWithConfigurationUrl(
    const std::string& method, const std::function<bool(Poco::Net::HTTPResponse&, std::istream&)>& answer)
{
    try {
        Network::NetworkSettingsInitializer::instance().initialize();
        Poco::URI uri(Network::TrackerSettings::configurationUrl());
        Poco::SharedPtr<Poco::Net::HTTPClientSession> session(
            Poco::Net::HTTPSessionFactory::defaultFactory().createClientSession(uri));
        std::string path = uri.getPathAndQuery();
        // A URL without a path, such as one that ends after the host name, gives an empty string,
        // but the HTTP request line needs at least a slash.
        if (path.empty())
            path.push_back('/');
        // Must come before sendRequest, which opens the connection and would otherwise do so with
        // the session's default limits.
        setTimeouts(*session);
        Poco::Net::HTTPRequest request(method, path, Poco::Net::HTTPMessage::HTTP_1_1);
        session->sendRequest(request);
        ::net::detail::CheckedHttpResponse response;
        std::istream& body = session->receiveResponse(response);
        OV_LOG_INFO(this, "Received response: %s",
                    (std::to_string(response.statusCode()) + " " + response.getReason()).c_str());
        return answer(response, body);
    } catch (const Poco::Exception& e) {
        OV_LOG_ERROR(this, "Error while downloading server list: %s", e.displayText().c_str());
        return false;
    } catch (const std::exception& e) {
        OV_LOG_ERROR(this, "Error while downloading server list: %s", e.what());
        return false;
    }
}

bool TrackerConfigurationRetriever::isRemoteServerListModified(bool& modified)
{
    // downloadConfiguration calls this with the lock already held; that works because Poco::Mutex
    // is recursive.
    Poco::Mutex::ScopedLock lock(_mutex);
    modified = false;
    return exchangeWithConfigurationUrl(Poco::Net::HTTPRequest::HTTP_HEAD,
                                        [&](Poco::Net::HTTPResponse& response, std::istream&) {
                                            // get raises when the header is absent, so an answer
                                            // without a date makes the whole check fail instead of
                                            // counting as unmodified.
                                            takeLastModified(String(response.get("Last-Modified")), modified);
                                            return true;
                                        });
}

// True means that the address list is usable and was just confirmed or renewed. False covers both
// a failure and a call before the next polling time, so it does not by itself mean that there are
// no addresses.
bool TrackerConfigurationRetriever::downloadConfiguration()
{
    Poco::Mutex::ScopedLock lock(_mutex);
    // The interval is widened before the multiplication: 24 hours are 86400000000 microseconds,
    // far more than 32 bits hold.
    const Poco::Timestamp nextPoll =
        _lastPoll + static_cast<Poco::Timestamp::TimeDiff>(_pollingInterval) * 3600 * oneSecond;
    const Poco::Timestamp now;
    // The interval counts only while there is a list to go on with; an empty first address is
    // treated like no list.
    if (now < nextPoll && !_serverAddresses.empty() && !_serverAddresses.front().empty()) {
        if (!_forceCheck) {
            OV_LOG_DEBUG(this,
                         "Download of server list is not required, polling interval has not been reached.\nNext "
                         "polling time: %s, current time: %s",
                         formatDate(nextPoll).c_str(), formatDate(now).c_str());
            return false;
        }
        // A forced check is used up by the one early poll it permits.
        _forceCheck = false;
    }

    bool modified = false;
    if (!isRemoteServerListModified(modified)) {
        OV_LOG_ERROR(this, "isRemoteServerListModified() failed");
        return false;
    }
    if (!modified && !_serverAddresses.empty() && !_serverAddresses.front().empty()) {
        OV_LOG_INFO(this, "Remote server list is not modified. We don't have to download it");
        // An unmodified file counts as a successful poll, so the interval starts anew.
        _lastPoll = Poco::Timestamp();
        return true;
    }

    return exchangeWithConfigurationUrl(Poco::Net::HTTPRequest::HTTP_GET, [&](Poco::Net::HTTPResponse& response,
                                                                              std::istream& body) {
        // A declared length over the limit is refused before reading. An answer may come without a
        // length, as chunked ones do, so the read below is capped as well.
        if (response.hasContentLength() && response.getContentLength64() > maxConfigurationBytes) {
            OV_LOG_ERROR(this, "Server list larger than %d bytes; not downloaded", maxConfigurationBytes);
            return false;
        }
        std::string text;
        if (!TrackerMethodCall::readCapped(body, maxConfigurationBytes, text)) {
            OV_LOG_ERROR(this, "Server list larger than %d bytes; not downloaded", maxConfigurationBytes);
            return false;
        }
        // The HEAD request has usually stored this date already. It is taken again in case the
        // file changed between the two requests; the flag itself is not needed here.
        bool newer = false;
        takeLastModified(String(response.get("Last-Modified")), newer);
        // Only the size: the text itself is no reading for the log.
        OV_LOG_INFO(this, "Downloaded configuration (%d bytes)", static_cast<int>(text.size()));
        OV_LOG_DEBUG(this, "Downloaded configuration:\n%s", text.c_str());
        // The move leaves text unspecified, so its size and content are logged before this.
        _configuration = String(std::move(text));

        if (parseConfiguration(_configuration)) {
            // Set only after a successful parse: a bad configuration does not start a new
            // interval, and the next call may try again at once.
            _lastPoll = Poco::Timestamp();
            return true;
        }
        return false;
    });
}

// The outputs are filled even when the result is false, which means that no configuration text is
// held yet. The dates are written in the format that setCachedConfiguration reads back.
bool TrackerConfigurationRetriever::getCachedConfiguration(String& configuration, String& lastModified,
                                                           String& lastPoll, std::int32_t& pollingInterval)
{
    Poco::Mutex::ScopedLock lock(_mutex);
    configuration = _configuration;
    lastModified = formatDate(_lastModified);
    lastPoll = formatDate(_lastPoll);
    pollingInterval = _pollingInterval;
    return !_configuration.empty();
}

bool TrackerConfigurationRetriever::setCachedConfiguration(const String& configuration, const String& lastModified,
                                                           const String& lastPoll, std::int32_t pollingInterval)
{
    Poco::Mutex::ScopedLock lock(_mutex);
    _configuration = configuration;
    try {
        _lastModified = parseDateText(lastModified);
        _lastPoll = parseDateText(lastPoll);
        _pollingInterval = pollingInterval == 0 ? 24 : pollingInterval;
    } catch (...) {
        // One unreadable date is enough to get here. The epoch makes the server's date count as
        // newer at the next check, so the file is downloaded again; the cached text is still
        // parsed and used until then.
        _lastModified = 0;
    }
    return parseConfiguration(_configuration);
}

List<String> TrackerConfigurationRetriever::serverAddresses()
{
    Poco::Mutex::ScopedLock lock(_mutex);
    return _serverAddresses;
}

// The blacklist overrules the whitelist, and an empty whitelist admits every version not
// blacklisted. With whitelist "7-9" and blacklist "8", version 7.5 is allowed, 8 is refused by the
// blacklist and 10 by the whitelist.
bool TrackerConfigurationRetriever::isTrackerServiceAllowed()
{
    Poco::Mutex::ScopedLock lock(_mutex);
    const double version = clientVersion();
    auto blackListed = [&] {
        for (const String& entry : _blackList)
            if (isVersionInRange(version, entry))
                return true;
        return false;
    };
    if (!_whiteList.empty()) {
        for (const String& entry : _whiteList) {
            if (!isVersionInRange(version, entry))
                continue;
            // The first matching whitelist entry settles the result, since the blacklist check
            // does not depend on which entry matched.
            if (blackListed()) {
                OV_LOG_DEBUG(this, "Our server version (%f) is in the blacklist. Tracker service will NOT be activated!",
                             version);
                return false;
            }
            OV_LOG_DEBUG(this, "Our server version (%f) is in the whitelist. Tracker service will be activated.",
                         version);
            return true;
        }
        OV_LOG_INFO(this,
                    "Our server version (%f) is not in the (non empty) whitelist. Tracker service will NOT be "
                    "activated!",
                    version);
        return false;
    }
    if (blackListed()) {
        OV_LOG_DEBUG(this, "Our server version (%f) is in the blacklist. Tracker service will NOT be activated!",
                     version);
        return false;
    }
    OV_LOG_DEBUG(this, "Tracker service is activated.");
    return true;
}

// Reads an entry as a single version or as a range split at its first dash, both ends included.
// "7-9" has its dash at index 1, so low is 7 and high is 9; "8" gives 8 for both; "-8" and "7-"
// are open at one end.
bool TrackerConfigurationRetriever::isVersionInRange(double version, const String& entry)
{
    const String::size_type dash = entry.find('-');
    double low = 0;
    double high = 0;
    if (dash == String::npos) {
        low = high = entry.toDouble(0);
    } else if (dash == 0) {
        // The tolerance is far larger than this bound, so the effective lower end lies just below
        // zero and version 0 is within "-8" too.
        low = lowestVersion;
        high = String(entry, 1).toDouble(0);
    } else if (dash == entry.size() - 1) {
        low = String(entry, 0, dash).toDouble(0);
        high = highestVersion;
    } else {
        low = String(entry, 0, dash).toDouble(0);
        high = String(entry, dash + 1).toDouble(0);
    }
    return low - versionTolerance <= version && version <= high + versionTolerance;
}

// In hours. Like the other getters it returns a copy made under the lock, and so may wait for a
// running download.
std::int32_t TrackerConfigurationRetriever::pollingInterval()
{
    Poco::Mutex::ScopedLock lock(_mutex);
    return _pollingInterval;
}

Poco::Timestamp TrackerConfigurationRetriever::lastModified()
{
    Poco::Mutex::ScopedLock lock(_mutex);
    return _lastModified;
}

// The time of the last poll that confirmed the list or parsed a new one, or the one restored from
// the cache; failed polls do not move it.
Poco::Timestamp TrackerConfigurationRetriever::lastPoll()
{
    Poco::Mutex::ScopedLock lock(_mutex);
    return _lastPoll;
}

} // namespace Orvane::Brevant::Networking::TrackerService
