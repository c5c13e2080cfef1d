#include "Source/browse/OVTablePaneController.h"

#include "Platform/UI/InterfaceRegistry.h"
#include "Platform/UI/Styler.h"
#include "Platform/UI/TableCell.h"
#include "Platform/UI/View.h"
#include "Source/core/OVStyleProperties.h"
#include "Source/ui-framework/OVTableViewWrapper.h"

#include <cfloat>

namespace {

std::vector<std::shared_ptr<ui::View>> buildPane(fnd::Object& owner, ui::TableView::Style style,
                                                 void (*extras)(OVTablePaneController&, ui::View&))
{
    auto* pane = dynamic_cast<OVTablePaneController*>(&owner);
    if (!pane) return {};
    auto root = std::make_shared<ui::View>(gfx::Rect{0, 0, 320, 480});
    auto table = std::make_shared<OVTableView>(root->bounds(), style);
    table->setAutoresizingMask(ui::View::FlexibleWidth | ui::View::FlexibleHeight);
    // The host's background shows between the rows and behind the section titles.
    root->setBackgroundColor(gfx::Color::clear());
    table->setBackgroundColor(gfx::Color::clear());
    root->addSubview(table);
    auto self = pane->sharedAs<OVTablePaneController>();
    table->setDataSource(std::shared_ptr<ui::TableViewDataSource>(self, static_cast<ui::TableViewDataSource*>(pane)));
    table->setDelegate(std::shared_ptr<ui::TableViewDelegate>(self, static_cast<OVTableViewDelegate*>(pane)));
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
    const auto shown = rowBackgroundColor();
    for (const auto& cell : tableView_->visibleCells())
        ui::View::performWithoutAnimation([&cell, &shown] { cell->setBackgroundColor(shown); });
}

void OVTablePaneController::loadView()
{
    if (nibName().empty())
        ui::InterfaceRegistry::load(className(), *this);
    else
        OVVideoDetailSettingsController::loadView();
}

void OVTablePaneController::viewDidLoad()
{
    loadTableViewWrapper();
    OVVideoDetailSettingsController::viewDidLoad();
}

void OVTablePaneController::loadTableViewWrapper()
{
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
    return section + 1 == tableViewWrapper_->numberOfSections() ? ui::TableView::kAutomaticDimension : double(FLT_MIN);
}
