#include "Source/connection/OVKeychainUtils.h"

#include "Platform/Security/Keychain.h"
#include "Server/Foundation/String.h"
#include "Source/connection/OVError.h"

#include <map>
#include <mutex>

namespace {

// The read cache: key text -> password, or nullopt for an item known to be absent. It is
// valid for one keychain generation only, so a change made beside this class (or a new
// sandbox home) is never hidden by it.
struct Cache {
    std::mutex mutex;
    std::map<std::string, std::optional<std::string>> entries;
    uint64_t generation = 0;
};

Cache& cache()
{
    static Cache c;
    return c;
}

// Under the cache's lock: drops everything when the keychain changed since it was filled.
void syncGeneration(Cache& c)
{
    uint64_t now = sec::Keychain::shared().generation();
    if (now != c.generation) {
        c.entries.clear();
        c.generation = now;
    }
}

void emptyCache()
{
    Cache& c = cache();
    std::lock_guard lock(c.mutex);
    c.entries.clear();
}

void report(fnd::ErrorPtr* error, int64_t code)
{
    if (error) *error = ovKeychainError(code);
}

void clearError(fnd::ErrorPtr* error)
{
    if (error) *error = nullptr;
}

sec::KeychainQuery itemQuery(const std::string& userName, const std::string& serviceName, uint32_t type)
{
    sec::KeychainQuery q;
    q.account = userName;
    q.service = serviceName;
    q.type = type;
    return q;
}

// The keychain read without the cache: the password, or nullopt with `code` set to 0 (absent)
// or to the failure.
std::optional<std::string> readItem(const std::string& userName, const std::string& serviceName, uint32_t type,
                                    int64_t& code)
{
    code = 0;
    auto query = itemQuery(userName, serviceName, type);
    auto& keychain = sec::Keychain::shared();
    sec::Status status = keychain.copyAttributes(query, nullptr);
    if (status == sec::kStatusItemNotFound) return std::nullopt;
    if (status != sec::kStatusSuccess) {
        code = status;
        return std::nullopt;
    }
    fnd::Data data;
    status = keychain.copyData(query, &data);
    if (status == sec::kStatusItemNotFound) {
        code = kOVKeychainErrorNoPasswordData;
        return std::nullopt;
    }
    if (status != sec::kStatusSuccess) {
        code = status;
        return std::nullopt;
    }
    // Bytes that are no UTF-8 text give no password text at all.
    std::string text(data.begin(), data.end());
    if (!Orvane::Foundation::String::isValidUTF8(text)) {
        code = kOVKeychainErrorNoPasswordData;
        return std::nullopt;
    }
    return text;
}

fnd::Data bytesOf(const std::string& text) { return fnd::Data(text.begin(), text.end()); }

bool finishDelete(sec::Status status, fnd::ErrorPtr* error)
{
    if (status == sec::kStatusSuccess) {
        clearError(error);
        return true;
    }
    report(error, status);
    return false;
}

}  // namespace

std::string OVKeychainUtils::keychainCacheKeyForUserName(const std::optional<std::string>& userName,
                                                         const std::optional<std::string>& serviceName,
                                                         uint32_t type)
{
    return (userName ? *userName : "(null)") + "-----" + (serviceName ? *serviceName : "(null)") + "----" +
           std::to_string(int32_t(type));
}

std::optional<std::string> OVKeychainUtils::getPasswordForUserName(const std::optional<std::string>& userName,
                                                                   const std::optional<std::string>& serviceName,
                                                                   uint32_t type, fnd::ErrorPtr* error)
{
    clearError(error);
    std::string key = keychainCacheKeyForUserName(userName, serviceName, type);
    Cache& c = cache();
    {
        std::lock_guard lock(c.mutex);
        syncGeneration(c);
        if (auto it = c.entries.find(key); it != c.entries.end()) return it->second;
    }
    if (!userName || !serviceName) {
        report(error, kOVKeychainErrorMissingArgument);
        return std::nullopt;
    }
    // Read under the cache's lock so that a concurrent store cannot slip in between the read
    // and the caching of its answer.
    std::lock_guard lock(c.mutex);
    syncGeneration(c);
    int64_t code = 0;
    auto password = readItem(*userName, *serviceName, type, code);
    if (code != 0) report(error, code);
    // Reading never writes, so the generation is still the one the entry belongs to.
    c.entries[key] = password;
    return password;
}

bool OVKeychainUtils::storeUserName(const std::optional<std::string>& userName,
                                    const std::optional<std::string>& password,
                                    const std::optional<std::string>& serviceName, uint32_t type,
                                    bool updateExisting, fnd::ErrorPtr* error)
{
    clearError(error);
    if (!userName || !password || !serviceName) {
        report(error, kOVKeychainErrorMissingArgument);
        return false;
    }
    // Read the keychain itself, not the cache: a cached absence may stand for an earlier failed
    // read, and adding over an item that is really there would fail as a duplicate forever.
    emptyCache();
    fnd::ErrorPtr readError;
    auto existing = getPasswordForUserName(userName, serviceName, type, &readError);
    emptyCache();
    int64_t code = readError ? readError->code : 0;
    if (code == kOVKeychainErrorNoPasswordData) {
        // An item without readable data is replaced.
        fnd::ErrorPtr deleteError;
        deleteItemForUserName(userName, serviceName, type, &deleteError);
        code = deleteError ? deleteError->code : 0;
    }
    if (code != 0) {
        report(error, code);
        return false;
    }
    auto& keychain = sec::Keychain::shared();
    sec::Status status = sec::kStatusSuccess;
    if (!existing) {
        sec::GenericPassword item;
        item.service = *serviceName;
        item.account = *userName;
        item.label = *serviceName;
        item.type = type;
        item.value = bytesOf(*password);
        status = keychain.add(item);
    } else if (updateExisting && *existing != *password) {
        sec::KeychainQuery q = itemQuery(*userName, *serviceName, type);
        q.label = *serviceName;
        status = keychain.update(q, bytesOf(*password));
    }
    emptyCache();
    if (status != sec::kStatusSuccess) {
        report(error, status);
        return false;
    }
    return true;
}

bool OVKeychainUtils::deleteItemForUserName(const std::optional<std::string>& userName,
                                            const std::optional<std::string>& serviceName, uint32_t type,
                                            fnd::ErrorPtr* error)
{
    emptyCache();
    if (!userName || !serviceName) {
        report(error, kOVKeychainErrorMissingArgument);
        return false;
    }
    return finishDelete(sec::Keychain::shared().remove(itemQuery(*userName, *serviceName, type)), error);
}

bool OVKeychainUtils::deleteItemsForServiceName(const std::optional<std::string>& serviceName, uint32_t type,
                                                fnd::ErrorPtr* error)
{
    emptyCache();
    if (!serviceName) {
        report(error, kOVKeychainErrorMissingArgument);
        return false;
    }
    sec::KeychainQuery q;
    q.service = *serviceName;
    q.type = type;
    return finishDelete(sec::Keychain::shared().remove(q), error);
}

bool OVKeychainUtils::deleteItemsOfType(uint32_t type, fnd::ErrorPtr* error)
{
    emptyCache();
    sec::KeychainQuery q;
    q.type = type;
    return finishDelete(sec::Keychain::shared().remove(q), error);
}

void OVKeychainUtils::resetCacheForTesting() { emptyCache(); }
