/*
 * Stacks a coloured backdrop, the video and the overlay in one rectangle and switches that
 * rectangle between a full look and a smaller, framed one. A change runs as begin, animate, end:
 * begin marks the transition and settles the layout, animate sets the target look and lays out at
 * once, and end clears the mark or, when cancelled, puts the earlier look back. The frame image's
 * alpha doubles as the state layoutSubviews reads, so it has to be set before a layout pass.
 * Phones have no frame image and zero borders, so there the rectangle equals the bounds in both
 * looks.
 */
#include "Source/player/OVContentView.h"

#include "Platform/UI/Device.h"
#include "Platform/UI/ImageView.h"
#include "Platform/UI/Layer.h"
#include "Source/media/OVCodecUtil.h"
#include "Source/player/OVVideoView.h"
#include "Source/playback/OVPlaybackManager.h"
#include "Source/playback/OVPlayer.h"
#include "Source/widgets/OVStyleKit.h"

namespace {
bool tablet() { return ui::Device::current()->userInterfaceIdiom() == ui::Idiom::Tablet; }
constexpr double kInset = 6;
}  // namespace

OVContentView::OVContentView(const gfx::Rect& frame, std::shared_ptr<OVVideoView> videoView,
                             std::shared_ptr<ui::View> overlayView)
    : ui::View(frame), videoView_(std::move(videoView)), overlayView_(std::move(overlayView))
{
}

std::shared_ptr<OVContentView> OVContentView::create(const gfx::Rect& frame, std::shared_ptr<OVVideoView> videoView,
                                                     std::shared_ptr<ui::View> overlayView)
{
    auto view = std::make_shared<OVContentView>(frame, std::move(videoView), std::move(overlayView));
    view->build();
    return view;
}

void OVContentView::build()
{
    // The order of the addSubview calls is the stacking order: frame image at the back, then
    // backdrop, video and overlay. The frame image starts at alpha 0, which is the full look.
    if (tablet()) {
        container_ = std::make_shared<ui::ImageView>(OVStyleKit::imageOfMiniPlayerContainer());
        container_->setBackgroundColor(gfx::Color(0, 0, 0, 0));
        container_->setOpaque(false);
        container_->setContentMode(ui::ContentMode::ScaleToFill);
        container_->setAlpha(0);
        addSubview(container_);
    }
    backgroundView_ = std::make_shared<ui::View>(gfx::Rect{});
    addSubview(backgroundView_);
    // Has to follow the creation of backgroundView_, because the override drops the colour while
    // that view is missing.
    setBackgroundColor(gfx::Color(0, 0, 0, 1));
    if (videoView_) addSubview(videoView_);
    if (overlayView_) {
        addSubview(overlayView_);
        overlayView_->layer()->setAnchorPoint({0, 0});
    }
}

bool OVContentView::slowDevice()
{
    auto player = OVPlaybackManager::instance()->player();
    // Without a current item the answer is no, even on a phone, so the overlay then follows the
    // layout as usual.
    if (!player || !player->currentItem()) return false;
    if (!tablet()) return true;
    return OVCodecUtil::shouldUseLegacyRenderer() && !player->externalPlaybackActive();
}

double OVContentView::borderWidth() { return tablet() ? 11 : 0; }
gfx::EdgeInsets OVContentView::borderInsets()
{
    const double i = tablet() ? kInset : 0;
    return {i, i, i, i};
}
gfx::EdgeInsets OVContentView::borderInsetsReverse()
{
    const double i = tablet() ? -kInset : 0;
    return {i, i, i, i};
}
gfx::Size OVContentView::extraSize()
{
    const double b = borderWidth();
    const gfx::EdgeInsets in = borderInsets();
    return {2 * b + in.left + in.right, 2 * b + in.top + in.bottom};
}

void OVContentView::layoutSubviews()
{
    // On a tablet with bounds of 400 x 300, the hidden frame gives f = (-17, -17, 434, 334) and v
    // = (0, 0, 400, 300). With the frame showing, f is the bounds and v = (17, 17, 366, 266).
    const double b = borderWidth();
    const gfx::EdgeInsets in = borderInsets();
    const gfx::Rect bounds = this->bounds();
    gfx::Rect f = bounds;
    if (frameAlpha() == 0) {
        // Hidden, the frame lies just outside the bounds, so the video fills them.
        f = {bounds.origin.x - b - in.left, bounds.origin.y - b - in.top, bounds.size.width + 2 * b + in.left + in.right,
             bounds.size.height + 2 * b + in.top + in.bottom};
    }
    if (container_) container_->setFrame(f);
    // Bounds narrower or lower than 34 points would give a negative size here, hence the clamp to
    // 0.
    const gfx::Rect v{f.origin.x + b + in.left, f.origin.y + b + in.top,
                      std::max(0.0, f.size.width - 2 * b - in.left - in.right),
                      std::max(0.0, f.size.height - 2 * b - in.top - in.bottom)};
    if (videoView_) {
        // Placed by bounds and centre because the video view may carry a transform during a
        // change, and a frame is not dependable on a transformed view.
        videoView_->setBounds({0, 0, v.size.width, v.size.height});
        videoView_->setCenter({v.origin.x + v.size.width / 2, v.origin.y + v.size.height / 2});
    }
    backgroundView_->setFrame(v);
    // During a change on a slow device the overlay keeps its old frame; the layout requested when
    // the change ends brings it up to date.
    if (overlayView_ && !(inTransition_ && slowDevice())) overlayView_->setFrame(v);
    ui::View::layoutSubviews();
}

void OVContentView::setBackgroundColor(std::optional<gfx::Color> color)
{
    // The content view itself stays clear: the colour fills only the video area.
    if (backgroundView_) backgroundView_->setBackgroundColor(color);
}

std::optional<gfx::Color> OVContentView::contentBackgroundColor() const
{
    return backgroundView_ ? backgroundView_->backgroundColor() : std::nullopt;
}

void OVContentView::setFrameAlpha(double alpha)
{
    if (container_) container_->setAlpha(alpha);
}

double OVContentView::frameAlpha() const { return container_ ? container_->alpha() : 0; }

void OVContentView::beginChange()
{
    if (videoView_) {
        videoView_->setLayoutUsingTransform(true);
        videoView_->hideSubtitles();
    }
    // Set before the layout below, so that this pass already leaves a slow device's overlay alone.
    inTransition_ = true;
    if (slowDevice() && overlayView_) overlayView_->setAlpha(0);
    setNeedsLayout();
    layoutIfNeeded();
}

void OVContentView::fadeOverlayBackIn()
{
    if (!slowDevice() || !overlayView_) return;
    auto overlay = overlayView_;
    ui::View::animate(0.3, 0, ui::View::AnimationAllowUserInteraction, [overlay] { overlay->setAlpha(1); });
}

void OVContentView::beginTransitionToMiniPlayerWithSize(gfx::Size) { beginChange(); }

void OVContentView::animateTransitionToMiniPlayer()
{
    if (videoView_) videoView_->setZoomOverride(1.0f);
    // The alpha comes before the layout, which picks its geometry from it. Laying out at once lets
    // the new frames join an animation this is called in.
    setFrameAlpha(1);
    setNeedsLayout();
    layoutIfNeeded();
}

void OVContentView::endTransitionToMiniPlayer(bool cancelled)
{
    if (videoView_) videoView_->setLayoutUsingTransform(false);
    inTransition_ = false;
    // A cancelled change returns to the zoom and alpha that animateTransitionToRegularPlayer sets.
    // The mark is already cleared, so the layout requested below reaches the overlay again.
    if (cancelled) {
        if (videoView_) videoView_->setZoomOverride(-1.0f);
        setFrameAlpha(0);
    }
    fadeOverlayBackIn();
    setNeedsLayout();
    if (videoView_) videoView_->showSubtitles();
}

void OVContentView::beginTransitionToRegularPlayerWithSize(gfx::Size) { beginChange(); }

void OVContentView::animateTransitionToRegularPlayer()
{
    if (videoView_) videoView_->setZoomOverride(-1.0f);
    setFrameAlpha(0);
    setNeedsLayout();
    layoutIfNeeded();
}

void OVContentView::endTransitionToRegularPlayer(bool cancelled)
{
    if (videoView_) {
        videoView_->setLayoutUsingTransform(false);
        videoView_->showSubtitles();
    }
    inTransition_ = false;
    if (cancelled) {
        if (videoView_) videoView_->setZoomOverride(1.0f);
        setFrameAlpha(1);
    }
    fadeOverlayBackIn();
    setNeedsLayout();
}

void OVContentView::reset() { setFrameAlpha(0); }
