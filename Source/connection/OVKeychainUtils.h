#pragma once
// Generic-password items of the keychain by user name, service and type, with one
// process-wide read cache in front: a repeated read of the same item costs a map lookup.
// Every store and every delete empties the cache, and so does any other change of the
// keychain underneath.
//
// Failures are errors of the domain "OVKeychainUtilsErrorDomain" without a message: -2000 for
// a missing argument, -1999 when an item's data could not be read, else the keychain status.
// A missing item is no error for a read. Arguments given as nullopt are "missing"; the empty
// text is a real value (the account of a server without user names). Thread-safe.

#include "Platform/Foundation/Error.h"
#include "Platform/Foundation/Object.h"

#include <cstdint>
#include <optional>
#include <string>

class OVKeychainUtils : public fnd::Object {
public:
    const char* className() const override { return "OVKeychainUtils"; }

    // "<user name>-----<service>----<type as a decimal number>"; a missing text reads "(null)".
    static std::string keychainCacheKeyForUserName(const std::optional<std::string>& userName,
                                                   const std::optional<std::string>& serviceName, uint32_t type);

    // The password text, or nullopt: when there is no such item (no error), or on failure
    // (with the error). The answer, absent included, is cached even after a failure.
    static std::optional<std::string> getPasswordForUserName(const std::optional<std::string>& userName,
                                                             const std::optional<std::string>& serviceName,
                                                             uint32_t type, fnd::ErrorPtr* error = nullptr);

    // Adds the item, or, with `updateExisting`, gives an existing one the new password (no
    // write when it is unchanged). An existing item is left alone without `updateExisting`.
    static bool storeUserName(const std::optional<std::string>& userName, const std::optional<std::string>& password,
                              const std::optional<std::string>& serviceName, uint32_t type, bool updateExisting,
                              fnd::ErrorPtr* error = nullptr);

    // The items of one user name, service and type.
    static bool deleteItemForUserName(const std::optional<std::string>& userName,
                                      const std::optional<std::string>& serviceName, uint32_t type,
                                      fnd::ErrorPtr* error = nullptr);
    // Every item of one service and type.
    static bool deleteItemsForServiceName(const std::optional<std::string>& serviceName, uint32_t type,
                                          fnd::ErrorPtr* error = nullptr);
    // Every item of one type.
    static bool deleteItemsOfType(uint32_t type, fnd::ErrorPtr* error = nullptr);

    // Empties the read cache.
    static void resetCacheForTesting();
};
