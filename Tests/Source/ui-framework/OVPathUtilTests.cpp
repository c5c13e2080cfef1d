// Rounded-rectangle paths, filled: each corner cut by its own radius, the sides straight.

#include "Source/ui-framework/OVPathUtil.h"

#include "Platform/Graphics/Context.h"

#include <cairo.h>
#include <gtest/gtest.h>

namespace {

int alphaAt(const gfx::Context& c, int x, int y)
{
    cairo_surface_t* s = c.surface();
    cairo_surface_flush(s);
    return cairo_image_surface_get_data(s)[y * cairo_image_surface_get_stride(s) + x * 4 + 3];
}

TEST(OVPathUtilTests, EachCornerIsRoundedByItsOwnRadius)
{
    // A 100x60 rectangle at (10, 10): top-left 20, top-right 0, bottom-left 5, bottom-right 30.
    auto path = OVPathUtil::newPathForRoundedRect({10, 10, 100, 60}, 20, 0, 5, 30);
    ASSERT_EQ(path->steps().size(), 6u);
    EXPECT_EQ(path->steps().front().p1, (gfx::Point{110, 40}));  // the middle of the right edge
    auto c = gfx::Context::makeImage({120, 80}, 1);
    c->beginPath();
    path->addTo(*c);
    c->setFillColor(gfx::Color::black());
    c->fillPath();
    struct Probe {
        int x, y;
        bool filled;
    } probes[] = {
        {60, 40, true},    // the middle
        {11, 11, false},   // cut by the 20 corner (arc centre 30, 30)
        {16, 16, true},    // inside that arc
        {109, 11, true},   // the sharp top-right corner
        {12, 67, true},    // inside the 5 corner's arc (centre 15, 65)
        {10, 69, false},   // outside it
        {108, 68, false},  // the 30 corner cuts deep (arc centre 80, 40)
        {95, 60, true},
        {5, 40, false},    // outside the rectangle
    };
    for (const auto& p : probes)
        EXPECT_EQ(alphaAt(*c, p.x, p.y) > 128, p.filled) << p.x << "," << p.y;

    // One radius for all four corners: symmetric.
    auto even = OVPathUtil::newPathForRoundedRect({0, 0, 40, 40}, 10);
    auto d = gfx::Context::makeImage({40, 40}, 1);
    d->beginPath();
    even->addTo(*d);
    d->fillPath();
    for (auto corner : {std::pair{0, 0}, std::pair{39, 0}, std::pair{0, 39}, std::pair{39, 39}})
        EXPECT_LT(alphaAt(*d, corner.first, corner.second), 128);
    EXPECT_GT(alphaAt(*d, 20, 0), 128);
    EXPECT_GT(alphaAt(*d, 0, 20), 128);
}

}  // namespace
