#include "Source/browse/OVRootControllerFront.h"

#include "Platform/Graphics/Color.h"
#include "Platform/UI/View.h"
#include "Source/browse/OVPlaceholderController.h"
#include "Source/connection/OVServer.h"
#include "Source/ui-framework/OVRevealingViewController.h"
#include "Source/ui-framework/OVSimpleViewControllerTransition.h"

namespace {
// The stack starts a little below the pane's top, under the bars.
constexpr double kContentTopOffset = 10;

std::shared_ptr<OVSimpleViewControllerTransition> fadeTransition()
{
    auto transition = std::make_shared<OVSimpleViewControllerTransition>();
    transition->setAnimated(true);
    transition->setAnimationDuration(OVRootControllerFront::kPlaceholderFadeDuration);
    return transition;
}
}  // namespace

OVRootControllerFront::OVRootControllerFront() : placeholderController_(std::make_shared<OVPlaceholderController>()) {}

void OVRootControllerFront::loadView()
{
    auto view = std::make_shared<ui::View>(gfx::Rect{0, 0, 320, 480});
    view->setBackgroundColor(gfx::Color::white(0.9, 1));
    contentContainer_ = std::make_shared<ui::View>(gfx::Rect{});
    viewStack_ = OVViewStack::create({});
    contentContainer_->addSubview(viewStack_);
    view->addSubview(contentContainer_);
    setView(view);
}

void OVRootControllerFront::viewDidLoad()
{
    OVViewController::viewDidLoad();
    viewStack_->setParentController(self());
    viewStack_->setDelegate(sharedAs<OVRootControllerFront>());
    viewStackControllersDidChange(*viewStack_);
}

void OVRootControllerFront::layoutSubviews()
{
    if (auto root = view()) {
        const gfx::Rect b = root->bounds();
        contentContainer_->setFrame({0, kContentTopOffset, b.size.width, b.size.height - kContentTopOffset});
        viewStack_->setFrame(contentContainer_->bounds());
        if (placeholderController_->isViewLoaded() && placeholderController_->view()->superview() == root)
            placeholderController_->view()->setFrame(contentContainer_->frame());
    }
    OVViewController::layoutSubviews();
}

std::vector<std::shared_ptr<OVViewControllerTransitionNotifications>> OVRootControllerFront::forwardEventControllers()
{
    return {viewStack_};
}

void OVRootControllerFront::viewStackControllersDidChange(OVViewStack& stack)
{
    auto root = view();
    if (!root) return;
    auto placeholderView = placeholderController_->view();
    const bool shown = placeholderView->superview() == root;
    const bool empty = stack.viewControllers().empty();
    std::weak_ptr<OVRootControllerFront> weakSelf = sharedAs<OVRootControllerFront>();
    auto contentDidChange = [weakSelf] {
        auto self = weakSelf.lock();
        if (!self) return;
        if (auto container = std::dynamic_pointer_cast<OVRevealingViewController>(self->parent()))
            container->controllerContentDidChange();
    };

    if (empty && !shown && !OVServer::currentConnection()) {
        auto transition = fadeTransition();
        placeholderView->setFrame(contentContainer_->frame());
        placeholderView->setAlpha(0);
        // Above the stack, so that it covers the empty stack; the bars (when there are any) stay above it.
        root->insertSubviewAbove(placeholderView, contentContainer_.get());
        auto placeholder = placeholderController_;
        placeholder->willBeginAppearanceTransition(transition);
        ui::View::animate(kPlaceholderFadeDuration, [placeholderView] { placeholderView->setAlpha(1); },
                          [placeholder, transition, contentDidChange](bool) {
                              placeholder->didEndAppearanceTransition(transition);
                              contentDidChange();
                          });
    } else if (!empty && shown) {
        auto transition = fadeTransition();
        auto placeholder = placeholderController_;
        placeholder->willBeginDisappearanceTransition(transition);
        placeholderView->setAlpha(1);
        ui::View::animate(kPlaceholderFadeDuration, [placeholderView] { placeholderView->setAlpha(0); },
                          [placeholder, placeholderView, transition, contentDidChange](bool) {
                              placeholderView->removeFromSuperview();
                              placeholder->didEndDisappearanceTransition(transition);
                              contentDidChange();
                          });
    }
}
