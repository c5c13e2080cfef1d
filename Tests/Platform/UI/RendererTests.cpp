// The renderer on a small view tree: expected colours follow from the geometry and colours the
// test sets (no text pixels; labels are checked by where ink lands).

#include "Platform/UI/Renderer.h"

#include "Platform/Graphics/BitmapContext.h"
#include "Platform/Graphics/Context.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/ScrollView.h"
#include "Platform/UI/View.h"
#include "Tests/Support/PixelProbe.h"
#include "Tests/Support/TestHelpers.h"
#include "Tests/Support/TestHome.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <vector>
#include <cstdlib>
#include <cstdint>

namespace {

using testing_support::Pixel;
using testing_support::pixelAt;

void expectPixel(const gfx::Context& c, double x, double y, Pixel want, int tolerance = 2)
{
    Pixel p = pixelAt(c, x, y);
    SCOPED_TRACE("at " + std::to_string(x) + "," + std::to_string(y));
    EXPECT_NEAR(p.r, want.r, tolerance);
    EXPECT_NEAR(p.g, want.g, tolerance);
    EXPECT_NEAR(p.b, want.b, tolerance);
    EXPECT_NEAR(p.a, want.a, tolerance);
}

class CountingView : public ui::View {
public:
    using View::View;
    bool drawsContent() const override { return true; }
    void drawRect(const gfx::Rect& rect) override
    {
        ++draws;
        auto* c = gfx::Context::current();
        ASSERT_NE(c, nullptr);
        c->setFillColor(color);
        c->fillRect({rect.origin.x, rect.origin.y, rect.size.width / 2, rect.size.height});
    }
    int draws = 0;
    gfx::Color color{0, 0, 1};
};

TEST(RendererTests, BackgroundsCornersBordersOpacityAndDrawing)
{
    auto root = std::make_shared<ui::View>(gfx::Rect(0, 0, 100, 80));
    root->setBackgroundColor(gfx::Color::whiteColor());

    auto card = std::make_shared<ui::View>(gfx::Rect(10, 10, 40, 40));
    card->setBackgroundColor(gfx::Color(1, 0, 0));
    card->layer()->setCornerRadius(10);
    card->layer()->setBorderWidth(2);
    card->layer()->setBorderColor(gfx::Color(0, 1, 0));
    root->addSubview(card);

    auto faded = std::make_shared<ui::View>(gfx::Rect(60, 10, 30, 20));
    faded->setBackgroundColor(gfx::Color(0, 0, 0));
    faded->setAlpha(0.5);
    root->addSubview(faded);

    auto hidden = std::make_shared<ui::View>(gfx::Rect(60, 40, 30, 30));
    hidden->setBackgroundColor(gfx::Color(0, 0, 0));
    hidden->setHidden(true);
    root->addSubview(hidden);

    // A drawing view inside a clipping parent that is moved by a transform.
    auto clip = std::make_shared<ui::View>(gfx::Rect(10, 60, 20, 10));
    clip->setClipsToBounds(true);
    clip->setTransform(gfx::AffineTransform::translation(40, 0));
    auto drawing = std::make_shared<CountingView>(gfx::Rect(0, 0, 40, 10));
    clip->addSubview(drawing);
    root->addSubview(clip);

    auto picture = ui::Renderer::render(*root, 2);
    EXPECT_EQ(cairo_image_surface_get_width(picture->surface()), 200);
    expectPixel(*picture, 30, 30, {255, 0, 0, 255});   // inside the card
    expectPixel(*picture, 10.5, 10.5, {255, 255, 255, 255});  // cut off by the corner radius
    expectPixel(*picture, 30, 10.5, {0, 255, 0, 255}); // the border along the top edge
    expectPixel(*picture, 75, 20, {128, 128, 128, 255}, 3);  // black at half opacity over white
    expectPixel(*picture, 75, 55, {255, 255, 255, 255});     // hidden: not drawn
    // The drawing fills the left half of its 40-point width; the parent, moved to x 50-70,
    // clips it at 20 points: blue from 50 to 70, nothing beyond.
    expectPixel(*picture, 55, 65, {0, 0, 255, 255});
    expectPixel(*picture, 75, 65, {255, 255, 255, 255});
    expectPixel(*picture, 15, 65, {255, 255, 255, 255});
    EXPECT_EQ(drawing->draws, 1);

    // The backing store is kept until the view asks to be drawn again.
    ui::Renderer::render(*root, 2);
    EXPECT_EQ(drawing->draws, 1);
    drawing->color = gfx::Color(0, 1, 1);
    drawing->setNeedsDisplay();
    auto again = ui::Renderer::render(*root, 2);
    EXPECT_EQ(drawing->draws, 2);
    expectPixel(*again, 55, 65, {0, 255, 255, 255});

    // The PNG holds the same pixels.
    std::string path = testing_support::testHome() + "/tree.png";
    ASSERT_TRUE(ui::Renderer::writePng(*root, path, 2));
    cairo_surface_t* read = cairo_image_surface_create_from_png(path.c_str());
    ASSERT_EQ(cairo_surface_status(read), CAIRO_STATUS_SUCCESS);
    ASSERT_EQ(cairo_image_surface_get_width(read), 200);
    cairo_t* cr = cairo_create(read);
    gfx::Context readBack(cr);
    cairo_destroy(cr);
    cairo_surface_destroy(read);
    expectPixel(readBack, 55 * 2, 65 * 2, {0, 255, 255, 255});
    expectPixel(readBack, 30 * 2, 30 * 2, {255, 0, 0, 255});
}

TEST(RendererTests, ShadowsMasksAndLabels)
{
    auto root = std::make_shared<ui::View>(gfx::Rect(0, 0, 120, 60));
    root->setBackgroundColor(gfx::Color::whiteColor());

    auto raised = std::make_shared<ui::View>(gfx::Rect(10, 10, 30, 30));
    raised->setBackgroundColor(gfx::Color(0, 0, 1));
    raised->layer()->setShadowOpacity(1);
    raised->layer()->setShadowColor(gfx::Color(0, 0, 0));
    raised->layer()->setShadowRadius(2);
    raised->layer()->setShadowOffset({0, 6});
    root->addSubview(raised);

    // A mask covering the left half lets only that half through.
    auto masked = std::make_shared<ui::View>(gfx::Rect(50, 10, 20, 20));
    masked->setBackgroundColor(gfx::Color(1, 0, 0));
    auto mask = std::make_shared<ui::Layer>();
    mask->setFrame({0, 0, 10, 20});
    mask->setBackgroundColor(gfx::Color(0, 0, 0));
    masked->layer()->setMask(mask);
    root->addSubview(masked);

    auto label = std::make_shared<ui::Label>(gfx::Rect(80, 10, 40, 40));
    label->setText("Mg");
    label->setTextColor(gfx::Color(0, 0, 0));
    label->setFont(gfx::Font::systemFont(16));
    root->addSubview(label);

    auto picture = ui::Renderer::render(*root);
    if (const char* keep = std::getenv("OV_KEEP_RENDERS")) ui::Renderer::writePng(*root, std::string(keep) + "/shadows.png", 6);
    expectPixel(*picture, 25, 25, {0, 0, 255, 255});
    // Below the view, inside the offset shadow: darkened; far from it: white.
    Pixel below = pixelAt(*picture, 25, 43);
    EXPECT_LT(below.r, 100);
    expectPixel(*picture, 25, 55, {255, 255, 255, 255});
    expectPixel(*picture, 5, 25, {255, 255, 255, 255});
    expectPixel(*picture, 55, 20, {255, 0, 0, 255});
    expectPixel(*picture, 65, 20, {255, 255, 255, 255});
    // The label's ink stays inside the measured text rectangle, vertically centred.
    gfx::Size text = label->sizeThatFits({40, 40});
    double top = 10 + std::floor((40 - text.height) / 2);
    int inkInside = 0, inkOutside = 0;
    for (int y = 10; y < 50; ++y)
        for (int x = 80; x < 120; ++x) {
            bool ink = pixelAt(*picture, x, y).r < 128;
            bool inside = x < 80 + text.width + 1 && y >= top - 1 && y < top + text.height + 1;
            if (ink && inside) ++inkInside;
            if (ink && !inside) ++inkOutside;
        }
    EXPECT_GT(inkInside, 20);
    EXPECT_EQ(inkOutside, 0);
}

// A red view on white, 100 x 40, masked by a gradient layer of the given frame, corners and ends,
// fading from clear to opaque (and back when the gradient has three colours); with `nested` the
// gradient is a sublayer of a plain mask layer instead of the mask itself.
struct GradientMaskCase {
    const char* name;
    gfx::Rect frame;
    double cornerRadius;
    gfx::Point start, end;
    std::vector<gfx::Color> colors;
};

std::unique_ptr<gfx::Context> renderGradientMasked(const GradientMaskCase& c, bool nested)
{
    auto root = std::make_shared<ui::View>(gfx::Rect(0, 0, 100, 40));
    root->setBackgroundColor(gfx::Color::whiteColor());
    auto masked = std::make_shared<ui::View>(gfx::Rect(0, 0, 100, 40));
    masked->setBackgroundColor(gfx::Color(1, 0, 0));
    root->addSubview(masked);
    auto gradient = std::make_shared<ui::GradientLayer>();
    gradient->setFrame(c.frame);
    gradient->setCornerRadius(c.cornerRadius);
    gradient->setStartPoint(c.start);
    gradient->setEndPoint(c.end);
    gradient->setColors(c.colors);
    if (nested) {
        auto holder = std::make_shared<ui::Layer>();
        holder->setFrame({0, 0, 100, 40});
        holder->addSublayer(gradient);
        masked->layer()->setMask(holder);
    } else {
        masked->layer()->setMask(gradient);
    }
    return ui::Renderer::render(*root);
}

// Translucent layers are composited whole at their opacity: a leaf with a border and a turn, a clipping
// parent whose child reaches past it, and a parent that does not clip, whose child drawn outside its
// bounds shows there at the parent's opacity.
TEST(RendererTests, TranslucentLayersShowAllTheyDrawAtTheirOpacity)
{
    auto root = std::make_shared<ui::View>(gfx::Rect(0, 0, 120, 60));
    root->setBackgroundColor(gfx::Color::whiteColor());

    auto leaf = std::make_shared<ui::View>(gfx::Rect(10, 10, 20, 20));
    leaf->setBackgroundColor(gfx::Color(0, 0, 0));
    leaf->layer()->setBorderWidth(4);
    leaf->layer()->setBorderColor(gfx::Color(0, 0, 1));
    leaf->setTransform(gfx::AffineTransform::rotation(M_PI / 2));  // a square turned onto itself
    leaf->setAlpha(0.5);
    root->addSubview(leaf);

    auto clipping = std::make_shared<ui::View>(gfx::Rect(40, 10, 20, 20));
    clipping->setClipsToBounds(true);
    clipping->setAlpha(0.5);
    auto inside = std::make_shared<ui::View>(gfx::Rect(10, 0, 40, 20));
    inside->setBackgroundColor(gfx::Color(1, 0, 0));
    clipping->addSubview(inside);
    root->addSubview(clipping);

    auto open = std::make_shared<ui::View>(gfx::Rect(70, 10, 20, 20));
    open->setBackgroundColor(gfx::Color(0, 0, 0));
    open->setAlpha(0.5);
    auto outside = std::make_shared<ui::View>(gfx::Rect(25, 0, 20, 20));  // x 95-115, past its parent
    outside->setBackgroundColor(gfx::Color(0, 1, 0));
    open->addSubview(outside);
    root->addSubview(open);

    auto picture = ui::Renderer::render(*root, 1);
    expectPixel(*picture, 20, 20, {128, 128, 128, 255}, 3);  // the leaf's middle: black at half
    expectPixel(*picture, 11, 20, {128, 128, 255, 255}, 3);  // its border: blue at half
    expectPixel(*picture, 5, 20, {255, 255, 255, 255});
    expectPixel(*picture, 55, 20, {255, 128, 128, 255}, 3);  // the clipped child: red at half
    expectPixel(*picture, 65, 20, {255, 255, 255, 255});     // cut off by its parent
    expectPixel(*picture, 80, 20, {128, 128, 128, 255}, 3);
    expectPixel(*picture, 105, 20, {128, 255, 128, 255}, 3);  // outside its parent, still at half
    expectPixel(*picture, 117, 20, {255, 255, 255, 255});
}

// Draws `flattened` over the left half of a white frame and a red square after it: the frame comes
// out whole and readable, and nothing of the flattened view shows.
void expectDrawnAroundAFlattenedView(const std::shared_ptr<ui::View>& flattened)
{
    auto root = std::make_shared<ui::View>(gfx::Rect(0, 0, 100, 40));
    root->setBackgroundColor(gfx::Color::whiteColor());
    root->addSubview(flattened);
    auto after = std::make_shared<ui::View>(gfx::Rect(60, 10, 20, 20));
    after->setBackgroundColor(gfx::Color(1, 0, 0));
    root->addSubview(after);

    auto picture = ui::Renderer::render(*root, 1);
    ASSERT_EQ(cairo_status(picture->cairo()), CAIRO_STATUS_SUCCESS);
    ASSERT_EQ(cairo_surface_status(picture->surface()), CAIRO_STATUS_SUCCESS);
    expectPixel(*picture, 70, 20, {255, 0, 0, 255});  // drawn after the flattened view
    expectPixel(*picture, 25, 20, {255, 255, 255, 255});
    EXPECT_TRUE(picture->writePng(testing_support::testHome() + "/flattened.png"));
}

// A fold at its end flattens a view to nothing: the frame is still drawn whole and can be read.
TEST(RendererTests, AViewFlattenedToNothingLeavesTheRestOfTheFrameDrawn)
{
    const gfx::AffineTransform flattened[] = {
        gfx::AffineTransform::scale(0, 1),
        gfx::AffineTransform::scale(1, 0),
        gfx::AffineTransform::scale(std::nan(""), 1),
        gfx::AffineTransform::translation(std::numeric_limits<double>::infinity(), 0),
    };
    for (const auto& t : flattened) {
        SCOPED_TRACE(std::to_string(t.a) + " " + std::to_string(t.d) + " " + std::to_string(t.tx));
        auto folded = std::make_shared<ui::View>(gfx::Rect(0, 0, 50, 40));
        folded->setBackgroundColor(gfx::Color(0, 0, 0));
        folded->setTransform(t);
        auto inside = std::make_shared<ui::View>(gfx::Rect(0, 0, 10, 10));
        inside->setBackgroundColor(gfx::Color(0, 0, 1));
        folded->addSubview(inside);
        expectDrawnAroundAFlattenedView(folded);
    }

    // A gradient mask flattened to nothing lets nothing of its view through.
    auto masked = std::make_shared<ui::View>(gfx::Rect(0, 0, 50, 40));
    masked->setBackgroundColor(gfx::Color(0, 0, 1));
    auto gradient = std::make_shared<ui::GradientLayer>();
    gradient->setFrame({0, 0, 50, 40});
    gradient->setColors({gfx::Color(0, 0, 0, 1), gfx::Color(0, 0, 0, 1)});
    gradient->setTransform(gfx::Transform3D::scale(0, 1));
    masked->layer()->setMask(gradient);
    expectDrawnAroundAFlattenedView(masked);
}

TEST(RendererTests, AGradientMaskFadesTheViewByTheGradientsAlphaInsideItsOwnOutline)
{
    const gfx::Color clear(0, 0, 0, 0), opaque(0, 0, 0, 1);
    const GradientMaskCase cases[] = {
        {"whole width, left to right", {0, 0, 100, 40}, 0, {0, 0.5}, {1, 0.5}, {clear, opaque}},
        {"inset, rounded", {20, 5, 60, 30}, 8, {0, 0.5}, {1, 0.5}, {clear, opaque}},
        {"three colours, top to bottom", {0, 0, 100, 40}, 0, {0.5, 0}, {0.5, 1}, {clear, opaque, clear}},
        {"diagonal, past both ends", {10, 0, 80, 40}, 0, {0.25, 0.25}, {0.75, 0.75}, {opaque, clear}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto alone = renderGradientMasked(c, false);
        auto nested = renderGradientMasked(c, true);
        int worst = 0;
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 100; ++x) {
                Pixel a = pixelAt(*alone, x + 0.5, y + 0.5), b = pixelAt(*nested, x + 0.5, y + 0.5);
                worst = std::max({worst, std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b), std::abs(a.a - b.a)});
            }
        EXPECT_LE(worst, 1);
    }
    // The first case by its numbers: at x the mask's alpha is x / 100, so green and blue (white behind
    // the red) are 255 * (1 - x / 100).
    auto whole = renderGradientMasked(cases[0], false);
    for (double x : {0.5, 25.5, 50.5, 90.5})
        expectPixel(*whole, x, 20, {255, int(std::lround(255 * (1 - x / 100))), int(std::lround(255 * (1 - x / 100))), 255});
    // The second: white outside its frame and in its rounded corners, faded inside.
    auto inset = renderGradientMasked(cases[1], false);
    expectPixel(*inset, 10, 20, {255, 255, 255, 255});
    expectPixel(*inset, 50.5, 20, {255, 125, 125, 255});
    expectPixel(*inset, 90, 20, {255, 255, 255, 255});
    expectPixel(*inset, 78.5, 5.5, {255, 255, 255, 255});
}

// Every pixel of a 60 x 30 picture at scale 1.
std::vector<Pixel> pixelsOf(const gfx::Context& picture)
{
    std::vector<Pixel> out;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 60; ++x) out.push_back(pixelAt(picture, x + 0.5, y + 0.5));
    return out;
}

// A label drawn alone on white; a fresh label of the same text and look is the reference.
struct LabelScene {
    std::shared_ptr<ui::View> root = std::make_shared<ui::View>(gfx::Rect(0, 0, 60, 30));
    std::shared_ptr<ui::Label> label;
    explicit LabelScene(std::shared_ptr<ui::Label> l = std::make_shared<ui::Label>(gfx::Rect(0, 0, 60, 30)))
        : label(std::move(l))
    {
        root->setBackgroundColor(gfx::Color::whiteColor());
        label->setFrame({0, 0, 60, 30});
        label->setText("Mg");
        label->setFont(gfx::Font::systemFont(16));
        root->addSubview(label);
    }
};

TEST(RendererTests, ALabelGivenBackWhatItDrewKeepsItsPictureAndRedrawsOtherwise)
{
    class FramedLabel : public ui::Label {
    public:
        using Label::Label;
        void drawRect(const gfx::Rect& rect) override
        {
            Label::drawRect(rect);
            gfx::Context::current()->setFillColor(gfx::Color(1, 0, 0));
            gfx::Context::current()->fillRect({0, 0, 4, 4});
        }
    };
    // What happens between two frames, and whether the label's backing store is drawn again.
    struct Case {
        const char* what;
        std::function<std::shared_ptr<ui::Label>()> make;
        std::function<void(ui::Label&)> between;
        bool redrawn;
    };
    auto plain = [] { return std::make_shared<ui::Label>(); };
    const gfx::Font font = gfx::Font::systemFont(16);
    const Case cases[] = {
        {"text away and back", plain, [](ui::Label& l) { l.setText("Loading"); l.setText("Mg"); }, false},
        {"colour away and back", plain,
         [](ui::Label& l) { l.setTextColor(gfx::Color(1, 0, 0)); l.setTextColor(gfx::Color::black()); }, false},
        {"asked to draw again", plain, [](ui::Label& l) { l.setNeedsDisplay(); }, false},
        {"another text", plain, [](ui::Label& l) { l.setText("Wx"); }, true},
        {"another colour", plain, [](ui::Label& l) { l.setTextColor(gfx::Color(0, 0, 1)); }, true},
        {"another font", plain, [&font](ui::Label& l) { l.setFont(font.withSize(20)); }, true},
        {"another alignment", plain, [](ui::Label& l) { l.setTextAlignment(ui::TextAlignment::Right); }, true},
        {"highlighted", plain,
         [](ui::Label& l) { l.setHighlightedTextColor(gfx::Color(0, 1, 0)); l.setHighlighted(true); }, true},
        {"disabled", plain, [](ui::Label& l) { l.setEnabled(false); }, true},
        // Runs with attributes are not compared: such a text is drawn again.
        {"attributed text asked to draw again", plain,
         [](ui::Label& l) {
             l.setAttributedText(gfx::AttributedString("Mg", {{gfx::kForegroundColorAttributeName, gfx::Color::black()}}));
             l.setNeedsDisplay();
         },
         true},
        {"subclass asked to draw again", [] { return std::make_shared<FramedLabel>(); },
         [](ui::Label& l) { l.setNeedsDisplay(); }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LabelScene scene(c.make());
        ui::Renderer::render(*scene.root);
        const gfx::Context* drawn = scene.label->layer()->backingStore();
        ASSERT_NE(drawn, nullptr);
        c.between(*scene.label);
        auto picture = ui::Renderer::render(*scene.root);
        EXPECT_EQ(scene.label->layer()->backingStore() != drawn, c.redrawn);

        // Kept or drawn again, the picture is the one a fresh label in that state draws.
        LabelScene fresh(c.make());
        fresh.label->setText(scene.label->text());
        fresh.label->setFont(scene.label->font());
        fresh.label->setTextColor(scene.label->textColor());
        fresh.label->setTextAlignment(scene.label->textAlignment());
        fresh.label->setHighlightedTextColor(scene.label->highlightedTextColor());
        fresh.label->setHighlighted(scene.label->isHighlighted());
        fresh.label->setEnabled(scene.label->isEnabled());
        EXPECT_EQ(pixelsOf(*picture), pixelsOf(*ui::Renderer::render(*fresh.root)));
    }
}

TEST(RendererTests, ContentsPicturesNineSlicesAndTemplates)
{
    // A 6x6 picture: a red frame 2 wide around a blue middle.
    gfx::BitmapContext bc({6, 6}, false, 1);
    cairo_t* cr = bc.cairo();
    cairo_set_source_rgb(cr, 1, 0, 0);
    cairo_paint(cr);
    cairo_set_source_rgb(cr, 0, 0, 1);
    cairo_rectangle(cr, 2, 2, 2, 2);
    cairo_fill(cr);
    auto picture = bc.makeImage();
    ASSERT_TRUE(picture);

    auto root = std::make_shared<ui::View>(gfx::Rect(0, 0, 100, 40));
    root->setBackgroundColor(gfx::Color::whiteColor());
    // Stretched whole: the blue middle grows with the picture (to 10..20 of 30).
    auto stretched = std::make_shared<ui::View>(gfx::Rect(0, 0, 30, 30));
    stretched->layer()->setContents(picture);
    root->addSubview(stretched);
    // Nine slices with caps of 2: the red frame stays 2 wide, the blue fills the rest.
    auto sliced = std::make_shared<ui::View>(gfx::Rect(40, 0, 30, 30));
    sliced->layer()->setContents(picture->resizable({2, 2, 2, 2}, gfx::ImageResizingMode::Stretch));
    root->addSubview(sliced);
    // A template picture is painted in the tint colour through its alpha.
    auto tinted = std::make_shared<ui::View>(gfx::Rect(80, 0, 12, 12));
    tinted->setTintColor(gfx::Color(0, 1, 0));
    tinted->layer()->setContents(picture->withRenderingMode(gfx::ImageRenderingMode::AlwaysTemplate));
    root->addSubview(tinted);

    auto out = ui::Renderer::render(*root);
    expectPixel(*out, 15, 15, {0, 0, 255, 255}, 8);
    expectPixel(*out, 5, 15, {255, 0, 0, 255}, 8);  // the stretched frame is 10 wide
    expectPixel(*out, 45, 15, {0, 0, 255, 255}, 8); // the sliced frame is only 2 wide
    expectPixel(*out, 41, 15, {255, 0, 0, 255}, 8);
    expectPixel(*out, 41, 1, {255, 0, 0, 255}, 8);
    expectPixel(*out, 86, 6, {0, 255, 0, 255}, 8);
    expectPixel(*out, 81, 1, {0, 255, 0, 255}, 8);
}

// Paints bands 1000 points tall, red and blue in turn (red first), wherever it is asked to draw.
class BandsView : public ui::View {
public:
    using View::View;
    bool drawsContent() const override { return true; }
    void drawRect(const gfx::Rect& rect) override
    {
        auto* c = gfx::Context::current();
        ASSERT_NE(c, nullptr);
        for (double top = std::floor(rect.minY() / 1000) * 1000; top < rect.maxY(); top += 1000) {
            c->setFillColor(int(top / 1000) % 2 ? gfx::Color(0, 0, 1) : gfx::Color(1, 0, 0));
            c->fillRect(gfx::Rect(rect.minX(), top, rect.width(), 1000).intersection(rect));
        }
    }
};

// A drawing view taller than cairo's largest picture (32,767 pixels), in a scroll view: its picture
// holds the part that shows (and a margin), and every part shows where it is scrolled to in a
// window picture that is kept and repainted through its damage, as the desktop window keeps its own.
TEST(RendererTests, AViewTallerThanAnyPictureIsDrawnWhereverItIsScrolledFromAPictureOfWhatShows)
{
    auto root = std::make_shared<ui::View>(gfx::Rect(0, 0, 400, 300));
    root->setBackgroundColor(gfx::Color::whiteColor());
    auto scroll = std::make_shared<ui::ScrollView>(gfx::Rect(0, 0, 400, 300));
    root->addSubview(scroll);
    auto bands = std::make_shared<BandsView>(gfx::Rect(0, 0, 400, 40000));
    scroll->addSubview(bands);
    scroll->setContentSize({400, 40000});
    const double scale = 2;
    auto canvas = ui::Renderer::render(*root, scale);
    root->layer()->takeDamage();
    const Pixel red{255, 0, 0, 255}, blue{0, 0, 255, 255};
    expectPixel(*canvas, 200, 150, red);

    const double offsets[] = {35500, 39700, 1900, 0, 12345};
    for (double offset : offsets) {
        SCOPED_TRACE("scrolled to " + std::to_string(offset));
        scroll->setContentOffset({0, offset});
        ui::Renderer::renderDamage(*canvas, *root->layer(), root->layer()->takeDamage());
        ASSERT_EQ(cairo_status(canvas->cairo()), CAIRO_STATUS_SUCCESS);
        for (double y : {1.5, 50.5, 149.5, 150.5, 298.5})
            expectPixel(*canvas, 200, y, int((offset + y) / 1000) % 2 ? blue : red);
        // The picture: the 300 points that show and at most a margin either side, not the 40,000.
        const gfx::Rect held = bands->layer()->backingRect();
        EXPECT_LE(held.height(), 300 + 2 * ui::Layer::kPictureMargin);
        EXPECT_LE(held.minY(), offset);
        EXPECT_GE(held.maxY(), offset + 300);
        ASSERT_TRUE(bands->layer()->backingStore());
        EXPECT_LE(cairo_image_surface_get_height(bands->layer()->backingStore()->surface()),
                  (300 + 2 * ui::Layer::kPictureMargin) * scale + 1);
    }
    // A short scroll inside the margin draws nothing anew.
    const gfx::Context* picture = bands->layer()->backingStore();
    scroll->setContentOffset({0, 12345 + ui::Layer::kPictureMargin / 2});
    ui::Renderer::renderDamage(*canvas, *root->layer(), root->layer()->takeDamage());
    EXPECT_EQ(bands->layer()->backingStore(), picture);
}

// Where even the part that shows is over the side cap of a picture (a narrow, tall window at a large
// scale: 9,000 pixels high), the view draws straight into the frame, and only that part.
TEST(RendererTests, APartThatShowsBeyondThePictureCapIsDrawnStraightIntoTheFrame)
{
    auto root = std::make_shared<ui::View>(gfx::Rect(0, 0, 10, 300));
    root->setBackgroundColor(gfx::Color::whiteColor());
    auto scroll = std::make_shared<ui::ScrollView>(gfx::Rect(0, 0, 10, 300));
    root->addSubview(scroll);
    auto bands = std::make_shared<BandsView>(gfx::Rect(0, 0, 10, 40000));
    scroll->addSubview(bands);
    scroll->setContentSize({10, 40000});
    scroll->setContentOffset({0, 20850});
    const double scale = 30;
    ASSERT_GT(300 * scale, ui::Layer::kMaxPictureSide);
    auto frame = ui::Renderer::render(*root, scale);
    EXPECT_EQ(cairo_status(frame->cairo()), CAIRO_STATUS_SUCCESS);
    EXPECT_FALSE(bands->layer()->backingStore());
    const Pixel red{255, 0, 0, 255}, blue{0, 0, 255, 255};
    for (double y : {0.5, 149.5, 150.5, 299.5})
        expectPixel(*frame, 5, y, int((20850 + y) / 1000) % 2 ? blue : red);
}

// Draws red, then something cairo refuses (a picture over its size limit as the source), which
// leaves its picture in error.
class RefusedDrawingView : public ui::View {
public:
    using View::View;
    bool drawsContent() const override { return true; }
    void drawRect(const gfx::Rect& rect) override
    {
        auto* c = gfx::Context::current();
        ASSERT_NE(c, nullptr);
        c->setFillColor(gfx::Color(1, 0, 0));
        c->fillRect(rect);
        cairo_surface_t* refused = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 40000, 10);
        cairo_set_source_surface(c->cairo(), refused, 0, 0);
        cairo_paint(c->cairo());
        cairo_surface_destroy(refused);
        ++draws;
    }
    int draws = 0;
};

TEST(RendererTests, ALayerWhosePictureFailsIsLeftOutAndTheRestOfTheWindowStillDraws)
{
    testing_support::ConsoleCapture console;
    auto root = std::make_shared<ui::View>(gfx::Rect(0, 0, 200, 100));
    root->setBackgroundColor(gfx::Color::whiteColor());
    auto failing = std::make_shared<RefusedDrawingView>(gfx::Rect(10, 10, 50, 50));
    root->addSubview(failing);
    auto after = std::make_shared<ui::View>(gfx::Rect(100, 10, 50, 50));
    after->setBackgroundColor(gfx::Color(0, 1, 0));
    root->addSubview(after);

    auto canvas = ui::Renderer::render(*root);
    root->layer()->takeDamage();
    const Pixel white{255, 255, 255, 255};
    expectPixel(*canvas, 35, 35, white);  // nothing of the failed picture
    expectPixel(*canvas, 125, 35, {0, 255, 0, 255});

    // Later frames into the same kept picture: the failing view drawn again, and a change after it.
    for (int frame = 0; frame < 3; ++frame) {
        failing->setNeedsDisplay();
        after->setBackgroundColor(frame % 2 ? gfx::Color(0, 1, 0) : gfx::Color(0, 0, 1));
        ui::Renderer::renderDamage(*canvas, *root->layer(), root->layer()->takeDamage());
        ASSERT_EQ(cairo_status(canvas->cairo()), CAIRO_STATUS_SUCCESS);
        expectPixel(*canvas, 35, 35, white);
        expectPixel(*canvas, 125, 35, frame % 2 ? Pixel{0, 255, 0, 255} : Pixel{0, 0, 255, 255});
    }
    EXPECT_EQ(failing->draws, 4);
    // Said once, not once a frame.
    size_t said = 0;
    for (const auto& line : console.lines())
        if (line.find("picture") != std::string::npos && line.find("failed") != std::string::npos) ++said;
    EXPECT_EQ(said, 1u);
}

}  // namespace
