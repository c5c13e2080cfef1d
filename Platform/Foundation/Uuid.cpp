/*
 * Makes a UUID by filling 16 bytes from the kernel, fixing the version and variant bits, and
 * writing them as hex.
 */
#include "Platform/Foundation/Uuid.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <sys/random.h>

namespace fnd::Uuid {

std::string make()
{
    uint8_t b[16];
    size_t got = 0;
    while (got < sizeof b) {
        ssize_t n = ::getrandom(b + got, sizeof b - got, 0);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            std::abort();  // no kernel randomness: nothing sound to fall back on
        }
        // getrandom may return fewer bytes than asked, so the loop goes on from there.
        got += size_t(n);
    }
    b[6] = uint8_t((b[6] & 0x0F) | 0x40);  // version 4
    b[8] = uint8_t((b[8] & 0x3F) | 0x80);  // RFC 4122 variant
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(36);
    for (int i = 0; i < 16; ++i) {
        // Dashes before bytes 4, 6, 8 and 10 give groups of 8-4-4-4-12 digits.
        if (i == 4 || i == 6 || i == 8 || i == 10)
            out += '-';
        out += kHex[b[i] >> 4];
        out += kHex[b[i] & 15];
    }
    return out;
}

}  // namespace fnd::Uuid
