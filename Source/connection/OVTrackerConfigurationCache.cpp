/*
 * Stands between the tracker operations and the process's retriever. Both queries first run
 * refresh, which hands the remembered state to the retriever, lets it poll, copies back what a
 * completed poll brought and writes that to the user defaults; only then is the retriever asked. A
 * standard exception on the way becomes a logged, negative or empty answer. Two locks are at work:
 * the file's mutex covers making and replacing the instance, the object's own mutex covers the
 * state fields for the whole of a refresh.
 */
#include "Source/connection/OVTrackerConfigurationCache.h"

#include "Logging/MessageContext.h"
#include "Platform/Foundation/UserDefaults.h"
#include "Source/connection/OVTrackerConfigurationRetriever.h"

#include <Poco/Exception.h>

#include <memory>
#include <mutex>
#include <vector>

OV_LOG_CATEGORY("core.trackerService")

namespace Orvane::Brevant::Networking::TrackerService {

namespace {
std::mutex gMutex;
std::shared_ptr<OVTrackerConfigurationCache> gInstance;
// Replaced instances are kept because instance() hands out plain references, which would dangle if
// the object were destroyed.
std::vector<std::shared_ptr<OVTrackerConfigurationCache>> gRetired;

const char* const kServerList = "serverList";
const char* const kTimestamp = "serverListTimestamp";
const char* const kPollingTimestamp = "serverListPollingTimestamp";
const char* const kPollingInterval = "serverListPollingInterval";
} // namespace

OVTrackerConfigurationCache& OVTrackerConfigurationCache::instance()
{
    std::lock_guard<std::mutex> lock(gMutex);
    if (!gInstance) {
        gInstance = std::make_shared<OVTrackerConfigurationCache>();
        // Installed while gMutex is still held, so no caller gets the new instance before it has
        // become the configuration source.
        TrackerConfigurationSource::install(gInstance);
    }
    return *gInstance;
}

void OVTrackerConfigurationCache::resetForTesting()
{
    // Done before gMutex is taken, so the retriever's lock and this one are not held together
    // here.
    OVTrackerConfigurationRetriever::resetForTesting();
    std::lock_guard<std::mutex> lock(gMutex);
    if (gInstance) {
        // A source that something else has installed in the meantime is left in place.
        if (TrackerConfigurationSource::installed() == gInstance)
            TrackerConfigurationSource::install(nullptr);
        // The move leaves gInstance null, which makes the next instance() call build a new cache.
        gRetired.push_back(std::move(gInstance));
    }
}

bool OVTrackerConfigurationCache::isTrackerServiceAllowed()
{
    try {
        refresh();
        return OVTrackerConfigurationRetriever::instance().isTrackerServiceAllowed();
    } catch (const std::exception& e) {
        OV_LOG_ERROR(this, "Tracker configuration unavailable: %s", e.what());
        return false;
    }
}

List<String> OVTrackerConfigurationCache::serverAddresses()
{
    try {
        refresh();
        return OVTrackerConfigurationRetriever::instance().serverAddresses();
    } catch (const std::exception& e) {
        OV_LOG_ERROR(this, "Tracker configuration unavailable: %s", e.what());
        return List<String>();
    }
}

void OVTrackerConfigurationCache::refresh()
{
    // Refreshes run one after another, the lock held across the poll: a caller that comes while
    // another polls waits for it and then starts from what that poll saved, so a due poll is made
    // once however many callers find it due. Only tracker workers and background threads come
    // here, never the main thread.
    Poco::Mutex::ScopedLock lock(_mutex);
    OVTrackerConfigurationRetriever& retriever = OVTrackerConfigurationRetriever::instance();
    // The defaults are read only while there is no text in memory; once there is, the fields count
    // and the stored copy is just written.
    if (_configurationText.empty())
        load();
    if (!_configurationText.empty()) {
        try {
            retriever.setCachedConfiguration(_configurationText, _lastModifiedText, _lastPollText, _pollingInterval);
        } catch (const Poco::Exception& e) {
            // A Poco exception costs the stored state but not the refresh, as the poll below still
            // runs. Other exceptions leave refresh with the state kept.
            OV_LOG_ERROR(this, "Stored tracker configuration discarded: %s", e.displayText().c_str());
            discardStoredState();
        }
    }
    // When this is false, neither the fields nor the defaults are touched.
    if (retriever.downloadConfiguration()) {
        retriever.getCachedConfiguration(_configurationText, _lastModifiedText, _lastPollText, _pollingInterval);
        save();
    }
}

// Clears memory and defaults together; otherwise the next load would bring the rejected text back.
// It takes no lock itself and relies on refresh holding _mutex.
void OVTrackerConfigurationCache::discardStoredState()
{
    _configurationText = String();
    _lastModifiedText = String();
    _lastPollText = String();
    _pollingInterval = 0;
    fnd::UserDefaults::standard().remove(userDefaultsKey);
}

void OVTrackerConfigurationCache::load()
{
    // Poco::Mutex is recursive, so this lock nests inside the one refresh already holds. With a
    // non-recursive mutex the call from refresh would deadlock.
    Poco::Mutex::ScopedLock lock(_mutex);
    const fnd::Value stored = fnd::UserDefaults::standard().object(userDefaultsKey);
    _configurationText = String(stored[kServerList].asString());
    _lastModifiedText = String(stored[kTimestamp].asString());
    _lastPollText = String(stored[kPollingTimestamp].asString());
    _pollingInterval = static_cast<std::int32_t>(stored[kPollingInterval].asInt(0));
}

void OVTrackerConfigurationCache::save()
{
    Poco::Mutex::ScopedLock lock(_mutex);
    // The defaults hold text only; a configuration that is not UTF-8 is kept in memory only.
    if (!String::isValidUTF8(_configurationText.str())) {
        OV_LOG_ERROR(this, "Tracker configuration is not UTF-8 text; not stored");
        return;
    }
    fnd::Value::Dictionary dictionary;
    dictionary[kServerList] = fnd::Value(_configurationText.str());
    dictionary[kTimestamp] = fnd::Value(_lastModifiedText.str());
    dictionary[kPollingTimestamp] = fnd::Value(_lastPollText.str());
    dictionary[kPollingInterval] = fnd::Value(static_cast<int64_t>(_pollingInterval));
    // The four values go under one key as one dictionary, so a single set replaces them together
    // and text, timestamps and interval stay matched.
    fnd::UserDefaults::standard().set(userDefaultsKey, fnd::Value(std::move(dictionary)));
}

} // namespace Orvane::Brevant::Networking::TrackerService
