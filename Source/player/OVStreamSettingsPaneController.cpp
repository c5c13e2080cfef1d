/*
 * Lists the item's streams of one type with a closing row for none, followed by option rows that a
 * subclass supplies. A refresh reads the item's settings, lets the subclass set its controls
 * through updateUI(), then reloads the table. The reload's row count rebuilds the cached streams
 * and titles, which the height, cell and tap answers then share, so they agree on what a row
 * stands for. A tap on another stream stores its name, saves, reloads and ends in the subclass's
 * streamChanged().
 */
#include "Source/player/OVStreamSettingsPaneController.h"

#include "Platform/UI/Alert.h"
#include "Platform/UI/Label.h"
#include "Source/connection/OVAppInfo.h"
#include "Source/media/OVItemSettings.h"
#include "Source/media/OVItemStreamSettings.h"
#include "Source/media/OVMediaInfo.h"
#include "Source/media/OVMediaInfoStream.h"
#include "Source/media/Orvane_OVItem.h"
#include "Source/player/OVSettingsPanePushes.h"
#include "Source/player/OVSettingsPaneRows.h"
#include "Source/ui-framework/OVTableViewWrapper.h"
#include "Source/widgets/OVSettingsTableViewCell.h"

#include <cstdio>

namespace {

constexpr int64_t kStreamSection = 0;
// The subtitles pane writes this section as a plain 1 in the index paths it hides and shows, so
// the two must stay equal.
constexpr int64_t kOptionSection = 1;
constexpr int64_t kSyncRow = 0;
// Serves both as the table's estimate and as the height of a row that cannot measure itself.
constexpr double kEstimatedRowHeight = 44;

}  // namespace

// The list is copied but its texts are bare pointers, so they must live as long as the pane;
// string literals do.
OVStreamSettingsPaneController::OVStreamSettingsPaneController(const StreamList& list) : list_(list) {}

OVStreamSettingsPaneController::~OVStreamSettingsPaneController() = default;

// --- life cycle ------------------------------------------------------------------------------------------

void OVStreamSettingsPaneController::viewDidLoad()
{
    OVSettingsPaneController::viewDidLoad();
    // Without a table there are no kept cells either, so later code must not count on them.
    if (!tableView_) return;
    tableView_->registerCellClass<OVSettingsTableViewCellWithLabel>(ovSettingsLabelRowIdentifier());
    preferredLanguagesCell_ =
        OVSettingsTableViewCellWithLabel::cellWithTitle<OVSelectableSettingsTableViewCellWithLabel>("Preferred Languages");
    preferredLanguagesCell_->setAccessoryType(ui::TableCell::AccessoryType::DisclosureIndicator);
}

void OVStreamSettingsPaneController::refresh()
{
    // Both settings are read before updateUI(), which fills the controls from them; the reload
    // comes last because rows hidden or shown by updateUI() only change with it.
    itemSettings_ = OVItemSettings::settingsForItem(item_);
    streamSettings_ = OVItemStreamSettings::streamSettingsForItem(item_);
    updateUI();
    if (tableView_) tableView_->reloadData();
}

std::string OVStreamSettingsPaneController::offsetText(double seconds)
{
    // Only an exact zero gives no text: 0.001 still becomes "+0.00s".
    if (seconds == 0) return {};
    char text[64];
    // A negative number prints its own minus, so only the other format adds a sign: 1.5 gives
    // "+1.50s".
    std::snprintf(text, sizeof text, seconds < 0 ? "%0.2fs" : "+%0.2fs", seconds);
    return text;
}

// --- the list of streams -----------------------------------------------------------------------------------

std::shared_ptr<OVMediaInfoStream> OVStreamSettingsPaneController::StreamRows::stream(int64_t row) const
{
    // With three streams, rows 0 to 2 give a stream and row 3 gives null, which callers read as
    // "no stream".
    return row >= 0 && row < int64_t(streams.size()) ? streams[size_t(row)] : nullptr;
}

const OVStreamSettingsPaneController::StreamRows& OVStreamSettingsPaneController::streamRows(bool reread)
{
    auto info = item_ ? item_->mediaInfo() : nullptr;
    // The cache holds its media information, so the address cannot be reused by a newer object and
    // comparing pointers is enough. Streams changed inside the same object are noticed only with
    // `reread`.
    if (!reread && info == streamRows_.info) return streamRows_;
    streamRows_.info = info;
    streamRows_.streams = info ? info->streamsOfType(list_.type) : std::vector<std::shared_ptr<OVMediaInfoStream>>{};
    streamRows_.titles.clear();
    // Titles run parallel to the streams: a row that has a stream has its title at the same index.
    for (const auto& stream : streamRows_.streams) streamRows_.titles.push_back(list_.title(*stream));
    return streamRows_;
}

std::shared_ptr<ui::TableCell> OVStreamSettingsPaneController::streamRowCell(ui::TableView& table,
                                                                             const ui::IndexPath& indexPath)
{
    auto cell = std::dynamic_pointer_cast<OVSettingsTableViewCellWithLabel>(
        table.dequeueReusableCell(ovSettingsLabelRowIdentifier(), indexPath));
    if (!cell) return nullptr;
    const StreamRows& rows = streamRows();
    const auto stream = rows.stream(indexPath.row);
    ovSetTextIfChanged(*cell->titleLabel(), stream ? rows.titles[size_t(indexPath.row)] : list_.noneTitle);
    // Streams are compared as objects, not by name. With nothing chosen, or no stream settings,
    // the left side is null and matches the null of the last row, so "none" gets the mark.
    ovMarkChosenRow(*cell, (streamSettings_ ? ((*streamSettings_).*list_.chosen)() : nullptr) == stream);
    // A recycled row may still carry a value text from its earlier use.
    if (!cell->label()->text().empty()) cell->label()->setText("");
    return cell;
}

// --- table -------------------------------------------------------------------------------------------------

int64_t OVStreamSettingsPaneController::numberOfSections(ui::TableView&) { return 2; }

int64_t OVStreamSettingsPaneController::numberOfRows(ui::TableView&, int64_t section)
{
    // Three streams make four rows, the extra one choosing none.
    if (section == kStreamSection) return int64_t(streamRows(true).streams.size()) + 1;
    if (section == kOptionSection) return list_.optionRows;
    return 0;
}

std::optional<std::string> OVStreamSettingsPaneController::titleForHeader(ui::TableView&, int64_t section)
{
    return section == kStreamSection ? "Language" : "Options";
}

std::shared_ptr<ui::TableCell> OVStreamSettingsPaneController::cellForRow(ui::TableView& table,
                                                                          const ui::IndexPath& indexPath)
{
    if (indexPath.section == kStreamSection) return streamRowCell(table, indexPath);
    if (indexPath.section != kOptionSection) return nullptr;
    // The last option row is answered here, so optionCell() is asked only for the rows before it.
    if (indexPath.row == list_.optionRows - 1) return preferredLanguagesCell_;
    return optionCell(indexPath.row);
}

std::optional<double> OVStreamSettingsPaneController::heightForRow(ui::TableView& table, const ui::IndexPath& indexPath)
{
    // Stays empty for option rows, which keeps their heights out of the map of measured ones.
    std::optional<std::string> title;
    if (indexPath.section == kStreamSection) {
        const StreamRows& rows = streamRows();
        title = rows.stream(indexPath.row) ? rows.titles[size_t(indexPath.row)] : list_.noneTitle;
    }
    return ovStreamPaneRowHeight(table, title, streamRowHeights_, [&] { return cellForRow(table, indexPath); },
                                 kEstimatedRowHeight);
}

std::optional<double> OVStreamSettingsPaneController::estimatedHeightForRow(ui::TableView&, const ui::IndexPath&)
{
    return kEstimatedRowHeight;
}

void OVStreamSettingsPaneController::didSelectRow(ui::TableView&, const ui::IndexPath& indexPath)
{
    if (indexPath.section == kStreamSection) {
        const auto stream = streamRows().stream(indexPath.row);
        const std::optional<std::string> name = stream ? stream->name() : std::nullopt;
        // The row for none has no name, just like a choice of nothing, so tapping it again counts
        // as no change. An unchanged choice is neither saved nor followed by a restart.
        if (!streamSettings_ || name == ((*streamSettings_).*list_.chosenName)()) {
            if (tableViewWrapper_) tableViewWrapper_->deselectRowAtIndexPath(indexPath, true);
        } else {
            ((*streamSettings_).*list_.setChosenName)(name);
            // Saving comes before streamChanged(), so the choice is stored by the time a restart
            // is asked for.
            streamSettings_->save();
            updateUI();
            tableView_->reloadData();
            streamChanged();
        }
    } else if (indexPath.section == kOptionSection) {
        if (indexPath.row == kSyncRow) {
            // Where the feature is missing, the tap only deselects the row.
            if (OVAppInfo::instance()->featureIsSupported(OVAppInfo::kFeatureAudioSubtitleSync)) pushSyncPane();
        } else if (indexPath.row == list_.optionRows - 1) {
            pushLanguagesPane();
        } else {
            optionSelected(indexPath.row);
        }
    }
    if (tableView_) tableView_->deselectCurrentlySelectedCell();
}

void OVStreamSettingsPaneController::accessoryButtonTapped(ui::TableView& table, const ui::IndexPath& indexPath)
{
    // This works because option cells are kept objects: asking for the same row again yields the
    // same pointer as infoCell().
    if (cellForRow(table, indexPath) != infoCell()) return;
    std::make_shared<ui::Alert>(std::string("Info"), list_.infoText, std::string("Ok"), std::vector<std::string>{})
        ->show();
}

void OVStreamSettingsPaneController::pushSyncPane()
{
    auto d = delegate();
    if (!d) return;
    // The factory may give no pane, in which case nothing is pushed.
    if (auto sync = ovMakeAudioSubtitleSyncPane(item_, d)) d->settingsControllerPushController(*this, sync);
}

void OVStreamSettingsPaneController::pushLanguagesPane()
{
    auto d = delegate();
    if (!d) return;
    if (auto languages = ovMakeLanguageSettingsPane()) d->settingsControllerPushController(*this, languages);
}
