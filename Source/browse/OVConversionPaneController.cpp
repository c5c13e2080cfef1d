#include "Source/browse/OVConversionPaneController.h"

#include "Platform/UI/Styler.h"
#include "Source/browse/OVConversionSettingsPanes.h"
#include "Source/core/OVStyleClasses.h"

OVConversionPaneController::~OVConversionPaneController() = default;

void OVConversionPaneController::registerConversionPane(const char* className)
{
    ovRegisterStyleClasses();
    ui::style::registerClass(className, "OVVideoDetailSettingsController");
    registerPaneInterface(className);
}

void OVConversionPaneController::willBeginAppearanceTransition(const std::shared_ptr<OVViewControllerTransition>& transition)
{
    OVTablePaneController::willBeginAppearanceTransition(transition);
    (void)view();
    if (!tableView_) return;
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

void OVConversionPaneController::confirmReset(int64_t section, const std::string& question,
                                              const std::string& resetButton, std::function<void()> reset)
{
    ovConfirmReset(tableViewWrapper_, view(), section, question, resetButton, std::move(reset));
}
