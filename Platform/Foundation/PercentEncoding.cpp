#include "Platform/Foundation/PercentEncoding.h"

namespace fnd {

std::string percentEncoded(std::string_view text, std::string_view alsoKept)
{
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        const bool kept = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                          c == '.' || c == '_' || c == '~' || (c && alsoKept.find(char(c)) != std::string_view::npos);
        if (kept) {
            out += char(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

}  // namespace fnd
