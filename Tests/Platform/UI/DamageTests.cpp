// Damage and damage-driven repaints: which window rectangles a change damages, that repainting
// only those rectangles of the last frame gives the same picture as drawing everything afresh,
// and that blurred shadows and rasterized layers are drawn once and reused.

#include "Platform/UI/Animation.h"
#include "Platform/UI/DamageRegion.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/Renderer.h"
#include "Platform/UI/View.h"
#include "Tests/Platform/UI/UiTestFixture.h"
#include "Tests/Support/PixelProbe.h"
#include "Tests/Support/TestHome.h"

#include <cairo.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using gfx::Rect;

// The largest difference of any channel of any pixel between two pictures of one size.
int maxDifference(const gfx::Context& a, const gfx::Context& b)
{
    cairo_surface_t* sa = a.surface();
    cairo_surface_t* sb = b.surface();
    cairo_surface_flush(sa);
    cairo_surface_flush(sb);
    int w = cairo_image_surface_get_width(sa), h = cairo_image_surface_get_height(sa);
    if (w != cairo_image_surface_get_width(sb) || h != cairo_image_surface_get_height(sb)) return 256;
    int worst = 0;
    for (int y = 0; y < h; ++y) {
        const uint8_t* pa = cairo_image_surface_get_data(sa) + y * cairo_image_surface_get_stride(sa);
        const uint8_t* pb = cairo_image_surface_get_data(sb) + y * cairo_image_surface_get_stride(sb);
        for (int i = 0; i < w * 4; ++i) worst = std::max(worst, std::abs(int(pa[i]) - int(pb[i])));
    }
    return worst;
}

std::shared_ptr<ui::View> box(const Rect& frame, gfx::Color color)
{
    auto v = std::make_shared<ui::View>(frame);
    v->setBackgroundColor(color);
    return v;
}

class DamageTest : public ui_test::UiTest {};

// A window full of rows; one label's text changes: the damage is that label's frame, the
// repaint paints just its pixels, skips the rows around it, and the picture equals a full redraw.
TEST_F(DamageTest, ALabelChangeRepaintsOnlyTheLabelsPixels)
{
    auto root = box({0, 0, 320, 480}, gfx::Color(0.94, 0.94, 0.96));
    std::vector<std::shared_ptr<ui::Label>> labels;
    for (int i = 0; i < 12; ++i) {
        // Row 9's card lets the window show through: it hides nothing under it.
        auto row = box({8, 8 + i * 38.0, 304, 34}, i == 9 ? gfx::Color(1, 1, 1, 0.5) : gfx::Color::whiteColor());
        row->layer()->setCornerRadius(6);
        auto label = std::make_shared<ui::Label>(Rect(10, 6, 200, 22));
        label->setText("Row " + std::to_string(i));
        row->addSubview(label);
        root->addSubview(row);
        labels.push_back(label);
    }
    endTurn();
    const double scale = 2;
    auto canvas = ui::Renderer::render(*root, scale);
    root->layer()->takeDamage();

    labels[4]->setText("Row four, renamed");
    endTurn();
    ui::DamageRegion damage = root->layer()->takeDamage();
    ASSERT_EQ(damage.rects().size(), 1u);
    EXPECT_EQ(damage.rects()[0], Rect(18, 8 + 4 * 38.0 + 6, 200, 22));

    auto report = ui::Renderer::renderDamage(*canvas, *root->layer(), damage);
    EXPECT_EQ(report.paintedPixels, 200 * 22 * scale * scale);
    EXPECT_EQ(report.layersDrawn, 2u);  // the row (its opaque card hides the window) and the label
    EXPECT_GE(report.layersSkipped, 11u);
    EXPECT_EQ(ui::Renderer::lastReport().paintedPixels, report.paintedPixels);

    auto fresh = ui::Renderer::render(*root, scale);
    EXPECT_LE(maxDifference(*canvas, *fresh), 1);

    labels[9]->setText("Row nine, see-through");
    endTurn();
    report = ui::Renderer::renderDamage(*canvas, *root->layer(), root->layer()->takeDamage());
    EXPECT_EQ(report.layersDrawn, 3u);  // the window under the translucent card is drawn too
    fresh = ui::Renderer::render(*root, scale);
    EXPECT_LE(maxDifference(*canvas, *fresh), 1);
    if (HasFailure()) {
        canvas->writePng(testing_support::testHome() + "/damaged.png");
        fresh->writePng(testing_support::testHome() + "/fresh.png");
    }
}

// What a change damages, in window coordinates: a table of changes on one small tree.
TEST_F(DamageTest, ChangesDamageWhereTheLayerWasAndIsClippedOnTheWayUp)
{
    struct Tree {
        std::shared_ptr<ui::View> root, panel, mover, clipper, inside;
    };
    struct Case {
        const char* name;
        std::function<void(Tree&)> change;
        Rect bounds;   // of the damage (null: none)
        double area;
    };
    const Rect none = Rect::null();
    const std::vector<Case> cases = {
        {"a move uncovers the old place and covers the new", [](Tree& t) { t.mover->setFrame({100, 10, 20, 20}); },
         Rect(50, 60, 110, 20), 800},
        {"a colour repaints the layer itself only", [](Tree& t) { t.panel->setBackgroundColor(gfx::Color(1, 0, 0)); },
         Rect(40, 50, 100, 100), 10000},
        {"hiding takes what sticks out of the bounds with it", [](Tree& t) { t.panel->setHidden(true); },
         Rect(40, 50, 230, 100), 230 * 100},
        {"a change clipped away by a masking ancestor damages nothing",
         [](Tree& t) { t.inside->setBackgroundColor(gfx::Color(0, 1, 0)); }, none, 0},
        {"a part of a view marked for display", [](Tree& t) { t.mover->setNeedsDisplayInRect({5, 5, 4, 3}); },
         Rect(55, 65, 4, 3), 12},
        {"a shadow grows the damage by its blur", [](Tree& t) {
             t.mover->layer()->setShadowRadius(2);
             t.mover->layer()->setShadowOffset({0, 0});
             t.mover->layer()->setShadowOpacity(1);
         },
         Rect(45, 55, 30, 30), 900},
        {"a removed subtree uncovers everything it drew", [](Tree& t) { t.clipper->removeFromSuperview(); },
         Rect(150, 50, 30, 30), 900},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Tree t;
        t.root = box({0, 0, 300, 200}, gfx::Color::whiteColor());
        t.panel = box({40, 50, 100, 100}, gfx::Color(0.9, 0.9, 0.9));
        t.mover = box({10, 10, 20, 20}, gfx::Color(0, 0, 1));
        t.clipper = box({110, 0, 30, 30}, gfx::Color(0, 0, 0));
        t.clipper->setClipsToBounds(true);
        t.inside = box({50, 0, 20, 20}, gfx::Color(1, 1, 0));  // outside the clipper's bounds
        t.clipper->addSubview(t.inside);
        auto outside = box({200, 0, 30, 20}, gfx::Color(1, 0, 1));  // sticks out of the panel to x = 270
        t.panel->addSubview(t.mover);
        t.panel->addSubview(t.clipper);
        t.panel->addSubview(outside);
        t.root->addSubview(t.panel);
        endTurn();
        t.root->layer()->takeDamage();
        c.change(t);
        endTurn();
        ui::DamageRegion damage = t.root->layer()->takeDamage();
        if (c.bounds.isNull()) {
            EXPECT_TRUE(damage.isEmpty());
            continue;
        }
        EXPECT_EQ(damage.bounds(), c.bounds);
        EXPECT_EQ(damage.area(), c.area);
    }
}

TEST_F(DamageTest, TheRegionDropsCoveredRectanglesMergesWhenCheaperAndOverflowsToEverything)
{
    const Rect window(0, 0, 400, 300);
    ui::DamageRegion r;
    r.add({10, 10, 100, 100}, window);
    r.add({20, 20, 10, 10}, window);  // covered
    EXPECT_EQ(r.rects().size(), 1u);
    r.add({200, 10, 10.5, 10.2}, window);  // apart: kept, rounded out to whole points
    EXPECT_EQ(r.rects().size(), 2u);
    EXPECT_EQ(r.rects()[1], Rect(200, 10, 11, 11));
    r.add({10, 105, 100, 10}, window);  // overlapping the first: the union is cheaper
    EXPECT_EQ(r.rects().size(), 2u);
    EXPECT_EQ(r.bounds(), Rect(10, 10, 201, 105));
    r.add({390, 290, 50, 50}, window);  // clipped to the window
    EXPECT_EQ(r.rects().back(), Rect(390, 290, 10, 10));
    for (int i = 0; i < 20; ++i) r.add({double(i * 19), 200, 5, 5}, window);
    ASSERT_EQ(r.rects().size(), 1u);
    EXPECT_EQ(r.rects()[0], window);
}

// An animation repainted frame by frame through its damage alone ends in the picture a full
// redraw gives, and leaves no damage behind.
TEST_F(DamageTest, AnAnimationRepaintedThroughItsDamageEndsLikeAFullRedraw)
{
    auto root = box({0, 0, 200, 120}, gfx::Color::whiteColor());
    auto mover = box({10, 10, 40, 40}, gfx::Color(0.2, 0.4, 0.8));
    mover->layer()->setCornerRadius(8);
    root->addSubview(mover);
    endTurn();
    auto canvas = ui::Renderer::render(*root, 1);
    root->layer()->takeDamage();

    ui::View::animate(0.3, [&] {
        mover->setCenter({150, 80});
        mover->setAlpha(0.5);
    });
    int frames = 0;
    double painted = 0;
    for (int i = 0; i < 30; ++i) {
        pump(1.0 / 60);
        ui::DamageRegion damage = root->layer()->takeDamage();
        if (damage.isEmpty()) continue;
        ++frames;
        painted += ui::Renderer::renderDamage(*canvas, *root->layer(), damage).paintedPixels;
    }
    EXPECT_GE(frames, 15);
    EXPECT_LT(painted / frames, 200 * 120);  // less than the window per frame
    EXPECT_TRUE(root->layer()->damage().isEmpty());
    auto fresh = ui::Renderer::render(*root, 1);
    EXPECT_LE(maxDifference(*canvas, *fresh), 1);
}

TEST_F(DamageTest, ShadowsAreBlurredOnceAndRasterizedLayersDrawnOnce)
{
    auto root = box({0, 0, 200, 200}, gfx::Color::whiteColor());
    auto card = box({20, 20, 80, 60}, gfx::Color(0.9, 0.9, 1));
    card->layer()->setShadowOpacity(0.5);
    card->layer()->setShadowRadius(6);
    auto badge = box({10, 10, 20, 20}, gfx::Color(1, 0, 0));
    card->addSubview(badge);
    auto raster = box({20, 110, 120, 60}, gfx::Color(0.8, 1, 0.8));
    auto text = std::make_shared<ui::Label>(Rect(6, 6, 100, 20));
    text->setText("Kept");
    raster->addSubview(text);
    raster->layer()->setShouldRasterize(true);
    root->addSubview(card);
    root->addSubview(raster);
    endTurn();

    auto first = ui::Renderer::render(*root, 2);
    EXPECT_EQ(ui::Renderer::lastReport().shadowBlurs, 1u);
    EXPECT_EQ(ui::Renderer::lastReport().rasterizations, 1u);
    auto second = ui::Renderer::render(*root, 2);
    EXPECT_EQ(ui::Renderer::lastReport().shadowBlurs, 0u);
    EXPECT_EQ(ui::Renderer::lastReport().rasterizations, 0u);
    EXPECT_EQ(maxDifference(*first, *second), 0);

    // Moving the card keeps its blurred shape; a change inside it makes it anew.
    card->setCenter({80, 60});
    ui::Renderer::render(*root, 2);
    EXPECT_EQ(ui::Renderer::lastReport().shadowBlurs, 0u);
    badge->setBackgroundColor(gfx::Color(0, 0, 1));
    text->setText("Changed");
    endTurn();
    ui::Renderer::render(*root, 2);
    EXPECT_EQ(ui::Renderer::lastReport().shadowBlurs, 1u);
    EXPECT_EQ(ui::Renderer::lastReport().rasterizations, 1u);

    // The rasterized picture shows what drawing the layer directly shows.
    auto kept = ui::Renderer::render(*root, 2);
    raster->layer()->setShouldRasterize(false);
    auto direct = ui::Renderer::render(*root, 2);
    EXPECT_LE(maxDifference(*kept, *direct), 1);
}


// A replicator's copies: each drawn where the instance transform puts it, its animations the
// instance delay later per copy; their damage covers every copy, so repainting it frame by frame
// ends like a full redraw.
TEST_F(DamageTest, AReplicatorDrawsEveryCopyLaterByItsDelayAndDamagesThemAll)
{
    auto root = box({0, 0, 120, 40}, gfx::Color::whiteColor());
    auto replicator = std::make_shared<ui::ReplicatorLayer>();
    replicator->setBounds({0, 0, 120, 40});
    replicator->setPosition({60, 20});
    auto square = std::make_shared<ui::Layer>();
    square->setBounds({0, 0, 10, 10});
    square->setPosition({10, 20});  // x 5..15
    square->setBackgroundColor(gfx::Color(1, 0, 0));
    square->setOpacity(0.2);
    replicator->addSublayer(square);
    root->layer()->addSublayer(replicator);
    endTurn();

    auto canvas = ui::Renderer::render(*root, 2);
    root->layer()->takeDamage();
    replicator->setInstanceTransform(gfx::Transform3D::translation(30, 0));
    replicator->setInstanceCount(3);
    replicator->setInstanceDelay(0.5);
    // The new copies' places are damaged (the third at x 65..75).
    bool thirdDamaged = false;
    for (const auto& r : root->layer()->damage().rects()) thirdDamaged |= r.contains({70, 20});
    EXPECT_TRUE(thirdDamaged);

    auto fade = std::make_shared<ui::BasicAnimation>("opacity");
    fade->setFromValue(1.0);
    fade->setToValue(0.0);
    fade->setDuration(1);
    fade->setTimingFunction(ui::TimingFunction::linear());
    square->addAnimation(fade, "fade");
    for (int i = 0; i < 36; ++i) {
        pump(1.0 / 60);
        ui::DamageRegion damage = root->layer()->takeDamage();
        if (!damage.isEmpty()) ui::Renderer::renderDamage(*canvas, *root->layer(), damage);
    }
    // 0.6 s in: the original at opacity 0.4, the second copy 0.1 s into its fade (0.9), the third
    // not yet started (the model's 0.2). Red over white: green and blue are 1 - opacity.
    struct Probe {
        double x;
        double opacity;
    };
    auto fresh = ui::Renderer::render(*root, 2);
    for (const Probe& p : {Probe{10, 0.4}, Probe{40, 0.9}, Probe{70, 0.2}, Probe{100, 0.0}}) {
        SCOPED_TRACE(p.x);
        const testing_support::Pixel px = testing_support::pixelAt(*fresh, p.x, 20);
        EXPECT_NEAR(px.r, 255, 2);
        EXPECT_NEAR(px.g, 255 * (1 - p.opacity), 4);
        EXPECT_NEAR(px.b, 255 * (1 - p.opacity), 4);
    }
    EXPECT_LE(maxDifference(*canvas, *fresh), 1);
}

}  // namespace
