// The "loadItems" result reader over any JSON a server may send: one response per entry, items or none, never a
// crash. The same input also goes through the reader of a "listTopLevelItems" answer (an array of items, as the
// main menu reads it): at most one item per entry. The thumbnail cache is not touched (the reading alone).
// fuzz-link: platform_foundation app_media
#include "Platform/Foundation/Json.h"
#include "Source/media/OVLoadItemResponse.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    auto json = fnd::Json::parse(std::string_view(reinterpret_cast<const char*>(data), size), nullptr, true);
    if (!json) return 0;
    auto responses = OVLoadItemResponse::readResponses(*json);
    if (json->isArray() && responses.size() != json->size()) std::abort();
    for (const auto& response : responses)
        if (response->item()) Orvane_OVItem::deJSONize(response->item()->JSONize());
    const auto topLevel = Orvane_OVItem::deJSONizeItems(*json);
    if (topLevel.size() > (json->isArray() ? json->size() : 0)) std::abort();
    for (const auto& item : topLevel) (void)item->displayName();
    return 0;
}
