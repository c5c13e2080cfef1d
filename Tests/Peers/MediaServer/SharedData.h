#pragma once
// The media server's shared-data store: per user, every entry the clients saved, as received, and for each
// client the newest timestamp it holds from that client ("SharedServerState": {userId: {clientId: µs}}),
// which is published through the manager state at a new version after every save.
//
// "getSharedDataEntries" {"userId", "from": {clientId: mark}} answers, oldest first, the user's entries of
// those clients newer than their marks. "saveSharedDataEntries" [entry, ...] stores each entry under its
// "userId" (an entry saved twice, same client, timestamp, type and item, is kept once) and answers
// {"managerStateVersion": the version at which the new state is published}.
//
// Misbehaviour for tests: the publication can be withheld, the answered version lowered, and calls cut (before
// or after the entries are stored) by a test-supplied rule.

#include "Tests/Peers/MediaServer/MediaServer.h"

#include <json/value.h>

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace peers {

class SharedData {
public:
    // Publishes the changed keys of the manager state at a new version and returns that version.
    using Publisher = std::function<int64_t(const Json::Value& changedKeys)>;
    // Where a call of a shared-data method is cut: not at all, before anything is stored (the request is lost)
    // or after (the answer is lost).
    enum class Cut { None, BeforeStore, AfterStore };
    using CutRule = std::function<Cut(const std::string& method)>;

    // Without a publisher the versions count up from 1 on their own.
    void setPublisher(Publisher publisher);
    // Saves store but publish nothing (the answered version is never reached) while off.
    void setPublishing(bool on);
    // Added to the version a save answers (negative: a version below the published one).
    void setAnsweredVersionOffset(int64_t offset);
    void setCutRule(CutRule rule);

    // Seeds an entry of a client as if that client had saved it, and publishes.
    void add(const std::string& userId, Json::Value entry);

    // {userId: {clientId: newest timestamp}}.
    Json::Value sharedServerState() const;
    // The entries of a user, in the order they arrived.
    std::vector<Json::Value> entries(const std::string& userId) const;
    int64_t lastPublishedVersion() const;
    size_t saveCalls() const;

    JsonAnswer getEntries(const Json::Value& params);
    JsonAnswer saveEntries(const Json::Value& params);

private:
    bool storeEntry(const std::string& userId, Json::Value entry);  // false: a copy was there already
    int64_t publish();  // the mutex is not held

    std::mutex publishMutex_;  // held across a publication, taken before mutex_
    mutable std::mutex mutex_;
    std::map<std::string, std::vector<Json::Value>> entries_;                 // user -> entries
    std::map<std::string, std::map<std::string, uint64_t>> newest_;           // user -> client -> timestamp
    Publisher publisher_;
    bool publishing_ = true;
    int64_t ownVersion_ = 0;
    int64_t published_ = 0;
    int64_t answeredOffset_ = 0;
    CutRule cut_;
    size_t saveCalls_ = 0;
};

// Installs "getSharedDataEntries" and "saveSharedDataEntries" on the server, answered from `data`.
void installSharedDataMethods(MediaServer& server, std::shared_ptr<SharedData> data);

}  // namespace peers
