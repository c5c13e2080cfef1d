// Attributed text: runs, attributes by position, and changing attributes over ranges.

#include "Platform/Graphics/AttributedString.h"

#include "Platform/Foundation/Value.h"

#include <gtest/gtest.h>

#include <string>

namespace {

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
    const auto& attrs = s.attributesAt(7, &range);
    EXPECT_EQ(range, (gfx::TextRange{6, 5}));
    EXPECT_EQ(std::any_cast<double>(attrs.at(gfx::kStrokeWidthAttributeName)), -1.2);
    EXPECT_TRUE(s.attributesAt(11).empty());  // past the end
    EXPECT_EQ(s.attribute<double>(gfx::kFontAttributeName, 0), nullptr);  // wrong type
    ASSERT_NE(s.attribute<gfx::Font>(gfx::kFontAttributeName, 4), nullptr);

    gfx::AttributedString joined("> ");
    joined.append(s);
    EXPECT_EQ(runLayout(joined), "[> ][Hello Font][ ][World StrokeWidth]");
    EXPECT_EQ(joined.runs().back().range, (gfx::TextRange{8, 5}));
}

TEST(AttributedStringTests, RangesSplitRunsAndAreClipped)
{
    gfx::AttributedString s("abcdef");
    s.addAttribute("Subtitle", fnd::Value(true), {2, 2});
    EXPECT_EQ(runLayout(s), "[ab][cd Subtitle][ef]");
    s.setAttributes({3, 100}, {{gfx::kForegroundColorAttributeName, std::string("red")}});
    EXPECT_EQ(runLayout(s), "[ab][c Subtitle][def ForegroundColor]");
    s.removeAttribute("Subtitle", {0, 6});
    EXPECT_EQ(runLayout(s), "[ab][c][def ForegroundColor]");
    s.addAttribute("X", 1, {50, 2});  // outside: nothing
    EXPECT_EQ(runLayout(s), "[ab][c][def ForegroundColor]");
    size_t covered = 0;
    for (const auto& run : s.runs()) covered += run.range.length;
    EXPECT_EQ(covered, s.length());
}

}  // namespace
