#include "Source/media/OVSortOptions.h"

#include "Source/media/OVSharedDataManager.h"

std::shared_ptr<OVSortOptions> OVSortOptions::sortOptionsForItemId(const std::string& itemId)
{
    if (auto stored = OVSharedDataManager::instance()->sortOptionsForItemId(itemId)) return stored;
    return std::make_shared<OVSortOptions>(itemId);
}

void OVSortOptions::save() { OVSharedDataManager::instance()->saveSortOptions(*this); }
