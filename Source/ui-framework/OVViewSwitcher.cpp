#include "Source/ui-framework/OVViewSwitcher.h"

#include "Source/ui-framework/OVSimpleViewControllerTransition.h"
#include "Source/ui-framework/OVViewController.h"

#include <algorithm>

namespace {

constexpr unsigned kFill = ui::View::FlexibleWidth | ui::View::FlexibleHeight;

std::shared_ptr<OVSimpleViewControllerTransition> newTransition(double duration)
{
    auto t = std::make_shared<OVSimpleViewControllerTransition>();
    t->setAnimated(duration > 0);
    t->setAnimationDuration(duration);
    return t;
}

}  // namespace

std::shared_ptr<OVViewController> OVViewSwitcher::owningController() const
{
    for (auto v = superview(); v; v = v->superview())
        if (auto c = ovViewController(*v)) return c;
    return nullptr;
}

void OVViewSwitcher::pushController(const std::shared_ptr<OVViewController>& controller, int32_t animationType,
                                    Completion completion)
{
    if (!controller) return;
    controller->view();
    controllers_.push_back(controller);
    controller->setParent(owningController());
    switchTo(controller, controllers_.size() == 1 ? AnimationNone : animationType, +1, std::move(completion));
}

void OVViewSwitcher::popLastControllerWithAnimation(bool animated, Completion completion)
{
    if (controllers_.empty()) {
        if (completion) completion();
        return;
    }
    auto last = controllers_.back();
    auto previous = controllers_.size() > 1 ? controllers_[controllers_.size() - 2] : nullptr;
    auto self = std::static_pointer_cast<OVViewSwitcher>(shared_from_this());
    switchTo(previous, animated ? AnimationSlide : AnimationNone, -1, [self, last, completion] {
        auto& list = self->controllers_;
        list.erase(std::remove(list.begin(), list.end(), last), list.end());
        if (last->isViewLoaded()) last->view()->removeFromSuperview();
        last->setParent(nullptr);
        if (completion) completion();
    });
}

void OVViewSwitcher::switchTo(const std::shared_ptr<OVViewController>& to, int32_t animationType, int direction,
                              std::function<void()> completion)
{
    auto from = current_;
    current_ = to;
    const gfx::Rect b = bounds();
    std::shared_ptr<ui::View> fromView = from && from->isViewLoaded() ? from->view() : nullptr;
    std::shared_ptr<ui::View> toView = to ? to->view() : nullptr;
    if (toView) {
        toView->setAutoresizingMask(kFill);
        toView->setFrame(b);
        toView->setAlpha(1);
        if (toView->superview().get() != this) addSubview(toView);
    }

    const bool animate = animationType != AnimationNone && from && animationDuration_ > 0;
    const double duration = animate ? animationDuration_ : 0;
    auto transition = newTransition(duration);
    const bool notify = onScreen_ && from != to;
    if (notify) {
        if (from) from->willBeginDisappearanceTransition(transition);
        if (to) to->willBeginAppearanceTransition(transition);
    }
    auto finish = [from, to, fromView, transition, notify, completion](bool) {
        if (fromView && (!to || !to->isViewLoaded() || to->view() != fromView)) fromView->removeFromSuperview();
        if (fromView) {
            fromView->setAlpha(1);
        }
        if (notify) {
            if (from) from->didEndDisappearanceTransition(transition);
            if (to) to->didEndAppearanceTransition(transition);
        }
        if (completion) completion();
    };
    if (!animate) {
        finish(true);
        return;
    }
    if (animationType == AnimationCrossFade) {
        if (toView) toView->setAlpha(0);
        ui::View::animate(duration, [toView, fromView] {
            if (toView) toView->setAlpha(1);
            if (fromView) fromView->setAlpha(0);
        }, finish);
        return;
    }
    const double w = b.size.width;
    if (toView) toView->setFrame({{b.origin.x + direction * w, b.origin.y}, b.size});
    ui::View::animate(duration, [toView, fromView, b, w, direction] {
        if (toView) toView->setFrame(b);
        if (fromView) fromView->setFrame({{b.origin.x - direction * w, b.origin.y}, b.size});
    }, finish);
}

void OVViewSwitcher::willBeginAppearanceTransition(const std::shared_ptr<OVViewControllerTransition>& transition)
{
    onScreen_ = true;
    if (current_) current_->willBeginAppearanceTransition(transition);
}

void OVViewSwitcher::didEndAppearanceTransition(const std::shared_ptr<OVViewControllerTransition>& transition)
{
    onScreen_ = !transition || !transition->transitionCancelled();
    if (current_) current_->didEndAppearanceTransition(transition);
}

void OVViewSwitcher::willBeginDisappearanceTransition(const std::shared_ptr<OVViewControllerTransition>& transition)
{
    if (current_) current_->willBeginDisappearanceTransition(transition);
}

void OVViewSwitcher::didEndDisappearanceTransition(const std::shared_ptr<OVViewControllerTransition>& transition)
{
    onScreen_ = transition && transition->transitionCancelled();
    if (current_) current_->didEndDisappearanceTransition(transition);
}
