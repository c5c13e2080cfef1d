/*
 * Shows the download options pane in a popover of fixed size, with a navigation bar and a view
 * stack laid out one below the other. presentFromRect makes the controller, gives it the item and
 * the caller's delegate, wraps it for the popover and shows it. Loading the view builds the bar
 * and the stack, styles them and pushes the first pane with the controller's item.
 */
#include "Source/browse/OVDownloadPopoverController.h"

#include "Platform/UI/Styler.h"
#include "Source/browse/OVDownloadController.h"
#include "Source/core/OVStyleClasses.h"
#include "Source/ui-framework/OVNavigationBar.h"
#include "Source/ui-framework/OVPopoverViewControllerAdapter.h"

std::shared_ptr<ui::Popover> OVDownloadPopoverController::presentFromRect(
    const std::shared_ptr<Orvane_OVItem>& item, const gfx::Rect& rect, const std::shared_ptr<ui::View>& view,
    std::weak_ptr<OVVideoDetailSettingsControllerDelegate> delegate)
{
    auto controller = OVViewController::controllerFromNib<OVDownloadPopoverController>();
    // Set before the popover is shown: viewDidLoad hands item() to the first pane once, so an item
    // set after the view has loaded would not reach that pane.
    controller->setItem(item);
    controller->setDelegate(std::move(delegate));
    auto adapter = std::make_shared<OVPopoverViewControllerAdapter>(controller);
    auto popover = std::make_shared<ui::Popover>(adapter);
    popover->setPopoverContentSize({kWidth, kHeight});
    // The popover is made from the adapter, so the links back to it can be set only now, still
    // ahead of presenting.
    adapter->setPopoverController(popover);
    controller->setPopoverController(popover);
    popover->presentFromRect(rect, view, ui::PopoverArrowAny, true);
    return popover;
}

void OVDownloadPopoverController::loadView()
{
    auto root = std::make_shared<ui::View>(gfx::Rect{0, 0, kWidth, kHeight});
    // The dark panel of the player's popovers (the stylesheet's "downloadPopover"), the bar's
    // light title over it and the panes' rows on it.
    ui::style::setStyleClass(*root, "downloadPopover");
    navigationBar_ = std::make_shared<OVNavigationBar>(gfx::Rect{0, 0, kWidth, ui::NavigationBar::kHeight});
    navigationBar_->setAutoresizingMask(ui::View::FlexibleWidth);
    navigationBar_->setBarStyle(ui::NavigationBar::BarStyle::Black);
    navigationBar_->setOvBackgroundColor(gfx::Color::clear());
    navigationBar_->setDelegate(sharedAs<OVDownloadPopoverController>());
    viewStack_ = OVViewStack::create({0, ui::NavigationBar::kHeight, kWidth, kHeight - ui::NavigationBar::kHeight});
    viewStack_->setAutoresizingMask(ui::View::FlexibleWidth | ui::View::FlexibleHeight);
    viewStack_->setParentController(sharedAs<OVDownloadPopoverController>());
    viewStack_->setDelegate(std::static_pointer_cast<OVViewStackDelegate>(sharedAs<OVDownloadPopoverController>()));
    root->addSubview(viewStack_);
    root->addSubview(navigationBar_);
    setView(root);
}

void OVDownloadPopoverController::viewDidLoad()
{
    OVViewController::viewDidLoad();
    // The popover's own views take their look before the first pane comes (which styles its rows).
    ovRegisterStyleClasses();
    auto& styler = ui::style::Styler::defaultStyler();
    styler.markTreeForRestyling(*view());
    styler.restyleTreeNow(*view());
    auto pane = OVViewController::controllerFromNib<OVDownloadController>();
    pane->setItem(item());
    // The pane reports to this popover, not to the delegate the caller passed in.
    pane->setDelegate(std::static_pointer_cast<OVVideoDetailSettingsControllerDelegate>(sharedAs<OVDownloadPopoverController>()));
    pushController(pane, false);
}

void OVDownloadPopoverController::layoutSubviews()
{
    OVViewController::layoutSubviews();
    const gfx::Rect box = view()->bounds();
    navigationBar_->setFrame({0, 0, box.size.width, ui::NavigationBar::kHeight});
    // A view shorter than the bar gives the stack a height of 0, not a negative one.
    viewStack_->setFrame({0, ui::NavigationBar::kHeight, box.size.width,
                          std::max(0.0, box.size.height - ui::NavigationBar::kHeight)});
}

// The stack is not popped here as well, or one call would take two panes off it.
void OVDownloadPopoverController::popTopPane() { navigationBar_->popItem(true); }
