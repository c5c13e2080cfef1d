#include "Source/player/OVAudioSettingsController.h"

#include "Platform/Foundation/Console.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/Slider.h"
#include "Platform/UI/Styler.h"
#include "Platform/UI/Switch.h"
#include "Source/browse/OVSettingsPaneStyling.h"
#include "Source/connection/OVAppInfo.h"
#include "Source/core/OVObjectAdditions.h"
#include "Source/media/OVGlobalSettings.h"
#include "Source/media/OVItemSettings.h"
#include "Source/media/OVItemStreamSettings.h"
#include "Source/media/OVMediaInfo.h"
#include "Source/media/OVMediaInfoStream.h"
#include "Source/media/OVPropertyKeys.h"
#include "Source/media/OVSynchronizedSharedDataManager.h"
#include "Source/media/Orvane_OVItem.h"
#include "Source/player/OVSettingsPanePushes.h"
#include "Source/player/OVSettingsPaneRows.h"
#include "Source/ui-framework/OVTableViewWrapper.h"
#include "Source/widgets/OVSettingsTableViewCell.h"

#include <cfloat>
#include <mutex>
#include <vector>

namespace {

constexpr int32_t kAudioStreamType = 2;
constexpr double kEstimatedRowHeight = 44;
constexpr const char* kDelayedApplyAction = "volumeBoostTouchedUpDelayed:";

constexpr const char* kNoStreamTitle = "Disable Audio";

}  // namespace

std::string OVAudioSettingsController::streamTitle(const OVMediaInfoStream& stream)
{
    const std::string language = stream.displayLanguage().value_or("Unknown Language");
    const OVValue* channels = stream.property(kOVPropertyChannels);
    const char* layout = nullptr;
    switch (channels ? channels->asInt(0) : 0) {
    case 1: layout = "Mono"; break;
    case 2: layout = "Stereo"; break;
    case 6: layout = "5.1"; break;
    case 8: layout = "7.1"; break;
    default: break;
    }
    return layout ? language + " (" + layout + ")" : language;
}

void OVAudioSettingsController::registerInterface()
{
    static std::once_flag once;
    std::call_once(once, [] {
        registerPaneInterface("OVAudioSettingsController");
    });
}

OVAudioSettingsController::OVAudioSettingsController()
{
    registerInterface();
    setTitle("Audio");
}

OVAudioSettingsController::~OVAudioSettingsController() = default;

// --- life cycle ------------------------------------------------------------------------------------------

void OVAudioSettingsController::viewDidLoad()
{
    OVSettingsPaneController::viewDidLoad();
    if (!tableView_) return;
    tableView_->registerCellClass<OVSettingsTableViewCellWithLabel>(ovSettingsLabelRowIdentifier());

    std::weak_ptr<OVAudioSettingsController> weakSelf = sharedAs<OVAudioSettingsController>();
    audioSyncCell_ = OVSettingsTableViewCellWithLabel::cellWithTitle<OVSelectableSettingsTableViewCellWithLabel>("Audio Sync");
    audioSyncCell_->setAccessoryType(ui::TableCell::AccessoryType::DisclosureIndicator);

    volumeBoostCell_ = OVSettingsTableViewCellWithSlider::cellWithTitleTouchUp(
        "Volume Boost", [weakSelf](ui::Control& control, const ui::Event*) {
            if (auto self = weakSelf.lock()) self->volumeBoostTouchedUp(static_cast<ui::Slider&>(control));
        });
    volumeBoostCell_->slider()->addAction(
        [weakSelf](ui::Control& control, const ui::Event*) {
            if (auto self = weakSelf.lock()) self->volumeBoostTouchedDown(static_cast<ui::Slider&>(control));
        },
        ui::Control::TouchDown, "volumeBoostTouchedDown:");

    surroundSoundCell_ = OVSettingsTableViewCellWithSwitch::cellWithTitle(
        "Enable Surround Sound", [weakSelf](ui::Control& control, const ui::Event*) {
            if (auto self = weakSelf.lock()) self->surroundSoundValueChanged(static_cast<ui::Switch&>(control));
        });
    surroundSoundCell_->setAccessoryType(ui::TableCell::AccessoryType::DetailButton);

    preferredLanguagesCell_ =
        OVSettingsTableViewCellWithLabel::cellWithTitle<OVSelectableSettingsTableViewCellWithLabel>("Preferred Languages");
    preferredLanguagesCell_->setAccessoryType(ui::TableCell::AccessoryType::DisclosureIndicator);
}

void OVAudioSettingsController::refresh()
{
    itemSettings_ = OVItemSettings::settingsForItem(item_);
    streamSettings_ = OVItemStreamSettings::streamSettingsForItem(item_);
    updateUI();
    if (tableView_) tableView_->reloadData();
}

void OVAudioSettingsController::updateUI()
{
    if (!tableViewWrapper_) return;
    const bool hide = (item_ && item_->local()) || !streamSettings_ || !streamSettings_->audioStream();
    tableViewWrapper_->setHidden(hide, ui::IndexPath{1, kAudioSyncRow});
    tableViewWrapper_->setHidden(hide, ui::IndexPath{1, kVolumeBoostRow});
    audioSyncCell_->label()->setText(offsetText(itemSettings_ ? itemSettings_->audioOffset() : 0));
}

void OVAudioSettingsController::requestRestart()
{
    if (auto d = delegate()) d->settingsControllerRequestPlaybackRestart(*this);
}

// --- controls ----------------------------------------------------------------------------------------------

void OVAudioSettingsController::volumeBoostTouchedDown(ui::Slider& slider)
{
    fnd::cancelPreviousPerforms(this, kDelayedApplyAction, std::shared_ptr<void>(slider.sharedAs<ui::Slider>()));
}

void OVAudioSettingsController::volumeBoostTouchedUp(ui::Slider& slider)
{
    auto kept = slider.sharedAs<ui::Slider>();
    // A release without its touch-down (a lost event) still leaves one apply pending.
    fnd::cancelPreviousPerforms(this, kDelayedApplyAction, std::shared_ptr<void>(kept));
    auto self = sharedAs<OVAudioSettingsController>();
    fnd::performAfterDelay(self, kDelayedApplyAction, std::shared_ptr<void>(kept), kVolumeBoostDelay,
                           [self, kept] { self->volumeBoostTouchedUpDelayed(*kept); });
}

void OVAudioSettingsController::volumeBoostTouchedUpDelayed(ui::Slider& slider)
{
    if (!itemSettings_) return;
    itemSettings_->setAudioGain(slider.value());
    itemSettings_->save();
    requestRestart();
}

void OVAudioSettingsController::surroundSoundValueChanged(ui::Switch& control)
{
    auto global = OVGlobalSettings::settings();
    global->setAllowSurroundSound(control.isOn());
    global->save();
    requestRestart();
}

// --- table -------------------------------------------------------------------------------------------------

int64_t OVAudioSettingsController::numberOfSections(ui::TableView&) { return 2; }

int64_t OVAudioSettingsController::numberOfRows(ui::TableView&, int64_t section)
{
    if (section == 0) return int64_t(streamRows(kAudioStreamType, &streamTitle, true).streams.size()) + 1;
    if (section == 1) return 4;
    return 0;
}

std::optional<std::string> OVAudioSettingsController::titleForHeader(ui::TableView&, int64_t section)
{
    return section == 0 ? "Language" : "Options";
}

std::shared_ptr<ui::TableCell> OVAudioSettingsController::cellForRow(ui::TableView& table, const ui::IndexPath& indexPath)
{
    if (indexPath.section == 0) {
        return streamRowCell(table, indexPath, streamRows(kAudioStreamType, &streamTitle), kNoStreamTitle,
                             streamSettings_ ? streamSettings_->audioStream() : nullptr);
    }
    if (indexPath.section != 1) return nullptr;
    switch (indexPath.row) {
    case kAudioSyncRow: return audioSyncCell_;
    case kVolumeBoostRow:
        volumeBoostCell_->slider()->setValue(float(itemSettings_ ? itemSettings_->audioGain() : 0));
        return volumeBoostCell_;
    case kSurroundSoundRow:
        surroundSoundCell_->switchView()->setOn(OVGlobalSettings::settings()->allowSurroundSound());
        return surroundSoundCell_;
    case kPreferredLanguagesRow: return preferredLanguagesCell_;
    default: return nullptr;
    }
}

std::optional<double> OVAudioSettingsController::heightForRow(ui::TableView& table, const ui::IndexPath& indexPath)
{
    const StreamRows* rows = indexPath.section == 0 ? &streamRows(kAudioStreamType, &streamTitle) : nullptr;
    return rowHeight(table, indexPath, rows, kNoStreamTitle, kEstimatedRowHeight);
}

std::optional<double> OVAudioSettingsController::estimatedHeightForRow(ui::TableView&, const ui::IndexPath&)
{
    return kEstimatedRowHeight;
}

void OVAudioSettingsController::didSelectRow(ui::TableView&, const ui::IndexPath& indexPath)
{
    if (indexPath.section == 0) {
        const auto stream = streamRows(kAudioStreamType, &streamTitle).stream(indexPath.row);
        const std::optional<std::string> name = stream ? stream->name() : std::nullopt;
        if (!streamSettings_ || name == streamSettings_->audioStreamName()) {
            if (tableViewWrapper_) tableViewWrapper_->deselectRowAtIndexPath(indexPath, true);
        } else {
            streamSettings_->setAudioStreamName(name);
            streamSettings_->save();
            updateUI();
            tableView_->reloadData();
            requestRestart();
        }
    } else if (indexPath.section == 1 && indexPath.row == kAudioSyncRow) {
        if (OVAppInfo::instance()->featureIsSupported(OVAppInfo::kFeatureAudioSubtitleSync)) pushSyncPane();
    } else if (indexPath.section == 1 && indexPath.row == kPreferredLanguagesRow) {
        pushLanguagesPane();
    }
    if (tableView_) tableView_->deselectCurrentlySelectedCell();
}

void OVAudioSettingsController::accessoryButtonTapped(ui::TableView& table, const ui::IndexPath& indexPath)
{
    if (cellForRow(table, indexPath) != surroundSoundCell_) return;
    showInfo(kSurroundSoundInfo);
}

void OVAudioSettingsController::pushSyncPane()
{
    auto d = delegate();
    if (!d) return;
    auto sync = ovMakeAudioSubtitleSyncPane(item_, delegate());
    if (sync) d->settingsControllerPushController(*this, sync);
}

void OVAudioSettingsController::pushLanguagesPane()
{
    auto d = delegate();
    if (!d) return;
    if (auto languages = ovMakeLanguageSettingsPane()) d->settingsControllerPushController(*this, languages);
}
