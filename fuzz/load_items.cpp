// The "loadItems" result reader over any JSON a server may send: one response per entry, items or none, never a
// crash. The thumbnail cache is not touched (the reading alone).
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
    return 0;
}
