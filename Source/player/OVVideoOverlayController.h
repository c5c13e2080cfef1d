#pragma once
// The controls drawn over the playing video. Before playback the initial play screen shows a large
// play button with the file name, settings, cast and done buttons over gradients; while playing, a
// top bar (done, elapsed time, scrubber, remaining time) and a bottom bar (cast or volume and
// route, skip back, play/pause, skip forward, settings, and full screen on phones or download and
// picture in picture on tablets, with the route line and file name above it) come and go with
// taps and hide themselves after 5 s. Button taps become player calls or requests to the player
// screen, the delegate. The controller builds its views in loadView, places them in
// layoutSubviews from kept rule lists (one per layout: tap to play, controls, hidden controls),
// and takes its sizes and colours from the stylesheet's properties. Main thread only, apart from
// the audio-route notice, which it moves to the main thread.

#include "Platform/Graphics/Color.h"
#include "Platform/Graphics/Font.h"
#include "Platform/Graphics/Geometry.h"
#include "Platform/UI/GestureRecognizer.h"
#include "Source/playback/OVPlayer.h"
#include "Source/player/OVScrubSession.h"
#include "Source/player/OVScrubber.h"
#include "Source/player/OVScrubbingOwner.h"
#include "Source/player/OVVideoOverlayControllerTransition.h"
#include "Source/ui-framework/OVViewController.h"

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace av {
class VolumeView;
}
namespace gfx {
class Image;
}
namespace ui {
class Button;
class Control;
class ImageView;
class Label;
class LongPressGestureRecognizer;
class TapGestureRecognizer;
class View;
}  // namespace ui
class OVActionSheet;
class OVDynamicLabel;
class OVGlobalSettings;
class OVGoogleCast;
class OVGoogleCastButton;
class OVGoogleCastVolumeView;
class OVLayout;
class OVLayoutBuilder;
class OVLinearGradientView;
class OVVideoOverlayBufferingIndicator;
class OVVideoOverlayButton;
class OVVideoOverlayControllerSwipeGestureRecognizer;
class OVVideoOverlayController;
class OVVideoOverlayLabelStack;
class OVVideoOverlayVolumeView;
class OVVideoView;
class Orvane_OVItem;

// What the overlay asks of the player screen it sits on. Every call names the overlay first.
class OVVideoOverlayControllerDelegate {
public:
    virtual ~OVVideoOverlayControllerDelegate() = default;
    // The media item the screen shows: its name, local flag and last position are read.
    virtual std::shared_ptr<Orvane_OVItem> videoOverlayControllerGetCurrentItem(OVVideoOverlayController& controller) = 0;
    virtual void videoOverlayControllerEnterFullScreen(OVVideoOverlayController& controller) = 0;
    virtual void videoOverlayControllerExitFullScreen(OVVideoOverlayController& controller) = 0;
    virtual bool videoOverlayControllerIsFullScreen(OVVideoOverlayController& controller) = 0;
    // Close the player screen.
    virtual void videoOverlayControllerQuitPlayback(OVVideoOverlayController& controller) = 0;
    // Start the current item (the screen's own resume rule applies), or from its beginning.
    virtual void videoOverlayControllerStartPlayback(OVVideoOverlayController& controller) = 0;
    virtual void videoOverlayControllerStartPlaybackFromBeginning(OVVideoOverlayController& controller) = 0;
    // Show the playback settings (anchored at the view on tablets); run `doneCallback` once when
    // they close.
    virtual void videoOverlayControllerShowSettingsOverlayFromView(OVVideoOverlayController& controller,
                                                                   const std::shared_ptr<ui::View>& view,
                                                                   std::function<void()> doneCallback) = 0;
    // Show the download choices in a popover anchored at the view; run `doneCallback` once when it
    // closes.
    virtual void videoOverlayControllerShowDownloadPopoverFromView(OVVideoOverlayController& controller,
                                                                   const std::shared_ptr<ui::View>& view,
                                                                   std::function<void()> doneCallback) = 0;
    // The initial play screen went away: recompute the views that stay touchable under a popover.
    virtual void videoOverlayControllerUpdatePopoverPassthroughViews(OVVideoOverlayController& controller) = 0;
    // Close any open popover at once, with its done handling.
    virtual void videoOverlayControllerRequestPopoverHide(OVVideoOverlayController& controller) = 0;
    // Optional: start picture in picture (a screen without it ignores the button).
    virtual void videoOverlayStartPictureInPicture(OVVideoOverlayController& controller) { (void)controller; }
};

class OVVideoOverlayController : public OVViewController,
                                 public ui::GestureRecognizerDelegate,
                                 public OVGoogleCastDelegate,
                                 public OVScrubbingOwner {
public:
    // The route line's format; the route or receiver name goes in as plain text.
    static constexpr const char* kPlayingOnFormat = "Playing on %@";
    static constexpr double kAutoHideDelay = 5.0;
    static constexpr double kFadeDuration = 0.3;
    static constexpr double kSkipInterval = 30.0;
    // Skipping forwards stops this far before the end.
    static constexpr double kSkipEndMargin = 5.0;
    // Swipes count only this far inside the overlay's left and right edges.
    static constexpr double kSwipeEdgeMargin = 60.0;
    // Status-bar preferences (as the status-bar manager takes them).
    enum StatusBarPreference : int32_t { StatusBarAutomatic = 0, StatusBarVisible = 1, StatusBarVisibleNoGesture = 2, StatusBarHidden = 3 };

    OVVideoOverlayController();
    ~OVVideoOverlayController() override;
    const char* className() const override { return "OVVideoOverlayController"; }

    void setVideoView(std::weak_ptr<OVVideoView> v) { videoView_ = std::move(v); }
    std::shared_ptr<OVVideoView> videoView() const { return videoView_.lock(); }
    void setDelegate(std::weak_ptr<OVVideoOverlayControllerDelegate> v) { delegate_ = std::move(v); }
    std::shared_ptr<OVVideoOverlayControllerDelegate> delegate() const { return delegate_.lock(); }

    // --- what the player screen calls ------------------------------------------------------------
    // Refresh from the player (on every user-interface update of the player).
    void update();
    // Set the time labels for the position in seconds.
    void updateTime(double seconds);
    void currentItemDidChange();
    // Back to the initial play screen; the argument is the new mini-player state.
    void reset(bool miniPlayer);
    // YES: playback waits for the initial play button, and the initial play screen shows.
    bool requireTapToPlay() const { return requireTapToPlay_; }
    void setRequireTapToPlay(bool v);
    // Hold the time labels and the scrubber until video content is available again.
    void pause();
    // The first video frame is shown.
    void videoContentBecameAvailable();
    void showControls() { showControlsAnimated(true); }
    void hideControls() { hideControlsAnimated(true); }
    void showControlsAnimated(bool animated);
    void hideControlsAnimated(bool animated);
    // NO during external playback, TV out or a drag of the scrubber.
    bool canHideControls();
    // (Re)starts the 5 s auto-hide; cancels it.
    void scheduleHideControls();
    void cancelScheduleHideControls();
    // The status bar the overlay wants for its state (one of StatusBarPreference).
    int32_t statusBarPreference();
    // Picture in picture uses the mini-player state.
    void enterPip();
    void leavePip();
    // YES on tablets: there the mini player shows the controls too.
    bool allowsControlsForMiniPlayer() const;
    // The platform can show picture in picture.
    static bool pictureInPictureSupported();

    // --- the status bar through the screen's transitions ---------------------------------------
    // Applies the preference with the transition: nothing while the overlay is hidden or
    // disappearing; folded into the transition's interactive animation when a finger drives it
    // (in its second half, or in its first half for a change on the way into the mini player),
    // else at once, animated as the transition is.
    void setStatusBarPreference(int32_t preference, const std::shared_ptr<OVViewControllerTransition>& transition);
    // Around each change between full player and mini player (interactive and cancelled ones too).
    void beginTransitionToMiniPlayer(const std::shared_ptr<OVViewControllerTransition>& transition);
    void endTransitionToMiniPlayer(const std::shared_ptr<OVViewControllerTransition>& transition);
    void beginTransitionFromMiniPlayer(const std::shared_ptr<OVViewControllerTransition>& transition);
    void endTransitionFromMiniPlayer(const std::shared_ptr<OVViewControllerTransition>& transition);
    // The initial play button's tag in the mini player: the screen keeps it out of a popover's
    // touchable views.
    static constexpr int64_t kMiniPlayerPlayButtonTag = 42;
    void willBeginAppearanceTransition(const std::shared_ptr<OVViewControllerTransition>& transition) override;
    void didEndAppearanceTransition(const std::shared_ptr<OVViewControllerTransition>& transition) override;
    void willBeginDisappearanceTransition(const std::shared_ptr<OVViewControllerTransition>& transition) override;
    void didEndDisappearanceTransition(const std::shared_ptr<OVViewControllerTransition>& transition) override;

    // --- targets of the views (wired by loadView; public so that the wiring is plain) -----------
    void playPauseButtonTapped(const std::shared_ptr<ui::Control>& sender);
    void skipBackwardsButtonTapped(const std::shared_ptr<ui::Control>& sender);
    void skipForwardsButtonTapped(const std::shared_ptr<ui::Control>& sender);
    void settingsButtonTapped(const std::shared_ptr<ui::Control>& sender);
    void downloadButtonTapped(const std::shared_ptr<ui::Control>& sender);
    void pipButtonTapped(const std::shared_ptr<ui::Control>& sender);
    void fullScreenButtonTapped(const std::shared_ptr<ui::Control>& sender);
    void doneButtonTapped(const std::shared_ptr<ui::Control>& sender);
    void routeButtonTapped(const std::shared_ptr<ui::Control>& sender);
    void initialPlayTapped();
    void initialPlayLongPressRecognizerAction(ui::GestureRecognizer& recognizer);
    void tapGestureRecognizerAction(ui::GestureRecognizer& recognizer);
    void longPressGestureRecognizerAction(ui::GestureRecognizer& recognizer);
    void swipeGestureRecognizerAction(ui::GestureRecognizer& recognizer);
    // Keeps a control lit (a slider dragged outside itself).
    void highlightControl(const std::shared_ptr<ui::Control>& control);
    // Notices: an audio-route change (from any thread), a settings change, a cast state change.
    void audioRouteDidChange();
    void globalSettingsDidChange();
    void ovGoogleCastStateDidChange(OVGoogleCast* cast) override;
    // Makes a new off-screen volume view in place of the previous one.
    void applyVolumeViewWorkaround();

    // --- scrubbing and trick mode (OVVideoOverlayControllerScrubbing.cpp) --------------------------
    // While the scrubber is dragged the player pauses, each step asks for a preview picture, a
    // finger resting over a local file seeks there, and the release seeks to the last preview's
    // time when that lies within kPreviewSeekWindow of the release (accurately), else to the
    // release (fast); the paused state comes back once that seek finished (OVScrubSession, shared
    // with the footer mini player). The trick-mode bar
    // replaces the bottom controls during a long press on play/pause: the speed view under the
    // finger (its hit area reaching kTrickModeHitExtension below it) sets the speed.
    static constexpr double kPreviewSeekWindow = OVScrubSession::kPreviewSnapDistance;
    static constexpr double kTrickModeHitExtension = 40.0;
    static constexpr double kTrickModeAllowableMovement = 100.0;
    // The preview stands above the label stack on a tablet outside the mini player.
    void updateScrubbingForPosition(float position) override;
    void pauseLongPressRecognizerAction(ui::GestureRecognizer& recognizer);
    const std::shared_ptr<ui::ImageView>& trickModeHighlightedView() const { return trickModeHighlightedView_; }

    // --- gesture-recognizer delegate ------------------------------------------------------------
    bool gestureRecognizerShouldReceiveTouch(ui::GestureRecognizer& recognizer, ui::Touch& touch) override;
    bool gestureRecognizerShouldBegin(ui::GestureRecognizer& recognizer) override;
    bool gestureRecognizerShouldBeRequiredToFailBy(ui::GestureRecognizer& recognizer, ui::GestureRecognizer& other) override;

    // --- the controller framework ---------------------------------------------------------------
    void loadView() override;
    void viewDidUnload() override;
    void layoutSubviews() override;
    void willAnimateRotationToInterfaceOrientation(int32_t orientation, double duration) override;

    // --- style properties (set by the stylesheet; none or 0 until it sets them) -----------------
    using OptionalColor = std::optional<gfx::Color>;
    const OptionalColor& gradientStartColor() const { return gradientStartColor_; }
    void setGradientStartColor(OptionalColor v) { gradientStartColor_ = v; }
    const OptionalColor& gradientEndColor() const { return gradientEndColor_; }
    void setGradientEndColor(OptionalColor v) { gradientEndColor_ = v; }
    double gradientExtraHeight() const { return gradientExtraHeight_; }
    void setGradientExtraHeight(double v) { gradientExtraHeight_ = v; }
    const OptionalColor& overlayColor() const { return overlayColor_; }
    void setOverlayColor(OptionalColor v) { overlayColor_ = v; }
    double topBarHeightRegular() const { return topBarHeightRegular_; }
    void setTopBarHeightRegular(double v) { topBarHeightRegular_ = v; }
    double topBarHeightMini() const { return topBarHeightMini_; }
    void setTopBarHeightMini(double v) { topBarHeightMini_ = v; }
    double bottomBarHeightRegular() const { return bottomBarHeightRegular_; }
    void setBottomBarHeightRegular(double v) { bottomBarHeightRegular_ = v; }
    double bottomBarHeightMini() const { return bottomBarHeightMini_; }
    void setBottomBarHeightMini(double v) { bottomBarHeightMini_ = v; }
    const OptionalColor& trickModeSelectionBackgroundColor() const { return trickModeSelectionBackgroundColor_; }
    void setTrickModeSelectionBackgroundColor(OptionalColor v) { trickModeSelectionBackgroundColor_ = v; }
    double trickModeButtonWidth() const { return trickModeButtonWidth_; }
    void setTrickModeButtonWidth(double v) { trickModeButtonWidth_ = v; }
    double scrubberSideMargin() const { return scrubberSideMargin_; }
    void setScrubberSideMargin(double v) { scrubberSideMargin_ = v; }
    double scrubberHeight() const { return scrubberHeight_; }
    void setScrubberHeight(double v) { scrubberHeight_ = v; }
    double topBarRightMargin() const { return topBarRightMargin_; }
    void setTopBarRightMargin(double v) { topBarRightMargin_ = v; }

    // --- state (read access for the screen and tests) ------------------------------------------
    bool controlsVisible() const { return controlsVisible_; }
    bool miniPlayer() const { return miniPlayer_; }
    bool miniPlayerTransition() const { return miniPlayerTransition_; }
    bool settingsOverlayVisible() const { return settingsOverlayVisible_; }
    bool paused() const { return paused_; }
    float lastDuration() const { return lastDuration_; }
    const std::shared_ptr<OVLayout>& layout() const { return layout_; }
    // Drops the kept layout rules: the next layout pass builds them anew.
    void dropLayout();
    bool lastLayoutWasFullScreen() const { return lastLayoutWasFullScreen_; }
    bool lastLayoutWasForMiniPlayer() const { return lastLayoutWasForMiniPlayer_; }
    // The global settings, fetched on first use after each settings change.
    std::shared_ptr<OVGlobalSettings> globalSettings();
    // The ancestor of the view whose superview is the window (the view itself without one).
    std::shared_ptr<ui::View> outermostContainerView();
    // The initial play screen is on screen (not hidden, alpha not 0).
    bool initialPlayScreenShown() const;
    // The last sheet of the initial play button's long press.
    const std::shared_ptr<OVActionSheet>& initialPlaySheet() const { return initialPlaySheet_; }

    // --- views (built by loadView; empty where the device has none) ----------------------------
    const std::shared_ptr<ui::TapGestureRecognizer>& tapGestureRecognizer() const { return tapGestureRecognizer_; }
    const std::shared_ptr<OVVideoOverlayControllerSwipeGestureRecognizer>& swipeLeftRecognizer() const { return swipeLeftRecognizer_; }
    const std::shared_ptr<OVVideoOverlayControllerSwipeGestureRecognizer>& swipeRightRecognizer() const { return swipeRightRecognizer_; }
    const std::shared_ptr<ui::LongPressGestureRecognizer>& videoLongPressRecognizer() const { return videoLongPressRecognizer_; }
    const std::shared_ptr<ui::LongPressGestureRecognizer>& pauseLongPressRecognizer() const { return pauseLongPressRecognizer_; }
    const std::shared_ptr<ui::View>& initialContainer() const { return initialContainer_; }
    const std::shared_ptr<OVLinearGradientView>& initialTopGradient() const { return initialTopGradient_; }
    const std::shared_ptr<OVLinearGradientView>& initialBottomGradient() const { return initialBottomGradient_; }
    const std::shared_ptr<ui::Button>& initialPlayButton() const { return initialPlayButton_; }
    const std::shared_ptr<ui::View>& initialBottomContainer() const { return initialBottomContainer_; }
    const std::shared_ptr<OVVideoOverlayButton>& initialSettingsButton() const { return initialSettingsButton_; }
    const std::shared_ptr<OVVideoOverlayButton>& initialDownloadButton() const { return initialDownloadButton_; }
    const std::shared_ptr<OVVideoOverlayButton>& initialPiPButton() const { return initialPiPButton_; }
    const std::shared_ptr<OVGoogleCastButton>& initialGoogleCastButton() const { return initialGoogleCastButton_; }
    const std::shared_ptr<OVDynamicLabel>& initialFileNameLabel() const { return initialFileNameLabel_; }
    const std::shared_ptr<ui::Button>& initialDoneButton() const { return initialDoneButton_; }
    const std::shared_ptr<ui::Control>& topContainer() const { return topContainer_; }
    const std::shared_ptr<OVLinearGradientView>& topGradient() const { return topGradient_; }
    const std::shared_ptr<ui::View>& bottomContainer() const { return bottomContainer_; }
    const std::shared_ptr<OVVideoOverlayBufferingIndicator>& bufferingIndicator() const { return bufferingIndicator_; }
    const std::shared_ptr<ui::View>& bottomRegularControlsContainer() const { return bottomRegularControlsContainer_; }
    const std::shared_ptr<ui::View>& bottomTrickModeContainer() const { return bottomTrickModeContainer_; }
    const std::shared_ptr<OVVideoOverlayButton>& fullScreenButton() const { return fullScreenButton_; }
    const std::shared_ptr<OVDynamicLabel>& miniPlayerRouteLabel() const { return miniPlayerRouteLabel_; }
    const std::shared_ptr<OVVideoOverlayButton>& pipButton() const { return pipButton_; }
    const std::shared_ptr<OVVideoOverlayButton>& downloadButton() const { return downloadButton_; }
    const std::shared_ptr<OVVideoOverlayButton>& settingsButton() const { return settingsButton_; }
    const std::shared_ptr<OVVideoOverlayButton>& playPauseButton() const { return playPauseButton_; }
    const std::shared_ptr<OVVideoOverlayButton>& skipBackwardsButton() const { return skipBackwardsButton_; }
    const std::shared_ptr<OVVideoOverlayButton>& skipForwardsButton() const { return skipForwardsButton_; }
    const std::shared_ptr<OVVideoOverlayLabelStack>& labelStack() const { return labelStack_; }
    const std::shared_ptr<ui::Button>& doneButton() const { return doneButton_; }
    const std::shared_ptr<ui::Label>& currentTimeLabel() const { return currentTimeLabel_; }
    const std::shared_ptr<ui::Label>& remainingTimeLabel() const { return remainingTimeLabel_; }
    const std::shared_ptr<OVScrubber>& scrubber() const { return scrubber_; }
    const std::shared_ptr<OVVideoOverlayVolumeView>& volumeView() const { return volumeView_; }
    const std::shared_ptr<OVGoogleCastButton>& googleCastButton() const { return googleCastButton_; }
    const std::shared_ptr<OVGoogleCastVolumeView>& googleCastVolume() const { return googleCastVolume_; }
    const std::vector<std::shared_ptr<ui::ImageView>>& fastForwardViews() const { return fastForwardViews_; }
    const std::vector<std::shared_ptr<ui::ImageView>>& rewindViews() const { return rewindViews_; }
    const std::vector<std::shared_ptr<ui::ImageView>>& allTrickModeViews() const { return allTrickModeViews_; }
    const std::shared_ptr<av::VolumeView>& hideSystemVolumeViewWorkaround() const { return hideSystemVolumeViewWorkaround_; }
    // The playback manager's player.
    std::shared_ptr<OVPlayer> player() const;

private:
    std::shared_ptr<Orvane_OVItem> currentItem();
    std::shared_ptr<OVVideoOverlayController> self() { return sharedAs<OVVideoOverlayController>(); }
    void updateRouteName();
    void setRouteName(const std::optional<std::string>& name);
    void startPlayback(bool fromBeginning);
    void scheduledHideControls();
    void setStatusBar(int32_t preference, bool animated);
    std::shared_ptr<ui::ImageView> addTrickModeViewWithImage(std::shared_ptr<const gfx::Image> image);
    // Scrubbing: the hint hooks (nothing shows a hint yet) and the end of a scrub.
    void showScrubbingHint() {}
    void hideScrubbingHint() {}
    // The scrub's steps with the player; the overlay's part around them: the hint, the time
    // labels, and hiding the controls after a release.
    std::shared_ptr<OVScrubSession> makeScrubSession() override;
    void scrubbingDidBegin() override;
    void scrubberDidMove(float position) override;
    void scrubbingDidEnd() override;
    void scrubbingWasCancelled() override;
    void trickModeHighlight(const std::shared_ptr<ui::ImageView>& view);
    void removeObservers();
    // Layout: the three rule lists and the per-pass steps of the controls layout.
    void buildTapToPlayLayout(bool mini, double T, double B, double Bh, double S);
    void buildControlsLayout(bool full, bool mini, double T, double B, double Bh, double S);
    void buildHiddenControlsLayout();
    void addIndicatorSize(OVLayoutBuilder& b);
    void performControlsLayoutPass(bool full, bool mini);

    std::weak_ptr<OVVideoView> videoView_;
    std::weak_ptr<OVVideoOverlayControllerDelegate> delegate_;

    // State.
    bool controlsVisible_ = false;
    bool miniPlayer_ = false;
    bool miniPlayerTransition_ = false;
    bool settingsOverlayVisible_ = false;
    bool paused_ = false;
    bool requireTapToPlay_ = false;
    float lastDuration_ = 0;
    std::shared_ptr<OVGlobalSettings> cachedGlobalSettings_;
    std::shared_ptr<OVLayout> layout_;
    bool lastLayoutWasFullScreen_ = false;
    bool lastLayoutWasForMiniPlayer_ = false;
    bool builtForPhone_ = false;
    // The time labels' placeholder texts with their fonts and measured widths (elapsed, remaining).
    struct PlaceholderWidth {
        std::string text;
        gfx::Font font;
        double width = 0;
    };
    PlaceholderWidth timePlaceholderWidths_[2];
    struct IndicatorSize {
        bool valid = false;
        std::string text;
        gfx::Font font;
        gfx::Size padding;
        gfx::Size size;
    };
    IndicatorSize indicatorSize_;
    std::shared_ptr<OVActionSheet> initialPlaySheet_;
    std::vector<uint64_t> notificationTokens_;
    bool castDelegateAdded_ = false;

    // Style properties.
    OptionalColor gradientStartColor_, gradientEndColor_, overlayColor_, trickModeSelectionBackgroundColor_;
    double gradientExtraHeight_ = 0, topBarHeightRegular_ = 0, topBarHeightMini_ = 0, bottomBarHeightRegular_ = 0,
           bottomBarHeightMini_ = 0, trickModeButtonWidth_ = 0, scrubberSideMargin_ = 0, scrubberHeight_ = 0,
           topBarRightMargin_ = 0;

    // Views.
    std::shared_ptr<ui::TapGestureRecognizer> tapGestureRecognizer_;
    std::shared_ptr<OVVideoOverlayControllerSwipeGestureRecognizer> swipeLeftRecognizer_, swipeRightRecognizer_;
    std::shared_ptr<ui::LongPressGestureRecognizer> videoLongPressRecognizer_, pauseLongPressRecognizer_;
    std::shared_ptr<ui::View> initialContainer_;
    std::shared_ptr<OVLinearGradientView> initialTopGradient_, initialBottomGradient_;
    std::shared_ptr<ui::Button> initialPlayButton_;
    std::shared_ptr<ui::View> initialBottomContainer_;
    std::shared_ptr<OVVideoOverlayButton> initialSettingsButton_, initialDownloadButton_, initialPiPButton_;
    std::shared_ptr<OVGoogleCastButton> initialGoogleCastButton_;
    std::shared_ptr<OVDynamicLabel> initialFileNameLabel_;
    std::shared_ptr<ui::Button> initialDoneButton_;
    std::shared_ptr<ui::Control> topContainer_;
    std::shared_ptr<OVLinearGradientView> topGradient_;
    std::shared_ptr<ui::View> bottomContainer_;
    std::shared_ptr<OVVideoOverlayBufferingIndicator> bufferingIndicator_;
    std::shared_ptr<ui::View> bottomRegularControlsContainer_, bottomTrickModeContainer_;
    std::shared_ptr<OVVideoOverlayButton> fullScreenButton_;
    std::shared_ptr<OVDynamicLabel> miniPlayerRouteLabel_;
    std::shared_ptr<OVVideoOverlayButton> pipButton_, downloadButton_, settingsButton_, playPauseButton_,
        skipBackwardsButton_, skipForwardsButton_;
    std::shared_ptr<OVVideoOverlayLabelStack> labelStack_;
    std::shared_ptr<ui::Button> doneButton_;
    std::shared_ptr<ui::Label> currentTimeLabel_, remainingTimeLabel_;
    std::shared_ptr<OVScrubber> scrubber_;
    std::shared_ptr<OVVideoOverlayVolumeView> volumeView_;
    std::shared_ptr<OVGoogleCastButton> googleCastButton_;
    std::shared_ptr<OVGoogleCastVolumeView> googleCastVolume_;
    std::vector<std::shared_ptr<ui::ImageView>> fastForwardViews_, rewindViews_, allTrickModeViews_;
    std::shared_ptr<ui::ImageView> trickModeHighlightedView_;
    std::shared_ptr<av::VolumeView> hideSystemVolumeViewWorkaround_;
};
