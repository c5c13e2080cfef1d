/*
 * Keeps one process-wide list of download managers in step with the connection list. Connection
 * events arrive through the delegate methods, which create managers through managerForConnection
 * and compare connection ids to find those to stop and drop. Lookups by connection may add to the
 * list, while lookups by session id only search it.
 */
#include "Source/downloads/OVDownloadManagerRegistry.h"

#include <algorithm>
#include <set>

namespace {
std::shared_ptr<OVDownloadManagerRegistry>& shared()
{
    // Returned by reference so that instance() can fill the pointer and resetForTesting() can
    // empty it.
    static std::shared_ptr<OVDownloadManagerRegistry> registry;
    return registry;
}

// Null entries and connections without an id contribute nothing to the set.
std::set<std::string> idsOf(const OVConnectionConfigurations& connections)
{
    std::set<std::string> ids;
    for (const auto& c : connections)
        if (c && c->connectionId()) ids.insert(*c->connectionId());
    return ids;
}
}  // namespace

std::shared_ptr<OVDownloadManagerRegistry> OVDownloadManagerRegistry::instance()
{
    if (!shared()) {
        // Stored before addDelegate, which calls back into the new registry at once, so a nested
        // instance() finds this one rather than making a second.
        shared() = std::make_shared<OVDownloadManagerRegistry>();
        OVConnectionManager::instance()->addDelegate(shared());
        // Every manager has its lists and its transfers now: a partial file none of them holds
        // was left by a process that ended between letting a transfer go and saving its resume
        // data.
        OVDownloadManager::removeUnusedPartialFiles(shared()->allManagers());
    }
    return shared();
}

void OVDownloadManagerRegistry::resetForTesting()
{
    // Tests the pointer instead of calling instance(), which would create a registry just to
    // remove it.
    if (shared()) OVConnectionManager::instance()->removeDelegate(shared());
    shared().reset();
}

std::shared_ptr<OVDownloadManager> OVDownloadManagerRegistry::managerForConnection(
    const std::shared_ptr<OVConnectionConfiguration>& connection)
{
    if (!connection) return nullptr;
    // A match returns the existing manager unchanged; the connection object passed in is not
    // handed to it.
    for (const auto& manager : managers_)
        if (manager->connection()->connectionId() == connection->connectionId()) return manager;
    auto manager = OVDownloadManager::make(connection);
    managers_.push_back(manager);
    return manager;
}

std::shared_ptr<OVDownloadManager> OVDownloadManagerRegistry::managerForSessionId(const std::string& sessionId) const
{
    for (const auto& manager : managers_)
        if (manager->sessionId() == sessionId) return manager;
    return nullptr;
}

void OVDownloadManagerRegistry::ovConnectionManagerHaveConnections(OVConnectionManager&,
                                                                   const OVConnectionConfigurations& connections)
{
    // The list is complete, not a change: with managers for A and B, a list of B and C adds C,
    // keeps B and drops A.
    for (const auto& c : connections) managerForConnection(c);
    const auto ids = idsOf(connections);
    // Collected first because erasing from managers_ inside the loop over it would invalidate the
    // iterators. These pointers also keep each manager alive until it has stopped and left the
    // list.
    std::vector<std::shared_ptr<OVDownloadManager>> gone;
    for (const auto& manager : managers_)
        if (!ids.count(manager->connection()->connectionId().value_or(""))) gone.push_back(manager);
    for (const auto& manager : gone) {
        manager->stopEverything();
        std::erase(managers_, manager);
    }
}

void OVDownloadManagerRegistry::ovConnectionManagerAddedConnections(OVConnectionManager&,
                                                                    const OVConnectionConfigurations& connections)
{
    // Connections that already have a manager are left alone, so a repeated announcement adds no
    // duplicate.
    for (const auto& c : connections) managerForConnection(c);
}

void OVDownloadManagerRegistry::ovConnectionManagerRemovedConnections(OVConnectionManager&,
                                                                      const OVConnectionConfigurations& connections)
{
    // Here the ids name what must go, the reverse of the test for a complete list; managers of
    // other connections keep running.
    const auto ids = idsOf(connections);
    std::vector<std::shared_ptr<OVDownloadManager>> gone;
    for (const auto& manager : managers_)
        if (ids.count(manager->connection()->connectionId().value_or(""))) gone.push_back(manager);
    for (const auto& manager : gone) {
        manager->stopEverything();
        std::erase(managers_, manager);
    }
}
