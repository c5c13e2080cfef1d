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
#include "Source/browse/OVDetailScreen.h"
#include "Source/core/OVExecution.h"
#include "Source/player/OVVideoDetailInitialMenuController.h"
#include "Source/player/OVVideoOverlayController.h"
#include "Source/player/OVVideoView.h"
#include "Source/playback/OVPlayer.h"
#include "Source/playback/OVPlayerErrorHandler.h"
#include "Source/ui-framework/OVViewController.h"

#include <cstdint>
#include <functional>
#include <memory>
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
class Popover;
class TapGestureRecognizer;
class View;
}  // namespace ui
class OVContentView;
class OVFooterPlayerContoller;
class OVInteractiveAnimation;
class OVItemDetailsLoadHandle;
class OVItemHolder;
class OVItemPath;
class OVLayout;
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
                                public OVVideoDetailInitialMenuControllerDelegate,
                                public OVVideoOverlayControllerDelegate,
                                public OVVideoViewDelegate {
public:
    // The alert's message; the item's name and the error text are put in as plain text.
    static constexpr const char* kPlaybackFailedFormat = "Playback failed for %@\n\n%@";
    static constexpr double kOpenDuration = 0.5;
    static constexpr double kStartDelay = 0.8;
    static constexpr double kCloseDuration = 0.3;
    static constexpr double kCloseFromMiniPlayerDuration = 0.5;

    // The settings pane a phone menu row opens, made for the item, by the pane's class name
    // ("OVAudioSettingsController"); a row whose pane has no maker opens a plain pane titled
    // like the row.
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
    void doPlay(bool unpause, bool forceResume);
    void playWithFolderPath(const std::shared_ptr<OVItemPath>& path,
                            const std::vector<std::shared_ptr<Orvane_OVItem>>& folderContent, bool forceResume);
    bool restartPlayback();
    void lockPlayer();
    void unlockPlayer();

    // --- layout ----------------------------------------------------------------------------------
    void layoutSubviews() override;
    void performLayout();
    gfx::Size regularPlayerSize();
    gfx::Rect regularPlayerFrame();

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
    std::shared_ptr<OVViewController> initialMenuControllerDidSelectItem(
        OVVideoDetailInitialMenuController& menu, const std::shared_ptr<OVVideoDetailPhoneMenuControllerItem>& item) override;
    void initialMenuControllerDidDeselectItem(OVVideoDetailInitialMenuController& menu,
                                              const std::shared_ptr<OVVideoDetailPhoneMenuControllerItem>& item) override;
    void initialMenuControllerPerformSelectionAnimation(OVVideoDetailInitialMenuController& menu) override;
    bool videoViewCanChangeZoom(OVVideoView& view) override;
    void videoViewZoomDidChange(OVVideoView& view) override;
    void videoViewContentBecameAvailable(OVVideoView& view) override;
    OVOutputImage fallbackImageForVideoViewPause(OVVideoView& view) override;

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
    void setPipController(std::shared_ptr<av::PictureInPictureController> v) { pipController_ = std::move(v); }

private:
    void init(const std::shared_ptr<OVViewController>& parent, bool initNextController);
    void observePlayer();
    void playerCurrentItemDidChange();
    void startAfterOpening(uint64_t opening);
    std::shared_ptr<const gfx::Image> thumbnailImageForItem(const std::shared_ptr<Orvane_OVItem>& item);
    std::shared_ptr<OVVideoDetailController> self() { return sharedAs<OVVideoDetailController>(); }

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
    int64_t pipFailCount_ = 0;
    bool transitionInProgress_ = false;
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
    // Counts openings, so that a start planned by an earlier opening never plays a later item.
    uint64_t opening_ = 0;
};
