#pragma once
// The text encodings offered for external subtitle files (44 rows; the first is autodetection).

#include <memory>
#include <string>
#include <vector>

#include "Source/media/OVEncodingRecord.h"

class OVEncoding {
public:
    static std::string encodingCodeForAutodetect();  // "AUTO"
    static const std::vector<std::shared_ptr<OVEncodingRecord>>& allEncodings();
    static std::vector<std::string> allEncodingCodes();
    // The name or description of the row whose code equals the upper-cased code; the code itself when none.
    static std::string encodingNameForCode(const std::string& code);
    static std::string encodingDescriptionForCode(const std::string& code);
};
