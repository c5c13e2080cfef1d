// The playback records of the saved cast queue: JSON text read back from a file, one record per
// dictionary. Any bytes give records or nothing, and a record written again reads back the same.
// fuzz-link: platform_foundation app_media app_playback
#include "Platform/Foundation/Json.h"
#include "Source/playback/OVPlayerItem.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    auto parsed = fnd::Json::parse(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!parsed) return 0;
    fnd::Value::Array one{*parsed};
    const auto& list = parsed->isArray() ? parsed->asArray() : one;
    for (const auto& element : list) {
        auto record = OVPlayerItem::deJSONize(element);
        if (!record) std::abort();
        auto written = record->JSONize(true);
        auto again = OVPlayerItem::deJSONize(written);
        auto same = [](double a, double b) { return a == b || (a != a && b != b); };
        if (again->itemType() != record->itemType() || again->url() != record->url() ||
            again->playbackId() != record->playbackId() || !same(again->segmentLength(), record->segmentLength()))
            std::abort();
    }
    return 0;
}
