// Fonts as a model: faces by name, weights, the drawing family and feature settings.

#include "Platform/Graphics/Font.h"

#include <gtest/gtest.h>

namespace {

// Checks that a font made from a face name splits it into family and weight, keeps the requested
// name and size, and resolves to a substitute family for drawing. System fonts and feature
// settings are then checked against the same value type.
TEST(FontTests, FacesByName)
{
    struct Case {
        const char* name;
        const char* family;
        int weight;
        // The family expected to do the drawing, separate from the one asked for: Helvetica maps
        // to Liberation Sans, while Arial and HelveticaNeue map to DejaVu Sans.
        const char* platformFamily;
    };
    const Case cases[] = {
        {"Helvetica", "Helvetica", gfx::Font::Regular, "Liberation Sans"},
        {"Helvetica-Bold", "Helvetica", gfx::Font::Bold, "Liberation Sans"},
        {"HelveticaNeue", "HelveticaNeue", gfx::Font::Regular, "DejaVu Sans"},
        {"HelveticaNeue-Medium", "HelveticaNeue", gfx::Font::Medium, "DejaVu Sans"},
        {"HelveticaNeue-Light", "HelveticaNeue", gfx::Font::Light, "DejaVu Sans"},
        {"HelveticaNeue-Bold", "HelveticaNeue", gfx::Font::Bold, "DejaVu Sans"},
        {"Arial", "Arial", gfx::Font::Regular, "DejaVu Sans"},
        {"Futura-Medium", "Futura", gfx::Font::Medium, "DejaVu Sans"},
    };
    for (const auto& c : cases) {
        // Names the failing row, since the expectations below are shared by all of them.
        SCOPED_TRACE(c.name);
        auto f = gfx::Font::withName(c.name, 15);
        EXPECT_EQ(f.name(), c.name);
        EXPECT_EQ(f.familyName(), c.family);
        EXPECT_EQ(f.weight(), c.weight);
        EXPECT_EQ(f.platformFamily(), c.platformFamily);
        EXPECT_EQ(f.pointSize(), 15);
        EXPECT_FALSE(f.isSystemFont());
    }
    auto system = gfx::Font::systemFont(13);
    EXPECT_TRUE(system.isSystemFont());
    EXPECT_EQ(system.weight(), gfx::Font::Regular);
    EXPECT_EQ(system.platformFamily(), "DejaVu Sans");
    EXPECT_EQ(gfx::Font::boldSystemFont(13).weight(), gfx::Font::Bold);
    EXPECT_EQ(gfx::Font::withFamily("Helvetica", 10).weight(), gfx::Font::Regular);
    EXPECT_EQ(gfx::Font::withName("Helvetica-Bold", 10).withSize(20).pointSize(), 20);
}

TEST(FontTests, FeatureSettings)
{
    // The repeated {6, 1} must collapse into one entry, leaving two.
    auto f = gfx::Font::systemFont(12).addingFeatures({{6, 1}, {17, 1}, {6, 1}});
    EXPECT_EQ(f.features().size(), 2u);
    EXPECT_TRUE(f.hasFeature({17, 1}));
    // Both numbers must match: {6, 1} is present, {6, 0} is not.
    EXPECT_FALSE(f.hasFeature({6, 0}));
    EXPECT_EQ(f.openTypeFeatures(), "pnum=1, salt=1");
    // The second number picks the tag, not its value: {6, 1} gave pnum=1 above, {6, 0} gives
    // tnum=1.
    EXPECT_EQ(gfx::openTypeFeatureSetting({6, 0}), "tnum=1");
    EXPECT_EQ(gfx::openTypeFeatureSetting({99, 1}), "");  // kept as a record only
    // Features count in equality, even at the same face and size.
    EXPECT_NE(f, gfx::Font::systemFont(12));
}

}  // namespace
