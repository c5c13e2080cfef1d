// The folder search's folding and the name sort key over any bytes a server may send as a name: always valid
// UTF-8 out, and a name always contains itself once folded.
// fuzz-link: platform_foundation app_media
#include "Platform/Foundation/Utf8.h"
#include "Source/media/OVSearchFolding.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::string folded = ovFoldForSearch(text);
    if (!fnd::isValidUtf8(folded)) std::abort();
    if (!ovFoldedTextContains(folded, folded)) std::abort();
    if (!fnd::isValidUtf8(ovCaseInsensitiveSortKey(text))) std::abort();
    return 0;
}
