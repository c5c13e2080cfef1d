#include "Source/player/OVAudioSettingsController.h"

#include "Platform/Foundation/Console.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/UI/Alert.h"
#include "Platform/UI/InterfaceRegistry.h"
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
#include "Source/ui-framework/OVTableViewWrapper.h"
#include "Source/widgets/OVSettingsTableViewCell.h"

#include <cfloat>
#include <cstdio>
#include <mutex>
#include <vector>

namespace {

constexpr int32_t kAudioStreamType = 2;
constexpr double kEstimatedRowHeight = 44;
constexpr const char* kDelayedApplyAction = "volumeBoostTouchedUpDelayed:";

std::vector<std::shared_ptr<OVMediaInfoStream>> audioStreams(const std::shared_ptr<Orvane_OVItem>& item)
{
    if (!item || !item->mediaInfo()) return {};
    return item->mediaInfo()->streamsOfType(kAudioStreamType);
}

std::vector<std::shared_ptr<ui::View>> buildInterface(fnd::Object& owner)
{
    auto* pane = dynamic_cast<OVAudioSettingsController*>(&owner);
    if (!pane) return {};
    auto root = std::make_shared<ui::View>(gfx::Rect{0, 0, 320, 480});
    auto table = std::make_shared<OVTableView>(root->bounds(), ui::TableView::Style::Grouped);
    table->setAutoresizingMask(ui::View::FlexibleWidth | ui::View::FlexibleHeight);
    // The host's background shows between the rows and behind the section titles.
    root->setBackgroundColor(gfx::Color::clear());
    table->setBackgroundColor(gfx::Color::clear());
    root->addSubview(table);
    auto self = pane->sharedAs<OVAudioSettingsController>();
    table->setDataSource(std::shared_ptr<ui::TableViewDataSource>(self, static_cast<ui::TableViewDataSource*>(pane)));
    table->setDelegate(std::shared_ptr<ui::TableViewDelegate>(self, static_cast<OVTableViewDelegate*>(pane)));
    pane->setTableView(table);
    pane->setView(root);
    return {root};
}

void registerStyleProperties()
{
    using Pane = OVAudioSettingsController;
    ui::style::registerTypedProperty<Pane>(
        "OVAudioSettingsController", "headerHeight",
        [](Pane& pane, const ui::style::PropertyValue& v, const ui::style::SetterArguments&) {
            if (auto n = v.number(); n && *n >= 0) pane.setHeaderHeight(float(*n));
        });
    ui::style::registerTypedProperty<Pane>(
        "OVAudioSettingsController", "cellBackgroundColor",
        [](Pane& pane, const ui::style::PropertyValue& v, const ui::style::SetterArguments&) {
            if (auto c = v.color()) pane.setCellBackgroundColor(*c);
        });
}

}  // namespace

std::string OVAudioSettingsController::offsetText(double seconds)
{
    if (seconds == 0) return {};
    char text[64];
    std::snprintf(text, sizeof text, seconds < 0 ? "%0.2fs" : "+%0.2fs", seconds);
    return text;
}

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
        registerStyleProperties();
        ui::InterfaceRegistry::registerInterface("OVAudioSettingsController", &buildInterface);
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
    OVVideoDetailSettingsController::viewDidLoad();
    if (!tableView_) return;
    tableViewWrapper_ = std::make_shared<OVTableViewWrapper>(tableView_);
    tableView_->registerCellClass<OVSettingsTableViewCellWithLabel>(ovClassName(OVSettingsTableViewCellWithLabel()));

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

void OVAudioSettingsController::willBeginAppearanceTransition(const std::shared_ptr<OVViewControllerTransition>& transition)
{
    view();
    if (tableView_) tableView_->deselectCurrentlySelectedCellInTransition(transition);
    refresh();
    // The registration keeps the pane until the pane leaves the screen and removes it.
    auto self = sharedAs<OVAudioSettingsController>();
    itemChange_.start(
        [self] {
            ovRunObservationOnMainThread("OVAudioSettingsController: a change of the item's settings",
                                         [self] { self->refresh(); });
        },
        item_);
    OVVideoDetailSettingsController::willBeginAppearanceTransition(transition);
}

void OVAudioSettingsController::didEndAppearanceTransition(const std::shared_ptr<OVViewControllerTransition>& transition)
{
    itemChange_.appearanceEnded(transition);
    OVVideoDetailSettingsController::didEndAppearanceTransition(transition);
}

void OVAudioSettingsController::didEndDisappearanceTransition(const std::shared_ptr<OVViewControllerTransition>& transition)
{
    itemChange_.disappearanceEnded(transition);
    OVVideoDetailSettingsController::didEndDisappearanceTransition(transition);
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
    if (section == 0) return int64_t(audioStreams(item_).size()) + 1;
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
        const auto streams = audioStreams(item_);
        auto cell = std::dynamic_pointer_cast<OVSettingsTableViewCellWithLabel>(
            table.dequeueReusableCell(ovClassName(OVSettingsTableViewCellWithLabel()), indexPath));
        if (!cell) return nullptr;
        const bool isStream = indexPath.row >= 0 && indexPath.row < int64_t(streams.size());
        const auto stream = isStream ? streams[size_t(indexPath.row)] : nullptr;
        ovSetTextIfChanged(*cell->titleLabel(), isStream ? streamTitle(*stream) : std::string("Disable Audio"));
        const auto chosen = streamSettings_ ? streamSettings_->audioStream() : nullptr;
        ovMarkChosenRow(*cell, chosen == stream);
        if (!cell->label()->text().empty()) cell->label()->setText("");
        return cell;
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

void OVAudioSettingsController::willDisplayCell(ui::TableView&, ui::TableCell& cell, const ui::IndexPath&)
{
    ovPrepareStreamPaneRow(cell, cellBackgroundColor_);
}

void OVAudioSettingsController::willDisplayHeaderView(ui::TableView&, ui::View& view, int64_t) { ovPrepareStreamPaneSectionTitle(view); }

std::optional<double> OVAudioSettingsController::heightForRow(ui::TableView& table, const ui::IndexPath& indexPath)
{
    std::optional<std::string> title;
    if (indexPath.section == 0) {
        const auto streams = audioStreams(item_);
        const bool isStream = indexPath.row >= 0 && indexPath.row < int64_t(streams.size());
        title = isStream ? streamTitle(*streams[size_t(indexPath.row)]) : std::string("Disable Audio");
    }
    return ovStreamPaneRowHeight(table, title, streamRowHeights_, [&] { return cellForRow(table, indexPath); },
                                 kEstimatedRowHeight);
}

std::optional<double> OVAudioSettingsController::estimatedHeightForRow(ui::TableView&, const ui::IndexPath&)
{
    return kEstimatedRowHeight;
}

std::optional<double> OVAudioSettingsController::heightForHeader(ui::TableView&, int64_t) { return headerHeight_; }

std::optional<double> OVAudioSettingsController::heightForFooter(ui::TableView&, int64_t section)
{
    return ovStreamPaneFooterHeight(tableViewWrapper_.get(), section);
}

void OVAudioSettingsController::didSelectRow(ui::TableView&, const ui::IndexPath& indexPath)
{
    if (indexPath.section == 0) {
        const auto streams = audioStreams(item_);
        const bool isStream = indexPath.row >= 0 && indexPath.row < int64_t(streams.size());
        const std::optional<std::string> name = isStream ? streams[size_t(indexPath.row)]->name() : std::nullopt;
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
    std::make_shared<ui::Alert>(std::string("Info"), kSurroundSoundInfo, std::string("Ok"), std::vector<std::string>{})->show();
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
