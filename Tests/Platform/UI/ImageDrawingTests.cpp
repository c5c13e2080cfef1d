// Image views and buttons on rendered pictures: every content mode, the screen scale, template
// tint, cap insets, the highlighted image, and a button's images per state. Expected places come
// from the geometry the tests set (worked out by hand in the tables), probed a point or more
// away from edges. Set OV_KEEP_RENDERS to a folder to keep the PNGs.

#include "Platform/Graphics/BitmapContext.h"
#include "Platform/Graphics/Context.h"
#include "Platform/Graphics/Image.h"
#include "Platform/UI/Button.h"
#include "Platform/UI/ImageView.h"
#include "Platform/UI/Renderer.h"
#include "Platform/UI/View.h"
#include "Tests/Platform/UI/UiTestFixture.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

struct Pixel {
    int r, g, b, a;
    bool operator==(const Pixel&) const = default;
};

constexpr Pixel kRed{255, 0, 0, 255}, kBlue{0, 0, 255, 255}, kGrey{128, 128, 128, 255}, kGreen{0, 255, 0, 255},
    kYellow{255, 255, 0, 255}, kBlack{0, 0, 0, 255};

Pixel pixelAt(const gfx::Context& c, double x, double y)
{
    cairo_surface_t* s = c.surface();
    cairo_surface_flush(s);
    int px = int(x * c.scale()), py = int(y * c.scale());
    const uint8_t* p = cairo_image_surface_get_data(s) + py * cairo_image_surface_get_stride(s) + px * 4;
    return {p[2], p[1], p[0], p[3]};
}

::testing::AssertionResult near(const gfx::Context& c, double x, double y, Pixel want, int tolerance = 6)
{
    Pixel p = pixelAt(c, x, y);
    if (std::abs(p.r - want.r) <= tolerance && std::abs(p.g - want.g) <= tolerance &&
        std::abs(p.b - want.b) <= tolerance && std::abs(p.a - want.a) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "at " << x << "," << y << ": " << p.r << " " << p.g << " " << p.b << " "
                                         << p.a << ", want " << want.r << " " << want.g << " " << want.b << " "
                                         << want.a;
}

void keep(const gfx::Context& c, const std::string& name)
{
    if (const char* dir = std::getenv("OV_KEEP_RENDERS")) c.writePng(std::string(dir) + "/" + name + ".png");
}

// A picture of `points` at `scale`: left half red, right half blue, or one colour.
std::shared_ptr<const gfx::Image> halves(gfx::Size points, double scale, Pixel left = kRed, Pixel right = kBlue)
{
    gfx::BitmapContext bc(points, false, scale);
    cairo_t* cr = bc.cairo();
    cairo_set_source_rgb(cr, left.r / 255.0, left.g / 255.0, left.b / 255.0);
    cairo_rectangle(cr, 0, 0, points.width / 2, points.height);
    cairo_fill(cr);
    cairo_set_source_rgb(cr, right.r / 255.0, right.g / 255.0, right.b / 255.0);
    cairo_rectangle(cr, points.width / 2, 0, points.width / 2, points.height);
    cairo_fill(cr);
    return bc.makeImage();
}

std::shared_ptr<ui::View> greyRoot(gfx::Size size)
{
    auto root = std::make_shared<ui::View>(gfx::Rect({0, 0}, size));
    root->setBackgroundColor(gfx::Color(128 / 255.0, 128 / 255.0, 128 / 255.0));
    return root;
}

struct ModeCase {
    ui::ContentMode mode;
    const char* name;
    gfx::Rect picture;  // where the 20x10 picture lands in the 40x40 view at (20, 20)
};

class ImageDrawingTest : public ui_test::UiTest {};

TEST_F(ImageDrawingTest, EveryContentModePlacesThePicture)
{
    // A 20x10 point picture (red | blue) in a 40x40 view that does not clip, on grey.
    const ModeCase cases[] = {
        {ui::ContentMode::ScaleToFill, "scale-to-fill", {0, 0, 40, 40}},
        {ui::ContentMode::ScaleAspectFit, "aspect-fit", {0, 10, 40, 20}},
        {ui::ContentMode::ScaleAspectFill, "aspect-fill", {-20, 0, 80, 40}},  // reaches past the sides
        {ui::ContentMode::Center, "center", {10, 15, 20, 10}},
        {ui::ContentMode::Top, "top", {10, 0, 20, 10}},
        {ui::ContentMode::Bottom, "bottom", {10, 30, 20, 10}},
        {ui::ContentMode::Left, "left", {0, 15, 20, 10}},
        {ui::ContentMode::Right, "right", {20, 15, 20, 10}},
        {ui::ContentMode::TopLeft, "top-left", {0, 0, 20, 10}},
        {ui::ContentMode::TopRight, "top-right", {20, 0, 20, 10}},
        {ui::ContentMode::BottomLeft, "bottom-left", {0, 30, 20, 10}},
        {ui::ContentMode::BottomRight, "bottom-right", {20, 30, 20, 10}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto root = greyRoot({80, 80});
        auto view = std::make_shared<ui::ImageView>(halves({20, 10}, 2));
        view->setFrame({20, 20, 40, 40});
        view->setContentMode(c.mode);
        root->addSubview(view);
        auto out = ui::Renderer::render(*root, 2);
        keep(*out, std::string("image-view-") + c.name);
        const gfx::Rect r = c.picture.offsetBy(20, 20);
        // A quarter in from each side: red on the left half, blue on the right.
        EXPECT_TRUE(near(*out, r.minX() + r.width() / 4, r.midY(), kRed));
        EXPECT_TRUE(near(*out, r.maxX() - r.width() / 4, r.midY(), kBlue));
        // 1.5 points outside each edge, where that lies in the root: grey.
        const gfx::Point outside[] = {{r.midX() - r.width() / 4, r.minY() - 1.5},
                                      {r.midX() + r.width() / 4, r.maxY() + 1.5},
                                      {r.minX() - 1.5, r.midY()},
                                      {r.maxX() + 1.5, r.midY()}};
        for (auto p : outside) {
            if (p.x > 0 && p.y > 0 && p.x < 80 && p.y < 80) {
                EXPECT_TRUE(near(*out, p.x, p.y, kGrey));
            }
        }
    }
}

TEST_F(ImageDrawingTest, ClippingKeepsAspectFillInsideTheBounds)
{
    auto root = greyRoot({80, 80});
    auto view = std::make_shared<ui::ImageView>(halves({20, 10}, 2));
    view->setFrame({20, 20, 40, 40});
    view->setContentMode(ui::ContentMode::ScaleAspectFill);
    view->setClipsToBounds(true);
    root->addSubview(view);
    auto out = ui::Renderer::render(*root, 2);
    EXPECT_TRUE(near(*out, 10, 40, kGrey));
    EXPECT_TRUE(near(*out, 70, 40, kGrey));
    EXPECT_TRUE(near(*out, 25, 40, kRed));
    EXPECT_TRUE(near(*out, 55, 40, kBlue));
}

TEST_F(ImageDrawingTest, APictureAtTheScreenScaleKeepsItsPixels)
{
    // 20x10 points at scale 2 (40x20 pixels) drawn at its natural size at 2 pixels a point: the
    // pixel columns either side of the middle line are pure red and pure blue, not a blend.
    auto image = halves({20, 10}, 2);
    auto view = std::make_shared<ui::ImageView>(image);
    EXPECT_EQ(view->intrinsicContentSize(), (gfx::Size{20, 10}));
    EXPECT_EQ(view->frame(), (gfx::Rect{0, 0, 20, 10}));
    auto root = greyRoot({40, 20});
    view->setFrame({10, 5, 20, 10});
    view->setContentMode(ui::ContentMode::Center);
    root->addSubview(view);
    auto out = ui::Renderer::render(*root, 2);
    // The middle line is at x = 20 points = pixel 40: pixels 39 and 40.
    EXPECT_TRUE(near(*out, 19.5, 10, kRed, 0));
    EXPECT_TRUE(near(*out, 20.0, 10, kBlue, 0));
    EXPECT_TRUE(near(*out, 10.0, 5.0, kRed, 0));  // the corner pixel is the picture's
    EXPECT_TRUE(near(*out, 9.5, 5.0, kGrey, 0));
}

TEST_F(ImageDrawingTest, TemplateTintCapInsetsAndHighlightedImage)
{
    auto root = greyRoot({120, 40});
    // A template picture shows the tint colour through its alpha, the tint inherited.
    auto tinted = std::make_shared<ui::ImageView>(
        halves({10, 10}, 1)->withRenderingMode(gfx::ImageRenderingMode::AlwaysTemplate));
    tinted->setFrame({0, 0, 20, 20});
    root->setTintColor(gfx::Color(0, 1, 0));
    root->addSubview(tinted);

    // Cap insets of 4 on a 12x12 picture (a black frame 4 wide around yellow): stretched to 40x30,
    // the frame stays 4 wide.
    gfx::BitmapContext bc({12, 12}, false, 1);
    cairo_set_source_rgb(bc.cairo(), 0, 0, 0);
    cairo_paint(bc.cairo());
    cairo_set_source_rgb(bc.cairo(), 1, 1, 0);
    cairo_rectangle(bc.cairo(), 4, 4, 4, 4);
    cairo_fill(bc.cairo());
    auto framed = std::make_shared<ui::ImageView>(bc.makeImage()->resizable({4, 4, 4, 4}, gfx::ImageResizingMode::Stretch));
    framed->setFrame({30, 5, 40, 30});
    root->addSubview(framed);

    // The highlighted image shows while highlighted, the image otherwise.
    auto lit = std::make_shared<ui::ImageView>(halves({10, 10}, 1, kRed, kRed));
    lit->setHighlightedImage(halves({10, 10}, 1, kBlue, kBlue));
    lit->setFrame({90, 10, 20, 20});
    root->addSubview(lit);

    auto before = ui::Renderer::render(*root, 1);
    EXPECT_TRUE(near(*before, 5, 10, kGreen));
    EXPECT_TRUE(near(*before, 15, 10, kGreen));
    EXPECT_TRUE(near(*before, 32, 20, kBlack));   // inside the 4-wide frame
    EXPECT_TRUE(near(*before, 36, 20, kYellow));  // already the middle (unsliced: still black)
    EXPECT_TRUE(near(*before, 50, 7, kBlack));
    EXPECT_TRUE(near(*before, 50, 10, kYellow));
    EXPECT_TRUE(near(*before, 100, 20, kRed));
    keep(*before, "image-view-tint-caps-highlight");

    lit->setHighlighted(true);
    auto after = ui::Renderer::render(*root, 1);
    EXPECT_TRUE(near(*after, 100, 20, kBlue));
    lit->setHighlightedImage(nullptr);  // nothing to highlight with: the image again
    EXPECT_TRUE(near(*ui::Renderer::render(*root, 1), 100, 20, kRed));
    lit->setImage(nullptr);
    EXPECT_TRUE(near(*ui::Renderer::render(*root, 1), 100, 20, kGrey));
}

// --- buttons ---------------------------------------------------------------------------------------------

struct StateCase {
    const char* name;
    unsigned state;  // what is set: enabled, highlighted, selected
    Pixel background, image;
};

TEST_F(ImageDrawingTest, AButtonShowsItsImagesPerState)
{
    // Background 60x40 and image 20x20 per state; the image centred (no title): 20..40 x 10..30.
    auto button = ui::Button::withType(ui::Button::Type::Custom);
    button->setBackgroundImage(halves({60, 40}, 1, kGrey, kGrey), ui::Control::StateNormal);
    button->setBackgroundImage(halves({60, 40}, 1, kYellow, kYellow), ui::Control::StateHighlighted);
    button->setBackgroundImage(halves({60, 40}, 1, kBlack, kBlack), ui::Control::StateDisabled);
    button->setImage(halves({20, 20}, 2, kRed, kRed), ui::Control::StateNormal);
    button->setImage(halves({20, 20}, 2, kBlue, kBlue), ui::Control::StateHighlighted);
    button->setImage(halves({20, 20}, 2, kGreen, kGreen), ui::Control::StateSelected);
    // Disabled has no image of its own: the normal one shows.
    EXPECT_EQ(button->intrinsicContentSize(), (gfx::Size{60, 40}));  // the background's size
    button->sizeToFit();
    auto root = greyRoot({60, 40});
    root->setBackgroundColor(gfx::Color::whiteColor());
    root->addSubview(button);

    const StateCase cases[] = {
        {"normal", ui::Control::StateNormal, kGrey, kRed},
        {"highlighted", ui::Control::StateHighlighted, kYellow, kBlue},
        {"selected", ui::Control::StateSelected, kGrey, kGreen},
        {"disabled", ui::Control::StateDisabled, kBlack, kRed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        button->setEnabled(!(c.state & ui::Control::StateDisabled));
        button->setHighlighted(c.state & ui::Control::StateHighlighted);
        button->setSelected(c.state & ui::Control::StateSelected);
        EXPECT_EQ(button->state(), c.state);
        button->layoutIfNeeded();
        auto out = ui::Renderer::render(*root, 2);
        keep(*out, std::string("button-") + c.name);
        EXPECT_TRUE(near(*out, 5, 5, c.background));
        EXPECT_TRUE(near(*out, 55, 35, c.background));
        EXPECT_TRUE(near(*out, 30, 20, c.image));
        EXPECT_TRUE(near(*out, 21, 11, c.image));
        EXPECT_TRUE(near(*out, 18, 20, c.background));
        EXPECT_TRUE(near(*out, 42, 20, c.background));
    }
}

TEST_F(ImageDrawingTest, AButtonCountsItsImageAndInsetsAndPlacesTheTitleBesideTheImage)
{
    auto button = ui::Button::withType(ui::Button::Type::Custom);
    button->setTitle("Go");
    const gfx::Size titled = button->intrinsicContentSize();  // the title alone
    button->setImage(halves({30, 50}, 1, kRed, kRed));
    // The image's width is added and, being taller than the title line, its height counts.
    EXPECT_EQ(button->intrinsicContentSize(), (gfx::Size{titled.width + 30, 50}));
    button->setContentEdgeInsets({1, 2, 3, 4});
    button->setImageEdgeInsets({5, 6, 7, 8});
    button->setTitleEdgeInsets({0, 10, 0, 20});
    EXPECT_EQ(button->intrinsicContentSize(), (gfx::Size{titled.width + 30 + 2 + 4 + 6 + 8 + 10 + 20, 50 + 1 + 3 + 5 + 7}));
    button->sizeToFit();
    button->layoutIfNeeded();
    // Content 2..(w-4); the image slot first: 6 in from its left, 5 down from its top.
    EXPECT_EQ(button->imageView()->frame(), (gfx::Rect{2 + 6, 1 + 5, 30, 50}));
    const gfx::Rect title = button->titleLabel()->frame();
    EXPECT_DOUBLE_EQ(title.minX(), 2 + 6 + 30 + 8 + 10);
    EXPECT_DOUBLE_EQ(title.maxX(), button->bounds().width() - 4 - 20);
    // On screen: the red image at its place, the title's ink to its right, inside the title's frame.
    auto root = greyRoot(button->bounds().size);
    root->addSubview(button);
    auto out = ui::Renderer::render(*root, 2);
    keep(*out, "button-image-and-title");
    EXPECT_TRUE(near(*out, 8 + 15, 6 + 25, kRed));
    int ink = 0;
    for (double x = title.minX(); x < title.maxX(); x += 0.5)
        for (double y = title.minY(); y < title.maxY(); y += 0.5)
            if (pixelAt(*out, x, y).r > 200 && pixelAt(*out, x, y).b > 200) ++ink;  // white text on grey
    EXPECT_GT(ink, 10);
    button->removeFromSuperview();
    // Without an image the image view hides and the title is alone again.
    button->setImage(nullptr);
    button->setContentEdgeInsets({});
    button->setTitleEdgeInsets({});
    EXPECT_EQ(button->intrinsicContentSize(), titled);
    EXPECT_TRUE(button->imageView()->isHidden());
}

}  // namespace
