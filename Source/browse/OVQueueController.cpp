/*
 * Provides the common frame of a queue screen: a full-size table with a toolbar and one button
 * over its lower end. loadView creates the views, viewDidLoad configures the table, and each
 * layout pass places them with the constraints from buildScreenLayout. The screen also offers a
 * layout guide of its own, which tracks the toolbar, in place of the parent's bottom guide. Rows
 * are transparent and cannot be selected.
 */
#include "Source/browse/OVQueueController.h"

#include "Source/browse/OVHomeBackgroundOverlayView.h"
#include "Source/browse/OVHomeTableViewHeaderView.h"
#include "Source/browse/OVTableScreen.h"
#include "Source/ui-framework/OVLayout.h"
#include "Source/ui-framework/OVLayoutBuilder.h"
#include "Source/ui-framework/OVLayoutGuide.h"
#include "Source/ui-framework/OVTableViewWrapper.h"

OVQueueController::OVQueueController(std::string toolbarButtonTitle, std::string toolbarButtonActionName)
    : toolbarButtonTitle_(std::move(toolbarButtonTitle)), toolbarButtonActionName_(std::move(toolbarButtonActionName))
{
}

// --- view ---------------------------------------------------------------------------------------------

void OVQueueController::loadView()
{
    auto root = ovTableWithToolbarRoot(tableView_, toolbar_);
    ownBottomLayoutGuide_ = std::make_shared<OVLayoutGuide>();
    // The guide only carries a frame for layout and has nothing to draw.
    ownBottomLayoutGuide_->setHidden(true);
    toolbarButton_ = ui::Button::withType(ui::Button::Type::System);
    toolbarButton_->setTitle(toolbarButtonTitle_);
    toolbarButton_->setTitleColor(gfx::Color::white(1, 1));
    // The button keeps its action for as long as it lives and this controller holds the button, so
    // a strong capture would form a cycle and neither would be freed.
    std::weak_ptr<OVQueueController> weakSelf = sharedAs<OVQueueController>();
    toolbarButton_->addAction(
        [weakSelf](ui::Control&, const ui::Event*) {
            if (auto self = weakSelf.lock()) self->toolbarButtonTapped();
        },
        ui::Control::TouchUpInside, toolbarButtonActionName_);
    toolbar_->addSubview(toolbarButton_);
    root->addSubview(ownBottomLayoutGuide_);
    ovServeTable(*this, *tableView_);
    setView(root);
}

void OVQueueController::viewDidLoad()
{
    OVMiniPlayerAwareViewController::viewDidLoad();
    tableViewWrapper_ = std::make_shared<OVTableViewWrapper>(tableView_);
    prepareTable();
    tableView_->registerHeaderFooter(kHeaderIdentifier,
                                     [](const std::string& id) { return OVHomeTableViewHeaderView::make(id); });
    tableView_->setTableFooterView(std::make_shared<ui::View>(gfx::Rect{}));
    tableView_->setAllowsSelection(false);
    // The toolbar shows the home background through an overlay of its own, as the headers do.
    OVHomeBackgroundOverlayView::showHomeBackgroundBehind(*toolbar_, kToolbarTintAlpha);
}

void OVQueueController::buildScreenLayout(OVLayoutBuilder& b, const std::shared_ptr<OVViewController>& parentController)
{
    // The table runs on beneath the toolbar; the bottom inset, not a shorter frame, keeps the last
    // rows reachable.
    b.view(tableView_)->stretchToContainer();
    // The toolbar covers the parent's reserved bottom band and toolbarHeight above it; without
    // a parent guide it sits on the bottom edge.
    const bool onGuide = parentController && parentController->bottomLayoutGuide();
    b.view(toolbar_)->stretchToContainerHorizontally();
    if (onGuide) {
        // With the parent's guide from 700 to 750 and a toolbarHeight of 44, the toolbar spans 656
        // to 750.
        b.view(toolbar_)->top()->equals()->bottomLayoutGuide(parentController)->top()->minus(toolbarHeight);
        b.view(toolbar_)->bottom()->equals()->bottomLayoutGuide(parentController)->bottom();
    } else {
        b.view(toolbar_)->top()->equals()->container()->height()->minus(toolbarHeight);
        b.view(toolbar_)->bottom()->equals()->container()->height();
    }
    // Centred in the part above the reserved band, not in the whole toolbar: in the example above
    // that is 656 + 22 = 678, whereas the toolbar's own centre, 703, would lie inside the band.
    b.view(toolbarButton_)->centerY()->equals()->view(toolbar_)->top()->plus(toolbarHeight / 2);
    b.view(toolbarButton_)->right()->equals()->view(toolbar_)->right()->minus(toolbarRightMargin);
    // The screen's own guide reaches from the toolbar's top to the band's bottom, so that the
    // list's bottom inset clears the toolbar.
    if (onGuide) b.view(ownBottomLayoutGuide_)->bottom()->equals()->bottomLayoutGuide(parentController)->bottom();
    else b.view(ownBottomLayoutGuide_)->bottom()->equals()->container()->height();
    b.view(ownBottomLayoutGuide_)->top()->equals()->view(toolbar_)->top();
    // Only the guide's vertical extent matters, so it gets no width.
    b.view(ownBottomLayoutGuide_)->left()->value(0);
    b.view(ownBottomLayoutGuide_)->width()->value(0);
}

void OVQueueController::layoutSubviews()
{
    // Runs before the inherited pass, so that the toolbar and the guide already have their new
    // frames when that pass works with them.
    if (auto root = view()) screenLayout()->performLayoutInContainerView(root);
    OVMiniPlayerAwareViewController::layoutSubviews();
}

// Null until loadView has created the guide.
std::shared_ptr<OVLayoutGuide> OVQueueController::alternativeBottomLayoutGuide() { return ownBottomLayoutGuide_; }

// --- table ----------------------------------------------------------------------------------------------

void OVQueueController::willDisplayCell(ui::TableView&, ui::TableCell& cell, const ui::IndexPath&)
{
    // Black with zero alpha, which is fully transparent, so whatever lies behind the table shows
    // through the row.
    cell.setBackgroundColor(gfx::Color::white(0, 0));
}

std::optional<ui::IndexPath> OVQueueController::willSelectRow(ui::TableView&, const ui::IndexPath&)
{
    // Returning no index path refuses the selection, in line with the table's allowsSelection
    // being off.
    return std::nullopt;
}

// Keeps the row's content from shifting sideways when the table enters editing.
bool OVQueueController::shouldIndentWhileEditing(ui::TableView&, const ui::IndexPath&) { return false; }
