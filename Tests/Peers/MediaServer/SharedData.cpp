/*
 * Keeps each user's saved entries and the newest timestamp per client under one mutex, and answers
 * the two JSON methods that read and write them. A save is checked as a whole, stored entry by
 * entry and then published: the timestamps are gathered into one JSON object, handed to the
 * publisher, and the version that comes back is remembered. The publisher runs with mutex_
 * released but publishMutex_ held, so it may read this object but must not start another
 * publication on its own thread.
 */
#include "Tests/Peers/MediaServer/SharedData.h"

#include "Tests/Peers/MediaServer/Locked.h"

#include <algorithm>

namespace peers {

namespace {

// The fields that tell one entry from another: the same entry saved again is not kept twice.
bool sameEntry(const Json::Value& a, const Json::Value& b)
{
    // Timestamps are compared as numbers because Json::Value equality also compares the stored
    // type: a signed 5 and an unsigned 5 would count as different.
    return a["clientId"] == b["clientId"] && a["timestamp"].asUInt64() == b["timestamp"].asUInt64() &&
           a["type"] == b["type"] && a["itemId"] == b["itemId"];
}

bool validEntry(const Json::Value& entry)
{
    return entry.isObject() && entry["userId"].isString() && entry["clientId"].isString() &&
           (entry["timestamp"].isUInt64() || entry["timestamp"].isUInt()) && entry["type"].isInt();
}

}  // namespace

void SharedData::setPublisher(Publisher publisher) { setLocked(mutex_, publisher_, std::move(publisher)); }

void SharedData::setPublishing(bool on) { setLocked(mutex_, publishing_, on); }

void SharedData::setAnsweredVersionOffset(int64_t offset) { setLocked(mutex_, answeredOffset_, offset); }

void SharedData::setCutRule(CutRule rule) { setLocked(mutex_, cut_, std::move(rule)); }

// The caller holds mutex_. A copy leaves both maps untouched, since its timestamp was counted when
// it first arrived.
bool SharedData::storeEntry(const std::string& userId, Json::Value entry)
{
    auto& list = entries_[userId];
    for (const auto& existing : list)
        if (sameEntry(existing, entry)) return false;
    const std::string client = entry["clientId"].asString();
    const uint64_t timestamp = entry["timestamp"].asUInt64();
    uint64_t& newest = newest_[userId][client];
    // Entries may arrive out of order: a 5 stored after a 9 leaves the newest at 9.
    newest = std::max(newest, timestamp);
    list.push_back(std::move(entry));
    return true;
}

void SharedData::add(const std::string& userId, Json::Value entry)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The argument wins over a "userId" already in the entry, so the entry agrees with the
        // list it is kept in.
        entry["userId"] = userId;
        storeEntry(userId, std::move(entry));
    }
    // Outside the block above, because publish locks mutex_ itself and the mutex is not recursive.
    // It runs even when the entry was a copy.
    publish();
}

Json::Value SharedData::sharedServerState() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    Json::Value state(Json::objectValue);
    for (const auto& [user, clients] : newest_) {
        Json::Value perClient(Json::objectValue);
        for (const auto& [client, timestamp] : clients) perClient[client] = Json::UInt64(timestamp);
        state[user] = perClient;
    }
    return state;
}

std::vector<Json::Value> SharedData::entries(const std::string& userId) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = entries_.find(userId);
    return it == entries_.end() ? std::vector<Json::Value>{} : it->second;
}

int64_t SharedData::lastPublishedVersion() const { return lockedCopy(mutex_, published_); }

size_t SharedData::saveCalls() const { return lockedCopy(mutex_, saveCalls_); }

int64_t SharedData::publish()
{
    // One publication at a time, each with the state as it stands when its version is taken: saves
    // answered on two threads at once never publish the older state at the newer version.
    std::lock_guard<std::mutex> one(publishMutex_);
    Publisher publisher;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!publishing_) return published_ + 1;  // a version that is not reached until something else publishes
        publisher = publisher_;
    }
    Json::Value changed(Json::objectValue);
    // Taken only once publishMutex_ is held, and with mutex_ free, since sharedServerState locks
    // it.
    changed["SharedServerState"] = sharedServerState();
    int64_t version;
    if (publisher) {
        version = publisher(changed);
    } else {
        std::lock_guard<std::mutex> lock(mutex_);
        version = ++ownVersion_;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    // The maximum keeps the remembered version from going back if a publisher returns a lower one.
    published_ = std::max(published_, version);
    return version;
}

JsonAnswer SharedData::getEntries(const Json::Value& params)
{
    if (!params.isObject() || !params["userId"].isString() || !params["from"].isObject())
        return JsonAnswer::error(kServerErrorMalformed, "Invalid parameters");
    CutRule cut;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Copied out so that the rule is called without the mutex. A read stores nothing, so both
        // kinds of cut simply close the call.
        cut = cut_;
    }
    if (cut && cut("getSharedDataEntries") != Cut::None) return JsonAnswer::close();

    std::vector<Json::Value> found;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = entries_.find(params["userId"].asString());
        if (it != entries_.end()) {
            const Json::Value& from = params["from"];
            for (const auto& entry : it->second) {
                const std::string client = entry["clientId"].asString();
                // A client without a mark, or whose mark is no unsigned number, contributes
                // nothing rather than everything.
                if (!from.isMember(client)) continue;
                const Json::Value& mark = from[client];
                if (!mark.isUInt64() && !mark.isUInt()) continue;
                // Strictly newer: with a mark of 100, entries at 100 and 101 give only the one at
                // 101.
                if (entry["timestamp"].asUInt64() > mark.asUInt64()) found.push_back(entry);
            }
        }
    }
    // Entries are kept in order of arrival, so they are sorted here; the stable sort leaves equal
    // timestamps in that order.
    std::stable_sort(found.begin(), found.end(), [](const Json::Value& a, const Json::Value& b) {
        return a["timestamp"].asUInt64() < b["timestamp"].asUInt64();
    });
    Json::Value result(Json::arrayValue);
    for (auto& entry : found) result.append(std::move(entry));
    return JsonAnswer::withResult(std::move(result));
}

JsonAnswer SharedData::saveEntries(const Json::Value& params)
{
    if (!params.isArray()) return JsonAnswer::error(kServerErrorMalformed, "Invalid parameters");
    // The whole batch is checked before anything is stored, so one bad entry rejects it without a
    // partial save. Rejected calls are not counted either.
    for (const auto& entry : params)
        if (!validEntry(entry)) return JsonAnswer::error(kServerErrorMalformed, "Invalid parameters");
    Cut where = Cut::None;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++saveCalls_;
        // The rule runs with mutex_ held here, so it must not call back into this object.
        if (cut_) where = cut_("saveSharedDataEntries");
    }
    if (where == Cut::BeforeStore) return JsonAnswer::close();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const auto& entry : params) storeEntry(entry["userId"].asString(), entry);
    }
    const int64_t version = publish();
    // By now the entries are stored and their state published; only the answer is lost, and a
    // client that repeats the save adds no copies.
    if (where == Cut::AfterStore) return JsonAnswer::close();
    int64_t offset;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        offset = answeredOffset_;
    }
    Json::Value result(Json::objectValue);
    // Only the answer is shifted: version 5 with an offset of -2 answers 3, while
    // lastPublishedVersion stays at 5.
    result["managerStateVersion"] = Json::Int64(version + offset);
    return JsonAnswer::withResult(std::move(result));
}

void installSharedDataMethods(MediaServer& server, std::shared_ptr<SharedData> data)
{
    server.handleMethod("getSharedDataEntries", [data](const JsonCall& call) { return data->getEntries(call.params); });
    server.handleMethod("saveSharedDataEntries",
                        [data](const JsonCall& call) { return data->saveEntries(call.params); });
}

}  // namespace peers
