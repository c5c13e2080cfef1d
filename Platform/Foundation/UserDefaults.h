// Preferences: a dictionary of property-list values kept in Library/Preferences/<bundle identifier>.plist.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "Platform/Foundation/Value.h"

namespace fnd {

class UserDefaults {
public:
    // The application's store, made on first use (thread-safe).
    static UserDefaults& standard();
    // Drops the store behind standard(): the next call re-reads the file of the current home. References to the
    // old store stay valid (it is kept, detached).
    static void resetStandardForTesting();

    // A store in the file `path`, read now. A missing or unreadable file gives an empty store; a corrupt one is
    // renamed to "<path>.corrupt-<seconds since 1970>" (never deleted), reported on the console, and the store
    // starts empty.
    explicit UserDefaults(std::string path);
    UserDefaults(const UserDefaults&) = delete;
    UserDefaults& operator=(const UserDefaults&) = delete;

    // The stored value, else the registered default, else null. All methods are thread-safe.
    Value object(const std::string& key) const;
    // Stores the value and writes the file. Null removes the key; nulls inside containers are dropped (a
    // property list cannot hold them). A value whose arrays and dictionaries nest deeper than the file's
    // reader takes (PropertyList::kMaxDepth - 1 under the root) is refused with a console message, and
    // nothing changes.
    void set(const std::string& key, Value value);
    void remove(const std::string& key);

    bool boolForKey(const std::string& key) const;        // false when unset or not a bool or number
    int64_t integerForKey(const std::string& key) const;  // 0 when unset or not a number
    double doubleForKey(const std::string& key) const;    // 0 when unset or not a number
    std::string stringForKey(const std::string& key) const;  // "" when unset or not a string

    // The registration domain: read-only values consulted when a key is unset; never written to the file.
    // Merges with what was registered before.
    void registerDefaults(Value::Dictionary defaults);

    // Writes the file now. The store is already written after every change; false when the write failed.
    bool synchronize();

    // The registered defaults overlaid with the stored values.
    Value::Dictionary dictionaryRepresentation() const;
    const std::string& path() const { return path_; }
    // True when the file was found corrupt at load and the store started empty (whether or not it could
    // be moved aside); the moved-aside name is in the log.
    bool startedFromCorruptFile() const { return startedFromCorruptFile_; }

private:
    void load();
    bool persist();

    const std::string path_;
    mutable std::mutex mutex_;
    Value::Dictionary values_;
    Value::Dictionary registered_;
    uint64_t changeCount_ = 0;  // under mutex_
    std::mutex writeMutex_;
    uint64_t writtenCount_ = 0;  // under writeMutex_: the newest snapshot on disk
    bool startedFromCorruptFile_ = false;  // set once, in the constructor
};

}  // namespace fnd
