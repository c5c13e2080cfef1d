/*
 * Escapes text byte by byte, so a multi-byte UTF-8 character becomes several escapes;
 * percentEncoded() supplies the keep rule and percentEncodedWhere() does the writing.
 */
#include "Platform/Foundation/PercentEncoding.h"

namespace fnd {

std::string percentEncodedWhere(std::string_view text, const std::function<bool(size_t, unsigned char)>& kept)
{
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (kept(i, c)) {
            out += char(c);
        } else {
            out += '%';
            // High nibble first: '/' is 0x2F, so indexes 2 and 15 give "%2F".
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::string percentEncoded(std::string_view text, std::string_view alsoKept)
{
    return percentEncodedWhere(text, [alsoKept](size_t, unsigned char c) {
        // A zero byte is escaped even if alsoKept contains one.
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
               c == '_' || c == '~' || (c && alsoKept.find(char(c)) != std::string_view::npos);
    });
}

}  // namespace fnd
