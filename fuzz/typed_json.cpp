// Typed JSON and the record readers built on it (items, media info, streams, item paths, fractions,
// buffers) over any JSON a server may send: a record or an error, never both, never a crash.
// fuzz-link: platform_foundation app_media
#include "Platform/Foundation/Json.h"
#include "Source/media/OVBuffer.h"
#include "Source/media/OVFraction.h"
#include "Source/media/OVItemPath.h"
#include "Source/media/OVJSONization.h"
#include "Source/media/OVMediaInfo.h"
#include "Source/media/OVMediaInfoStream.h"
#include "Source/media/Orvane_OVItem.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

template <typename Record>
void read(const fnd::Value& json)
{
    fnd::ErrorPtr error;
    auto record = Record::deJSONize(json, &error);
    if (bool(record) == bool(error)) std::abort();
    if (record) Record::deJSONize(record->JSONize());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    auto json = fnd::Json::parse(std::string_view(reinterpret_cast<const char*>(data), size), nullptr, true);
    if (!json) return 0;
    fnd::ErrorPtr error;
    if (auto value = ovDeJSONize(*json, &error)) ovJSONize(*value);
    read<Orvane_OVItem>(*json);
    read<OVMediaInfo>(*json);
    read<OVMediaInfoStream>(*json);
    OVFraction::deJSONize(*json);
    OVBuffer::deJSONize(*json);
    if (auto path = OVItemPath::deJSONize(*json)) OVItemPath::deJSONize(path->JSONize());
    std::vector<fnd::ErrorPtr> rejected;
    Orvane_OVItem::deJSONizeItems(*json, &rejected);
    return 0;
}
