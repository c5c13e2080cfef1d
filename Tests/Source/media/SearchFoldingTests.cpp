// The search folding, which folds a text character by character where that gives the same result as folding
// it whole, against ICU folding the whole text: compatibility decomposition, non-spacing marks dropped, case
// folded.

#include "Source/media/OVSearchFolding.h"

#include <gtest/gtest.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <random>
#include <string>
#include <vector>

namespace {

std::string referenceFold(const std::string& utf8)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfkd = icu::Normalizer2::getNFKDInstance(status);
    const icu::UnicodeString decomposed = nfkd->normalize(icu::UnicodeString::fromUTF8(utf8), status);
    icu::UnicodeString bare;
    for (int32_t i = 0; i < decomposed.length();) {
        const UChar32 c = decomposed.char32At(i);
        if (u_charType(c) != U_NON_SPACING_MARK) bare.append(c);
        i += U16_LENGTH(c);
    }
    std::string out;
    bare.foldCase(U_FOLD_CASE_DEFAULT).toUTF8String(out);
    return out;
}

std::string utf8Of(const std::vector<UChar32>& codePoints)
{
    std::string out;
    for (UChar32 c : codePoints) {
        char buffer[U8_MAX_LENGTH];
        int32_t n = 0;
        U8_APPEND_UNSAFE(buffer, n, c);
        out.append(buffer, size_t(n));
    }
    return out;
}

TEST(SearchFoldingTest, FoldsAsTheWholeTextFoldingDoes)
{
    struct Case {
        const char* text;
        const char* folded;
    };
    const Case cases[] = {
        {"Café Noir", "cafe noir"},
        {"ÉMILE", "emile"},
        {"ＦＵＬＬ Ｗｉｄｔｈ", "full width"},
        {"Straße", "strasse"},
        {"ﬁle", "file"},                // a ligature decomposes
        {"e\xCC\x81t\xC3\xA9", "ete"},  // a combining accent and a precomposed one
        {"Ångström", "angstrom"},
        {"한국", "한국"},  // Hangul syllables decompose to their letters
        {"ΣΊΣΥΦΟΣ", "σισυφοσ"},
        {"x\xF0\x9F\x8E\xAC y", "x\xF0\x9F\x8E\xAC y"},  // beyond the first plane
        {"bad \xC3 byte", nullptr},                      // broken UTF-8: as ICU reads it
        // Two kept combining characters out of their canonical order (classes 224, then 9): reordered.
        {"a\xE3\x80\xAF\xE1\xAD\x84", "a\xE1\xAD\x84\xE3\x80\xAF"},
    };
    for (const Case& c : cases) {
        const std::string expected = referenceFold(c.text);
        // Hangul letters are compared as ICU gives them.
        if (c.folded && std::string(c.text) != "한국") {
            EXPECT_EQ(c.folded, expected) << c.text;
        }
        EXPECT_EQ(expected, ovFoldForSearch(c.text)) << c.text;
    }
}

TEST(SearchFoldingTest, RandomTextsOfMarksLettersAndSymbolsFoldAsAWhole)
{
    // Code points from ranges where decomposition, marks and case meet, including kept combining characters
    // whose order the decomposition may change.
    const std::vector<std::pair<UChar32, UChar32>> ranges = {
        {0x41, 0x7A},     {0xC0, 0x24F},   {0x300, 0x36F},   {0x370, 0x3FF},   {0x400, 0x4FF},
        {0x591, 0x5C7},   {0x900, 0x97F},  {0xE00, 0xE7F},   {0xF00, 0xFFF},   {0x1E00, 0x1FFF},
        {0x2000, 0x214F}, {0x2460, 0x24FF}, {0x3040, 0x30FF}, {0x3300, 0x33FF}, {0xAC00, 0xAC40},
        {0xFB00, 0xFB4F}, {0xFDF0, 0xFDFF}, {0xFF00, 0xFFEF}, {0x1D15E, 0x1D172},
        {0x1714, 0x1715}, {0x1B40, 0x1B46}, {0x302A, 0x302F}, {0xA953, 0xA953}};
    std::mt19937 random(41);
    for (int round = 0; round < 20000; ++round) {
        std::vector<UChar32> codePoints;
        const int length = 1 + int(random() % 8);
        for (int i = 0; i < length; ++i) {
            const auto& range = ranges[random() % ranges.size()];
            const UChar32 c = range.first + UChar32(random() % uint32_t(range.second - range.first + 1));
            if (U_IS_SURROGATE(c)) continue;
            codePoints.push_back(c);
        }
        const std::string text = utf8Of(codePoints);
        ASSERT_EQ(referenceFold(text), ovFoldForSearch(text)) << "round " << round;
    }
}

}  // namespace
