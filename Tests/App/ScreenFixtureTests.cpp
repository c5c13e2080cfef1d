// The screen fixture itself: the device it makes for each screen, pictures at the screen's scale
// read in points, the project stylesheet, and time moved only by the test.

#include "Platform/Foundation/RunLoop.h"
#include "Platform/Graphics/Context.h"
#include "Platform/UI/Device.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/Screen.h"
#include "Platform/UI/Styler.h"
#include "Platform/UI/View.h"
#include "Platform/UI/Window.h"

#include "Tests/Source/core/AppScreenFixture.h"

#include <cairo.h>
#include <gtest/gtest.h>

namespace {

using testing_support::pixelNear;
using testing_support::pixelOf;
using testing_support::ScreenSpec;

class ScreenFixtureTest : public testing_support::AppScreenFixture {};

TEST_F(ScreenFixtureTest, EachSpecMakesItsDeviceWindowAndPictureSize)
{
    struct Row {
        ScreenSpec spec;
        ui::Idiom idiom;
        gfx::Size points;
        int pixelWidth, pixelHeight;
    } rows[] = {
        {ScreenSpec::tabletLandscape(), ui::Idiom::Tablet, {1024, 768}, 1024, 768},
        {ScreenSpec::tabletPortrait(2), ui::Idiom::Tablet, {768, 1024}, 1536, 2048},
        {ScreenSpec::phone(2), ui::Idiom::Phone, {320, 568}, 640, 1136},
        {ScreenSpec::phoneLandscape(3), ui::Idiom::Phone, {568, 320}, 1704, 960},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.spec);
        useScreen(r.spec);
        EXPECT_EQ(ui::Device::current()->userInterfaceIdiom(), r.idiom);
        EXPECT_EQ(ui::Screen::main().bounds().size, r.points);
        EXPECT_EQ(ui::Screen::main().scale(), r.spec.scale);

        // A view filling the window, a red square 10 points in from its top-left corner.
        auto content = std::make_shared<ui::View>(gfx::Rect{});
        content->setBackgroundColor(gfx::Color(0, 0, 1, 1));
        auto square = std::make_shared<ui::View>(gfx::Rect{10, 10, 20, 20});
        square->setBackgroundColor(gfx::Color(1, 0, 0, 1));
        content->addSubview(square);
        showView(content);
        EXPECT_EQ(window()->bounds().size, r.points);
        EXPECT_EQ(frameInWindow(*square), (gfx::Rect{10, 10, 20, 20}));

        auto picture = render();
        EXPECT_EQ(cairo_image_surface_get_width(picture->surface()), r.pixelWidth);
        EXPECT_EQ(cairo_image_surface_get_height(picture->surface()), r.pixelHeight);
        // Probes are in points whatever the scale: the square's edge falls between 9.6 and 10.4.
        EXPECT_TRUE(pixelNear(pixel(10.4, 10.4), pixelOf(gfx::Color(1, 0, 0, 1))));
        EXPECT_TRUE(pixelNear(pixel(9.6, 9.6), pixelOf(gfx::Color(0, 0, 1, 1))));
        EXPECT_TRUE(pixelNear(pixel(r.points.width - 1, r.points.height - 1), pixelOf(gfx::Color(0, 0, 1, 1))));
    }
}

TEST_F(ScreenFixtureTest, ScreensAreStyledWithTheProjectStylesheet)
{
    auto label = std::make_shared<ui::Label>(gfx::Rect{0, 0, 100, 20});
    auto title = std::make_shared<ui::Label>(gfx::Rect{0, 20, 100, 20});
    ui::style::addStyleClass(*title, "title");
    label->addSubview(title);
    styleTree(*label);
    // "^Label": text #f2f2f7 in the system font of 15; "^Label.title": the bold one of 16.
    EXPECT_EQ(label->textColor(), gfx::Color(0xf2 / 255.0, 0xf2 / 255.0, 0xf7 / 255.0, 1));
    EXPECT_EQ(label->font().pointSize(), 15);
    EXPECT_EQ(title->font().pointSize(), 16);
}

TEST_F(ScreenFixtureTest, TimeMovesOnlyWhenTheTestPumpsIt)
{
    int fired = 0;
    fnd::RunLoop::main().performAfter(0.5, [&] { ++fired; });
    pump(0.49);
    EXPECT_EQ(fired, 0);
    frames(1.0 / 60);
    EXPECT_EQ(fired, 1);
    int later = 0;
    fnd::RunLoop::main().performAfter(2, [&] { ++later; });
    EXPECT_FALSE(pumpUntil([&] { return later > 0; }, 1));
    EXPECT_TRUE(pumpUntil([&] { return later > 0; }, 2));
}

}  // namespace
