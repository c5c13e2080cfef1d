#include "Source/media/OVSortOptions.h"

std::shared_ptr<OVSortOptions> OVSortOptions::sortOptionsForItemId(const std::string& itemId)
{
    return std::make_shared<OVSortOptions>(itemId);
}

void OVSortOptions::save() {}
