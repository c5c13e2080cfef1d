/*
 * Makes shared language records, moving the name and codes in.
 */
#include "Source/media/OVLanguageRecord.h"

std::shared_ptr<OVLanguageRecord> OVLanguageRecord::recordWithName(std::string name, std::vector<std::string> codes)
{
    return std::make_shared<OVLanguageRecord>(std::move(name), std::move(codes));
}
