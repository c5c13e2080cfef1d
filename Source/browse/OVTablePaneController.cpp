/*
 * Builds a table pane's view from an interface registered under its class name and keeps the state
 * its rows share. Registration only stores a builder; loading the view runs it, which hands the
 * table and then the root to the pane, and viewDidLoad puts the wrapper over that table. The style
 * setters return early on an unchanged value, so repeated styling causes no reload or repainting.
 */
#include "Source/browse/OVTablePaneController.h"

#include "Platform/UI/InterfaceRegistry.h"
#include "Platform/UI/Styler.h"
#include "Platform/UI/TableCell.h"
#include "Platform/UI/View.h"
#include "Source/browse/OVTableScreen.h"
#include "Source/core/OVStyleProperties.h"
#include "Source/ui-framework/OVTableViewWrapper.h"

#include <cfloat>

namespace {

// An owner that is not a table pane gets no views. The table is handed over before the extras run,
// so they can reach it through the pane.
std::vector<std::shared_ptr<ui::View>> buildPane(fnd::Object& owner, ui::TableView::Style style,
                                                 void (*extras)(OVTablePaneController&, ui::View&))
{
    auto* pane = dynamic_cast<OVTablePaneController*>(&owner);
    if (!pane) return {};
    std::shared_ptr<OVTableView> table;
    auto root = ovClearTableRoot({0, 0, 320, 480}, style, table);
    ovServeTable(*pane, *table);
    pane->setTableView(table);
    if (extras) extras(*pane, *root);
    pane->setView(root);
    return {root};
}

}  // namespace

OVTablePaneController::~OVTablePaneController() = default;

void OVTablePaneController::registerPaneInterface(const char* className, ui::TableView::Style style,
                                                  bool styleProperties, InterfaceExtras extras)
{
    if (styleProperties) {
        ovRegisterNumberStyle(className, "headerHeight", &OVTablePaneController::setHeaderHeight, true);
        ovRegisterColorStyle(className, "cellBackgroundColor", &OVTablePaneController::setCellBackgroundColor);
    }
    ui::InterfaceRegistry::registerInterface(
        className, [style, extras](fnd::Object& owner) { return buildPane(owner, style, extras); });
}

void OVTablePaneController::setHeaderHeight(float height)
{
    if (height == headerHeight_) return;
    headerHeight_ = height;
    if (tableView_) tableView_->reloadData();
}

void OVTablePaneController::setCellBackgroundColor(std::optional<gfx::Color> color)
{
    if (color == cellBackgroundColor_) return;
    cellBackgroundColor_ = std::move(color);
    if (!tableView_) return;
    // Asked after the new color is stored, since the default answer is that color; a pane that
    // overrides it may show another.
    const auto shown = rowBackgroundColor();
    for (const auto& cell : tableView_->visibleCells())
        ui::View::performWithoutAnimation([&cell, &shown] { cell->setBackgroundColor(shown); });
}

void OVTablePaneController::loadView()
{
    // A pane made directly has no nib name, so its virtual class name finds the interface.
    if (nibName().empty())
        ui::InterfaceRegistry::load(className(), *this);
    else
        OVVideoDetailSettingsController::loadView();
}

void OVTablePaneController::viewDidLoad()
{
    // The wrapper comes first: styling may change the header height and reload the table, and
    // footer heights are worked out from the wrapper.
    loadTableViewWrapper();
    OVVideoDetailSettingsController::viewDidLoad();
}

void OVTablePaneController::loadTableViewWrapper()
{
    // Further calls keep the first wrapper; a call before there is a table does nothing and can be
    // repeated.
    if (tableView_ && !tableViewWrapper_) tableViewWrapper_ = std::make_shared<OVTableViewWrapper>(tableView_);
}

void OVTablePaneController::layoutSubviews()
{
    OVVideoDetailSettingsController::layoutSubviews();
    if (auto root = view(); root && tableView_) tableView_->setFrame(root->bounds());
}

std::optional<double> OVTablePaneController::heightForFooter(ui::TableView&, int64_t section)
{
    if (!tableViewWrapper_) return std::nullopt;
    // With three sections, section 2 gets the automatic height (2 + 1 == 3), while 0 and 1 get the
    // smallest normal positive float, too thin to see.
    return section + 1 == tableViewWrapper_->numberOfSections() ? ui::TableView::kAutomaticDimension : double(FLT_MIN);
}
