/*
 * Shows the rows of the video pane and carries values both ways between their controls and the
 * things they adjust. viewDidLoad builds the cells once and keeps them, so the table callbacks
 * only hand out the same objects. refresh, the player's observations and most actions end in
 * updateUI, which copies the state of the video view, the item settings and the stepper into the
 * rows and decides which of them are hidden. It uses the cells unchecked, so viewDidLoad has to
 * come first. Hiding only takes effect in the table with a reload, which refresh and
 * externalPlaybackChanged do themselves.
 */
#include "Source/player/OVVideoSettingsController.h"

#include "Platform/Foundation/RunLoop.h"
#include "Platform/UI/Slider.h"
#include "Platform/UI/Stepper.h"
#include "Platform/UI/Styler.h"
#include "Source/browse/OVSettingsPaneStyling.h"
#include "Platform/UI/Switch.h"
#include "Source/connection/OVAppInfo.h"
#include "Source/core/OVBlockObservation.h"
#include "Source/core/OVExecution.h"
#include "Source/core/OVStyleClasses.h"
#include "Source/media/OVItemSettings.h"
#include "Source/media/OVSynchronizedSharedDataManager.h"
#include "Source/media/Orvane_OVItem.h"
#include "Source/playback/OVPlaybackManager.h"
#include "Source/playback/OVPlayer.h"
#include "Source/player/OVAspectRatioController.h"
#include "Source/player/OVSettingsPanePushes.h"
#include "Source/player/OVVideoView.h"
#include "Source/ui-framework/OVTableViewWrapper.h"
#include "Source/ui-framework/OVViewControllerTransition.h"
#include "Source/widgets/OVSettingsTableViewCell.h"

#include <cmath>
#include <cstdio>
#include <mutex>

namespace {

constexpr double kPlainRowHeight = 44;
// Used both to schedule the delayed speed change and to cancel it. With two different names an
// earlier release would stay pending beside the new one.
constexpr const char* kDelayedRateAction = "updatePlaybackRate";

// The title serves twice: as the row's text and as the slider's accessibility label.
struct SliderRange {
    const char* title;
    double minimum, maximum;
};
// The neutral value of each adjustment is the middle of its range (0 in -1 to 1, 1 in 0 to 2, 0 in
// -5 to 5), so "Reset Values" brings the three sliders to their centre.
constexpr SliderRange kBrightnessRange{"Brightness", -1, 1};
constexpr SliderRange kContrastRange{"Contrast", 0, 2};
constexpr SliderRange kExposureRange{"Exposure", -5, 5};

// Neutral picture values.
constexpr float kNeutralBrightness = 0, kNeutralContrast = 1, kNeutralExposure = 0;

}  // namespace

std::string OVVideoSettingsController::playbackRateText(double rate)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.2f", rate);
    std::string out = text;
    // The format leaves two decimals, so dropping one zero still leaves one: 2 gives "2.00" and
    // then "2.0x", while 0.25 keeps both digits.
    if (!out.empty() && out.back() == '0') out.pop_back();
    return out + "x";
}

void OVVideoSettingsController::registerInterface()
{
    // The constructor comes through here for every pane, but the registration must run once per
    // process.
    static std::once_flag once;
    std::call_once(once, [] {
        ovRegisterStyleClasses();
        registerPaneInterface("OVVideoSettingsController");
    });
}

OVVideoSettingsController::OVVideoSettingsController()
{
    registerInterface();
    setTitle(kTitle);
}

// The observations have to end here: once the base destructor runs, virtual calls no longer reach
// this class's stopObserving, and the tokens and the player are already gone.
OVVideoSettingsController::~OVVideoSettingsController() { disappeared(); }

std::shared_ptr<OVPlayer> OVVideoSettingsController::player() { return OVPlaybackManager::instance()->player(); }

// --- life cycle ------------------------------------------------------------------------------------------

void OVVideoSettingsController::viewDidLoad()
{
    OVSettingsPaneController::viewDidLoad();
    if (!tableView_) return;
    tableView_->setTableFooterView(std::make_shared<ui::View>(gfx::Rect{0, 0, 1, 1}));

    // The pane owns the cells and the cells keep these handlers, so capturing the pane strongly
    // would make a cycle that is never released.
    std::weak_ptr<OVVideoSettingsController> weakSelf = sharedAs<OVVideoSettingsController>();
    // One builder for the three sliders; the action comes in as a member pointer. The cast to
    // ui::Slider holds because the handler is attached to the slider of this very cell.
    auto makeSlider = [&](const SliderRange& range, void (OVVideoSettingsController::*action)(ui::Slider&)) {
        auto cell = OVSettingsTableViewCellWithSlider::cellWithTitle(
            range.title, [weakSelf, action](ui::Control& control, const ui::Event*) {
                if (auto self = weakSelf.lock()) (self.get()->*action)(static_cast<ui::Slider&>(control));
            });
        auto slider = cell->slider();
        slider->setMinimumValue(range.minimum);
        slider->setMaximumValue(range.maximum);
        slider->setAccessibilityLabel(range.title);
        cell->setExtraWidth(30);
        return cell;
    };
    brightnessCell_ = makeSlider(kBrightnessRange, &OVVideoSettingsController::brightnessValueChanged);
    contrastCell_ = makeSlider(kContrastRange, &OVVideoSettingsController::contrastValueChanged);
    exposureCell_ = makeSlider(kExposureRange, &OVVideoSettingsController::exposureValueChanged);

    // No action is attached: the row works by being selected, and didSelectRow does the reset.
    resetValuesCell_ =
        OVSettingsTableViewCellWithLabel::cellWithTitle<OVSelectableSettingsTableViewCellWithLabel>("Reset Values");

    playbackSpeedCell_ = OVSettingsTableViewCellWithStepper::cellWithTitle(
        "Playback Speed", [weakSelf](ui::Control& control, const ui::Event*) {
            if (auto self = weakSelf.lock()) self->playbackRateStepperValueChanged(static_cast<ui::Stepper&>(control));
        });
    const auto& stepper = playbackSpeedCell_->stepper();
    // A second action beside the value change, for the release. TouchUpOutside is needed too: a
    // finger that slides off the button before lifting has still changed the value, and without it
    // that value would never be sent to the player.
    stepper->addAction(
        [weakSelf](ui::Control& control, const ui::Event*) {
            if (auto self = weakSelf.lock()) self->playbackRateStepperTouchUp(static_cast<ui::Stepper&>(control));
        },
        ui::Control::TouchUpInside | ui::Control::TouchUpOutside, "playbackRateStepperTouchUp:");
    stepper->setMinimumValue(0.1);
    stepper->setMaximumValue(2.0);
    stepper->setStepValue(0.1);
    // While a button is held the value keeps stepping and reporting. These reports round the value
    // and refresh the label; the player gets the speed only after the release.
    stepper->setContinuous(true);
    stepper->setAutorepeat(true);
    stepper->setWraps(false);
    stepper->setAccessibilityLabel("Playback Speed");

    aspectRatioCell_ =
        OVSettingsTableViewCellWithLabel::cellWithTitle<OVSelectableSettingsTableViewCellWithLabel>("Aspect Ratio");
    aspectRatioCell_->setAccessoryType(ui::TableCell::AccessoryType::DisclosureIndicator);

    forceDeinterlacingCell_ = OVSettingsTableViewCellWithSwitch::cellWithTitle(
        "Force Deinterlacing", [weakSelf](ui::Control& control, const ui::Event*) {
            if (auto self = weakSelf.lock()) self->forceDeinterlaceValueChanged(static_cast<ui::Switch&>(control));
        });
}

// The settings are fetched before updateUI because the deinterlacing switch is set from them. The
// reload comes last, so that it shows the rows updateUI has just hidden or revealed.
void OVVideoSettingsController::refresh()
{
    itemSettings_ = OVItemSettings::settingsForItem(item_);
    updateUI();
    if (tableView_) tableView_->reloadData();
}

// The stepper is set before updateUI, which builds the speed text from the stepper and not from
// the player. No reload follows, as the rate has no say in which rows are hidden.
void OVVideoSettingsController::playbackRateChanged()
{
    if (auto p = player(); p && playbackSpeedCell_) playbackSpeedCell_->stepper()->setValue(p->playbackRate());
    updateUI();
}

// An external route hides the whole adjustments section and the speed row, so here the table has
// to be reloaded as well.
void OVVideoSettingsController::externalPlaybackChanged()
{
    updateUI();
    if (tableView_) tableView_->reloadData();
}

void OVVideoSettingsController::startObserving()
{
    // The facade reports its keys on the main thread; a report from elsewhere is handed over
    // there rather than touching the table from a foreign thread.
    observedPlayer_ = player();
    // Without a player both tokens stay 0, and stopObserving then has nothing to remove.
    if (!observedPlayer_) return;
    playbackRateToken_ =
        observeOnMainThread(observedPlayer_, "playbackRate", &OVVideoSettingsController::playbackRateChanged);
    externalPlaybackActiveToken_ = observeOnMainThread(observedPlayer_, "externalPlaybackActive",
                                                       &OVVideoSettingsController::externalPlaybackChanged);
    // Brings the stepper to the current rate at once, without waiting for the rate to change.
    if (playbackSpeedCell_) playbackSpeedCell_->stepper()->setValue(observedPlayer_->playbackRate());
}

void OVVideoSettingsController::disappeared() { stopWatching(); }

// Removes the tokens from the player they were taken from, even if the playback manager hands out
// another one by now. Afterwards player and tokens are empty, so a second call does nothing.
void OVVideoSettingsController::stopObserving()
{
    if (observedPlayer_) {
        if (playbackRateToken_) ovRemoveObserverWithToken(observedPlayer_, playbackRateToken_);
        if (externalPlaybackActiveToken_) ovRemoveObserverWithToken(observedPlayer_, externalPlaybackActiveToken_);
    }
    playbackRateToken_ = externalPlaybackActiveToken_ = 0;
    observedPlayer_.reset();
}

void OVVideoSettingsController::updateUI()
{
    if (!tableViewWrapper_) return;
    auto& wrapper = *tableViewWrapper_;
    // Without a video view the section is hidden too, since its sliders would have nothing to act
    // on.
    wrapper.setHidden(!(videoView_ && videoView_->supportsAdjustments()), int64_t(kAdjustmentsSection));

    // A local item loses the aspect-ratio and deinterlacing rows, which leaves the speed row alone
    // in its section. With no item set, both rows stay visible.
    const bool local = item_ && item_->local();
    wrapper.setHidden(local, ui::IndexPath{kOptionsSection, kAspectRatioRow});
    wrapper.setHidden(local, ui::IndexPath{kOptionsSection, kForceDeinterlacingRow});

    // With no video view the sliders keep the values they last had.
    if (videoView_) {
        brightnessCell_->slider()->setValue(videoView_->brightness());
        contrastCell_->slider()->setValue(videoView_->contrast());
        exposureCell_->slider()->setValue(videoView_->exposure());
    }
    forceDeinterlacingCell_->switchView()->setOn(itemSettings_ && itemSettings_->forceDeinterlacing());

    auto p = player();
    const bool external = p && p->externalPlaybackActive();
    // Must come after the first decision on this section, as it can only hide: a renderer that
    // supports adjustments has shown the section above, and external playback takes it away again.
    if (external) wrapper.setHidden(true, int64_t(kAdjustmentsSection));
    wrapper.setHidden(external, ui::IndexPath{kOptionsSection, kPlaybackSpeedRow});

    // Taken from the stepper, so the text follows the finger before the player has the new speed.
    playbackSpeedCell_->valueLabel()->setText(playbackRateText(playbackSpeedCell_->stepper()->value()));
}

// --- control actions ---------------------------------------------------------------------------------------

void OVVideoSettingsController::brightnessValueChanged(ui::Slider& slider)
{
    // Goes straight to the view with no updateUI, since the slider already shows the value.
    // Contrast and exposure work the same way.
    if (videoView_) videoView_->setBrightness(float(slider.value()));
}

void OVVideoSettingsController::contrastValueChanged(ui::Slider& slider)
{
    if (videoView_) videoView_->setContrast(float(slider.value()));
}

void OVVideoSettingsController::exposureValueChanged(ui::Slider& slider)
{
    if (videoView_) videoView_->setExposure(float(slider.value()));
}

void OVVideoSettingsController::playbackRateStepperValueChanged(ui::Stepper& stepper)
{
    // Steps of 0.1 add up to values like 1.2000000000000002: the speed is kept to two decimals.
    stepper.setValue(std::round(stepper.value() * 100.0) / 100.0);
    updateUI();
}

void OVVideoSettingsController::playbackRateStepperTouchUp(ui::Stepper&)
{
    // Each release restarts the wait. Releases at 0 s and 0.3 s lead to a single change at about
    // 0.8 s.
    fnd::cancelPreviousPerforms(this, kDelayedRateAction);
    // The pending change holds the pane: it still applies after the pane has left.
    auto self = sharedAs<OVVideoSettingsController>();
    fnd::performAfterDelay(self, kDelayedRateAction, fnd::PerformArgument{}, kPlaybackRateDelay,
                           [self] { self->updatePlaybackRate(); });
}

// Reads the stepper when the delay is over, not when the finger was lifted, so steps made in
// between are included. An unchanged rate is not sent again.
void OVVideoSettingsController::updatePlaybackRate()
{
    auto p = player();
    if (!p || !playbackSpeedCell_) return;
    const float rate = float(playbackSpeedCell_->stepper()->value());
    if (p->playbackRate() != rate) p->setPlaybackRate(rate);
}

void OVVideoSettingsController::forceDeinterlaceValueChanged(ui::Switch& control)
{
    if (!itemSettings_) itemSettings_ = OVItemSettings::settingsForItem(item_);
    if (!itemSettings_) return;
    itemSettings_->setForceDeinterlacing(control.isOn());
    // Saved before the host is asked to restart, so that the restarted playback can find the new
    // value.
    itemSettings_->save();
    updateUI();
    if (auto host = delegate()) host->settingsControllerRequestPlaybackRestart(*this);
}

// --- table -------------------------------------------------------------------------------------------------

int64_t OVVideoSettingsController::numberOfSections(ui::TableView&) { return 2; }

// The counts match the two row enums. A new row needs its enum value, a higher count here and a
// case in cellForRow.
int64_t OVVideoSettingsController::numberOfRows(ui::TableView&, int64_t section)
{
    if (section == kAdjustmentsSection) return 4;
    if (section == kOptionsSection) return 3;
    return 0;
}

std::optional<std::string> OVVideoSettingsController::titleForHeader(ui::TableView&, int64_t) { return std::nullopt; }

// Returns the kept cells, not reused copies, so each control has its state whether or not its row
// is visible. An unknown position gives null, which heightForRow turns into the plain height.
std::shared_ptr<ui::TableCell> OVVideoSettingsController::cellForRow(ui::TableView&, const ui::IndexPath& indexPath)
{
    if (indexPath.section == kAdjustmentsSection) {
        switch (indexPath.row) {
        case kBrightnessRow: return brightnessCell_;
        case kContrastRow: return contrastCell_;
        case kExposureRow: return exposureCell_;
        case kResetValuesRow: return resetValuesCell_;
        default: return nullptr;
        }
    }
    if (indexPath.section == kOptionsSection) {
        switch (indexPath.row) {
        case kPlaybackSpeedRow: return playbackSpeedCell_;
        case kAspectRatioRow: return aspectRatioCell_;
        case kForceDeinterlacingRow: return forceDeinterlacingCell_;
        default: return nullptr;
        }
    }
    return nullptr;
}

std::optional<double> OVVideoSettingsController::heightForRow(ui::TableView& table, const ui::IndexPath& indexPath)
{
    auto settings = std::dynamic_pointer_cast<OVSettingsTableViewCell>(cellForRow(table, indexPath));
    if (!settings) return kPlainRowHeight;
    // Measured in the fonts it will show: a pane is often measured before its rows took the stylesheet.
    if (!ui::style::Styler::defaultStyler().isStyled(*settings)) ovStyleSettingsPaneTree(*settings);
    return double(settings->heightForTableView(table));
}

void OVVideoSettingsController::didSelectRow(ui::TableView&, const ui::IndexPath& indexPath)
{
    if (indexPath.section == kAdjustmentsSection && indexPath.row == kResetValuesRow) {
        if (videoView_) {
            // The neutral values are written to the view first; updateUI then reads them back into
            // the sliders.
            videoView_->setBrightness(kNeutralBrightness);
            videoView_->setContrast(kNeutralContrast);
            videoView_->setExposure(kNeutralExposure);
        }
        updateUI();
        // indexPath counts hidden rows too, so the deselection goes through the wrapper, which
        // knows which rows are hidden.
        if (tableViewWrapper_) tableViewWrapper_->deselectRowAtIndexPath(indexPath, true);
        return;
    }
    if (indexPath.section == kOptionsSection && indexPath.row == kAspectRatioRow) {
        // Without a new enough server the check shows its alert and nothing is pushed.
        if (OVAppInfo::instance()->featureIsSupported(OVAppInfo::kFeatureAspectRatioChange)) pushAspectRatioPane();
        if (tableView_) tableView_->deselectCurrentlySelectedCell();
    }
}

void OVVideoSettingsController::pushAspectRatioPane()
{
    auto host = delegate();
    if (!host) return;
    auto aspect = OVViewController::controllerFromNib<OVAspectRatioController>();
    // The new pane gets its item and host before it is pushed, so both are in place when it
    // appears. It shares this pane's host.
    aspect->setItem(item_);
    aspect->setDelegate(host);
    host->settingsControllerPushController(*this, aspect);
}
