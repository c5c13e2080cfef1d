/*
 * Turns the kit's draw methods into images. Image methods with a parameter run the draw method
 * through `render` on every call, while parameterless ones go through `kept`, which renders once,
 * applies the picture's finish and holds the result in a process-wide array. The X-macro lists in
 * the header generate most of these methods as well as the array's indices, so a picture's name,
 * size and slot come from one entry. A target setter stores its list first and then pushes the
 * kept image to it; an empty list renders nothing.
 */
#include "Source/widgets/OVStyleKit.h"

#include "Platform/Foundation/RunLoop.h"
#include "Platform/Graphics/AttributedString.h"
#include "Platform/Graphics/Context.h"
#include "Platform/Graphics/Font.h"
#include "Platform/Graphics/Image.h"
#include "Platform/Graphics/TextLayout.h"
#include "Platform/UI/Button.h"
#include "Platform/UI/ImageView.h"
#include "Platform/UI/Screen.h"

#include <cairo.h>

#include <array>
#include <cassert>
#include <cmath>
#include <initializer_list>
#include <optional>
#include <string>

namespace {

// --- rendering ----------------------------------------------------------------------------------------
template <class Draw>
OVStyleKit::ImagePtr render(gfx::Size size, Draw&& draw)
{
    // Read once and used for both context and image: if the two differed, the bitmap's pixels
    // would map to the wrong size in points.
    double scale = ui::Screen::main().scale();
    auto context = gfx::Context::makeImage(size, scale);
    {
        // Draw methods paint into the current context, so this one is current just for the inner
        // block and is released before the surface is read.
        gfx::ContextScope scope(context.get());
        draw();
    }
    // Cairo may hold back drawing; the flush completes it before the pixels are used as a bitmap.
    // The added reference keeps the surface alive after `context` goes away at return.
    cairo_surface_t* surface = context->surface();
    cairo_surface_flush(surface);
    auto bitmap = gfx::Bitmap::adoptSurface(cairo_surface_reference(surface), false);
    return gfx::Image::withBitmap(std::move(bitmap), scale);
}

// --- kept images -----------------------------------------------------------------------------------------
enum KeptIndex {
#define OV_KEPT_INDEX(N, T, S, W, H) kKept##N,
    // List order gives the indices, and the trailing `kKeptCount` sizes `gKept`, so a new list
    // entry gets its slot by itself.
    OV_STYLEKIT_KEPT(OV_KEPT_INDEX)
#undef OV_KEPT_INDEX
        kKeptCount
};
// Process-wide, filled on first request, never replaced (main thread only, as every caller is).
std::array<OVStyleKit::ImagePtr, kKeptCount> gKept;

// What `kept` does to a fresh rendering. `mode` counts only when `insets` is set; an unset
// optional skips its step.
struct KeptFinish {
    std::optional<gfx::EdgeInsets> insets;
    gfx::ImageResizingMode mode = gfx::ImageResizingMode::Tile;
    std::optional<gfx::ImageRenderingMode> rendering;
};

KeptFinish finishFor(KeptIndex i)
{
    using M = gfx::ImageResizingMode;
    using R = gfx::ImageRenderingMode;
    switch (i) {
    // The insets leave a small middle to stretch: of 15 × 10 pt, 15 − 7 − 7 = 1 pt across and 10 −
    // 4 − 4 = 2 pt down.
    case kKeptScrubberTrack: return {gfx::EdgeInsets{4, 7, 4, 7}, M::Stretch, {}};
    case kKeptScrubberBar: return {gfx::EdgeInsets{0, 7, 0, 7}, M::Stretch, {}};
    case kKeptVolumeBar:
    case kKeptVolumeLimit: return {gfx::EdgeInsets{0, 7, 0, 7}, M::Tile, {}};
    case kKeptMiniPlayerContainer: return {gfx::EdgeInsets{23, 24, 23, 23}, M::Tile, {}};
    case kKeptFolderSettingsContainer: return {gfx::EdgeInsets{20, 22, 24, 28}, M::Tile, {}};
    case kKeptIconDisconnect:
    case kKeptIconAddConnection:
    case kKeptIconMenu:
    case kKeptIconFolderSettings:
    // The empty braces mean no insets, not zero insets, so these images stay at their fixed size
    // and the mode goes unused.
    case kKeptNavigationBack: return {{}, M::Tile, R::AlwaysTemplate};
    case kKeptBreadCrumb: return {{}, M::Tile, R::AlwaysOriginal};
    default: return {};
    }
}

// `draw` runs only while the slot is empty, so an index must always come with the same picture and
// size. The returned reference is to the slot itself, which `clearKeptImages` empties; the public
// image methods hand out a copy of the pointer.
template <class Draw>
const OVStyleKit::ImagePtr& kept(KeptIndex i, gfx::Size size, Draw&& draw)
{
    assert(fnd::RunLoop::isMainThread());
    auto& slot = gKept[size_t(i)];
    if (slot) return slot;
    auto image = render(size, draw);
    KeptFinish f = finishFor(i);
    if (f.insets) image = image->resizable(*f.insets, f.mode);
    if (f.rendering) image = image->withRenderingMode(*f.rendering);
    // Filled last, so the slot never holds an image that lacks its finish.
    slot = std::move(image);
    return slot;
}

// Views that are neither image views nor buttons are passed over, as are null entries, since
// `dynamic_cast` of null gives null.
void sendImage(const OVStyleKit::Targets& targets, const OVStyleKit::ImagePtr& image)
{
    for (const auto& t : targets) {
        if (auto* imageView = dynamic_cast<ui::ImageView*>(t.get()))
            imageView->setImage(image);
        else if (auto* button = dynamic_cast<ui::Button*>(t.get()))
            button->setImage(image);
    }
}

}  // namespace

// --- image methods ------------------------------------------------------------------------------------------

#define OV_DEFINE_HIGHLIGHTED(N, W, H)                                                  \
    OVStyleKit::ImagePtr OVStyleKit::imageOf##N##WithHighlighted(bool highlighted)      \
    {                                                                                   \
        return render({W, H}, [&] { draw##N##WithHighlighted(highlighted); });          \
    }
// Capturing the parameter by reference works because `render` calls the lambda before it returns.
OV_STYLEKIT_HIGHLIGHTED(OV_DEFINE_HIGHLIGHTED)
#undef OV_DEFINE_HIGHLIGHTED

#define OV_DEFINE_KEPT(N, T, S, W, H)                                  \
    OVStyleKit::ImagePtr OVStyleKit::imageOf##N()                      \
    {                                                                  \
        return kept(kKept##N, {W, H}, [] { draw##N(); });              \
    }                                                                  \
    void OVStyleKit::S(Targets targets)                                \
    {                                                                  \
        T##_ = std::move(targets);                                     \
        if (!T##_.empty()) sendImage(T##_, imageOf##N());              \
    }
OV_STYLEKIT_KEPT(OV_DEFINE_KEPT)
#undef OV_DEFINE_KEPT

#define OV_DEFINE_BUTTON_STATE(N, W, H)                                                   \
    OVStyleKit::ImagePtr OVStyleKit::imageOf##N##WithButtonState(double buttonState)      \
    {                                                                                     \
        return render({W, H}, [&] { draw##N##WithButtonState(buttonState); });            \
    }
OV_STYLEKIT_BUTTON_STATE(OV_DEFINE_BUTTON_STATE)
#undef OV_DEFINE_BUTTON_STATE

OVStyleKit::ImagePtr OVStyleKit::imageOfGoogleCastWithHighlighted(bool highlighted, double googleCastState)
{
    return render({44, 44}, [&] { drawGoogleCastWithHighlighted(highlighted, googleCastState); });
}

OVStyleKit::ImagePtr OVStyleKit::imageOfGridActiveFrameWithCornerRadius(double cornerRadius)
{
    auto image = render({68, 68}, [&] { drawGridActiveFrameWithCornerRadius(cornerRadius); });
    // The insets are the same for every radius; only the drawing changes with it.
    return image->resizable({27, 24, 21, 21}, gfx::ImageResizingMode::Stretch);
}

OVStyleKit::ImagePtr OVStyleKit::imageOfPlaceholderImageWithCornerRadius(double cornerRadius)
{
    auto image = render({68, 68}, [&] { drawPlaceholderImageWithCornerRadius(cornerRadius); });
    // Leaves a middle of 68 − 23 − 22 = 23 pt each way to be tiled.
    return image->resizable({23, 23, 22, 22}, gfx::ImageResizingMode::Tile);
}

// Images already handed out live on through their shared pointers, and target lists are not sent
// new ones; the next request renders at the scale of that moment.
void OVStyleKit::clearKeptImages()
{
    for (auto& slot : gKept) slot.reset();
}

gfx::Color blendedColorWithFraction(const gfx::Color& color, double fraction, const gfx::Color& other)
{
    // Fraction 0 gives `color` and 1 gives `other`; 0.25 between 0.2 and 1.0 gives 0.25 + 0.15 =
    // 0.4. The fraction is not clamped here, so one outside 0 to 1 extrapolates.
    auto mix = [&](double a, double b) { return fraction * b + (1 - fraction) * a; };
    return {mix(color.red, other.red), mix(color.green, other.green), mix(color.blue, other.blue),
            mix(color.alpha, other.alpha)};
}
