// The saved connections: the "connections" list of the preferences file, as the connection manager reads it
// at start (a property list, then one record per dictionary). Any bytes give records or nothing.
// fuzz-link: platform_foundation app_connection
#include "Platform/Foundation/PropertyList.h"
#include "Source/connection/OVConnectionConfiguration.h"

#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    auto preferences = fnd::PropertyList::read(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!preferences) return 0;
    const fnd::Value& list = preferences->isDictionary() ? (*preferences)["connections"] : *preferences;
    for (const auto& element : list.asArray()) {
        if (!element.isDictionary()) continue;
        if (auto connection = OVConnectionConfiguration::fromDictionary(element)) {
            auto again = OVConnectionConfiguration::fromDictionary(connection->toDictionary());
            (void)again;
        }
    }
    return 0;
}
