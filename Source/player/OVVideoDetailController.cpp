/*
 * Runs the player screen from the tap that opens it to the close that resets it. A call to
 * showFromView either grows the video out of a thumbnail or brings back the mini player, and
 * playback then starts through startPlayback, doPlay and playWithFolderPath on the one shared
 * player. The player's notices come back as item changes, stops and restart requests, which lead
 * to setCurrentItem, hideAnimated and restartPlayback. The current item and its cached still are
 * guarded by a mutex because stills are also loaded in the background; views are changed on the
 * main thread. Mini player changes run as begin, animate and end steps, and they have to be called
 * in that order.
 */
#include "Source/player/OVVideoDetailController.h"

#include "Platform/Foundation/Console.h"
#include "Platform/Foundation/LifeCycle.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Graphics/Image.h"
#include "Platform/Media/PictureInPicture.h"
#include "Platform/UI/Control.h"
#include "Platform/UI/GestureRecognizer.h"
#include "Platform/UI/Layer.h"
#include "Platform/UI/View.h"
#include "Source/browse/OVRootController.h"
#include "Source/connection/OVServer.h"
#include "Source/core/OVAlertAdditions.h"
#include "Source/core/OVApplicationAdditions.h"
#include "Source/core/OVBlockObservation.h"
#include "Source/core/OVExecution.h"
#include "Source/media/OVCodecUtil.h"
#include "Source/media/OVGlobalSettings.h"
#include "Source/media/OVItemHolder.h"
#include "Source/media/OVItemPath.h"
#include "Source/media/OVItemSettings.h"
#include "Source/media/OVItemStreamSettings.h"
#include "Source/media/OVMediaInfoStream.h"
#include "Source/media/OVSynchronizedSharedDataManager.h"
#include "Source/media/Orvane_OVItem.h"
#include "Source/browse/OVVideoDetailSettingsController.h"
#include "Source/player/OVAnimatedBackgroundView.h"
#include "Source/player/OVContentView.h"
#include "Source/player/OVItemSettingsPaneFactory.h"
#include "Source/player/OVVideoControllsControllerSimpleTransition.h"
#include "Source/player/OVVideoDetailInitialMenuController.h"
#include "Source/player/OVVideoDetailInitialMenuControllerButtonItem.h"
#include "Source/player/OVVideoDetailInitialMenuControllerDetailItem.h"
#include "Source/player/OVVideoSettingsController.h"
#include "Source/playback/OVAVPlayer.h"
#include "Source/playback/OVPlaybackManager.h"
#include "Source/playback/OVPlayerItem.h"
#include "Source/ui-framework/OVInteractiveAnimation.h"
#include "Source/ui-framework/OVLayout.h"
#include "Source/ui-framework/OVLayoutActionList.h"
#include "Source/ui-framework/OVLayoutBuilder.h"
#include "Source/ui-framework/OVLayoutBlockAction.h"
#include "Source/ui-framework/OVLayoutState.h"
#include "Source/ui-framework/OVPanGestureRecognizer.h"
#include "Source/ui-framework/OVRevealingViewController.h"
#include "Source/ui-framework/OVRootUIViewController.h"
#include "Source/ui-framework/OVSimpleViewControllerTransition.h"
#include "Source/ui-framework/OVViewStack.h"

#include <algorithm>
#include <cmath>

namespace {
// One slot for the whole process, so the screen and its second screen see the same running
// transition. While it is filled, layoutSubviews leaves the views alone.
std::shared_ptr<OVInteractiveAnimation>& activeAnimation()
{
    static std::shared_ptr<OVInteractiveAnimation> animation;
    return animation;
}

// Fetched anew at each use instead of being kept, and possibly null, which is why callers test it
// before touching the player.
std::shared_ptr<OVPlayer> facade() { return OVPlaybackManager::instance()->player(); }

// The media item of the facade's current player item (none when nothing plays).
std::shared_ptr<Orvane_OVItem> playingItem()
{
    auto player = facade();
    auto item = player ? player->currentItem() : nullptr;
    return item ? item->item() : nullptr;
}

// The duration given here can still be replaced: showFromView asks for 0 and sets the real opening
// time once it knows it is doing the regular opening.
std::shared_ptr<OVSimpleViewControllerTransition> simpleTransition(double duration)
{
    auto transition = std::make_shared<OVVideoControllsControllerSimpleTransition>();
    transition->setAnimated(true);
    transition->setAnimationDuration(duration);
    return transition;
}

// Places a view by bounds and centre: the same as its frame without a transform, and under the
// opening's transform it keeps the rectangle the transform starts from.
void place(ui::View& view, const gfx::Rect& r)
{
    view.setBounds({view.bounds().origin.x, view.bounds().origin.y, r.size.width, r.size.height});
    view.setCenter({r.origin.x + r.size.width / 2, r.origin.y + r.size.height / 2});
}

}  // namespace

// --- creation ------------------------------------------------------------------------------------

OVVideoDetailController::OVVideoDetailController() = default;

// Creation takes two steps because init hands out weak references obtained from self(), and those
// need a controller that a shared pointer already owns.
std::shared_ptr<OVVideoDetailController> OVVideoDetailController::make(const std::shared_ptr<OVViewController>& parent,
                                                                       bool initNextController)
{
    auto controller = std::make_shared<OVVideoDetailController>();
    controller->init(parent, initNextController);
    return controller;
}

void OVVideoDetailController::init(const std::shared_ptr<OVViewController>& parent, bool initNextController)
{
    setParent(parent);
    // The parent's view is measured only if it is loaded, so creating this screen does not force
    // the parent to load. Otherwise the root starts with an empty rectangle and gets its size when
    // the screen opens.
    const gfx::Rect parentBounds = parent && parent->isViewLoaded() ? parent->view()->bounds() : gfx::Rect{};
    auto root = std::make_shared<ui::View>(parentBounds);
    root->setClipsToBounds(true);
    root->setAutoresizingMask(ui::View::FlexibleWidth | ui::View::FlexibleHeight);
    setView(root);

    // Delegates and closures below hold the screen weakly. A strong reference inside a view or
    // recognizer that the screen itself owns would form a cycle, and the destructor, which
    // unregisters everything, would not run.
    auto weakSelf = std::weak_ptr<OVVideoDetailController>(self());
    videoView_ = OVVideoView::create(gfx::Rect{});
    videoView_->setDelegate(weakSelf);
    overlayController_ = std::make_shared<OVVideoOverlayController>();
    overlayController_->setVideoView(videoView_);
    overlayController_->setDelegate(weakSelf);
    videoView_->setVideoOverlayView(overlayController_->view());
    contentView_ = OVContentView::create(gfx::Rect{}, videoView_, overlayController_->view());
    root->addSubview(contentView_);
    container_ = std::make_shared<ui::View>(gfx::Rect{});
    root->addSubview(container_);
    // Tablets get just the black container. The stack, menu, rows and animated background stay
    // null there, so code that also runs on tablets must test them first.
    if (isIPad()) {
        container_->setBackgroundColor(gfx::Color(0, 0, 0, 1));
    } else {
        // Layers here always fade as a group, so the container's alpha needs nothing more.
        container_->setBackgroundColor(gfx::Color(0, 0, 0, 1));
        backgroundView_ = OVAnimatedBackgroundView::create(gfx::Rect{});
        container_->addSubview(backgroundView_);
        viewStack_ = OVViewStack::create(gfx::Rect{});
        viewStack_->setParentController(self());
        container_->addSubview(viewStack_);
        initialMenuController_ = std::make_shared<OVVideoDetailInitialMenuController>();
        // The menu is the bottom of the stack. Later code returns to it by popping to the first
        // controller, which closes whatever pane lies above it.
        viewStack_->pushViewController(initialMenuController_, false);
        initialMenuController_->setDelegate(weakSelf);
        detailItem_ = OVVideoDetailInitialMenuControllerDetailItem::create();
        audioItem_ = OVVideoDetailInitialMenuControllerButtonItem::create("Audio", 0.02);
        subtitlesItem_ = OVVideoDetailInitialMenuControllerButtonItem::create("Subtitles", 0.06);
        videoItem_ = OVVideoDetailInitialMenuControllerButtonItem::create("Video", 0.1);
        downloadItem_ = OVVideoDetailInitialMenuControllerButtonItem::create("Download", 0.14);
        // The rows appear in the menu in the order of this list. The casts give the braced list a
        // single element type, as the detail row and the button rows are different classes.
        for (const std::shared_ptr<OVVideoDetailPhoneMenuControllerItem>& row :
             {std::static_pointer_cast<OVVideoDetailPhoneMenuControllerItem>(detailItem_),
              std::static_pointer_cast<OVVideoDetailPhoneMenuControllerItem>(audioItem_),
              std::static_pointer_cast<OVVideoDetailPhoneMenuControllerItem>(subtitlesItem_),
              std::static_pointer_cast<OVVideoDetailPhoneMenuControllerItem>(videoItem_),
              std::static_pointer_cast<OVVideoDetailPhoneMenuControllerItem>(downloadItem_)})
            initialMenuController_->addControllerItem(row);
    }
    // A screen follows the player's item by default; the second screen has this switched off by
    // its owner further down.
    playerCanSetCurrentItem_ = true;
    observePlayer();

    // The five recognizers; the screen decides for all of them who waits for whom, which touches
    // they see and when they may begin.
    auto gestureDelegate = std::static_pointer_cast<ui::GestureRecognizerDelegate>(self());
    // Wraps a member function as a recognizer target that does nothing once the screen is gone.
    auto action = [weakSelf](void (OVVideoDetailController::*handler)(ui::GestureRecognizer&)) {
        return [weakSelf, handler](ui::GestureRecognizer& recognizer) {
            if (auto self = weakSelf.lock()) ((*self).*handler)(recognizer);
        };
    };
    verticalGestureRecognizer_ = std::make_shared<OVPanGestureRecognizer>();
    verticalGestureRecognizer_->setMinimumNumberOfTouches(1);
    verticalGestureRecognizer_->setMaximumNumberOfTouches(1);
    verticalGestureRecognizer_->setCancelsTouchesInView(true);
    // With picture in picture the video leaves the screen that way instead.
    verticalGestureRecognizer_->setEnabled(!av::PictureInPictureController::isPictureInPictureSupported());
    verticalGestureRecognizer_->addTarget(action(&OVVideoDetailController::verticalPanGestureRecognizerAction), this);
    verticalGestureRecognizer_->setDelegate(gestureDelegate);
    contentView_->addGestureRecognizer(verticalGestureRecognizer_);
    horizontalGestureRecognizer_ = std::make_shared<OVPanGestureRecognizer>();
    horizontalGestureRecognizer_->setDirection(OVPanGestureRecognizer::DirectionHorizontal);
    horizontalGestureRecognizer_->setMinimumNumberOfTouches(1);
    horizontalGestureRecognizer_->setMaximumNumberOfTouches(1);
    horizontalGestureRecognizer_->setCancelsTouchesInView(true);
    horizontalGestureRecognizer_->addTarget(action(&OVVideoDetailController::horizontalPanGestureRecognizerAction), this);
    horizontalGestureRecognizer_->setDelegate(gestureDelegate);
    contentView_->addGestureRecognizer(horizontalGestureRecognizer_);
    // Both edge recognizers share one handler. The slot being filled decides the edge: a drag from
    // the right edge belongs to the next item, one from the left edge to the previous item.
    for (auto* slot : {&nextItemGestureRecognizer_, &previousItemGestureRecognizer_}) {
        auto edge = std::make_shared<OVScreenEdgePanGestureRecognizer>();
        edge->setEdges(slot == &nextItemGestureRecognizer_ ? ui::RectEdgeRight : ui::RectEdgeLeft);
        edge->setDelaysTouchesBegan(false);
        edge->setMinimumNumberOfTouches(1);
        edge->setMaximumNumberOfTouches(1);
        edge->addTarget(action(&OVVideoDetailController::nextItemGesturRecognizerAction), this);
        edge->setDelegate(gestureDelegate);
        // The edge drags sit on the root view, while the other two pans sit on the content view,
        // which leaves the root when the mini player is shown.
        root->addGestureRecognizer(edge);
        *slot = edge;
    }
    miniPlayerTapGestureRecognizer_ = std::make_shared<ui::TapGestureRecognizer>();
    miniPlayerTapGestureRecognizer_->addTarget(action(&OVVideoDetailController::miniPlayerTapGestureRecognizerAction), this);
    miniPlayerTapGestureRecognizer_->setDelegate(gestureDelegate);
    overlayController_->view()->addGestureRecognizer(miniPlayerTapGestureRecognizer_);

    if (initNextController) {
        // Passing false ends the recursion: the second screen gets no second screen of its own.
        nextController_ = make(parent, false);
        nextController_->resume_ = resume_;
        // Both screens observe the same player. Without this the parked screen would also switch
        // its item whenever the player moves on.
        nextController_->playerCanSetCurrentItem_ = false;
    }
    // Tablets have the footer mini player: one, which this screen answers and the second screen shares.
    if (initNextController && isIPad()) {
        footerPlayerController_ = OVFooterPlayerContoller::make();
        footerPlayerController_->setDelegate(std::static_pointer_cast<OVFooterPlayerControllerDelegate>(self()));
        if (nextController_) nextController_->footerPlayerController_ = footerPlayerController_;
    }

    // A notification may be posted from another thread, while the handlers touch views. On the
    // main thread the handler runs at once, elsewhere it is sent there, and the weak reference is
    // checked when it finally runs. The tokens are kept for the destructor.
    auto& center = fnd::NotificationCenter::defaultCenter();
    auto observe = [&](const char* name, void (OVVideoDetailController::*handler)()) {
        notificationTokens_.push_back(center.observe(name, nullptr, [weakSelf, handler](const fnd::Notification&) {
            auto run = [weakSelf, handler] {
                if (auto self = weakSelf.lock()) ((*self).*handler)();
            };
            if (fnd::RunLoop::isMainThread()) run();
            else ovPerformBlockOnMainThread(run);
        }));
    };
    observe(kOVServerCurrentConnectionDidChange, &OVVideoDetailController::connectionDidChange);
    observe(OVGlobalSettingsDidChangeNotification, &OVVideoDetailController::globalSettingsDidChange);
    observe(fnd::kApplicationWillEnterForegroundNotification, &OVVideoDetailController::willEnterForeground);
    observe(fnd::kApplicationDidEnterBackgroundNotification, &OVVideoDetailController::didEnterBackground);
}

// Registers for the two player properties the screen reacts to. If there is no player at creation
// nothing is observed, and the tokens keep their initial values.
void OVVideoDetailController::observePlayer()
{
    auto player = facade();
    if (!player) return;
    std::weak_ptr<OVVideoDetailController> weakSelf = self();
    currentItemToken_ =
        ovObserveOnMainThread(player, "currentItem", weakSelf, &OVVideoDetailController::playerCurrentItemDidChange,
                              "Detail controller: a change of \"currentItem\" arrived");
    externalPlaybackActiveToken_ =
        ovAddObserverForKeyPath(player, "externalPlaybackActive", [weakSelf](fnd::Object*, const fnd::Change&) {
            auto handle = [weakSelf] {
                auto self = weakSelf.lock();
                if (!self) return;
                // External playback ended while the screen was out of the window.
                auto player = facade();
                // A screen that is still in a view hierarchy needs no restoring, so the missing
                // superview is what tells the minimized case apart. The player is read again here
                // because the block may run later than the change itself.
                if (!self->view()->superview() && player && !player->externalPlaybackActive())
                    self->restoreFromMinimalizedExternalPlayback();
            };
            ovRunObservationOnMainThread("Detail controller: a change of \"externalPlaybackActive\" arrived", handle);
        });
}

// Undoes what reaches beyond this object: the view of the second screen, the hold on the next
// item, and the observers. The second screen's view is a sibling of this root, not a child, so it
// has to be removed by hand.
OVVideoDetailController::~OVVideoDetailController()
{
    if (nextController_ && nextController_->isViewLoaded()) nextController_->view()->removeFromSuperview();
    if (videoView_) videoView_->setPlayer(nullptr);
    // A screen destroyed with a pane open would otherwise leave the shared player holding back the
    // next item for good.
    if (playerLocked_) {
        if (auto player = OVPlaybackManager::instance()->player()) player->setPostponePlaybackOfNextItem(false);
        playerLocked_ = false;
    }
    if (auto player = OVPlaybackManager::instance()->player()) {
        ovRemoveObserverWithToken(player, currentItemToken_);
        ovRemoveObserverWithToken(player, externalPlaybackActiveToken_);
    }
    for (auto token : notificationTokens_) fnd::NotificationCenter::defaultCenter().remove(token);
    if (itemChangeNotificationHandle_) OVSynchronizedSharedDataManager::instance()->unregisterNotification(itemChangeNotificationHandle_);
    fnd::Console::debug("Detail controller dealloc");
}

// The controllers that receive the same appearance callbacks as this screen. The overlay is in the
// list on both device kinds, the stack just on phones.
std::vector<std::shared_ptr<OVViewControllerTransitionNotifications>> OVVideoDetailController::forwardEventControllers()
{
    std::vector<std::shared_ptr<OVViewControllerTransitionNotifications>> controllers{overlayController_};
    if (viewStack_) controllers.push_back(viewStack_);
    return controllers;
}

// Returns its own shared pointer taken under the lock, so the item stays alive for the caller even
// if another thread sees the screen change items right after.
std::shared_ptr<Orvane_OVItem> OVVideoDetailController::currentItem() const
{
    std::lock_guard<std::mutex> lock(thumbnailMutex_);
    return currentItem_;
}

// --- opening -------------------------------------------------------------------------------------

void OVVideoDetailController::showFromView(const std::shared_ptr<ui::View>& sourceView, bool resume, bool playImmediately)
{
    // An opening requested during a running transition is dropped, before any state is changed.
    if (transitionInProgress_) return;
    // Kept until the next opening, because playback starts later: playWithFolderPath reads it when
    // it hands the item to the playback manager.
    resume_ = resume;
    playImmediately_ = playImmediately;
    if (nextController_) {
        nextController_->resume_ = resume;
        nextController_->setItemHolder(itemHolder_);
    }
    // Compares the objects themselves, and an empty screen does not count as the same item. When
    // it is true the video is already playing, so the paths below neither stop nor start it.
    const bool sameItem = currentItem() && currentItem() == playingItem();
    if (!sameItem) overlayController_->setRequireTapToPlay(requireTapToPlay());
    auto transition = simpleTransition(0);
    auto root = view();
    std::weak_ptr<OVVideoDetailController> weakSelf = self();
    // Each opening takes a new number, and its delayed start and its completion carry that number
    // with them. Whoever finds a higher number in opening_ knows that a later opening has taken
    // over.
    const uint64_t opening = ++opening_;
    // A true answer means the footer case has dealt with this opening, so none of the transitions
    // below may run as well.
    if (openWhileFooterShows(sameItem)) return;

    if (miniPlayer_) {
        auto player = facade();
        if (isIPad() && !sameItem) {
            // The new item plays inside the mini player, which stays small.
            if (player) player->stop();
            videoView_->reset();
            videoView_->pause();
            if (requireTapToPlay()) {
                overlayController_->reset(true);
                overlayController_->view()->layoutIfNeeded();
                overlayController_->setRequireTapToPlay(true);
            }
            ui::View::animateWithSpring(0.3, 0, 1.0, 0, 0, [root, this] {
                root->setNeedsLayout();
                root->layoutIfNeeded();
                contentView_->layoutIfNeeded();
            }, [weakSelf](bool) {
                if (auto self = weakSelf.lock()) {
                    self->startPlayback();
                    self->checkOrientationPolicy();
                }
            });
            return;
        }
        // A different item stops the old one before the video grows, so the old picture does not
        // play on during the animation. The new item starts in the completion.
        if (!sameItem) {
            if (player) player->stop();
            videoView_->reset();
            videoView_->pause();
        }
        // Puts the content view back under the root first, so that the layout pass on the next
        // line already has it in the hierarchy.
        beginTransitionFromMiniPlayer();
        root->layoutIfNeeded();
        // Set only after that layout pass. From here to the completion a layout request cannot
        // move the content view away from the frames the animation gives it.
        setActiveTransitionAnimation(OVInteractiveAnimation::create());
        ui::View::animateWithSpring(0.4, 0, 1.0, 0, 0, [weakSelf] {
            if (auto self = weakSelf.lock()) self->animateTransitionFromMiniPlayer();
        }, [weakSelf, sameItem](bool) {
            setActiveTransitionAnimation(nullptr);
            auto self = weakSelf.lock();
            if (!self) return;
            // Must come before the orientation check: it clears miniPlayer_, and a policy still
            // applied would be withdrawn while that flag is set.
            self->endTransitionFromMiniPlayer(false);
            if (!sameItem) self->startPlayback();
            self->checkOrientationPolicy();
        });
        return;
    }

    // The regular opening: the video grows out of the thumbnail.
    auto parentController = parent();
    auto parentView = parentController ? parentController->view() : nullptr;
    auto superview = parentView ? parentView->superview() : nullptr;
    // The screen is put beside the parent's view, not inside it. That is what lets hideParent take
    // the parent away later while this screen stays.
    if (superview) {
        superview->addSubview(root);
        root->setFrame(superview->bounds());
    }
    container_->setAlpha(0);
    // Lays everything out at its final place first. The starting transform and the shift of the
    // menu below are both computed from these finished frames.
    root->setNeedsLayout();
    root->layoutIfNeeded();
    // The video lays itself out by transform just for the opening; the completion switches this
    // off again even if a close has overtaken the opening.
    videoView_->setLayoutUsingTransform(true);
    if (isIPad()) {
        // On tablets the container stays clear until the completion, so this black view inside the
        // growing content view supplies the backdrop. It reaches 40 pt past each side: a container
        // of 1024 x 768 gives 1104 x 848 at (-40, -40).
        openingBackdrop_ = std::make_shared<ui::View>(gfx::Rect{});
        const gfx::Rect b = container_->bounds();
        openingBackdrop_->setFrame({b.origin.x - 40, b.origin.y - 40, b.size.width + 80, b.size.height + 80});
        openingBackdrop_->setBackgroundColor(gfx::Color(0, 0, 0, 1));
        contentView_->insertSubview(openingBackdrop_, 0);
    }
    // Needs the root to be in its superview with its final frame, because the second screen is
    // added to the same superview and placed beside it.
    prepareNextController();
    transition->setAnimationDuration(kOpenDuration);
    willBeginAppearanceTransition(transition);

    const gfx::Rect frame = contentView_->frame();
    // Without a source view this stays empty, with its centre at (0, 0) and a scale of 0, so the
    // video grows from a point in the corner.
    gfx::Rect thumb{};
    if (sourceView) thumb = sourceView->convertRectToView(sourceView->bounds(), contentView_->superview().get());
    // The offset runs from centre to centre. A 160 x 90 thumbnail at (20, 100) has its centre at
    // (100, 145); a 320 x 180 frame at the origin has it at (160, 90). That gives dx = -60, dy =
    // 55 and a scale of 0.5.
    const double dx = (thumb.origin.x + thumb.size.width / 2) - (frame.origin.x + frame.size.width / 2);
    const double dy = (thumb.origin.y + thumb.size.height / 2) - (frame.origin.y + frame.size.height / 2);
    // Stays 0 for an empty frame, which also keeps the divisions below away from a zero width or
    // height. Taking the smaller ratio keeps the video's proportions and fits it inside the
    // thumbnail.
    double s = 0;
    if (frame.size.width > 0 && frame.size.height > 0)
        s = std::min(thumb.size.width / frame.size.width, thumb.size.height / frame.size.height);
    contentView_->setTransform(gfx::AffineTransform::translation(dx, dy).scaledBy(s, s));

    root->setBackgroundColor(gfx::Color(0, 0, 0, 0));
    double stackShift = 0;
    if (viewStack_) {
        // The distance from the top of the root to the bottom of the stack. A stack at y = 367
        // with height 300 moves down by 667 to y = 1034, wholly below a screen 667 high.
        stackShift = viewStack_->frame().origin.y + viewStack_->frame().size.height;
        for (auto& v : {std::shared_ptr<ui::View>(viewStack_), backgroundView_}) {
            gfx::Rect f = v->frame();
            f.origin.y += stackShift;
            v->setFrame(f);
        }
    }
    // Cleared so that no black box surrounds the picture as it grows; the completion makes it
    // black again.
    if (isIPhone()) contentView_->setBackgroundColor(gfx::Color(0, 0, 0, 0));

    ui::View::animateWithSpring(transition->animationDuration(), 0, 1.0, 0, 0, [weakSelf, stackShift] {
        auto self = weakSelf.lock();
        if (!self) return;
        // Laid out inside the animation block, so that the video's own layout change moves along
        // with the growing content view.
        self->videoView_->setNeedsLayout();
        self->videoView_->layoutIfNeeded();
        self->contentView_->setTransform(gfx::AffineTransform::identity());
        if (self->isIPhone()) self->container_->setAlpha(1);
        if (self->viewStack_) {
            // Takes off the same shift that was added before the animation, captured by value.
            // Measuring the stack again here would give a different distance, as it has already
            // been moved.
            for (auto& v : {std::shared_ptr<ui::View>(self->viewStack_), self->backgroundView_}) {
                gfx::Rect f = v->frame();
                f.origin.y -= stackShift;
                v->setFrame(f);
            }
        }
    }, [weakSelf, transition, opening](bool) {
        auto self = weakSelf.lock();
        if (!self) return;
        // Done even when the opening was overtaken, since on tablets nothing else in this opening
        // makes the container visible again.
        self->container_->setAlpha(1);
        // A close (or a later opening) begun meanwhile owns the screen now: this opening neither
        // hides the screens behind nor marks the screen shown; it only tidies up.
        if (opening == self->opening_ && self->currentState() == StateAppearing) {
            self->hideParent();
            self->didEndAppearanceTransition(transition);
        }
        self->videoView_->setLayoutUsingTransform(false);
        if (self->openingBackdrop_) {
            self->openingBackdrop_->removeFromSuperview();
            self->openingBackdrop_ = nullptr;
        }
        if (self->isIPhone()) self->contentView_->setBackgroundColor(gfx::Color(0, 0, 0, 1));
    });

    // Playback starts after a fixed delay and not in the animation's completion, so the two may
    // come in either order and each checks the opening number for itself.
    ovPerformBlockAfterDelay([weakSelf, opening] {
        if (auto self = weakSelf.lock()) self->startAfterOpening(opening);
    }, float(kStartDelay));
    postMiniPlayerFrameNotification();
    if (initialMenuController_) initialMenuController_->performInitialAnimation();
}

// Suppose opening 1 is closed at once and the screen is opened again as opening 2. The block of
// opening 1 then finds 2 in opening_ and returns, so playback is started once, by the block of
// opening 2.
void OVVideoDetailController::startAfterOpening(uint64_t opening)
{
    // A later opening plans its own start; a screen closed meanwhile starts nothing.
    if (opening != opening_ || currentState() == StateHidden || currentState() == StateDisappearing) return;
    startPlayback();
    checkOrientationPolicy();
}

// --- current item --------------------------------------------------------------------------------

void OVVideoDetailController::setCurrentItem(std::shared_ptr<Orvane_OVItem> item, bool synchronous)
{
    setCurrentItem(std::move(item), synchronous, nullptr, {});
}

void OVVideoDetailController::setCurrentItem(std::shared_ptr<Orvane_OVItem> item, bool synchronous,
                                             std::shared_ptr<const gfx::Image> thumbnail, std::function<void()> doneCallback)
{
    (void)thumbnail;  // the screen always shows the item's own still
    // Setting the item that is already shown, or null when there is none, just has the layout
    // rebuilt. The steps below, doneCallback included, belong to a real change.
    if (item == currentItem()) {
        layout_ = nullptr;
        view()->setNeedsLayout();
        return;
    }
    if (synchronous && miniPlayer_) videoView_->updateLastImage();
    // A pane left open belongs to the old item: it goes, and with it the lock it held.
    if (viewStack_ && !viewStack_->viewControllers().empty()) viewStack_->popToViewController(viewStack_->viewControllers().front(), false);
    deselectMenuRow(false);
    {
        // The item and its cache change together under the lock, so a background load sees either
        // the old item or the new one with an empty cache. A null thumbnailItem_ is what marks the
        // cache as empty.
        std::lock_guard<std::mutex> lock(thumbnailMutex_);
        cachedThumbnailImage_ = nullptr;
        thumbnailItem_ = nullptr;
        currentItem_ = item;
    }
    // An item that is already local has nothing to download. With no item the row stays visible.
    if (downloadItem_) downloadItem_->setHidden(item && item->local());
    // The background is held as a plain view and is null on tablets; the cast yields null there
    // and the step is skipped.
    if (auto background = std::dynamic_pointer_cast<OVAnimatedBackgroundView>(backgroundView_))
        background->randomizeWithSeed(OVAnimatedBackgroundView::seedForItemId(item && item->itemId() ? *item->itemId() : std::string()));
    overlayController_->currentItemDidChange();

    auto shared = OVSynchronizedSharedDataManager::instance();
    // At most one registration exists at a time, and handle 0 means none. Left registered, the old
    // item could still restart playback after the screen has moved on.
    if (itemChangeNotificationHandle_) shared->unregisterNotification(itemChangeNotificationHandle_);
    itemChangeNotificationHandle_ = 0;
    std::weak_ptr<OVVideoDetailController> weakSelf = self();
    if (item) {
        // Changed settings of this item take effect by playing it again from where it is. The rows
        // are refreshed even if the restart is refused because the user has not tapped to play
        // yet.
        itemChangeNotificationHandle_ = shared->registerItemChangeNotification([weakSelf] {
            if (auto self = weakSelf.lock()) {
                self->restartPlayback();
                self->updateValues(false);
            }
        }, item);
    }
    updateValues(synchronous);

    // The shared last step of both paths. Dropping layout_ makes the next pass build a new one,
    // and the caller's callback runs only if the screen still exists.
    auto finish = [weakSelf, doneCallback] {
        auto self = weakSelf.lock();
        if (!self) return;
        self->layout_ = nullptr;
        self->view()->setNeedsLayout();
        if (doneCallback) doneCallback();
    };
    if (synchronous) {
        thumbnailImageForItem(item);
        finish();
    } else {
        // Loads the still away from the main thread and returns there for the finish, which
        // touches views. If the item has changed meanwhile, the load gives nothing and leaves the
        // cache alone.
        ovPerformBlockInBackground([weakSelf, item, finish] {
            if (auto self = weakSelf.lock()) self->thumbnailImageForItem(item);
            ovPerformBlockOnMainThread(finish, true, false);
        });
    }
    videoView_->pauseWithImage(thumbnailImageForItem(item), item ? item->presentationSize() : gfx::Size{});
    // When the player is already on this item the video must go on, so the pause with the still is
    // lifted at once. Otherwise the still stays until doPlay resumes the view.
    if (item && item == playingItem()) videoView_->resume();
}

// Works in two halves: one reads the settings and may run in the background, the other fills the
// rows and runs on the main thread.
void OVVideoDetailController::updateValues(bool synchronous)
{
    // Only the phone menu shows values.
    if (!initialMenuController_) return;
    std::weak_ptr<OVVideoDetailController> weakSelf = self();
    const auto item = currentItem();
    // Reads the item's stream and item settings; gives what puts them in the rows.
    auto read = [weakSelf, item]() -> std::function<void()> {
        const auto streams = item ? OVItemStreamSettings::streamSettingsForItem(item) : nullptr;
        const auto settings = item ? OVItemSettings::settingsForItem(item) : nullptr;
        auto language = [](const std::shared_ptr<OVMediaInfoStream>& stream) -> std::string {
            // A missing stream and a stream without a known language are told apart: the first
            // shows "None", the second "Unknown Language". With no item at all, audio and
            // subtitles both read "None".
            if (!stream) return "None";
            return stream->displayLanguage().value_or("Unknown Language");
        };
        const std::string audio = language(streams ? streams->audioStream() : nullptr);
        const std::string subtitles = language(streams ? streams->subtitleStream() : nullptr);
        const std::string video = settings && settings->forceDeinterlacing() ? "Force Deinterlacing" : "";
        // The texts are captured by value, so this half needs no settings objects and no
        // background work once it reaches the main thread.
        return [weakSelf, audio, subtitles, video] {
            auto self = weakSelf.lock();
            if (!self) return;
            self->initialMenuController_->setItem(self->currentItem());
            if (self->audioItem_) self->audioItem_->setValue(audio);
            if (self->subtitlesItem_) self->subtitlesItem_->setValue(subtitles);
            if (self->videoItem_) self->videoItem_->setValue(video);
        };
    };
    if (synchronous) {
        // The first call reads the settings and returns the second function, which fills the rows
        // right away.
        read()();
    } else {
        ovPerformBlockInBackground([read] { ovPerformBlockOnMainThread(read(), true, false); });
    }
}

std::shared_ptr<const gfx::Image> OVVideoDetailController::thumbnailImage()
{
    return thumbnailImageForItem(currentItem());
}

std::shared_ptr<const gfx::Image> OVVideoDetailController::thumbnailImageForItem(const std::shared_ptr<Orvane_OVItem>& item)
{
    if (!item) return nullptr;
    {
        std::lock_guard<std::mutex> lock(thumbnailMutex_);
        // Only the current item is served, so a late background load cannot fill the cache with
        // the still of an item the screen has left.
        if (item != currentItem_) return nullptr;  // the screen moved on
        // The test is on the item and not on the image, so a snapshot that came back null is
        // remembered too and not loaded again at each request.
        if (thumbnailItem_ == item) return cachedThumbnailImage_;
    }
    // Loaded outside the lock: reading the item's snapshot visits the main thread, which may be
    // waiting for this lock.
    auto image = item->snapshotImage();
    std::lock_guard<std::mutex> lock(thumbnailMutex_);
    // Checked a second time because the lock was released during the load and the item may have
    // changed in between.
    if (item != currentItem_) return nullptr;
    // The first load to finish is kept; a reader that loaded at the same time takes it too.
    if (thumbnailItem_ != item) {
        thumbnailItem_ = item;
        cachedThumbnailImage_ = std::move(image);
    }
    return cachedThumbnailImage_;
}

void OVVideoDetailController::playerCurrentItemDidChange()
{
    // Runs before the early returns, so picture in picture is told of the change even by a screen
    // that does not follow the player, and also when the player has no item left.
    pictureInPictureFollowsPlayer();
    if (!playerCanSetCurrentItem_) return;
    auto item = playingItem();
    if (!item) return;  // the screen keeps the last item until it closes
    if (itemHolder_) itemHolder_->visitItem(item);
    setCurrentItem(item, false);
}

// --- playback ------------------------------------------------------------------------------------

bool OVVideoDetailController::requireTapToPlay() const
{
    // An opening that asks to play immediately overrides the user's setting for as long as that
    // opening lasts.
    return OVGlobalSettings::settings()->requireTapToPlay() && !playImmediately_;
}

void OVVideoDetailController::startPlayback()
{
    // With tap to play in force this does nothing. Playback then begins when the overlay reports
    // the tap, which calls doPlay directly and so passes this test by.
    if (!requireTapToPlay()) doPlay(true, false);
}

// The single way into playback for openings, taps, restarts and the return from the background.
// With unpause false the player's own pause state is left as it is, so a paused video can be
// restarted without running on.
void OVVideoDetailController::doPlay(bool unpause, bool forceResume, std::optional<float> startAt)
{
    if (!currentItem()) return;
    // Says that this screen has asked for playback, not that the player is running; it stays true
    // while paused and is cleared by reset. The orientation check at the end reads it, so it is
    // set first.
    playing_ = true;
    auto player = facade();
    videoView_->setPlayer(player);
    videoView_->pause();
    std::shared_ptr<OVItemPath> path;
    std::vector<std::shared_ptr<Orvane_OVItem>> files;
    // Without a holder the item plays on its own, with a null path and an empty file list.
    if (itemHolder_) {
        if (auto itemPath = itemHolder_->itemPath()) path = itemPath->foldersSubPath();
        files = itemHolder_->allFiles();
    }
    playWithFolderPath(path, files, forceResume, startAt);
    if (unpause && player) player->setPaused(false);
    videoView_->resume();
    checkOrientationPolicy();
}

// Registers this screen as delegate and error handler at each start, before the item is handed
// over, so that stops and errors of this playback reach the screen that began it.
void OVVideoDetailController::playWithFolderPath(const std::shared_ptr<OVItemPath>& path,
                                                 const std::vector<std::shared_ptr<Orvane_OVItem>>& folderContent,
                                                 bool forceResume, std::optional<float> startAt)
{
    auto manager = OVPlaybackManager::instance();
    if (auto player = manager->player()) player->setDelegate(std::weak_ptr<OVPlayerDelegate>(self()));
    manager->setErrorHandler(std::weak_ptr<OVPlayerErrorHandler>(self()));
    // Resuming is asked for if either the opening or this particular call wants it; startAt, when
    // set, carries an explicit position along with that.
    manager->playItem(currentItem(), path, folderContent, resume_ || forceResume, startAt);
}

bool OVVideoDetailController::restartPlayback()
{
    // While the user still has to tap and has not done so, there is nothing to restart. A changed
    // setting must not begin playback on its own.
    if (requireTapToPlay() && !playing_) return false;
    // Where the item plays now: its stored position lags behind it, and near the end counts as finished (a
    // restart there would start the item over). An item that has played to its end (the platform said so, or
    // it stands still at its end) is finished: it starts over from its beginning, as its stored position
    // gives; a start at the end would show no picture and leave nothing to play. A stream still growing
    // while it plays is never taken for one at its end.
    std::optional<float> startAt;
    // Playing at 754.5 s gives a start at 754.5; an item that has ended gives 0. At position 0
    // without having ended no start is given, and the forced resume falls back on the stored
    // position.
    if (auto player = facade(); player && currentItem()) {
        auto playingNow = player->currentItem();
        const auto item = currentItem();
        // A duration of 0 means the length is not known. The test for a positive duration below
        // keeps such an item, paused at 0, from being taken for one that stands at its end.
        const float now = player->currentTime(), duration = player->duration();
        const bool ended = (player->avPlayer() && player->avPlayer()->currentItem() == playingNow &&
                            player->avPlayer()->didPlayToItemEnd()) ||
                           (player->paused() && duration > 0 && now >= duration - kRestartEndMargin);
        // The position counts only if the player is on the same item, by object or by id. The id
        // has to exist first, as two items without one would otherwise compare as equal.
        if (playingNow && playingNow->item() &&
            (playingNow->item() == item || (item->itemId() && playingNow->item()->itemId() == item->itemId())))
            startAt = ended ? std::optional<float>(0.0f) : now > 0 ? std::optional<float>(now) : std::nullopt;
    }
    overlayController_->pause();
    // Leaves the pause state alone and forces a resume, so that a change of settings neither
    // starts a paused video nor sends a running one back to its beginning.
    doPlay(false, true, startAt);
    return true;
}

// Keeps the player from moving to the next item while a pane is working on this one. The flag is
// no counter: two locks followed by one unlock leave the player free.
void OVVideoDetailController::lockPlayer()
{
    if (playerLocked_) return;
    if (auto player = facade()) player->setPostponePlaybackOfNextItem(true);
    playerLocked_ = true;
}

// Does nothing unless this screen holds the lock, so several closing paths may call it without
// releasing a hold that someone else has set.
void OVVideoDetailController::unlockPlayer()
{
    if (!playerLocked_) return;
    if (auto player = facade()) player->setPostponePlaybackOfNextItem(false);
    playerLocked_ = false;
}

// --- closing -------------------------------------------------------------------------------------

void OVVideoDetailController::hideAnimated()
{
    // A screen that is closed or closing already (the player's stop at the end of the close, a
    // second done tap) closes once.
    if (currentState() == StateHidden || currentState() == StateDisappearing) return;
    // Remembered now because the completion clears miniPlayer_ in the middle of its work and still
    // has to know where the close began.
    const bool fromMini = miniPlayer_;
    // At full size the parent's view was taken out of the window, so it has to be back in place
    // before this screen fades and uncovers it. In the mini player it is there already.
    if (!fromMini) showParent();
    auto transition = simpleTransition(fromMini ? kCloseFromMiniPlayerDuration : kCloseDuration);
    videoView_->updateLastImage();
    // Moves the screen into its disappearing state. From here a second close request returns at
    // the top, and a start still waiting from the opening is dropped.
    willBeginDisappearanceTransition(transition);
    postMiniPlayerFrameNotification();
    if (auto root = OVRootController::instance()) root->removeFooterController(true);
    std::weak_ptr<OVVideoDetailController> weakSelf = self();
    auto root = view();
    ui::View::animate(transition->animationDuration(), [this, fromMini, root] {
        // In the mini player the root is hidden and the content view lives outside it, so just the
        // content view fades. At full size the whole root grows to five times its size while it
        // fades.
        if (fromMini) {
            contentView_->setAlpha(0);
        } else {
            root->setTransform(gfx::AffineTransform::scale(5, 5));
            root->setAlpha(0);
        }
    }, [weakSelf, fromMini, transition](bool) {
        auto self = weakSelf.lock();
        if (!self) return;
        auto root = self->view();
        if (fromMini) {
            self->contentView_->setAlpha(1);
            // Runs the way back from the mini player without animation, now that nothing is
            // visible. The content view returns to the root and miniPlayer_ is cleared, so the
            // next opening finds the regular arrangement.
            self->beginTransitionFromMiniPlayer();
            self->animateTransitionFromMiniPlayer();
            self->endTransitionFromMiniPlayer(false);
            // The end step just above removed the parent's view, as it does after a normal return
            // to full size; here the user needs to see it.
            self->showParent();
        }
        // Comes after showParent, which finds the place for the parent's view through this root's
        // superview and would do nothing once the root is gone.
        root->removeFromSuperview();
        if (self->nextController_ && self->nextController_->isViewLoaded()) self->nextController_->view()->removeFromSuperview();
        // The root is used again by the next opening, so the scale and the alpha of the closing
        // animation must not stay on it.
        root->setTransform(gfx::AffineTransform::identity());
        root->setAlpha(1);
        // The state has to be hidden before the player is stopped: the stop is reported back to
        // hideAnimated, which returns early for a hidden screen.
        self->didEndDisappearanceTransition(transition);
        if (auto player = facade()) player->stop();
        self->reset();
        self->letPictureInPictureSourceGo();
        // Last on purpose: reset has cleared playing_ and the item by now, so a landscape lock
        // that is still applied gets withdrawn.
        self->checkOrientationPolicy();
    });
}

void OVVideoDetailController::reset()
{
    {
        // Clears the item first. The calls below read it through currentItem(), and the rows would
        // otherwise be filled with the values of the item being closed.
        std::lock_guard<std::mutex> lock(thumbnailMutex_);
        currentItem_ = nullptr;
        cachedThumbnailImage_ = nullptr;
        thumbnailItem_ = nullptr;
    }
    videoView_->setPlayer(nullptr);
    updateValues(true);
    if (viewStack_ && !viewStack_->viewControllers().empty()) viewStack_->popToViewController(viewStack_->viewControllers().front(), false);
    videoView_->reset();
    contentView_->reset();
    // A pane open at the close would otherwise come back with the next video, still bound to this
    // item and holding the player.
    if (menuRowSelected()) {
        view()->setNeedsLayout();
        layout_ = nullptr;
        deselectMenuRow(false);
        // While a transition animation is active, layoutSubviews skips the layout, so the layout
        // without a selected row has to be run by hand.
        if (activeTransitionAnimation()) performLayout();
    }
    overlayController_->reset(false);
    playing_ = false;
}

void OVVideoDetailController::hideParent()
{
    // A hidden screen does not cover its parent, so removing the parent's view then would leave
    // the window without content.
    if (currentState() == StateHidden) return;
    auto p = parent();
    if (p && p->isViewLoaded()) p->view()->removeFromSuperview();
}

void OVVideoDetailController::showParent()
{
    auto p = parent();
    auto root = view();
    auto superview = root ? root->superview() : nullptr;
    if (!p || !superview) return;
    auto parentView = p->view();
    // Inserted directly below this screen, so that it shows only where this screen is transparent
    // or has moved away. If it already sits in the same superview its order is left alone.
    if (parentView->superview() != superview) superview->insertSubviewBelow(parentView, root.get());
    // The superview may have changed size, for example by a rotation, while the parent's view was
    // out of it.
    parentView->setFrame(superview->bounds());
    parentView->layoutIfNeeded();
}

// --- layout --------------------------------------------------------------------------------------

void OVVideoDetailController::layoutSubviews()
{
    // Stands back during a transition and while the settings overlay is up. Code that must lay out
    // anyway calls performLayout or layoutViews itself.
    if (!activeTransitionAnimation() && !settingsOverlayContainer_) performLayout();
    OVViewController::layoutSubviews();
}

void OVVideoDetailController::performLayout()
{
    auto root = view();
    // The layout is kept between passes and built again once someone has set layout_ to null,
    // which is how a changed item or row selection takes effect.
    if (!layout_) {
        layout_ = std::make_shared<OVLayout>();
        OVLayoutBuilder b(layout_->layoutActions());
        if (viewStack_) {
            // The player takes the regular frame at the top and the menu's stack the rest below it.
            std::weak_ptr<OVVideoDetailController> weakSelf = self();
            // The block runs in each pass and computes the sizes then, so a rotation needs no new
            // layout. It holds the screen weakly because the screen owns the layout that owns the
            // block.
            b.addBlock([weakSelf](OVLayoutState& state) {
                auto self = weakSelf.lock();
                if (!self) return;
                const gfx::Size size = self->regularPlayerSize();
                const gfx::Rect frame = self->regularPlayerFrame();
                const float height = float(frame.size.height);
                // In the mini player the content view is placed after the pass.
                if (!self->miniPlayer_) {
                    OVLayoutRect* content = state.rectForView(self->contentView_);
                    content->setTop(0);
                    content->setLeft(0);
                    content->setWidth(float(frame.size.width));
                    content->setHeight(height);
                }
                // With a row selected the picture keeps its regular height and is cropped.
                self->videoView_->setOverrideHeight(self->isPortrait() && frame.size.height != size.height ? float(size.height) : 0.0f);
                OVLayoutRect* stack = state.rectForView(self->viewStack_);
                stack->setLeft(0);
                stack->setRight(state.containerWidth());
                stack->setTop(height);
                // Never above the stack's own top, so its height cannot become negative: a player
                // 300 high in a container of 200 gives a bottom of 300 and an empty stack.
                stack->setBottom(std::max(state.containerHeight(), height));
            });
            b.view(container_)->stretchToContainer();
            // Takes over the stack's rectangle, so it has to follow the block that places the
            // stack.
            if (backgroundView_) b.view(backgroundView_)->assignLayoutFromView(viewStack_);
        } else {
            b.view(container_)->stretchToContainer();
        }
    }
    // A pass restricted to some views places only those.
    layout_->setRestrictToViews(layoutOnly_);
    layout_->performLayoutInContainerView(root);
    // The content view is placed by hand in two cases the layout does not cover, the mini player
    // and tablets. An empty list means no restriction.
    if (layoutOnly_.empty() || std::find(layoutOnly_.begin(), layoutOnly_.end(), contentView_) != layoutOnly_.end()) {
        if (miniPlayer_) place(*contentView_, miniPlayerFrame());
        else if (isIPad()) place(*contentView_, regularPlayerFrame());
    }
    // In the mini player the content view belongs to the root's superview, so the root can bring
    // it forward only while it is really its child.
    if (contentView_->superview() == root) root->bringSubviewToFront(contentView_.get());
    if (settingsOverlayContainer_) root->bringSubviewToFront(settingsOverlayContainer_.get());
    if (nextController_ && nextController_->isViewLoaded()) {
        auto next = nextController_->view();
        // Keeps the second screen one width to the right: for a root 375 wide at x = 0 it stands
        // at x = 375. With equal sizes its position is left alone, and the move is not animated,
        // so it does not sweep across during a rotation.
        if (next->frame().size != root->frame().size) {
            ui::View::performWithoutAnimation([&] {
                gfx::Rect f = root->frame();
                f.origin.x = root->frame().origin.x + root->frame().size.width;
                next->setFrame(f);
            });
        }
    }
    postMiniPlayerFrameNotification();
}

// Lays out just the given views. The restriction is lifted again both here and in the kept layout;
// otherwise later passes would go on placing only these views.
void OVVideoDetailController::layoutViews(const std::vector<std::shared_ptr<ui::View>>& views)
{
    layoutOnly_ = views;
    performLayout();
    layoutOnly_.clear();
    if (layout_) layout_->setRestrictToViews({});
}

// What the unselected menu leaves of the screen: 375 x 667 with a menu 300 high gives 375 x 367. A
// menu taller than the screen gives a height of 0, and without a menu the player has the whole
// height.
gfx::Size OVVideoDetailController::regularPlayerSize()
{
    const gfx::Rect b = view()->bounds();
    const double menu = initialMenuController_ ? initialMenuController_->contentHeightForWidth(b.size.width, false) : 0;
    return {b.size.width, std::max(0.0, b.size.height - menu)};
}

gfx::Rect OVVideoDetailController::regularPlayerFrame()
{
    const gfx::Rect b = view()->bounds();
    // In landscape, on tablets and without a menu the player fills the whole screen, whether a row
    // is selected or not.
    if (isLandscape() || isIPad() || !initialMenuController_) return b;
    const gfx::Size size = regularPlayerSize();
    if (!menuRowSelected()) return {0, 0, size.width, size.height};
    // A selected row: the room its pane leaves, no more than the visible picture (or 132 pt when
    // the picture is shorter), and at least 132 pt unless the pane leaves less.
    const double available = b.size.height - initialMenuController_->contentHeightForWidth(b.size.width, true);
    // With 200 pt left by the pane, a visible picture of 211 and a regular height of 367, the
    // steps give 211, then 211, then 200. If the pane leaves only 100, the result is 100, below
    // the usual minimum.
    const double visible = videoView_->visibleVideoRectForParentBounds({0, 0, size.width, size.height}).size.height;
    const double height = std::min(available, std::max(kMinimumSelectedPlayerHeight, std::min(visible, size.height)));
    return {0, 0, b.size.width, std::max(0.0, height)};
}

bool OVVideoDetailController::menuRowSelected() const
{
    // False on tablets, which have no menu, so callers can ask without testing for one.
    return initialMenuController_ && initialMenuController_->hasSelectedControllerItem();
}

// --- mini player ---------------------------------------------------------------------------------

gfx::Rect OVVideoDetailController::miniPlayerFrame()
{
    double a = videoView_->videoAspectRatio();
    // Until a usable aspect ratio is known, 16:9 is assumed. The test also catches NaN and
    // infinity, which would otherwise spread into the frame.
    if (!std::isfinite(a) || a <= 0) a = 1.7777778f;
    const gfx::Rect b = view()->bounds();
    double w, h;
    if (isIPad()) {
        const gfx::Size extra = OVContentView::extraSize();
        h = 254 + extra.height;
        // The picture is 254 high: 16:9 gives a width of about 451.6 before the extra size, while
        // 4:3 gives about 338.7 and is normally raised to the minimum of 400.
        w = std::max(400.0, a * 254 + extra.width);
    } else {
        // The height step depends on the length of the window. At 667 in portrait it is 140, so a
        // 16:9 video becomes 249 x 140 and sits at (126, 527) on a 375 x 667 screen.
        const double longSide = ovApplicationWindowSize().height;
        const bool portrait = isPortrait();
        if (longSide > 700) h = portrait ? 154 : 120;
        else if (longSide > 600) h = portrait ? 140 : 110;
        else h = 110;
        w = a * h;
        // A very wide video is limited by the screen and keeps its ratio: ratio 3 at height 140
        // would need 420, so on a width of 375 it becomes 375 x 125.
        if (w > b.size.width) {
            w = b.size.width;
            h = b.size.width / a;
        }
        w = std::round(w);
        h = std::round(h);
    }
    return gfx::Rect{b.size.width - w, b.size.height - h, w, h}.integral();
}

void OVVideoDetailController::beginTransitionToMiniPlayer()
{
    // The parent becomes visible around the shrinking video, so it has to be back in place before
    // the animation starts.
    showParent();
    contentView_->beginTransitionToMiniPlayerWithSize(miniPlayerFrame().size);
    overlayController_->beginTransitionToMiniPlayer(asTransition());
}

// Meant to run inside an animation block: it just sets the end values and leaves the bookkeeping
// to the end step.
void OVVideoDetailController::animateTransitionToMiniPlayer()
{
    container_->setAlpha(0);
    if (viewStack_) viewStack_->setAlpha(0);
    contentView_->setFrame(miniPlayerFrame());
    contentView_->animateTransitionToMiniPlayer();
}

void OVVideoDetailController::endTransitionToMiniPlayer(bool cancelled)
{
    contentView_->endTransitionToMiniPlayer(cancelled);
    overlayController_->endTransitionToMiniPlayer(asTransition());
    // A cancelled change leaves the screen at full size: the parent is hidden again, and
    // miniPlayer_ and the view hierarchy were not touched yet.
    if (cancelled) {
        hideParent();
        return;
    }
    std::weak_ptr<OVVideoDetailController> weakSelf = self();
    auto finish = [weakSelf] {
        auto self = weakSelf.lock();
        if (!self) return;
        self->deselectMenuRow(false);
        self->miniPlayer_ = true;
        auto root = self->view();
        // The root is hidden so that the parent behind it can be seen and used. That would hide
        // the content view too, so it moves up to the superview with its frame kept.
        root->setHidden(true);
        if (auto superview = root->superview()) {
            const gfx::Rect frame = self->contentView_->frame();
            superview->addSubview(self->contentView_);
            self->contentView_->setFrame(frame);
        }
    };
    // An open pane is popped first and the rest runs as the completion of that pop. With an empty
    // stack, or none as on tablets, the rest runs directly.
    if (viewStack_ && !viewStack_->viewControllers().empty())
        viewStack_->popToViewController(viewStack_->viewControllers().front(), false, finish);
    else
        finish();
    verticalGestureRecognizer_->setDirection(OVPanGestureRecognizer::DirectionVertical);
}

void OVVideoDetailController::beginTransitionFromMiniPlayer()
{
    auto root = view();
    // Reverses the end of the other transition: the root is shown again and the content view moves
    // back into it, with its frame carried over so that the video does not jump.
    root->setHidden(false);
    const gfx::Rect frame = contentView_->frame();
    root->addSubview(contentView_);
    contentView_->setFrame(frame);
    contentView_->beginTransitionToRegularPlayerWithSize(regularPlayerFrame().size);
    overlayController_->beginTransitionFromMiniPlayer(asTransition());
}

void OVVideoDetailController::animateTransitionFromMiniPlayer()
{
    contentView_->setFrame(regularPlayerFrame());
    contentView_->animateTransitionToRegularPlayer();
    container_->setAlpha(1);
    if (viewStack_) viewStack_->setAlpha(1);
}

void OVVideoDetailController::endTransitionFromMiniPlayer(bool cancelled)
{
    contentView_->endTransitionToRegularPlayer(cancelled);
    overlayController_->endTransitionFromMiniPlayer(asTransition());
    auto root = view();
    // A cancelled return restores the mini player arrangement: root hidden, content view in the
    // superview, and miniPlayer_ still true.
    if (cancelled) {
        root->setHidden(true);
        if (auto superview = root->superview()) superview->addSubview(contentView_);
        return;
    }
    // The video covers the whole screen again, so the parent's view can leave the window.
    hideParent();
    miniPlayer_ = false;
    verticalGestureRecognizer_->setDirection(OVPanGestureRecognizer::DirectionNone);
}

void OVVideoDetailController::deselectMenuRow(bool animated)
{
    if (menuRowSelected()) initialMenuController_->selectControllerItem(nullptr, animated);
}

gfx::Rect OVVideoDetailController::currentMiniPlayerFrame()
{
    // An empty rectangle means that no room has to be kept free: either picture in picture shows
    // the video elsewhere, or this screen is not open.
    if (pipController_) return {};
    if (currentState() != StateAppearing && currentState() != StateVisible) return {};
    return miniPlayerFrame();
}

std::shared_ptr<ui::View> OVVideoDetailController::miniPlayerCoordinateView() { return view(); }

bool OVVideoDetailController::resizableFrontController()
{
    auto revealing = std::dynamic_pointer_cast<OVRevealingViewController>(parent());
    return revealing && revealing->resizableFrontController();
}

void OVVideoDetailController::postMiniPlayerFrameNotification()
{
    fnd::NotificationCenter::defaultCenter().post(OVVideoDetailMiniPlayerFrameHasChangedNotification);
}

std::shared_ptr<OVInteractiveAnimation> OVVideoDetailController::activeTransitionAnimation() { return activeAnimation(); }

void OVVideoDetailController::setActiveTransitionAnimation(std::shared_ptr<OVInteractiveAnimation> animation)
{
    activeAnimation() = std::move(animation);
}

// Compares the wanted state with the applied one, so it can be called again at will and pushes and
// pops stay paired. Call it after a change to the playing flag, the item, the mini player or the
// appearance state.
void OVVideoDetailController::checkOrientationPolicy()
{
    auto rootUI = OVRootUIViewController::instance();
    if (orientationPolicyApplied_) {
        if (!playing_ || !currentItem() || miniPlayer_) {
            if (rootUI) rootUI->popOrientationPolicy(OVOrientationPolicyLandscapeOnly, this);
            orientationPolicyApplied_ = false;
        }
        return;
    }
    // The setting is read only when the lock is applied. Switching it off during playback leaves
    // the lock in place until playback ends or the mini player is shown.
    if (currentState() == StateVisible && playing_ && OVGlobalSettings::settings()->lockLandscapeDuringPlayback()) {
        if (rootUI) rootUI->pushOrientationPolicy(OVOrientationPolicyLandscapeOnly, this);
        orientationPolicyApplied_ = true;
    }
}

void OVVideoDetailController::prepareNextController()
{
    if (!nextController_) return;
    nextController_->setItemHolder(itemHolder_);
    auto root = view();
    auto next = nextController_->view();
    if (auto superview = root->superview()) superview->addSubview(next);
    gfx::Rect f = root->frame();
    // Parks the second screen just outside the right edge, hidden, at the same size as this one.
    f.origin.x = root->frame().origin.x + root->frame().size.width;
    next->setFrame(f);
    next->setHidden(true);
}

// --- notices -------------------------------------------------------------------------------------

void OVVideoDetailController::connectionDidChange()
{
    if (currentState() == StateVisible) hideAnimated();
}

void OVVideoDetailController::didEnterBackground()
{
    inBackground_ = true;
    // Both values are kept for the return to the foreground. The pause state must be read before
    // the code below pauses the player, or each return would find it paused.
    deviceWasLocked_ = ovDeviceLocked();
    auto player = facade();
    playerWasPausedBeforeEnteringBackground_ = player && player->paused();
    if (!playing_ || !player) return;
    // Playback goes on when the screen was locked while the video plays on an external route or
    // on TV out; otherwise it pauses, unless it plays on an external route other than HDMI or
    // in picture in picture.
    if (deviceWasLocked_ && (player->externalPlaybackActive() || videoView_->tvOutActive())) return;
    if ((!player->externalPlaybackActive() || player->externalPlaybackThroughHDMI()) && !pipController_)
        player->setPaused(true);
}

void OVVideoDetailController::willEnterForeground()
{
    inBackground_ = false;
    auto player = facade();
    // Nothing to restore when this screen was not playing, or when an external route has kept the
    // playback.
    if (playing_ && player && !player->externalPlaybackActive()) {
        // Normally it is enough to put back the pause state from before. With the legacy renderer,
        // after leaving an unlocked device, the video is started again with a forced resume,
        // unless picture in picture has kept it going.
        if (!OVCodecUtil::shouldUseLegacyRenderer() || deviceWasLocked_)
            player->setPaused(playerWasPausedBeforeEnteringBackground_);
        else if (!pipController_)
            doPlay(!playerWasPausedBeforeEnteringBackground_, true);
    }
    deviceWasLocked_ = false;
}

// --- callbacks -----------------------------------------------------------------------------------

void OVVideoDetailController::ovPlayerDidStop(OVPlayer&) { hideAnimated(); }

void OVVideoDetailController::ovPlayerUpdateUserInterface(OVPlayer&)
{
    overlayController_->update();
    if (footerPlayerController_) footerPlayerController_->update();
}

void OVVideoDetailController::footerPlayerControllerRequestedRestore(OVFooterPlayerContoller&)
{
    // Stopping picture in picture asks this screen to restore itself before the stop goes on.
    auto player = facade();
    // External playback has no such step to wait for, so the screen is restored directly.
    if (player && player->externalPlaybackActive()) restoreFromMinimalizedExternalPlayback();
    else if (pipController_) pipController_->stopPictureInPicture();
}

void OVVideoDetailController::ovPlayerShowControls(OVPlayer&) {}

void OVVideoDetailController::ovPlayerRequestsRestart(OVPlayer&) { restartPlayback(); }

void OVVideoDetailController::reportError(const std::string& message, const std::shared_ptr<OVPlayerItem>& item,
                                          std::function<void()> continuation)
{
    // The name and the error text are put in as they are: neither is ever read as a format.
    const std::string name = item && item->item() ? item->item()->displayName() : std::string();
    const std::string text = std::string("Playback failed for ") + name + "\n\n" + message;
    // The continuation runs from the Continue button and not when the alert appears, so whatever
    // the caller does next waits for the user. It may be empty.
    auto alert = ovAlertViewWithTitle(std::nullopt, text, std::string("Continue"), {}, {},
                                      [continuation] {
                                          if (continuation) continuation();
                                      });
    alert->show();
}

void OVVideoDetailController::videoOverlayControllerStartPlayback(OVVideoOverlayController&) { doPlay(true, false); }

void OVVideoDetailController::videoOverlayControllerStartPlaybackFromBeginning(OVVideoOverlayController&)
{
    // Switched off for good in this opening, so later plain starts also begin at the start; the
    // next showFromView sets it anew. The second screen follows, as it may take over with another
    // item.
    resume_ = false;
    if (nextController_) nextController_->resume_ = false;
    doPlay(true, false);
}

void OVVideoDetailController::videoOverlayControllerQuitPlayback(OVVideoOverlayController&) { hideAnimated(); }

// --- the phone menu's panes ----------------------------------------------------------------------

void OVVideoDetailController::setPaneMaker(const std::string& className, PaneMaker maker)
{
    OVItemSettingsPaneFactory::setMaker(className, std::move(maker));
}

OVVideoDetailController::PaneMaker OVVideoDetailController::paneMaker(const std::string& className)
{
    return OVItemSettingsPaneFactory::maker(className);
}

std::shared_ptr<OVViewController> OVVideoDetailController::initialMenuControllerDidSelectItem(
    OVVideoDetailInitialMenuController&, const std::shared_ptr<OVVideoDetailPhoneMenuControllerItem>& item)
{
    const char* paneClass = nullptr;
    bool locks = true;
    // The detail pane is the one row that does not hold back the next item.
    if (item == detailItem_) paneClass = "OVItemSettingsController", locks = false;
    else if (item == audioItem_) paneClass = "OVAudioSettingsController";
    else if (item == subtitlesItem_) paneClass = "OVSubtitleSettingsController";
    else if (item == videoItem_) paneClass = "OVVideoSettingsController";
    else if (item == downloadItem_) paneClass = "OVDownloadController";
    if (!paneClass) return nullptr;
    // The lock is taken only once a pane exists. A row without one returns early and leaves the
    // player free to move on.
    auto pane = OVItemSettingsPaneFactory::make(paneClass, currentItem());
    if (!pane) return nullptr;
    // The picture pane adjusts this screen's video view.
    if (auto video = std::dynamic_pointer_cast<OVVideoSettingsController>(pane)) video->setVideoView(videoView_);
    pane->setDelegate(std::static_pointer_cast<OVVideoDetailSettingsControllerDelegate>(self()));
    if (locks) lockPlayer();
    return pane;
}

void OVVideoDetailController::initialMenuControllerDidDeselectItem(OVVideoDetailInitialMenuController&,
                                                                   const std::shared_ptr<OVVideoDetailPhoneMenuControllerItem>&)
{
    // The settings overlay holds the lock until it closes.
    if (!settingsOverlayContainer_) unlockPlayer();
}

void OVVideoDetailController::initialMenuControllerPerformSelectionAnimation(OVVideoDetailInitialMenuController&)
{
    // The player's height depends on whether a row is selected, so the layout is built anew within
    // the selection animation.
    layout_ = nullptr;
    view()->setNeedsLayout();
}

// --- the overlay's requests --------------------------------------------------------------------

std::shared_ptr<Orvane_OVItem> OVVideoDetailController::videoOverlayControllerGetCurrentItem(OVVideoOverlayController&)
{
    return currentItem();
}

void OVVideoDetailController::videoOverlayControllerEnterFullScreen(OVVideoOverlayController&)
{
    // Full screen here simply means landscape: entering and leaving it rotates the interface, and
    // the player frame follows from the orientation.
    if (auto rootUI = OVRootUIViewController::instance()) rootUI->rotateToLandscape();
}

void OVVideoDetailController::videoOverlayControllerExitFullScreen(OVVideoOverlayController&)
{
    if (auto rootUI = OVRootUIViewController::instance()) rootUI->rotateToPortrait();
}

bool OVVideoDetailController::videoOverlayControllerIsFullScreen(OVVideoOverlayController&) { return isLandscape(); }

void OVVideoDetailController::videoOverlayControllerShowSettingsOverlayFromView(OVVideoOverlayController&,
                                                                                const std::shared_ptr<ui::View>& view,
                                                                                std::function<void()> doneCallback)
{
    showSettingsFromView(view, std::move(doneCallback));
}

void OVVideoDetailController::videoOverlayControllerShowDownloadPopoverFromView(OVVideoOverlayController&,
                                                                                const std::shared_ptr<ui::View>& view,
                                                                                std::function<void()> doneCallback)
{
    showDownloadFromView(view, std::move(doneCallback));
}

void OVVideoDetailController::videoOverlayControllerUpdatePopoverPassthroughViews(OVVideoOverlayController&)
{
    updatePopoverPassthroughViews();
}

void OVVideoDetailController::videoOverlayControllerRequestPopoverHide(OVVideoOverlayController&) { requestPopoverHide(); }

bool OVVideoDetailController::videoViewCanChangeZoom(OVVideoView&) { return !miniPlayer_; }

void OVVideoDetailController::videoViewZoomDidChange(OVVideoView& view)
{
    // With a row selected the player is as tall as the visible picture, which the zoom changes.
    if (menuRowSelected()) performLayout();
    // The second screen gets the same zoom, so the picture keeps its scale when the next video is
    // shown there.
    if (nextController_) nextController_->videoView_->setZoom(view.zoom());
}

void OVVideoDetailController::videoViewContentBecameAvailable(OVVideoView&)
{
    overlayController_->videoContentBecameAvailable();
}

OVOutputImage OVVideoDetailController::fallbackImageForVideoViewPause(OVVideoView&)
{
    // Uses the cached still if it is there and loads it otherwise; without an item the result is
    // null.
    return thumbnailImage();
}
