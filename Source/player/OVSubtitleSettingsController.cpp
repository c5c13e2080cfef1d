/*
 * Fills the shared stream pane with subtitle options and decides which of them apply. updateUI()
 * is the centre: it derives row visibility, switch state and texts from the chosen stream, the
 * item's and the device-wide settings, and the player's external playback. Control handlers write
 * a setting, save it and, where the server must draw the subtitles anew, ask the delegate for a
 * restart, at once or after a delay. While on screen the pane also watches the player, and a
 * change there runs updateUI() and reloads the table.
 */
#include "Source/player/OVSubtitleSettingsController.h"

#include "Platform/Foundation/Console.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/SegmentedControl.h"
#include "Platform/UI/Stepper.h"
#include "Platform/UI/Styler.h"
#include "Platform/UI/Switch.h"
#include "Source/browse/OVSettingsPaneStyling.h"
#include "Source/connection/OVAppInfo.h"
#include "Source/core/OVBlockObservation.h"
#include "Source/core/OVExecution.h"
#include "Source/core/OVObjectAdditions.h"
#include "Source/media/OVEncoding.h"
#include "Source/media/OVGlobalSettings.h"
#include "Source/media/OVItemSettings.h"
#include "Source/media/OVItemStreamSettings.h"
#include "Source/media/OVMediaInfoStream.h"
#include "Source/media/OVPropertyKeys.h"
#include "Source/media/Orvane_OVItem.h"
#include "Source/playback/OVPlaybackManager.h"
#include "Source/playback/OVPlayer.h"
#include "Source/player/OVSettingsPanePushes.h"
#include "Source/ui-framework/OVTableViewWrapper.h"
#include "Source/widgets/OVSettingsTableViewCell.h"

#include <cmath>
#include <cstdio>
#include <mutex>

namespace {

constexpr int32_t kSubtitleStreamType = 4;  // the selectable subtitle streams
// Scheduling and cancelling find each other by this name together with the pane, so both must use
// the same one.
constexpr const char* kRestartAction = "subtitleSettingsDidChange";

// A stream without the property counts as embedded.
bool isExternal(const OVMediaInfoStream& stream)
{
    const OVValue* external = stream.property(kOVPropertyExternal);
    return external && external->asBool(false);
}

}  // namespace

std::string OVSubtitleSettingsController::streamTitle(const OVMediaInfoStream& stream)
{
    // The bracket stays open until the return, so that ", dvd" lands inside it.
    std::string title = stream.displayLanguage().value_or("Unknown Language");
    title += isExternal(stream) ? " (external" : " (embedded";
    if (stream.dvdSubtitles()) title += ", dvd";
    return title + ")";
}

void OVSubtitleSettingsController::registerInterface()
{
    // Each new pane calls this; the flag lets the registration run once, even with calls from
    // several threads.
    static std::once_flag once;
    std::call_once(once, [] {
        registerPaneInterface("OVSubtitleSettingsController");
    });
}

// The list is filled by position, in the order of StreamList's fields. The row count is the last
// row's index plus one, 6 + 1 = 7, which puts the preferred languages at row 6, where the shared
// pane expects them.
OVSubtitleSettingsController::OVSubtitleSettingsController()
    : OVStreamSettingsPaneController({kSubtitleStreamType, &streamTitle, "No Subtitles", kPreferredLanguagesRow + 1,
                                      kHardSubtitlesInfo, &OVItemStreamSettings::subtitleStream,
                                      &OVItemStreamSettings::subtitleStreamName,
                                      &OVItemStreamSettings::setSubtitleStreamName})
{
    registerInterface();
    setTitle("Subtitles");
}

// Covers a pane destroyed while still observing; after an earlier stop this call changes nothing.
OVSubtitleSettingsController::~OVSubtitleSettingsController() { stopObserving(); }

std::shared_ptr<OVPlayer> OVSubtitleSettingsController::player() { return OVPlaybackManager::instance()->player(); }

// Either setting is enough, and without item settings the device-wide one decides alone. A picture
// stream is not considered here; updateUI() treats it separately.
bool OVSubtitleSettingsController::hardSubtitles() const
{
    return (itemSettings_ && itemSettings_->forceHardSubtitles()) || OVGlobalSettings::settings()->forceHardSubtitles();
}

// --- life cycle ------------------------------------------------------------------------------------------

void OVSubtitleSettingsController::viewDidLoad()
{
    // Must run first: it registers the label rows and makes the preferred languages cell.
    OVStreamSettingsPaneController::viewDidLoad();
    if (!tableView_) return;
    // Read once per pane; updateUI() uses the kept value so that it does not show the burn-in row
    // again.
    softSubtitlesSupported_ = OVAppInfo::instance()->supportsSoftSubtitles();
    if (!softSubtitlesSupported_) tableViewWrapper_->setHidden(true, ui::IndexPath{1, kHardSubtitlesRow});

    // The pane owns the cells and the cells own these handlers. A strong pointer here would form a
    // cycle, and the pane would never be destroyed.
    std::weak_ptr<OVSubtitleSettingsController> weakSelf = sharedAs<OVSubtitleSettingsController>();
    subtitleSyncCell_ =
        OVSettingsTableViewCellWithLabel::cellWithTitle<OVSelectableSettingsTableViewCellWithLabel>("Subtitle Sync");
    subtitleSyncCell_->setAccessoryType(ui::TableCell::AccessoryType::DisclosureIndicator);

    subtitleSizeCell_ = OVSettingsTableViewCellWithStepper::cellWithTitle(
        "Subtitle Size", [weakSelf](ui::Control& control, const ui::Event*) {
            if (auto self = weakSelf.lock()) self->subtitleSizeValueChanged(static_cast<ui::Stepper&>(control));
        });
    const auto& stepper = subtitleSizeCell_->stepper();
    // The scale runs from 50% to 200% in steps of ten points, so one tap up from 1.0 shows "110%".
    stepper->setMinimumValue(0.5);
    stepper->setMaximumValue(2.0);
    stepper->setStepValue(0.1);
    // Holding a button can report many values in a row; the delayed restart folds them into one.
    stepper->setAutorepeat(true);
    stepper->setContinuous(true);
    stepper->setWraps(false);

    subtitleColorCell_ = OVSettingsTableViewCellWithSegmentedControl::cellWithTitle(
        "Subtitle Color", [weakSelf](ui::Control& control, const ui::Event*) {
            if (auto self = weakSelf.lock()) self->subtitleColorValueChanged(static_cast<ui::SegmentedControl&>(control));
        });
    // A segment's index is stored as the colour itself and read back as the selection, so
    // reordering the segments would change the meaning of saved settings.
    subtitleColorCell_->segmentedControl()->insertSegmentWithTitle("White", 0, false);
    subtitleColorCell_->segmentedControl()->insertSegmentWithTitle("Yellow", 1, false);
    subtitleColorCell_->setExtraWidth(40);

    appleTVSettingsCell_ = OVSettingsTableViewCellWithLabel::cellWithTitle(kExternalPlaybackNote);

    subtitleEncodingCell_ = OVSettingsTableViewCellWithLabel::cellWithTitle<OVSelectableSettingsTableViewCellWithLabel>(
        "Encoding for External Subtitles", true);
    subtitleEncodingCell_->setAccessoryType(ui::TableCell::AccessoryType::DisclosureIndicator);

    hardSubtitlesCell_ = OVSettingsTableViewCellWithSwitch::cellWithTitle(
        "Burn-in Subtitles", [weakSelf](ui::Control& control, const ui::Event*) {
            if (auto self = weakSelf.lock()) self->forceHardSubtitlesValueChanged(static_cast<ui::Switch&>(control));
        });
    // The button leads to accessoryButtonTapped(), which recognises this cell through infoCell().
    hardSubtitlesCell_->setAccessoryType(ui::TableCell::AccessoryType::DetailButton);
}

void OVSubtitleSettingsController::externalPlaybackChanged()
{
    // Hidden rows take effect only at a reload, so the reload has to follow.
    updateUI();
    if (tableView_) tableView_->reloadData();
}

void OVSubtitleSettingsController::startObserving()
{
    // The player is kept so that the token is later handed back to the very object that issued it,
    // even if the manager has another player by then.
    observedPlayer_ = player();
    if (observedPlayer_) {
        externalPlaybackChangeToken_ = observeOnMainThread(observedPlayer_, "externalPlaybackActive",
                                                           &OVSubtitleSettingsController::externalPlaybackChanged);
    }
}

void OVSubtitleSettingsController::stopObserving()
{
    if (externalPlaybackChangeToken_) {
        const OVToken token = externalPlaybackChangeToken_;
        // Cleared before the removal, so a second call finds no token and removes nothing twice.
        externalPlaybackChangeToken_ = 0;
        ovRemoveObserverWithToken(observedPlayer_, token);
    }
    observedPlayer_.reset();
}

void OVSubtitleSettingsController::updateUI()
{
    // The option cells used below are made in viewDidLoad(), and only when there is a table.
    if (!tableViewWrapper_) return;
    auto streams = OVItemStreamSettings::streamSettingsForItem(item_);
    const auto stream = streams ? streams->subtitleStream() : nullptr;
    const auto global = OVGlobalSettings::settings();
    auto setHidden = [this](bool hidden, int64_t row) { tableViewWrapper_->setHidden(hidden, ui::IndexPath{1, row}); };

    // Without a chosen stream, or for a local item, rows 0 to 5 go and only the preferred
    // languages remain.
    if (!stream || (item_ && item_->local())) {
        for (int64_t row = kSubtitleSyncRow; row <= kHardSubtitlesRow; ++row) setHidden(true, row);
    } else {
        // Size and colour are shown for now; the branches below may hide them again.
        for (int64_t row : {kSubtitleSyncRow, kSubtitleSizeRow, kSubtitleColorRow}) setHidden(false, row);
        setHidden(!softSubtitlesSupported_, kHardSubtitlesRow);

        const bool picture = stream->dvdSubtitles();
        const auto& burnIn = hardSubtitlesCell_->switchView();
        // A picture stream or the device-wide setting overrides the item's own, so the switch
        // shows on and cannot be changed. The item's stored value is left as it is.
        const bool forcedOn = picture || global->forceHardSubtitles();
        if (forcedOn) {
            burnIn->setOn(true);
            burnIn->setEnabled(false);
        } else {
            burnIn->setOn(itemSettings_ && itemSettings_->forceHardSubtitles());
            burnIn->setEnabled(true);
        }
        // Only forced burn-in hides the encoding row. An external text stream burnt in by the
        // item's own switch still offers it.
        const bool external = isExternal(*stream) && !forcedOn;

        const bool hard = hardSubtitles();
        auto p = player();
        // Three cases: a picture stream has neither size, colour nor note; external playback that
        // cannot adjust soft subtitles swaps both controls for the note; otherwise the controls
        // show and the note goes. Burnt-in text stays adjustable during external playback, hence
        // the test of `hard`.
        if (picture) {
            for (int64_t row : {kSubtitleSizeRow, kSubtitleColorRow, kExternalPlaybackNoteRow}) setHidden(true, row);
        } else if (p && p->externalPlaybackActive() && !OVAppInfo::instance()->supportsSubtitleAdjustmentOnExternalPlayback() &&
                   !hard) {
            setHidden(true, kSubtitleSizeRow);
            setHidden(true, kSubtitleColorRow);
            setHidden(false, kExternalPlaybackNoteRow);
        } else {
            setHidden(false, kSubtitleSizeRow);
            setHidden(false, kSubtitleColorRow);
            setHidden(true, kExternalPlaybackNoteRow);
            subtitleColorCell_->segmentedControl()->setSelectedSegmentIndex(int64_t(global->subtitleColor()));
            // Burnt-in and soft subtitles keep separate scales. The choice must match
            // subtitleSizeValueChanged(), or the stepper would show one scale and change the
            // other.
            const float scale = hard ? global->hardSubtitleScaleAdjustment() : global->subtitleScaleAdjustment();
            char text[32];
            // Rounding matters, since a float 0.7 lies just below 0.7 and cutting off would show
            // 69% instead of 70%.
            std::snprintf(text, sizeof text, "%i%%", int(std::lround(double(scale) * 100)));
            subtitleSizeCell_->valueLabel()->setText(text);
            subtitleSizeCell_->stepper()->setValue(scale);
        }
        setHidden(!external, kEncodingRow);
    }

    // The conditional yields a temporary, whose life the reference extends to the end of the
    // method.
    const auto& encoding = itemSettings_ ? itemSettings_->externalSubtitlesEncoding() : std::optional<std::string>();
    // An item with no encoding of its own shows the device-wide one in brackets after "Default".
    // This text and the delay are set even while their rows are hidden.
    subtitleEncodingCell_->label()->setText(
        encoding ? OVEncoding::encodingNameForCode(*encoding)
                 : "Default (" + OVEncoding::encodingNameForCode(global->externalSubtitlesEncoding()) + ")");
    subtitleSyncCell_->label()->setText(offsetText(itemSettings_ ? itemSettings_->subtitleOffset() : 0));
}

// --- restarts ----------------------------------------------------------------------------------------------

void OVSubtitleSettingsController::subtitleSettingsDidChange()
{
    // Drops a waiting delayed restart, so that one change after another does not restart playback
    // twice.
    fnd::cancelPreviousPerforms(this, kRestartAction);
    if (auto d = delegate()) d->settingsControllerRequestPlaybackRestart(*this);
}

void OVSubtitleSettingsController::subtitleSettingsDidChangeDelayed()
{
    // Each call starts the wait again: taps at 0.0, 0.4 and 0.9 s lead to a single restart at 1.9
    // s.
    fnd::cancelPreviousPerforms(this, kRestartAction);
    // The pending call keeps the pane, so that it still restarts after the pane has gone.
    auto self = sharedAs<OVSubtitleSettingsController>();
    fnd::performAfterDelay(self, kRestartAction, std::monostate{}, kDelayedRestart,
                           [self] { self->subtitleSettingsDidChange(); });
}

// --- controls ----------------------------------------------------------------------------------------------

void OVSubtitleSettingsController::subtitleSizeValueChanged(ui::Stepper& stepper)
{
    const bool hard = hardSubtitles();
    // Rounds to thousandths, so that errors from repeated steps of 0.1 are not saved:
    // 1.1000000000000003 becomes 1.1.
    const float scale = float(std::lround(double(float(stepper.value())) * 1000)) / 1000.0f;
    auto global = OVGlobalSettings::settings();
    if (hard)
        global->setHardSubtitleScaleAdjustment(scale);
    else
        global->setSubtitleScaleAdjustment(scale);
    global->save();
    // Brings the percentage up to date; no row appears or goes, so no reload is needed.
    updateUI();
    if (hard) subtitleSettingsDidChangeDelayed();
}

void OVSubtitleSettingsController::subtitleColorValueChanged(ui::SegmentedControl& control)
{
    auto global = OVGlobalSettings::settings();
    const int64_t index = control.selectedSegmentIndex();
    // A negative index means no selection and is stored as 0, white; cast directly, it would
    // become a huge unsigned number.
    global->setSubtitleColor(index < 0 ? 0 : uint64_t(index));
    global->save();
    // Soft subtitles ask for no restart. The control already shows the new colour, so updateUI()
    // is not called either.
    if (hardSubtitles()) subtitleSettingsDidChangeDelayed();
}

void OVSubtitleSettingsController::forceHardSubtitlesValueChanged(ui::Switch& control)
{
    if (!itemSettings_) return;
    // The setting changes before updateUI(), which reads it to choose the scale and to decide
    // between the note and the size and colour rows; the reload then shows the result.
    itemSettings_->setForceHardSubtitles(control.isOn());
    itemSettings_->save();
    updateUI();
    tableView_->reloadData();
    subtitleSettingsDidChange();
}

// --- table -------------------------------------------------------------------------------------------------

std::shared_ptr<ui::TableCell> OVSubtitleSettingsController::optionCell(int64_t row)
{
    // Rows are model positions, so hidden ones keep their numbers. The preferred languages row
    // falls to the default, as the shared pane answers it before calling here.
    switch (row) {
    case kSubtitleSyncRow: return subtitleSyncCell_;
    case kSubtitleSizeRow: return subtitleSizeCell_;
    case kSubtitleColorRow: return subtitleColorCell_;
    case kExternalPlaybackNoteRow: return appleTVSettingsCell_;
    case kEncodingRow: return subtitleEncodingCell_;
    case kHardSubtitlesRow: return hardSubtitlesCell_;
    default: return nullptr;
    }
}

std::shared_ptr<ui::TableCell> OVSubtitleSettingsController::infoCell() const { return hardSubtitlesCell_; }

void OVSubtitleSettingsController::optionSelected(int64_t row)
{
    // The other rows that arrive here are worked by their own controls or only show text, so a tap
    // on them does nothing more.
    if (row == kEncodingRow) pushEncodingsPane();
}

void OVSubtitleSettingsController::pushEncodingsPane()
{
    // The encodings list holds the callback and may outlast this pane, so the callback checks that
    // the pane and its item settings still exist.
    std::weak_ptr<OVSubtitleSettingsController> weakSelf = sharedAs<OVSubtitleSettingsController>();
    const auto selected = itemSettings_ ? itemSettings_->externalSubtitlesEncoding() : std::nullopt;
    auto list = ovMakeSubtitlesEncodingPane(selected, [weakSelf](const std::optional<std::string>& code) {
        auto self = weakSelf.lock();
        if (!self || !self->itemSettings_) return;
        // A choice without a code clears the item's own encoding, which updateUI() then shows as
        // "Default".
        self->itemSettings_->setExternalSubtitlesEncoding(code);
        self->itemSettings_->save();
        if (auto d = self->delegate()) d->settingsControllerRequestPlaybackRestart(*self);
    });
    // Needs both a delegate to push with and a list that could be made; otherwise the tap opens
    // nothing.
    if (auto d = delegate(); d && list) d->settingsControllerPushController(*this, list);
}
