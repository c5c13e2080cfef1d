#pragma once
// The keychain: a private store of generic-password items (service, account, label, a
// four-character type code and the secret value bytes), kept in one file of mode 0600 in
// Library/Keychain (a folder of mode 0700), rewritten atomically after every change.
//
// An item is identified by its service and account: a second item with both the same is a
// duplicate. Every operation is thread-safe. Values are secrets (password-equivalent
// hashes): nothing here ever writes one to the console or into an error text.

#include "Platform/Foundation/Value.h"

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace sec {

using Status = int32_t;

constexpr Status kStatusSuccess = 0;
constexpr Status kStatusIO = -36;               // the store's file could not be written
constexpr Status kStatusParam = -50;            // a query that names no attribute at all
constexpr Status kStatusDuplicateItem = -25299;
constexpr Status kStatusItemNotFound = -25300;

// A four-character code as a 32-bit number, its first letter in the most significant byte.
constexpr uint32_t fourCharCode(const char (&code)[5])
{
    return (uint32_t(uint8_t(code[0])) << 24) | (uint32_t(uint8_t(code[1])) << 16) |
           (uint32_t(uint8_t(code[2])) << 8) | uint32_t(uint8_t(code[3]));
}

struct GenericPassword {
    std::string service;
    std::string account;
    std::string label;
    uint32_t type = 0;
    fnd::Data value;  // the secret

    bool operator==(const GenericPassword&) const = default;
};

// Which items an operation applies to: every attribute that is set must match exactly.
struct KeychainQuery {
    std::optional<std::string> service;
    std::optional<std::string> account;
    std::optional<std::string> label;
    std::optional<uint32_t> type;

    bool isEmpty() const { return !service && !account && !label && !type; }
    bool matches(const GenericPassword& item) const;
};

class Keychain {
public:
    // The application's keychain. It follows the sandbox home: when the home changes (as it
    // does between tests), the next operation reads the store of the new home.
    static Keychain& shared();
    // Forgets the items read so far; the next operation reads the file again.
    static void resetForTesting();

    // A new item. kStatusDuplicateItem when an item with the same service and account exists.
    Status add(const GenericPassword& item);
    // The attributes of the first matching item (its value left empty); kStatusItemNotFound
    // when none matches.
    Status copyAttributes(const KeychainQuery& query, GenericPassword* attributes);
    // The value of the first matching item.
    Status copyData(const KeychainQuery& query, fnd::Data* value);
    // Gives every matching item the new value.
    Status update(const KeychainQuery& query, const fnd::Data& value);
    // Removes every matching item.
    Status remove(const KeychainQuery& query);

    // Changes whenever the items may have changed (a write, a reset, a switch of home), so
    // that a cache in front of the store can tell it is stale. Cheap: no file access.
    uint64_t generation() const;

    // The file the items of the current home live in.
    static std::string storePath();

    Keychain() = default;
    Keychain(const Keychain&) = delete;
    Keychain& operator=(const Keychain&) = delete;

private:
    void loadIfNeeded();  // under mutex_
    Status persist(const std::vector<GenericPassword>& items);  // under mutex_

    mutable std::mutex mutex_;
    std::string loadedPath_;  // empty until read
    std::vector<GenericPassword> items_;
};

}  // namespace sec
