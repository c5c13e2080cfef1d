/*
 * Holds the encoding names as file-local strings and publishes them through a table of pointers in
 * the order the header gives.
 */
#include "Server/Foundation/EncodingNames.h"

namespace Orvane::Foundation {

namespace {
const String utf8Name("UTF-8");
const String utf16Name("UTF-16");
const String utf16NativeName("UTF-16NE");
const String utf32Name("UTF-32");
const String utf32NativeName("UTF-32NE");
} // namespace

const String* const encodingNames[encodingNameCount] = {
    &utf8Name, &utf16Name, &utf16NativeName, &utf32Name, &utf32NativeName,
};

} // namespace Orvane::Foundation
