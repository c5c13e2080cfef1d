/*
 * Shows a player's video through a platform player layer and keeps a video output on the same
 * item, from which single pictures can be copied. The layer is made when a player is set or
 * playback resumes, and usually goes on pause, while the output stays attached to the item until
 * the item changes or the view dies. A display link, paused until the layer has a picture, keeps
 * the host time at which the output is asked. Layout sizes the layer and scales its inner video
 * container. Each attach and detach of the output is also reported to the image-prune guard.
 */
#include "Source/playback/OVLegacyVideoOutputView.h"

#include "Platform/Foundation/Console.h"
#include "Platform/Foundation/LifeCycle.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Media/PictureInPicture.h"
#include "Platform/Media/PlayerItem.h"
#include "Platform/Media/PlayerLayer.h"
#include "Platform/Media/QueuePlayer.h"
#include "Platform/Media/Route.h"
#include "Platform/UI/Animation.h"
#include "Platform/UI/Application.h"
#include "Platform/UI/DisplayLink.h"
#include "Platform/UI/Screen.h"
#include "Platform/UI/Transaction.h"
#include "Platform/UI/Window.h"
#include "Source/core/OVLayerAdditions.h"
#include "Source/media/OVCodecUtil.h"
#include "Source/playback/OVGLVideoOutputView.h"
#include "Source/playback/OVImagePruneGuard.h"
#include "Source/playback/OVPlaybackManager.h"
#include "Source/playback/OVPlayer.h"
#include "Source/playback/OVPlayerItem.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace {

// The layer output view that last attached its output to an item (main thread).
std::weak_ptr<OVLegacyVideoOutputView> gLastAttached;

std::string lower(std::string s)
{
    // Taking the character as unsigned matters: std::tolower is undefined for negative values
    // other than EOF, which a plain char above 127 can be.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

// A player layer's inner layers answer by their role name; other layers by their class name.
bool layerIs(const ui::Layer& layer, const char* what)
{
    return lower(layer.name()).find(what) != std::string::npos ||
           lower(layer.className()).find(what) != std::string::npos;
}

// Looks for this very output object in the item's list, so that createPlayerLayer does not add it
// a second time.
bool attachedTo(const std::shared_ptr<av::PlayerItem>& item, const std::shared_ptr<av::VideoOutput>& output)
{
    for (auto& o : item->outputs())
        if (o == output) return true;
    return false;
}

// Before a wireless route is picked: the output of the playing item goes first, so that the video can
// leave for the route. The pick goes on at once (nothing waits on the main loop here).
void removeOutputBeforeWirelessRoute(av::RouteController&, const av::Route& route)
{
    if (!route.isWireless()) return;
    auto player = OVPlaybackManager::instance()->player();
    auto current = player ? player->currentItem() : nullptr;
    // Any link of this chain may be null, for instance when nothing is playing; there is then no
    // output to remove.
    auto platformItem = current ? current->playerItem() : nullptr;
    if (!platformItem) return;
    for (auto& o : platformItem->outputs())
        if (auto video = std::dynamic_pointer_cast<av::VideoOutput>(o);
            video && std::string(video->className()) == "AVPlayerItemVideoOutput") {
            fnd::Console::log("Removing output for AirPlay video");
            platformItem->removeOutput(video);
            // The loop ends with the first match and does not go on over a list that the removal
            // may have changed.
            break;
        }
}

// The hook that was installed before this one. resetContainerOnRemoval hands the removal on to it,
// or calls proceed itself when there is none; without one of the two the layer would not leave.
ui::Layer::RemovalHook gPreviousRemovalHook;

// A layer leaving a player layer in the key window: the video container's scale goes back to identity
// before it leaves, and the output view is laid out again after.
void resetContainerOnRemoval(ui::Layer& layer, const std::function<void()>& proceed)
{
    std::shared_ptr<ui::View> remembered;
    ui::Layer* super = layer.superlayer();
    if (super && std::string(super->className()) == "AVPlayerLayer") {
        ui::Layer* holder = super->superlayer();
        ui::View* view = holder ? holder->owningView() : nullptr;
        auto key = ui::Application::shared()->keyWindow();
        // Only a view in the key window is treated; elsewhere the removal goes ahead with the
        // transform untouched.
        if (view && key && view->window() == key.get()) {
            auto reset = [&](ui::Layer& l) {
                if (layerIs(l, "videocontainer")) {
                    l.setTransform(gfx::Transform3D::identity());
                    // Holding a strong reference keeps the view alive through the removal, so that
                    // it can still be laid out afterwards.
                    remembered = std::static_pointer_cast<ui::View>(view->shared_from_this());
                }
            };
            // The leaving layer may be the container itself or only hold it deeper down, so both
            // it and its sublayers are tested.
            reset(layer);
            ovTraverseSublayers(layer, [&](ui::Layer& l, bool&) { reset(l); });
        }
    }
    if (gPreviousRemovalHook)
        gPreviousRemovalHook(layer, proceed);
    else
        proceed();
    if (remembered) remembered->layoutSubviews();
}

}  // namespace

void OVLegacyVideoOutputView::load()
{
    if (!OVCodecUtil::shouldUseLegacyRenderer()) return;
    av::RouteController::setWillPickHook(&removeOutputBeforeWirelessRoute);
    // Installing again keeps the hook that was there before the first installation.
    using Fn = void (*)(ui::Layer&, const std::function<void()>&);
    auto previous = ui::Layer::setRemovalHook(&resetContainerOnRemoval);
    const Fn* fn = previous.target<Fn>();
    // If our own hook were stored as the previous one, it would call itself without end at the
    // next removal. The target comparison detects that case when load runs again.
    if (!fn || *fn != &resetContainerOnRemoval) gPreviousRemovalHook = std::move(previous);
}

// Asks only the view that attached its output last. The weak reference makes the answer false once
// that view is gone.
bool OVLegacyVideoOutputView::anyViewHasOutput()
{
    auto view = gLastAttached.lock();
    return view && view->hasAnyOutput();
}

std::shared_ptr<OVVideoOutputView> OVMakeDeviceVideoOutputView(const gfx::Rect& frame)
{
    // The same test decides in load whether the hooks are installed, so this view and its hooks go
    // together.
    if (OVCodecUtil::shouldUseLegacyRenderer()) return OVVideoOutputView::create<OVLegacyVideoOutputView>(frame);
    return OVVideoOutputView::create<OVGLVideoOutputView>(frame);
}

OVLegacyVideoOutputView::OVLegacyVideoOutputView(const gfx::Rect& frame) : OVVideoOutputView(frame) {}

std::weak_ptr<OVLegacyVideoOutputView> OVLegacyVideoOutputView::weakSelf()
{
    // shared_from_this needs an owning shared_ptr, so this cannot be used in the constructor or
    // the destructor. The observers are therefore registered in doInit.
    return std::static_pointer_cast<OVLegacyVideoOutputView>(shared_from_this());
}

void OVLegacyVideoOutputView::doInit()
{
    // The output taken here is handed back by the destructor.
    videoOutput_ = OVDequeueVideoOutput();
    OVVideoOutputView::doInit();
    auto& center = fnd::NotificationCenter::defaultCenter();
    // The observers hold the view weakly: a strong capture would keep it alive for as long as it
    // is registered, and the destructor that removes them would not run.
    auto weak = weakSelf();
    backgroundToken_ = center.observe(fnd::kApplicationDidEnterBackgroundNotification, nullptr,
                                      [weak](const fnd::Notification&) {
                                          if (auto self = weak.lock()) self->enterBackground();
                                      });
    foregroundToken_ = center.observe(fnd::kApplicationWillEnterForegroundNotification, nullptr,
                                      [weak](const fnd::Notification&) {
                                          if (auto self = weak.lock()) self->enterForeground();
                                      });
}

OVLegacyVideoOutputView::~OVLegacyVideoOutputView()
{
    auto& center = fnd::NotificationCenter::defaultCenter();
    if (backgroundToken_) center.remove(backgroundToken_);
    if (foregroundToken_) center.remove(foregroundToken_);
    if (playerLayer_) {
        // The observer goes while the layer is still at hand, since the token can only be given
        // back to the layer that issued it.
        if (readyForDisplayToken_) playerLayer_->removeObserver(readyForDisplayToken_);
        playerLayer_->removeFromSuperlayer();
        playerLayer_.reset();
    }
    if (displayLink_) displayLink_->invalidate();
    displayLink_.reset();
    if (currentItem_) {
        // The guard is told before the output is detached, so the ticks are already being held
        // back when the item lets go of it. Both steps come before the output is handed back, so
        // that it is no longer tied to this item when it is used again.
        OVImagePruneGuardSetOutputActive(videoOutput_, false);
        currentItem_->removeOutput(videoOutput_);
    }
    OVEnqueueVideoOutput(std::move(videoOutput_));
}

bool OVLegacyVideoOutputView::hasAnyOutput() const
{
    // nextVSync_ is a host time, while the output is asked in item time, hence the conversion.
    return videoOutput_ && videoOutput_->hasNewPixelBufferForItemTime(videoOutput_->itemTimeForHostTime(nextVSync_));
}

av::PixelBufferPtr OVLegacyVideoOutputView::lastPixelBuffer()
{
    // Reset before the early return, so the count does not keep the value of an earlier call.
    lastTries_ = 0;
    if (!player_) return nullptr;
    av::PixelBufferPtr buffer;
    // Counted in steps, so that rounding cannot add a try.
    const int steps = int(kLastFrameWindow / kLastFrameStep + 0.5);
    // The tries walk forward from nextVSync_ one step at a time and stop at the first picture.
    // Without a player layer no try is made and the result is null.
    for (int i = 0; i < steps && playerLayer_ && player_ && !buffer; ++i) {
        ++lastTries_;
        const double t = nextVSync_ + i * kLastFrameStep;
        buffer = videoOutput_->copyPixelBufferForItemTime(videoOutput_->itemTimeForHostTime(t));
    }
    return buffer;
}

void OVLegacyVideoOutputView::outputViewDidPause()
{
    // During external playback the layer drives the other screen and stays.
    if (player_ && player_->isExternalPlaybackActive()) return;
    removePlayerLayer();
}

void OVLegacyVideoOutputView::outputViewDidResume()
{
    // The layer is still there when the pause left it in place for external playback. A second one
    // is not made; the display link restarts if the layer is ready.
    if (playerLayer_)
        readyForDisplayChanged();
    else
        createPlayerLayer();
}

void OVLegacyVideoOutputView::setPlayerItem(const std::shared_ptr<OVPlayerItem>& item)
{
    OVVideoOutputView::setPlayerItem(item);
    // The old item must lose the output before the new one gets it, as one output serves a single
    // item at a time.
    if (currentItem_) {
        OVImagePruneGuardSetOutputActive(videoOutput_, false);
        currentItem_->removeOutput(videoOutput_);
    }
    currentItem_ = item ? item->playerItem() : nullptr;
    // Without a player layer the output is not attached yet; createPlayerLayer does it when the
    // layer is made.
    if (currentItem_ && playerLayer_) {
        currentItem_->addOutput(videoOutput_);
        gLastAttached = weakSelf();
        OVImagePruneGuardSetOutputActive(videoOutput_, true);
    }
    // The link rests until the layer reports a picture.
    setLinkPaused(true);
    // A layer that already shows the player's picture announces no change: the link goes on at once.
    if (playerLayer_ && playerLayer_->isReadyForDisplay()) readyForDisplayChanged();
}

void OVLegacyVideoOutputView::readyForDisplayChanged()
{
    const bool ready = playerLayer_ && playerLayer_->isReadyForDisplay();
    fnd::Console::debugf("Ready 4 display changed to %i", ready ? 1 : 0);
    // A change to not ready leaves the link and the placeholder as they are.
    if (!ready) return;
    hidePlaceholder();
    setLinkPaused(false);
}

void OVLegacyVideoOutputView::setLinkPaused(bool paused)
{
    // The wish is stored even when there is no link, and didMoveToWindow applies it to the next
    // one it makes.
    linkPausedWanted_ = paused;
    if (displayLink_) displayLink_->setPaused(paused);
}

void OVLegacyVideoOutputView::createPlayerLayer()
{
    // Callers make sure that no player layer is in place. Otherwise the old one would stay in the
    // layer tree while playerLayer_ pointed to the new one.
    if (!player_) return;
    playerLayer_ = av::PlayerLayer::withPlayer(player_);
    std::shared_ptr<ui::Layer> subtitle;
    ovTraverseSublayers(*playerLayer_, [&](ui::Layer& l, bool&) {
        if (layerIs(l, "subtitle")) subtitle = std::static_pointer_cast<ui::Layer>(l.shared_from_this());
    });
    subtitleLayer_ = subtitle;
    if (auto d = delegate()) d->playerLayerIsAvailable(playerLayer_);
    playerLayer_->setVideoGravity(av::VideoGravity::Resize);
    layer()->addSublayer(playerLayer_);
    setNeedsLayout();
    // A layer that is ready already would announce no change, so the state is handled directly and
    // no observer is needed.
    if (playerLayer_->isReadyForDisplay()) {
        readyForDisplayChanged();
    } else {
        readyForDisplayToken_ = playerLayer_->addObserver(av::kPlayerLayerReadyForDisplayKey,
                                                          [weak = weakSelf()](fnd::Object*, const fnd::Change&) {
                                                              if (auto self = weak.lock()) self->readyForDisplayChanged();
                                                          });
    }
    // The output may still be attached, because removePlayerLayer takes away the layer alone.
    // After a plain pause and resume this block is therefore skipped.
    if (currentItem_ && !attachedTo(currentItem_, videoOutput_)) {
        currentItem_->addOutput(videoOutput_);
        // The mini player asks this view from now on, as it does after an item change.
        gLastAttached = weakSelf();
        OVImagePruneGuardSetOutputActive(videoOutput_, true);
    }
}

void OVLegacyVideoOutputView::removePlayerLayer()
{
    if (!playerLayer_) return;
    if (readyForDisplayToken_) playerLayer_->removeObserver(readyForDisplayToken_);
    // Set back to 0 so that a later teardown does not try to remove this observer from another
    // layer.
    readyForDisplayToken_ = 0;
    playerLayer_->removeFromSuperlayer();
    playerLayer_.reset();
}

void OVLegacyVideoOutputView::didMoveToWindow()
{
    OVVideoOutputView::didMoveToWindow();
    // Moving the old link out leaves displayLink_ empty while there is no window; the old link is
    // stopped at the end in either case.
    auto old = std::move(displayLink_);
    // Moving between windows passes through "no window" (removal, then insertion): the state asked for
    // carries over, including one asked while there was no link.
    if (window()) {
        auto trampoline = std::make_shared<OVVideoOutputViewDisplayLinkDelegate>();
        trampoline->setActualTarget(std::static_pointer_cast<OVVideoOutputView>(shared_from_this()));
        displayLink_ = ui::Screen::main().displayLink([trampoline](ui::DisplayLink& l) { trampoline->displayLinkCallback(&l); });
        // The paused state is set before the link joins the run loop, so a link that should rest
        // does not start out running.
        displayLink_->setPaused(linkPausedWanted_);
        displayLink_->addToRunLoop(fnd::RunLoop::main(), fnd::kCommonRunLoopModes);
        displayLink_->addToRunLoop(fnd::RunLoop::main(), fnd::kTrackingRunLoopMode);
    }
    if (old) old->invalidate();
}

void OVLegacyVideoOutputView::displayLinkCallback(ui::DisplayLink* link)
{
    // The result lies 0.05 s past the end of the current frame: timestamp 100.0 with duration 0.02
    // gives 100.07. While the link is paused the value stays where it was.
    if (link) nextVSync_ = link->timestamp() + link->duration() + 0.05;
}

void OVLegacyVideoOutputView::setAVPlayer(const std::shared_ptr<av::QueuePlayer>& player)
{
    // The old layer shows the old player, so it goes before the player is replaced. While paused
    // no new layer is made; outputViewDidResume does that later.
    removePlayerLayer();
    player_ = player;
    if (player_ && !paused()) createPlayerLayer();
}

bool OVLegacyVideoOutputView::positionForPictureInPicture()
{
    // False tells layoutSubviews to set the plain frame itself. Every other path answers true,
    // even where the layer is left alone.
    if (!av::PictureInPictureController::isPictureInPictureSupported()) return false;
    if (inBackground_ || !playerLayer_) return true;
    std::shared_ptr<ui::Layer> videoLayer, container;
    ovTraverseSublayers(*playerLayer_, [&](ui::Layer& l, bool&) {
        auto self = std::static_pointer_cast<ui::Layer>(l.shared_from_this());
        if (layerIs(l, "videolayer")) videoLayer = self;
        if (layerIs(l, "videocontainer")) container = self;
        if (layerIs(l, "pictureindicator")) l.setOpacity(0);
    });
    const gfx::Rect b = bounds();
    // In this mode the layer simply fills the view, and any scale left on the container by the
    // other mode is undone.
    if (layoutUsingTransform()) {
        if (container) container->setTransform(gfx::Transform3D::identity());
        playerLayer_->setFrame(b);
        return true;
    }
    auto super = superview();
    if (!super) {
        playerLayer_->setFrame(b);
        return true;
    }
    const gfx::Rect sb = super->bounds();
    // The layer takes the superview's size, centred on the superview's middle in this view's
    // coordinates. With a superview of 1000 x 500 and this view of 500 x 250 in its centre, the
    // middle is (250, 125) and the frame (-250, -125, 1000, 500); the scale further down is then
    // 0.5 both ways.
    const gfx::Point centre = convertPointFromView({sb.midX(), sb.midY()}, super.get());
    playerLayer_->setFrame(gfx::Rect(centre.x - sb.size.width / 2, centre.y - sb.size.height / 2, sb.size.width,
                                     sb.size.height));
    // Laid out at once, because the video rectangle read below has to reflect the new frame.
    playerLayer_->layoutSublayers();
    // With no inner layers to scale, the layer is left to fit the picture by its aspect ratio.
    if (!videoLayer || !container) {
        playerLayer_->setVideoGravity(av::VideoGravity::ResizeAspect);
        return true;
    }
    // The rectangle under the gravity in force until now, compared below with the one under
    // Resize. Setting the gravity before this line would make the two equal and lose the
    // animation.
    const gfx::Rect r1 = playerLayer_->videoRect().integral();
    playerLayer_->setVideoGravity(av::VideoGravity::Resize);
    playerLayer_->layoutSublayers();
    // A superview with no width or height gives a scale of 1 instead of a division by zero.
    const double sx = sb.size.width > 0 ? b.size.width / sb.size.width : 1;
    const double sy = sb.size.height > 0 ? b.size.height / sb.size.height : 1;
    const gfx::Transform3D target = gfx::Transform3D::scale(sx, sy);
    const gfx::Rect r2 = playerLayer_->videoRect().integral();
    if (!(r1 == r2) && r2.size.width > 0 && r2.size.height > 0) {
        auto a = std::make_shared<ui::BasicAnimation>("transform");
        // Starts from the size shown before: 800 x 450 against a new 1000 x 500 begins at scales
        // 0.8 and 0.9.
        a->setFromValue(gfx::Transform3D::scale(r1.size.width / r2.size.width, r1.size.height / r2.size.height));
        a->setToValue(target);
        a->setDuration(0.3);
        a->setTimingFunction(ui::TimingFunction::easeOut());
        a->setRemovedOnCompletion(true);
        container->addAnimation(a, "transform");
    }
    // The final value is set on the layer itself, because the animation is removed when it ends
    // and the container would otherwise jump back.
    container->setTransform(target);
    return true;
}

void OVLegacyVideoOutputView::layoutSubviews()
{
    if (playerLayer_) {
        ui::Transaction::begin();
        // While the view's own bounds are being animated, the player layer takes over that
        // duration and curve and moves in step with it. Otherwise implicit animations are turned
        // off, so the new frame applies at once.
        if (auto resize = layer()->animationForKey("bounds")) {
            ui::Transaction::setAnimationDuration(resize->effectiveDuration());
            ui::Transaction::setAnimationTimingFunction(resize->timingFunction());
        } else {
            ui::Transaction::setDisableActions(true);
        }
        if (!positionForPictureInPicture()) playerLayer_->setFrame(bounds());
        ui::Transaction::commit();
        // The platform's own subtitles show only during picture in picture, when the subtitle view of the
        // player screen is hidden.
        const int generation = ++subtitleFadeGeneration_;
        // Each layout raises the generation, so only the newest delayed block acts. With layouts
        // at 0 s and 0.1 s, the block due at 0.3 s finds a newer number and stops, and the one due
        // at 0.4 s shows the subtitles.
        if (enableSubtitleDisplay()) {
            fnd::RunLoop::main().performAfter(
                0.3,
                [weak = weakSelf(), generation] {
                    auto self = weak.lock();
                    if (!self || generation != self->subtitleFadeGeneration_ || !self->enableSubtitleDisplay()) return;
                    if (auto s = self->subtitleLayer()) s->setOpacity(1);
                },
                {fnd::kCommonRunLoopModes});
        } else if (auto s = subtitleLayer()) {
            // Hiding does not wait, and the raised generation also cancels a showing that is still
            // pending.
            s->setOpacity(0);
        }
    }
    OVVideoOutputView::layoutSubviews();
}

void OVLegacyVideoOutputView::setEnableSubtitleDisplay(bool v)
{
    OVVideoOutputView::setEnableSubtitleDisplay(v);
    // The subtitle opacity is changed in layoutSubviews, so a new value takes effect only through
    // a layout.
    setNeedsLayout();
}

void OVLegacyVideoOutputView::setLayoutUsingTransform(bool v)
{
    OVVideoOutputView::setLayoutUsingTransform(v);
    // positionForPictureInPicture picks its branch by this flag, so the layer has to be placed
    // again.
    setNeedsLayout();
}
