// fuzz-link: app_downloads
// The credentials read back from the URL a stopped transfer recorded (it comes from the state
// file): any text gives credentials, never a crash; escaping a value and reading it back gives
// the value again.

#include "Source/downloads/OVDownloadManager.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    auto credentials = OVDownloadManager::credentialsFromURL(text);
    if (!credentials) std::abort();
    auto back = OVDownloadManager::credentialsFromURL("https://h:1/itemDownload?userName=" +
                                                      OVDownloadManager::escapeQueryValue(text) + "&password=x");
    if (!text.empty() && back->userName() != text) std::abort();
    if (back->password() != "x") std::abort();
    return 0;
}
