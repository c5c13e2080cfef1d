/*
 * Turns bytes into SHA-1 text and converts between bytes and Base64. Encoding takes the platform's
 * plain Base64 and adds only the line breaks. Decoding is done here with a table built from the
 * alphabet at compile time, so that characters outside it can be skipped.
 */
#include "Source/core/OVDataAdditions.h"

#include "Platform/Foundation/Value.h"
#include "Platform/Security/Digest.h"

#include <array>

std::string ovSHA1(const fnd::Data& data) { return sec::hexString(sec::sha1(data)); }

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr size_t kLineLength = 64;

constexpr std::array<int8_t, 128> makeDecodeTable()
{
    std::array<int8_t, 128> table{};
    // -1 marks a character outside the alphabet; 0 cannot, being the value of 'A'.
    for (auto& v : table) v = -1;
    for (int i = 0; i < 64; ++i) table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<int8_t>(i);
    return table;
}
constexpr auto kDecode = makeDecodeTable();

}  // namespace

std::string ovBase64EncodedString(const fnd::Data& data)
{
    // The plain encoding, broken into lines of 64 characters joined by CR LF.
    const std::string plain = fnd::base64Encode(data);
    std::string out;
    out.reserve(plain.size() + plain.size() / kLineLength * 2);
    for (size_t at = 0; at < plain.size(); at += kLineLength) {
        if (at) out += "\r\n";
        out.append(plain, at, kLineLength);
    }
    return out;
}

fnd::Data ovDataFromBase64String(std::string_view text)
{
    fnd::Data out;
    // The table has 128 entries, so this check also keeps the lookup below within it.
    for (unsigned char c : text)
        if (c >= 0x80) return out;  // not ASCII
    out.reserve(text.size() / 4 * 3 + 2);
    uint32_t group = 0;
    int count = 0;
    for (unsigned char c : text) {
        int8_t v = kDecode[c];
        if (v < 0) continue;
        group = (group << 6) | uint32_t(v);
        if (++count == 4) {
            out.push_back(uint8_t(group >> 16));
            out.push_back(uint8_t(group >> 8));
            out.push_back(uint8_t(group));
            group = 0;
            count = 0;
        }
    }
    if (count == 2) {
        // Two characters carry 12 bits, and the low 4 are dropped: "TQ" makes 1232, and 1232 >> 4
        // is 77, the letter M.
        out.push_back(uint8_t(group >> 4));
    } else if (count == 3) {
        // Three characters carry 18 bits, and the low 2 are dropped.
        out.push_back(uint8_t(group >> 10));
        out.push_back(uint8_t(group >> 2));
    }
    return out;
}
