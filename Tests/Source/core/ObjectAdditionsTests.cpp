// Class names, the two forms of "no value", float numbers and appending attributed text.

#include "Source/core/OVAttributedStringAdditions.h"
#include "Source/core/OVObjectAdditions.h"

#include <gtest/gtest.h>

namespace {

struct Sample : fnd::Object {
    const char* className() const override { return "OVSample"; }
};

TEST(ObjectAdditionsTests, ClassNameNullAndNumberHelpers)
{
    Sample sample;
    EXPECT_EQ(ovClassName(sample), "OVSample");

    EXPECT_FALSE(ovCheckForNSNull(fnd::Value()).has_value());
    EXPECT_EQ(ovCheckForNSNull(fnd::Value("x")), fnd::Value("x"));
    EXPECT_EQ(ovCheckForNSNull(fnd::Value(0)), fnd::Value(0));  // zero is a value, not null
    EXPECT_TRUE(ovCheckForNil(std::nullopt).isNull());
    EXPECT_EQ(ovCheckForNil(fnd::Value(false)), fnd::Value(false));

    fnd::Value n = ovNumberWithCGFloat(0.1f);
    EXPECT_TRUE(n.isReal());
    EXPECT_EQ(n.asDouble(), double(0.1f));  // the 32-bit value, not 0.1
}

TEST(ObjectAdditionsTests, AppendingAttributedText)
{
    gfx::AttributedString text;
    ovAppendString(text, "Time ");
    ovAppendString(text, "12:00", {{gfx::kFontAttributeName, gfx::Font::boldSystemFont(14)}});
    ovAppendString(text, "!");
    EXPECT_EQ(text.string(), "Time 12:00!");
    EXPECT_TRUE(text.attributesAt(0).empty());
    ASSERT_NE(text.attribute<gfx::Font>(gfx::kFontAttributeName, 5), nullptr);
    EXPECT_EQ(text.attribute<gfx::Font>(gfx::kFontAttributeName, 9)->weight(), gfx::Font::Bold);
    // Text appended without attributes does not take over the previous run's.
    EXPECT_TRUE(text.attributesAt(10).empty());
}

}  // namespace
