/*
 * Keeps the ordered list of server records, stores it in the user defaults and tells delegates
 * about additions and removals. Saved records are loaded first; discovery reports are then matched
 * to them by connection id, which either refreshes the Bonjour status of a known record or puts a
 * new record at the top. Changes to stored properties end in save(), which rewrites the whole
 * list, whereas a change of status alone does not. Delegates are called from a copy of their list,
 * so one may add or remove delegates during a call.
 */
#include "Source/connection/OVConnectionManager.h"

#include "Platform/Foundation/Console.h"
#include "Platform/Foundation/UserDefaults.h"
#include "Source/connection/OVPasswordManager.h"
#include "Source/core/OVArrayAdditions.h"
#include "Source/core/OVSharedInstance.h"

#include <algorithm>

namespace {

OVSharedInstance<OVConnectionManager> gShared;

// An absent hash and an empty one both count as no pinned certificate.
bool hasHash(const std::optional<std::string>& hash) { return hash && !hash->empty(); }

}  // namespace

std::shared_ptr<OVConnectionManager> OVConnectionManager::instance()
{
    return gShared.getAndSetUp(
        [] {
            auto made = std::make_shared<OVConnectionManager>();
            // Has to come before joining the discovery: reports are matched against connections_,
            // and with an empty list a merge would save just the found servers over the stored
            // records.
            made->load();
            return made;
        },
        // The discovery reports at once, and its reports may reach code that asks for the shared manager.
        [](const std::shared_ptr<OVConnectionManager>& made) {
            auto discovery = OVNetServiceDiscovery::instance();
            made->discovery_ = discovery;
            discovery->addDelegate(made);
        });
}

void OVConnectionManager::resetSharedForTesting()
{
    const auto old = gShared.take();
    if (!old) return;
    // The manager holds the discovery weakly, so there is nothing to leave when the discovery has
    // already gone.
    if (auto discovery = old->discovery_.lock()) discovery->removeDelegate(old);
}

void OVConnectionManager::addDelegate(std::shared_ptr<OVConnectionManagerDelegate> delegate)
{
    if (!delegate) return;
    // The delegate is not yet in delegates_ here, so it gets the current list before it can get an
    // added or removed call.
    delegate->ovConnectionManagerHaveConnections(*this, connections_);
    delegates_.push_back(std::move(delegate));
}

void OVConnectionManager::removeDelegate(const std::shared_ptr<OVConnectionManagerDelegate>& delegate)
{
    // Drops every entry for this delegate, so one that was added twice is gone after a single
    // call.
    delegates_.erase(std::remove(delegates_.begin(), delegates_.end(), delegate), delegates_.end());
}

// Gives nullptr when no record has the id. A record that itself has no id never matches.
std::shared_ptr<OVConnectionConfiguration> OVConnectionManager::connectionForId(const std::string& connectionId) const
{
    for (const auto& connection : connections_)
        if (connection->connectionId() == connectionId) return connection;
    return nullptr;
}

// Runs fn on the records with the id and tells whether at least one call returned true. It walks a
// copy of the list, so fn may lead to changes of connections_ without upsetting the loop.
template <class Fn>
bool OVConnectionManager::forEachWithId(const std::string& connectionId, Fn fn)
{
    bool changed = false;
    for (const auto& connection : OVConnectionConfigurations(connections_))
        if (connection->connectionId() == connectionId) changed = fn(*connection) || changed;
    return changed;
}

template <class V, class Get, class Set>
void OVConnectionManager::updateWhereChanged(const std::string& connectionId, const V& value, Get get, Set set)
{
    // get and set are pointers to member functions of the record. Records that already hold the
    // value return false, so repeating an update writes nothing, and several changed records cost
    // one save.
    bool changed = forEachWithId(connectionId, [&](OVConnectionConfiguration& c) {
        if ((c.*get)() == value) return false;
        (c.*set)(value);
        return true;
    });
    if (changed) save();
}

void OVConnectionManager::addConnection(const std::shared_ptr<OVConnectionConfiguration>& connection)
{
    if (!connection) return;
    // Only a custom record with a typed address and no hash at all looks for a known certificate;
    // a hash the caller has set is never replaced here.
    const auto typed = connection->customAddress();
    if (connection->connectionType() == OVConnectionConfiguration::kConnectionTypeCustom && typed &&
        !connection->certificateHash()) {
        // A server already known by discovery or PIN keeps its known certificate when it is
        // added once more by its address.
        for (const auto& saved : connections_) {
            const auto cached = saved->cachedAddress();
            if (cached && cached->isEqualToAddress(typed)) {
                // The first match in list order wins, even if that saved record has no hash
                // itself.
                connection->setCertificateHash(saved->certificateHash());
                break;
            }
        }
    }
    // Inserted and saved before the delegates are told, so a delegate that reads connections()
    // already finds the record at index 0.
    connections_.insert(connections_.begin(), connection);
    save();
    for (const auto& delegate : delegatesSnapshot()) delegate->ovConnectionManagerAddedConnections(*this, {connection});
}

void OVConnectionManager::removeConnection(const std::shared_ptr<OVConnectionConfiguration>& connection)
{
    if (!connection) return;
    // Credentials are stored under the connection id, not in the record, so erasing the record
    // alone would leave them behind.
    OVPasswordManager::instance()->removeCredentialsForConnectionId(connection->connectionId());
    // Matches the record object itself, not its id; another object with the same id stays in the
    // list.
    connections_.erase(std::remove(connections_.begin(), connections_.end(), connection), connections_.end());
    save();
    for (const auto& delegate : delegatesSnapshot())
        delegate->ovConnectionManagerRemovedConnections(*this, {connection});
}

void OVConnectionManager::moveConnectionFromIndex(size_t from, size_t to)
{
    ovMoveObjectFromIndex(connections_, from, to);
    // The order of the records is part of what is stored, so a move has to be saved like any other
    // change.
    save();
}

void OVConnectionManager::refresh() { OVNetServiceDiscovery::instance()->refresh(); }

void OVConnectionManager::updateName(const std::optional<std::string>& name, const std::string& connectionId)
{
    updateWhereChanged(connectionId, name, &OVConnectionConfiguration::displayName,
                       &OVConnectionConfiguration::setDisplayName);
}

void OVConnectionManager::updateCertificateHash(const std::optional<std::string>& hash, const std::string& connectionId)
{
    // Unlike updateWhereChanged, this sets the hash without comparing and saves in every case. It
    // also replaces a hash that is already pinned, which the discovery callback below refuses to
    // do.
    forEachWithId(connectionId, [&](OVConnectionConfiguration& c) {
        c.setCertificateHash(hash);
        return true;
    });
    save();
}

void OVConnectionManager::updateRemoteId(const std::optional<std::string>& remoteId, const std::string& connectionId)
{
    updateWhereChanged(connectionId, remoteId, &OVConnectionConfiguration::remoteId,
                       &OVConnectionConfiguration::setRemoteId);
}

void OVConnectionManager::updateOperatingSystem(int32_t operatingSystem, const std::string& connectionId)
{
    updateWhereChanged(connectionId, operatingSystem, &OVConnectionConfiguration::operatingSystem,
                       &OVConnectionConfiguration::setOperatingSystem);
}

void OVConnectionManager::updateMultiUserMode(bool multiUserMode, const std::string& connectionId)
{
    forEachWithId(connectionId, [&](OVConnectionConfiguration& c) {
        c.setMultiUserMode(multiUserMode);
        return true;
    });
    save();
}

void OVConnectionManager::save()
{
    fnd::Value list = fnd::Value::array();
    // The array follows connections_, so the user's order survives a reload.
    for (const auto& connection : connections_) list.append(connection->toDictionary());
    fnd::UserDefaults::standard().set(kOVConnectionsDefaultsKey, std::move(list));
}

void OVConnectionManager::load()
{
    // Starting from an empty list and a zero count lets load() run again without doubling records.
    connections_.clear();
    unreadableRecords_ = 0;
    const fnd::Value saved = fnd::UserDefaults::standard().object(kOVConnectionsDefaultsKey);
    for (const auto& element : saved.asArray()) {
        // Anything but a record's dictionary is skipped rather than turned into an empty record, and
        // so is a record that names no server: it would be a row nobody can tell or use.
        auto connection = element.isDictionary() ? OVConnectionConfiguration::fromDictionary(element) : nullptr;
        const bool named = connection && connection->displayName() && !connection->displayName()->empty();
        const auto address = connection ? connection->customAddress() : nullptr;
        // The tests run left to right, so a null record or a missing id is caught before it is
        // dereferenced. With an id present, a name alone or a typed address alone is enough.
        if (!connection || !connection->connectionId() || connection->connectionId()->empty() || (!named && !address)) {
            // A skipped record is absent from connections_, so the next save() writes the list
            // without it.
            ++unreadableRecords_;
            continue;
        }
        connections_.push_back(connection);
    }
    if (unreadableRecords_ > 0)
        fnd::Console::logf("Saved servers: %zu of the saved records could not be read and were left out", unreadableRecords_);
}

// --- discovery ----------------------------------------------------------------------------

void OVConnectionManager::mergeFoundConnections(const OVNetServiceConnections& found)
{
    OVConnectionConfigurations made;
    for (const auto& entry : found) {
        if (auto existing = connectionForId(entry->connectionId())) {
            // A known record keeps its name, hash and operating system; changes to those arrive
            // through the separate DidChange callbacks.
            existing->setBonjourStatus(1);
            continue;
        }
        // A server found twice in one report makes one record.
        auto sameEntry = std::find_if(made.begin(), made.end(),
                                      [&](const auto& c) { return c->connectionId() == entry->connectionId(); });
        if (sameEntry != made.end()) continue;
        auto connection = std::make_shared<OVConnectionConfiguration>();
        connection->setConnectionId(entry->connectionId());
        connection->setDisplayName(entry->displayName());
        connection->setCertificateHash(entry->certificateHash());
        connection->setOperatingSystem(entry->operatingSystem());
        // Discovered records have their own type, so the certificate lookup in addConnection,
        // which asks for a custom one, does not apply to them.
        connection->setConnectionType(OVConnectionConfiguration::kConnectionTypeDiscovered);
        connection->setBonjourStatus(1);
        made.push_back(connection);
    }
    // When the report held only known servers the stored list is unchanged, so there is neither a
    // call to delegates nor a save.
    if (made.empty()) return;
    // Here delegates hear of the records before they enter connections_, the reverse of
    // addConnection; a delegate should use the list it is handed.
    for (const auto& delegate : delegatesSnapshot()) delegate->ovConnectionManagerAddedConnections(*this, made);
    // The new records keep the order of the report: found A and B with C already listed gives A,
    // B, C.
    connections_.insert(connections_.begin(), made.begin(), made.end());
    save();
}

void OVConnectionManager::ovNetServiceDiscoveryHaveConnections(OVNetServiceDiscovery&,
                                                               const OVNetServiceConnections& connections)
{
    // This report is the complete current list, so a record missing from it is marked -1. Those
    // that are present get 1 in the merge that follows. OVConnectionResolver reads this status to
    // choose which way to try first.
    for (const auto& record : connections_) {
        const auto id = record->connectionId();
        const bool reported = id && std::any_of(connections.begin(), connections.end(),
                                                [&](const auto& entry) { return entry->connectionId() == *id; });
        if (!reported) record->setBonjourStatus(-1);
    }
    mergeFoundConnections(connections);
}

void OVConnectionManager::ovNetServiceDiscoveryAddedConnections(OVNetServiceDiscovery&,
                                                                const OVNetServiceConnections& connections)
{
    // A partial report: servers it does not mention may still be there, so no status is lowered.
    mergeFoundConnections(connections);
}

void OVConnectionManager::ovNetServiceDiscoveryRemovedConnections(OVNetServiceDiscovery&,
                                                                  const OVNetServiceConnections& connections)
{
    // A server that leaves the network keeps its record and its place in the list; only the status
    // drops to -1.
    for (const auto& entry : connections)
        if (auto record = connectionForId(entry->connectionId())) record->setBonjourStatus(-1);
}

void OVConnectionManager::ovNetServiceDiscoveryConnectionNameDidChange(
    OVNetServiceDiscovery&, const std::shared_ptr<OVNetServiceConnection>& connection)
{
    // The discovery reports only names it has read; a record never loses its name to a record
    // that lacks one.
    if (!connection->displayName()) return;
    updateName(connection->displayName(), connection->connectionId());
}

void OVConnectionManager::ovNetServiceDiscoveryConnectionCertificateHashDidChange(
    OVNetServiceDiscovery&, const std::shared_ptr<OVNetServiceConnection>& connection)
{
    const auto& announced = connection->certificateHash();
    if (!hasHash(announced)) return;
    const std::string& id = connection->connectionId();
    bool adopt = false;
    // This pass only decides and logs; the second one writes. With two records under one id, one
    // pinned to "aa" and one without a hash, an announced "bb" is logged for the first and adopted
    // by the second.
    for (const auto& record : connections_) {
        if (record->connectionId() != id) continue;
        const auto pinned = record->certificateHash();
        if (!hasHash(pinned)) {
            adopt = true;
        } else if (*pinned != *announced) {
            fnd::Console::logf("Ignoring a different certificate hash announced on the local network for server "
                               "%s; the pinned certificate stays",
                               id.c_str());
        }
    }
    if (!adopt) return;
    forEachWithId(id, [&](OVConnectionConfiguration& c) {
        // Checked again for each record, because adopt says only that one of them lacks a hash.
        if (hasHash(c.certificateHash())) return false;
        c.setCertificateHash(announced);
        return true;
    });
    save();
}

void OVConnectionManager::ovNetServiceDiscoveryConnectionSystemDidChange(
    OVNetServiceDiscovery&, const std::shared_ptr<OVNetServiceConnection>& connection)
{
    if (auto record = connectionForId(connection->connectionId())) {
        record->setOperatingSystem(connection->operatingSystem());
        save();
    }
}
