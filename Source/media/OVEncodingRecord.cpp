#include "Source/media/OVEncodingRecord.h"

std::shared_ptr<OVEncodingRecord> OVEncodingRecord::recordWithCode(std::string code, std::string name,
                                                                   std::string description)
{
    return std::make_shared<OVEncodingRecord>(std::move(code), std::move(name), std::move(description));
}
