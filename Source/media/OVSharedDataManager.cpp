/*
 * Keeps what a user does with items, from stream choices and positions to history, as typed
 * entries in a shared-data store. A save puts its JSON payload into a Write, which writeSync() or
 * writeAsync() turns into an entry through buildEntry(), together with the types that entry
 * supersedes. Removals are writes too: they add an entry of another type that carries no payload.
 * Reads look for the newest entry of a type for one item, connection and user, and the frequent
 * ones go through a cache tied to the stores' change count. The history and visited lists share
 * one reader and a second cache of parsed payloads.
 */
#include "Source/media/OVSharedDataManager.h"

#include <cmath>
#include <limits>
#include <mutex>
#include <unordered_map>

#include "Platform/Foundation/Console.h"
#include "Platform/Foundation/Json.h"
#include "Source/connection/OVAppInfo.h"
#include "Source/connection/OVServer.h"
#include "Source/core/OVDateAdditions.h"
#include "Source/core/OVExecution.h"
#include "Source/media/OVMediaInfo.h"
#include "Source/media/OVPropertyKeys.h"

namespace {

fnd::Value textOrNull(const std::optional<std::string>& s) { return s ? fnd::Value(*s) : fnd::Value(); }

std::optional<std::string> textOf(const fnd::Value& v)
{
    return v.isString() ? std::optional<std::string>(v.asString()) : std::nullopt;
}

std::optional<std::string> textOf(const fnd::Value* v) { return v ? textOf(*v) : std::nullopt; }

bool isLocalFilesFolder(const std::string& folderItemId)
{
    return folderItemId == OVSharedDataManager::kLocalFilesFolderItemId;
}

// A null path and a path without an item segment both give no id, which the callers then refuse
// through haveItemId().
OVSharedDataManager::Id itemSegmentId(const std::shared_ptr<OVItemPath>& path)
{
    if (!path || !path->itemSegment()) return std::nullopt;
    return path->itemSegment()->itemId();
}

OVSharedDataManager::Id lastFolderSegmentId(const std::shared_ptr<OVItemPath>& path)
{
    if (!path) return std::nullopt;
    auto segment = path->lastFolderSegment();
    return segment ? segment->itemId() : std::nullopt;
}

// Entries about one item are never written without the item's id: an entry without an item id supersedes its
// types for every item, so one would wipe every other item's settings, positions or marks.
bool haveItemId(const OVSharedDataManager::Id& itemId, const char* what)
{
    if (itemId) return true;
    fnd::Console::log(std::string("[OVSharedDataManager] ") + what + " not saved: the item has no identifier");
    return false;
}

}  // namespace

// Answers of newestEntry, valid for one store at one change count of the shared-data stores.
struct OVSharedDataManager::ReadCache {
    // When the limit is reached the whole map is emptied; single answers are not tracked by age.
    static constexpr size_t kMaxAnswers = 50000;
    std::mutex mutex;
    // Weak, so the cache does not keep a store alive. It still identifies the store after that is
    // gone, so a new store at the same address is not mistaken for it.
    std::weak_ptr<OVSharedDataStore> store;
    // The highest possible count stands for a cache not yet filled, so the first lookup does not
    // match and labels it.
    uint64_t changeCount = std::numeric_limits<uint64_t>::max();
    std::unordered_map<std::string, Newest> answers;

    // Payload texts and what they read as (paths are immutable, so rows may share them).
    static constexpr size_t kMaxPayloads = 4096;
    // Together with std::equal_to<> this lets the map be searched with a string_view, so a hit
    // costs no string copy. It works because a string and a view of the same characters have the
    // same hash.
    struct TextHash {
        using is_transparent = void;
        size_t operator()(std::string_view text) const { return std::hash<std::string_view>()(text); }
    };
    // A lock of its own, so that reading a list and looking up single entries do not wait for each
    // other.
    std::mutex payloadMutex;
    std::unordered_map<std::string, std::shared_ptr<const PathPayload>, TextHash, std::equal_to<>> payloads;

    // Neither pointer ordering before the other means that both share one owner; this also works
    // when the weak one has expired. Call it with the mutex held, since both fields change under
    // it.
    bool isFor(const std::shared_ptr<OVSharedDataStore>& s, uint64_t count) const
    {
        return changeCount == count && !store.owner_before(s) && !s.owner_before(store);
    }
};

// Either argument may be empty: without a store the shared one is used, without a client id the
// one from OVAppInfo.
OVSharedDataManager::OVSharedDataManager(std::shared_ptr<OVSharedDataStore> store, Id clientId)
    : store_(std::move(store)), clientId_(std::move(clientId)), readCache_(std::make_unique<ReadCache>())
{
}

// Defined here, where ReadCache is complete, because the owning pointer has to delete it.
OVSharedDataManager::~OVSharedDataManager() = default;

std::shared_ptr<OVSharedDataStore> OVSharedDataManager::store() const
{
    return store_ ? store_ : OVSharedDataStore::instance();
}

void OVSharedDataManager::asyncTransaction(OVSharedDataStore::TransactionBlock block,
                                           OVSharedDataStore::CompletionBlock completion) const
{
    if (store_)
        store_->asyncExecuteInTransaction(std::move(block), std::move(completion));
    else
        OVSharedDataStore::asyncExecuteInSharedTransaction(std::move(block), std::move(completion));
}

// With a store of its own, or an open shared one, the block runs at once on the calling thread.
// Otherwise an empty transaction is queued, and its completion sends the block to the main thread
// whether or not the transaction was committed. Callers have to cope with both the immediate and
// the later run.
void OVSharedDataManager::whenStoreOpen(std::function<void()> block) const
{
    if (!block) return;
    if (store_ || OVSharedDataStore::instanceIfOpen()) {
        block();
        return;
    }
    OVSharedDataStore::asyncExecuteInSharedTransaction({}, [block = std::move(block)](bool) {
        ovPerformBlockOnMainThread(block);
    });
}

std::string OVSharedDataManager::clientId() const { return clientId_ ? *clientId_ : OVAppInfo::instance()->clientId(); }

// An id recorded on the item goes before the current connection, so the entries of such an item
// stay filed under the same connection while another one is in use. Without either there is no id.
OVSharedDataManager::Id OVSharedDataManager::connectionId(const Item& item) const
{
    if (item && item->downloadConnectionId()) return item->downloadConnectionId();
    auto connection = OVServer::currentConnection();
    return connection ? connection->connectionId() : std::nullopt;
}

// Follows the same order as connectionId() but decides on its own, so an item that carries only
// one of the two ids takes the other from the current server.
OVSharedDataManager::Id OVSharedDataManager::userId(const Item& item) const
{
    if (item && item->downloadUserId()) return item->downloadUserId();
    auto info = OVServer::currentServerInfo();
    return info ? info->userId() : std::nullopt;
}

// Asks without an item, so only the current connection and server info count, not the ids an item
// carries.
bool OVSharedDataManager::valid() const { return connectionId(nullptr) && userId(nullptr); }

// An empty text means that the value cannot be written as a JSON object.
std::string OVSharedDataManager::serialize(const fnd::Value& json)
{
    if (!fnd::Json::isValidJSONObject(json)) return {};
    return fnd::Json::write(json);
}

std::optional<fnd::Value> OVSharedDataManager::deserialize(const std::string& text) { return fnd::Json::parse(text); }

// lastPathEntries() turns these microseconds back into the date of a list row.
uint64_t OVSharedDataManager::newEntryTimestamp() { return uint64_t(ovUnixEpochMicroseconds(fnd::Date::now())); }

// Only fills in the entry; nothing is stored until the caller hands it to writeEntry(). The
// connection and user ids come from the item if it has them, otherwise from the current server.
std::shared_ptr<OVSharedDataStoreEntry> OVSharedDataManager::newEntryWithTransaction(OVSharedDataStoreTransaction&,
                                                                                     int32_t type, const Id& itemId,
                                                                                     const Id& data, const Item& item)
{
    auto entry = std::make_shared<OVSharedDataStoreEntry>();
    entry->setConnectionId(connectionId(item));
    entry->setUserId(userId(item));
    entry->setClientId(clientId());
    entry->setTimestamp(newEntryTimestamp());
    entry->setType(type);
    entry->setItemId(itemId);
    entry->setDataVersion(0);
    entry->setStringData(data);
    return entry;
}

std::shared_ptr<OVSharedDataStoreEntry> OVSharedDataManager::entryWithType(int32_t type, const Id& itemId,
                                                                           const Id& connection, const Id& user)
{
    // Without an item id nothing is stored (such writes are refused), so nothing is found: the newest entry of
    // any item must never stand in for it.
    if (!itemId) return nullptr;
    std::shared_ptr<OVSharedDataStoreEntry> found;
    // The block fills a local variable by reference, which relies on executeInTransaction() having
    // run it by the time it returns.
    store()->executeInTransaction([&](OVSharedDataStoreTransaction& transaction) {
        auto entries = transaction.getEntriesForConnectionId(connection, user, type, itemId, 1);
        if (!entries.empty()) found = entries.front();
    });
    return found;
}

std::shared_ptr<OVSharedDataStoreEntry> OVSharedDataManager::entryWithType(int32_t type, const Id& itemId,
                                                                           const Item& item)
{
    return entryWithType(type, itemId, connectionId(item), userId(item));
}

// Called only after a committed write, and does nothing here.
void OVSharedDataManager::didWriteEntry(const std::shared_ptr<OVSharedDataStoreEntry>&) {}

OVSharedDataManager::Newest OVSharedDataManager::newestEntry(int32_t type, const Id& itemId, const Item& item)
{
    if (!itemId) return {};
    return newestEntry(type, itemId, connectionId(item), userId(item));
}

// Answers from the cache or reads the store, and does the reading without the lock so that other
// lookups can go on. Two threads may then read the same entry, and emplace keeps the first answer.
// A miss is cached too, with found left false. An entry without a readable payload, such as a
// played mark, is found but has a null payload.
OVSharedDataManager::Newest OVSharedDataManager::newestEntry(int32_t type, const Id& itemId, const Id& connection,
                                                             const Id& user)
{
    if (!itemId) return {};
    // Each part with its length first, so that no two lookups share a key.
    std::string key = std::to_string(type);
    // Type 3, item "ab", no connection and user "u7" give "3+2:ab-+2:u7". An absent id is "-",
    // which differs from an empty one, "+0:".
    for (const Id* part : {&itemId, &connection, &user}) {
        key += *part ? '+' + std::to_string((*part)->size()) + ':' + **part : std::string("-");
    }
    const auto store = this->store();
    // Taken before the read: a transaction that changes the store after this moment raises the count.
    const uint64_t count = OVSharedDataStore::changeCount();
    ReadCache& cache = *readCache_;
    {
        std::lock_guard lock(cache.mutex);
        // The first lookup for another store or a new count drops all answers and relabels the
        // cache, so the answers in the map belong to one store and one count.
        if (!cache.isFor(store, count)) {
            cache.answers.clear();
            cache.store = store;
            cache.changeCount = count;
        } else if (auto known = cache.answers.find(key); known != cache.answers.end()) {
            return known->second;
        }
    }
    Newest newest;
    if (auto entry = entryWithType(type, itemId, connection, user)) {
        newest.found = true;
        if (auto payload = payloadOf(entry)) newest.payload = std::make_shared<const fnd::Value>(std::move(*payload));
    }
    // The lock was free during the read, so another thread may have relabelled the cache or a
    // transaction may have changed the store. If the count was 7 at the start and is 8 now, the
    // answer is still returned but not kept.
    std::lock_guard lock(cache.mutex);
    // Kept only when nothing changed the store since the count was taken.
    if (cache.isFor(store, count) && OVSharedDataStore::changeCount() == count) {
        if (cache.answers.size() >= ReadCache::kMaxAnswers) cache.answers.clear();
        cache.answers.emplace(std::move(key), newest);
    }
    return newest;
}

std::optional<fnd::Value> OVSharedDataManager::payloadOf(const std::shared_ptr<OVSharedDataStoreEntry>& entry) const
{
    if (!entry || !entry->stringData()) return std::nullopt;
    return payloadOf(*entry->stringData());
}

// Only a JSON object counts as a payload. Broken text, an array or a bare number gives no value,
// so callers can look members up by key without testing the type again.
std::optional<fnd::Value> OVSharedDataManager::payloadOf(std::string_view text)
{
    auto json = fnd::Json::parse(text);
    if (!json || !json->isDictionary()) return std::nullopt;
    return json;
}

std::shared_ptr<OVSharedDataStoreEntry> OVSharedDataManager::buildEntry(OVSharedDataStoreTransaction& transaction,
                                                                        const Write& write)
{
    std::optional<std::string> data;
    // Without a payload the entry has no string data at all; its type and item id then say
    // everything, as with played marks and removals.
    if (write.payload) data = serialize(*write.payload);
    auto entry = newEntryWithTransaction(transaction, write.type, write.itemId, data, write.item);
    // Clears the ids that were just filled in from the item or the current server.
    // sortOptionsForItemId() looks for the local files folder with both ids absent, so such an
    // entry is found whatever server is connected.
    if (write.noServer) {
        entry->setConnectionId(std::nullopt);
        entry->setUserId(std::nullopt);
    }
    entry->setTypesToRemove(write.typesToRemove);
    return entry;
}

// Returns when the transaction has ended. The entry is remembered only if the store accepted it,
// and reported only after the commit, so didWriteEntry() never hears of a write that failed.
void OVSharedDataManager::writeSync(Write write)
{
    std::shared_ptr<OVSharedDataStoreEntry> written;
    const bool committed = store()->executeInTransaction([&](OVSharedDataStoreTransaction& transaction) {
        auto entry = buildEntry(transaction, write);
        if (transaction.writeEntry(*entry, true)) written = entry;
    });
    if (committed && written) didWriteEntry(written);
}

// The captured self keeps the manager alive until the completion has run. The entry passes between
// the two blocks in a shared holder, because they run independently of this function's locals. The
// done block goes to the main thread even if nothing was committed, so it means that the attempt
// has ended, not that the data was saved.
void OVSharedDataManager::writeAsync(Write write, DoneBlock done)
{
    auto self = sharedAs<OVSharedDataManager>();
    auto written = std::make_shared<std::shared_ptr<OVSharedDataStoreEntry>>();
    asyncTransaction(
        [self, write = std::move(write), written](OVSharedDataStoreTransaction& transaction) {
            auto entry = self->buildEntry(transaction, write);
            if (transaction.writeEntry(*entry, true)) *written = entry;
        },
        [self, written, done = std::move(done)](bool committed) {
            if (committed && *written) self->didWriteEntry(*written);
            if (done) ovPerformBlockOnMainThread(done);
        });
}

// --- stream choices and item settings ---

std::shared_ptr<OVItemStreamSettings> OVSharedDataManager::itemStreamSettingsForItem(const Item& item)
{
    if (!item) return nullptr;
    auto payload = payloadOf(entryWithType(kEntryTypeItemStreamSettings, item->identifierForSettings(), item));
    if (!payload) return nullptr;
    auto settings = std::make_shared<OVItemStreamSettings>(item);
    settings->setAudioStreamName(textOf((*payload)["audio"]));
    settings->setSubtitleStreamName(textOf((*payload)["subtitle"]));
    return settings;
}

// Both streams are written each time, an absent one as null, so saving with only the audio chosen
// clears an earlier subtitle choice.
void OVSharedDataManager::saveItemStreamSettings(const OVItemStreamSettings& settings)
{
    Item item = settings.item();
    if (!item) return;
    Id itemId = item->identifierForSettings();
    if (!haveItemId(itemId, "Stream choice")) return;
    fnd::Value payload = fnd::Value::dictionary();
    payload["audio"] = textOrNull(settings.audioStreamName());
    payload["subtitle"] = textOrNull(settings.subtitleStreamName());
    // Listing its own type makes the new entry supersede the item's earlier choice. The item goes
    // along so that its own connection and user ids are used, as they are on reading.
    writeSync({kEntryTypeItemStreamSettings, itemId, std::move(payload), item, false, {kEntryTypeItemStreamSettings}});
}

std::shared_ptr<OVItemSettings> OVSharedDataManager::itemSettingsForItem(const Item& item)
{
    if (!item) return nullptr;
    auto payload = payloadOf(entryWithType(kEntryTypeItemSettings, item->identifierForSettings(), item));
    if (!payload) return nullptr;
    return OVItemSettings::fromPayload(item, *payload);
}

void OVSharedDataManager::saveItemSettings(const OVItemSettings& settings)
{
    Item item = settings.item();
    if (!item) return;
    Id itemId = item->identifierForSettings();
    if (!haveItemId(itemId, "Item settings")) return;
    writeSync({kEntryTypeItemSettings, itemId, settings.payload(), item, false, {kEntryTypeItemSettings}});
}

// --- sort options ---

std::shared_ptr<OVSortOptions> OVSharedDataManager::sortOptionsForItemId(const std::string& folderItemId)
{
    // Every re-sort of a folder asks for its options: the answer is kept until a transaction changes the store.
    const bool local = isLocalFilesFolder(folderItemId);
    // The local files folder belongs to no server, so its options are looked up without connection
    // and user, just as saveSortOptions() files them. If only one of the two made this exception,
    // saved options would not be found again.
    const Newest newest = local ? newestEntry(kEntryTypeSortOptions, folderItemId, Id(), Id())
                                : newestEntry(kEntryTypeSortOptions, folderItemId, connectionId(nullptr), userId(nullptr));
    const std::shared_ptr<const fnd::Value>& payload = newest.payload;
    if (!payload) return nullptr;
    return OVSortOptions::fromPayload(folderItemId, *payload);
}

void OVSharedDataManager::saveSortOptions(const OVSortOptions& options)
{
    writeSync({kEntryTypeSortOptions, options.itemId(), options.payload(), nullptr, isLocalFilesFolder(options.itemId()),
               {kEntryTypeSortOptions}});
    // Comes after the synchronous write has ended, so whoever reads the options from here on
    // already gets the new ones if they were committed.
    OVSortOptions::noteSaved();
}

// --- positions and played marks ---

float OVSharedDataManager::lastPositionForItem(const Item& item, float* duration)
{
    if (!item) return 0;
    // Positions, played marks and the history payload go by the playback identifier, while stream
    // choices and item settings go by the settings identifier. Reading and saving have to use the
    // same one.
    const auto payload = newestEntry(kEntryTypeLastPosition, item->identifierForPlaybackState(), item).payload;
    if (!payload) return 0;
    // Each as a number of seconds a float holds: a duration that is no such number above 0 is none, a position
    // that is no such number from 0 up is none (0).
    auto seconds = [](const fnd::Value& v) -> std::optional<float> {
        // A value that is not a number becomes NaN, which the finiteness test below rejects along
        // with infinities.
        const double d = v.isNumber() ? v.asDouble() : NAN;
        // Tested while still a double: 1e39 is finite as a double but beyond the largest float,
        // about 3.4e38, and converting it would be undefined behaviour.
        if (!std::isfinite(d) || std::fabs(d) > double(std::numeric_limits<float>::max())) return std::nullopt;
        return float(d);
    };
    // The caller's duration is touched only when a usable one is stored, so a value set before the
    // call otherwise survives.
    if (duration)
        if (auto stored = seconds((*payload)["duration"]); stored && *stored > 0) *duration = *stored;
    const auto position = seconds((*payload)["lastPosition"]);
    return position && *position >= 0 ? *position : 0.0f;
}

// The duration is stored beside the position when the media info has it as a number, so
// lastPositionForItem() can give both without media info. A save refused for want of an item or id
// returns early and does not run the done block.
void OVSharedDataManager::setLastPosition(float position, const Item& item, DoneBlock done)
{
    if (!item) return;
    Id itemId = item->identifierForPlaybackState();
    if (!haveItemId(itemId, "Last position")) return;
    fnd::Value payload = fnd::Value::dictionary();
    payload["lastPosition"] = double(position);
    if (item->mediaInfo()) {
        if (const OVValue* value = item->mediaInfo()->property(kOVPropertyDuration); value && value->isNumber())
            payload["duration"] = value->plain();
    }
    writeAsync({kEntryTypeLastPosition, itemId, std::move(payload), item, false, {kEntryTypeLastPosition}},
               std::move(done));
}

// The mark has no payload; that the entry exists is the information. It supersedes both an earlier
// mark and a kEntryTypeNew entry, and removePlaybackEntryForItem() does the reverse, so testing
// for the played type alone is enough to tell the state.
void OVSharedDataManager::addPlaybackEntryForItem(const Item& item, DoneBlock done)
{
    if (!item) return;
    Id itemId = item->identifierForPlaybackState();
    if (!haveItemId(itemId, "Played mark")) return;
    writeAsync({kEntryTypePlayed, itemId, std::nullopt, item, false, {kEntryTypePlayed, kEntryTypeNew}}, std::move(done));
}

void OVSharedDataManager::removePlaybackEntryForItem(const Item& item, DoneBlock done)
{
    if (!item) return;
    Id itemId = item->identifierForPlaybackState();
    if (!haveItemId(itemId, "Played mark removal")) return;
    writeAsync({kEntryTypeNew, itemId, std::nullopt, item, false, {kEntryTypeNew, kEntryTypePlayed}}, std::move(done));
}

bool OVSharedDataManager::hasPlaybackEntryForItem(const Item& item)
{
    if (!item) return false;
    // Tests found and not the payload, which is null for played marks.
    return newestEntry(kEntryTypePlayed, item->identifierForPlaybackState(), item).found;
}

// --- history ---

std::shared_ptr<const OVSharedDataManager::PathPayload> OVSharedDataManager::pathPayloadOf(std::string_view text)
{
    // The text itself is the key, so an answer does not go stale when the store changes and no
    // change count is needed. Text that cannot be read is remembered as null and not parsed again.
    // Parsing happens outside the lock, so two threads may parse the same text, and the first
    // result stays in the map.
    ReadCache& cache = *readCache_;
    {
        std::lock_guard lock(cache.payloadMutex);
        if (auto known = cache.payloads.find(text); known != cache.payloads.end()) return known->second;
    }
    std::shared_ptr<const PathPayload> read;
    if (auto payload = payloadOf(text))
        read = std::make_shared<const PathPayload>(
            PathPayload{textOf(payload->find("itemId")), OVItemPath::deJSONize((*payload)["path"])});
    std::lock_guard lock(cache.payloadMutex);
    // Clearing does not harm rows already handed out, since they share ownership of what they use.
    if (cache.payloads.size() >= ReadCache::kMaxPayloads) cache.payloads.clear();
    cache.payloads.emplace(std::string(text), read);
    return read;
}

// The entry is filed under the id of the path's item segment, while the playback identifier
// travels in the payload. removeHistoryEntryForItem() derives its id from the path in the same way
// and so reaches the same entry.
void OVSharedDataManager::addHistoryEntryForItem(const Item& item, const std::shared_ptr<OVItemPath>& path,
                                                 DoneBlock done)
{
    if (!item || !path) {
        fnd::Console::log(
            "\n\n\n[OVSharedDataStore addHistoryEntryForItem] - item or path is nil. This is not supposed to "
            "happen!\n\n\n");
        return;
    }
    Id playbackId = item->identifierForPlaybackState();
    if (!playbackId) {
        fnd::Console::log(
            "\n\n\n[OVSharedDataStore addHistoryEntryForItem] - identifierForPlaybackState is nil. This is not "
            "supposed to happen!\n\n\n");
        return;
    }
    // History belongs to the current server: the Write below carries no item, so ids recorded on
    // the item play no part, and lastPathEntries() reads with the current ids as well.
    if (!valid()) return;
    Id itemId = itemSegmentId(path);
    if (!haveItemId(itemId, "History entry")) return;
    fnd::Value payload = fnd::Value::dictionary();
    payload["path"] = path->JSONize();
    payload["itemId"] = *playbackId;
    writeAsync({kEntryTypeHistory, itemId, std::move(payload), nullptr, false, {kEntryTypeHistory}},
               std::move(done));
}

template <class Item, class Make>
std::optional<std::vector<std::shared_ptr<Item>>> OVSharedDataManager::lastPathEntries(int32_t type, int32_t count,
                                                                                     Make make)
{
    // No value means that there is no connection or user to ask for; an empty list means that
    // nothing readable is stored.
    if (!valid()) return std::nullopt;
    const Id connection = connectionId(nullptr), user = userId(nullptr);
    std::vector<std::shared_ptr<Item>> items;
    // Each payload is read straight from its row: a page of the list makes no entry objects.
    store()->executeInTransaction([&](OVSharedDataStoreTransaction& transaction) {
        // Starting empty inside the block keeps rows from being listed twice should the block be
        // run more than once.
        items.clear();
        transaction.visitPayloadsForConnectionId(
            connection, user, type, count, [&](uint64_t timestamp, std::string_view text) {
                // The text is a view handed in for this row; pathPayloadOf() copies what it keeps.
                // A row that cannot be read is skipped, so the list may be shorter than the number
                // asked for.
                auto payload = pathPayloadOf(text);
                if (!payload) return;
                items.push_back(make(*payload, ovFromUnixEpochMicroseconds(int64_t(timestamp))));
            });
    });
    return items;
}

std::optional<std::vector<std::shared_ptr<OVHistoryItem>>> OVSharedDataManager::lastHistoryEntries(int32_t count)
{
    return lastPathEntries<OVHistoryItem>(kEntryTypeHistory, count, [](const PathPayload& payload, auto when) {
        return std::make_shared<OVHistoryItem>(payload.itemId, payload.path, when);
    });
}

// Files a removal entry under the same item id as the history entry. It supersedes that entry and
// any earlier removal of the item, so repeated removals do not pile up.
void OVSharedDataManager::removeHistoryEntryForItem(const OVHistoryItem& item)
{
    if (!valid()) return;
    Id itemId = itemSegmentId(item.path());
    if (!haveItemId(itemId, "History removal")) return;
    writeSync({kEntryTypeHistoryRemove, itemId, std::nullopt, nullptr, false,
               {kEntryTypeHistory, kEntryTypeHistoryRemove}});
}

void OVSharedDataManager::removeAllHistoryEntries()
{
    if (!valid()) return;
    // The item id is left out on purpose, so the entry supersedes the listed types for every item.
    // The single removals and earlier clearings are listed too, because this one entry covers
    // them.
    writeSync({kEntryTypeHistoryClear, std::nullopt, std::nullopt, nullptr, false,
               {kEntryTypeHistory, kEntryTypeHistoryRemove, kEntryTypeHistoryClear}});
}

// Filed under the last folder of the path, so visiting a folder again replaces its earlier entry.
// The payload has no item id, and OVVisitedItem is made from the path and the date alone.
void OVSharedDataManager::addVisitedItemEntryForPath(const std::shared_ptr<OVItemPath>& path, DoneBlock done)
{
    if (!valid() || !path) return;
    Id itemId = lastFolderSegmentId(path);
    if (!haveItemId(itemId, "Visited folder")) return;
    fnd::Value payload = fnd::Value::dictionary();
    payload["path"] = path->JSONize();
    writeAsync({kEntryTypeVisited, itemId, std::move(payload), nullptr, false, {kEntryTypeVisited}},
               std::move(done));
}

std::optional<std::vector<std::shared_ptr<OVVisitedItem>>> OVSharedDataManager::lastVisitedItemEntries(int32_t count)
{
    return lastPathEntries<OVVisitedItem>(kEntryTypeVisited, count, [](const PathPayload& payload, auto when) {
        return std::make_shared<OVVisitedItem>(payload.path, when);
    });
}

std::shared_ptr<OVItemPath> OVSharedDataManager::itemPathForVisitedItemEntryFolder(const std::string& folderItemId)
{
    if (!valid()) return nullptr;
    // The folder id has to be that of a path's last folder segment, as
    // addVisitedItemEntryForPath() files it. This lookup reads the store each time and does not
    // use the cached answers.
    auto payload = payloadOf(entryWithType(kEntryTypeVisited, folderItemId, connectionId(nullptr), userId(nullptr)));
    if (!payload) return nullptr;
    return OVItemPath::deJSONize((*payload)["path"]);
}

void OVSharedDataManager::removeVisitedItemEntryForItem(const OVVisitedItem& item)
{
    if (!valid()) return;
    // Must pick the same segment as addVisitedItemEntryForPath(); with another segment's id the
    // removal would leave the visited entry standing.
    Id itemId = lastFolderSegmentId(item.path());
    if (!haveItemId(itemId, "Visited folder removal")) return;
    writeSync({kEntryTypeVisitedRemove, itemId, std::nullopt, nullptr, false,
               {kEntryTypeVisited, kEntryTypeVisitedRemove}});
}

void OVSharedDataManager::removeAllVisitedItemEntries()
{
    if (!valid()) return;
    // Clears by leaving out the item id, as removeAllHistoryEntries() does, but names only the
    // visited types, so the history stays.
    writeSync({kEntryTypeVisitedClear, std::nullopt, std::nullopt, nullptr, false,
               {kEntryTypeVisited, kEntryTypeVisitedRemove, kEntryTypeVisitedClear}});
}
