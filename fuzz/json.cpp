// The JSON reader (server answers, stored JSON): any bytes give a value or an error, and what it reads
// writes back to text that reads again.
// fuzz-link: platform_foundation
#include "Platform/Foundation/Json.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (bool fragments : {false, true}) {
        std::string error;
        auto value = fnd::Json::parse(text, &error, fragments);
        if (!value) continue;
        const std::string written = fnd::Json::write(*value);
        auto again = fnd::Json::parse(written, &error, true);
        if (!again) std::abort();
        fnd::Json::write(*value, true);
    }
    return 0;
}
