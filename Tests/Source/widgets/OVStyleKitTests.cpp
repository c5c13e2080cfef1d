// The drawing kit: sizes at both screen scales, cap insets, rendering modes and kept-image
// identity from the kit's table; the highlight and button-state rules, the cast states, the
// background gradient, the clock's open sector and the grid frame by pixels; pictures with text
// by where their ink lands; every picture leaves ink on a contact sheet, written out with OV_KEEP_RENDERS set.

#include "Source/widgets/OVStyleKit.h"

#include "Platform/Graphics/Context.h"
#include "Platform/Graphics/Image.h"
#include "Platform/UI/Button.h"
#include "Platform/UI/DeviceProfile.h"
#include "Platform/UI/ImageView.h"
#include "Platform/UI/Screen.h"
#include "Tests/Support/PixelProbe.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// Gives useScale a way to reach the kit's clearKeptImages; no other code here goes through it.
class OVStyleKitTestApi {
public:
    static void clearKeptImages() { OVStyleKit::clearKeptImages(); }
};

using testing_support::Pixel;
using testing_support::pixelAt;
using testing_support::pixelNear;
using testing_support::pixelOf;
using ImagePtr = OVStyleKit::ImagePtr;

namespace {

// Puts the kit at a screen scale for the images made afterwards. Nothing puts the old scale back
// when a test ends, so a test whose expectations depend on the scale calls this first instead of
// relying on the order tests run in.
void useScale(double scale)
{
    // A copy of the current profile, so that every field except the scale keeps its value when it
    // is set again.
    auto p = ui::DeviceProfile::current();
    p.screenScale = scale;
    ui::DeviceProfile::setCurrent(p);
    // Kept images hold pixels made at the scale of their first use. Dropping them here means none
    // made at the previous scale can be handed out at the new one. It also ends object identity: a
    // kept image fetched before this call must not be compared by pointer with one fetched after
    // it.
    OVStyleKitTestApi::clearKeptImages();
}

// Decides how a picture's double argument is read, which default it gets, and which contract
// applies: Kept images must be one shared object, the others new objects with equal pixels.
enum class Kind { Highlighted, Kept, ButtonState, CornerRadius, Cast };

// One drawing with its two routes, the finished image and the bare draw method. Both take the same
// variant number, so a test can run them side by side and compare pixels.
struct Picture {
    std::string name;
    Kind kind;
    // In points; the pixel size is this times the screen scale.
    gfx::Size size;
    // The image for a variant: highlighted / button state / corner radius / cast state.
    std::function<ImagePtr(double)> image;
    // Draws into the current context, so the caller has to set one up, as drawn does.
    std::function<void(double)> draw;
};

// Expands the kit's own lists, so a picture added to one of them is covered by each test that
// loops over this result. Such an addition still needs the count in the size test raised, and an
// entry in expectedFinish if it has insets or a fixed rendering mode.
std::vector<Picture> allPictures()
{
    std::vector<Picture> out;
// #N gives the name used in failure messages and looked up in expectedFinish; ## builds the kit's
// method names from it. Any variant other than 0 means highlighted.
#define OV_H(N, W, H)                                                                                 \
    out.push_back({#N, Kind::Highlighted, {W, H},                                                     \
                   [](double v) { return OVStyleKit::imageOf##N##WithHighlighted(v != 0); },          \
                   [](double v) { OVStyleKit::draw##N##WithHighlighted(v != 0); }});
    OV_STYLEKIT_HIGHLIGHTED(OV_H)
#undef OV_H
#define OV_K(N, T, S, W, H)                                                                                      \
    out.push_back({#N, Kind::Kept, {W, H}, [](double) { return OVStyleKit::imageOf##N(); },                     \
                   [](double) { OVStyleKit::draw##N(); }});
    OV_STYLEKIT_KEPT(OV_K)
#undef OV_K
#define OV_B(N, W, H)                                                                                 \
    out.push_back({#N, Kind::ButtonState, {W, H},                                                     \
                   [](double v) { return OVStyleKit::imageOf##N##WithButtonState(v); },               \
                   [](double v) { OVStyleKit::draw##N##WithButtonState(v); }});
    OV_STYLEKIT_BUTTON_STATE(OV_B)
#undef OV_B
#define OV_R(N, W, H)                                                                                 \
    out.push_back({#N, Kind::CornerRadius, {W, H},                                                    \
                   [](double v) { return OVStyleKit::imageOf##N##WithCornerRadius(v); },              \
                   [](double v) { OVStyleKit::draw##N##WithCornerRadius(v); }});
    OV_STYLEKIT_CORNER_RADIUS(OV_R)
#undef OV_R
    out.push_back({"GoogleCast", Kind::Cast, {44, 44},
                   [](double v) { return OVStyleKit::imageOfGoogleCastWithHighlighted(false, v); },
                   [](double v) { OVStyleKit::drawGoogleCastWithHighlighted(false, v); }});
    // GoogleCast takes two arguments and so is added by hand. Its variant is the cast state, with
    // highlighted fixed at false; tests that want it lit call the kit directly.
    return out;
}

// The kit's table, written out here: sizes, insets with their mode, rendering.
struct Finish {
    // Left empty for an image without caps, in which case the size test ignores the mode below.
    gfx::EdgeInsets insets;
    gfx::ImageResizingMode mode = gfx::ImageResizingMode::Tile;
    gfx::ImageRenderingMode rendering = gfx::ImageRenderingMode::Automatic;
};
// Kept apart from the kit's values on purpose of comparison: a changed inset or mode in the kit
// fails until it is changed here too. The names must be spelt as in the kit's lists, since an
// unknown name falls through to no insets and automatic rendering.
Finish expectedFinish(const std::string& name)
{
    using M = gfx::ImageResizingMode;
    using R = gfx::ImageRenderingMode;
    if (name == "ScrubberTrack") return {{4, 7, 4, 7}, M::Stretch};
    if (name == "ScrubberBar") return {{0, 7, 0, 7}, M::Stretch};
    if (name == "VolumeBar" || name == "VolumeLimit") return {{0, 7, 0, 7}, M::Tile};
    if (name == "MiniPlayerContainer") return {{23, 24, 23, 23}, M::Tile};
    if (name == "FolderSettingsContainer") return {{20, 22, 24, 28}, M::Tile};
    if (name == "GridActiveFrame") return {{27, 24, 21, 21}, M::Stretch};
    if (name == "PlaceholderImage") return {{23, 23, 22, 22}, M::Tile};
    // The insets are empty, so only the rendering mode of these entries is compared.
    if (name == "IconDisconnect" || name == "IconAddConnection" || name == "IconMenu" || name == "IconFolderSettings" ||
        name == "NavigationBack")
        return {{}, M::Tile, R::AlwaysTemplate};
    if (name == "BreadCrumb") return {{}, M::Tile, R::AlwaysOriginal};
    return {};
}

// Not highlighted, or state 0, for most kinds. A corner radius gets 10 so that the corners are
// visibly round.
double defaultVariant(Kind k) { return k == Kind::CornerRadius ? 10 : 0; }

// The callers never destroy this surface and use it only while the image is alive.
cairo_surface_t* surfaceOf(const ImagePtr& image) { return image->cairoSurface(); }

// Draws a picture into a fresh context of its size at the scale.
std::unique_ptr<gfx::Context> drawn(gfx::Size size, double scale, const std::function<void()>& draw)
{
    // The scale is passed in, not read from the device profile, so a caller comparing with a kit
    // image must use the value it gave useScale.
    auto c = gfx::Context::makeImage(size, scale);
    // Makes the new context current for the draw call and ends on return. The context outlives it,
    // because ownership passes to the caller.
    gfx::ContextScope scope(c.get());
    draw();
    return c;
}

}  // namespace

TEST(OVStyleKit, EveryImageHasItsTableSizeAtScalesOneAndTwo)
{
    auto pictures = allPictures();
    // Catches a picture lost from, or added to, the kit's lists, which the loops alone would not
    // notice.
    EXPECT_EQ(pictures.size(), 65u);  // plus the gradient background: 66 draw methods
    for (double scale : {1.0, 2.0}) {
        // The list holds functions and not finished images, so it can be built once and still give
        // images at each scale, provided the scale is set before they are called.
        useScale(scale);
        for (const auto& p : pictures) {
            SCOPED_TRACE(p.name + " at " + std::to_string(scale));
            ImagePtr image = p.image(defaultVariant(p.kind));
            // Stops the test here, since the lines below dereference the image.
            ASSERT_TRUE(image);
            EXPECT_EQ(image->size(), p.size);
            EXPECT_EQ(image->scale(), scale);
            // For GoogleCast, 44 points wide, this is 44 pixels at scale 1 and 88 at scale 2.
            EXPECT_EQ(image->pixelWidth(), int(p.size.width * scale));
            EXPECT_EQ(image->pixelHeight(), int(p.size.height * scale));
            Finish f = expectedFinish(p.name);
            EXPECT_EQ(image->capInsets(), f.insets);
            // The mode says how the area between the caps is filled, so it is compared only where
            // there are caps.
            if (f.insets != gfx::EdgeInsets{}) { EXPECT_EQ(image->resizingMode(), f.mode); }
            EXPECT_EQ(image->renderingMode(), f.rendering);
        }
    }
}

TEST(OVStyleKit, KeptImagesAreTheSameObjectAndOthersAreNewWithTheSamePixels)
{
    useScale(2);
    for (const auto& p : allPictures()) {
        SCOPED_TRACE(p.name);
        double v = defaultVariant(p.kind);
        ImagePtr a = p.image(v), b = p.image(v);
        // Compares pointers, not pixels: a second request must return the very same object.
        if (p.kind == Kind::Kept) {
            EXPECT_EQ(a, b);
        } else {
            EXPECT_NE(a, b);
            // Being a different object is not enough; two requests with the same variant must also
            // give the same pixels.
            EXPECT_TRUE(testing_support::picturesMatch(surfaceOf(b), surfaceOf(a), "kit-" + p.name));
        }
        // The image is the draw method's picture.
        auto direct = drawn(p.size, 2, [&] { p.draw(v); });
        // Rendered at 2 to agree with the scale set at the top, otherwise the two surfaces would
        // differ in size.
        EXPECT_TRUE(testing_support::picturesMatch(surfaceOf(a), direct->surface(), "kit-draw-" + p.name));
    }
    // The scrubber track has insets 4, 7, 4, 7, while the volume track is not named in
    // expectedFinish and so has none. The two must therefore not be served by one kept image.
    EXPECT_NE(OVStyleKit::imageOfVolumeTrack()->capInsets(), OVStyleKit::imageOfScrubberTrack()->capInsets());
}

TEST(OVStyleKit, DrawMethodsLeaveTheContextAsTheyFoundItAndPaintNothingWithoutOne)
{
    for (const auto& p : allPictures()) {
        SCOPED_TRACE(p.name);
        p.draw(defaultVariant(p.kind));  // no current context: nothing happens
        auto c = gfx::Context::makeImage({100, 100}, 1);
        gfx::ContextScope scope(c.get());
        // Set before drawing and relied on afterwards: the last check fills with this colour
        // without setting it again.
        c->setFillColor({1, 0, 0});
        c->setAlpha(1);
        p.draw(defaultVariant(p.kind));
        EXPECT_EQ(c->transform().a, 1);
        EXPECT_EQ(c->transform().tx, 0);
        EXPECT_EQ(c->alpha(), 1);
        // Cleared first, because the picture itself may have painted here. The fill then comes out
        // opaque red only if the draw method has put back the fill colour and left no clip over
        // this corner.
        c->clearRect({90, 90, 10, 10});
        c->fillRect({90, 90, 10, 10});
        EXPECT_EQ(pixelAt(*c, 95, 95), pixelOf({1, 0, 0}));
    }
    // Not part of allPictures, so it is called by itself. The loop's scopes have ended by now, so
    // this is the case with no current context.
    OVStyleKit::drawGradientBackground();
}

TEST(OVStyleKit, HighlightTurnsOnlyTheWhitePartsBlue)
{
    useScale(2);
    const Pixel blue = pixelOf({0, 0.763, 1});
    for (const auto& p : allPictures()) {
        if (p.kind != Kind::Highlighted) continue;
        SCOPED_TRACE(p.name);
        ImagePtr normal = p.image(0), lit = p.image(1);
        int turned = 0, wrong = 0;
        for (int y = 0; y < normal->pixelHeight(); ++y)
            for (int x = 0; x < normal->pixelWidth(); ++x) {
                // Given a surface, pixelAt counts in pixels; given an image or context, as further
                // down, it counts in points.
                Pixel n = pixelAt(surfaceOf(normal), x, y), h = pixelAt(surfaceOf(lit), x, y);
                if (n == h) continue;
                // Solid white must become exactly the blue. Any other pixel that changes must have
                // been neutral, as white blended with black or clear is: from 128, 128, 128 at
                // alpha 128 the red may only drop, as the blue has none, and alpha must stay 128.
                // A change to a coloured pixel or to alpha counts as wrong.
                if (n == Pixel{255, 255, 255, 255}) {
                    if (h == blue)
                        ++turned;
                    else
                        ++wrong;
                } else if (!(n.r == n.g && n.g == n.b && h.r <= n.r && h.a == n.a)) {
                    ++wrong;  // only white (alone or edge-blended with black or clear) may change
                }
            }
        // Without this, a picture that ignored the highlight would pass, having no differences at
        // all.
        EXPECT_GT(turned, 0);
        EXPECT_EQ(wrong, 0);
    }
    // The knob's outline and the play triangle's shade stay as they are.
    auto knobN = OVStyleKit::imageOfScrubberKnobWithHighlighted(false), knobH = OVStyleKit::imageOfScrubberKnobWithHighlighted(true);
    // At scale 2 a pixel covers half a point, so 1.25 is the middle of the pixel from 1 to 1.5.
    // Probes at quarter points keep clear of pixel borders.
    EXPECT_EQ(pixelAt(*knobN, 1.25, 11), pixelAt(*knobH, 1.25, 11));  // the outer half of the outline
    // Makes sure that the equality above compared real ink and not two clear pixels.
    EXPECT_GT(pixelAt(*knobN, 1.25, 11).a, 100);
    EXPECT_EQ(pixelAt(*knobH, 11, 11), blue);
    auto playN = OVStyleKit::imageOfInitialPlayButtonWithHighlighted(false);
    auto playH = OVStyleKit::imageOfInitialPlayButtonWithHighlighted(true);
    EXPECT_EQ(pixelAt(*playN, 30, 35), pixelOf({0, 0, 0, 0.321}));
    EXPECT_EQ(pixelAt(*playH, 30, 35), pixelOf({0, 0, 0, 0.321}));
}

TEST(OVStyleKit, CastStatesShowTheirArcsAndScreen)
{
    useScale(2);
    // Probes on the stroke centres of the upper-right quarters (45° up and right of each centre)
    // and inside the dot; the screen inside the outline, and inside the notch.
    const double k = std::sqrt(0.5);
    // Each probe is its centre moved by the radius times cos 45°, about 0.7071, with y falling
    // because it grows downwards. For the outer arc 9.5 * 0.7071 is 6.72, giving about (15.22,
    // 25.78); for the middle one 6 * 0.7071 is 4.24, giving about (12.44, 28.56).
    const gfx::Point outer{8.5 + 9.5 * k, 32.5 - 9.5 * k}, middle{8.2 + 6 * k, 32.8 - 6 * k}, dot{8.6, 32.4},
        screen{30, 20}, notch{13, 27};
    // States 1, 2 and 3 leave one part at full strength, the dot, the middle arc and the outer arc
    // in turn, and put the other two at half. State 4 has all three full and fills the screen. Any
    // other value, such as 5, -1 or 0.5, must look like state 0.
    struct Case {
        double state;
        double outer, middle, dot;
        bool filled;
    } cases[] = {{0, 1, 1, 1, false},     {1, 0.5, 0.5, 1, false}, {2, 0.5, 1, 0.5, false}, {3, 1, 0.5, 0.5, false},
                 {4, 1, 1, 1, true},      {5, 1, 1, 1, false},     {-1, 1, 1, 1, false},    {0.5, 1, 1, 1, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.state);
        for (bool highlighted : {false, true}) {
            auto image = OVStyleKit::imageOfGoogleCastWithHighlighted(highlighted, c.state);
            gfx::Color w = highlighted ? gfx::Color(0, 0.763, 1) : gfx::Color(1, 1, 1);
            EXPECT_TRUE(pixelNear(pixelAt(*image, outer.x, outer.y), pixelOf(w.withAlpha(c.outer)), 3));
            EXPECT_TRUE(pixelNear(pixelAt(*image, middle.x, middle.y), pixelOf(w.withAlpha(c.middle)), 3));
            EXPECT_TRUE(pixelNear(pixelAt(*image, dot.x, dot.y), pixelOf(w.withAlpha(c.dot)), 3));
            // Pixel{} is fully clear, so outside state 4 the screen must be untouched, not just
            // dark.
            EXPECT_EQ(pixelAt(*image, screen.x, screen.y), c.filled ? pixelOf(w) : Pixel{});
            EXPECT_EQ(pixelAt(*image, notch.x, notch.y), Pixel{});  // the notch cuts the filled screen too
            EXPECT_EQ(pixelAt(*image, 10.75, 20), pixelOf(w));      // the outline's left side, above the notch
        }
    }
}

TEST(OVStyleKit, ListAndGridSymbolsAreOutlinedFilledOrPressed)
{
    useScale(2);
    struct Probe {
        const char* name;
        std::function<ImagePtr(double)> image;
        // The edge point lies on the outline and the inside point in the area that only state 1
        // fills, so the pair tells the three looks apart.
        gfx::Point edge, inside;
    } probes[] = {{"list", OVStyleKit::imageOfIconListWithButtonState, {11.25, 13}, {22, 13}},
                  {"grid", OVStyleKit::imageOfIconGridWithButtonState, {10.25, 14.5}, {14.5, 14.5}}};
    for (const auto& p : probes) {
        SCOPED_TRACE(p.name);
        struct Case {
            // State 0 is the outline alone, 1 the filled shape, and 2 the outline at 0.6 with a
            // clear inside.
            double state;
            double edgeAlpha, insideAlpha;
        } cases[] = {{0, 1, 0}, {1, 1, 1}, {2, 0.6, 0}};
        for (const auto& c : cases) {
            auto image = p.image(c.state);
            EXPECT_EQ(pixelAt(*image, p.edge.x, p.edge.y), pixelOf(gfx::Color(1, 1, 1, c.edgeAlpha))) << c.state;
            EXPECT_EQ(pixelAt(*image, p.inside.x, p.inside.y), pixelOf(gfx::Color(1, 1, 1, c.insideAlpha))) << c.state;
        }
        // Values that are not a known state must give the whole picture of state 0, not just
        // matching probes.
        for (double like0 : {0.5, 3.0, -1.0})
            EXPECT_TRUE(testing_support::picturesMatch(surfaceOf(p.image(like0)), surfaceOf(p.image(0)),
                                                       std::string("kit-state-") + p.name));
    }
    // The drag handle and the tablet folder-settings symbol only dim when pressed.
    EXPECT_EQ(pixelAt(*OVStyleKit::imageOfDragHandleWithButtonState(1), 13.5, 20), pixelOf({1, 1, 1}));
    // The same point as in state 1, now at alpha 0.6: only the strength changes, not the shape.
    EXPECT_EQ(pixelAt(*OVStyleKit::imageOfDragHandleWithButtonState(2), 13.5, 20), pixelOf({1, 1, 1, 0.6}));
    EXPECT_EQ(pixelAt(*OVStyleKit::imageOfIconFolderSettingsIPadWithButtonState(2), 25, 13.5), pixelOf({1, 1, 1, 0.6}));
}

TEST(OVStyleKit, TheGradientBackgroundIsDarkBeyondItsRadius)
{
    auto c = drawn({150, 150}, 1, [] { OVStyleKit::drawGradientBackground(); });
    // The same gradient straight with Cairo.
    auto expected = gfx::Context::makeImage({150, 150}, 1);
    // Centred in the 150-point square with a radius of 73.47, so the gradient ends just inside the
    // edges and well short of the corners.
    cairo_pattern_t* g = cairo_pattern_create_radial(75, 75, 0.01, 75, 75, 73.47);
    struct Stop {
        double at, r, g, b;
    } stops[] = {{0, 0.25, 0.299, 0.336},
                 {0.15, (0.25 + 0.223) / 2, (0.299 + 0.265) / 2, (0.336 + 0.297) / 2},
                 {0.28, 0.223, 0.265, 0.297},
                 {0.57, (0.223 + 0.082) / 2, (0.265 + 0.102) / 2, (0.297 + 0.129) / 2},
                 {1, 0.082, 0.102, 0.129}};
    for (const auto& s : stops) cairo_pattern_add_color_stop_rgb(g, s.at, s.r, s.g, s.b);
    // Carries the last stop's colour on beyond the radius; otherwise the corners of the reference
    // would stay unpainted.
    cairo_pattern_set_extend(g, CAIRO_EXTEND_PAD);
    cairo_set_source(expected->cairo(), g);
    cairo_paint(expected->cairo());
    cairo_pattern_destroy(g);
    EXPECT_TRUE(testing_support::picturesMatch(c->surface(), expected->surface(), "kit-gradient-background", 1));
    const Pixel dark = pixelOf({0.082, 0.102, 0.129});
    // The two points that are not corners are outside the circle as well: (10, 10) is 65 from the
    // centre both ways, about 92 in a straight line, against a radius of 73.47.
    for (gfx::Point corner : {gfx::Point{0, 0}, {149, 0}, {0, 149}, {149, 149}, {10, 10}, {138, 139}})
        EXPECT_TRUE(pixelNear(pixelAt(*c, corner.x, corner.y), dark, 1)) << corner.x << "," << corner.y;
    EXPECT_TRUE(pixelNear(pixelAt(*c, 75, 75), pixelOf({0.25, 0.299, 0.336}), 1));
}

TEST(OVStyleKit, TheHistoryClockIsOpenAtTheLowerLeft)
{
    useScale(2);
    auto clock = OVStyleKit::imageOfIconHistory();
    // Alpha at a point on the circle of radius 15.5 round (24, 24). As y grows downwards,
    // increasing angles run clockwise and the lower left lies between π/2 and π.
    auto on = [&](double angle) {
        return pixelAt(*clock, 24 + 15.5 * std::cos(angle), 24 + 15.5 * std::sin(angle)).a;
    };
    // The arc runs with increasing angle from -3.0718 round to -3.8746 + 2π: the gap lies between.
    for (double gap : {2.55, 2.8, 3.05}) EXPECT_EQ(on(gap), 0) << gap;
    // Top, right and bottom, then a point shortly before the gap and one shortly after it, so a
    // gap that is too wide fails too.
    for (double drawn : {-1.5708, 0.0, 1.5708, 2.2, -2.6}) EXPECT_GT(on(drawn), 150) << drawn;
}

TEST(OVStyleKit, FileTagNoneIsFullyTransparentAndItsDrawPaintsNothing)
{
    useScale(2);
    auto none = OVStyleKit::imageOfFileTagNone();
    // 24 pixels are the tag's 12 points at scale 2.
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 24; ++x) ASSERT_EQ(pixelAt(surfaceOf(none), x, y), Pixel{});
    auto c = gfx::Context::makeImage({12, 12}, 1);
    // A painted ground shows both kinds of mistake: a draw that adds colour and one that erases
    // what was there.
    c->setFillColor({0, 1, 0});
    c->fillRect({0, 0, 12, 12});
    gfx::ContextScope scope(c.get());
    OVStyleKit::drawFileTagNone();
    EXPECT_EQ(pixelAt(*c, 6, 6), pixelOf({0, 1, 0}));
}

TEST(OVStyleKit, TheGridActiveFrameSitsHalfAPointFurtherInAtScaleOne)
{
    useScale(1);
    auto one = OVStyleKit::imageOfGridActiveFrameWithCornerRadius(10);
    // At scale 1 the middles of the pixels are at half points, so these four probes take the pixel
    // before the stroke, its two pixels, and the one after.
    EXPECT_EQ(pixelAt(*one, 1.5, 34), Pixel{});                  // stroke 2..4
    EXPECT_EQ(pixelAt(*one, 2.5, 34), pixelOf({1, 1, 1}));       // opaque white
    EXPECT_EQ(pixelAt(*one, 3.5, 34), pixelOf({1, 1, 1}));
    EXPECT_EQ(pixelAt(*one, 4.5, 34), Pixel{});
    useScale(2);
    auto two = OVStyleKit::imageOfGridActiveFrameWithCornerRadius(10);
    EXPECT_EQ(pixelAt(*two, 1.25, 34), Pixel{});                 // stroke 1.5..3.5
    // At scale 2 the stroke is slightly see-through, unlike the opaque white at scale 1.
    EXPECT_EQ(pixelAt(*two, 1.75, 34), pixelOf({1, 1, 1, 0.924}));
    EXPECT_EQ(pixelAt(*two, 3.25, 34), pixelOf({1, 1, 1, 0.924}));
    EXPECT_EQ(pixelAt(*two, 3.75, 34), Pixel{});
    // The corner radius drawn is 2 less than the one asked for: 2 gives square corners.
    EXPECT_EQ(pixelAt(*OVStyleKit::imageOfGridActiveFrameWithCornerRadius(2), 1.75, 1.75),
              pixelOf({1, 1, 1, 0.924}));
    // Asking for 10 draws a radius of 8, whose curve passes inside this corner pixel and leaves it
    // clear.
    EXPECT_EQ(pixelAt(*OVStyleKit::imageOfGridActiveFrameWithCornerRadius(10), 1.75, 1.75), Pixel{});
    // The placeholder takes the radius as it is.
    auto placeholder = OVStyleKit::imageOfPlaceholderImageWithCornerRadius(10);
    // The placeholder reaches the image's edge, so its very first pixel shows the rounding: clear
    // with radius 10, filled with radius 0.
    EXPECT_EQ(pixelAt(*placeholder, 0.25, 0.25), Pixel{});
    EXPECT_TRUE(pixelNear(pixelAt(*placeholder, 34, 34), pixelOf({0, 0, 0, 0.148}), 1));
    EXPECT_TRUE(pixelNear(pixelAt(*OVStyleKit::imageOfPlaceholderImageWithCornerRadius(0), 0.25, 0.25),
                          pixelOf({0, 0, 0, 0.148}), 1));
}

namespace {
// The box of pixels with alpha over a threshold inside a region (points), in points.
gfx::Rect inkBox(const gfx::Image& image, const gfx::Rect& region, int threshold = 100)
{
    // The region is in points and the loops run in pixels. It is not clamped to the image, so
    // callers pass one that lies within it.
    double s = image.scale();
    // An inside-out box: the first pixel found sets all four sides, and x1 stays at -1 if there is
    // none.
    int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
    for (int y = int(region.origin.y * s); y < int(region.maxY() * s); ++y)
        for (int x = int(region.origin.x * s); x < int(region.maxX() * s); ++x)
            if (pixelAt(image.cairoSurface(), x, y).a > threshold) {
                x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
            }
    // No ink gives an empty rectangle, which callers recognise by its zero width.
    if (x1 < 0) return {};
    // The last pixel counts as covered, hence the + 1: columns 24 to 63 at scale 2 give x = 12 and
    // a width of (63 + 1 - 24) / 2 = 20.
    return {x0 / s, y0 / s, (x1 + 1 - x0) / s, (y1 + 1 - y0) / s};
}
}  // namespace

TEST(OVStyleKit, TextSitsCentredInItsRectangle)
{
    useScale(2);
    struct Case {
        const char* name;
        ImagePtr image;
        gfx::Rect textRect;  // where the text is centred
        // Narrower than the image where other ink would widen the box; for SkipBackwards it starts
        // at x = 12. Badges do not use it.
        gfx::Rect search;    // where to look for its ink (leaving out bars)
        bool centredVertically;
    } cases[] = {
        {"SkipBackwards", OVStyleKit::imageOfSkipBackwardsWithHighlighted(false), {4, 11, 36, 23}, {12, 0, 32, 44}, true},
        {"SkipForwards", OVStyleKit::imageOfSkipForwardsWithHighlighted(false), {9, 11, 36, 23}, {17, 0, 27, 44}, true},
        {"StepBackwards", OVStyleKit::imageOfStepBackwardsWithHighlighted(false), {4, 11, 36, 23}, {18, 0, 26, 44}, true},
        {"StepForwards", OVStyleKit::imageOfStepForwardsWithHighlighted(false), {9, 11, 36, 23}, {23, 0, 21, 44}, true},
        {"FileTagHDDark", OVStyleKit::imageOfFileTagHDDark(), {0, 0, 22, 12}, {0, 0, 22, 12}, true},
        {"FileTagSubDark", OVStyleKit::imageOfFileTagSubDark(), {1, 0, 22, 12}, {0, 0, 24, 12}, true},
        {"IconUknownSystem", OVStyleKit::imageOfIconUknownSystem(), {5, 17, 50, 29}, {18, 17, 25, 25}, false},
        {"IconNoConnections", OVStyleKit::imageOfIconNoConnections(), {5.5, 18, 50, 29}, {18, 17, 25, 25}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Chosen by the name's first letters, so a new badge case has to begin with FileTag to be
        // measured by colour.
        bool badge = std::string(c.name).find("FileTag") == 0;
        gfx::Rect ink;
        // The badge's own ground has alpha too, so inkBox would measure the badge and not its
        // letters.
        if (badge) {
            // White text on the grey badge: look for white.
            double s = c.image->scale();
            int x0 = 1 << 30, x1 = -1, y0 = 1 << 30, y1 = -1;
            for (int y = 0; y < c.image->pixelHeight(); ++y)
                for (int x = 0; x < c.image->pixelWidth(); ++x)
                    if (pixelAt(c.image->cairoSurface(), x, y).r > 200)
                        x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
            ASSERT_GE(x1, 0);
            ink = {x0 / s, y0 / s, (x1 + 1 - x0) / s, (y1 + 1 - y0) / s};
        } else {
            ink = inkBox(*c.image, c.search);
        }
        // Stops when no ink was found, as the middle of an empty rectangle would say nothing about
        // the text.
        ASSERT_GT(ink.size.width, 0);
        // The text must fit its rectangle on all four sides; being centred alone would let it
        // stick out evenly.
        EXPECT_GE(ink.origin.x, c.textRect.origin.x);
        EXPECT_LE(ink.maxX(), c.textRect.maxX());
        EXPECT_GE(ink.origin.y, c.textRect.origin.y);
        EXPECT_LE(ink.maxY(), c.textRect.maxY());
        // Glyphs rarely fill their advance evenly, so some slack is needed. For SkipBackwards the
        // rectangle's middle is x = 4 + 18 = 22, and the ink's may be from 20.5 to 23.5.
        EXPECT_NEAR(ink.midX(), c.textRect.midX(), 1.5);
        if (c.centredVertically) EXPECT_NEAR(ink.midY(), c.textRect.midY(), 2.5);
        else EXPECT_LT(ink.origin.y - c.textRect.origin.y, 8);  // top-aligned
    }
}

TEST(OVStyleKit, BlendMixesEachComponent)
{
    // The alphas differ on purpose, to show that alpha is mixed like the other components and does
    // not weight them.
    gfx::Color a{0.2, 0.4, 0.6, 1}, b{1, 0, 0.5, 0.5};
    // Fractions 0 and 1 must return the end colours exactly, with no rounding left over.
    EXPECT_EQ(blendedColorWithFraction(a, 0, b), a);
    EXPECT_EQ(blendedColorWithFraction(a, 1, b), b);
    gfx::Color half = blendedColorWithFraction(a, 0.5, b);
    // Halfway, (0.2 + 1) / 2 = 0.6; blue gives (0.6 + 0.5) / 2 = 0.55 and alpha (1 + 0.5) / 2 =
    // 0.75.
    EXPECT_DOUBLE_EQ(half.red, 0.6);
    EXPECT_DOUBLE_EQ(half.green, 0.2);
    EXPECT_DOUBLE_EQ(half.blue, 0.55);
    EXPECT_DOUBLE_EQ(half.alpha, 0.75);
}

TEST(OVStyleKit, SettingATargetListShowsTheKeptImageOnEachTarget)
{
    // Called once only: the checks below compare kept images by pointer, and another call would
    // drop them.
    useScale(2);
    auto kit = std::make_shared<OVStyleKit>();
    auto imageView = std::make_shared<ui::ImageView>();
    auto button = std::make_shared<ui::Button>();
    // One list may mix kinds of target; the button gets the image for its normal state.
    kit->setIconMenuTargets({imageView, button});
    EXPECT_EQ(imageView->image(), OVStyleKit::imageOfIconMenu());
    EXPECT_EQ(button->imageForState(ui::Control::StateNormal), OVStyleKit::imageOfIconMenu());
    EXPECT_EQ(kit->iconMenuTargets().size(), 2u);
    // Cleared so that the next check can only pass if the setter really sends the image again,
    // even for an unchanged list.
    imageView->setImage(nullptr);
    kit->setIconMenuTargets(kit->iconMenuTargets());  // the same list again sends again
    EXPECT_EQ(imageView->image(), OVStyleKit::imageOfIconMenu());
    // The view is now in both lists, and the list set last decides what it shows.
    kit->setFolderIconTargets({imageView});
    EXPECT_EQ(imageView->image(), OVStyleKit::imageOfFolderIcon());
    // Emptying a list sends nothing, so the former target keeps the image it had.
    kit->setFolderIconTargets({});
    EXPECT_EQ(imageView->image(), OVStyleKit::imageOfFolderIcon());
    EXPECT_TRUE(kit->folderIconTargets().empty());
}

// Every picture at scales 1 and 2, normal and highlighted (or, for the other parameters, their first two
// values), on a mid-grey ground: each leaves ink in each of its four cells (only the empty file tag is
// drawn fully transparent). With OV_KEEP_RENDERS set, the sheet is written there to be looked at.
TEST(OVStyleKit, EveryPictureLeavesInkOnTheContactSheet)
{
    // May be null. The sheet is drawn and the ink checked in any case; only the writing depends on
    // it.
    const char* dir = std::getenv("OV_KEEP_RENDERS");
    auto pictures = allPictures();
    // Pictures start 8 pixels into a cell, which leaves 204 pixels, or 102 points at scale 2.
    // Nothing clips a larger one, which would run into the next cell.
    const int cell = 212, label = 150, columns = 4;
    // One row more than there are pictures, for the gradient background.
    int rows = int(pictures.size()) + 1;
    cairo_surface_t* sheet = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, label + cell * columns, cell * rows);
    cairo_t* cr = cairo_create(sheet);
    cairo_set_source_rgb(cr, 0.45, 0.45, 0.5);
    cairo_paint(cr);
    auto variants = [](Kind k) -> std::pair<double, double> {
        switch (k) {
        case Kind::ButtonState: return {0, 2};
        // The grid frame takes 2 off the radius asked for, so 4 still gives it round corners.
        case Kind::CornerRadius: return {10, 4};
        case Kind::Cast: return {0, 4};
        default: return {0, 1};
        }
    };
    // Whether a picture leaves any pixel that is not fully transparent.
    auto inked = [](cairo_surface_t* picture) {
        const int w = cairo_image_surface_get_width(picture), h = cairo_image_surface_get_height(picture);
        // The picture is copied onto a surface of known pixel format, so the loop below can read
        // it whatever its own format. The minimum of 1 keeps the scratch surface valid for an
        // empty picture.
        cairo_surface_t* scratch = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, std::max(w, 1), std::max(h, 1));
        cairo_t* c = cairo_create(scratch);
        cairo_set_source_surface(c, picture, 0, 0);
        cairo_paint(c);
        cairo_destroy(c);
        // Cairo requires a flush before a surface's memory is read directly.
        cairo_surface_flush(scratch);
        const unsigned char* data = cairo_image_surface_get_data(scratch);
        const int stride = cairo_image_surface_get_stride(scratch);
        bool any = false;
        for (int y = 0; y < h && !any; ++y) {
            // The stride is in bytes and may be larger than the width times 4, so rows are found
            // by it and not by counting pixels.
            const auto* row = reinterpret_cast<const uint32_t*>(data + size_t(y) * size_t(stride));
            // ARGB32 keeps alpha in the top byte of each 32-bit value, so the shift leaves alpha
            // alone.
            for (int x = 0; x < w && !any; ++x) any = (row[x] >> 24) != 0;
        }
        cairo_surface_destroy(scratch);
        return any;
    };
    // Runs one step past the last picture for the gradient's row, so pictures[i] may be used only
    // after checking i.
    for (size_t i = 0; i <= pictures.size(); ++i) {
        double top = double(i) * cell;
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_move_to(cr, 6, top + cell / 2.0);
        cairo_set_font_size(cr, 12);
        cairo_show_text(cr, i < pictures.size() ? pictures[i].name.c_str() : "GradientBackground");
        for (int col = 0; col < columns; ++col) {
            // Columns 0 and 1 are at scale 1, columns 2 and 3 at scale 2; within each pair the
            // even column shows the first variant and the odd one the second.
            double scale = col < 2 ? 1 : 2;
            useScale(scale);
            double left = label + col * cell;
            cairo_rectangle(cr, left + 4, top + 4, cell - 8, cell - 8);
            cairo_set_source_rgba(cr, 0, 0, 0, 0.15);
            cairo_fill(cr);
            if (i == pictures.size()) {
                // The gradient has no variants and is drawn the same way in all four columns,
                // without an ink check.
                auto c = drawn({150, 150}, 1, [] { OVStyleKit::drawGradientBackground(); });
                cairo_set_source_surface(cr, c->surface(), left + 5, top + 5);
                cairo_paint(cr);
                continue;
            }
            auto [first, second] = variants(pictures[i].kind);
            ImagePtr image = pictures[i].image(col % 2 == 0 ? first : second);
            // The table's entry is never highlighted, so the odd columns replace its image with
            // the highlighted one in state 4.
            if (pictures[i].kind == Kind::Cast && col % 2 == 1)
                image = OVStyleKit::imageOfGoogleCastWithHighlighted(true, 4);
            ASSERT_TRUE(image) << pictures[i].name;
            // Works both ways: FileTagNone must leave no ink, and every other picture must leave
            // some.
            EXPECT_EQ(inked(image->cairoSurface()), pictures[i].name != "FileTagNone")
                << pictures[i].name << " at scale " << scale << (col % 2 ? ", second variant" : ", first variant");
            // Pixels one to one: a scale-2 picture shows twice as large.
            cairo_set_source_surface(cr, image->cairoSurface(), left + 8, top + 8);
            cairo_paint(cr);
        }
    }
    cairo_destroy(cr);
    // Without a directory the checks are complete, and only the sheet remains to be released.
    if (!dir) {
        cairo_surface_destroy(sheet);
        return;
    }
    // Cairo does not create directories, so the folder must exist already; if it does not, the
    // status check below fails.
    std::string path = std::string(dir) + "/stylekit-contact-sheet.png";
    EXPECT_EQ(cairo_surface_write_to_png(sheet, path.c_str()), CAIRO_STATUS_SUCCESS);
    // The same in parts of eight rows, small enough to look at whole.
    const int perPart = 8;
    // The 66 rows make nine parts: eight of 8 rows, 1696 pixels high, and a last one of 2 rows,
    // 424 pixels high.
    for (int part = 0; part * perPart < rows; ++part) {
        int h = std::min(perPart, rows - part * perPart) * cell;
        cairo_surface_t* page = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, label + cell * columns, h);
        cairo_t* pc = cairo_create(page);
        // The negative offset slides the sheet up so that the part's first row lands at the top of
        // the page; for the second part that is -1696.
        cairo_set_source_surface(pc, sheet, 0, -double(part * perPart * cell));
        cairo_paint(pc);
        cairo_destroy(pc);
        std::string partPath = std::string(dir) + "/stylekit-contact-sheet-part" + std::to_string(part + 1) + ".png";
        cairo_surface_write_to_png(page, partPath.c_str());
        cairo_surface_destroy(page);
    }
    cairo_surface_destroy(sheet);
}
