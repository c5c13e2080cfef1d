#pragma once
// The item detail and player screen: one media item of a server folder, its video with the
// overlay controls over it and, on phones, the item's menu below. It opens out of the tapped
// thumbnail, starts playback through the shared playback manager, follows the player when the
// play queue moves on, can shrink to the mini player, and closes when playback stops. The root
// navigation makes one when its view loads and keeps it as its detail screen; that screen makes a
// hidden second screen of the same class for the next- and previous-item swipes.
//
// Every operation runs on the main thread. Two steps of an item change may run on the shared
// background queue (the item's settings and the still); thumbnailImage is safe from both threads.

#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Graphics/Geometry.h"
#include "Platform/Media/PictureInPicture.h"
#include "Platform/UI/GestureRecognizer.h"
#include "Platform/UI/Popover.h"
#include "Source/browse/OVDetailScreen.h"
#include "Source/browse/OVVideoDetailSettingsController.h"
#include "Source/core/OVExecution.h"
#include "Source/player/OVFooterPlayerContoller.h"
#include "Source/player/OVVideoDetailInitialMenuController.h"
#include "Source/player/OVVideoOverlayController.h"
#include "Source/player/OVVideoView.h"
#include "Source/playback/OVPlayer.h"
#include "Source/playback/OVPlayerErrorHandler.h"
#include "Source/ui-framework/OVViewController.h"
#include "Source/ui-framework/OVViewControllerTransition.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <mutex>
#include <string>
#include <vector>

namespace av {
class PictureInPictureController;
}
namespace gfx {
class Image;
}
namespace ui {
class Control;
class Event;
class View;
}  // namespace ui
class OVContentView;
class OVFooterPlayerContoller;
class OVInteractiveAnimation;
class OVItemDetailsLoadHandle;
class OVItemHolder;
class OVItemPath;
class OVLayout;
class OVPlaybackInitRequest;
class OVPanGestureRecognizer;
class OVScreenEdgePanGestureRecognizer;
class OVSimpleViewControllerTransition;
class OVVideoDetailInitialMenuController;
class OVVideoDetailInitialMenuControllerButtonItem;
class OVVideoDetailInitialMenuControllerDetailItem;
class OVVideoDetailSettingsController;
class OVViewStack;
class Orvane_OVItem;

class OVVideoDetailController : public OVViewController,
                                public OVDetailScreen,
                                public OVPlayerDelegate,
                                public OVPlayerErrorHandler,
                                public ui::GestureRecognizerDelegate,
                                public OVVideoDetailInitialMenuControllerDelegate,
                                public OVViewControllerTransition,
                                public OVVideoOverlayControllerTransition,
                                public OVVideoOverlayControllerDelegate,
                                public OVVideoViewDelegate,
                                public OVVideoDetailSettingsControllerDelegate,
                                public ui::PopoverDelegate,
                                public OVFooterPlayerControllerDelegate,
                                public av::PictureInPictureControllerDelegate {
public:
    // The alert's message; the item's name and the error text are put in as plain text.
    static constexpr const char* kPlaybackFailedFormat = "Playback failed for %@\n\n%@";
    static constexpr double kOpenDuration = 0.5;
    static constexpr double kStartDelay = 0.8;
    static constexpr double kCloseDuration = 0.3;
    static constexpr double kCloseFromMiniPlayerDuration = 0.5;
    // The phone's settings panel in landscape, and its spring.
    static constexpr double kSettingsOverlayWidth = 320;
    static constexpr double kSettingsOverlayDuration = 0.4;
    // Taps on the panel and this close to its left edge keep the settings overlay open.
    static constexpr double kSettingsOverlayTapMargin = 20;
    // The shortest player a selected menu row leaves (unless the pane leaves less).
    static constexpr double kMinimumSelectedPlayerHeight = 132;
    // The tag of the overlay's initial play button: it closes a popover instead of passing through.
    static constexpr int64_t kPopoverClosingControlTag = OVVideoOverlayController::kMiniPlayerPlayButtonTag;
    static constexpr double kRestartDelay = 0.05;
    // A restart this close to the end of the item, paused there, counts as one after its end.
    static constexpr float kRestartEndMargin = 0.5f;
    // The popovers of the overlay's settings and download buttons.
    static constexpr double kOptionsPopoverWidth = 320, kOptionsPopoverHeight = 480;
    static constexpr double kDownloadPopoverWidth = 320, kDownloadPopoverHeight = 360;
    // A release faster than this (pt/s, towards the goal) completes a transition at any distance.
    static constexpr double kCompletionVelocity = 400;
    static constexpr double kTransitionDuration = 0.5;
    static constexpr double kMiniPlayerTapDuration = 0.25;

    // The settings pane a phone menu row opens, made for the item by OVItemSettingsPaneFactory
    // under the pane's class name ("OVAudioSettingsController"); these replace or read its maker.
    using PaneMaker = std::function<std::shared_ptr<OVVideoDetailSettingsController>(const std::shared_ptr<Orvane_OVItem>& item)>;
    static void setPaneMaker(const std::string& className, PaneMaker maker);
    static PaneMaker paneMaker(const std::string& className);

    // initWithParentController: (with the second screen) and initWithParentController:initNextController:.
    static std::shared_ptr<OVVideoDetailController> make(const std::shared_ptr<OVViewController>& parent,
                                                         bool initNextController = true);
    OVVideoDetailController();  // use make()
    ~OVVideoDetailController() override;
    const char* className() const override { return "OVVideoDetailController"; }

    // --- identity --------------------------------------------------------------------------------
    std::shared_ptr<Orvane_OVItem> currentItem() const override;
    std::shared_ptr<OVItemHolder> itemHolder() const override { return itemHolder_; }
    void setItemHolder(std::shared_ptr<OVItemHolder> holder) override { itemHolder_ = std::move(holder); }
    bool automaticallyAdjustsScrollViewInsets() override { return false; }
    std::shared_ptr<OVLayoutGuide> topLayoutGuide() override { return nullptr; }
    std::shared_ptr<OVLayoutGuide> bottomLayoutGuide() override { return nullptr; }
    std::vector<std::shared_ptr<OVViewControllerTransitionNotifications>> forwardEventControllers() override;

    // --- opening and closing ---------------------------------------------------------------------
    // Opens the screen out of the view (none: from the top-left corner), or restores it.
    void showFromView(const std::shared_ptr<ui::View>& view, bool resume, bool playImmediately) override;
    void hideAnimated();
    void reset();
    // The screens behind a full-size player leave the window, and come back.
    void hideParent();
    void showParent();

    // --- current item ----------------------------------------------------------------------------
    void setCurrentItem(std::shared_ptr<Orvane_OVItem> item) override { setCurrentItem(std::move(item), true); }
    void setCurrentItem(std::shared_ptr<Orvane_OVItem> item, bool synchronous);
    void setCurrentItem(std::shared_ptr<Orvane_OVItem> item, bool synchronous, std::shared_ptr<const gfx::Image> thumbnail,
                        std::function<void()> doneCallback);
    void updateValues(bool synchronous);
    // The current item's snapshot, loaded on first use after an item change. From any thread:
    // every reader of one item gets the same image object.
    std::shared_ptr<const gfx::Image> thumbnailImage();

    // --- playback --------------------------------------------------------------------------------
    bool requireTapToPlay() const;
    void startPlayback();
    // `startAt`: where the item starts, over its stored position.
    void doPlay(bool unpause, bool forceResume, std::optional<float> startAt = std::nullopt);
    void playWithFolderPath(const std::shared_ptr<OVItemPath>& path,
                            const std::vector<std::shared_ptr<Orvane_OVItem>>& folderContent, bool forceResume,
                            std::optional<float> startAt = std::nullopt);
    // Plays the item again (another sound or subtitle stream, another conversion), from where it is now.
    bool restartPlayback();
    void lockPlayer();
    void unlockPlayer();

    // --- layout ----------------------------------------------------------------------------------
    void layoutSubviews() override;
    void performLayout();
    gfx::Size regularPlayerSize();
    gfx::Rect regularPlayerFrame();
    // One layout pass that places only these views.
    void layoutViews(const std::vector<std::shared_ptr<ui::View>>& views);
    void layoutView(const std::shared_ptr<ui::View>& view) { layoutViews({view}); }
    // Towards portrait with a pane open the player locks; towards landscape it unlocks once the
    // rotation is over, unless the device turned again meanwhile.
    void willAnimateRotationToInterfaceOrientation(int32_t orientation, double duration) override;

    // --- settings hosting ------------------------------------------------------------------------
    // Phones: the menu as a 320 pt panel along the right edge over a dark blur; a tap left of it
    // (more than 20 pt) closes it. The player stays locked and the screen unturned meanwhile.
    void showSettingsOverlayWithDoneCallback(std::function<void()> done);
    void hideSettingsOverlay();
    void settingsOverlayTapped(ui::Control& control, const ui::Event* event);
    std::shared_ptr<ui::View> settingsOverlayBackgroundView();
    const std::shared_ptr<ui::Control>& settingsOverlayContainer() const { return settingsOverlayContainer_; }
    // Tablets: one popover at a time; a new one replaces the open one without its done callback.
    void showControllerInPopover(const std::shared_ptr<OVViewController>& controller, const std::shared_ptr<ui::View>& anchor,
                                 gfx::Size size, std::function<void()> done);
    std::vector<std::shared_ptr<ui::View>> passthroughControlsForPopoverController();
    void updatePopoverPassthroughViews();
    void popoverControllerDidDismissPopover(ui::Popover& popover);
    const std::shared_ptr<ui::Popover>& popoverController() const { return popoverController_; }
    const std::vector<std::shared_ptr<ui::View>>& allPopoverPassthroughViews() const { return allPopoverPassthroughViews_; }
    // The overlay's settings button (phone: the side panel; tablet: the options popover) and
    // its download button (the download popover on tablets, the download pane on phones).
    void showSettingsFromView(const std::shared_ptr<ui::View>& anchor, std::function<void()> done);
    void showDownloadFromView(const std::shared_ptr<ui::View>& anchor, std::function<void()> done);
    // Closes the open popover at once, as if it had been dismissed.
    void requestPopoverHide();
    // What the options popover shows; until the options popover exists the screen shows this maker's
    // controller (none: nothing opens). Set by the program's wiring.
    using OptionsControllerMaker = std::function<std::shared_ptr<OVViewController>(
        const std::shared_ptr<Orvane_OVItem>& item, const std::shared_ptr<OVVideoView>& videoView,
        std::weak_ptr<OVVideoDetailSettingsControllerDelegate> delegate)>;
    static void setOptionsControllerMaker(OptionsControllerMaker maker);
    // The class name of the options popover's controller: a second tap on the settings button
    // while it shows does nothing.
    static constexpr const char* kOptionsControllerClassName = "OVVideoItemOptionsPopoverController";

    // --- the panes' requests -----------------------------------------------------------------------
    void settingsControllerRequestPlaybackRestart(OVVideoDetailSettingsController& controller) override;
    void settingsControllerRequestPlaybackRestartIfConversionSettingsChanged(OVVideoDetailSettingsController& controller) override;
    void settingsControllerPushController(OVVideoDetailSettingsController& controller,
                                          const std::shared_ptr<OVVideoDetailSettingsController>& pushed) override;
    void popSettingsController(OVVideoDetailSettingsController& controller) override;
    // Whether a change of the conversion settings changes what the server does for the playing
    // item: never for a local file (type 1); for a direct stream (type 2) when the item would no
    // longer play directly; for a converted stream when it now would, or when any of the three
    // profile sets (order and repeats ignored) differs between the playing and the new request.
    static bool conversionChangeNeedsRestart(int32_t playingItemType, bool directNow, const OVPlaybackInitRequest* playing,
                                             const OVPlaybackInitRequest* now);

    // --- mini player -----------------------------------------------------------------------------
    gfx::Rect miniPlayerFrame();
    void beginTransitionToMiniPlayer();
    void animateTransitionToMiniPlayer();
    void endTransitionToMiniPlayer(bool cancelled);
    void beginTransitionFromMiniPlayer();
    void animateTransitionFromMiniPlayer();
    void endTransitionFromMiniPlayer(bool cancelled);
    // The mini player's frame while the screen is appearing or visible without picture in
    // picture; the zero rectangle otherwise. In the screen's root view.
    gfx::Rect currentMiniPlayerFrame() override;
    std::shared_ptr<ui::View> miniPlayerCoordinateView() override;
    bool resizableFrontController() override;
    void postMiniPlayerFrameNotification();
    void checkOrientationPolicy();
    void prepareNextController();
    void miniPlayerTapGestureRecognizerAction(ui::GestureRecognizer& recognizer);

    // --- the screen as a transition object -----------------------------------------------------
    void scheduleAnimation(std::function<void()> block) override;
    bool animated() const override { return true; }
    bool interactive() const override { return true; }
    double animationDuration() const override { return kTransitionDuration; }
    bool transitionCancelled() const override;
    std::shared_ptr<OVInteractiveAnimation> interactiveAnimation() const override { return activeTransitionAnimation(); }
    bool transitionBetweenTwoVideoOverlayControllers() const override { return transitionBetweenTwoVideoOverlayControllers_; }

    // --- gestures -----------------------------------------------------------------------------------
    bool gestureRecognizerShouldBegin(ui::GestureRecognizer& recognizer) override;
    bool gestureRecognizerShouldReceiveTouch(ui::GestureRecognizer& recognizer, ui::Touch& touch) override;
    bool gestureRecognizerShouldRecognizeSimultaneously(ui::GestureRecognizer& recognizer, ui::GestureRecognizer& other) override;
    bool gestureRecognizerShouldRequireFailureOf(ui::GestureRecognizer& recognizer, ui::GestureRecognizer& other) override;
    bool gestureRecognizerShouldBeRequiredToFailBy(ui::GestureRecognizer& recognizer, ui::GestureRecognizer& other) override;
    void verticalPanGestureRecognizerAction(ui::GestureRecognizer& recognizer);
    void nextItemGesturRecognizerAction(ui::GestureRecognizer& recognizer);
    void horizontalPanGestureRecognizerAction(ui::GestureRecognizer& recognizer);
    // The rubber band: (1 - 3^-x) / 2, a third at 1, never half.
    static double stretchProgress(double x);
    // How far the vertical pan travels: from the finger's first place (in the content view) to
    // the mini player's centre line, at least 200 pt, on a phone in landscape no more than the
    // room below the finger, and never below 1 pt.
    double verticalPanDistance();
    static double verticalPanDistance(const gfx::Rect& miniFrame, const gfx::Rect& regularFrame, gfx::Point initialLocation,
                                      bool miniPlayer, bool phoneLandscape);
    // The speed the vertical pan finishes at: the share of the distance left, plus 0.7, plus the
    // release velocity's share (|v| / 2000, at most 0.6).
    static double verticalPanFinishSpeed(double distance, double translation, double velocity);
    // The release rule of the interactive transitions: cancelled when the gesture was cancelled,
    // or when neither the average velocity exceeds 400 pt/s nor the distance passed half.
    static bool releaseCancels(bool gestureCancelled, double averageVelocity, double translation, double distance);
    // The file after (or before) the item in the folder's files, wrapping around; none with fewer
    // than two files or when the item is not among them.
    static std::shared_ptr<Orvane_OVItem> neighbourItem(const std::vector<std::shared_ptr<Orvane_OVItem>>& files,
                                                        const std::shared_ptr<Orvane_OVItem>& item, bool next);
    const std::shared_ptr<OVPanGestureRecognizer>& verticalGestureRecognizer() const { return verticalGestureRecognizer_; }
    const std::shared_ptr<OVPanGestureRecognizer>& horizontalGestureRecognizer() const { return horizontalGestureRecognizer_; }
    const std::shared_ptr<OVScreenEdgePanGestureRecognizer>& nextItemGestureRecognizer() const { return nextItemGestureRecognizer_; }
    const std::shared_ptr<OVScreenEdgePanGestureRecognizer>& previousItemGestureRecognizer() const { return previousItemGestureRecognizer_; }
    const std::shared_ptr<ui::TapGestureRecognizer>& miniPlayerTapGestureRecognizer() const { return miniPlayerTapGestureRecognizer_; }
    bool nextItemDetailsLoaded() const { return nextItemDetailsLoaded_; }
    const std::shared_ptr<OVItemDetailsLoadHandle>& nextItemDetailsLoadHandle() const { return nextItemDetailsLoadHandle_; }
    // The player-screen transition that runs (nil when none): one for all player screens.
    static std::shared_ptr<OVInteractiveAnimation> activeTransitionAnimation();
    static void setActiveTransitionAnimation(std::shared_ptr<OVInteractiveAnimation> animation);

    // --- notices ---------------------------------------------------------------------------------
    void connectionDidChange();
    void didEnterBackground();
    void willEnterForeground();
    void globalSettingsDidChange() { checkOrientationPolicy(); }

    // --- what the screen answers -----------------------------------------------------------------
    void ovPlayerDidStop(OVPlayer& player) override;
    void ovPlayerUpdateUserInterface(OVPlayer& player) override;
    void ovPlayerShowControls(OVPlayer& player) override;
    void ovPlayerRequestsRestart(OVPlayer& player) override;
    void reportError(const std::string& message, const std::shared_ptr<OVPlayerItem>& item,
                     std::function<void()> continuation) override;
    void videoOverlayControllerStartPlayback(OVVideoOverlayController& controller) override;
    void videoOverlayControllerStartPlaybackFromBeginning(OVVideoOverlayController& controller) override;
    void videoOverlayControllerQuitPlayback(OVVideoOverlayController& controller) override;
    void popoverDidDismiss(ui::Popover& popover) override { popoverControllerDidDismissPopover(popover); }
    std::shared_ptr<OVViewController> initialMenuControllerDidSelectItem(
        OVVideoDetailInitialMenuController& menu, const std::shared_ptr<OVVideoDetailPhoneMenuControllerItem>& item) override;
    void initialMenuControllerDidDeselectItem(OVVideoDetailInitialMenuController& menu,
                                              const std::shared_ptr<OVVideoDetailPhoneMenuControllerItem>& item) override;
    void initialMenuControllerPerformSelectionAnimation(OVVideoDetailInitialMenuController& menu) override;
    std::shared_ptr<Orvane_OVItem> videoOverlayControllerGetCurrentItem(OVVideoOverlayController& controller) override;
    void videoOverlayControllerEnterFullScreen(OVVideoOverlayController& controller) override;
    void videoOverlayControllerExitFullScreen(OVVideoOverlayController& controller) override;
    bool videoOverlayControllerIsFullScreen(OVVideoOverlayController& controller) override;
    void videoOverlayControllerShowSettingsOverlayFromView(OVVideoOverlayController& controller,
                                                           const std::shared_ptr<ui::View>& view,
                                                           std::function<void()> doneCallback) override;
    void videoOverlayControllerShowDownloadPopoverFromView(OVVideoOverlayController& controller,
                                                           const std::shared_ptr<ui::View>& view,
                                                           std::function<void()> doneCallback) override;
    void videoOverlayControllerUpdatePopoverPassthroughViews(OVVideoOverlayController& controller) override;
    void videoOverlayControllerRequestPopoverHide(OVVideoOverlayController& controller) override;
    bool videoViewCanChangeZoom(OVVideoView& view) override;
    void videoViewZoomDidChange(OVVideoView& view) override;
    void videoViewContentBecameAvailable(OVVideoView& view) override;
    OVOutputImage fallbackImageForVideoViewPause(OVVideoView& view) override;
    // The footer's restore: leaves minimised external playback when it is active, else asks for the
    // player back from picture in picture.
    void footerPlayerControllerRequestedRestore(OVFooterPlayerContoller& footer) override;

    // --- read access (the screen's own parts, for the screens beside it and tests) --------------
    const std::shared_ptr<ui::View>& container() const { return container_; }
    const std::shared_ptr<OVContentView>& contentView() const { return contentView_; }
    const std::shared_ptr<OVViewStack>& viewStack() const { return viewStack_; }
    const std::shared_ptr<OVVideoDetailInitialMenuController>& initialMenuController() const { return initialMenuController_; }
    const std::shared_ptr<ui::View>& backgroundView() const { return backgroundView_; }
    const std::shared_ptr<OVVideoDetailInitialMenuControllerDetailItem>& detailItem() const { return detailItem_; }
    const std::shared_ptr<OVVideoDetailInitialMenuControllerButtonItem>& audioItem() const { return audioItem_; }
    const std::shared_ptr<OVVideoDetailInitialMenuControllerButtonItem>& subtitlesItem() const { return subtitlesItem_; }
    const std::shared_ptr<OVVideoDetailInitialMenuControllerButtonItem>& videoItem() const { return videoItem_; }
    const std::shared_ptr<OVVideoDetailInitialMenuControllerButtonItem>& downloadItem() const { return downloadItem_; }
    const std::shared_ptr<OVVideoOverlayController>& overlayController() const { return overlayController_; }
    const std::shared_ptr<OVVideoView>& videoView() const { return videoView_; }
    const std::shared_ptr<OVVideoDetailController>& nextController() const { return nextController_; }
    const std::shared_ptr<OVLayout>& layout() const { return layout_; }
    bool playerLocked() const { return playerLocked_; }
    bool miniPlayer() const { return miniPlayer_; }
    bool playerCanSetCurrentItem() const { return playerCanSetCurrentItem_; }
    bool resume() const { return resume_; }
    void setResume(bool v) { resume_ = v; }
    bool playImmediately() const { return playImmediately_; }
    bool playing() const { return playing_; }
    bool orientationPolicyApplied() const { return orientationPolicyApplied_; }
    bool inBackground() const { return inBackground_; }
    bool transitionInProgress() const { return transitionInProgress_; }
    const std::shared_ptr<av::PictureInPictureController>& pipController() const { return pipController_; }
    // The footer mini player (tablets; shared with the second screen; none on phones).
    const std::shared_ptr<OVFooterPlayerContoller>& footerPlayerController() const { return footerPlayerController_; }
    void setPipController(std::shared_ptr<av::PictureInPictureController> v) { pipController_ = std::move(v); }
    int64_t pipFailCount() const { return pipFailCount_; }

    // --- picture in picture and minimised external playback ---------------------------------------
    // Failed starts in a row retried after a pause; a start that fails again after that stays failed.
    static constexpr int64_t kPictureInPictureRetries = 4;
    static constexpr double kPictureInPictureRetryDelay = 0.2;
    // The fade out of the window once picture in picture starts, after its delay.
    static constexpr double kPictureInPictureFadeDelay = 0.15, kPictureInPictureFadeDuration = 0.3;
    static constexpr double kRestoreFadeDuration = 0.3;
    static constexpr double kMinimiseDuration = 0.4, kRestoreFromMinimisedDuration = 0.45;
    // A new player layer: a new picture-in-picture controller on it (none where the device has
    // none); a screen out of the window comes back while the application is in front.
    void videoViewPlayerLayerIsAvailable(OVVideoView& view, std::shared_ptr<ui::Layer> layer) override;
    // The overlay's picture-in-picture button: picture in picture, or during external playback
    // the screen slides out of the window and the footer takes the controls.
    void videoOverlayStartPictureInPicture(OVVideoOverlayController& controller) override;
    void makePictureInPictureOverPlayer();
    void pictureInPictureFollowsPlayer();
    void pictureInPictureControllerWillStart(av::PictureInPictureController& controller) override;
    void pictureInPictureControllerDidStart(av::PictureInPictureController& controller) override;
    void pictureInPictureControllerFailedToStart(av::PictureInPictureController& controller, const fnd::ErrorPtr& error) override;
    void pictureInPictureControllerWillStop(av::PictureInPictureController& controller) override;
    void pictureInPictureControllerDidStop(av::PictureInPictureController& controller) override;
    void pictureInPictureControllerRestoreUserInterface(av::PictureInPictureController& controller,
                                                        std::function<void(bool restored)> completion) override;
    // Slides the minimised screen back into the window (a closed screen stays closed).
    void restoreFromMinimalizedExternalPlayback();
    // Closed or closing: the screen has no playback of its own, and never comes back into the
    // window but by an opening.
    bool closedOrClosing() const { return currentState() == StateHidden || currentState() == StateDisappearing; }
    // Nothing plays from the screen any more: the picture-in-picture source follows no player, so
    // that a floating picture in use goes (the platform ends it once its layer has nothing to show).
    void letPictureInPictureSourceGo();
    // What the screen hands to the root controller's footer slot (none on phones).
    std::shared_ptr<OVViewController> footerControllerForSlot() const;
    // Opening while the footer shows (the video in picture in picture or minimised): the same
    // item brings the screen back (answers YES: nothing more to do); another one ends the old
    // playback's picture in picture first and the opening goes on.
    bool openWhileFooterShows(bool sameItem);

private:
    // The root view back over the parent's (in the parent's superview, at full size), the next screen's view at
    // its right, laid out; nullptr while the parent has no superview.
    std::shared_ptr<ui::View> putBackOverParent();
    void init(const std::shared_ptr<OVViewController>& parent, bool initNextController);
    void observePlayer();
    void playerCurrentItemDidChange();
    void startAfterOpening(uint64_t opening);
    std::shared_ptr<const gfx::Image> thumbnailImageForItem(const std::shared_ptr<Orvane_OVItem>& item);
    std::shared_ptr<OVVideoDetailController> self() { return sharedAs<OVVideoDetailController>(); }
    std::shared_ptr<OVViewControllerTransition> asTransition() { return std::static_pointer_cast<OVViewControllerTransition>(self()); }
    bool menuRowSelected() const;
    void beginInteractiveTransition(bool runLoopMode, bool parentInteractionOff);
    void unlockAfterTransition(bool cancelled);
    void setParentInteraction(bool enabled);
    void beginEdgeSwipe(bool next);
    void finishEdgeSwipe();
    void deselectMenuRow(bool animated);
    void completeMiniPlayerSwipeAway();

    // Fields of the screen, in their order.
    std::shared_ptr<ui::View> container_;
    std::shared_ptr<OVContentView> contentView_;
    std::shared_ptr<OVViewStack> viewStack_;
    std::shared_ptr<OVVideoDetailInitialMenuController> initialMenuController_;
    std::shared_ptr<ui::View> backgroundView_;  // the animated background's place (phones)
    std::shared_ptr<OVVideoOverlayController> overlayController_;
    std::shared_ptr<OVLayout> layout_;
    std::shared_ptr<OVVideoDetailInitialMenuControllerDetailItem> detailItem_;
    std::shared_ptr<OVVideoDetailInitialMenuControllerButtonItem> audioItem_, subtitlesItem_, videoItem_, downloadItem_;
    OVToken currentItemToken_ = 0, externalPlaybackActiveToken_ = 0;
    bool playerLocked_ = false;
    bool miniPlayer_ = false;
    std::shared_ptr<OVPanGestureRecognizer> verticalGestureRecognizer_, horizontalGestureRecognizer_;
    gfx::Point initialGestureRecognizerLocation_;
    std::shared_ptr<OVVideoDetailController> nextController_;
    std::shared_ptr<OVScreenEdgePanGestureRecognizer> nextItemGestureRecognizer_, previousItemGestureRecognizer_;
    std::shared_ptr<ui::TapGestureRecognizer> miniPlayerTapGestureRecognizer_;
    std::shared_ptr<OVItemDetailsLoadHandle> nextItemDetailsLoadHandle_;
    bool nextItemDetailsLoaded_ = false;
    bool playerCanSetCurrentItem_ = false;
    bool transitionBetweenTwoVideoOverlayControllers_ = false;
    int32_t itemChangeNotificationHandle_ = 0;
    bool resume_ = false;
    bool playImmediately_ = false;
    bool playing_ = false;
    std::function<void()> overlayDoneBlock_;
    std::shared_ptr<ui::Control> settingsOverlayContainer_;
    std::shared_ptr<ui::Popover> popoverController_;
    std::vector<std::shared_ptr<ui::View>> allPopoverPassthroughViews_;
    bool orientationPolicyApplied_ = false;
    std::shared_ptr<const gfx::Image> cachedThumbnailImage_;
    bool playerWasPausedBeforeEnteringBackground_ = false;
    bool deviceWasLocked_ = false;
    std::shared_ptr<OVFooterPlayerContoller> footerPlayerController_;
    std::shared_ptr<av::PictureInPictureController> pipController_;
    // pipController_ was made over the platform player (no player layer came from the output).
    bool pipControllerOverPlayer_ = false;
    int64_t pipFailCount_ = 0;
    bool transitionInProgress_ = false;
    // Counts failed picture-in-picture starts, so that a fade begun before a failure leaves the
    // screen in the window.
    uint64_t pipStartFailures_ = 0;
    bool inBackground_ = false;
    std::shared_ptr<Orvane_OVItem> currentItem_;
    std::shared_ptr<OVItemHolder> itemHolder_;

    // How the fields above are kept.
    std::shared_ptr<OVVideoView> videoView_;
    // Guards currentItem_, cachedThumbnailImage_ and thumbnailItem_ (the item the still belongs
    // to), which the background still loader reads.
    mutable std::mutex thumbnailMutex_;
    std::shared_ptr<Orvane_OVItem> thumbnailItem_;
    std::vector<fnd::NotificationCenter::Token> notificationTokens_;
    std::shared_ptr<ui::View> openingBackdrop_;
    // The background view the settings overlay shows behind the panel while it is open.
    std::shared_ptr<ui::View> settingsOverlayBackground_;
    // The file an edge swipe brings (none: the swipe only stretches and springs back).
    std::shared_ptr<Orvane_OVItem> edgeSwipeNeighbour_;
    // The views a restricted layout pass places (empty: all).
    std::vector<std::shared_ptr<ui::View>> layoutOnly_;
    // Counts openings, so that a start planned by an earlier opening never plays a later item.
    uint64_t opening_ = 0;
};
