/*
 * Checks a byte string for strict UTF-8 in one pass: the lead byte gives the sequence length, and
 * the decoded code point is then tested against the range that length may hold.
 */
#include "Platform/Foundation/Utf8.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace fnd {

bool isValidUtf8(std::string_view bytes) noexcept
{
    size_t i = 0;
    const size_t n = bytes.size();
    while (i < n) {
        // Text is mostly ASCII: eight bytes are passed at once while none has its high bit set.
        if (i + 8 <= n) {
            uint64_t word;
            // memcpy because the position may be unaligned; the mask test does not depend on byte
            // order.
            std::memcpy(&word, bytes.data() + i, 8);
            if ((word & 0x8080808080808080ull) == 0) {
                i += 8;
                continue;
            }
        }
        const auto c = static_cast<uint8_t>(bytes[i]);
        size_t extra;
        uint32_t cp;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            extra = 1, cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2, cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3, cp = c & 0x07;
        } else {
            // Stray continuation bytes (80 to BF) and F8 to FF cannot start a sequence.
            return false;
        }
        if (i + extra >= n) return false;
        for (size_t k = 1; k <= extra; ++k) {
            const auto b = static_cast<uint8_t>(bytes[i + k]);
            if ((b & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (b & 0x3F);
        }
        // C0 80 decodes to 0 with one extra byte; that is below 0x80, so it is overlong.
        if ((extra == 1 && cp < 0x80) || (extra == 2 && cp < 0x800) || (extra == 3 && cp < 0x10000) || cp > 0x10FFFF ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += extra + 1;
    }
    return true;
}

}  // namespace fnd
