#include "Platform/Media/FileURL.h"

namespace av {

std::string fileURLForPath(const std::string& path)
{
    static const char* hex = "0123456789ABCDEF";
    std::string out = "file://";
    out.reserve(out.size() + path.size());
    for (unsigned char c : path) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '/' || c == '-' ||
            c == '.' || c == '_' || c == '~') {
            out += char(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

}  // namespace av
