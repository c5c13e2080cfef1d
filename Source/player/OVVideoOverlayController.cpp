/*
 * Builds and runs the controls that lie over the video: a start screen, a top and a bottom bar,
 * and the buffering indicator. loadView makes the views, and update copies the player's state into
 * them. layoutSubviews picks one of three sets of rules, for the start screen, the shown controls
 * or the hidden ones, and keeps it in layout_ until dropLayout throws it away, so a change in what
 * the rules depend on must drop them and ask for a layout. Touches and closed popovers restart the
 * auto-hide timer, and the buttons act on the shared player or call the delegate.
 */
#include "Source/player/OVVideoOverlayController.h"

#include "Platform/Foundation/Console.h"
#include "Platform/Foundation/LifeCycle.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Media/AudioSession.h"
#include "Platform/Media/PictureInPicture.h"
#include "Platform/Media/PlayerItem.h"
#include "Platform/Media/VolumeView.h"
#include "Platform/UI/Button.h"
#include "Platform/UI/Control.h"
#include "Platform/UI/ImageView.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/Layer.h"
#include "Platform/UI/Slider.h"
#include "Platform/UI/Styler.h"
#include "Platform/UI/Touch.h"
#include "Platform/UI/View.h"
#include "Platform/UI/Window.h"
#include "Source/core/OVExecution.h"
#include "Source/core/OVImageAdditions.h"
#include "Source/core/OVStringAdditions.h"
#include "Source/core/OVStyleClasses.h"
#include "Source/core/OVStyleProperties.h"
#include "Source/core/OVViewAdditions.h"
#include "Source/media/OVGlobalSettings.h"
#include "Source/media/OVLastPositionManager.h"
#include "Source/media/Orvane_OVItem.h"
#include "Source/playback/OVGoogleCast.h"
#include "Source/playback/OVPlaybackManager.h"
#include "Source/playback/OVPlayer.h"
#include "Source/playback/OVPlayerItem.h"
#include "Source/player/OVGoogleCastButton.h"
#include "Source/player/OVGoogleCastVolumeView.h"
#include "Source/player/OVScrubber.h"
#include "Source/player/OVVideoOverlayBufferingIndicator.h"
#include "Source/player/OVVideoOverlayButton.h"
#include "Source/player/OVVideoOverlayControllerSwipeGestureRecognizer.h"
#include "Source/player/OVVideoOverlayLabelStack.h"
#include "Source/player/OVVideoOverlayVolumeView.h"
#include "Source/player/OVVideoView.h"
#include "Source/ui-framework/OVActionSheet.h"
#include "Source/ui-framework/OVDynamicLabel.h"
#include "Source/ui-framework/OVLayout.h"
#include "Source/ui-framework/OVLayoutBuilder.h"
#include "Source/ui-framework/OVLayoutRect.h"
#include "Source/ui-framework/OVLayoutState.h"
#include "Source/ui-framework/OVLinearGradientView.h"
#include "Source/ui-framework/OVStatusBarManager.h"
#include "Source/widgets/OVStyleKit.h"

#include <cfloat>
#include <cmath>
#include <limits>
#include <mutex>

namespace {

// Names the delayed auto-hide call. Scheduling and cancelling must use the same name, or an older
// timer would survive and hide the controls too early.
constexpr const char* kHideAction = "scheduledHideControls";
// Lower bound for the width of the bars' buttons; their height in the bottom bar still follows the
// bar.
constexpr double kMinimumButtonSize = 48;
// Room left above the top bar and the Done button in the regular layouts; the mini player's
// layouts use 0 instead.
constexpr double kStatusBarAllowance = 20;
constexpr double kLabelStackHeight = 200;
// Upper bound for the width of the volume view and of the cast volume view alike.
constexpr double kVolumeMaximumWidth = 250;
// Compared with >, so a volume view exactly 150 wide still has its slider made transparent.
constexpr double kVolumeSliderMinimumWidth = 150;
// Compared with >=, so a cast volume view 105 wide is shown and one 104 wide is transparent.
constexpr double kCastVolumeMinimumWidth = 105;
constexpr double kCastVolumeGap = 10;
// Below this width a tablet's regular bottom bar gives up its skip buttons and moves the play
// button beside the settings button (see performControlsLayoutPass).
constexpr double kNarrowTabletWidth = 412;

// The player reports an unknown duration as NaN (and nothing plays as 0): every duration that
// is not a finite positive number counts as none.
double usableDuration(double duration) { return std::isfinite(duration) && duration > 0 ? duration : 0; }

void registerStyleProperties()
{
    // The properties are registered under class names and serve every controller, so the first one
    // made registers them for the later ones. call_once also makes a second thread wait until the
    // registration is complete.
    static std::once_flag once;
    std::call_once(once, [] {
        ovRegisterStyleClasses();
        using C = OVVideoOverlayController;
        using ColorSetter = void (C::*)(std::optional<gfx::Color>);
        const std::pair<const char*, ColorSetter> colors[] = {
            {"gradientStartColor", &C::setGradientStartColor},
            {"gradientEndColor", &C::setGradientEndColor},
            {"overlayColor", &C::setOverlayColor},
            {"trickModeSelectionBackgroundColor", &C::setTrickModeSelectionBackgroundColor},
        };
        for (const auto& [name, setter] : colors) ovRegisterColorStyle("OVVideoOverlayController", name, setter);
        using SizeSetter = void (C::*)(double);
        const std::pair<const char*, SizeSetter> sizes[] = {
            {"gradientExtraHeight", &C::setGradientExtraHeight},
            {"topBarHeightRegular", &C::setTopBarHeightRegular},
            {"topBarHeightMini", &C::setTopBarHeightMini},
            {"bottomBarHeightRegular", &C::setBottomBarHeightRegular},
            {"bottomBarHeightMini", &C::setBottomBarHeightMini},
            {"trickModeButtonWidth", &C::setTrickModeButtonWidth},
            {"scrubberSideMargin", &C::setScrubberSideMargin},
            {"scrubberHeight", &C::setScrubberHeight},
            {"topBarRightMargin", &C::setTopBarRightMargin},
        };
        // Sizes are lengths: a negative or non-finite one is refused.
        for (const auto& [name, setter] : sizes) ovRegisterLengthStyle("OVVideoOverlayController", name, setter);
        // The margins of the bars' own views: the text of the label stack and of the dynamic labels
        // inside their backgrounds, the volume sliders inside their views.
        ovRegisterInsetsStyle("OVVideoOverlayLabelStack", "insets", &OVVideoOverlayLabelStack::setInsets);
        ovRegisterInsetsStyle("OVDynamicLabel", "insets", &OVDynamicLabel::setInsets);
        ovRegisterLengthStyle("OVVideoOverlayVolumeView", "sliderLeftMargin", &OVVideoOverlayVolumeView::setSliderLeftMargin);
        ovRegisterLengthStyle("OVVideoOverlayVolumeView", "sliderRightMargin", &OVVideoOverlayVolumeView::setSliderRightMargin);
        ovRegisterLengthStyle("OVGoogleCastVolumeView", "sliderLeftMargin", &OVGoogleCastVolumeView::setSliderLeftMargin);
        ovRegisterLengthStyle("OVGoogleCastVolumeView", "sliderRightMargin", &OVGoogleCastVolumeView::setSliderRightMargin);
        // The room around "Loading…" on its panel: lengths, so a negative or non-finite one is refused.
        ui::style::registerTypedProperty<OVVideoOverlayBufferingIndicator>(
            "OVVideoOverlayBufferingIndicator", "padding",
            [](OVVideoOverlayBufferingIndicator& indicator, const ui::style::PropertyValue& v, const ui::style::SetterArguments&) {
                auto size = v.size();
                // A refused value leaves the earlier padding in place, and zero is accepted. The
                // isfinite tests are needed besides the sign tests because NaN < 0 is false and
                // would let NaN through.
                if (!size || !std::isfinite(size->width) || !std::isfinite(size->height) || size->width < 0 || size->height < 0)
                    return;
                indicator.setPadding(*size);
            });
    });
}

// The label's text with a format's "%@" replaced by the text as it is (never read as a format).
std::string formatWithText(const std::string& format, const std::string& text)
{
    // The first "%@" alone is replaced, and a format without one comes back unchanged, without the
    // text. For "On %@" and "TV", at is 3, and the parts are "On ", "TV" and the rest from
    // position 5, which is empty. Position 5 equals the length there, which substr still allows.
    const auto at = format.find("%@");
    if (at == std::string::npos) return format;
    return format.substr(0, at) + text + format.substr(at + 2);
}

}  // namespace

// --- creation --------------------------------------------------------------------------------------

OVVideoOverlayController::OVVideoOverlayController()
{
    // Done here because the controller and its views are styled in loadView, and the properties
    // must be known by then.
    registerStyleProperties();
}

OVVideoOverlayController::~OVVideoOverlayController()
{
    // The controller may go without its view being unloaded: its observers go with it.
    removeObservers();
}

// Runs from the destructor, from viewDidUnload and at the end of loadView, so it has to bear being
// called twice in a row: the token list is emptied after the removal, and a second call finds
// nothing to remove.
void OVVideoOverlayController::removeObservers()
{
    auto& center = fnd::NotificationCenter::defaultCenter();
    for (auto token : notificationTokens_) center.remove(token);
    notificationTokens_.clear();
    // Goes by the raw pointer, since a shared pointer to the controller can no longer be made
    // while its destructor runs.
    fnd::cancelPreviousPerforms(this, kHideAction);
}

std::shared_ptr<OVPlayer> OVVideoOverlayController::player() const { return OVPlaybackManager::instance()->player(); }

// Asked of the delegate on each call and not kept, so the answer follows the delegate's own state.
// It is null when there is no delegate.
std::shared_ptr<Orvane_OVItem> OVVideoOverlayController::currentItem()
{
    auto d = delegate();
    return d ? d->videoOverlayControllerGetCurrentItem(*this) : nullptr;
}

// Read on first use and kept until globalSettingsDidChange clears it, because the swipe check in
// gestureRecognizerShouldReceiveTouch asks for it touch by touch. A null result is not remembered:
// the next call asks again.
std::shared_ptr<OVGlobalSettings> OVVideoOverlayController::globalSettings()
{
    if (!cachedGlobalSettings_) cachedGlobalSettings_ = OVGlobalSettings::settings();
    return cachedGlobalSettings_;
}

// Drops the kept settings without reading new ones, so several changes in a row cost one read at
// most, on the next use.
void OVVideoOverlayController::globalSettingsDidChange() { cachedGlobalSettings_ = nullptr; }

// Walks up to the ancestor that sits directly in the window. With a window holding A, A holding B
// and B holding the view, the walk passes the view and B and returns A. For a view outside a
// window no parent can match, the loop runs out, and the view itself is the answer; without a
// loaded view it is null.
std::shared_ptr<ui::View> OVVideoOverlayController::outermostContainerView()
{
    auto v = isViewLoaded() ? view() : nullptr;
    if (!v) return nullptr;
    for (auto current = v; current; current = current->superview()) {
        auto parent = current->superview();
        if (parent && parent.get() == static_cast<ui::View*>(current->window())) return current;
    }
    return v;
}

// On phones the mini player shows no bars: showControlsAnimated turns back when this is false.
bool OVVideoOverlayController::allowsControlsForMiniPlayer() const { return isIPad(); }

bool OVVideoOverlayController::pictureInPictureSupported() { return av::PictureInPictureController::isPictureInPictureSupported(); }

// Transparency counts as well as the hidden flag. While the settings are open on a phone the start
// screen is faded to 0 but not hidden, and must not count as shown.
bool OVVideoOverlayController::initialPlayScreenShown() const
{
    return initialContainer_ && !initialContainer_->isHidden() && initialContainer_->alpha() != 0;
}

// Throws the rules away and nothing more. The next layoutSubviews builds new ones, so a caller
// outside a layout pass also has to mark the view with setNeedsLayout.
void OVVideoOverlayController::dropLayout() { layout_ = nullptr; }

void OVVideoOverlayController::setStatusBar(int32_t preference, bool animated)
{
    OVStatusBarManager::instance()->setStatusBarPreference(preference, animated);
}

// --- the view tree ---------------------------------------------------------------------------------

void OVVideoOverlayController::loadView()
{
    // The closures made below hold the controller weakly. It owns the views and recognizers that
    // store them, so a strong pointer in one of them would close a cycle and keep the controller
    // alive for good.
    std::weak_ptr<OVVideoOverlayController> weakSelf = self();
    auto root = std::make_shared<ui::View>(gfx::Rect{});
    setView(root);
    // Through the framework's getter: the one-time set-up styles the controller first, so every
    // style property read below holds the stylesheet's value.
    view()->setClipsToBounds(true);
    const bool phone = isIPhone();
    const bool pad = !phone;
    // The layout follows the views built here, whatever the device says later.
    builtForPhone_ = phone;
    std::weak_ptr<ui::GestureRecognizerDelegate> weakDelegate = weakSelf;

    // Recognizers.
    tapGestureRecognizer_ = std::make_shared<ui::TapGestureRecognizer>();
    tapGestureRecognizer_->addTarget([weakSelf](ui::GestureRecognizer& r) {
        if (auto s = weakSelf.lock()) s->tapGestureRecognizerAction(r);
    });
    tapGestureRecognizer_->setDelegate(weakDelegate);
    tapGestureRecognizer_->setNumberOfTouchesRequired(1);
    root->addGestureRecognizer(tapGestureRecognizer_);

    // Notices a finger resting on the video and does no more than hold back the auto-hide while it
    // lasts (see longPressGestureRecognizerAction). Hence the unlimited movement, which lets the
    // finger wander, and the touches left uncancelled for the view beneath.
    videoLongPressRecognizer_ = std::make_shared<ui::LongPressGestureRecognizer>();
    videoLongPressRecognizer_->addTarget([weakSelf](ui::GestureRecognizer& r) {
        if (auto s = weakSelf.lock()) s->longPressGestureRecognizerAction(r);
    });
    videoLongPressRecognizer_->setDelegate(weakDelegate);
    videoLongPressRecognizer_->setAllowableMovement(std::numeric_limits<float>::max());
    videoLongPressRecognizer_->setMinimumPressDuration(0.5);
    videoLongPressRecognizer_->setCancelsTouchesInView(false);
    if (auto video = videoView()) video->addGestureRecognizer(videoLongPressRecognizer_);

    auto makeSwipe = [&](unsigned direction) {
        auto swipe = std::make_shared<OVVideoOverlayControllerSwipeGestureRecognizer>();
        swipe->addTarget([weakSelf](ui::GestureRecognizer& r) {
            if (auto s = weakSelf.lock()) s->swipeGestureRecognizerAction(r);
        });
        swipe->setDelegate(weakDelegate);
        swipe->setDirection(direction);
        root->addGestureRecognizer(swipe);
        return swipe;
    };
    // Both recognizers are stored because the delegate methods further down recognise them by
    // address and give them rules that the tap and the long press do not have.
    swipeLeftRecognizer_ = makeSwipe(ui::SwipeLeft);
    swipeRightRecognizer_ = makeSwipe(ui::SwipeRight);

    // Turns a member function into a control's callback. The control arrives as a reference and is
    // passed on as a shared pointer, because the settings and download actions hand their sender
    // to the delegate. Once the controller is gone the callback does nothing.
    auto target = [weakSelf](void (OVVideoOverlayController::*action)(const std::shared_ptr<ui::Control>&)) {
        return [weakSelf, action](ui::Control& control, const ui::Event*) {
            auto s = weakSelf.lock();
            if (!s) return;
            (s.get()->*action)(control.sharedAs<ui::Control>());
        };
    };
    // Actions fire on touch up inside: a finger that slides off the control before it lifts
    // triggers nothing.
    auto wire = [&](const std::shared_ptr<ui::Control>& control, const char* name,
                    void (OVVideoOverlayController::*action)(const std::shared_ptr<ui::Control>&)) {
        control->addTarget(self(), name, target(action), ui::Control::TouchUpInside);
    };

    // The initial play screen.
    initialContainer_ = std::make_shared<ui::View>(gfx::Rect{});
    // Added before the bars and the buffering indicator, so it lies beneath them. The bars do not
    // get in its way, because showControlsAnimated refuses to bring them up while the start screen
    // is shown.
    root->addSubview(initialContainer_);
    initialTopGradient_ = std::make_shared<OVLinearGradientView>();
    initialTopGradient_->setOrientation(OVLinearGradientView::Vertical);
    initialTopGradient_->setStartColor(gradientStartColor_);
    initialTopGradient_->setEndColor(gradientEndColor_);
    initialContainer_->addSubview(initialTopGradient_);
    if (phone) {
        initialBottomGradient_ = std::make_shared<OVLinearGradientView>();
        initialBottomGradient_->setOrientation(OVLinearGradientView::Vertical);
        // The two colours are swapped against the top gradient, so the top and bottom gradients
        // mirror each other.
        initialBottomGradient_->setStartColor(gradientEndColor_);
        initialBottomGradient_->setEndColor(gradientStartColor_);
        initialContainer_->addSubview(initialBottomGradient_);
    }
    initialPlayButton_ = ovMakeImageButton<ui::Button>(OVStyleKit::imageOfInitialPlayButtonWithHighlighted(false),
                                                       OVStyleKit::imageOfInitialPlayButtonWithHighlighted(true));
    initialPlayButton_->setAccessibilityLabel("Play");
    initialPlayButton_->addTarget(self(), "initialPlayTapped",
                                  [weakSelf](ui::Control&, const ui::Event*) {
                                      if (auto s = weakSelf.lock()) s->initialPlayTapped();
                                  },
                                  ui::Control::TouchUpInside);
    {
        // A tap on the button starts playback at once; the long press opens a sheet with the
        // choice between the beginning and the last position. The recognizer is handed to the
        // button and not stored here.
        auto press = std::make_shared<ui::LongPressGestureRecognizer>();
        press->addTarget([weakSelf](ui::GestureRecognizer& r) {
            if (auto s = weakSelf.lock()) s->initialPlayLongPressRecognizerAction(r);
        });
        initialPlayButton_->addGestureRecognizer(press);
    }
    initialContainer_->addSubview(initialPlayButton_);
    initialSettingsButton_ = ovMakeImageButton<OVVideoOverlayButton>(OVStyleKit::imageOfSettingsWithHighlighted(false),
                                                                     OVStyleKit::imageOfSettingsWithHighlighted(true));
    wire(initialSettingsButton_, "settingsButtonTapped:", &OVVideoOverlayController::settingsButtonTapped);
    initialSettingsButton_->setAccessibilityLabel("Settings");
    // The bottom container and the download and picture-in-picture buttons of the start screen
    // exist on tablets alone. On phones these members stay null, so code that uses them has to
    // test the pointer or builtForPhone_ first.
    if (pad) {
        initialBottomContainer_ = std::make_shared<ui::View>(gfx::Rect{});
        initialBottomContainer_->setBackgroundColor(overlayColor_);
        // The buttons that appear on this strip are its siblings, not its children. It has to be
        // added before them, or its background would cover them.
        initialContainer_->addSubview(initialBottomContainer_);
        initialContainer_->addSubview(initialSettingsButton_);
        initialDownloadButton_ = ovMakeImageButton<OVVideoOverlayButton>(OVStyleKit::imageOfDownloadWithHighlighted(false),
                                                                         OVStyleKit::imageOfDownloadWithHighlighted(true));
        wire(initialDownloadButton_, "downloadButtonTapped:", &OVVideoOverlayController::downloadButtonTapped);
        initialDownloadButton_->setAccessibilityLabel("Download");
        initialContainer_->addSubview(initialDownloadButton_);
        initialPiPButton_ = ovMakeImageButton<OVVideoOverlayButton>(OVStyleKit::imageOfPicutreInPictureEnterWithHighlighted(false),
                                                                    OVStyleKit::imageOfPicutreInPictureEnterWithHighlighted(true));
        // Holds its place in the row but cannot be used: no action is wired to it, and the lower
        // alpha shows that it is disabled. The button that starts picture in picture is pipButton_
        // in the bottom bar.
        initialPiPButton_->setEnabled(false);
        initialPiPButton_->setAlpha(0.7);
        // Made 0 wide where picture in picture is not offered: its picture must not spill out.
        initialPiPButton_->setClipsToBounds(true);
        initialContainer_->addSubview(initialPiPButton_);
    } else {
        initialContainer_->addSubview(initialSettingsButton_);
    }
    initialGoogleCastButton_ = OVGoogleCastButton::make();
    initialContainer_->addSubview(initialGoogleCastButton_);
    initialFileNameLabel_ = std::make_shared<OVDynamicLabel>();
    ui::style::setStyleClass(*initialFileNameLabel_, "fileName");
    initialFileNameLabel_->label()->setTextAlignment(ui::TextAlignment::Left);
    initialFileNameLabel_->label()->setLineBreakMode(ui::LineBreakMode::TruncateTail);
    initialFileNameLabel_->label()->setNumberOfLines(1);
    initialContainer_->addSubview(initialFileNameLabel_);
    initialDoneButton_ = ovMakeImageButton<ui::Button>(OVStyleKit::imageOfDoneWithHighlighted(false), OVStyleKit::imageOfDoneWithHighlighted(true));
    initialDoneButton_->setAccessibilityLabel("Done");
    wire(initialDoneButton_, "doneButtonTapped:", &OVVideoOverlayController::doneButtonTapped);
    initialContainer_->addSubview(initialDoneButton_);

    // The top bar.
    topContainer_ = std::make_shared<ui::Control>(gfx::Rect{});
    // The bars come and go by alpha. They start at 0, in step with controlsVisible_, and
    // showControlsAnimated raises them.
    topContainer_->setAlpha(0);
    root->addSubview(topContainer_);
    topGradient_ = std::make_shared<OVLinearGradientView>();
    topGradient_->setOrientation(OVLinearGradientView::Vertical);
    topGradient_->setStartColor(gradientStartColor_);
    topGradient_->setEndColor(gradientEndColor_);
    topContainer_->addSubview(topGradient_);

    // The bottom bar.
    bottomContainer_ = std::make_shared<ui::View>(gfx::Rect{});
    bottomContainer_->setAlpha(0);
    bottomContainer_->setBackgroundColor(overlayColor_);
    root->addSubview(bottomContainer_);
    bufferingIndicator_ = OVVideoOverlayBufferingIndicator::make();
    // A child of the root and not of the bottom bar, because it has to stay visible while the bars
    // are faded out.
    root->addSubview(bufferingIndicator_);
    // The bottom bar has two layers of the same size, one for the buttons and one for the speed
    // indicators. showControlsAnimated puts the first at alpha 1 and the second at 0, so the bar
    // comes up with its buttons.
    bottomRegularControlsContainer_ = std::make_shared<ui::View>(gfx::Rect{});
    bottomContainer_->addSubview(bottomRegularControlsContainer_);
    bottomTrickModeContainer_ = std::make_shared<ui::View>(gfx::Rect{});
    bottomContainer_->addSubview(bottomTrickModeContainer_);
    auto& brc = bottomRegularControlsContainer_;

    // A button of the bottom bar in the style kit's look (and its selected look, where given), wired to its action.
    using Look = decltype(&OVStyleKit::imageOfSettingsWithHighlighted);
    // The looks are functions, called with false for the plain image and true for the highlighted
    // one. With a null selectedLook the button gets no images for the selected state.
    auto addBarButton = [&](Look look, Look selectedLook, const char* name,
                            void (OVVideoOverlayController::*action)(const std::shared_ptr<ui::Control>&)) {
        auto button = ovMakeImageButton<OVVideoOverlayButton>(look(false), look(true),
                                                              selectedLook ? selectedLook(false) : nullptr,
                                                              selectedLook ? selectedLook(true) : nullptr);
        wire(button, name, action);
        brc->addSubview(button);
        return button;
    };

    if (phone) {
        fullScreenButton_ = addBarButton(&OVStyleKit::imageOfEnterFullScreenWithHighlighted,
                                         &OVStyleKit::imageOfExitFullScreenWithHighlighted, "fullScreenButtonTapped:",
                                         &OVVideoOverlayController::fullScreenButtonTapped);
        // Exists on phones alone, so setRouteName, reset, startPlayback and the layout rules test
        // it for null. It starts transparent and is faded in when playback starts in the mini
        // player.
        miniPlayerRouteLabel_ = std::make_shared<OVDynamicLabel>();
        miniPlayerRouteLabel_->setAlpha(0);
        ui::style::setStyleClass(*miniPlayerRouteLabel_, "miniPlayerRoute");
        miniPlayerRouteLabel_->setBackgroundColor(overlayColor_);
        root->addSubview(miniPlayerRouteLabel_);
    }
    if (pad) {
        pipButton_ = addBarButton(&OVStyleKit::imageOfPicutreInPictureEnterWithHighlighted, nullptr, "pipButtonTapped:",
                                  &OVVideoOverlayController::pipButtonTapped);
        pipButton_->setAccessibilityLabel("Picture in Picture");
        pipButton_->setClipsToBounds(true);
        downloadButton_ = addBarButton(&OVStyleKit::imageOfDownloadWithHighlighted, nullptr, "downloadButtonTapped:",
                                       &OVVideoOverlayController::downloadButtonTapped);
    }
    settingsButton_ = addBarButton(&OVStyleKit::imageOfSettingsWithHighlighted, nullptr, "settingsButtonTapped:",
                                   &OVVideoOverlayController::settingsButtonTapped);
    settingsButton_->setAccessibilityLabel("Settings");
    // The plain look is play and the selected look is pause. update selects the button while the
    // player runs, so the image shows what a tap will do.
    playPauseButton_ = addBarButton(&OVStyleKit::imageOfPlayButtonWithHighlighted,
                                    &OVStyleKit::imageOfPauseButtonWithHighlighted, "playPauseButtonTapped:",
                                    &OVVideoOverlayController::playPauseButtonTapped);
    playPauseButton_->setAccessibilityLabel("Play/Pause");
    // The plain look is a skip in time and the selected look a step by one frame. update switches
    // both skip buttons together, and the actions make the same distinction from the player's
    // state.
    skipBackwardsButton_ = addBarButton(&OVStyleKit::imageOfSkipBackwardsWithHighlighted,
                                        &OVStyleKit::imageOfStepBackwardsWithHighlighted, "skipBackwardsButtonTapped:",
                                        &OVVideoOverlayController::skipBackwardsButtonTapped);
    skipBackwardsButton_->setAccessibilityLabel("Skip Backwards");
    skipForwardsButton_ = addBarButton(&OVStyleKit::imageOfSkipForwardsWithHighlighted,
                                       &OVStyleKit::imageOfStepForwardsWithHighlighted, "skipForwardsButtonTapped:",
                                       &OVVideoOverlayController::skipForwardsButtonTapped);
    skipForwardsButton_->setAccessibilityLabel("Skip Forwards");

    // Label 0 holds the route line and may take as many lines as it needs; label 1 holds the
    // item's name and stops at 3. setRouteName and currentItemDidChange write to them by these
    // indexes, so the order must not change.
    labelStack_ = OVVideoOverlayLabelStack::make(gfx::Rect{}, 2);
    labelStack_->labelForIndex(0)->setNumberOfLines(0);
    ui::style::setStyleClass(*labelStack_->labelForIndex(0), "route");
    labelStack_->labelForIndex(1)->setNumberOfLines(3);
    labelStack_->setBackgroundColor(overlayColor_);
    brc->addSubview(labelStack_);

    doneButton_ = ovMakeImageButton<ui::Button>(OVStyleKit::imageOfDoneWithHighlighted(false), OVStyleKit::imageOfDoneWithHighlighted(true));
    doneButton_->setAccessibilityLabel("Done");
    wire(doneButton_, "doneButtonTapped:", &OVVideoOverlayController::doneButtonTapped);
    topContainer_->addSubview(doneButton_);
    for (auto* label : {&currentTimeLabel_, &remainingTimeLabel_}) {
        *label = std::make_shared<ui::Label>();
        ui::style::setStyleClass(**label, "time");
        (*label)->setTextAlignment(ui::TextAlignment::Center);
        topContainer_->addSubview(*label);
    }

    scrubber_ = OVScrubber::make();
    scrubber_->setDelegate(std::weak_ptr<OVScrubberDelegate>(weakSelf));
    // No duration is known yet, so there is nothing to scrub. update shows the slider as soon as
    // the duration is above 0.
    scrubber_->hideSliderAnimated(false);
    topContainer_->addSubview(scrubber_);
    scrubber_->setTrackImage(OVStyleKit::imageOfScrubberTrack());
    scrubber_->setBarImage(OVStyleKit::imageOfScrubberBar());
    scrubber_->setKnobImage(OVStyleKit::imageOfScrubberKnobWithHighlighted(false));
    scrubber_->setKnobHighlightedImage(OVStyleKit::imageOfScrubberKnobWithHighlighted(true));

    pauseLongPressRecognizer_ = std::make_shared<ui::LongPressGestureRecognizer>();
    // Cancels the button's own touch once the press is recognised; otherwise lifting the finger
    // would also count as a tap and toggle play and pause.
    pauseLongPressRecognizer_->setCancelsTouchesInView(true);
    pauseLongPressRecognizer_->setMinimumPressDuration(0.5);
    pauseLongPressRecognizer_->setAllowableMovement(kTrickModeAllowableMovement);
    pauseLongPressRecognizer_->addTarget([weakSelf](ui::GestureRecognizer& r) {
        if (auto s = weakSelf.lock()) s->pauseLongPressRecognizerAction(r);
    });
    playPauseButton_->addGestureRecognizer(pauseLongPressRecognizer_);

    // Volume and route.
    volumeView_ = OVVideoOverlayVolumeView::make();
    volumeView_->setShowsRouteButton(true);
    volumeView_->setShowsVolumeSlider(true);
    brc->addSubview(volumeView_);
    if (auto route = volumeView_->ovRouteButton())
        wire(route, "routeButtonTapped:", &OVVideoOverlayController::routeButtonTapped);
    // Counterpart of routeButtonTapped, which sets the flag on tablets when the route picker
    // opens. Without it the flag would stay set after the picker closes, and scheduledHideControls
    // would keep the controls up.
    volumeView_->setPopoverDismissBlock([weakSelf] {
        auto s = weakSelf.lock();
        if (!s) return;
        s->settingsOverlayVisible_ = false;
        s->scheduleHideControls();
    });
    volumeView_->setMinimumVolumeSliderImage(OVStyleKit::imageOfVolumeBar(), ui::Control::StateNormal);
    volumeView_->setMaximumVolumeSliderImage(OVStyleKit::imageOfVolumeTrack(), ui::Control::StateNormal);
    volumeView_->setVolumeWarningSliderImage(OVStyleKit::imageOfVolumeLimit());
    volumeView_->setVolumeThumbImage(OVStyleKit::imageOfVolumeKnobWithHighlighted(false), ui::Control::StateNormal);
    volumeView_->setVolumeThumbImage(OVStyleKit::imageOfVolumeKnobWithHighlighted(true), ui::Control::StateHighlighted);
    // The slider is made inside the volume view, so it is looked up by class. A control loses its
    // highlight when the finger is dragged off it; the action puts it back, and the knob stays lit
    // for as long as the drag goes on.
    ovTraverseSubviewsWithClass<ui::Slider>(*volumeView_, [&](ui::View& v, bool&) {
        auto& slider = static_cast<ui::Slider&>(v);
        slider.addTarget(self(), "highlightControl:", target(&OVVideoOverlayController::highlightControl),
                         ui::Control::TouchDragOutside);
        if (auto parent = slider.superview()) parent->bringSubviewToFront(&slider);
    });
    volumeView_->setRouteButtonImage(OVStyleKit::imageOfRouteSelectionWithHighlighted(false), ui::Control::StateNormal);
    volumeView_->setRouteButtonImage(OVStyleKit::imageOfRouteSelectionWithHighlighted(true), ui::Control::StateHighlighted);
    // With a mask of 0 the buttons inside are not stretched or moved by automatic resizing when
    // the layout changes the volume view's width.
    ovTraverseSubviewsWithClass<ui::Button>(*volumeView_, [](ui::View& v, bool&) { v.setAutoresizingMask(0); });

    googleCastButton_ = OVGoogleCastButton::make();
    brc->addSubview(googleCastButton_);
    googleCastVolume_ = OVGoogleCastVolumeView::make();
    googleCastVolume_->setMinimumTrackImage(OVStyleKit::imageOfVolumeBar(), ui::Control::StateNormal);
    googleCastVolume_->setMaximumTrackImage(OVStyleKit::imageOfVolumeTrack(), ui::Control::StateNormal);
    googleCastVolume_->setThumbImage(OVStyleKit::imageOfGoogleCastVolumeKnobWithHighlighted(false), ui::Control::StateNormal);
    googleCastVolume_->setThumbImage(OVStyleKit::imageOfGoogleCastVolumeKnobWithHighlighted(true), ui::Control::StateHighlighted);
    brc->addSubview(googleCastVolume_);

    // Trick-mode indicators: element i stands for speed i + 1.
    const std::shared_ptr<const gfx::Image> speeds[] = {OVStyleKit::imageOfFastForward1WithHighlighted(false),
                                                        OVStyleKit::imageOfFastForward2WithHighlighted(false),
                                                        OVStyleKit::imageOfFastForward3WithHighlighted(false)};
    // Emptied first because the lists outlive the view: if the view is loaded a second time they
    // would otherwise still hold the indicators of the old tree.
    fastForwardViews_.clear();
    rewindViews_.clear();
    for (const auto& image : speeds) fastForwardViews_.push_back(addTrickModeViewWithImage(image));
    // Rewind uses the fast-forward images mirrored left to right, in the same order, so element 1
    // is the mirrored image of speed 2.
    for (const auto& image : speeds) rewindViews_.push_back(addTrickModeViewWithImage(ovImageByFlippingHorizontally(image)));
    // Rewind comes first: elements 0 to 2 are rewind speeds 1 to 3, and elements 3 to 5 are
    // fast-forward speeds 1 to 3.
    allTrickModeViews_ = rewindViews_;
    allTrickModeViews_.insert(allTrickModeViews_.end(), fastForwardViews_.begin(), fastForwardViews_.end());

    applyVolumeViewWorkaround();
    // The labels take their fonts and colours from the stylesheet; nothing else styles a tree
    // built in code, so do it now, before the first layout measures them.
    auto& styler = ui::style::Styler::defaultStyler();
    styler.markTreeForRestyling(*root);
    styler.restyleTreeNow(*root);
    // Brings the new tree into its starting state: bars down, times and scrubber transparent,
    // start screen up. It has to come after setView, because reset without a loaded view sets its
    // flags and returns.
    reset(false);

    // Clears what an earlier load may have left, so that each notification below is observed once
    // and not once per load.
    removeObservers();
    auto& center = fnd::NotificationCenter::defaultCenter();
    notificationTokens_.push_back(center.observe(fnd::kApplicationDidBecomeActiveNotification, nullptr,
                                                 [weakSelf](const fnd::Notification&) {
                                                     if (auto s = weakSelf.lock()) s->applyVolumeViewWorkaround();
                                                 }));
    notificationTokens_.push_back(center.observe(OVGlobalSettingsDidChangeNotification, nullptr, [weakSelf](const fnd::Notification&) {
        if (auto s = weakSelf.lock()) s->globalSettingsDidChange();
    }));
    notificationTokens_.push_back(center.observe(av::kAudioSessionRouteChangeNotification, nullptr,
                                                 [weakSelf](const fnd::Notification&) {
                                                     // From the session's thread: only the hop happens here.
                                                     ovPerformBlockOnMainThread([weakSelf] {
                                                         if (auto s = weakSelf.lock()) s->audioRouteDidChange();
                                                     });
                                                 }));
    // viewDidUnload takes the controller off the list again; the two calls belong together.
    OVGoogleCast::instance()->addDelegate(std::static_pointer_cast<OVGoogleCastDelegate>(self()));
    // The notifications tell of later changes alone, so the route that is already in use has to be
    // fetched here.
    updateRouteName();
}

std::shared_ptr<ui::ImageView> OVVideoOverlayController::addTrickModeViewWithImage(std::shared_ptr<const gfx::Image> image)
{
    auto v = std::make_shared<ui::ImageView>(std::move(image));
    v->layer()->setCornerRadius(10);
    // The corner radius by itself rounds the layer's background; clipping makes it cut the image
    // too.
    v->setClipsToBounds(true);
    bottomTrickModeContainer_->addSubview(v);
    return v;
}

void OVVideoOverlayController::applyVolumeViewWorkaround()
{
    auto root = isViewLoaded() ? view() : nullptr;
    if (!root) return;
    // Only the newest one is needed: the one before leaves the tree, so that returns to the
    // active state do not pile volume views up.
    if (hideSystemVolumeViewWorkaround_) hideSystemVolumeViewWorkaround_->removeFromSuperview();
    // Lies from y -500 to -400, above the root's upper edge, where the clipping set in loadView
    // keeps it out of sight while it remains part of the tree.
    auto v = av::VolumeView::make(gfx::Rect{0, -500, 100, 100});
    v->setShowsVolumeSlider(true);
    v->setShowsRouteButton(false);
    hideSystemVolumeViewWorkaround_ = v;
    root->addSubview(v);
}

void OVVideoOverlayController::viewDidUnload()
{
    OVViewController::viewDidUnload();
    removeObservers();
    // Undoes the registration made at the end of loadView. Cast changes no longer reach the
    // controller until its view is loaded again.
    OVGoogleCast::instance()->removeDelegate(std::static_pointer_cast<OVGoogleCastDelegate>(self()));
}

// --- route line and item ---------------------------------------------------------------------------

void OVVideoOverlayController::updateRouteName()
{
    auto p = player();
    setRouteName(p ? p->routeName() : std::nullopt);
}

// Without a name the line in the label stack is emptied and the phone's label is hidden, since an
// empty label would still show its background. Before the view is loaded the name is dropped;
// loadView asks for it again through updateRouteName.
void OVVideoOverlayController::setRouteName(const std::optional<std::string>& name)
{
    if (!isViewLoaded()) return;
    const std::string text = name ? formatWithText(kPlayingOnFormat, *name) : std::string();
    if (labelStack_) labelStack_->labelForIndex(0)->setText(text);
    if (miniPlayerRouteLabel_) {
        miniPlayerRouteLabel_->label()->setText(text);
        miniPlayerRouteLabel_->setHidden(!name);
    }
    // New text changes the size of the labels but not which rules apply, so both views are marked
    // for layout and the kept rules stay.
    if (labelStack_) labelStack_->setNeedsLayout();
    view()->setNeedsLayout();
}

void OVVideoOverlayController::audioRouteDidChange()
{
    // updateRouteName changes labels and so has to run on the main thread. A call that is already
    // there, such as the one from the observer in loadView, is served at once; one from another
    // thread is passed over.
    if (fnd::RunLoop::isMainThread()) {
        updateRouteName();
        return;
    }
    std::weak_ptr<OVVideoOverlayController> weakSelf = self();
    ovPerformBlockOnMainThread([weakSelf] {
        if (auto s = weakSelf.lock()) s->updateRouteName();
    });
}

void OVVideoOverlayController::ovGoogleCastStateDidChange(OVGoogleCast*)
{
    // The cast state is written into the rules when they are built: it decides the width of the
    // start screen's cast button, where the volume view begins and which of the two volume views
    // is visible. The old rules are therefore of no use after a change.
    dropLayout();
    if (isViewLoaded()) view()->setNeedsLayout();
    updateRouteName();
}

void OVVideoOverlayController::currentItemDidChange()
{
    auto item = currentItem();
    const std::string name = item ? item->displayName() : std::string();
    const bool local = item && item->local();
    if (isViewLoaded()) {
        labelStack_->labelForIndex(1)->setText(name);
        initialFileNameLabel_->label()->setText(name);
        labelStack_->setNeedsLayout();
        // An item that is already local needs no download button. Hiding it also changes which
        // neighbour the settings button is placed against, which is one reason for the rules being
        // dropped below.
        if (downloadButton_) downloadButton_->setHidden(local);
        if (initialDownloadButton_) initialDownloadButton_->setHidden(local);
        // During a transition layoutSubviews drops the rules on each pass by itself, so nothing
        // needs to be asked for here.
        if (!miniPlayerTransition_) {
            dropLayout();
            view()->setNeedsLayout();
        }
    }
    forgetScrub();
}

// --- buttons ---------------------------------------------------------------------------------------

void OVVideoOverlayController::playPauseButtonTapped(const std::shared_ptr<ui::Control>&)
{
    // The button's look is not touched here. It follows on the next update, which reads the state
    // from the player.
    if (auto p = player()) p->setPaused(!p->paused());
}

void OVVideoOverlayController::skipBackwardsButtonTapped(const std::shared_ptr<ui::Control>&)
{
    auto p = player();
    if (!p) return;
    // In pause the button steps one frame back if the item allows it, matching the look update
    // gave it. When the player runs, or cannot step, it skips in time.
    if (p->paused() && p->canStepByFrames()) {
        p->stepByFrames(-1);
        return;
    }
    const double t = p->currentTime();
    // A time that is not finite counts as 0, and the target does not go below the start: 12 s into
    // an item, a skip of 30 s gives max(0, -18) = 0.
    p->seekTo(float(std::max(0.0, (std::isfinite(t) ? t : 0) - kSkipInterval)), nullptr, true);
}

void OVVideoOverlayController::skipForwardsButtonTapped(const std::shared_ptr<ui::Control>&)
{
    auto p = player();
    if (!p) return;
    if (p->paused() && p->canStepByFrames()) {
        p->stepByFrames(1);
        return;
    }
    const double t = std::isfinite(p->currentTime()) ? p->currentTime() : 0;
    // At 80 s of a 100 s item, with a skip of 30 s and an end margin of 5 s, the target is
    // min(110, 95) = 95. In a 3 s item the inner value is -2, and the outer max brings it to 0.
    const double duration = usableDuration(p->duration());
    // Short of the end, but never before the start (an item under 5 s); without a known
    // duration the skip is the plain 30 s.
    const double target = duration > 0 ? std::max(0.0, std::min(t + kSkipInterval, duration - kSkipEndMargin)) : t + kSkipInterval;
    p->seekTo(float(target), nullptr, true);
}

void OVVideoOverlayController::fullScreenButtonTapped(const std::shared_ptr<ui::Control>&)
{
    auto d = delegate();
    if (!d) return;
    // The delegate holds the full-screen state and is asked on each tap, so the overlay has no
    // copy that could go stale.
    if (d->videoOverlayControllerIsFullScreen(*this))
        d->videoOverlayControllerExitFullScreen(*this);
    else
        d->videoOverlayControllerEnterFullScreen(*this);
}

void OVVideoOverlayController::pipButtonTapped(const std::shared_ptr<ui::Control>&)
{
    if (auto d = delegate()) d->videoOverlayStartPictureInPicture(*this);
}

void OVVideoOverlayController::doneButtonTapped(const std::shared_ptr<ui::Control>&)
{
    auto d = delegate();
    if (!d) return;
    if (settingsOverlayVisible_) d->videoOverlayControllerRequestPopoverHide(*this);
    d->videoOverlayControllerQuitPlayback(*this);
}

void OVVideoOverlayController::settingsButtonTapped(const std::shared_ptr<ui::Control>& sender)
{
    const bool phone = isIPhone();
    std::weak_ptr<OVVideoOverlayController> weakSelf = self();
    // On a phone whatever is showing makes way for the settings: the controls if playback has
    // started, otherwise the start screen. done brings the same one back. On a tablet nothing is
    // faded and the settings appear beside the controls.
    if (phone) {
        // A hidden start screen means that playback has begun. While the settings cover it, it is
        // transparent but not hidden, so done can make the same test and get the right answer.
        if (initialContainer_->isHidden()) {
            hideControlsAnimated(true);
        } else {
            auto container = initialContainer_;
            ui::View::animate(kFadeDuration, [container] { container->setAlpha(0); });
            setStatusBar(StatusBarHidden, true);
        }
    }
    settingsOverlayVisible_ = true;
    // Guards against the delegate calling done twice. Copies of the closure share the one flag
    // through the pointer, so the first call acts and a late second one cannot clear
    // settingsOverlayVisible_ for an overlay opened since.
    auto ran = std::make_shared<bool>(false);
    auto done = [weakSelf, phone, ran] {
        if (*ran) return;
        *ran = true;
        auto s = weakSelf.lock();
        if (!s) return;
        // Cleared before the controls are brought back, because on phones showControlsAnimated
        // returns at once while the flag is set.
        s->settingsOverlayVisible_ = false;
        if (phone) {
            if (s->initialContainer_->isHidden()) {
                s->showControlsAnimated(true);
            } else {
                auto container = s->initialContainer_;
                ui::View::animate(kFadeDuration, [container] { container->setAlpha(1); });
                s->setStatusBar(s->statusBarPreference(), true);
            }
        }
        s->scheduleHideControls();
    };
    if (auto d = delegate()) d->videoOverlayControllerShowSettingsOverlayFromView(*this, sender, done);
}

void OVVideoOverlayController::downloadButtonTapped(const std::shared_ptr<ui::Control>& sender)
{
    // While the flag is set a timer that runs out leaves the controls up, so the button behind the
    // popover does not disappear.
    settingsOverlayVisible_ = true;
    std::weak_ptr<OVVideoOverlayController> weakSelf = self();
    auto ran = std::make_shared<bool>(false);
    auto done = [weakSelf, ran] {
        if (*ran) return;
        *ran = true;
        if (auto s = weakSelf.lock()) {
            s->settingsOverlayVisible_ = false;
            // A timer that ran out while the popover was open did nothing and was not set again,
            // so a new one has to be started or the controls would stay.
            s->scheduleHideControls();
        }
    };
    if (auto d = delegate()) d->videoOverlayControllerShowDownloadPopoverFromView(*this, sender, done);
}

void OVVideoOverlayController::routeButtonTapped(const std::shared_ptr<ui::Control>&)
{
    // Closes a popover the delegate may still have open, before the route picker comes up.
    if (auto d = delegate()) d->videoOverlayControllerRequestPopoverHide(*this);
    // On tablets the route picker opens as a popover; its dismissal clears the flag.
    if (isIPad()) settingsOverlayVisible_ = true;
    scheduleHideControls();
}

void OVVideoOverlayController::highlightControl(const std::shared_ptr<ui::Control>& control)
{
    if (control) control->setHighlighted(true);
}

// --- the player ------------------------------------------------------------------------------------

void OVVideoOverlayController::update()
{
    if (!isViewLoaded()) return;
    auto p = player();
    // Followed even while paused_ is set, as this comes before the check below. Without a current
    // item the indicator keeps its last state until reset turns it off.
    if (p && p->currentItem()) bufferingIndicator_->setBuffering(p->buffering(), true);
    if (p && p->externalPlaybackActive()) {
        // No frame is ever shown here during external playback: a ready item counts as content.
        auto item = p->currentItem();
        auto platformItem = item ? item->playerItem() : nullptr;
        // An item without a platform item behind it counts as ready; one that has a platform item
        // must have reached ReadyToPlay.
        if (item && (!platformItem || platformItem->status() == av::PlayerItemStatus::ReadyToPlay))
            videoContentBecameAvailable();
    }
    // While the overlay is paused the buttons, the scrubber and the times keep what they last
    // showed. The check has to follow the external playback block, which can clear the flag
    // through videoContentBecameAvailable.
    if (paused_) return;
    const float duration = p ? float(usableDuration(p->duration())) : 0.0f;
    // A new duration can change the width reserved for the time labels, hence the layout.
    // usableDuration has turned NaN into 0 by now; a NaN would differ from itself and ask for a
    // layout on each update.
    if (duration != lastDuration_) {
        view()->setNeedsLayout();
        lastDuration_ = duration;
    }
    // During a scrub the state from before it counts, so the button does not change its look if
    // the player is held for the scrub. Without a player the overlay counts as paused.
    const bool effectivelyPaused = scrubbing() ? pausedBeforeScrubbing() : (!p || p->paused());
    const bool frameSteps = effectivelyPaused && p && p->canStepByFrames();
    playPauseButton_->setSelected(!effectivelyPaused);
    skipBackwardsButton_->setSelected(frameSteps);
    skipForwardsButton_->setSelected(frameSteps);
    const float now = p ? p->currentTime() : 0.0f;
    // An unknown duration leaves nothing to scale the slider by, so it is hidden. During a mini
    // player transition the scrubber is neither shown nor moved.
    if (duration == 0) {
        scrubber_->hideSliderAnimated(true);
    } else if (!miniPlayerTransition_) {
        scrubber_->showSliderAnimated(true);
        // The maximum goes first, as the position has a meaning only against it and the last item
        // may have had another length.
        scrubber_->setMaxPosition(duration);
        scrubber_->setPosition(std::isfinite(now) ? now : 0.0f);
    }
    // While the knob is dragged the labels are left alone; the player's own time would overwrite
    // the time under the finger.
    if (!scrubber_->tracking()) updateTime(std::isfinite(now) ? now : 0.0);
    // Controls that may not be hidden are brought up by themselves, for example when external
    // playback begins while they are down. The test of controlsVisible_ matters: without it each
    // update would call showControlsAnimated and restart the timer.
    if (!miniPlayerTransition_ && !canHideControls() && !controlsVisible_) showControlsAnimated(true);
}

void OVVideoOverlayController::updateTime(double seconds)
{
    if (paused_ || !isViewLoaded()) return;
    auto p = player();
    const double duration = p ? usableDuration(p->duration()) : 0;
    // With no known duration both labels are emptied, as neither a remaining time nor a fixed
    // width for them could be given.
    if (duration == 0) {
        currentTimeLabel_->setText("");
        remainingTimeLabel_->setText("");
        return;
    }
    const double t = std::isfinite(seconds) ? seconds : 0;
    // At 40 s of 100 s the first label stands for 40 s and the second for 60 s with a minus sign;
    // at 103 s of 100 s the second stands at 0.
    currentTimeLabel_->setText(ovStringWithDuration(float(t)));
    // Past the end the remaining time stays at zero rather than turning negative.
    remainingTimeLabel_->setText("-" + ovStringWithDuration(float(std::max(0.0, duration - t))));
}

void OVVideoOverlayController::videoContentBecameAvailable()
{
    // reset makes the two labels and the scrubber transparent together, so the alpha of one stands
    // for the three. They fade in with the first content, and later calls skip the animation.
    if (isViewLoaded() && currentTimeLabel_->alpha() == 0) {
        auto a = currentTimeLabel_, b = remainingTimeLabel_;
        auto c = scrubber_;
        ui::View::animate(kFadeDuration, [a, b, c] {
            a->setAlpha(1);
            b->setAlpha(1);
            c->setAlpha(1);
        });
    }
    paused_ = false;
}

// Freezes what the overlay displays and leaves the player alone. videoContentBecameAvailable or
// reset lets the display run again.
void OVVideoOverlayController::pause() { paused_ = true; }

// --- the initial play screen -----------------------------------------------------------------------

void OVVideoOverlayController::setRequireTapToPlay(bool v)
{
    // The flag is kept even before the view exists; once there is a start screen it is shown or
    // hidden to match.
    requireTapToPlay_ = v;
    if (initialContainer_) initialContainer_->setHidden(!v);
}

void OVVideoOverlayController::initialPlayTapped() { startPlayback(false); }

void OVVideoOverlayController::initialPlayLongPressRecognizerAction(ui::GestureRecognizer& recognizer)
{
    // A long press goes through several states while the finger is down. Acting on Began alone
    // opens one sheet for it.
    if (recognizer.state() != ui::GestureState::Began) return;
    std::weak_ptr<OVVideoOverlayController> weakSelf = self();
    auto sheet = std::make_shared<OVActionSheet>(std::nullopt);
    sheet->addButtonWithTitle("Play from Beginning", [weakSelf] {
        if (auto s = weakSelf.lock()) s->startPlayback(true);
    });
    auto item = currentItem();
    // Resuming is offered when a last position is stored for the item. Both choices end in
    // startPlayback and differ in the flag alone.
    if (item && OVLastPositionManager::instance()->lastPosititonAvailableForItem(item)) {
        sheet->addButtonWithTitle("Resume Playback", [weakSelf] {
            if (auto s = weakSelf.lock()) s->startPlayback(false);
        });
    }
    // The index returned for the new button is what marks it as the cancel button, so the line
    // stays right whether two or three buttons are on the sheet.
    sheet->setCancelButtonIndex(sheet->addButtonWithTitle("Cancel", nullptr));
    // From the play image, centred in the button.
    const gfx::Rect b = initialPlayButton_->bounds();
    // Outside the mini player the layout makes the button much larger than its image, so the sheet
    // points at the image. For a button of 200 by 160 with an image of 60 by 60 the rectangle is x
    // 70, y 50, 60 by 60. With no image it shrinks to the button's centre point.
    gfx::Size image;
    if (auto normal = initialPlayButton_->imageForState(ui::Control::StateNormal)) image = normal->size();
    const gfx::Rect from{b.origin.x + b.size.width / 2 - image.width / 2, b.origin.y + b.size.height / 2 - image.height / 2,
                         image.width, image.height};
    initialPlaySheet_ = sheet;
    sheet->showFromRect(from, initialPlayButton_, true);
}

void OVVideoOverlayController::startPlayback(bool fromBeginning)
{
    // The mini player leaves the status bar alone, and so does an overlay that is not in a window.
    if (!miniPlayer_ && view()->window()) setStatusBar(StatusBarHidden, true);
    std::weak_ptr<OVVideoOverlayController> weakSelf = self();
    auto container = initialContainer_;
    auto routeLabel = miniPlayerRouteLabel_;
    const bool mini = miniPlayer_;
    ui::View::animate(
        kFadeDuration, 0, ui::View::AnimationAllowUserInteraction,
        [container, routeLabel, mini] {
            container->setAlpha(0);
            if (mini && routeLabel) routeLabel->setAlpha(1);
        },
        [weakSelf](bool) {
            auto s = weakSelf.lock();
            if (!s) return;
            // The alpha goes back to 1 and the hidden flag takes over as the sign that the start
            // screen is gone. The next reset then only has to unhide it, with no alpha to repair.
            s->initialContainer_->setAlpha(1);
            s->initialContainer_->setHidden(true);
            // An overlay opened from the start screen can still be up when that screen goes. On
            // tablets the controls then take its place, and the delegate is told that the views
            // behind the popover have changed; on phones showControlsAnimated turns back while the
            // flag is set.
            if (s->settingsOverlayVisible_) {
                s->showControlsAnimated(true);
                if (auto d = s->delegate()) d->videoOverlayControllerUpdatePopoverPassthroughViews(*s);
            }
        });
    // The delegate is told as the fade begins, not when it ends, so playback does not wait for the
    // animation.
    if (auto d = delegate()) {
        if (fromBeginning)
            d->videoOverlayControllerStartPlaybackFromBeginning(*this);
        else
            d->videoOverlayControllerStartPlayback(*this);
    }
}

// --- showing and hiding ----------------------------------------------------------------------------

void OVVideoOverlayController::showControlsAnimated(bool animated)
{
    if (!isViewLoaded()) return;
    // The refusals stand before the first change of state, so a refused call leaves
    // controlsVisible_ false and a later one can succeed. Moving one of them below that line would
    // leave the flag set with the bars still transparent.
    if (miniPlayer_ && !allowsControlsForMiniPlayer()) return;
    if (initialPlayScreenShown()) return;
    if (currentState() == StateHidden) return;
    if (isIPhone() && settingsOverlayVisible_) return;
    // Controls that are already up are not faded in again; the call just gives them the full delay
    // once more.
    if (controlsVisible_) {
        scheduleHideControls();
        return;
    }
    // Set before the layout below runs, because layoutSubviews chooses the rules for the shown
    // controls by this flag. The old rules must go too, or the pass would reuse those for the
    // hidden controls.
    controlsVisible_ = true;
    dropLayout();
    auto root = view();
    // The indicator has to glide from the bottom edge to its place above the bar. The layout runs
    // at once to learn the new frame, then the old one is put back for the animation to start
    // from. In a view 400 high with a bar of 50, its lower edge moves from 400 to 349.
    const gfx::Rect before = bufferingIndicator_->frame();
    root->setNeedsLayout();
    root->layoutIfNeeded();
    const gfx::Rect after = bufferingIndicator_->frame();
    bufferingIndicator_->setFrame(before);
    if (!miniPlayer_) setStatusBar(isIPad() ? StatusBarVisible : StatusBarVisibleNoGesture, true);
    bottomRegularControlsContainer_->setAlpha(1);
    bottomTrickModeContainer_->setAlpha(0);
    std::weak_ptr<OVVideoOverlayController> weakSelf = self();
    std::shared_ptr<ui::View> top = topContainer_, bottom = bottomContainer_;
    auto indicator = bufferingIndicator_;
    auto video = videoView();
    ui::View::animate(
        animated ? kFadeDuration : 0, 0, ui::View::AnimationAllowUserInteraction,
        [top, bottom, indicator, video, after] {
            top->setAlpha(1);
            bottom->setAlpha(1);
            if (video) video->setSubtitleDimmed(true);
            indicator->setFrame(after);
        },
        [weakSelf](bool) {
            // The timer starts when the fade is over, so the controls stand fully visible for the
            // whole delay.
            if (auto s = weakSelf.lock()) s->scheduleHideControls();
        });
}

void OVVideoOverlayController::hideControlsAnimated(bool animated)
{
    if (controlsVisible_ && isViewLoaded()) {
        // The window test keeps an overlay that is off screen from changing the status bar, and
        // the mini player does not touch it either.
        if (!miniPlayer_ && currentState() != StateHidden && view()->window()) setStatusBar(StatusBarHidden, true);
        dropLayout();
        // Has to be false before the layout inside the animation, which would otherwise build the
        // rules for the shown controls again.
        controlsVisible_ = false;
        std::shared_ptr<ui::View> top = topContainer_, bottom = bottomContainer_;
        auto video = videoView();
        auto root = view();
        ui::View::animate(animated ? kFadeDuration : 0, [top, bottom, video, root] {
            top->setAlpha(0);
            bottom->setAlpha(0);
            if (video) video->setSubtitleDimmed(false);
            // The layout runs inside the animation, so the indicator's move down to the bottom
            // edge is animated along with the fade.
            root->setNeedsLayout();
            root->layoutIfNeeded();
        });
    }
    // Also runs when the controls were already down, so no timer is left behind in either case.
    cancelScheduleHideControls();
}

bool OVVideoOverlayController::canHideControls()
{
    auto p = player();
    // During external playback or TV output the controls stay up, and a drag of the scrubber must
    // not lose its knob. A paused player is not a reason here: a tap can hide the controls in
    // pause, while the timer, which checks for that itself, cannot.
    if (p && p->externalPlaybackActive()) return false;
    if (auto video = videoView(); video && video->tvOutActive()) return false;
    if (scrubber_ && scrubber_->tracking()) return false;
    return true;
}

void OVVideoOverlayController::scheduleHideControls()
{
    // Cancelling first keeps a single timer in flight, so each call gives the full delay again
    // instead of adding a second, earlier end.
    cancelScheduleHideControls();
    std::weak_ptr<OVVideoOverlayController> weakSelf = self();
    fnd::performAfterDelay(self(), kHideAction, {}, kAutoHideDelay, [weakSelf] {
        if (auto s = weakSelf.lock()) s->scheduledHideControls();
    });
}

void OVVideoOverlayController::cancelScheduleHideControls() { fnd::cancelPreviousPerforms(this, kHideAction); }

void OVVideoOverlayController::scheduledHideControls()
{
    auto p = player();
    // No player counts as paused, and the controls stay up then.
    const bool playerPaused = !p || p->paused();
    // When one of the conditions fails, the timer is not set again here. The next touch, or the
    // closing of the overlay or popover, starts a new one.
    if (canHideControls() && !playerPaused && !settingsOverlayVisible_ && !(scrubber_ && scrubber_->tracking()))
        hideControlsAnimated(true);
}

void OVVideoOverlayController::reset(bool miniPlayer)
{
    // Set before hideControlsAnimated below, which reads it to decide whether the status bar may
    // be changed.
    miniPlayer_ = miniPlayer;
    if (!isViewLoaded()) {
        // Without a view there is nothing to hide, so the flags alone are set. loadView calls
        // reset again once the tree stands.
        requireTapToPlay_ = true;
        paused_ = false;
        dropLayout();
        return;
    }
    // An alpha of 0 is also the mark by which videoContentBecameAvailable knows that the times and
    // the scrubber still have to be faded in for the new item.
    currentTimeLabel_->setAlpha(0);
    remainingTimeLabel_->setAlpha(0);
    if (miniPlayerRouteLabel_) miniPlayerRouteLabel_->setAlpha(0);
    scrubber_->setAlpha(0);
    hideControlsAnimated(false);
    bufferingIndicator_->setBuffering(false, false);
    setRequireTapToPlay(true);
    dropLayout();
    paused_ = false;
    view()->setNeedsLayout();
}

int32_t OVVideoOverlayController::statusBarPreference()
{
    // The same values that showControlsAnimated sets, so a caller restoring the status bar ends up
    // in step with the controls. With neither controls nor start screen the bar is hidden.
    if (controlsVisible_) return isIPad() ? StatusBarVisible : StatusBarVisibleNoGesture;
    return initialPlayScreenShown() ? StatusBarVisible : StatusBarHidden;
}

void OVVideoOverlayController::enterPip()
{
    // Picture in picture is handled as a mini player. As long as the flag is set, swipes are
    // refused and showing or hiding the controls leaves the status bar as it is set here.
    miniPlayer_ = true;
    setStatusBar(StatusBarVisible, true);
}

void OVVideoOverlayController::leavePip()
{
    miniPlayer_ = false;
    // Goes back to what the overlay shows now, which may have changed since enterPip.
    setStatusBar(statusBarPreference(), true);
}

// --- gestures --------------------------------------------------------------------------------------

bool OVVideoOverlayController::gestureRecognizerShouldReceiveTouch(ui::GestureRecognizer& recognizer, ui::Touch& touch)
{
    // Every touch on the overlay restarts the auto-hide.
    scheduleHideControls();
    if (&recognizer == tapGestureRecognizer_.get()) {
        auto touched = touch.view();
        // A touch without a view cannot be on a control, so the tap is accepted.
        if (!touched) return true;
        if (dynamic_cast<ui::Control*>(touched.get())) return false;
        // Looks through the ancestors too, for a touch on a label or image inside a control. The
        // top bar is itself a control, so its whole area is closed to the tap, while the free
        // parts of the bottom bar are not.
        return !ovSuperviewWithClass<ui::Control>(*touched);
    }
    if (&recognizer == swipeLeftRecognizer_.get() || &recognizer == swipeRightRecognizer_.get()) {
        if (miniPlayer_) return false;
        auto settings = globalSettings();
        // One skip time other than 0 is enough to let both directions through; with both at 0
        // swiping counts as switched off, as it does when there are no settings.
        if (!settings || (settings->swipeLeftSkipTime() == 0 && settings->swipeRightSkipTime() == 0)) return false;
        auto root = view();
        const double x = touch.locationInView(root.get()).x;
        // Touches in a strip along the left and right edges are refused. Both limits are
        // inclusive, and a view narrower than two margins accepts no swipe at all.
        return x >= kSwipeEdgeMargin && x <= root->bounds().size.width - kSwipeEdgeMargin;
    }
    return true;
}

bool OVVideoOverlayController::gestureRecognizerShouldBegin(ui::GestureRecognizer& recognizer)
{
    if (&recognizer == swipeLeftRecognizer_.get() || &recognizer == swipeRightRecognizer_.get()) {
        // The cast holds because both recognizers come from makeSwipe in loadView. A swipe begins
        // when the view it reports is the root itself, so one that belongs to a view inside the
        // root does not.
        auto actual = static_cast<OVVideoOverlayControllerSwipeGestureRecognizer&>(recognizer).actualView();
        return actual && isViewLoaded() && actual == view();
    }
    return true;
}

bool OVVideoOverlayController::gestureRecognizerShouldBeRequiredToFailBy(ui::GestureRecognizer& recognizer,
                                                                         ui::GestureRecognizer& other)
{
    const bool swipe = &recognizer == swipeLeftRecognizer_.get() || &recognizer == swipeRightRecognizer_.get();
    // Returning true makes the other recognizer wait until the swipe has failed. It applies to
    // pans, which would otherwise start on the first movement and take the touch before a swipe
    // could be told from it.
    return swipe && dynamic_cast<ui::PanGestureRecognizer*>(&other) != nullptr;
}

void OVVideoOverlayController::tapGestureRecognizerAction(ui::GestureRecognizer& recognizer)
{
    if (recognizer.state() != ui::GestureState::Ended) return;
    if (controlsVisible_) {
        // Controls that may not be hidden ignore the tap and stay up.
        if (canHideControls()) hideControlsAnimated(true);
    } else {
        showControlsAnimated(true);
    }
}

void OVVideoOverlayController::longPressGestureRecognizerAction(ui::GestureRecognizer& recognizer)
{
    switch (recognizer.state()) {
    case ui::GestureState::Began:
    case ui::GestureState::Changed:
        // The touch itself has started a timer in gestureRecognizerShouldReceiveTouch; once the
        // press is recognised that timer is stopped, and a new one runs from the moment the finger
        // lifts.
        cancelScheduleHideControls();
        break;
    case ui::GestureState::Ended:
    case ui::GestureState::Cancelled:
        scheduleHideControls();
        break;
    default:
        break;
    }
}

void OVVideoOverlayController::swipeGestureRecognizerAction(ui::GestureRecognizer&) { fnd::Console::log("SWIPE!!!"); }

// --- layout ----------------------------------------------------------------------------------------

void OVVideoOverlayController::willAnimateRotationToInterfaceOrientation(int32_t orientation, double duration)
{
    // Dropped before the base class acts, so a layout run during the rotation builds its rules
    // anew.
    dropLayout();
    OVViewController::willAnimateRotationToInterfaceOrientation(orientation, duration);
}

void OVVideoOverlayController::layoutSubviews()
{
    OVViewController::layoutSubviews();
    auto root = isViewLoaded() ? view() : nullptr;
    if (!root || !initialContainer_) return;
    auto d = delegate();
    const bool full = d && d->videoOverlayControllerIsFullScreen(*this);
    // Bar heights, margins and several alphas are fixed when the rules are built, so rules made
    // for one mode cannot serve the other. The last mode is remembered to notice a change that
    // nobody reported with dropLayout.
    if (full != lastLayoutWasFullScreen_) {
        dropLayout();
        lastLayoutWasFullScreen_ = full;
    }
    // During a transition the layout follows the mode opposite to miniPlayer_, and the rules are
    // built again on each pass. Outside a transition it follows the flag itself.
    const bool mini = miniPlayerTransition_ ? !miniPlayer_ : miniPlayer_;
    if (miniPlayerTransition_) dropLayout();
    if (mini != lastLayoutWasForMiniPlayer_) {
        dropLayout();
        lastLayoutWasForMiniPlayer_ = mini;
    }
    const double T = mini ? topBarHeightMini_ : topBarHeightRegular_;
    const double B = mini ? bottomBarHeightMini_ : bottomBarHeightRegular_;
    // Width for the bars' buttons: a bar 40 high gives buttons 40 high but 48 wide, and a bar 60
    // high gives 60 for both.
    const double Bh = std::max(kMinimumButtonSize, B);
    const double S = mini ? 0 : kStatusBarAllowance;
    enum class Kind { TapToPlay, Controls, Hidden };
    // The start screen wins over the controls if both flags would allow them.
    const Kind kind = initialPlayScreenShown() ? Kind::TapToPlay : controlsVisible_ ? Kind::Controls : Kind::Hidden;
    // The kept rules are not checked against kind. Code that changes what is shown has to drop
    // them itself, as showControlsAnimated and hideControlsAnimated do.
    if (!layout_) {
        layout_ = std::make_shared<OVLayout>();
        switch (kind) {
        case Kind::TapToPlay: buildTapToPlayLayout(mini, T, B, Bh, S); break;
        case Kind::Controls: buildControlsLayout(full, mini, T, B, Bh, S); break;
        case Kind::Hidden: buildHiddenControlsLayout(); break;
        }
    }
    if (kind == Kind::Controls)
        performControlsLayoutPass(full, mini);
    else
        layout_->performLayoutInContainerView(root);
}

namespace {

// The route label of the controls and hidden-controls layouts: at the bottom left, cut at the right edge.
void addRouteLabelRules(OVLayoutBuilder& b, const std::shared_ptr<OVDynamicLabel>& label)
{
    // On tablets there is no route label, and the layout goes without these rules.
    if (!label) return;
    b.view(label)->left()->value(0);
    b.addBlock(
        [](OVLayoutState& state, OVLayoutRect* rect) {
            if (rect && rect->right() > state.containerWidth()) {
                // The left edge is read before anything is set and given again before the right
                // one, so the label gets narrower instead of moving: from 0 to 500 in a container
                // 320 wide, it becomes 0 to 320.
                const float left = rect->left();
                rect->setLeft(left);
                rect->setRight(state.containerWidth());
            }
        },
        label);
    b.view(label)->bottom()->equals()->container()->bottom();
}

// Keeps the left edge and caps the width (a width block of the controls layout).
void capWidthKeepingLeft(OVLayoutRect& rect, float maximum)
{
    if (rect.width() > maximum) {
        // With a maximum of 250, a rectangle from 48 to 448 becomes 48 to 298. A narrower one is
        // left as it is.
        const float left = rect.left();
        rect.setLeft(left);
        rect.setWidth(maximum);
    }
}

}  // namespace

void OVVideoOverlayController::buildTapToPlayLayout(bool mini, double T, double B, double Bh, double S)
{
    // The rules go into layout_ and are carried out on later passes. Plain values such as S and B
    // are fixed from here on, while the blocks are called on each pass and see the container's
    // size at that time.
    OVLayoutBuilder b(layout_->layoutActions());
    const bool phone = builtForPhone_;
    const int64_t castState = OVGoogleCast::instance()->currentState();
    const bool pip = pictureInPictureSupported();

    b.view(initialContainer_)->stretchToContainer();
    b.view(initialDoneButton_)->left()->value(0);
    b.view(initialDoneButton_)->top()->value(float(S));
    std::weak_ptr<OVVideoOverlayController> weakSelf = self();
    b.addBlock(
        [weakSelf, mini, B, phone](OVLayoutState& state, OVLayoutRect* rect) {
            if (!rect || !weakSelf.lock()) return;
            const float W = state.containerWidth(), H = state.containerHeight();
            const float width = rect->width(), height = rect->height();
            // In the mini player the button covers the whole container, on tablets shifted up by a
            // quarter of the bar: for a height of 200 and a bar of 40 its centre is at 90.
            // Otherwise the button grows around its centre for an easier hit, so 60 by 60 becomes
            // 200 by 160 on a phone.
            if (mini) {
                rect->setCenterX(W * 0.5f);
                rect->setWidth(W);
                rect->setHeight(H);
                rect->setCenterY(phone ? H * 0.5f : float(H * 0.5 - B * 0.25));
            } else {
                rect->setCenterX(W * 0.5f);
                rect->setWidth(width + (phone ? 140 : 400));
                rect->setHeight(height + (phone ? 100 : 300));
                rect->setCenterY(H * 0.5f);
            }
        },
        initialPlayButton_);
    b.view(initialTopGradient_)->stretchToContainerHorizontally();
    b.view(initialTopGradient_)->top()->value(0);
    // Starts at the top edge and reaches below the Done button's row. With S 20, T 44 and an extra
    // height of 30 it is 94 high.
    b.view(initialTopGradient_)->height()->value(float(S + T + gradientExtraHeight_));
    b.view(bufferingIndicator_)->right()->equals()->container()->right();
    b.view(bufferingIndicator_)->bottom()->equals()->container()->bottom();
    addIndicatorSize(b);
    b.view(initialGoogleCastButton_)->left()->equals()->view(initialContainer_)->left();
    // At state 0 the button is hidden and also 0 wide, because the file name begins at its right
    // edge and would otherwise leave a gap.
    b.view(initialGoogleCastButton_)->width()->value(castState != 0 ? float(Bh) : 0);
    b.view(initialGoogleCastButton_)->bottom()->equals()->view(initialContainer_)->bottom();
    b.view(initialGoogleCastButton_)->height()->value(float(B));
    if (phone) {
        b.view(initialBottomGradient_)->stretchToContainerHorizontally();
        b.view(initialBottomGradient_)->bottom()->equals()->container()->bottom();
        b.view(initialBottomGradient_)->height()->value(float(B + gradientExtraHeight_));
        b.view(initialSettingsButton_)->width()->value(float(Bh));
        b.view(initialSettingsButton_)->right()->equals()->view(initialContainer_)->right();
        b.view(initialSettingsButton_)->bottom()->equals()->view(initialContainer_)->bottom();
        b.view(initialSettingsButton_)->height()->value(float(B));
        // The name takes what the two buttons leave. In a width of 320, with buttons 48 wide and
        // no cast button, it runs from 0 to 272.
        b.view(initialFileNameLabel_)->left()->equals()->view(initialGoogleCastButton_)->right();
        b.view(initialFileNameLabel_)->right()->equals()->view(initialSettingsButton_)->left();
        b.view(initialFileNameLabel_)->bottom()->equals()->container()->bottom();
        b.view(initialFileNameLabel_)->height()->value(float(B));
    } else {
        const auto& ibc = initialBottomContainer_;
        b.view(ibc)->stretchToContainerHorizontally();
        b.view(ibc)->bottom()->equals()->container()->bottom();
        b.view(ibc)->height()->value(float(B));
        // The row is built from the right edge inwards, each button against the left edge of the
        // one before. In a width of 768 with buttons 48 wide, they start at 720, 672 and 624.
        // Without picture in picture its button is 0 wide and the other two move right by 48.
        b.view(initialPiPButton_)->right()->equals()->view(ibc)->right();
        b.view(initialPiPButton_)->width()->value(pip ? float(Bh) : 0);
        b.view(initialPiPButton_)->top()->equals()->view(ibc)->top();
        b.view(initialPiPButton_)->bottom()->equals()->view(ibc)->bottom();
        b.view(initialDownloadButton_)->right()->equals()->view(initialPiPButton_)->left();
        b.view(initialDownloadButton_)->width()->value(float(Bh));
        b.view(initialDownloadButton_)->top()->equals()->view(ibc)->top();
        b.view(initialDownloadButton_)->bottom()->equals()->view(ibc)->bottom();
        b.view(initialSettingsButton_)->width()->value(float(Bh));
        // Beside the picture-in-picture button, not over it, when there is no download button
        // (a downloaded item); that button is 0 wide where picture in picture is not offered.
        if (initialDownloadButton_->isHidden())
            b.view(initialSettingsButton_)->right()->equals()->view(initialPiPButton_)->left();
        else
            b.view(initialSettingsButton_)->right()->equals()->view(initialDownloadButton_)->left();
        b.view(initialSettingsButton_)->top()->equals()->view(ibc)->top();
        b.view(initialSettingsButton_)->bottom()->equals()->view(ibc)->bottom();
        b.view(initialFileNameLabel_)->left()->equals()->view(initialGoogleCastButton_)->right();
        b.view(initialFileNameLabel_)->right()->equals()->view(initialSettingsButton_)->left();
        b.view(initialFileNameLabel_)->top()->equals()->view(ibc)->top();
        b.view(initialFileNameLabel_)->bottom()->equals()->view(ibc)->bottom();
    }

    // Build-time settings.
    initialGoogleCastButton_->setHidden(castState == 0);
    auto d = delegate();
    const bool full = d && d->videoOverlayControllerIsFullScreen(*this);
    if (phone) {
        // On a phone the small player has no room for these, so they show in full screen alone.
        // Alpha is used because the cast button's hidden flag already follows the cast state; the
        // two have to agree for it to be seen.
        const double shown = full && !mini ? 1 : 0;
        initialFileNameLabel_->setAlpha(shown);
        initialSettingsButton_->setAlpha(shown);
        initialGoogleCastButton_->setAlpha(shown);
        initialTopGradient_->setAlpha(mini ? 0 : 1);
        initialDoneButton_->setAlpha(mini ? 0 : 1);
    } else {
        initialTopGradient_->setAlpha(mini ? 0.8 : 1);
        // This gradient belongs to the top bar, which is not up yet. buildControlsLayout does not
        // set its alpha, so on tablets the value given here is the one the controls appear with.
        topGradient_->setAlpha(mini ? 0.8 : 1);
    }
}

void OVVideoOverlayController::buildControlsLayout(bool full, bool mini, double T, double B, double Bh, double S)
{
    OVLayoutBuilder b(layout_->layoutActions());
    const bool phone = builtForPhone_;
    const int64_t castState = OVGoogleCast::instance()->currentState();
    // Extra width for the play button (P) and the skip buttons (K). With Bh 48 a phone gets 58 and
    // 48, a tablet's regular player 68 and 68, and its mini player 48 for both.
    const double P = phone ? 10 : (mini ? 0 : 20);
    const double K = phone ? 0 : (mini ? 0 : 20);
    // The bars and their containers are placed directly, and every rule below is written against
    // the root view alone: no view with a rule then lies inside another one with a rule, which
    // keeps each pass on the layout engine's quick road. Rule for rule, the frames are those of the
    // bars' own rules: top bar (0, S, W, T), bottom bar and its two containers (0, H - B, W, B).
    std::weak_ptr<ui::View> weakTop = topContainer_, weakBottom = bottomContainer_;
    std::weak_ptr<ui::View> weakRegular = bottomRegularControlsContainer_, weakTrick = bottomTrickModeContainer_;
    b.addBlock([weakTop, weakBottom, weakRegular, weakTrick, S, T, B](OVLayoutState& state) {
        const double W = state.containerWidth(), H = state.containerHeight();
        if (auto top = weakTop.lock()) top->setFrame({0, S, W, T});
        if (auto bottom = weakBottom.lock()) bottom->setFrame({0, H - B, W, B});
        // These two lie inside the bottom bar, so their frames start at 0, 0 and not at H - B.
        for (const auto& weak : {weakRegular, weakTrick})
            if (auto inside = weak.lock()) inside->setFrame({0, 0, W, B});
    });
    auto sameRowAs = [&](const std::shared_ptr<ui::View>& v, const std::shared_ptr<ui::View>& row) {
        b.view(v)->top()->equals()->view(row)->top();
        b.view(v)->bottom()->equals()->view(row)->bottom();
    };
    // The bottom bar's row: from H - B to H.
    auto inBar = [&](const std::shared_ptr<ui::View>& v) {
        b.view(v)->top()->equals()->container()->bottom()->minus(float(B));
        b.view(v)->bottom()->equals()->container()->bottom();
    };

    // The top bar (its bottom edge at S + T).
    b.view(topGradient_)->stretchToContainerHorizontally();
    b.view(topGradient_)->top()->value(0);
    b.view(topGradient_)->height()->value(float(S + T + gradientExtraHeight_));
    b.view(doneButton_)->width()->value(float(Bh));
    b.view(doneButton_)->left()->value(0);
    b.view(doneButton_)->bottom()->value(float(S + T));
    std::weak_ptr<OVVideoOverlayController> weakSelf = self();
    // The width is read on each pass and not fixed in the rule. performControlsLayoutPass fills
    // element 0 for the elapsed and element 1 for the remaining time just before the rules run, so
    // a new duration needs a new pass but no new rules.
    auto placeholderWidth = [&](const std::shared_ptr<ui::Label>& label, bool elapsed) {
        b.addBlock(
            [weakSelf, elapsed](OVLayoutState&, OVLayoutRect* rect) {
                if (auto s = weakSelf.lock(); s && rect) rect->setWidth(float(s->timePlaceholderWidths_[elapsed ? 0 : 1].width));
            },
            label);
    };
    b.view(currentTimeLabel_)->left()->equals()->view(doneButton_)->right();
    placeholderWidth(currentTimeLabel_, true);
    // The row's height comes from the Done button: this label copies its top and bottom, and the
    // remaining time and the scrubber copy this label's.
    sameRowAs(currentTimeLabel_, doneButton_);
    b.view(remainingTimeLabel_)->right()->equals()->container()->right()->minus(float(topBarRightMargin_));
    placeholderWidth(remainingTimeLabel_, false);
    sameRowAs(remainingTimeLabel_, currentTimeLabel_);
    // The scrubber fills the space between the times. If the first label ends at 100, the second
    // begins at 500 and the margin is 8, it runs from 108 to 492.
    b.view(scrubber_)->left()->equals()->view(currentTimeLabel_)->right()->plus(float(scrubberSideMargin_));
    b.view(scrubber_)->right()->equals()->view(remainingTimeLabel_)->left()->minus(float(scrubberSideMargin_));
    sameRowAs(scrubber_, currentTimeLabel_);

    // The bottom bar (placed above) and the buffering indicator just over it, at its own size.
    b.view(bufferingIndicator_)->right()->equals()->container()->right();
    b.view(bufferingIndicator_)->bottom()->equals()->container()->bottom()->minus(float(B + 1));
    addIndicatorSize(b);

    // The right edge.
    if (phone) {
        b.view(fullScreenButton_)->right()->equals()->container()->right();
        b.view(fullScreenButton_)->width()->value(float(Bh));
        inBar(fullScreenButton_);
        b.view(settingsButton_)->right()->equals()->view(fullScreenButton_)->left();
        b.view(settingsButton_)->width()->value(float(Bh));
        inBar(settingsButton_);
    } else {
        b.view(pipButton_)->right()->equals()->container()->right();
        b.view(pipButton_)->width()->value(pictureInPictureSupported() ? float(Bh) : 0);
        inBar(pipButton_);
        b.view(downloadButton_)->right()->equals()->view(pipButton_)->left();
        b.view(downloadButton_)->width()->value(float(Bh));
        inBar(downloadButton_);
        b.view(settingsButton_)->width()->value(float(Bh));
        // Decided when the rules are built, so hiding or showing the download button has to be
        // followed by dropLayout, as in currentItemDidChange.
        if (downloadButton_->isHidden())
            b.view(settingsButton_)->right()->equals()->view(pipButton_)->left();
        else
            b.view(settingsButton_)->right()->equals()->view(downloadButton_)->left();
        inBar(settingsButton_);
    }

    // The transport buttons, centred.
    b.view(playPauseButton_)->centerX()->equals()->container()->centerX();
    b.view(playPauseButton_)->width()->value(float(Bh + P));
    inBar(playPauseButton_);
    b.view(skipBackwardsButton_)->right()->equals()->view(playPauseButton_)->left();
    b.view(skipBackwardsButton_)->width()->value(float(Bh + K));
    inBar(skipBackwardsButton_);
    b.view(skipForwardsButton_)->left()->equals()->view(playPauseButton_)->right();
    b.view(skipForwardsButton_)->width()->value(float(Bh + K));
    inBar(skipForwardsButton_);

    // Cast and volume at the left edge.
    b.view(googleCastButton_)->left()->equals()->container()->left();
    b.view(googleCastButton_)->width()->value(float(Bh));
    inBar(googleCastButton_);
    b.view(googleCastVolume_)->left()->equals()->view(googleCastButton_)->right();
    b.view(googleCastVolume_)->right()->equals()->view(skipBackwardsButton_)->left()->minus(float(kCastVolumeGap));
    inBar(googleCastVolume_);
    // At state 0 the cast button is hidden but keeps its width here, so the volume view has to
    // start at the container's edge to avoid a gap.
    if (castState != 0)
        b.view(volumeView_)->left()->equals()->view(googleCastButton_)->right();
    else
        b.view(volumeView_)->left()->equals()->container()->left();
    inBar(volumeView_);

    // The label stack above the bar.
    b.view(labelStack_)->left()->equals()->container()->left();
    // Two fifths of the width: 240 in a view 600 wide. The stack has a fixed height and is held by
    // its lower edge, one point above the bar, so it extends upwards over the video.
    b.view(labelStack_)->width()->equals()->container()->width()->divideBy(2.5f);
    b.view(labelStack_)->bottom()->equals()->container()->bottom()->minus(float(B + 1));
    b.view(labelStack_)->height()->value(float(kLabelStackHeight));

    // The volume widths.
    if (full || !phone)
        b.view(volumeView_)->right()->equals()->view(skipBackwardsButton_)->left();
    else
        b.view(volumeView_)->width()->value(44);
    std::weak_ptr<OVVideoOverlayVolumeView> weakVolume = volumeView_;
    b.addBlock(
        [weakVolume](OVLayoutState&, OVLayoutRect* rect) {
            auto volume = weakVolume.lock();
            if (!rect || !volume) return;
            // The rules above may stretch the view as far as the skip button, so the width is
            // capped first and tested afterwards. A view 400 wide becomes 250 and shows its
            // slider; the 44 wide one of a phone outside full screen has it transparent.
            capWidthKeepingLeft(*rect, float(kVolumeMaximumWidth));
            if (auto container = volume->ovVolumeSliderContainer())
                container->setAlpha(rect->width() > kVolumeSliderMinimumWidth ? 1 : 0);
        },
        volumeView_);
    std::weak_ptr<OVGoogleCastVolumeView> weakCastVolume = googleCastVolume_;
    b.addBlock(
        [weakCastVolume](OVLayoutState&, OVLayoutRect* rect) {
            auto castVolume = weakCastVolume.lock();
            if (!rect || !castVolume) return;
            capWidthKeepingLeft(*rect, float(kVolumeMaximumWidth));
            // Alpha is used here because the hidden flag of this view already stands for the cast
            // state, and it is set once when the rules are built, while the width can change on
            // each pass.
            castVolume->setAlpha(rect->width() >= kCastVolumeMinimumWidth ? 1 : 0);
        },
        googleCastVolume_);

    // The trick-mode indicators run outwards from the play button.
    std::shared_ptr<ui::View> previous = playPauseButton_;
    // Each indicator starts where the one before ends, so speed 1 is next to the play button. With
    // that button from 271 to 329 and indicators 40 wide, these start at 329, 369 and 409, and the
    // rewind ones at 231, 191 and 151.
    for (const auto& v : fastForwardViews_) {
        b.view(v)->left()->equals()->view(previous)->right();
        b.view(v)->width()->value(float(trickModeButtonWidth_));
        sameRowAs(v, previous);
        previous = v;
    }
    previous = playPauseButton_;
    for (const auto& v : rewindViews_) {
        b.view(v)->right()->equals()->view(previous)->left();
        b.view(v)->width()->value(float(trickModeButtonWidth_));
        sameRowAs(v, previous);
        previous = v;
    }

    // The phone's route label.
    addRouteLabelRules(b, miniPlayerRouteLabel_);

    // Build-time settings.
    if (phone) settingsButton_->setAlpha(full ? 1 : 0);
    // The two volume views share the left side of the bar and are hidden by opposite tests on the
    // same state, so exactly one of them is left unhidden.
    volumeView_->setHidden(castState == 3);
    googleCastButton_->setHidden(castState == 0);
    googleCastVolume_->setHidden(castState != 3);
    const bool wide = full || !phone;
    // The same condition as for the width above: on a phone outside full screen the volume view is
    // 44 wide, too narrow for a slider, and the item's name is left out as well.
    volumeView_->setShowsVolumeSlider(wide);
    labelStack_->labelForIndex(1)->setHidden(!wide);
}

void OVVideoOverlayController::addIndicatorSize(OVLayoutBuilder& b)
{
    // The indicator's own size, measured again only when its text, font or padding changed.
    std::weak_ptr<OVVideoOverlayController> weakSelf = self();
    b.addBlock(
        [weakSelf](OVLayoutState&, OVLayoutRect* rect) {
            auto s = weakSelf.lock();
            if (!s || !rect) return;
            // Kept in the controller and not in the layout, so the measured size survives
            // dropLayout, which happens each time the controls come or go.
            auto& kept = s->indicatorSize_;
            const auto& indicator = *s->bufferingIndicator_;
            const auto& label = *indicator.label();
            // valid is false until the first measurement, so the empty starting values cannot pass
            // for a match. The keys and the size are replaced together, which keeps them from
            // drifting apart.
            if (!kept.valid || kept.text != label.text() || !(kept.font == label.font()) || kept.padding != indicator.padding()) {
                kept = {true, label.text(), label.font(), indicator.padding(), indicator.intrinsicContentSize()};
            }
            rect->setWidth(float(kept.size.width));
            rect->setHeight(float(kept.size.height));
        },
        bufferingIndicator_);
}

void OVVideoOverlayController::buildHiddenControlsLayout()
{
    // The bars get no rules here: they keep their last frames and fade out where they stand. The
    // indicator drops to the bottom edge, as no bar needs the room below it.
    OVLayoutBuilder b(layout_->layoutActions());
    b.view(bufferingIndicator_)->right()->equals()->container()->right();
    b.view(bufferingIndicator_)->bottom()->equals()->container()->bottom();
    addIndicatorSize(b);
    addRouteLabelRules(b, miniPlayerRouteLabel_);
}

void OVVideoOverlayController::performControlsLayoutPass(bool full, bool mini)
{
    auto root = view();
    // Each time label is as wide as the widest text of its format for the duration, so that the
    // bar does not re-flow as the time runs. The widths are those the labels would measure with
    // the placeholder texts put in; they are measured once per text and font and kept.
    auto p = player();
    const double d = p ? double(p->duration()) : 0;
    const char* elapsed = "00:00";
    const char* remaining = "-00:00";
    // NaN has to be asked for by name, since NaN >= 36000 is false and would end up with the
    // shortest text. An unknown duration thus reserves the widest one. An item of 5400 s gets
    // "0:00:00", one of 40000 s "00:00:00", and one under an hour "00:00".
    if (std::isnan(d) || d >= 36000) {
        elapsed = "00:00:00";
        remaining = "-00:00:00";
    } else if (d >= 3600) {
        elapsed = "0:00:00";
        remaining = "-0:00:00";
    }
    const std::pair<const ui::Label*, const char*> placeholders[] = {{currentTimeLabel_.get(), elapsed},
                                                                       {remainingTimeLabel_.get(), remaining}};
    for (size_t i = 0; i < 2; ++i) {
        auto& kept = timePlaceholderWidths_[i];
        const auto& [label, text] = placeholders[i];
        // Measured again when the duration crosses 1 or 10 hours or when the stylesheet gives the
        // label another font. It must be finished before the layout below, whose blocks read these
        // widths.
        if (kept.text != text || !(kept.font == label->font())) {
            kept.text = text;
            kept.font = label->font();
            kept.width = ui::measuredTextSize(text, kept.font).width;
        }
    }
    layout_->performLayoutInContainerView(root);
    // Selected shows the image for leaving full screen. Tablets have no such button.
    if (fullScreenButton_) fullScreenButton_->setSelected(full);
    if (!builtForPhone_ && !mini) {
        // Comes after the rules have run, because they centre the play button on each pass and
        // would undo the move.
        if (root->bounds().size.width < kNarrowTabletWidth) {
            skipForwardsButton_->setHidden(true);
            skipBackwardsButton_->setHidden(true);
            const gfx::Rect play = playPauseButton_->frame();
            // Puts the play button's right edge against the settings button and keeps its height
            // in the bar. With settings at 300 and a play button 68 wide the centre is at 266, and
            // the button runs from 232 to 300.
            playPauseButton_->setCenter({settingsButton_->frame().origin.x - play.size.width / 2, play.origin.y + play.size.height / 2});
        } else {
            // Undoes the narrow case when the view becomes wide enough again, for example after a
            // rotation.
            skipForwardsButton_->setHidden(false);
            skipBackwardsButton_->setHidden(false);
        }
    }
}
