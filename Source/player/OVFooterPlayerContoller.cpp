/*
 * Builds a bar of playback controls, lays it out in one or two rows and keeps it in step with the
 * current player, which is looked up afresh on each use. Taps go straight to the player or the
 * delegate, and update() brings the result back into the controls. Route notifications and cast
 * state changes refresh the route label and the layout. Scrubbing runs through a session whose
 * pauses are masked by a forced rate shared by the whole process. An instance has to be made with
 * make(), since the constructor alone registers for nothing.
 */
#include "Source/player/OVFooterPlayerContoller.h"

#include "Platform/Foundation/Console.h"
#include "Platform/Graphics/Font.h"
#include "Platform/Media/AudioSession.h"
#include "Platform/Media/QueuePlayer.h"
#include "Platform/Media/VolumeView.h"
#include "Platform/UI/BlurView.h"
#include "Platform/UI/Button.h"
#include "Platform/UI/ImageView.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/Screen.h"
#include "Platform/UI/Styler.h"
#include "Source/core/OVExecution.h"
#include "Source/media/Orvane_OVItem.h"
#include "Source/player/OVGoogleCastButton.h"
#include "Source/player/OVScrubbingPreview.h"
#include "Source/player/OVVideoOverlayButton.h"
#include "Source/player/OVVideoOverlayVolumeView.h"
#include "Source/playback/OVGoogleCast.h"
#include "Source/playback/OVLegacyVideoOutputView.h"
#include "Source/playback/OVPlaybackManager.h"
#include "Source/playback/OVPlayerItem.h"
#include "Source/ui-framework/OVLayout.h"
#include "Source/ui-framework/OVLayoutBuilder.h"
#include "Source/ui-framework/OVLayoutRect.h"
#include "Source/ui-framework/OVLayoutState.h"
#include "Source/widgets/OVStyleKit.h"

#include <atomic>
#include <cmath>
#include <limits>

namespace {

// Rate readers read it from any thread (the platform's observers, the playback threads), while the
// footer writes it on the main thread: it is one atomic value.
std::atomic<float> gForcedRate{OVFooterPlayerContoller::kForcedRateOff};

// The route label's text: the format with the name put in as it is (never read as a format).
std::string routeText(const std::string& name)
{
    std::string text = OVFooterPlayerContoller::kRouteFormat;
    const auto at = text.find("%@");
    // Only the first placeholder is replaced, and a format without one comes back unchanged.
    if (at != std::string::npos) text.replace(at, 2, name);
    return text;
}

}  // namespace

// --- the root view -----------------------------------------------------------------------------------------

gfx::Size OVFooterPlayerContollerView::sizeThatFits(gfx::Size size) const
{
    auto c = controller();
    // Once the controller is gone the view asks for no room at all.
    return c ? c->sizeThatFits(size) : gfx::Size{};
}

// --- the forced rate ---------------------------------------------------------------------------------------

void OVFooterPlayerContoller::installFakeRate() { av::QueuePlayer::setRateReadHook(&OVFooterPlayerContoller::ovRate); }

float OVFooterPlayerContoller::forcedRate() { return gForcedRate.load(); }

void OVFooterPlayerContoller::setForcedRate(float rate) { gForcedRate.store(rate); }

float OVFooterPlayerContoller::ovRate(const av::QueuePlayer&, float realRate)
{
    // Read once into a local, so the test and the returned value agree even if the main thread
    // changes the rate in between. The exact comparison works because the off value is stored as
    // it is and not calculated.
    const float forced = gForcedRate.load();
    return forced != kForcedRateOff ? forced : realRate;
}

// --- life --------------------------------------------------------------------------------------------------

OVFooterPlayerContoller::OVFooterPlayerContoller(std::string nibName)
    : OVViewController(std::move(nibName))
{
}

std::shared_ptr<OVFooterPlayerContoller> OVFooterPlayerContoller::make(std::string nibName)
{
    auto footer = std::make_shared<OVFooterPlayerContoller>(std::move(nibName));
    // Registration needs a shared pointer to the footer, which does not exist until make_shared
    // has returned, so it cannot move into the constructor.
    footer->start();
    return footer;
}

void OVFooterPlayerContoller::start()
{
    // The observers capture the footer weakly, so a registration does not keep it alive and its
    // destructor can run and remove them.
    std::weak_ptr<OVFooterPlayerContoller> weak = self();
    auto& center = fnd::NotificationCenter::defaultCenter();
    // The audio session posts from its own thread: the route name is read on the main thread.
    notificationTokens_.push_back(center.observe(av::kAudioSessionRouteChangeNotification, nullptr,
                                                 [weak](const fnd::Notification&) {
                                                     if (auto s = weak.lock()) s->audioRouteDidChange();
                                                 }));
    notificationTokens_.push_back(center.observe(av::kVolumeViewWirelessRoutesAvailableDidChangeNotification, nullptr,
                                                 [weak](const fnd::Notification&) {
                                                     // This handler moves to the main thread itself,
                                                     // while the one above leaves that to
                                                     // audioRouteDidChange().
                                                     ovRunOnMainThread([weak] {
                                                         if (auto s = weak.lock()) s->routesAvailableDidChange();
                                                     });
                                                 }));
    auto cast = OVGoogleCast::instance();
    cast->addDelegate(std::static_pointer_cast<OVGoogleCastDelegate>(self()));
    // Remembered so that the destructor reaches the same service without asking instance() for it.
    cast_ = cast;
}

OVFooterPlayerContoller::~OVFooterPlayerContoller()
{
    auto& center = fnd::NotificationCenter::defaultCenter();
    // Weak references have expired by now, so a notification that still arrives before its token
    // is removed finds no footer to call.
    for (auto token : notificationTokens_) center.remove(token);
    // The cast service holds its delegates weakly: a gone footer is skipped and dropped there.
    if (auto cast = cast_.lock()) cast->removeDelegate(nullptr);
}

// Can be null, and the callers here check for it. Nothing in this class keeps the player between
// calls, so a replaced player is picked up at the next use.
std::shared_ptr<OVPlayer> OVFooterPlayerContoller::player() const { return OVPlaybackManager::instance()->player(); }

// --- view --------------------------------------------------------------------------------------------------

void OVFooterPlayerContoller::loadView()
{
    // The footer owns this view tree, so the root and the button actions refer back to it weakly;
    // a strong reference would form a cycle and neither would be freed.
    std::weak_ptr<OVFooterPlayerContoller> weak = self();
    auto root = std::make_shared<OVFooterPlayerContollerView>(gfx::Rect{});
    root->setController(weak);

    // Background and border are added first and so lie behind the controls.
    background_ = std::make_shared<ui::BlurView>(ui::BlurView::EffectStyle::Dark);
    root->addSubview(background_);
    border_ = std::make_shared<ui::View>(gfx::Rect{});
    border_->setBackgroundColor(gfx::Color(1, 1, 1, 0.5));
    root->addSubview(border_);

    // Connects a button to a member function without arguments. The footer is locked for the
    // length of the call, so an action that leads to its release cannot destroy it halfway.
    auto wire = [weak](ui::Control& control, const char* name, void (OVFooterPlayerContoller::*action)()) {
        control.addAction(
            [weak, action](ui::Control&, const ui::Event*) {
                if (auto s = weak.lock()) (s.get()->*action)();
            },
            ui::Control::TouchUpInside, name);
    };

    doneButton_ = ovMakeImageButton<OVVideoOverlayButton>(OVStyleKit::imageOfDoneSmallerWithHighlighted(false),
                                                          OVStyleKit::imageOfDoneSmallerWithHighlighted(true));
    doneButton_->setAccessibilityLabel("Done");
    wire(*doneButton_, "doneButtonTapped:", &OVFooterPlayerContoller::doneButtonTapped);
    root->addSubview(doneButton_);

    restoreButton_ = ovMakeImageButton<OVVideoOverlayButton>(OVStyleKit::imageOfPicutreInPictureLeaveWithHighlighted(false),
                                                             OVStyleKit::imageOfPicutreInPictureLeaveWithHighlighted(true));
    restoreButton_->setAccessibilityLabel("Restore");
    wire(*restoreButton_, "restoreButtonTapped:", &OVFooterPlayerContoller::restoreButtonTapped);
    root->addSubview(restoreButton_);

    googleCastButton_ = OVGoogleCastButton::make();
    root->addSubview(googleCastButton_);

    volumeView_ = OVVideoOverlayVolumeView::make();
    // The layout gives this view zero width when no route can be offered, and clipping keeps its
    // button from showing outside that width.
    volumeView_->setClipsToBounds(true);
    volumeView_->setShowsRouteButton(true);
    volumeView_->setShowsVolumeSlider(false);
    volumeView_->setRouteButtonImage(OVStyleKit::imageOfRouteSelectionWithHighlighted(false), ui::Control::StateNormal);
    volumeView_->setRouteButtonImage(OVStyleKit::imageOfRouteSelectionWithHighlighted(true), ui::Control::StateHighlighted);
    root->addSubview(volumeView_);

    playPauseButton_ = ovMakeImageButton<OVVideoOverlayButton>(OVStyleKit::imageOfPlayButtonWithHighlighted(false),
                                                               OVStyleKit::imageOfPlayButtonWithHighlighted(true));
    // Selected stands for playing: update() selects the button while the player is not paused, and
    // it then offers the pause icon.
    playPauseButton_->setImage(OVStyleKit::imageOfPauseButtonWithHighlighted(false), ui::Control::StateSelected);
    // Selected and highlighted together count as a state of their own, so a press during playback
    // needs its own image.
    playPauseButton_->setImage(OVStyleKit::imageOfPauseButtonWithHighlighted(true),
                               ui::Control::StateSelected | ui::Control::StateHighlighted);
    playPauseButton_->setAccessibilityLabel("Play/Pause");
    wire(*playPauseButton_, "playPauseButtonTapped:", &OVFooterPlayerContoller::playPauseButtonTapped);
    root->addSubview(playPauseButton_);

    scrubber_ = OVScrubber::make();
    scrubber_->setDelegate(std::weak_ptr<OVScrubberDelegate>(std::static_pointer_cast<OVScrubberDelegate>(self())));
    // Stays hidden until update() finds a usable duration.
    scrubber_->hideSliderAnimated(false);
    scrubber_->setTrackImage(OVStyleKit::imageOfScrubberTrack());
    scrubber_->setBarImage(OVStyleKit::imageOfScrubberBar());
    scrubber_->setKnobImage(OVStyleKit::imageOfScrubberKnobWithHighlighted(false));
    scrubber_->setKnobHighlightedImage(OVStyleKit::imageOfScrubberKnobWithHighlighted(true));
    root->addSubview(scrubber_);

    // The stylesheet gives both labels the same look ("fileName", "route").
    fileNameLabel_ = std::make_shared<ui::Label>();
    ui::style::setStyleClass(*fileNameLabel_, "fileName");
    fileNameLabel_->setFont(gfx::Font::systemFont(13));
    fileNameLabel_->setTextColor(gfx::Color(1, 1, 1, 1));
    root->addSubview(fileNameLabel_);
    routeLabel_ = std::make_shared<ui::Label>();
    ui::style::setStyleClass(*routeLabel_, "route");
    routeLabel_->setFont(gfx::Font::systemFont(12.5));
    routeLabel_->setTextColor(gfx::Color(0.81, 0.81, 0.81, 1));
    // Shown by setRouteName() once there is a name.
    routeLabel_->setHidden(true);
    root->addSubview(routeLabel_);

    setView(root);
}

gfx::Size OVFooterPlayerContoller::sizeThatFits(gfx::Size size) const
{
    // Takes the whole width offered and ignores the offered height. A width exactly at the minimum
    // still gets one row, anything below it gets two.
    return {size.width, size.width < kSingleRowMinimumWidth ? 2 * kRowHeight : kRowHeight};
}

void OVFooterPlayerContoller::layoutSubviews()
{
    OVViewController::layoutSubviews();
    auto root = view();
    if (!root) return;
    const gfx::Size size = root->bounds().size;
    // The rows follow the height actually given, not the width. A host has to apply the height
    // from sizeThatFits() for the two to agree.
    const bool tall = size.height > kRowHeight;
    background_->setFrame({0, 0, size.width, size.height});
    const double scale = ui::Screen::main().scale();
    // One device pixel: at scale 2 the line is 0.5 points high. A scale of 0 falls back to 1 and
    // avoids a division by zero.
    border_->setFrame({0, 0, size.width, 1 / (scale > 0 ? scale : 1)});

    // Read once, so that the widths and the hidden flags set further down rest on the same state.
    const int64_t castState = OVGoogleCast::instance()->currentState();
    const auto B = float(kRowHeight);
    OVLayout layout;
    OVLayoutBuilder b(layout.layoutActions());
    b.view(doneButton_)->left()->equals()->container()->left();
    b.view(doneButton_)->top()->equals()->container()->top();
    b.view(doneButton_)->width()->value(B);
    b.view(doneButton_)->height()->value(B);

    b.view(googleCastButton_)->left()->equals()->view(doneButton_)->right();
    b.view(googleCastButton_)->top()->equals()->container()->top();
    b.view(googleCastButton_)->height()->value(B);
    // An absent button keeps its place in the chain with zero width, so what follows on its right
    // moves left without further rules.
    b.view(googleCastButton_)->width()->value(castState != OVGoogleCast::kStateNoDevice ? B : 0);

    // While a cast device is connected the wireless route button gives way, even if such routes
    // exist.
    const bool routes = volumeView_->areWirelessRoutesAvailable() && castState != OVGoogleCast::kStateConnected;
    b.view(volumeView_)->left()->equals()->view(googleCastButton_)->right();
    b.view(volumeView_)->top()->equals()->container()->top();
    b.view(volumeView_)->height()->value(B);
    b.view(volumeView_)->width()->value(routes ? B : 0);

    b.view(restoreButton_)->right()->equals()->container()->right();
    b.view(restoreButton_)->top()->equals()->container()->top();
    b.view(restoreButton_)->width()->value(B);
    b.view(restoreButton_)->height()->value(B);

    // The text begins after the buttons that have room: at B with the done button alone, at 3 * B
    // with the cast and route buttons as well.
    b.view(fileNameLabel_)->left()->equals()->view(volumeView_)->right();
    b.view(routeLabel_)->left()->equals()->view(fileNameLabel_)->left();
    // The test is on the text, not on the hidden flag, so setRouteName() has to empty the label as
    // well as hide it. With a route the two labels share the row's height; without one the file
    // name is centred.
    if (!routeLabel_->text().empty())
        b.view(fileNameLabel_)->top()->equals()->container()->top()->plus(float(kLabelTopMargin));
    else
        b.view(fileNameLabel_)->centerY()->equals()->view(doneButton_)->centerY();
    b.view(routeLabel_)->top()->equals()->view(fileNameLabel_)->bottom()->plus(float(kRouteLabelGap));
    // Both labels first take the width of the wider one, so a long route name is not cut to the
    // length of a short file name.
    b.views({fileNameLabel_, routeLabel_})->width()->equals()->views({fileNameLabel_, routeLabel_})->max()->width();

    std::weak_ptr<ui::View> weakRestore = restoreButton_;
    // Limits the file name label after it has its natural width. In two rows it has to stop at the
    // restore button; in one row it is capped, because the play button and the scrubber follow it
    // on the same line.
    b.addBlock(
        [weakRestore, tall](OVLayoutState& state, OVLayoutRect* rect) {
            auto restore = weakRestore.lock();
            if (!rect || !restore) return;
            const float left = rect->left();
            if (tall) {
                auto* restoreRect = state.rectForView(restore);
                // With the restore button starting at 300, a label from 100 to 400 becomes 100 to
                // 300, while one that ends at 300 or earlier is left as it is.
                if (restoreRect && rect->right() > restoreRect->left()) {
                    // Keeps its left edge and ends at the restore button.
                    const float right = restoreRect->left();
                    rect->setLeft(left);
                    rect->setRight(right);
                }
            } else if (rect->width() > float(kCompactLabelMaximumWidth)) {
                rect->setLeft(left);
                rect->setWidth(float(kCompactLabelMaximumWidth));
            }
        },
        fileNameLabel_);
    // Copied again because the block above may have shortened the file name label alone.
    b.view(routeLabel_)->width()->equals()->view(fileNameLabel_)->width();

    b.view(playPauseButton_)->width()->value(B);
    b.view(playPauseButton_)->height()->value(B);
    // In two rows the play button starts the second row below the done button. In one row it
    // follows the label, so the label's cap also decides how much is left for the scrubber.
    if (tall) {
        b.view(playPauseButton_)->left()->equals()->container()->left();
        b.view(playPauseButton_)->top()->equals()->view(doneButton_)->bottom();
    } else {
        b.view(playPauseButton_)->left()->equals()->view(fileNameLabel_)->right();
        b.view(playPauseButton_)->top()->equals()->container()->top();
    }
    // Tied to the play button's top and bottom, the scrubber moves to whichever row that button is
    // in.
    b.view(scrubber_)->left()->equals()->view(playPauseButton_)->right();
    b.view(scrubber_)->top()->equals()->view(playPauseButton_)->top();
    b.view(scrubber_)->bottom()->equals()->view(playPauseButton_)->bottom();
    if (tall)
        b.view(scrubber_)->right()->equals()->container()->right()->minus(float(kTallScrubberRightMargin));
    else
        b.view(scrubber_)->right()->equals()->view(restoreButton_)->left()->minus(float(kCompactScrubberRightMargin));
    layout.performLayoutInContainerView(root);
    // A button without room must not draw its icon over its neighbours (a button does not clip).
    googleCastButton_->setHidden(castState == OVGoogleCast::kStateNoDevice);
    // Matches the zero width given above; both depend on the same flag and have to change
    // together.
    volumeView_->setHidden(!routes);
}

// --- refreshing --------------------------------------------------------------------------------------------

void OVFooterPlayerContoller::viewDidLoad()
{
    OVViewController::viewDidLoad();
    // Both refreshes do nothing while there is no view, so their first real run has to happen
    // here.
    update();
    updateRouteName();
}

void OVFooterPlayerContoller::update()
{
    // The footer is refreshed on every interface update of the player, mostly while it is not shown:
    // its view is built only when it is asked for (and then refreshed at once).
    if (!isViewLoaded()) return;
    auto root = view();
    // Without a player the controls keep what they last showed.
    auto p = player();
    if (!root || !p) return;
    // A scrub pauses the player by itself. Showing the state from before it keeps the button from
    // switching to the play icon during a drag.
    const bool paused = scrubbing() ? pausedBeforeScrubbing() : p->paused();
    playPauseButton_->setSelected(!paused);
    const float duration = p->duration();
    // A duration the platform does not know (or an endless stream) counts as none.
    if (std::isfinite(duration) && duration > 0) {
        scrubber_->showSliderAnimated(true);
        // The range is set before the position, so the position is not measured against the
        // previous item's length.
        scrubber_->setMaxPosition(duration);
        const float now = p->currentTime();
        // An unknown time shows as the start, so no NaN or infinity reaches the scrubber.
        scrubber_->setPosition(std::isfinite(now) ? now : 0.0f);
    } else {
        scrubber_->hideSliderAnimated(true);
    }
    auto item = p->currentItem();
    auto media = item ? item->item() : nullptr;
    const std::string name = media ? media->displayName() : std::string();
    // The label's width decides where its neighbours go, so a new name needs a layout. The
    // comparison spares that work on the many refreshes where the name is the same.
    if (fileNameLabel_->text() != name) {
        fileNameLabel_->setText(name);
        root->setNeedsLayout();
    }
}

void OVFooterPlayerContoller::setRouteName(const std::optional<std::string>& name)
{
    // A name that arrives before the view exists is dropped; viewDidLoad() asks the player for it
    // again.
    if (!isViewLoaded()) return;
    auto root = view();
    if (!root) return;
    if (name) {
        // A present but empty name still shows the label, with nothing in the placeholder's
        // position. Only a missing name hides it.
        routeLabel_->setText(routeText(*name));
        routeLabel_->setHidden(false);
    } else {
        routeLabel_->setText("");
        routeLabel_->setHidden(true);
    }
    root->setNeedsLayout();
}

void OVFooterPlayerContoller::updateRouteName()
{
    auto p = player();
    // Having no player counts as having no route, which clears the label.
    setRouteName(p ? p->routeName() : std::nullopt);
}

void OVFooterPlayerContoller::audioRouteDidChange()
{
    std::weak_ptr<OVFooterPlayerContoller> weak = self();
    // The queued block holds the footer weakly, so a footer released in the meantime is skipped.
    ovPerformBlockOnMainThread([weak] {
        if (auto s = weak.lock()) s->updateRouteName();
    });
}

void OVFooterPlayerContoller::routesAvailableDidChange()
{
    // layoutSubviews() reads the availability itself, so asking for a layout is enough to show or
    // hide the route button.
    if (isViewLoaded()) view()->setNeedsLayout();
}

// This also updates the cast and route buttons: setRouteName() ends by requesting a layout, and
// that layout reads the new cast state.
void OVFooterPlayerContoller::ovGoogleCastStateDidChange(OVGoogleCast*) { updateRouteName(); }

// --- actions -----------------------------------------------------------------------------------------------

void OVFooterPlayerContoller::playPauseButtonTapped()
{
    // The button's look is left alone here; update() sets it from the player's own state.
    if (auto p = player()) p->setPaused(!p->paused());
}

void OVFooterPlayerContoller::doneButtonTapped()
{
    if (auto p = player()) p->stopAndNotifyDelegate();
}

void OVFooterPlayerContoller::restoreButtonTapped()
{
    if (auto d = delegate()) d->footerPlayerControllerRequestedRestore(*this);
}

// --- scrubbing ---------------------------------------------------------------------------------------------

void OVFooterPlayerContoller::pauseHidingRate(OVPlayer& p)
{
    // The order matters: the forced rate has to be in place before the pause and cleared after it,
    // so that observers called during setPaused() read 1. Later readers get the real rate again.
    // The value is shared by the whole process, so for this moment it applies to every queue
    // player read through the hook.
    setForcedRate(1.0f);
    p.setPaused(true);
    setForcedRate(kForcedRateOff);
}

std::shared_ptr<OVScrubSession> OVFooterPlayerContoller::makeScrubSession()
{
    std::weak_ptr<OVFooterPlayerContoller> weak = self();
    // Starts from the general hooks for an owner and replaces just the pause and the settled step.
    auto hooks = OVScrubSession::Hooks::forOwner(weak);
    // The footer's own pauses are hidden from every reader of the rate.
    hooks.pause = [weak](OVPlayer& p) {
        // If the footer is gone the player is still paused, only without hiding the rate.
        if (auto s = weak.lock()) s->pauseHidingRate(p);
        else p.setPaused(true);
    };
    // After the release's seek the player may play on without a new picture: nudge it.
    hooks.settled = [weak] {
        auto s = weak.lock();
        auto p = s ? s->player() : nullptr;
        // With external playback the picture is shown elsewhere, so a lack of local output says
        // nothing about being stuck.
        if (!p || p->externalPlaybackActive()) return;
        // This block holds the footer strongly and keeps it alive until the delay has passed. The
        // count starts at 1, which also sets the length of the first wait between attempts.
        ovPerformBlockAfterDelay([s] { s->doStuckWorkaround(1); }, float(kStuckWorkaroundDelay));
    };
    return OVScrubSession::make(std::move(hooks));
}

void OVFooterPlayerContoller::updateScrubbingForPosition(float position)
{
    auto p = player();
    auto root = view();
    if (!p || !root) return;
    // The preview gets the position being dragged to, not the player's current time, which may
    // still be behind it.
    OVScrubbingPreview::instance()->itemDidScrubTo(p->currentItem(), position, scrubber_->knobView(),
                                                   gfx::Point{0, root->frame().size.height});
}

void OVFooterPlayerContoller::doStuckWorkaround(int64_t attempt)
{
    auto p = player();
    if (!p) return;
    // Checked afresh on every attempt. A drag, a view that has output or a paused player ends the
    // series, because the next attempt is scheduled only at the end of this method.
    if ((scrubber_ && scrubber_->tracking()) || OVLegacyVideoOutputView::anyViewHasOutput() || p->paused()) return;
    fnd::Console::debug(kStuckWorkaroundLine);  // for developers: the log file has it
    // Set before the pause, so an update() during the nudge shows the state from before it and the
    // button does not flicker.
    scrubSession().setScrubbing(true);
    pauseHidingRate(*p);
    // Held strongly on purpose: if the footer could go away between the pause and the delayed
    // block, nothing would undo the pause.
    auto self = this->self();
    ovPerformBlockAfterDelay(
        [self] {
            // A drag that began during the nudge's pause keeps the player paused and the scrubbing
            // state for itself.
            if (self->scrubber_ && self->scrubber_->tracking()) return;
            // Playback is restored before the scrubbing state is cleared. The other way round, an
            // update() in between would see a paused player and show the play icon.
            if (auto p = self->player()) p->setPaused(self->pausedBeforeScrubbing());
            self->scrubSession().setScrubbing(false);
        },
        float(kStuckWorkaroundDelay));
    // The waits grow with the count: one step after the first attempt, two after the second. The
    // attempt that reaches the maximum schedules no further one.
    if (attempt < kStuckWorkaroundMaxAttempts)
        ovPerformBlockAfterDelay([self, attempt] { self->doStuckWorkaround(attempt + 1); },
                                 float(attempt * kStuckWorkaroundStep));
}
