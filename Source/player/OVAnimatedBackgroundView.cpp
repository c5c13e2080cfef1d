/*
 * Draws a slowly drifting, tinted gradient behind other content. The movement is a chain of legs,
 * each going from a start to a random stop for centre, scale and tint alpha in small timed steps.
 * The first layout starts the chain; each timer callback runs animateToNext(), which advances a
 * step, opens a new leg when one is done, and schedules the next callback while the view is in a
 * window. Later layouts only reapply the current step to the new bounds.
 */
#include "Source/player/OVAnimatedBackgroundView.h"

#include "Platform/Foundation/RunLoop.h"
#include "Platform/Graphics/Context.h"
#include "Platform/Graphics/Image.h"
#include "Platform/UI/ImageView.h"
#include "Platform/UI/Screen.h"
#include "Platform/UI/Window.h"
#include "Source/core/OVApplicationAdditions.h"
#include "Source/core/OVViewAdditions.h"
#include "Source/ui-framework/OVRootUIViewController.h"
#include "Source/widgets/OVStyleKit.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

// --- layer ---------------------------------------------------------------------------------------

void OVAnimatedBackgroundViewLayer::setNeedsLayout()
{
    // updatePositionAndScale() sets this flag while it moves the subviews; otherwise its changes
    // could request a layout that calls it again.
    if (disableSetNeedsLayout_) return;
    ui::Layer::setNeedsLayout();
}

// --- colours -------------------------------------------------------------------------------------

gfx::Color OVInterpolateColors(const gfx::Color& from, const gfx::Color& to, float t)
{
    // Every colour here is device RGB, so no conversion is needed before mixing.
    const double u = 1.0 - double(t), v = double(t);
    // Linear mix: t = 0.25 takes a red of 0 a quarter of the way to 1. t is not clamped here, so
    // the caller keeps it within 0 to 1.
    return {u * from.red + v * to.red, u * from.green + v * to.green, u * from.blue + v * to.blue,
            u * from.alpha + v * to.alpha};
}

gfx::Color OVColorToDeviceRGB(const gfx::Color& color)
{
    // One opaque pixel of an 8-bit RGB bitmap (the fourth byte unused), read back.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1, 1);
    cairo_t* cr = cairo_create(surface);
    // Channels are clamped to 0 to 1 and come back as multiples of 1/255. Alpha skips the bitmap
    // and is returned unchanged.
    cairo_set_source_rgb(cr, std::clamp(color.red, 0.0, 1.0), std::clamp(color.green, 0.0, 1.0),
                         std::clamp(color.blue, 0.0, 1.0));
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    uint32_t pixel = 0;
    std::memcpy(&pixel, cairo_image_surface_get_data(surface), sizeof pixel);
    cairo_surface_destroy(surface);
    // Cairo stores this format as a native-endian 32-bit value with red in bits 16 to 23, so
    // shifts work on either byte order.
    const double r = double((pixel >> 16) & 0xff), g = double((pixel >> 8) & 0xff), b = double(pixel & 0xff);
    return {r / 255.0, g / 255.0, b / 255.0, color.alpha};
}

// --- the view ------------------------------------------------------------------------------------

uint32_t OVAnimatedBackgroundView::seedForItemId(std::string_view itemId)
{
    // 32-bit FNV-1a: the same id always gives the same seed, and an empty id gives the start
    // value. Bytes are read unsigned and the multiplication wraps, both of which the result
    // depends on.
    uint32_t hash = 2166136261u;
    for (unsigned char c : itemId) {
        hash ^= c;
        hash *= 16777619u;
    }
    return hash;
}

std::shared_ptr<OVAnimatedBackgroundView> OVAnimatedBackgroundView::create(const gfx::Rect& frame)
{
    auto view = std::make_shared<OVAnimatedBackgroundView>(frame);
    view->addViews();
    return view;
}

OVAnimatedBackgroundView::OVAnimatedBackgroundView(const gfx::Rect& frame)
    : ui::View(frame, std::make_shared<OVAnimatedBackgroundViewLayer>())
{
}

void OVAnimatedBackgroundView::addViews()
{
    gradientImageView_ = std::make_shared<ui::ImageView>(imageOfGradientBackground());
    // A centre of -1 marks a picture that has not been placed yet. layoutSubviews() starts the
    // animation on it, and performAnimationStep() then places the picture even when the view is
    // not visible.
    gradientImageView_->setCenter({-1, -1});
    double side = ovApplicationWindowSize().width;
    // Written as a negation so that a NaN width falls back to 320 as well as a zero or negative
    // one.
    if (!(side > 0)) side = 320;
    // Grows with the window: at a width of 640 the picture is twice kPictureSide.
    const double edge = kPictureSide * side / 320.0;
    gradientImageView_->setBounds({0, 0, edge, edge});
    addSubview(gradientImageView_);
    setBackgroundColor(gfx::Color(21 / 255.0, 26 / 255.0, 33 / 255.0, 1));
    setOpaque(true);
    setClipsToBounds(true);
    tintView_ = std::make_shared<ui::View>(bounds());
    addSubview(tintView_);
}

OVAnimatedBackgroundView::~OVAnimatedBackgroundView()
{
    cancelNext();
}

OVAnimatedBackgroundViewLayer& OVAnimatedBackgroundView::backgroundLayer() const
{
    // The cast holds because the constructor passes in a layer of this type.
    return static_cast<OVAnimatedBackgroundViewLayer&>(*layer());
}

std::shared_ptr<const gfx::Image> OVAnimatedBackgroundView::imageOfGradientBackground()
{
    if (imageOfGradientBackground_) return imageOfGradientBackground_;
    const double scale = ui::Screen::main().scale();
    auto context = gfx::Context::makeImage({kPictureSide, kPictureSide}, scale, true);
    {
        gfx::ContextScope scope(context.get());
        OVStyleKit::drawGradientBackground();
    }
    cairo_surface_t* surface = context->surface();
    cairo_surface_flush(surface);
    // The extra reference belongs to the bitmap, so the surface outlives the context that drew it.
    imageOfGradientBackground_ = gfx::Image::withBitmap(gfx::Bitmap::adoptSurface(cairo_surface_reference(surface), true), scale);
    return imageOfGradientBackground_;
}

void OVAnimatedBackgroundView::generateRandomValuesWithSeed(uint32_t seed, bool preserveTint)
{
    // A local state makes the sequence depend on the seed alone. The order of the draws is part of
    // the result, so swapping two lines changes the look a seed gives.
    unsigned int state = seed;
    auto next = [&state] { return rand_r(&state); };
    // Centres fall in 0.1 to 0.899 of the view, scales in 3 to 4.99 and the tint alpha in 0.025 to
    // 0.049. A draw of 1234 gives 434 + 100, so 0.534.
    centerStop_.x = float(next() % 800 + 100) / 1000.0f;
    centerStop_.y = float(next() % 800 + 100) / 1000.0f;
    scaleStop_.x = float(next() % 200 + 300) / 100.0f;
    scaleStop_.y = float(next() % 200 + 300) / 100.0f;
    if (!preserveTint) {
        const int r = next() % 2, g = next() % 2, b = next() % 2;
        tintColorStop_ = gfx::Color(r, g, b, 1);
    }
    tintAlphaStop_ = float(next() % 25 + 25) / 1000.0f;
}

void OVAnimatedBackgroundView::randomizeWithSeed(uint32_t seed)
{
    generateRandomValuesWithSeed(seed, false);
    // Jumps to the end of the leg, so the new stop values show at once and the next leg starts
    // from them. Before the first layout they simply wait to become the first start values.
    currentStep_ = totalSteps_;
    if (totalSteps_ != 0) updatePositionAndScale();
}

void OVAnimatedBackgroundView::layoutSubviews()
{
    ui::View::layoutSubviews();
    if (gradientImageView_->center().x == -1) animateToNext();
    else updatePositionAndScale();
    tintView_->setFrame(bounds());
}

void OVAnimatedBackgroundView::didMoveToWindow()
{
    ui::View::didMoveToWindow();
    // Out of a window every step would be skipped: the loop sleeps, and comes back where its
    // leg stopped once the view is in a window again.
    if (!window()) cancelNext();
    else if (totalSteps_ != 0 && !isStepScheduled()) scheduleNext();
}

void OVAnimatedBackgroundView::animateToNext()
{
    const bool started = totalSteps_ != 0;
    if (!started || performAnimationStep()) {
        // A leg starts where the last one stopped, so nothing jumps. The tint colour is preserved;
        // only its alpha gets a new target.
        centerStart_ = centerStop_;
        scaleStart_ = scaleStop_;
        tintColorStart_ = tintColorStop_;
        tintAlphaStart_ = tintAlphaStop_;
        currentStep_ = 0;
        totalSteps_ = kStepsPerLeg;
        generateRandomValuesWithSeed(uint32_t(std::rand()), true);
        if (!started) {
            // The first call only sets up the leg; this second pass places the picture and
            // schedules the timer.
            animateToNext();
            return;
        }
    }
    // A layout can lead here as well as the timer, so the old callback is cancelled to keep a
    // single one pending.
    cancelNext();
    if (window()) scheduleNext();
}

bool OVAnimatedBackgroundView::performAnimationStep()
{
    // The part of the view inside the root controller's view (the window's, without one).
    std::shared_ptr<ui::View> rootView;
    if (auto root = OVRootUIViewController::instance(); root && root->isViewLoaded()) rootView = root->view();
    const ui::View* area = rootView ? rootView.get() : window();
    gfx::Rect visible{};
    // Without a root view or window the rectangle stays empty. Steps are counted only while the
    // view can be seen and its bounds are not animating, so a hidden view resumes at the same
    // step.
    if (area) visible = convertRectToView(bounds(), area).intersection(area->bounds());
    const bool shown = ovVisibleInHierarchy(*this);
    if (gradientImageView_->center().x == -1) {
        updatePositionAndScale();
        ++currentStep_;
    } else if (visible.size.width > 0 && visible.size.height > 0 && shown && window() &&
               !layer()->animationForKey("bounds.size") && !layer()->animationForKey("bounds")) {
        updatePositionAndScale();
        ++currentStep_;
    }
    return currentStep_ >= totalSteps_;
}

void OVAnimatedBackgroundView::updatePositionAndScale()
{
    auto& layer = backgroundLayer();
    layer.setDisableSetNeedsLayout(true);
    double t = totalSteps_ > 0 ? double(currentStep_) / double(totalSteps_) : 0;
    t = std::clamp(t, 0.0, 1.0);
    // At step 30 of 120, t is 0.25: a centre going from 0.2 to 0.6 in a view 400 wide moves from
    // 80 towards 240 and stands at 120.
    auto mix = [t](double a, double b) { return a + t * (b - a); };
    const double w = bounds().size.width, h = bounds().size.height;
    gradientImageView_->setCenter({mix(centerStart_.x * w, centerStop_.x * w), mix(centerStart_.y * h, centerStop_.y * h)});
    gradientImageView_->setTransform(
        gfx::AffineTransform::scale(mix(scaleStart_.x, scaleStop_.x), mix(scaleStart_.y, scaleStop_.y)));
    // The tint's alpha rides on its colour rather than on the view's opacity: the same pixels,
    // but the full-screen tint is then painted straight, not through an offscreen group.
    const gfx::Color tint = OVInterpolateColors(tintColorStart_, tintColorStop_, float(t));
    tintView_->setBackgroundColor(tint.withAlpha(tint.alpha * mix(tintAlphaStart_, tintAlphaStop_)));
    layer.setDisableSetNeedsLayout(false);
}

bool OVAnimatedBackgroundView::isStepScheduled() const
{
    return next_ && !next_->isCancelled();
}

void OVAnimatedBackgroundView::scheduleNext()
{
    // The pending callback holds the view weakly, so the timer does not keep it alive.
    std::weak_ptr<OVAnimatedBackgroundView> weak = sharedAs<OVAnimatedBackgroundView>();
    next_ = fnd::RunLoop::main().performAfter(kStepInterval, [weak] {
        if (auto self = weak.lock()) {
            // Dropped first because this callback has already fired; animateToNext() then has
            // nothing stale to cancel.
            self->next_.reset();
            self->animateToNext();
        }
    });
}

void OVAnimatedBackgroundView::cancelNext()
{
    if (next_) next_->cancel();
    next_.reset();
}
