// The overlay's two ways of moving through the video besides the skip buttons: dragging the
// scrubber (with server-rendered preview pictures, and seeks while the finger rests over a local
// file) and the trick-mode bar of a long press on play/pause. Main thread only.

#include "Source/player/OVVideoOverlayController.h"

#include "Platform/UI/GestureRecognizer.h"
#include "Platform/UI/ImageView.h"
#include "Platform/UI/View.h"
#include "Source/media/Orvane_OVItem.h"
#include "Source/playback/OVPlaybackManager.h"
#include "Source/playback/OVPlayer.h"
#include "Source/playback/OVPlayerItem.h"
#include "Source/player/OVScrubber.h"
#include "Source/player/OVScrubbingPreview.h"
#include "Source/player/OVVideoOverlayLabelStack.h"

#include <cmath>
#include <limits>

namespace {

// The preview stands this far above the label stack on a tablet outside the mini player.
constexpr double kTabletPreviewLift = 54;

}  // namespace

// --- scrubbing -------------------------------------------------------------------------------------

void OVVideoOverlayController::updateScrubbingForPosition(float position)
{
    auto p = player();
    gfx::Point margin{0, 0};
    // Only a tablet outside the mini player lifts the preview, by the height the label stack used
    // in its last layout. A stack that used 46 gives 46 + 54 = 100; everywhere else the margin
    // stays zero.
    if (isIPad() && !miniPlayer_ && labelStack_) margin.y = labelStack_->actualHeight() + kTabletPreviewLift;
    OVScrubbingPreview::instance()->item(p ? p->currentItem() : nullptr, position,
                                         scrubber_ ? std::static_pointer_cast<ui::View>(scrubber_->knobView()) : nullptr,
                                         margin);
}

std::shared_ptr<OVScrubSession> OVVideoOverlayController::makeScrubSession()
{
    // The hooks get the overlay as a weak pointer, so the session does not keep it alive through
    // them.
    return OVScrubSession::make(OVScrubSession::Hooks::forOwner(std::weak_ptr<OVVideoOverlayController>(self())));
}

void OVVideoOverlayController::scrubbingDidBegin() { showScrubbingHint(); }

void OVVideoOverlayController::scrubberDidMove(float position) { updateTime(position); }

void OVVideoOverlayController::scrubbingDidEnd()
{
    hideScrubbingHint();
    scheduleHideControls();
}

void OVVideoOverlayController::scrubbingWasCancelled()
{
    // Unlike the normal end of a scrub, this path does not itself call scheduleHideControls().
    update();
    hideScrubbingHint();
}

// --- trick mode ------------------------------------------------------------------------------------

void OVVideoOverlayController::trickModeHighlight(const std::shared_ptr<ui::ImageView>& view)
{
    // Changed states keep arriving while the finger moves within one button. Returning here lets
    // the running trick mode go on instead of ending and restarting it at each move.
    if (view == trickModeHighlightedView_) return;
    auto p = player();
    // The old speed ends before another begins. With a null view, when the finger is over no
    // button, the work stops after this and the highlight's removal.
    if (p) p->endTrickMode();
    if (trickModeHighlightedView_) trickModeHighlightedView_->setBackgroundColor(gfx::Color::clear());
    trickModeHighlightedView_ = view;
    if (!view) return;
    view->setBackgroundColor(trickModeSelectionBackgroundColor_);
    // A button's place in its row sets the speed: index 0 gives 1, index 2 gives 3. The first
    // argument is 1 for the rewind row and 0 for the fast-forward row.
    for (size_t k = 0; k < rewindViews_.size(); ++k)
        if (rewindViews_[k] == view && p) p->beginTrickModeWithSpeed(1, int32_t(k + 1));
    for (size_t k = 0; k < fastForwardViews_.size(); ++k)
        if (fastForwardViews_[k] == view && p) p->beginTrickModeWithSpeed(0, int32_t(k + 1));
}

void OVVideoOverlayController::pauseLongPressRecognizerAction(ui::GestureRecognizer& recognizer)
{
    // Null for any other kind of recognizer, in which case the movement limit is left alone below.
    auto* press = dynamic_cast<ui::LongPressGestureRecognizer*>(&recognizer);
    switch (recognizer.state()) {
    case ui::GestureState::Began: {
        std::shared_ptr<ui::View> regular = bottomRegularControlsContainer_, trick = bottomTrickModeContainer_;
        ui::View::animate(kFadeDuration, [regular, trick] {
            if (regular) regular->setAlpha(0);
            if (trick) trick->setAlpha(1);
        });
        // The finger may now slide anywhere over the bar without ending the press.
        if (press) press->setAllowableMovement(std::numeric_limits<double>::infinity());
        cancelScheduleHideControls();
        break;
    }
    case ui::GestureState::Changed: {
        cancelScheduleHideControls();
        std::shared_ptr<ui::ImageView> hit;
        for (const auto& v : allTrickModeViews_) {
            const gfx::Point at = recognizer.locationInView(v.get());
            const gfx::Size size = v->bounds().size;
            // The point is in the button's own coordinates. The area reaches
            // kTrickModeHitExtension below the button, so a finger slightly under it still counts.
            // The upper bounds are exclusive, and the first match in the list wins.
            if (at.x >= 0 && at.x < size.width && at.y >= 0 && at.y < size.height + kTrickModeHitExtension) {
                hit = v;
                break;
            }
        }
        // A null hit is passed on too, which ends the trick mode when the finger leaves the
        // buttons.
        trickModeHighlight(hit);
        break;
    }
    case ui::GestureState::Ended:
    case ui::GestureState::Cancelled: {
        if (auto p = player()) p->endTrickMode();
        std::shared_ptr<ui::View> regular = bottomRegularControlsContainer_, trick = bottomTrickModeContainer_;
        ui::View::animate(kFadeDuration, [regular, trick] {
            if (trick) trick->setAlpha(0);
            if (regular) regular->setAlpha(1);
        });
        scheduleHideControls();
        if (trickModeHighlightedView_) trickModeHighlightedView_->setBackgroundColor(gfx::Color::clear());
        // Without this reset, a new press on the same button would look unchanged to
        // trickModeHighlight() and start nothing.
        trickModeHighlightedView_ = nullptr;
        // Takes back the unlimited movement granted in Began, so that the next press starts with
        // the normal limit.
        if (press) press->setAllowableMovement(kTrickModeAllowableMovement);
        break;
    }
    default:
        break;
    }
}
