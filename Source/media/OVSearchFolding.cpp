#include "Source/media/OVSearchFolding.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <atomic>
#include <cstring>
#include <memory>

namespace {

bool isAscii(std::string_view text)
{
    for (unsigned char c : text)
        if (c >= 0x80) return false;
    return true;
}

std::string asciiLower(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
}

}  // namespace

namespace {

// The whole-text folding: decomposition with the compatibility forms, non-spacing marks dropped, case folded.
std::string foldWithNormalizer(std::string_view utf8)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfkd = icu::Normalizer2::getNFKDInstance(status);
    icu::UnicodeString text = icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), int32_t(utf8.size())));
    icu::UnicodeString decomposed = U_SUCCESS(status) ? nfkd->normalize(text, status) : text;
    if (U_FAILURE(status)) decomposed = text;

    icu::UnicodeString bare;
    bare.getBuffer(decomposed.length());
    bare.releaseBuffer(0);
    for (int32_t i = 0; i < decomposed.length();) {
        const UChar32 c = decomposed.char32At(i);
        if (u_charType(c) != U_NON_SPACING_MARK) bare.append(c);
        i += U16_LENGTH(c);
    }
    bare.foldCase(U_FOLD_CASE_DEFAULT);
    std::string out;
    bare.toUTF8String(out);
    return out;
}

// The folding of one character of the Basic Multilingual Plane. Decomposition works character by character
// and then puts combining marks in their canonical order; case folding works character by character. So
// a text folds as its characters' folds one after the other, unless a character leaves a combining
// character that is kept (not a non-spacing mark): then the order could change, and the text is folded
// whole.
struct CharFold {
    bool wholeText = false;
    uint8_t length = 0;
    char bytes[59] = {};
};

const CharFold* makeCharFold(UChar32 c)
{
    auto fold = std::make_unique<CharFold>();
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfkd = icu::Normalizer2::getNFKDInstance(status);
    const icu::UnicodeString decomposed = U_SUCCESS(status) ? nfkd->normalize(icu::UnicodeString(c), status)
                                                            : icu::UnicodeString(c);
    if (U_FAILURE(status)) {
        fold->wholeText = true;
        return fold.release();
    }
    icu::UnicodeString bare;
    for (int32_t i = 0; i < decomposed.length();) {
        const UChar32 d = decomposed.char32At(i);
        if (u_charType(d) != U_NON_SPACING_MARK) {
            if (u_getCombiningClass(d) != 0) fold->wholeText = true;
            bare.append(d);
        }
        i += U16_LENGTH(d);
    }
    bare.foldCase(U_FOLD_CASE_DEFAULT);
    std::string out;
    bare.toUTF8String(out);
    if (out.size() > sizeof fold->bytes)
        fold->wholeText = true;
    else {
        fold->length = uint8_t(out.size());
        std::memcpy(fold->bytes, out.data(), out.size());
    }
    return fold.release();
}

// Made on first use, one per character, never freed (at most 65,536).
const CharFold* charFold(UChar32 c)
{
    static std::atomic<const CharFold*> folds[0x10000];
    std::atomic<const CharFold*>& slot = folds[c];
    const CharFold* fold = slot.load(std::memory_order_acquire);
    if (fold) return fold;
    const CharFold* made = makeCharFold(c);
    if (slot.compare_exchange_strong(fold, made, std::memory_order_acq_rel)) return made;
    delete made;
    return fold;
}

}  // namespace

std::string ovFoldForSearch(std::string_view utf8)
{
    // Plain ASCII has nothing to decompose and no marks: lower case is its whole folding.
    if (isAscii(utf8)) return asciiLower(utf8);

    std::string out;
    out.reserve(utf8.size());
    const auto* bytes = reinterpret_cast<const uint8_t*>(utf8.data());
    const int32_t length = int32_t(utf8.size());
    if (size_t(length) != utf8.size()) return foldWithNormalizer(utf8);
    for (int32_t i = 0; i < length;) {
        const uint8_t b = bytes[i];
        if (b < 0x80) {
            out += char(b >= 'A' && b <= 'Z' ? b - 'A' + 'a' : b);
            ++i;
            continue;
        }
        UChar32 c;
        U8_NEXT(bytes, i, length, c);
        // Broken UTF-8 and characters beyond the first plane: the whole text the slow way.
        if (c < 0 || c > 0xFFFF) return foldWithNormalizer(utf8);
        const CharFold* fold = charFold(c);
        if (fold->wholeText) return foldWithNormalizer(utf8);
        out.append(fold->bytes, fold->length);
    }
    return out;
}

std::string ovCaseInsensitiveSortKey(std::string_view utf8)
{
    if (isAscii(utf8)) return asciiLower(utf8);
    std::string out;
    out.reserve(utf8.size());
    const auto* bytes = reinterpret_cast<const uint8_t*>(utf8.data());
    const int32_t length = int32_t(utf8.size());
    for (int32_t i = 0; i < length;) {
        UChar32 c;
        U8_NEXT_OR_FFFD(bytes, i, length, c);
        // Simple folding maps one character to one character, so the keys compare character by
        // character as the names do.
        c = u_foldCase(c, U_FOLD_CASE_DEFAULT);
        char buffer[U8_MAX_LENGTH];
        int32_t n = 0;
        U8_APPEND_UNSAFE(buffer, n, c);
        out.append(buffer, size_t(n));
    }
    return out;
}
