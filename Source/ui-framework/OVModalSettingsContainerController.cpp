/*
 * Runs a stack of settings pages by keeping two stacks level, the view switcher's pages and the
 * navigation bar's items. A push adds to both; on the way back the bar asks shouldPopItem, which
 * pops the page and leaves the item to the bar. Size and close requests pass to the window through
 * a weak pointer and do nothing when there is no window.
 */
#include "Source/ui-framework/OVModalSettingsContainerController.h"

#include "Platform/Foundation/Console.h"
#include "Platform/UI/ScrollView.h"
#include "Source/core/OVViewAdditions.h"
#include "Source/ui-framework/OVModalSettingsContentController.h"
#include "Source/ui-framework/OVNavigationBar.h"
#include "Source/ui-framework/OVViewSwitcher.h"

#include <cmath>
#include <stdexcept>

std::shared_ptr<OVModalSettingsContainerController> OVModalSettingsContainerController::showWithContentController(
    const std::shared_ptr<OVModalSettingsContentController>& page)
{
    auto container = std::make_shared<OVModalSettingsContainerController>();
    // The window does not exist yet, so a size requested through setContentSize during this push
    // is dropped.
    container->pushController(page);
    container->showInModalWindow();
    return container;
}

void OVModalSettingsContainerController::loadView()
{
    // A provisional size: the bar's 44 points and the switcher's 56 fill the 100 exactly, and the
    // autoresizing masks and layoutSubviews stretch them later.
    auto root = std::make_shared<ui::View>(gfx::Rect{0, 0, 100, 100});
    navigationBar_ = std::make_shared<OVNavigationBar>(gfx::Rect{0, 0, 100, kNavigationBarHeight});
    navigationBar_->setAutoresizingMask(ui::View::FlexibleWidth);
    navigationBar_->setOvBackgroundColor(gfx::Color(1, 1, 1, 1));
    navigationBar_->setDelegate(sharedAs<OVModalSettingsContainerController>());
    navigationBar_->setTitleVerticalPositionAdjustment(kTitleVerticalPositionAdjustment,
                                                       ui::NavigationBar::BarMetrics::Default);
    root->addSubview(navigationBar_);
    viewSwitcher_ = std::make_shared<OVViewSwitcher>(gfx::Rect{0, kNavigationBarHeight, 100, 56});
    viewSwitcher_->setAutoresizingMask(ui::View::FlexibleWidth | ui::View::FlexibleHeight);
    viewSwitcher_->setParentController(sharedAs<OVModalSettingsContainerController>());
    // Below the bar in z-order, so that a sliding page cannot cover it.
    root->insertSubviewBelow(viewSwitcher_, navigationBar_.get());
    setView(root);
}

void OVModalSettingsContainerController::layoutSubviews()
{
    if (auto v = view(); v && navigationBar_ && viewSwitcher_) {
        const double barBottom = navigationBar_->frame().maxY();
        viewSwitcher_->setFrame({0, barBottom, v->bounds().size.width, v->bounds().size.height - barBottom});
    }
    OVViewController::layoutSubviews();
}

std::vector<std::shared_ptr<OVViewControllerTransitionNotifications>>
OVModalSettingsContainerController::forwardEventControllers()
{
    // Loads the view first, because loadView creates the switcher returned here.
    view();
    return {viewSwitcher_};
}

void OVModalSettingsContainerController::pushController(const std::shared_ptr<OVModalSettingsContentController>& page)
{
    view();
    // A page without a navigation item could not be left again through the bar: refused, and
    // the container stays as it was.
    if (!page) return;
    // Loaded before the check, so that a navigation item created while the page's view loads is
    // counted.
    page->view();
    if (!page->navigationItem()) {
        fnd::Console::log("Error: a settings page needs a navigation item (controller.navigationItem != nil); not pushed");
        return;
    }
    // Set before the push, so the page can already reach its container when the switcher brings it
    // in.
    page->setParentController(sharedAs<OVModalSettingsContainerController>());
    viewSwitcher_->pushController(page, OVViewSwitcher::AnimationSlide);
    navigationBar_->pushItem(page->navigationItem(), true);
}

bool OVModalSettingsContainerController::shouldPopItem(ui::NavigationBar& bar, ui::NavigationItem& item)
{
    (void)bar, (void)item;
    if (auto page = viewSwitcher_->currentController(); page && page->isViewLoaded()) {
        // A list pulled down past its top edge would otherwise slide out still pulled.
        auto settle = [](ui::ScrollView& s) {
            gfx::Point o = s.contentOffset();
            s.stopScrolling();
            // An offset of -30 becomes 0 while 120 stays as it is; x is kept.
            s.setContentOffset({o.x, std::max(0.0, o.y)}, false);
        };
        // The page's view may itself be the scroll view, so it is handled apart from the search
        // through its subviews.
        if (auto s = std::dynamic_pointer_cast<ui::ScrollView>(page->view())) settle(*s);
        ovTraverseSubviewsWithClass<ui::ScrollView>(*page->view(), [&](ui::View& v, bool&) {
            settle(static_cast<ui::ScrollView&>(v));
        });
    }
    viewSwitcher_->popLastControllerWithAnimation(OVViewSwitcher::AnimationSlide);
    return true;
}

void OVModalSettingsContainerController::setContentSize(gfx::Size size)
{
    auto window = modalWindow();
    if (!window) return;
    // A page of 301.7 by 400.5 under a 44-point bar asks for 301 by 444, which the window turns
    // into 302 by 444.
    const auto width = static_cast<int32_t>(std::floor(size.width));
    const auto height = static_cast<int32_t>(std::floor(size.height) + navigationBar_->frame().size.height);
    // A resize asked for while pages switch runs at the switch's pace. The window's own duration
    // is lent only for this call, not until a switch's completion: a switch cut short by a
    // quicker one never completes, and would leave the window at the lent pace.
    const double ownDuration = window->animationDuration();
    if (viewSwitcher_->isSwitching()) window->setAnimationDuration(viewSwitcher_->animationDuration());
    window->setWidth(width, height, true);
    // setWidth reads the duration during the call, so restoring it here does not alter the resize
    // just started.
    window->setAnimationDuration(ownDuration);
}

void OVModalSettingsContainerController::close()
{
    if (auto window = modalWindow()) window->close();
}
