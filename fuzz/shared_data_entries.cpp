// The shared-data entries a server sends ("getSharedDataEntries" results): any JSON gives entries or none,
// never a crash, and an entry read back from its own JSON form is the same entry.
// fuzz-link: platform_foundation app_media
#include "Platform/Foundation/Json.h"
#include "Source/media/OVSharedDataStoreEntry.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    auto json = fnd::Json::parse(std::string_view(reinterpret_cast<const char*>(data), size), nullptr, true);
    if (!json) return 0;
    fnd::Value::Array objects = json->isArray() ? json->asArray() : fnd::Value::Array{*json};
    for (const fnd::Value& object : objects) {
        auto entry = OVSharedDataStoreEntry::deJSONize(object);
        const fnd::Value form = entry->JSONize();
        auto again = OVSharedDataStoreEntry::deJSONize(form);
        if (!(again->JSONize() == form)) std::abort();
        entry->description();
    }
    return 0;
}
