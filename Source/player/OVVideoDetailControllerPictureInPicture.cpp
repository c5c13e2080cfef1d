// The player screen leaving the window while the video goes on: into the platform's floating
// picture in picture, or, while the video plays on an external route, minimised (slid down out of
// the window) with the footer mini player taking the controls on tablets; and coming back from
// either. Main thread only.

#include "Source/player/OVVideoDetailController.h"

#include "Platform/Foundation/Console.h"
#include "Platform/Media/PlayerLayer.h"
#include "Platform/UI/Layer.h"
#include "Platform/UI/View.h"
#include "Source/browse/OVRootController.h"
#include "Source/core/OVExecution.h"
#include "Source/core/OVViewAdditions.h"
#include "Source/playback/OVPlaybackManager.h"
#include "Source/playback/OVPlayer.h"
#include "Source/player/OVVideoOverlayController.h"
#include "Source/player/OVVideoView.h"

namespace {

bool externalPlaybackActive()
{
    auto player = OVPlaybackManager::instance()->player();
    return player && player->externalPlaybackActive();
}

}  // namespace

std::shared_ptr<OVViewController> OVVideoDetailController::footerControllerForSlot() const
{
    return footerPlayerController_;
}

void OVVideoDetailController::videoViewPlayerLayerIsAvailable(OVVideoView&, std::shared_ptr<ui::Layer> layer)
{
    auto playerLayer = std::dynamic_pointer_cast<av::PlayerLayer>(layer);
    // The output makes a new layer at every item change and for every new player. While the
    // picture floats (or is on its way there) the controller goes on with the new layer: a new
    // controller would drop the floating picture, or leave it showing the old player.
    if (pipController_ && !pipControllerOverPlayer_ && pipController_->isPictureInPictureInUse()) {
        if (playerLayer) pipController_->setPlayerLayer(playerLayer);
        return;
    }
    pipController_ = av::PictureInPictureController::withPlayerLayer(playerLayer);
    pipControllerOverPlayer_ = false;
    if (pipController_) pipController_->setDelegate(std::static_pointer_cast<av::PictureInPictureControllerDelegate>(self()));
    // A player layer that arrives while the screen is minimised brings it back.
    if (!view()->superview() && !inBackground_) restoreFromMinimalizedExternalPlayback();
}

void OVVideoDetailController::videoOverlayStartPictureInPicture(OVVideoOverlayController&)
{
    if (auto rootController = OVRootController::instance()) rootController->removeFooterController(false);
    if (!externalPlaybackActive()) {
        if (!pipController_ || pipControllerOverPlayer_) makePictureInPictureOverPlayer();
        if (pipController_) pipController_->startPictureInPicture();
        return;
    }
    // Minimising: the browsing screens come back below and the screen slides down out of the window.
    showParent();
    auto root = view();
    const gfx::Rect frame = root->frame();
    transitionInProgress_ = true;
    std::weak_ptr<OVVideoDetailController> weakSelf = self();
    ui::View::animateWithSpring(
        kMinimiseDuration, 0, 1.0, 0, 0,
        [root, frame] {
            gfx::Rect down = frame;
            down.origin.y += frame.size.height;
            root->setFrame(down);
        },
        [weakSelf, frame](bool) {
            auto self = weakSelf.lock();
            if (!self) return;
            auto root = self->view();
            root->removeFromSuperview();
            if (self->nextController_ && self->nextController_->isViewLoaded()) self->nextController_->view()->removeFromSuperview();
            root->setFrame(frame);
            auto footer = self->footerControllerForSlot();
            auto rootController = OVRootController::instance();
            // Without a footer to install (phones) nothing would ever end the change: the screen
            // could then never be opened again.
            if (!footer || !rootController) {
                self->transitionInProgress_ = false;
                return;
            }
            rootController->setFooterController(footer, true, [weakSelf] {
                if (auto s = weakSelf.lock()) s->transitionInProgress_ = false;
            });
        });
}

void OVVideoDetailController::letPictureInPictureSourceGo()
{
    if (!pipController_ || !pipController_->isPictureInPictureInUse()) return;
    if (pipControllerOverPlayer_)
        pipController_->setPlayer(nullptr);
    else if (auto layer = pipController_->playerLayer())
        layer->setPlayer(nullptr);
}

void OVVideoDetailController::pictureInPictureFollowsPlayer()
{
    // The facade makes a new platform player where the next item is of another kind: the
    // picture made over the player goes on with the one that plays now.
    if (!pipController_ || !pipControllerOverPlayer_) return;
    auto facade = OVPlaybackManager::instance()->player();
    if (auto player = facade ? facade->currentPlayer() : nullptr) pipController_->setPlayer(player);
}

void OVVideoDetailController::makePictureInPictureOverPlayer()
{
    // The GL output draws the pictures itself and offers no player layer: the floating picture then
    // comes straight from the platform player, which the picture in picture follows while it lasts.
    auto facade = OVPlaybackManager::instance()->player();
    auto player = facade ? facade->currentPlayer() : nullptr;
    if (pipController_ && pipController_->playerLayer()->player() == player) return;
    if (pipController_ && (pipController_->isPictureInPictureActive() || pipController_->isPictureInPictureSuspended())) return;
    pipController_ = av::PictureInPictureController::withPlayer(player);
    pipControllerOverPlayer_ = pipController_ != nullptr;
    if (pipController_) pipController_->setDelegate(std::static_pointer_cast<av::PictureInPictureControllerDelegate>(self()));
}

void OVVideoDetailController::pictureInPictureControllerWillStart(av::PictureInPictureController&)
{
    videoView_->enterPictureInPicture();
    overlayController_->enterPip();
    showParent();
    if (popoverController_) requestPopoverHide();
    std::weak_ptr<OVVideoDetailController> weakSelf = self();
    const uint64_t failures = pipStartFailures_;
    ovPerformBlockAfterDelay(
        [weakSelf, failures] {
            auto self = weakSelf.lock();
            if (!self) return;
            auto p = self->parent();
            if (!p || !p->isViewLoaded() || !p->view()->window()) return;
            self->transitionInProgress_ = true;
            auto root = self->view();
            ui::View::animate(
                kPictureInPictureFadeDuration, 0, 0, [root] { root->setAlpha(0); },
                [weakSelf, failures](bool finished) {
                    auto self = weakSelf.lock();
                    if (!self) return;
                    self->transitionInProgress_ = false;
                    fnd::Console::debugf("Finished %i", finished ? 1 : 0);
                    // A start that failed meanwhile has put the screen back: it stays.
                    if (!finished || failures != self->pipStartFailures_) return;
                    auto root = self->view();
                    root->removeFromSuperview();
                    if (self->nextController_ && self->nextController_->isViewLoaded())
                        self->nextController_->view()->removeFromSuperview();
                    root->setAlpha(1);
                });
        },
        float(kPictureInPictureFadeDelay));
    fnd::Console::debug("Will start");
}

void OVVideoDetailController::pictureInPictureControllerDidStart(av::PictureInPictureController&)
{
    fnd::Console::debug("Did start");
    pipFailCount_ = 0;
    auto footer = footerControllerForSlot();
    auto rootController = OVRootController::instance();
    if (footer && rootController) rootController->setFooterController(footer, true);
}

void OVVideoDetailController::pictureInPictureControllerFailedToStart(av::PictureInPictureController& controller,
                                                                      const fnd::ErrorPtr& error)
{
    fnd::Console::log("Failed with error " + (error ? error->localizedDescription() : std::string("(null)")));
    ++pipStartFailures_;
    // A screen that closed meanwhile (its playback ended) stays closed: put back, it would be a
    // player with nothing to play over the browsing screens, and nothing is left to start again.
    if (closedOrClosing()) {
        videoView_->leavePictureInPicture();
        overlayController_->leavePip();
        view()->setAlpha(1);
        return;
    }
    auto p = parent();
    auto parentView = p && p->isViewLoaded() ? p->view() : nullptr;
    if (auto container = parentView ? parentView->superview() : nullptr) {
        container->addSubview(view());
        if (nextController_) container->addSubview(nextController_->view());
    }
    hideParent();
    videoView_->leavePictureInPicture();
    overlayController_->leavePip();
    view()->setAlpha(1);
    ++pipFailCount_;
    if (pipFailCount_ > kPictureInPictureRetries) return;
    std::weak_ptr<av::PictureInPictureController> weakController =
        std::static_pointer_cast<av::PictureInPictureController>(controller.shared_from_this());
    ovPerformBlockAfterDelay(
        [weakController] {
            if (auto c = weakController.lock()) c->startPictureInPicture();
        },
        float(kPictureInPictureRetryDelay));
}

void OVVideoDetailController::pictureInPictureControllerWillStop(av::PictureInPictureController&)
{
    fnd::Console::debug("Will stop");
    videoView_->leavePictureInPicture();
    overlayController_->leavePip();
    // The user asked for the player back (it is in the window again), or the video goes on on
    // the external route.
    if (view()->superview() || externalPlaybackActive()) return;
    // The screen closed with its playback (the end of the queue): nothing of its own plays to stop.
    if (closedOrClosing()) return;
    // The floating picture was closed.
    videoView_->pause();
    if (auto player = OVPlaybackManager::instance()->player()) player->stop();
    hideAnimated();
}

void OVVideoDetailController::pictureInPictureControllerDidStop(av::PictureInPictureController&)
{
    fnd::Console::debug("Did stop");
    // One made over the player lasts one picture in picture: its layer follows the player no longer.
    if (pipControllerOverPlayer_) {
        if (pipController_) pipController_->playerLayer()->setPlayer(nullptr);
        pipController_.reset();
        pipControllerOverPlayer_ = false;
    }
    if (externalPlaybackActive()) return;
    if (auto rootController = OVRootController::instance()) rootController->removeFooterController(false);
}

std::shared_ptr<ui::View> OVVideoDetailController::putBackOverParent()
{
    auto p = parent();
    auto parentView = p && p->isViewLoaded() ? p->view() : nullptr;
    auto container = parentView ? parentView->superview() : nullptr;
    if (!container) return nullptr;
    auto root = view();
    container->addSubview(root);
    root->setFrame(container->bounds());
    if (nextController_) {
        auto next = nextController_->view();
        container->addSubview(next);
        next->setFrame(root->frame());
        ovSetLeft(*next, ovRight(*root));
    }
    root->layoutIfNeeded();
    return root;
}

void OVVideoDetailController::pictureInPictureControllerRestoreUserInterface(av::PictureInPictureController&,
                                                                           std::function<void(bool restored)> completion)
{
    // A closed screen has no player to give back: put over the browsing screens it would be a
    // black player that nothing plays in. Picture in picture then just ends.
    if (closedOrClosing()) {
        if (completion) completion(false);
        return;
    }
    if (auto root = putBackOverParent()) {
        root->setAlpha(0);
        transitionInProgress_ = true;
        std::weak_ptr<OVVideoDetailController> weakSelf = self();
        ui::View::animate(kRestoreFadeDuration, [root] { root->setAlpha(1); }, [weakSelf](bool) {
            auto self = weakSelf.lock();
            if (!self) return;
            self->transitionInProgress_ = false;
            // The round ended during the fade: the close begun then owns the screen and takes it out
            // of the window, and the browsing screens under it must stay.
            if (self->closedOrClosing()) return;
            self->hideParent();
        });
    }
    if (completion) completion(false);
}

void OVVideoDetailController::restoreFromMinimalizedExternalPlayback()
{
    // A closed or closing screen has nothing to come back to (its root view is out of the window too).
    if (closedOrClosing()) return;
    auto root = putBackOverParent();
    if (!root) return;
    const gfx::Rect goal = root->frame();
    gfx::Rect below = goal;
    below.origin.y += goal.size.height;
    root->setFrame(below);
    transitionInProgress_ = true;
    std::weak_ptr<OVVideoDetailController> weakSelf = self();
    ui::View::animateWithSpring(kRestoreFromMinimisedDuration, 0, 1.0, 0, 0, [root, goal] { root->setFrame(goal); },
                                [weakSelf](bool) {
                                    auto self = weakSelf.lock();
                                    if (!self) return;
                                    self->transitionInProgress_ = false;
                                    if (auto rootController = OVRootController::instance())
                                        rootController->removeFooterController(false);
                                    // As after the fade back from picture in picture: a close begun
                                    // during the slide keeps the browsing screens in the window.
                                    if (!self->closedOrClosing()) self->hideParent();
                                });
}

bool OVVideoDetailController::openWhileFooterShows(bool sameItem)
{
    auto footer = footerControllerForSlot();
    if (!footer || footer->currentState() != StateVisible) return false;
    if (sameItem) {
        // The stop asks this screen to restore itself first.
        if (pipController_ && (pipController_->isPictureInPictureActive() || pipController_->isPictureInPictureSuspended()))
            pipController_->stopPictureInPicture();
        else
            restoreFromMinimalizedExternalPlayback();
        return true;
    }
    // The old playback goes without raising picture-in-picture callbacks.
    if (pipController_) pipController_->setDelegate({});
    if (auto player = OVPlaybackManager::instance()->player()) player->stop();
    if (pipController_) pipController_->setDelegate(std::static_pointer_cast<av::PictureInPictureControllerDelegate>(self()));
    // Its floating picture goes with it: the new item plays in the screen, not in a picture of the old one.
    letPictureInPictureSourceGo();
    overlayController_->reset(false);
    videoView_->leavePictureInPicture();
    overlayController_->leavePip();
    videoView_->reset();
    videoView_->pause();
    return false;
}
