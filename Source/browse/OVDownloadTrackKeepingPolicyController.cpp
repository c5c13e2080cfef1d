/*
 * Shows the download mode's policy as a table: three exclusive choices in section 0, and in
 * section 1 one row that leads to further rules. The choice is not kept here: cellForRow() reads
 * it from OVConversionProfileManager while building a row, and didSelectRow() writes it there and
 * reloads the table, which moves the checkmark. loadView() has to make the table before
 * viewDidLoad() wraps it for the footer heights.
 */
#include "Source/browse/OVDownloadTrackKeepingPolicyController.h"

#include "Platform/UI/Label.h"
#include "Platform/UI/Styler.h"
#include "Source/browse/OVConversionRulesOverviewController.h"
#include "Source/browse/OVConversionSettingsPanes.h"
#include "Source/browse/OVTableScreen.h"
#include "Source/media/OVConversionProfileManager.h"
#include "Source/ui-framework/OVTableViewCell.h"
#include "Source/ui-framework/OVTableViewWrapper.h"

#include <cfloat>
#include <mutex>

namespace {
constexpr int64_t kDownloadMode = OVConversionProfileManager::kModeDownload;
}

OVDownloadTrackKeepingPolicyController::OVDownloadTrackKeepingPolicyController()
{
    // The constructor runs for each screen opened, while the pane style is registered a single
    // time in the process.
    static std::once_flag once;
    std::call_once(once, [] {
        ovRegisterConversionPaneStyle<OVDownloadTrackKeepingPolicyController>("OVDownloadTrackKeepingPolicyController");
    });
    setTitle("Keep Original Tracks");
}

void OVDownloadTrackKeepingPolicyController::loadView()
{
    // tableView_ goes in empty and comes back holding the new table, which the next line
    // dereferences, so these two calls cannot change places.
    auto root = ovClearTableRoot({0, 0, 320, 316}, ui::TableView::Style::Grouped, tableView_);
    ovServeTable(*this, *tableView_);
    setView(root);
}

void OVDownloadTrackKeepingPolicyController::viewDidLoad()
{
    OVVideoDetailSettingsController::viewDidLoad();
    tableViewWrapper_ = std::make_shared<OVTableViewWrapper>(tableView_);
}

void OVDownloadTrackKeepingPolicyController::willBeginAppearanceTransition(
    const std::shared_ptr<OVViewControllerTransition>& transition)
{
    OVVideoDetailSettingsController::willBeginAppearanceTransition(transition);
    if (tableView_) tableView_->deselectCurrentlySelectedCellInTransition(transition);
}

int64_t OVDownloadTrackKeepingPolicyController::numberOfSections(ui::TableView&) { return 2; }

int64_t OVDownloadTrackKeepingPolicyController::numberOfRows(ui::TableView&, int64_t section)
{
    return section == 0 ? 3 : section == 1 ? 1 : 0;
}

std::shared_ptr<ui::TableCell> OVDownloadTrackKeepingPolicyController::cellForRow(ui::TableView&,
                                                                                   const ui::IndexPath& indexPath)
{
    auto cell = std::make_shared<OVTableViewCell>(ui::TableCell::Style::Default, "");
    // The row check also keeps the index inside kPolicyTitles, which has three entries.
    if (indexPath.section == 0 && indexPath.row >= 0 && indexPath.row < 3) {
        cell->textLabel()->setText(kPolicyTitles[indexPath.row]);
        const uint64_t policy = OVConversionProfileManager::instance()->trackKeepingPolicyForMode(kDownloadMode);
        // The row number is itself the stored policy value, so row 2, "Never", is policy 2.
        // Reordering kPolicyTitles would change the meaning of stored choices. A stored value
        // above 2 leaves all three rows without a checkmark.
        if (uint64_t(indexPath.row) == policy) {
            cell->setAccessoryType(ui::TableCell::AccessoryType::Checkmark);
            ui::style::addStyleClass(*cell->textLabel(), kSelectedStyleClass);
        }
    } else if (indexPath.section == 1 && indexPath.row == 0) {
        cell->textLabel()->setText(kPassthroughSettingsTitle);
        cell->setAccessoryType(ui::TableCell::AccessoryType::DisclosureIndicator);
    }
    return cell;
}

std::optional<std::string> OVDownloadTrackKeepingPolicyController::titleForHeader(ui::TableView&, int64_t section)
{
    if (section == 0) return std::string(kKeepOriginalTracksTitle);
    return std::nullopt;
}

void OVDownloadTrackKeepingPolicyController::willDisplayCell(ui::TableView&, ui::TableCell& cell, const ui::IndexPath&)
{
    // Rows are made anew on every reload: each takes the stylesheet (the chosen policy's "selected"
    // title too) as it shows, and is placed again in the stylesheet's font.
    ovPrepareConversionPaneRow(cell, cellBackgroundColor_);
    cell.setNeedsLayout();
}

void OVDownloadTrackKeepingPolicyController::willDisplayHeaderView(ui::TableView&, ui::View& view, int64_t)
{
    ovPrepareConversionPaneSectionTitle(view);
}

std::optional<double> OVDownloadTrackKeepingPolicyController::heightForHeader(ui::TableView&, int64_t)
{
    return headerHeight_;
}

// With two sections counted by the wrapper, section 1 matches (2 == 1 + 1) and section 0 gets
// FLT_MIN, which is tiny but still above zero. Until viewDidLoad() has made the wrapper, both get
// FLT_MIN.
std::optional<double> OVDownloadTrackKeepingPolicyController::heightForFooter(ui::TableView&, int64_t section)
{
    // The last section's footer takes the table's own height; the others almost none.
    if (tableViewWrapper_ && tableViewWrapper_->numberOfSections() == section + 1) return ui::TableView::kAutomaticDimension;
    return double(FLT_MIN);
}

void OVDownloadTrackKeepingPolicyController::didSelectRow(ui::TableView& table, const ui::IndexPath& indexPath)
{
    if (indexPath.section == 0) {
        OVConversionProfileManager::instance()->setTrackKeepingPolicy(uint64_t(indexPath.row), kDownloadMode);
        // The policy is stored first because the reload reads it back. The row is then selected
        // again without animation, so that the animated deselection has a highlight to fade from.
        table.reloadData();
        table.selectRow(indexPath, false, ui::TableView::ScrollPosition::None);
        table.deselectRow(indexPath, true);
    } else if (indexPath.section == 1 && indexPath.row == 0) {
        auto rules = OVViewController::controllerFromNib<OVConversionRulesOverviewController>();
        // The pushed screen gets the same delegate, so it can push further screens by the same
        // route. Without a delegate nothing is pushed and the new controller is simply released.
        rules->setDelegate(delegate());
        rules->setHideFilesSection(true);
        if (auto d = delegate()) d->settingsControllerPushController(*this, rules);
    }
    // A policy row is already deselected by now, so this mostly clears the highlight of the
    // "Passthrough Settings" row.
    if (auto selected = table.indexPathForSelectedRow()) table.deselectRow(*selected, true);
}
