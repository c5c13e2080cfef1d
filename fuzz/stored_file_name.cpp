// fuzz-link: app_downloads
// What a finished download takes from the server before it touches a file: the file name (it
// becomes part of the stored file's name) and the duplicate-bytes header. Any text gives a name
// that stays one component of the stored-files folder, is valid UTF-8 and leaves room for the
// temporary twin; any header gives a count of 0 or more, or none.

#include "Platform/Foundation/Utf8.h"
#include "Source/downloads/OVDownloadManager.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::string name = OVDownloadManager::storedFileName(text);
    if (name.find('/') != std::string::npos || name.find('\0') != std::string::npos) std::abort();
    for (unsigned char c : name)
        if (c < 0x20 || c == 0x7F) std::abort();
    if (!fnd::isValidUtf8(name)) std::abort();
    // "<40 hex digits>-" before it, "." and ".incoming" around it for the temporary twin.
    if (41 + name.size() + 10 > 255) std::abort();
    if (OVDownloadManager::storedFileName(name) != name) std::abort();  // a stored name stays as it is

    const auto n = OVDownloadManager::duplicateBytesFromHeader(text);
    if (n && *n < 0) std::abort();
    return 0;
}
