/*
 * Shows a player's picture and subtitles, on the device and, while TV out is active, through a
 * second output on the external screen. setPlayer starts the flow: it observes the player and
 * passes its current item, inner player and picture size on to the outputs. Layout fits the
 * picture from videoSize and the zoom, then places the subtitles by the resulting frame.
 * currentItem_ and presentationSize_ are read and written under stateMutex_, which must not be
 * held while calling methods that lock it again. Instances come from create, because doInit needs
 * an object already owned by a shared_ptr.
 */
#include "Source/player/OVVideoView.h"

#include "Platform/Foundation/Console.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Media/PlayerItem.h"
#include "Platform/UI/Layer.h"
#include "Platform/UI/Screen.h"
#include "Platform/UI/Window.h"
#include "Source/connection/OVCallResponse.h"
#include "Source/connection/OVServer.h"
#include "Source/core/OVBlockObservation.h"
#include "Source/core/OVExecution.h"
#include "Source/core/OVImageAdditions.h"
#include "Source/core/OVViewAdditions.h"
#include "Source/media/OVBuffer.h"
#include "Source/media/OVJSONization.h"
#include "Source/media/OVLoadItemRequest.h"
#include "Source/media/OVMediaInfo.h"
#include "Source/media/OVPropertyKeys.h"
#include "Source/media/OVThumbnailCache.h"
#include "Source/media/OVValue.h"
#include "Source/media/Orvane_OVItem.h"
#include "Source/player/OVSubtitleView.h"
#include "Source/player/OVVideoViewSnapshot.h"
#include "Source/player/OVVideoViewTapGestureRecognizer.h"
#include "Source/playback/OVLegacyVideoOutputView.h"
#include "Source/playback/OVPlayer.h"
#include "Source/playback/OVPlayerItem.h"
#include "Source/playback/OVTVOutSettings.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>

OVVideoView::OVVideoView(const gfx::Rect& frame) : ui::View(frame) {}

OVVideoView::~OVVideoView()
{
    // Detach: the observations hold the view weakly, but the facade keeps their blocks until removed.
    if (currentPlayer_) {
        // Done by hand and not through setPlayer(nullptr), which calls shared_from_this; in a
        // destructor no shared_ptr owns the object any more and that call would throw.
        for (OVToken token : {externalPlaybackToken_, currentPlayerToken_, currentItemToken_, presentationSizeToken_}) {
            ovRemoveObserverWithToken(currentPlayer_, token);
        }
        // The outputs are checked because they exist only once doInit has run, or while TV out is
        // set up.
        if (outputView_) outputView_->setPlayer(nullptr);
        if (tvOutOutputView_) tvOutOutputView_->setPlayer(nullptr);
    }
}

// Two steps, since shared_from_this fails inside a constructor and doInit needs it for the
// delegates and the gesture handlers.
std::shared_ptr<OVVideoView> OVVideoView::create(const gfx::Rect& frame)
{
    auto view = std::make_shared<OVVideoView>(frame);
    view->doInit();
    return view;
}

std::weak_ptr<OVVideoView> OVVideoView::weakSelf()
{
    return std::static_pointer_cast<OVVideoView>(std::static_pointer_cast<ui::View>(shared_from_this()));
}

void OVVideoView::doInit()
{
    setClipsToBounds(true);
    outputView_ = newOutputView();
    // subtitleView_ draws the subtitles, so the output must not draw them as well. Picture in
    // picture swaps the two roles.
    outputView_->setEnableSubtitleDisplay(false);
    outputView_->setDelegate(std::static_pointer_cast<OVVideoOutputViewDelegate>(weakSelf().lock()));
    // At index 0 the picture stays beneath the subtitle view, which is added on top of it.
    insertSubview(outputView_, 0);

    subtitleView_ = OVSubtitleView::create();
    addSubview(subtitleView_);

    subtitleDimmed_ = false;
    auto settings = OVTVOutSettings::instance();
    tvOutAspectRatio_ = settings->aspectRatio();
    tvOutOverscanCompensation_ = settings->overscanCompensation();

    std::weak_ptr<OVVideoView> weak = weakSelf();
    // The recognizers are only made here; they receive touches once setVideoOverlayView has hung
    // them on an overlay. Their handlers hold the view weakly, as the view owns the recognizers.
    pinchRecognizer_ = std::make_shared<ui::PinchGestureRecognizer>();
    pinchRecognizer_->addTarget(
        [weak](ui::GestureRecognizer& r) {
            if (auto self = weak.lock()) self->pinchGestureRecognizerAction(r);
        },
        this);
    pinchRecognizer_->setDelegate(std::static_pointer_cast<ui::GestureRecognizerDelegate>(weak.lock()));

    doubleTapRecognizer_ = std::make_shared<OVVideoViewTapGestureRecognizer>();
    doubleTapRecognizer_->addTarget(
        [weak](ui::GestureRecognizer& r) {
            if (auto self = weak.lock()) self->doubleTapGestureRecognizerAction(r);
        },
        this);
    doubleTapRecognizer_->setNumberOfTapsRequired(2);
    // Touches go on to the views without delay while a second tap is still awaited.
    doubleTapRecognizer_->setDelaysTouchesBegan(false);
    doubleTapRecognizer_->setDelaysTouchesEnded(false);
    doubleTapRecognizer_->setDelegate(std::static_pointer_cast<ui::GestureRecognizerDelegate>(weak.lock()));

    subtitleAlpha_ = 1.0f;
    // -1 stands for "no override": actualZoom then returns zoom_, and containerRect may apply the
    // override height.
    zoomOverride_ = -1.0f;
    updateOutputViewAlpha();
}

std::shared_ptr<OVVideoOutputView> OVVideoView::newOutputView()
{
    // The layer output where the device calls for it, else the GL output; both with a zero frame.
    return OVMakeDeviceVideoOutputView(gfx::Rect{});
}

std::shared_ptr<OVPlayerItem> OVVideoView::currentItem() const
{
    // The pointer is copied under the lock, so the caller's item stays alive even if the current
    // one is replaced right after.
    std::lock_guard<std::mutex> lock(stateMutex_);
    return currentItem_;
}

gfx::Size OVVideoView::presentationSize() const
{
    std::lock_guard<std::mutex> lock(stateMutex_);
    return presentationSize_;
}

// --- attachment --------------------------------------------------------------------------------------------

void OVVideoView::setPlayer(const std::shared_ptr<OVPlayer>& player)
{
    // A new player replaces the old one completely: the old observations go first, while
    // currentPlayer_ still names the player they belong to. With the same player this whole part
    // is skipped.
    if (player != currentPlayer_) {
        if (currentPlayer_) {
            for (OVToken token :
                 {externalPlaybackToken_, currentPlayerToken_, currentItemToken_, presentationSizeToken_}) {
                ovRemoveObserverWithToken(currentPlayer_, token);
            }
        }
        externalPlaybackToken_ = currentPlayerToken_ = currentItemToken_ = presentationSizeToken_ = 0;
        currentPlayer_ = player;
        outputView_->setPlayer(player);
        if (tvOutOutputView_) tvOutOutputView_->setPlayer(player);

        if (player) {
            std::weak_ptr<OVVideoView> weak = weakSelf();
            std::weak_ptr<OVPlayer> weakPlayer = player;

            // Not made through follow below, because externalPlaybackDidChange moves to the main
            // thread by itself.
            externalPlaybackToken_ = ovAddObserverForKeyPath(player, "externalPlaybackActive",
                                                             [weak](fnd::Object*, const fnd::Change&) {
                if (auto self = weak.lock()) self->externalPlaybackDidChange();
            });
            updateExternalPlaybackViews();

            // Follows a property of the player on the main thread: `update` runs now and after every change.
            auto follow = [&](const std::string& keyPath, void (*update)(OVVideoView&, OVPlayer&)) {
                const std::string what = "OVVideoView: \"" + keyPath + "\" changed";
                // The player keeps this block until its token is removed, so it holds both the
                // view and the player weakly; a strong player would keep itself alive.
                OVToken token = ovAddObserverForKeyPath(player, keyPath,
                                                        [weak, weakPlayer, update, what](fnd::Object*, const fnd::Change&) {
                    ovRunObservationOnMainThread(what, [weak, weakPlayer, update] {
                        auto self = weak.lock();
                        auto p = weakPlayer.lock();
                        if (self && p) update(*self, *p);
                    });
                });
                // Runs after the registration, so a change that falls between the two is still
                // reported. The update functions can take the same value twice.
                update(*this, *player);
                return token;
            };
            currentPlayerToken_ = follow("currentPlayer", [](OVVideoView& v, OVPlayer& p) {
                v.updateCurrentPlayer(p.currentPlayer());
            });
            currentItemToken_ = follow("currentItem", [](OVVideoView& v, OVPlayer& p) {
                v.updateCurrentItem(p.currentItem());
            });
            presentationSizeToken_ = follow("presentationSize", [](OVVideoView& v, OVPlayer& p) {
                v.updatePresentationSize(p.presentationSize());
            });
        }
    }

    // Reached for an unchanged player too, so calling setPlayer again with the same player wins TV
    // out back from another view. Without a player the delegate is cleared only if it is still
    // this view, which leaves another view's claim alone.
    auto manager = OVTVOutManager::instance();
    auto self = std::static_pointer_cast<OVTVOutManagerDelegate>(weakSelf().lock());
    if (currentPlayer_) {
        if (manager->delegate() != self) manager->setDelegate(self);
    } else if (manager->delegate() == self) {
        manager->setDelegate(nullptr);
    }
}

void OVVideoView::setVideoOverlayView(const std::shared_ptr<ui::View>& view)
{
    // The gestures are caught on the overlay and not on this view; gestureRecognizerShouldBegin
    // relies on that for the double tap.
    videoOverlayView_ = view;
    if (view) {
        view->addGestureRecognizer(pinchRecognizer_);
        view->addGestureRecognizer(doubleTapRecognizer_);
    }
}

void OVVideoView::updateCurrentItem(const std::shared_ptr<OVPlayerItem>& item)
{
    {
        // The lock ends with this block. updateOutputViewAlpha below calls currentItem, which
        // takes the same mutex, and holding it on would deadlock.
        std::lock_guard<std::mutex> lock(stateMutex_);
        if (item == currentItem_) return;
        currentItem_ = item;
    }
    outputView_->setPlayerItem(item);
    if (tvOutOutputView_) tvOutOutputView_->setPlayerItem(item);
    subtitleView_->setPlayerItem(item ? item->playerItem() : nullptr);
    setNeedsLayout();
    // The dimming depends on whether there is an item at all.
    updateOutputViewAlpha();
}

void OVVideoView::updateCurrentPlayer(const std::shared_ptr<av::QueuePlayer>& player)
{
    outputView_->setAVPlayer(player);
    if (tvOutOutputView_) tvOutOutputView_->setAVPlayer(player);
}

void OVVideoView::updatePresentationSize(gfx::Size size)
{
    {
        std::lock_guard<std::mutex> lock(stateMutex_);
        // An unchanged size stops here, so repeated reports cause no layout. A new one changes the
        // aspect ratio and with it the frames of the picture and the subtitles.
        if (size == presentationSize_) return;
        presentationSize_ = size;
    }
    setNeedsLayout();
    outputView_->setNeedsLayout();
    if (tvOutOutputView_) tvOutOutputView_->setNeedsLayout();
}

// --- pausing -----------------------------------------------------------------------------------------------

void OVVideoView::pause()
{
    // A second pause does nothing, so an image set by pauseWithImage stays in place.
    if (paused_) return;
    gfx::Size size = presentationSize();
    // While paused, videoSize returns the placeholder size, so the current size is kept there and
    // the picture holds its shape. An unknown size leaves the earlier placeholder untouched.
    if (size.width != 0 && size.height != 0) placeholderImageSize_ = size;
    outputView_->pause();
    if (tvOutOutputView_) tvOutOutputView_->pause();
    subtitleView_->pause();
    paused_ = true;
}

void OVVideoView::pauseWithImage(OVOutputImage image, gfx::Size presentationSize)
{
    // No early return here: a view that is already paused takes the new image and its size. The
    // layout is needed because the image may have another shape than the picture before.
    placeholderImageSize_ = presentationSize;
    outputView_->pauseWithImage(image);
    if (tvOutOutputView_) tvOutOutputView_->pauseWithImage(image);
    subtitleView_->pause();
    setNeedsLayout();
    paused_ = true;
}

void OVVideoView::resume()
{
    paused_ = false;
    outputView_->blur();
    if (tvOutOutputView_) tvOutOutputView_->blur();
    subtitleView_->blur();
    // Only one output runs again. While the external one exists it takes the picture, and the
    // output on the device stays paused.
    if (tvOutOutputView_) {
        tvOutOutputView_->resume();
    } else {
        outputView_->resume();
    }
    subtitleView_->resume();
}

void OVVideoView::reset()
{
    paused_ = false;
    if (tvOutOutputView_) {
        tvOutOutputView_->resume();
    } else {
        outputView_->resume();
    }
    subtitleView_->reset();
    outputView_->reset();
    if (tvOutOutputView_) tvOutOutputView_->reset();
    // Comes last, after the outputs and the subtitles have been reset. It also ends the
    // observations and gives up TV out if this view holds it.
    setPlayer(nullptr);
}

// Dims the picture on the device to half while the item plays elsewhere, through an external route
// or TV out. Without an item it stays fully opaque.
void OVVideoView::updateOutputViewAlpha()
{
    double wanted = 1.0;
    if (currentItem() && ((currentPlayer_ && currentPlayer_->externalPlaybackActive()) || tvOutActive_)) {
        wanted = 0.5;
    }
    // An output already at the wanted alpha starts no new animation. The block captures the output
    // and not this view, which need not live until it runs.
    if (outputView_->alpha() != wanted) {
        auto output = outputView_;
        ovAnimateFromCurrentStateWithDuration(0.6, [output, wanted] { output->setAlpha(wanted); });
    }
}

void OVVideoView::updateExternalPlaybackViews()
{
    updateOutputViewAlpha();
}

void OVVideoView::externalPlaybackDidChange()
{
    // The report may come on another thread. The state is read again once on the main thread, so
    // the latest value counts even if several reports have queued up.
    std::weak_ptr<OVVideoView> weak = weakSelf();
    ovRunOnMainThread([weak] {
        auto self = weak.lock();
        if (!self) return;
        if (self->currentPlayer_ && self->currentPlayer_->externalPlaybackActive()) {
            // The external route shows the picture, so both outputs stop. When the route ends just
            // one resumes, the TV output if there is one.
            self->outputView_->pause();
            self->outputView_->blur();
            if (self->tvOutOutputView_) {
                self->tvOutOutputView_->pause();
                self->tvOutOutputView_->blur();
            }
        } else if (self->tvOutOutputView_) {
            self->tvOutOutputView_->resume();
        } else {
            self->outputView_->resume();
        }
        self->updateExternalPlaybackViews();
    });
}

// --- geometry ----------------------------------------------------------------------------------------------

void OVVideoView::setZoom(float zoom)
{
    zoom_ = zoom;
    // Lays out at once and not on the next pass: the double tap needs the new frame inside its
    // animation block, and a pinch follows the fingers directly.
    layoutSubviews();
}

void OVVideoView::setOverrideHeight(float height)
{
    overrideHeight_ = height;
    setNeedsLayout();
}

void OVVideoView::setLayoutUsingTransform(bool v)
{
    layoutUsingTransform_ = v;
    // The output learns the mode before the layout, which runs at once. Turning the mode off
    // therefore replaces the transform by a real frame straight away.
    outputView_->setLayoutUsingTransform(v);
    setNeedsLayout();
    layoutIfNeeded();
}

float OVVideoView::actualZoom() const
{
    return zoomOverride_ != -1.0f ? zoomOverride_ : zoom_;
}

gfx::Size OVVideoView::videoSize() const
{
    std::lock_guard<std::mutex> lock(stateMutex_);
    // The live size counts only for a running item whose size is known. Otherwise the placeholder
    // size keeps the last shape, for instance while paused or before a new item reports its size.
    if (currentItem_ && !paused_ && presentationSize_.width != 0 && presentationSize_.height != 0) {
        return presentationSize_;
    }
    return placeholderImageSize_;
}

float OVVideoView::videoAspectRatio() const
{
    gfx::Size size = videoSize();
    // NaN marks an unknown size. Comparisons with it are false, so callers have to test for it
    // explicitly.
    if (size.width == 0 || size.height == 0) return std::numeric_limits<float>::quiet_NaN();
    return float(size.width / size.height);
}

// Fits the picture into the bounds, then enlarges it by the zoom: 0 shows the whole picture, 1
// fills the bounds. For a 16:9 picture in 400 by 300 the fit is 400 by 225. Zoom 1 multiplies by
// 300/225, about 1.33, giving 533 by 300; zoom 0.5 takes half the way, a factor of about 1.17.
gfx::Rect OVVideoView::videoFrameForParentBounds(const gfx::Rect& bounds, float zoom) const
{
    gfx::Size size = videoSize();
    double W = bounds.size.width, H = bounds.size.height;
    double midX = bounds.origin.x + W / 2, midY = bounds.origin.y + H / 2;
    if (size.width == 0 || size.height == 0) {
        // An unknown size gives an empty rect at the centre, so a later real frame grows from
        // there.
        return gfx::Rect(midX, midY, 0, 0);
    }
    double a = size.width / size.height;
    double fw, fh;
    // True when the bounds are wider than the picture, so the height limits the fit; otherwise the
    // width does.
    if (H < W / a) {
        fw = H * a;
        fh = H;
    } else {
        fw = W;
        fh = W / a;
    }
    if (zoom != 0) {
        double f = double(zoom) * (std::max(W / fw, H / fh) - 1.0) + 1.0;
        fw *= f;
        fh *= f;
    }
    // Empty bounds with a zoom lead to 0/0 above; the result is then an empty rect and never a NaN
    // frame.
    if (std::isnan(fw) || std::isnan(fh) || std::isinf(fw) || std::isinf(fh)) {
        return gfx::Rect();
    }
    return gfx::Rect(midX - fw / 2, midY - fh / 2, fw, fh).integral();
}

gfx::Rect OVVideoView::visibleVideoRectForParentBounds(const gfx::Rect& bounds) const
{
    // Cuts off what the zoom pushes over the edge: the 533 wide picture from 400 wide bounds comes
    // out 400 wide. It uses zoom_ itself, without the override.
    return videoFrameForParentBounds(bounds, zoom_).intersection(bounds);
}

gfx::Rect OVVideoView::containerRect() const
{
    gfx::Rect b = bounds();
    // The override height gives a band centred vertically: 200 in a 300 high view starts at y 50.
    // A zoom override switches the band off.
    if (overrideHeight_ > 0 && zoomOverride_ == -1.0f) {
        return gfx::Rect(0, (b.size.height - overrideHeight_) / 2, b.size.width, overrideHeight_);
    }
    return b;
}

void OVVideoView::setFrameForView(const gfx::Rect& rect, ui::View& view)
{
    if (!layoutUsingTransform_) {
        // A frame is only meaningful without a transform, so one left over from transform mode is
        // cleared first.
        view.setTransform(gfx::AffineTransform::identity());
        view.setFrame(rect);
        return;
    }
    // Transform mode leaves bounds and centre alone and moves the view by its transform only. A
    // view of 400 by 225 that should cover 533 by 300 around the same centre is scaled by about
    // 1.33 and not shifted. An empty view keeps scale 1, which avoids dividing by zero.
    gfx::Rect b = view.bounds();
    gfx::Point c = view.center();
    double sx = b.size.width != 0 ? rect.size.width / b.size.width : 1.0;
    double sy = b.size.height != 0 ? rect.size.height / b.size.height : 1.0;
    gfx::AffineTransform t =
        gfx::AffineTransform::translation(rect.midX() - c.x, rect.midY() - c.y).scaledBy(sx, sy);
    // An equal transform is not set again.
    if (!(t == view.transform())) view.setTransform(t);
}

void OVVideoView::layoutSubviews()
{
    // setZoom calls this directly, so it can run on whatever thread its caller uses; view geometry
    // is touched only on the main thread.
    if (!fnd::RunLoop::isMainThread()) {
        std::weak_ptr<OVVideoView> weak = weakSelf();
        ovPerformBlockOnMainThread(
            [weak] {
                if (auto self = weak.lock()) self->layoutOnMainThread();
            },
            true, true);
        return;
    }
    layoutOnMainThread();
}

void OVVideoView::layoutOnMainThread()
{
    ui::View::layoutSubviews();
    // The picture comes first, because the subtitles further down are placed by its frame.
    setFrameForView(videoFrameForParentBounds(containerRect(), actualZoom()), *outputView_);

    if (tvOutOutputView_) {
        auto window = OVTVOutManager::instance()->window();
        if (window && tvOutContainer_) {
            gfx::Rect wb = window->bounds();
            if (wb.size.width > 0 && wb.size.height > 0) {
                // B is the chosen aspect ratio relative to the window's. For 4:3 on a 1920 by 1080
                // window B is 0.75: the container is laid out as 1920 by 1440, a true 4:3 area,
                // and then squeezed by 0.75 to the window's 1080. The compensation c shrinks both
                // sides, so 0.05 leaves 95 percent.
                double B = double(tvOutAspectRatioAsFloat()) / (wb.size.width / wb.size.height);
                double c = tvOutOverscanCompensation_;
                tvOutContainer_->setTransform(gfx::AffineTransform::identity());
                tvOutContainer_->setBounds(gfx::Rect(0, 0, wb.size.width, wb.size.height / B));
                tvOutContainer_->setCenter(gfx::Point{wb.midX(), wb.midY()});
                tvOutContainer_->setTransform(gfx::AffineTransform::scale(1 - c, B * (1 - c)));
                // The external picture is always placed by its frame, fitted.
                tvOutOutputView_->setTransform(gfx::AffineTransform::identity());
                tvOutOutputView_->setFrame(videoFrameForParentBounds(tvOutContainer_->bounds(), 0));
            }
        }
        // During TV out the subtitle view is a child of the container, so it is laid out in the
        // container's coordinates and takes its picture frame from the TV output. The placement
        // for the device below is skipped.
        if (tvOutContainer_) subtitleView_->setFrame(tvOutContainer_->bounds());
        subtitleView_->setPreferredSubtitleTopPosition(tvOutOutputView_->frame().maxY());
        subtitleView_->setPictureFrame(tvOutOutputView_->frame());
        subtitleView_->setNeedsLayout();
        subtitleView_->layoutIfNeeded();
        return;
    }

    gfx::Rect b = bounds();
    // Alpha 0 with a running opacity animation means the subtitles are fading out. They keep their
    // size and are only moved to the bottom centre, so that the text does not rearrange while it
    // disappears.
    if (subtitleView_->layer()->animationForKey("opacity") && subtitleView_->alpha() == 0) {
        gfx::Rect f = subtitleView_->frame();
        subtitleView_->setFrame(
            gfx::Rect(b.midX() - f.size.width / 2, b.size.height - f.size.height, f.size.width, f.size.height));
    } else {
        subtitleView_->setFrame(b);
        subtitleView_->setPreferredSubtitleTopPosition(outputView_->frame().maxY());
        subtitleView_->setPictureFrame(outputView_->frame());
    }
}

// --- subtitles ---------------------------------------------------------------------------------------------

void OVVideoView::setSubtitleDimmed(bool dimmed)
{
    subtitleDimmed_ = dimmed;
    updateSubtitleAlpha();
}

void OVVideoView::updateSubtitleAlpha()
{
    // Dimming halves the subtitles on the device only; on the external screen they keep their full
    // alpha.
    double alpha = subtitleDimmed_ && !tvOutActive_ ? subtitleAlpha_ * 0.5 : subtitleAlpha_;
    subtitleView_->setAlpha(alpha);
}

void OVVideoView::hideSubtitles()
{
    if (tvOutActive_) return;
    // The field changes at once and the view's alpha inside the animation, so an
    // updateSubtitleAlpha from elsewhere already uses the new target.
    subtitleAlpha_ = 0;
    std::weak_ptr<OVVideoView> weak = weakSelf();
    ui::View::animate(0.2, 0, ui::View::AnimationAllowUserInteraction, [weak] {
        if (auto self = weak.lock()) self->updateSubtitleAlpha();
    });
}

void OVVideoView::showSubtitles()
{
    subtitleAlpha_ = 1.0f;
    std::weak_ptr<OVVideoView> weak = weakSelf();
    ui::View::animate(0.3, 0, ui::View::AnimationAllowUserInteraction, [weak] {
        if (auto self = weak.lock()) self->updateSubtitleAlpha();
    });
    // A layout made during the fade-out only moved the subtitles, so a full one is requested now
    // that they are visible again.
    setNeedsLayout();
}

// --- adjustments -------------------------------------------------------------------------------------------

bool OVVideoView::supportsAdjustments() const { return outputView_->supportsAdjustments(); }
// The adjustments are kept by the output on the device, and reads come from there as well. The TV
// output does not receive them.
float OVVideoView::brightness() const { return outputView_->brightness(); }
void OVVideoView::setBrightness(float v) { outputView_->setBrightness(v); }
float OVVideoView::contrast() const { return outputView_->contrast(); }
void OVVideoView::setContrast(float v) { outputView_->setContrast(v); }
float OVVideoView::exposure() const { return outputView_->exposure(); }
void OVVideoView::setExposure(float v) { outputView_->setExposure(v); }

// --- picture in picture ------------------------------------------------------------------------------------

void OVVideoView::enterPictureInPicture()
{
    // Picture in picture shows the output without this view's other subviews, so the output has to
    // draw the subtitles itself. leavePictureInPicture turns both switches back.
    subtitleView_->setHidden(true);
    outputView_->setEnableSubtitleDisplay(true);
}

void OVVideoView::leavePictureInPicture()
{
    subtitleView_->setHidden(false);
    outputView_->setEnableSubtitleDisplay(false);
}

// --- TV out ------------------------------------------------------------------------------------------------

void OVVideoView::setTvOutAspectRatio(int32_t ratio)
{
    tvOutAspectRatio_ = ratio;
    // Stored in the shared settings as well, which doInit reads, so views made later start with
    // the same choice. The overscan compensation is handled the same way.
    OVTVOutSettings::instance()->setAspectRatio(ratio);
    setNeedsLayout();
}

void OVVideoView::setTvOutOverscanCompensation(float compensation)
{
    tvOutOverscanCompensation_ = compensation;
    OVTVOutSettings::instance()->setOverscanCompensation(compensation);
    setNeedsLayout();
}

float OVVideoView::tvOutAspectRatioAsFloat() const
{
    switch (tvOutAspectRatio_) {
    case 1: return 16.0f / 9.0f;
    case 2: return 16.0f / 10.0f;
    case 3: return 4.0f / 3.0f;
    case 4: return 5.0f / 4.0f;
    // Any other code means the screen's own ratio as measured by setupTVOut, or 1 if that is
    // unknown. The result is above zero in every case, which the layout needs to divide by it.
    default: return defaultTvOutAspect_ > 0 ? defaultTvOutAspect_ : 1.0f;
    }
}

void OVVideoView::setupTVOut(OVTVOutManager& manager)
{
    // The picture moves to the external screen, so the output on the device stops before the new
    // one is made.
    outputView_->pause();
    outputView_->blur();

    OVTVOutScreenMode mode = manager.screenMode();
    // The pixel aspect ratio turns the pixel count into the visible shape: 720 by 480 with a ratio
    // of 1.125 gives 720/540, about 1.33. A mode without a size gives 0, which counts as unknown.
    double denominator = mode.size.height * mode.pixelAspectRatio;
    defaultTvOutAspect_ = denominator > 0 ? float(mode.size.width / denominator) : 0.0f;

    auto window = manager.window();
    tvOutContainer_ = std::make_shared<ui::View>(window ? window->bounds() : gfx::Rect{});
    if (window) window->addSubview(tvOutContainer_);

    auto tv = OVVideoOutputView::create<OVLegacyVideoOutputView>(gfx::Rect{});
    tv->setDelegate(std::static_pointer_cast<OVVideoOutputViewDelegate>(weakSelf().lock()));
    // The new output missed the earlier updates, so it is given the player, the inner player and
    // the item by hand. Later changes reach it through the observations.
    tv->setPlayer(currentPlayer_);
    tv->setAVPlayer(currentPlayer_ ? currentPlayer_->currentPlayer() : nullptr);
    tv->setPlayerItem(currentItem());
    tvOutOutputView_ = tv;
    tvOutActive_ = true;

    tvOutContainer_->addSubview(tvOutOutputView_);
    // The one subtitle view moves over from this view; added after the output, it lies above the
    // picture.
    tvOutContainer_->addSubview(subtitleView_);

    gfx::Rect external = window ? window->bounds() : gfx::Rect{};
    gfx::Rect main = ui::Screen::main().bounds();
    // Comparing the longer sides makes the scale independent of how the device is held: 1920
    // against 1024 gives 1.875. An empty screen size leaves the scale at 1.
    double mainMax = std::max(main.size.width, main.size.height);
    double externalMax = std::max(external.size.width, external.size.height);
    subtitleView_->setExtraSubtitleScaleAdjustment(mainMax > 0 && externalMax > 0 ? externalMax / mainMax : 1.0);

    // Runs after tvOutActive_ has been set, as the dimming on the device depends on it.
    updateExternalPlaybackViews();
    setNeedsLayout();
}

void OVVideoView::tearDownTVOut(OVTVOutManager& manager)
{
    (void)manager;
    if (tvOutOutputView_) {
        tvOutOutputView_->setPlayerItem(nullptr);
        tvOutOutputView_->setAVPlayer(nullptr);
        tvOutOutputView_->removeFromSuperview();
        tvOutOutputView_.reset();
    }
    // Has to be cleared before updateExternalPlaybackViews, or the picture on the device would
    // stay dimmed.
    tvOutActive_ = false;
    // A view paused during TV out stays paused when the picture returns to the device.
    if (!paused_) outputView_->resume();
    subtitleView_->setExtraSubtitleScaleAdjustment(1.0);
    // Brings the subtitle view back from the container and above the picture.
    addSubview(subtitleView_);
    updateExternalPlaybackViews();
    setNeedsLayout();
}

// --- the renderers' delegate -------------------------------------------------------------------------------

void OVVideoView::videoContentBecameAvailable()
{
    if (auto d = delegate()) d->videoViewContentBecameAvailable(*this);
}

OVOutputImage OVVideoView::fallbackPauseImage()
{
    if (auto d = delegate()) return d->fallbackImageForVideoViewPause(*this);
    return nullptr;
}

void OVVideoView::playerLayerIsAvailable(std::shared_ptr<ui::Layer> layer)
{
    if (auto d = delegate()) d->videoViewPlayerLayerIsAvailable(*this, std::move(layer));
}

// Turns an output's last picture into the item's cached thumbnail. An image, an item and a
// snapshot hash in its media info are required; if one is missing nothing is stored.
void OVVideoView::haveLastImage(OVOutputImage image, std::shared_ptr<OVPlayerItem> item)
{
    if (!image || !item) return;
    auto mediaItem = item->item();
    if (!mediaItem) return;
    // Read on the main thread: the encoder's quality is the item request's compression percentage.
    double quality = double(OVLoadItemRequest::imageCompressionQuality()) / 100.0;
    // The item changes on the main thread: its snapshot hash and cache keys are read here, not in the background.
    auto info = mediaItem->mediaInfo();
    const OVValue* hashValue = info ? info->property(kOVPropertySnapshotHash) : nullptr;
    if (!hashValue || !hashValue->isString()) return;
    std::string hash(hashValue->asString());
    auto keys = OVThumbnailCache::ItemKeys::of(*mediaItem);
    // Encoding is left to the background. The block gets the image and copies of the hash, keys
    // and quality, and touches neither the view nor the media item.
    ovPerformBlockInBackground([image, hash = std::move(hash), keys = std::move(keys), quality] {
        try {
            // Checked before encoding, so an unusable picture costs no JPEG work and does not
            // enter the cache.
            if (!ovIsValidThumbnail(*image)) return;
            auto jpeg = image->jpegData(quality);
            if (!jpeg) return;
            auto buffer = OVBuffer::bufferWithData(std::move(*jpeg), std::string("image/jpeg"));
            OVThumbnailCache::instance()->insertThumbnail(buffer, hash, keys, OVThumbnailCache::kFullSize);
        } catch (const std::exception& e) {
            fnd::Console::logf("OVVideoView: snapshot not cached: %s", e.what());
        }
    });
}

// Asks the output for its last picture first and turns to the server only if that returns false.
// The server's image then goes through haveLastImage like one from an output.
void OVVideoView::updateLastImage()
{
    auto item = currentItem();
    if (!item) return;
    if (outputView_->checkLastImage()) return;
    auto version = OVServer::currentServerVersion();
    if (!version || *version < kMinimumSnapshotServerVersion) return;
    if (!currentPlayer_) return;
    float t = currentPlayer_->currentTime();
    // Written as a negation so that a NaN time is refused along with zero and negative ones.
    if (!(t > 0)) return;
    auto platformItem = item->playerItem();
    // The time is used only if playback is really under way: either the platform item is ready, or
    // an external route plays and there is no platform item at all.
    bool ready = platformItem && platformItem->status() == av::PlayerItemStatus::ReadyToPlay;
    bool cast = currentPlayer_->externalPlaybackActive() && !platformItem;
    if (!ready && !cast) return;
    auto mediaItem = item->item();
    if (!mediaItem || !mediaItem->itemId()) return;

    int32_t maxWidth = OVLoadItemRequest::maxImageWidth();
    fnd::Value arguments = fnd::Value::dictionary();
    arguments["itemId"] = *mediaItem->itemId();
    arguments["timestamp"] = double(t);
    arguments["maxWidth"] = int64_t(maxWidth);

    // The answer keeps the view until it has run.
    auto self = std::static_pointer_cast<OVVideoView>(std::static_pointer_cast<ui::View>(shared_from_this()));
    OVServer::callMethod(
        "getVideoItemSnapshot", arguments,
        [self, item, maxWidth](const std::shared_ptr<OVCallResponse>& response) {
            // Each path of the answer ends by counting itself once, whether or not an image came
            // of it.
            auto counted = [self] { ++self->snapshotAnswersHandled_; };
            std::shared_ptr<OVBuffer> buffer;
            if (response && response->data().isDictionary()) {
                if (const fnd::Value* value = response->data().find("value")) {
                    auto typed = ovDeJSONize(*value);
                    if (typed && typed->isBuffer()) buffer = typed->buffer();
                }
            }
            // Only a JPEG buffer with data goes on; a missing type counts as a mismatch.
            if (!buffer || buffer->mimeType() != std::optional<std::string>("image/jpeg") || !buffer->data()) {
                counted();
                return;
            }
            ovPerformBlockInBackground([self, item, buffer, maxWidth, counted] {
                std::shared_ptr<const gfx::Image> image;
                try {
                    image = OVVideoViewSnapshotImage(*buffer->data(), maxWidth);
                } catch (const std::exception& e) {
                    fnd::Console::logf("OVVideoView: server snapshot not read: %s", e.what());
                }
                // Decoding runs in the background, but haveLastImage reads the media item and so
                // has to be called on the main thread. If decoding failed the image is null and
                // the answer is just counted.
                ovRunOnMainThread([self, item, image, counted] {
                    if (image) self->haveLastImage(image, item);
                    counted();
                });
            });
        },
        [self](const fnd::ErrorPtr&, bool* handled) {
            // A failed call changes nothing and shows nothing.
            if (handled) *handled = true;
            ++self->snapshotAnswersHandled_;
        },
        int64_t(3));
}

// --- gestures ----------------------------------------------------------------------------------------------

void OVVideoView::doubleTapGestureRecognizerAction(ui::GestureRecognizer& recognizer)
{
    auto d = delegate();
    if (d && !d->videoViewCanChangeZoom(*this)) return;
    if (recognizer.state() != ui::GestureState::Recognized) return;
    // Toggles between fitted and filled. A zoom in between goes to the nearer end: 0.3 to 0, 0.7
    // to 1, and exactly 0.5 to 1.
    float z = zoom_;
    float target;
    if (z == 0) {
        target = 1;
    } else if (z == 1) {
        target = 0;
    } else {
        target = z < 0.5f ? 0.0f : 1.0f;
    }
    std::weak_ptr<OVVideoView> weak = weakSelf();
    ui::View::animate(
        0.2,
        [weak, target] {
            auto self = weak.lock();
            if (!self) return;
            // In transform mode the animation changes only the output's transform while its bounds
            // stay fixed. The completion switches the mode off and so gives the output its real
            // frame.
            self->setLayoutUsingTransform(true);
            self->setZoom(target);
            self->layoutIfNeeded();
            if (auto del = self->delegate()) del->videoViewZoomDidChange(*self);
        },
        [weak](bool) {
            if (auto self = weak.lock()) self->setLayoutUsingTransform(false);
        });
}

void OVVideoView::pinchGestureRecognizerAction(ui::GestureRecognizer& recognizer)
{
    auto d = delegate();
    if (d && !d->videoViewCanChangeZoom(*this)) return;
    auto& pinch = static_cast<ui::PinchGestureRecognizer&>(recognizer);
    if (recognizer.state() == ui::GestureState::Began) {
        // The scale counts from the start of the pinch, so each change is added to the zoom at
        // that moment and not to the last one.
        initialZoom_ = zoom_;
    } else if (recognizer.state() == ui::GestureState::Changed) {
        // A scale of 1.5 adds 0.65. Pinching inwards has less room, as the scale only falls from 1
        // towards 0, so it is strengthened: 0.8 gives -0.26 and then -0.39, which takes a zoom of
        // 0.5 to 0.11.
        float delta = float((pinch.scale() - 1.0) * 1.3);
        if (delta < 0) delta *= 1.5f;
        float z = std::clamp(initialZoom_ + delta, 0.0f, 1.0f);
        setZoom(z);
        if (d) d->videoViewZoomDidChange(*this);
    }
}

bool OVVideoView::gestureRecognizerShouldBegin(ui::GestureRecognizer& recognizer)
{
    if (&recognizer == doubleTapRecognizer_.get()) {
        auto overlay = videoOverlayView();
        // The double tap counts only when its view is the overlay itself, not another view such as
        // a control on it. Without an overlay it does not begin.
        return overlay && doubleTapRecognizer_->actualView() == overlay;
    }
    return true;
}

bool OVVideoView::gestureRecognizerShouldRecognizeSimultaneously(ui::GestureRecognizer& recognizer,
                                                                 ui::GestureRecognizer& other)
{
    (void)other;
    // The pinch refuses to run beside other gestures; the double tap allows it.
    return &recognizer != pinchRecognizer_.get();
}

bool OVVideoView::gestureRecognizerShouldRequireFailureOf(ui::GestureRecognizer& recognizer,
                                                          ui::GestureRecognizer& other)
{
    // The pinch waits until a pan recognizer has failed, so a drag is not mistaken for a zoom.
    return &recognizer == pinchRecognizer_.get() && dynamic_cast<ui::PanGestureRecognizer*>(&other) != nullptr;
}

bool OVVideoView::gestureRecognizerShouldBeRequiredToFailBy(ui::GestureRecognizer& recognizer,
                                                            ui::GestureRecognizer& other)
{
    // Other tap recognizers wait for the double tap to fail, so the first of two taps does not set
    // off a single-tap action. The recognizer itself is excluded, as it must not wait for its own
    // failure.
    return &recognizer == doubleTapRecognizer_.get() && &other != &recognizer &&
           dynamic_cast<ui::TapGestureRecognizer*>(&other) != nullptr;
}
