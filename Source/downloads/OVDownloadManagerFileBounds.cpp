#include "Source/downloads/OVDownloadManagerFileBounds.h"

#include "Source/downloads/OVDownloadManager.h"

#include <algorithm>

void OVDownloadManagerFileBounds::setKnownSizes(std::map<std::string, int64_t> sizes)
{
    std::erase_if(sizes, [](const auto& entry) { return entry.second <= 0; });
    std::lock_guard lock(mutex_);
    sizes_ = std::move(sizes);
}

int64_t OVDownloadManagerFileBounds::maximumFileLength(const net::Response& response) const
{
    const auto itemId = response.valueForHeaderField("X-DTR-ItemId");
    if (!itemId) return -1;
    int64_t size;
    {
        std::lock_guard lock(mutex_);
        auto it = sizes_.find(*itemId);
        if (it == sizes_.end()) return -1;
        size = it->second;
    }
    // A header that is no count adds nothing: the finished file then fails its repair anyway.
    const auto duplicates =
        OVDownloadManager::duplicateBytesFromHeader(response.valueForHeaderField("X-DTR-Duplicate-Bytes"));
    const int64_t extra = std::clamp<int64_t>(duplicates.value_or(0), 0, size);
    // Sizes near the top of the range stay in it.
    const int64_t room = INT64_MAX - size;
    return size + std::min(room, extra + kMargin);
}
