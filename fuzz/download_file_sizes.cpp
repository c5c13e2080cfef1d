// What the download engine reads while a file is still converting: a "getFileSizes" result and
// the conversion state of a manager state, in both its forms. Any JSON gives a value or nothing;
// an estimate is never negative.
// fuzz-link: app_downloads
#include "Platform/Foundation/Json.h"
#include "Source/downloads/OVDownloadManager.h"
#include "Source/media/OVConversionState.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    auto json = fnd::Json::parse(std::string_view(reinterpret_cast<const char*>(data), size), nullptr, true);
    if (!json) return 0;
    const auto sizes = OVDownloadManager::fileSizesFromResult(*json);
    if (!json->isDictionary() && !sizes.empty()) std::abort();
    if (json->isDictionary() && sizes.size() != json->asDictionary().size()) std::abort();

    for (const char* key : {"ConversionState.state", "ConversionState"}) {
        auto state = OVConversionState::deJSONizeState((*json)[key], fnd::Value(), fnd::Value());
        if (!state) continue;
        auto estimate = OVDownloadManager::estimatedSizeFromConversionState(*state);
        if (estimate && *estimate < 0) std::abort();
    }
    return 0;
}
