#include "Source/browse/OVQueueController.h"

#include "Source/browse/OVHomeBackgroundOverlayView.h"
#include "Source/browse/OVHomeTableViewHeaderView.h"
#include "Source/browse/OVTableScreen.h"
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
    ownBottomLayoutGuide_->setHidden(true);
    toolbarButton_ = ui::Button::withType(ui::Button::Type::System);
    toolbarButton_->setTitle(toolbarButtonTitle_);
    toolbarButton_->setTitleColor(gfx::Color::white(1, 1));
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

void OVQueueController::layoutSubviews()
{
    const auto root = view();
    const gfx::Rect box = root->bounds();
    tableView_->setFrame(box);
    // The container's reserved bottom band, and toolbarHeight above it.
    double bandTop = box.size.height;
    const double bandBottom = box.size.height;
    if (auto guide = OVViewController::bottomLayoutGuide()) bandTop = box.size.height - guide->lengthInView(root.get());
    const double top = bandTop - toolbarHeight;
    toolbar_->setFrame({0, top, box.size.width, bandBottom - top});
    const gfx::Size size = toolbarButton_->sizeThatFits({box.size.width, toolbarHeight});
    toolbarButton_->setFrame(
        {box.size.width - toolbarRightMargin - size.width, (toolbarHeight - size.height) / 2, size.width, size.height});
    ownBottomLayoutGuide_->setFrame({0, top, 0, bandBottom - top});
    OVMiniPlayerAwareViewController::layoutSubviews();
}

std::shared_ptr<OVLayoutGuide> OVQueueController::alternativeBottomLayoutGuide() { return ownBottomLayoutGuide_; }

// --- table ----------------------------------------------------------------------------------------------

void OVQueueController::willDisplayCell(ui::TableView&, ui::TableCell& cell, const ui::IndexPath&)
{
    cell.setBackgroundColor(gfx::Color::white(0, 0));
}

std::optional<ui::IndexPath> OVQueueController::willSelectRow(ui::TableView&, const ui::IndexPath&)
{
    return std::nullopt;
}

bool OVQueueController::shouldIndentWhileEditing(ui::TableView&, const ui::IndexPath&) { return false; }
