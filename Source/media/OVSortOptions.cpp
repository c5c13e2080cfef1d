#include "Source/media/OVSortOptions.h"

#include <atomic>

#include "Source/media/OVSharedDataManager.h"

std::shared_ptr<OVSortOptions> OVSortOptions::sortOptionsForItemId(const std::string& itemId)
{
    if (auto stored = OVSharedDataManager::instance()->sortOptionsForItemId(itemId)) return stored;
    return std::make_shared<OVSortOptions>(itemId);
}

namespace {
std::atomic<uint64_t> gSaveCount{0};
}  // namespace

uint64_t OVSortOptions::saveCount() { return gSaveCount.load(std::memory_order_relaxed); }
void OVSortOptions::noteSaved() { gSaveCount.fetch_add(1, std::memory_order_relaxed); }

void OVSortOptions::save() { OVSharedDataManager::instance()->saveSortOptions(*this); }
