/*
 * Gives the conversion screens their common table behaviour. Each appearance loads the view, fades
 * out the old selection and reloads; while the table fills, cells and section titles pass through
 * the shared styling helpers, and a row's height is measured on a cell made by the subclass's
 * cellForRow. Subclasses register their class name once and hand taps on the reset row to
 * resetRowTapped.
 */
#include "Source/browse/OVConversionPaneController.h"

#include "Platform/UI/Styler.h"
#include "Source/browse/OVConversionSettingsPanes.h"
#include "Source/core/OVStyleClasses.h"

#include <mutex>
#include <set>
#include <string>

OVConversionPaneController::OVConversionPaneController(std::optional<ResetRow> resetRow) : resetRow_(resetRow) {}

OVConversionPaneController::~OVConversionPaneController() = default;

void OVConversionPaneController::registerConversionPane(const char* className, void (*more)())
{
    // Both statics are shared by all screens. The lock is held through the whole registration, so
    // a second caller returns only once the first has finished. It is not recursive: `more` must
    // not call this function again.
    static std::mutex mutex;
    static std::set<std::string> registered;
    std::lock_guard<std::mutex> lock(mutex);
    if (!registered.insert(className).second) return;
    ovRegisterStyleClasses();
    ui::style::registerClass(className, "OVVideoDetailSettingsController");
    registerPaneInterface(className);
    if (more) more();
}

void OVConversionPaneController::willBeginAppearanceTransition(const std::shared_ptr<OVViewControllerTransition>& transition)
{
    OVTablePaneController::willBeginAppearanceTransition(transition);
    (void)view();
    if (!tableView_) return;
    // The deselection follows the transition and is started before the reload replaces the rows.
    tableView_->deselectCurrentlySelectedCellInTransition(transition);
    tableView_->reloadData();
}

void OVConversionPaneController::willDisplayCell(ui::TableView&, ui::TableCell& cell, const ui::IndexPath&)
{
    ovPrepareConversionPaneRow(cell, cellBackgroundColor_);
}

void OVConversionPaneController::willDisplayHeaderView(ui::TableView&, ui::View& view, int64_t)
{
    ovPrepareConversionPaneSectionTitle(view);
}

std::optional<double> OVConversionPaneController::heightForRow(ui::TableView& table, const ui::IndexPath& indexPath)
{
    // Each height asked for builds a whole cell, so a subclass's cellForRow must be free of side
    // effects.
    return ovConversionPaneRowHeight(table, cellForRow(table, indexPath));
}

std::optional<double> OVConversionPaneController::estimatedHeightForRow(ui::TableView&, const ui::IndexPath&)
{
    return 44.0;
}

std::optional<double> OVConversionPaneController::heightForHeader(ui::TableView&, int64_t)
{
    return double(headerHeight_);
}

void OVConversionPaneController::deselectAfterTap() { ovDeselectAfterTap(tableView_.get()); }

std::shared_ptr<OVSelectableSettingsTableViewCellWithLabel> OVConversionPaneController::resetCell() const
{
    auto cell = ovConversionPaneRow(kResetTitle, "");
    ovSetTitleStyleClass(*cell, "reset", true);
    return cell;
}

bool OVConversionPaneController::resetRowTapped(const ui::IndexPath& indexPath)
{
    // With the reset row in section 1, a tap at {1, 0} asks for confirmation, while {0, 0} or {1,
    // 1} gives false.
    if (!resetRow_ || indexPath.section != resetRow_->section || indexPath.row != 0) return false;
    ovConfirmReset(tableViewWrapper_, view(), resetRow_->section, resetRow_->question, resetRow_->button,
                   resetRow_->reset);
    return true;
}
