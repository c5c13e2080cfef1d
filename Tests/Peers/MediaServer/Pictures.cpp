#include "Tests/Peers/MediaServer/Pictures.h"

#include "Tests/Peers/MediaServer/TlsIdentity.h"

#include "Platform/Graphics/Image.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cstring>

namespace peers {

namespace {

// Rows of 5 bits, top to bottom, for 0-9.
const uint8_t kDigits[10][7] = {
    {0x0e, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0e}, {0x04, 0x0c, 0x04, 0x04, 0x04, 0x04, 0x0e},
    {0x0e, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1f}, {0x1f, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0e},
    {0x02, 0x06, 0x0a, 0x12, 0x1f, 0x02, 0x02}, {0x1f, 0x10, 0x1e, 0x01, 0x01, 0x11, 0x0e},
    {0x06, 0x08, 0x10, 0x1e, 0x11, 0x11, 0x0e}, {0x1f, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08},
    {0x0e, 0x11, 0x11, 0x0e, 0x11, 0x11, 0x0e}, {0x0e, 0x11, 0x11, 0x0f, 0x01, 0x02, 0x0c},
};

}  // namespace

std::string sha1HexOf(const std::string& bytes)
{
    return sha1Hex(bytes);
}

// Each group of three bytes becomes 24 bits and then four characters, with "=" in place of missing
// bytes. 49 bytes give 68 characters: a line of 64, CR LF, and a line of 4. The last line has no
// line break after it, and empty input gives an empty string.
std::string base64Lines(const std::string& bytes)
{
    static const char* kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string plain;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        uint32_t n = uint32_t(uint8_t(bytes[i])) << 16;
        if (i + 1 < bytes.size()) n |= uint32_t(uint8_t(bytes[i + 1])) << 8;
        if (i + 2 < bytes.size()) n |= uint32_t(uint8_t(bytes[i + 2]));
        plain += kAlphabet[(n >> 18) & 63];
        plain += kAlphabet[(n >> 12) & 63];
        plain += i + 1 < bytes.size() ? kAlphabet[(n >> 6) & 63] : '=';
        plain += i + 2 < bytes.size() ? kAlphabet[n & 63] : '=';
    }
    std::string lines;
    for (size_t i = 0; i < plain.size(); i += 64) {
        if (i) lines += "\r\n";
        lines += plain.substr(i, 64);
    }
    return lines;
}

std::string syntheticJpeg(const std::string& seed, int number, int width, int height, int quality)
{
    auto bitmap = gfx::Bitmap::create(width, height, true);
    if (!bitmap) return {};
    const std::string digest = sha1HexOf(seed);
    // Halving a digest byte and adding 64 keeps each channel within 64 to 191, so the white digits
    // stand out: 0xff gives 191.
    auto channel = [&](int i) { return uint8_t(std::stoi(digest.substr(size_t(i) * 2, 2), nullptr, 16) / 2 + 64); };
    const uint8_t b = channel(0), g = channel(1), r = channel(2);
    uint8_t* data = bitmap->mutableBytes();
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t* p = data + size_t(y) * size_t(bitmap->bytesPerRow()) + size_t(x) * 4;
            p[0] = b, p[1] = g, p[2] = r, p[3] = 255;
        }
    // The number in white, as large as two digits fit in the middle half of the picture.
    const std::string text = std::to_string(std::max(0, number) % 100);
    // At 320 x 180 with two digits, the width allows 160 / 12 = 13 and the height 90 / 7 = 12, so
    // a cell is 12 pixels.
    const int cell = std::max(1, std::min(width / 2 / (int(text.size()) * 6), height / 2 / 7));
    const int textWidth = int(text.size()) * 6 * cell - cell;
    const int x0 = (width - textWidth) / 2, y0 = (height - 7 * cell) / 2;
    for (size_t d = 0; d < text.size(); ++d)
        for (int row = 0; row < 7; ++row)
            for (int col = 0; col < 5; ++col) {
                // Bit 4 is the leftmost of the five columns.
                if (!(kDigits[text[d] - '0'][row] & (0x10 >> col))) continue;
                for (int dy = 0; dy < cell; ++dy)
                    for (int dx = 0; dx < cell; ++dx) {
                        int x = x0 + (int(d) * 6 + col) * cell + dx, y = y0 + row * cell + dy;
                        // A cell is at least one pixel, so on tiny pictures the digits can reach
                        // past the edges and must be clipped.
                        if (x < 0 || y < 0 || x >= width || y >= height) continue;
                        std::memset(data + size_t(y) * size_t(bitmap->bytesPerRow()) + size_t(x) * 4, 255, 4);
                    }
            }
    bitmap->markDirty();
    auto jpeg = gfx::Image(bitmap).jpegData(std::clamp(quality, 1, 100) / 100.0);
    return jpeg ? std::string(jpeg->begin(), jpeg->end()) : std::string();
}

}  // namespace peers
