/*
 * Lets the user pick the download quality for one item, shows the estimated size and conversion
 * status that follow from it, and starts the download or conversion. The rows are built once, in
 * loadView and viewDidLoad, and kept; cellAt maps index paths to them and updateUI refills their
 * texts. A slider move goes to the profile manager first, then through updateUI back into the
 * rows, and an empty table update fits the row heights to the new texts. The view must be loaded
 * before any of this, so the entry points ask for it first.
 */
#include "Source/browse/OVDownloadController.h"

#include "Platform/Graphics/Font.h"
#include "Platform/UI/Button.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/Slider.h"
#include "Platform/UI/Styler.h"
#include "Source/browse/OVConversionSettingsPanes.h"
#include "Source/browse/OVDownloadTrackKeepingPolicyController.h"
#include "Source/browse/OVItemActions.h"
#include "Source/browse/OVTableScreen.h"
#include "Source/media/OVConversionProfile.h"
#include "Source/media/OVConversionProfileManager.h"
#include "Source/media/OVConversionRuleManager.h"
#include "Source/media/OVItemStreamSettings.h"
#include "Source/media/OVMediaInfo.h"
#include "Source/media/OVMediaInfoStream.h"
#include "Source/media/OVPropertyKeys.h"
#include "Source/media/Orvane_OVItem.h"
#include "Source/ui-framework/OVTableViewCell.h"
#include "Source/ui-framework/OVTableViewWrapper.h"
#include "Source/widgets/OVButton.h"
#include "Source/widgets/OVSettingsTableViewCell.h"

#include <cfloat>
#include <cmath>
#include <mutex>

namespace {

constexpr int64_t kDownloadMode = OVConversionProfileManager::kModeDownload;
constexpr double kQualityRowHeight = 76;
constexpr double kButtonsRowHeight = 60;

// A missing property counts as 0, so an absent size or bit rate adds nothing to the estimate.
int64_t intOf(const OVValue* value) { return value ? value->asInt(0) : 0; }

// The pane's class under the settings panes with its four style properties.
void registerStyle()
{
    // The constructor calls this for each pane, but the style class and its properties need
    // registering only once in the process.
    static std::once_flag once;
    std::call_once(once, [] {
        using Pane = OVDownloadController;
        ovRegisterConversionPaneStyle<Pane>("OVDownloadController");
        ui::style::registerTypedProperty<Pane>(
            "OVDownloadController", "footerHeight",
            [](Pane& pane, const ui::style::PropertyValue& v, const ui::style::SetterArguments&) {
                // A value that is no number, or a negative one, leaves the present height as it
                // was.
                if (auto n = v.number(); n && *n >= 0) pane.setFooterHeight(float(*n));
            });
        ui::style::registerTypedProperty<Pane>(
            "OVDownloadController", "downloadCellBackgroundColor",
            [](Pane& pane, const ui::style::PropertyValue& v, const ui::style::SetterArguments&) {
                if (auto c = v.color()) pane.setDownloadCellBackgroundColor(*c);
            });
    });
}

// A row of the pane's own making: its fixed height, never selected, styled as a plain row.
class FixedRowCell : public OVTableViewCell {
public:
    // The height given here is also the row's height in the table: heightForRow reads it back from
    // the frame. The width of 320 is only a start, as the subclasses lay out from the content
    // view's bounds.
    explicit FixedRowCell(double height) : OVTableViewCell(Style::Default, "")
    {
        setFrame({0, 0, 320, height});
        setSelectionStyle(SelectionStyle::None);
    }
    const char* className() const override { return "OVTableViewCell"; }
};

// The quality row: the profile's name over the slider, both inset from the table's margins.
class QualityCell : public FixedRowCell {
public:
    QualityCell() : FixedRowCell(kQualityRowHeight) {}
    void layoutSubviews() override
    {
        OVTableViewCell::layoutSubviews();
        const gfx::Rect box = contentView()->bounds();
        // Margins wider than the row would give a negative width, so it stops at 0. The label
        // takes 8 to 32 and the slider 36 to 67 of the 76 points of height.
        const double width = std::max(0.0, box.size.width - leading - trailing);
        if (label) label->setFrame({leading, 8, width, 24});
        if (slider) slider->setFrame({leading, 36, width, 31});
    }
    std::shared_ptr<ui::Label> label;
    std::shared_ptr<ui::Slider> slider;
    float leading = OVDownloadController::kQualityInset;
    float trailing = OVDownloadController::kQualityInset;
};

// The buttons row: Download and Convert side by side.
class ButtonsCell : public FixedRowCell {
public:
    ButtonsCell() : FixedRowCell(kButtonsRowHeight) {}
    void layoutSubviews() override
    {
        OVTableViewCell::layoutSubviews();
        const gfx::Rect box = contentView()->bounds();
        // Three gaps of 14 are taken off and the rest is halved. A content width of 320 gives (320
        // - 42) / 2 = 139: Download spans 14 to 153 and Convert 167 to 306. Rounding down keeps
        // the widths whole; at 375 each button is 166 wide and the right gap becomes 15.
        const double half = std::floor((box.size.width - 3 * 14) / 2);
        if (download) download->setFrame({14, 10, half, box.size.height - 20});
        if (convert) convert->setFrame({28 + half, 10, half, box.size.height - 20});
    }
    std::shared_ptr<ui::Button> download;
    std::shared_ptr<ui::Button> convert;
};

}  // namespace

// A direct item reports its stored file size. Otherwise the bit rates of the video and audio are
// added, divided by 8 and multiplied by the duration. For example, 8,000,000 and 320,000 bits per
// second give 1,040,000 bytes per second, and 600 seconds of that are 624,000,000 bytes, shown as
// 595 MB.
OVDownloadController::SizeEstimate OVDownloadController::sizeEstimate(const std::shared_ptr<Orvane_OVItem>& item,
                                                                      const OVConversionRuleManagerItemStatusInfo& status,
                                                                      const std::shared_ptr<OVConversionProfile>& profile)
{
    SizeEstimate estimate;
    if (!item) return estimate;
    // Nothing is converted into a new size here, so the prefix stays at its default and no bit
    // rates are needed.
    if (status.direct) {
        estimate.bytes = intOf(ovValueForKey(item->properties(), kOVPropertySize));
        return estimate;
    }
    auto info = item->mediaInfo();
    int64_t videoBitrate = 0, audioBitrate = 0;
    bool lessThan = false;
    if (status.hasVideo) {
        if (status.convertingVideo) {
            // Converted video is counted at the profile's maximum bit rate, which makes the result
            // an upper bound and the prefix "Less Than". Video that is kept uses its own average
            // bit rate.
            videoBitrate = profile ? profile->maxVideoBitrate() : 0;
            lessThan = true;
        } else if (auto video = info ? info->videoStream() : nullptr) {
            videoBitrate = intOf(video->property(kOVPropertyAverageBitrate));
        }
    }
    if (status.hasAudio) {
        if (status.convertingAudio) {
            // Converting only the audio also counts a maximum, but leaves the prefix at "About",
            // since only the video branch sets lessThan.
            audioBitrate = profile ? profile->maxAudioBitrate() : 0;
        } else {
            // Kept audio is measured on the stream from the item's stream settings, so the
            // estimate follows that choice of track. No settings or no stream counts as 0.
            auto streams = OVItemStreamSettings::streamSettingsForItem(item);
            auto audio = streams ? streams->audioStream() : nullptr;
            audioBitrate = audio ? intOf(audio->property(kOVPropertyAverageBitrate)) : 0;
        }
    }
    estimate.prefix = lessThan ? "Less Than " : "About ";
    const double duration = info && info->property(kOVPropertyDuration) ? info->property(kOVPropertyDuration)->asDouble(0) : 0;
    // The limit of 9.0e18 below lies under the largest int64_t, about 9.22e18, so the cast stays
    // in range; NaN and infinity fail the finite test and give 0.
    const double bytes = double((videoBitrate + audioBitrate) / 8) * duration;
    // A duration or bit rate from the server that is not a sane number gives no estimate.
    estimate.bytes = std::isfinite(bytes) && bytes > 0 && bytes < 9.0e18 ? int64_t(bytes) : 0;
    return estimate;
}

// Whole units of 1048576 bytes, rounded down: 1,500,000 bytes read "1 MB", and anything smaller
// than one unit reads "0 MB".
std::string OVDownloadController::sizeText(const SizeEstimate& estimate)
{
    return estimate.prefix + std::to_string(estimate.bytes / 1048576) + " MB";
}

OVDownloadController::OVDownloadController()
{
    registerStyle();
    setTitle("Download");
}

OVDownloadController::~OVDownloadController() = default;

void OVDownloadController::loadView()
{
    // The host's background (the phone's menu, the popover's panel) shows between the rows.
    auto root = ovClearTableRoot({0, 0, 320, 316}, ui::TableView::Style::Grouped, tableView_);

    auto quality = std::make_shared<QualityCell>();
    conversionQualityLabel_ = std::make_shared<ui::Label>(gfx::Rect{});
    conversionQualityLabel_->setFont(gfx::Font::systemFont(15));
    conversionQualitySlider_ = std::make_shared<ui::Slider>(gfx::Rect{0, 0, 292, 31});
    quality->label = conversionQualityLabel_;
    quality->slider = conversionQualitySlider_;
    quality->contentView()->addSubview(conversionQualityLabel_);
    quality->contentView()->addSubview(conversionQualitySlider_);
    conversionQualityCell_ = quality;

    auto buttons = std::make_shared<ButtonsCell>();
    // Filled buttons in the stylesheet's colours: Download in the accent, Convert on the panel.
    downloadButton_ = OVButton::make();
    downloadButton_->setTitle(std::string("Download"));
    ui::style::addStyleClass(*downloadButton_, "download");
    convertButton_ = OVButton::make();
    convertButton_->setTitle(std::string("Convert"));
    ui::style::addStyleClass(*convertButton_, "convert");
    buttons->download = downloadButton_;
    buttons->convert = convertButton_;
    buttons->contentView()->addSubview(downloadButton_);
    buttons->contentView()->addSubview(convertButton_);
    buttonsCell_ = buttons;

    // The pane holds the controls and the controls hold these actions. A strong pointer in them
    // would close a circle and keep the pane alive after it is popped.
    std::weak_ptr<OVDownloadController> weakSelf = sharedAs<OVDownloadController>();
    conversionQualitySlider_->addAction(
        [weakSelf](ui::Control&, const ui::Event*) {
            if (auto self = weakSelf.lock()) self->conversionQualitySliderValueChanged();
        },
        ui::Control::ValueChanged, "conversionQualitySliderValueChanged:");
    downloadButton_->addAction(
        [weakSelf](ui::Control&, const ui::Event*) {
            if (auto self = weakSelf.lock()) self->downloadButtonTapped();
        },
        ui::Control::TouchUpInside, "downloadButtonTapped:");
    convertButton_->addAction(
        [weakSelf](ui::Control&, const ui::Event*) {
            if (auto self = weakSelf.lock()) self->convertButtonTapped();
        },
        ui::Control::TouchUpInside, "convertButtonTapped:");

    ovServeTable(*this, *tableView_);
    setView(root);
}

void OVDownloadController::viewDidLoad()
{
    OVVideoDetailSettingsController::viewDidLoad();
    tableViewWrapper_ = std::make_shared<OVTableViewWrapper>(tableView_);
    const auto profiles = OVConversionProfileManager::instance()->profilesForMode(kDownloadMode);
    conversionQualitySlider_->setMinimumValue(0);
    // The slider's value is an index into the profile list, so five profiles give the range 0 to
    // 4. The empty case is taken apart because size() - 1 is unsigned and would wrap to a huge
    // number.
    conversionQualitySlider_->setMaximumValue(profiles.empty() ? 0 : double(profiles.size() - 1));
    // A plain label row: the estimate beside its title.
    outputSizeCell_ = OVSettingsTableViewCellWithLabel::cellWithTitle(kEstimatedSizeTitle);
    conversionStatusCell_ = std::make_shared<OVSettingsTableViewCell>(std::string(), nullptr);
    conversionStatusCell_->titleLabel()->setText(kConversionStatusTitle);
    // The info button stays until its first tap, when accessoryButtonTapped swaps it for a plain
    // arrow and brings in the long status.
    conversionStatusCell_->setAccessoryType(ui::TableCell::AccessoryType::DetailDisclosureButton);
    conversionStatusCell_->setClipsToBounds(true);
    conversionStatusCell_->setSelectionStyle(ui::TableCell::SelectionStyle::Default);
}

void OVDownloadController::willBeginAppearanceTransition(const std::shared_ptr<OVViewControllerTransition>& transition)
{
    OVVideoDetailSettingsController::willBeginAppearanceTransition(transition);
    view();
    tableView_->deselectCurrentlySelectedCellInTransition(transition);
    // The texts are refilled before the reload, so the row heights are measured with what will be
    // shown.
    updateUI();
    tableView_->reloadData();
}

// Brings the slider, the profile name, the status and the size in line with the managers. It
// changes only the kept rows; a caller that needs new row heights must have the table update
// itself afterwards.
void OVDownloadController::updateUI()
{
    view();
    auto profiles = OVConversionProfileManager::instance();
    const auto list = profiles->profilesForMode(kDownloadMode);
    // With no profile selected, the slider and its label keep what they had. The match is by
    // profile id, and the position found is the slider's value.
    if (auto selected = profiles->selectedProfileForMode(kDownloadMode)) {
        for (size_t i = 0; i < list.size(); ++i)
            if (list[i]->profileId() == selected->profileId()) conversionQualitySlider_->setValue(double(i));
        conversionQualityLabel_->setText(selected->displayName());
    }
    auto status = OVConversionRuleManager::instance()->statusInfoForItem(item_, int32_t(kDownloadMode));
    // Without a status the two rows below keep their earlier texts.
    if (!status) return;
    // The estimate uses the profile the manager gives for this item's media info, which is asked
    // for separately from the selected one shown at the slider.
    const auto profile = item_ ? profiles->profileForMode(kDownloadMode, item_->mediaInfo()) : nullptr;
    if (showsLongStatus_)
        conversionStatusCell_->titleLabel()->setAttributedText(status->longStatus);
    else
        conversionStatusCell_->titleLabel()->setText(status->shortStatus.value_or(kConversionStatusTitle));
    conversionStatusCell_->updateLayout();
    outputSizeCell_->label()->setText(sizeText(sizeEstimate(item_, *status, profile)));
}

void OVDownloadController::layoutSubviews()
{
    OVVideoDetailSettingsController::layoutSubviews();
    const gfx::EdgeInsets margins = tableView_ ? tableView_->ovLayoutMargins() : gfx::EdgeInsets{};
    // The table's own margins are added to the fixed inset. The cell lays itself out from these
    // numbers, so it has to be marked for layout after they change.
    conversionQualityLeading_ = float(margins.left) + kQualityInset;
    conversionQualityTrailing_ = float(margins.right) + kQualityInset;
    if (auto quality = std::dynamic_pointer_cast<QualityCell>(conversionQualityCell_)) {
        quality->leading = conversionQualityLeading_;
        quality->trailing = conversionQualityTrailing_;
        quality->setNeedsLayout();
    }
}

void OVDownloadController::conversionQualitySliderValueChanged()
{
    // The slider moves freely but only whole positions are profiles: 2.4 becomes 2, and writing it
    // back puts the thumb on that position.
    const double snapped = std::round(conversionQualitySlider_->value());
    conversionQualitySlider_->setValue(snapped);
    auto profiles = OVConversionProfileManager::instance();
    const auto list = profiles->profilesForMode(kDownloadMode);
    // This also covers an empty profile list, where 0 >= 0 ends the call before the index is used.
    if (snapped < 0 || snapped >= double(list.size())) return;
    const auto& profile = list[size_t(snapped)];
    // Moves that round to the profile already selected end here, so a drag changes the selection
    // and refreshes the rows only when it reaches another profile.
    if (profiles->isProfileSelected(profile, kDownloadMode)) return;
    profiles->changeProfileSelection(profile, kDownloadMode);
    updateUI();
    // An empty update makes the table ask for the row heights again without a reload, as the new
    // status text may need more or fewer lines.
    tableView_->beginUpdates();
    tableView_->endUpdates();
}

void OVDownloadController::downloadButtonTapped()
{
    OVItemActions::downloadTappedForItem(item_, downloadButton_, false);
    // The pane closes right after the item is handed over, without looking at a result. With no
    // delegate it stays open.
    if (auto d = delegate()) d->popSettingsController(*this);
}

void OVDownloadController::convertButtonTapped()
{
    OVItemActions::convertTappedForItem(item_);
    if (auto d = delegate()) d->popSettingsController(*this);
}

int64_t OVDownloadController::numberOfSections(ui::TableView&) { return 2; }

int64_t OVDownloadController::numberOfRows(ui::TableView&, int64_t section)
{
    return section == 0 ? 3 : section == 1 ? 1 : 0;
}

// The one place that ties positions to rows. The counts in numberOfRows must match it, and the tap
// handlers compare its result with the status row instead of testing row numbers, so a moved row
// needs changing here only.
std::shared_ptr<ui::TableCell> OVDownloadController::cellAt(const ui::IndexPath& indexPath) const
{
    if (indexPath.section == 0) {
        if (indexPath.row == 0) return outputSizeCell_;
        if (indexPath.row == 1) return conversionQualityCell_;
        if (indexPath.row == 2) return conversionStatusCell_;
    }
    if (indexPath.section == 1 && indexPath.row == 0) return buttonsCell_;
    return nullptr;
}

std::shared_ptr<ui::TableCell> OVDownloadController::cellForRow(ui::TableView&, const ui::IndexPath& indexPath)
{
    auto cell = cellAt(indexPath);
    // A position without a row still gets a blank cell, so the table is never handed null.
    return cell ? cell : std::make_shared<OVTableViewCell>(ui::TableCell::Style::Default, "");
}

std::optional<double> OVDownloadController::heightForRow(ui::TableView& table, const ui::IndexPath& indexPath)
{
    auto cell = cellAt(indexPath);
    // Measured in the stylesheet's fonts, which the row takes first.
    if (std::dynamic_pointer_cast<OVSettingsTableViewCell>(cell)) return ovConversionPaneRowHeight(table, cell);
    // The quality and buttons rows return their fixed 76 and 60; a position without a row gets 44.
    return cell ? cell->frame().size.height : 44.0;
}

void OVDownloadController::willDisplayCell(ui::TableView&, ui::TableCell& cell, const ui::IndexPath& indexPath)
{
    // The rows are built in code: they take the stylesheet as they show, and a row placed before
    // it took the stylesheet's fonts is placed again with them.
    ovPrepareConversionPaneRow(cell, indexPath.section == 1 ? downloadCellBackgroundColor_ : cellBackgroundColor_);
    cell.setNeedsLayout();
    // The buttons stand on the host's background: no line under them.
    if (indexPath.section == 1) cell.setSeparatorHidden(true);
}

std::optional<double> OVDownloadController::heightForHeader(ui::TableView&, int64_t) { return headerHeight_; }

std::optional<double> OVDownloadController::heightForFooter(ui::TableView&, int64_t section)
{
    // The first section's footer is the smallest positive float, practically no gap, so the
    // style's footer height shows only below the buttons.
    return section == 0 ? double(FLT_MIN) : double(footerHeight_);
}

void OVDownloadController::accessoryButtonTapped(ui::TableView& table, const ui::IndexPath& indexPath)
{
    if (cellAt(indexPath) != conversionStatusCell_) return;
    conversionStatusCell_->setAccessoryType(ui::TableCell::AccessoryType::DisclosureIndicator);
    // The methods here do not clear the flag again, so later calls of updateUI, such as after a
    // slider move, keep showing the long status.
    showsLongStatus_ = true;
    updateUI();
    // The row settles its layout with the long text first; the empty update then lets the table
    // give it the height it needs.
    conversionStatusCell_->layoutIfNeeded();
    table.beginUpdates();
    table.endUpdates();
}

void OVDownloadController::didSelectRow(ui::TableView& table, const ui::IndexPath& indexPath)
{
    // Only the status row leads further, to the track keeping policy, which gets the same host. A
    // tap on the size row does nothing but lose its selection below.
    if (cellAt(indexPath) == conversionStatusCell_) {
        auto policy = OVViewController::controllerFromNib<OVDownloadTrackKeepingPolicyController>();
        policy->setDelegate(delegate());
        if (auto d = delegate()) d->settingsControllerPushController(*this, policy);
    }
    if (auto selected = table.indexPathForSelectedRow()) table.deselectRow(*selected, true);
}
