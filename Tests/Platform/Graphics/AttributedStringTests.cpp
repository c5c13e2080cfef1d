// Attributed text: runs, attributes by position, and changing attributes over ranges.

#include "Platform/Graphics/AttributedString.h"
#include "Platform/Graphics/TextLayout.h"

#include "Platform/Foundation/Value.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Writes the runs as text for comparison: a run over "Hello" with a font becomes "[Hello Font]".
// Only attribute names appear, so a wrong value would not show up here.
std::string runLayout(const gfx::AttributedString& s)
{
    std::string out;
    for (const auto& run : s.runs()) {
        out += "[" + s.string().substr(run.range.location, run.range.length);
        for (const auto& [name, value] : run.attributes) out += " " + name;
        out += "]";
    }
    return out;
}

TEST(AttributedStringTests, AppendKeepsRunsApart)
{
    gfx::AttributedString s("Hello", {{gfx::kFontAttributeName, gfx::Font::systemFont(12)}});
    s.append(" ");
    s.append("World", {{gfx::kStrokeWidthAttributeName, -1.2}});
    s.append("");  // nothing
    EXPECT_EQ(s.string(), "Hello World");
    EXPECT_EQ(runLayout(s), "[Hello Font][ ][World StrokeWidth]");

    gfx::TextRange range;
    // Position 7 lies in "World", which starts at 6, so the reported range is that of the whole
    // run and not of the one character.
    const auto& attrs = s.attributesAt(7, &range);
    EXPECT_EQ(range, (gfx::TextRange{6, 5}));
    EXPECT_EQ(std::any_cast<double>(attrs.at(gfx::kStrokeWidthAttributeName)), -1.2);
    EXPECT_TRUE(s.attributesAt(11).empty());  // past the end
    // The stored value is a Font; asking for it as a double gives null instead of throwing, as a
    // plain any_cast by value would.
    EXPECT_EQ(s.attribute<double>(gfx::kFontAttributeName, 0), nullptr);  // wrong type
    ASSERT_NE(s.attribute<gfx::Font>(gfx::kFontAttributeName, 4), nullptr);

    gfx::AttributedString joined("> ");
    joined.append(s);
    EXPECT_EQ(runLayout(joined), "[> ][Hello Font][ ][World StrokeWidth]");
    // The two characters of "> " come first, so the run that began at 6 now begins at 8.
    EXPECT_EQ(joined.runs().back().range, (gfx::TextRange{8, 5}));
}

TEST(AttributedStringTests, RangesSplitRunsAndAreClipped)
{
    gfx::AttributedString s("abcdef");
    s.addAttribute("Subtitle", fnd::Value(true), {2, 2});
    EXPECT_EQ(runLayout(s), "[ab][cd Subtitle][ef]");
    // The length is cut to the end of the string, leaving positions 3 to 5. Setting replaces the
    // whole attribute set, so "d" loses Subtitle, whereas addAttribute would have kept it.
    s.setAttributes({3, 100}, {{gfx::kForegroundColorAttributeName, std::string("red")}});
    EXPECT_EQ(runLayout(s), "[ab][c Subtitle][def ForegroundColor]");
    s.removeAttribute("Subtitle", {0, 6});
    // "ab" and "c" now have equal attributes but stay separate runs; neighbours are not merged.
    EXPECT_EQ(runLayout(s), "[ab][c][def ForegroundColor]");
    s.addAttribute("X", 1, {50, 2});  // outside: nothing
    EXPECT_EQ(runLayout(s), "[ab][c][def ForegroundColor]");
    size_t covered = 0;
    for (const auto& run : s.runs()) covered += run.range.length;
    EXPECT_EQ(covered, s.length());
}

}  // namespace

// Paragraph spacing: each paragraph whose closing break asks for it has that much room below it
// (the last paragraph none); text without it is laid out as before.
TEST(ParagraphSpacingTest, EachSpacedParagraphBreakAddsItsSpacingToTheHeight)
{
    const gfx::Font font = gfx::Font::systemFont(16);
    // A spacing of zero leaves the paragraph style out entirely, which makes the plain layout the
    // baseline for the height difference.
    auto attributes = [&](double spacing) {
        gfx::TextAttributes a{{gfx::kFontAttributeName, font}};
        if (spacing > 0) a[gfx::kParagraphStyleAttributeName] = gfx::ParagraphStyle{spacing};
        return a;
    };
    struct Case {
        const char* text;
        double spacing;
        double added;
    } cases[] = {
        {"One\nTwo\nThree", 8, 16},
        {"One\nTwo\nThree\n", 8, 16},  // a closing break ends no paragraph with another below
        {"One line", 8, 0},
        {"One\nTwo", 20, 20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        gfx::TextLayout plain(gfx::AttributedString(c.text, attributes(0)), font);
        gfx::TextLayout spaced(gfx::AttributedString(c.text, attributes(c.spacing)), font);
        EXPECT_NEAR(spaced.size().height - plain.size().height, c.added, 1.01);
        EXPECT_EQ(spaced.size().width, plain.size().width);
    }
}
