// Base64 decoding (data in property lists, buffers in server answers, the tracker's encrypted state):
// whatever decodes encodes back to text that decodes to the same bytes.
// fuzz-link: platform_foundation app_core
#include "Platform/Foundation/Value.h"
#include "Source/core/OVDataAdditions.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (auto bytes = fnd::base64Decode(text)) {
        auto again = fnd::base64Decode(fnd::base64Encode(*bytes));
        if (!again || *again != *bytes) std::abort();
    }
    const fnd::Data bytes = ovDataFromBase64String(text);
    if (ovDataFromBase64String(ovBase64EncodedString(bytes)) != bytes) std::abort();
    return 0;
}
