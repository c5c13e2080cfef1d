// The property-list value reader (user defaults, saved files): any bytes give a value or an error, and
// what it reads writes back to a document that reads again.
// fuzz-link: platform_foundation
#include "Platform/Foundation/PropertyList.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string error;
    auto value = fnd::PropertyList::read(std::string_view(reinterpret_cast<const char*>(data), size), &error);
    if (!value) return 0;
    const std::string written = fnd::PropertyList::writeXML(*value);
    if (!fnd::PropertyList::read(written, &error)) std::abort();
    return 0;
}
