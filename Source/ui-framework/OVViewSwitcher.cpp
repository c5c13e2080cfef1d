/*
 * Keeps a list of controllers and switches the view shown between them, with no animation, a slide
 * or a cross fade. A request goes from selectControllerAtIndex through beginSwitch, which checks
 * the index, to runSwitch, which starts the transition; switchEnded then settles the index and the
 * list. A request made during a switch is stored and cuts the running one short. Popped
 * controllers are only marked at first and stay in the list while a request waits, so that its
 * stored index keeps its meaning. Appearance callbacks go to the current controller and set
 * visible_, which runSwitch passes to the transition.
 */
#include "Source/ui-framework/OVViewSwitcher.h"

#include "Platform/Foundation/Console.h"
#include "Platform/UI/Layer.h"
#include "Source/ui-framework/OVSimpleViewControllerTransition.h"
#include "Source/ui-framework/OVViewController.h"

#include <algorithm>

namespace {

constexpr unsigned kFill = ui::View::FlexibleWidth | ui::View::FlexibleHeight;
// Used by pushControllers in place of animationDuration_.
constexpr double kReplaceListDuration = 0.4;

}  // namespace

// A slide places views a full width outside the bounds; clipping keeps them from showing there.
OVViewSwitcher::OVViewSwitcher(const gfx::Rect& frame) : ui::View(frame) { setClipsToBounds(true); }

// --- the list ---------------------------------------------------------------------------------------------

void OVViewSwitcher::insertController(const std::shared_ptr<OVViewController>& controller)
{
    if (!controller) return;
    // Inserting only sets the parent, the list entry and the size of the view; runSwitch adds the
    // view to the hierarchy when the controller is selected.
    controller->setParent(parentController());
    controllers_.push_back(controller);
    if (auto v = controller->view()) {
        v->setAutoresizingMask(kFill);
        v->setFrame({{0, 0}, bounds().size});
    }
}

void OVViewSwitcher::removeController(const std::shared_ptr<OVViewController>& controller)
{
    // selectedIndex_ is not adjusted here, though erasing shifts the later entries.
    // dropLeavingControllers and clearControllers set it once they have finished removing.
    if (!controller) return;
    if (controller->isViewLoaded()) controller->view()->removeFromSuperview();
    controller->setParent(nullptr);
    auto it = std::find(controllers_.begin(), controllers_.end(), controller);
    if (it != controllers_.end()) controllers_.erase(it);
    leaving_.erase(std::remove(leaving_.begin(), leaving_.end(), controller), leaving_.end());
}

std::shared_ptr<OVViewController> OVViewSwitcher::currentController() const
{
    // selectedIndex_ is -1 when nothing is selected, which gives nullptr here.
    if (selectedIndex_ < 0 || selectedIndex_ >= static_cast<int32_t>(controllers_.size())) return nullptr;
    return controllers_[static_cast<size_t>(selectedIndex_)];
}

int32_t OVViewSwitcher::indexOf(const OVViewController* controller) const
{
    for (size_t i = 0; i < controllers_.size(); ++i)
        if (controllers_[i].get() == controller) return static_cast<int32_t>(i);
    return -1;
}

bool OVViewSwitcher::isLeaving(const OVViewController* controller) const
{
    return std::any_of(leaving_.begin(), leaving_.end(), [&](const auto& c) { return c.get() == controller; });
}

void OVViewSwitcher::markLeaving(const std::shared_ptr<OVViewController>& controller)
{
    // The controller stays in controllers_, so indices do not move until dropLeavingControllers
    // runs. A second mark for the same controller is ignored.
    if (!isLeaving(controller.get())) leaving_.push_back(controller);
}

void OVViewSwitcher::dropLeavingControllers()
{
    if (leaving_.empty()) return;
    // Taken before the removals, because selectedIndex_ points into the list they shorten. With A,
    // B, C in the list, C selected and B leaving, the index goes from 2 to 1.
    auto current = currentController();
    // Moved to a local because removeController erases from leaving_ during the loop. The current
    // controller is skipped below: it loses its mark but stays in the list.
    auto leaving = std::move(leaving_);
    leaving_.clear();
    for (auto& c : leaving)
        if (c != current) removeController(c);
    selectedIndex_ = current ? indexOf(current.get()) : -1;
}

// --- switching --------------------------------------------------------------------------------------------

void OVViewSwitcher::selectControllerAtIndex(int32_t index, int32_t animation, Completion completion)
{
    if (inProgress_) {
        // A request still waiting is replaced; its completion is dropped with it.
        hasPending_ = true;
        pendingIndex_ = index;
        pendingAnimation_ = animation;
        pendingCompletion_ = std::move(completion);
        // The request must be stored before this call, which can end the running switch and start
        // the stored one before it returns.
        cutRunningSwitchShort();
        return;
    }
    beginSwitch(index, animation, std::move(completion));
}

void OVViewSwitcher::selectController(const std::shared_ptr<OVViewController>& controller, int32_t animation,
                                      Completion completion)
{
    // A controller that is not in the list gives -1, which selects nothing and takes the current
    // view away.
    selectControllerAtIndex(indexOf(controller.get()), animation, std::move(completion));
}

void OVViewSwitcher::cutRunningSwitchShort()
{
    // Copies are needed because switchEnded resets both members, which can happen as soon as the
    // first layer loses its animations.
    auto oldLayer = oldLayer_, newLayer = newLayer_;
    // A completion run by the cut may select again and re-enter this method. Only the outermost
    // call starts the waiting request, after both layers have been dealt with.
    const bool outer = cuttingShort_;
    cuttingShort_ = true;
    if (oldLayer) oldLayer->removeAllAnimations();
    if (newLayer) newLayer->removeAllAnimations();
    cuttingShort_ = outer;
    // The running switch has ended (unless it animated nothing: its end then comes on the next
    // turn and starts the waiting request itself).
    if (!outer && !inProgress_ && hasPending_) startPendingRequest();
}

void OVViewSwitcher::startPendingRequest()
{
    const int32_t index = pendingIndex_;
    const int32_t animation = pendingAnimation_;
    // The stored request is emptied before it starts. If hasPending_ stayed set, the end of this
    // switch would keep the leaving controllers and start the request again.
    Completion completion = std::move(pendingCompletion_);
    hasPending_ = false;
    pendingIndex_ = -1;
    pendingAnimation_ = AnimationNone;
    pendingCompletion_ = {};
    beginSwitch(index, animation, std::move(completion));
}

void OVViewSwitcher::beginSwitch(int32_t index, int32_t animation, Completion completion)
{
    if (index == selectedIndex_) {
        // No switch will run to do this. After popToControllerAtIndex for the index already
        // selected, the controllers marked above it are removed here.
        dropLeavingControllers();
        return;
    }
    // -1 is valid and means no controller; with three controllers the range is -1 to 2.
    if (index < -1 || index >= static_cast<int32_t>(controllers_.size())) {
        fnd::Console::log("selectControllerAtIndex: Out of bounds");
        dropLeavingControllers();
        return;
    }
    runSwitch(currentController(), index, animation, animation != AnimationNone ? animationDuration_ : 0, 0,
              std::move(completion));
}

void OVViewSwitcher::runSwitch(const std::shared_ptr<OVViewController>& from, int32_t index, int32_t animation,
                               double duration, uint32_t options, Completion completion)
{
    // Set before the views are touched, so that a selection made while the switch is being set up
    // is stored instead of starting a second one.
    inProgress_ = true;
    auto to = index >= 0 ? controllers_[static_cast<size_t>(index)] : nullptr;
    const double w = bounds().size.width, h = bounds().size.height;
    // +1: the new view comes in from the right and the old one leaves to the left.
    const double d = index < selectedIndex_ ? -1 : 1;
    std::shared_ptr<ui::View> fromView = from && from->isViewLoaded() ? from->view() : nullptr;
    std::shared_ptr<ui::View> toView = to ? to->view() : nullptr;
    if (toView) {
        addSubview(toView);
        // Going from index 2 to 0 at a width of 320 gives d = -1: the new view starts at x = -320
        // and the old one ends at 320.
        toView->setFrame(animation == AnimationSlide ? gfx::Rect{w * d, 0, w, h} : gfx::Rect{0, 0, w, h});
        if (animation == AnimationCrossFade) toView->setAlpha(0);
    }
    // The blocks hold this pointer, so the switcher lives until they are released. It must already
    // be owned by a shared_ptr here.
    auto self = std::static_pointer_cast<OVViewSwitcher>(shared_from_this());
    auto preAnimation = [self, fromView, toView] {
        if (fromView) fromView->setAutoresizingMask(ui::View::AutoresizingNone);
        if (toView) {
            toView->setAutoresizingMask(ui::View::AutoresizingNone);
            // Layout that is still due is done at the starting frame, apart from the changes in
            // the animations block.
            toView->layoutIfNeeded();
        }
        // Kept so that cutRunningSwitchShort can find the animations to remove.
        self->oldLayer_ = fromView ? fromView->layer() : nullptr;
        self->newLayer_ = toView ? toView->layer() : nullptr;
    };
    auto animations = [fromView, toView, animation, w, h, d] {
        if (toView) toView->setFrame({0, 0, w, h});
        if (animation == AnimationCrossFade) {
            // Only one view changes its alpha: the old one fades out just when there is no new
            // view to fade in.
            if (toView)
                toView->setAlpha(1);
            else if (fromView)
                fromView->setAlpha(0);
        } else if (animation == AnimationSlide && fromView && fromView != toView) {
            fromView->setFrame({-w * d, 0, w, h});
        }
        if (fromView) fromView->setAutoresizingMask(kFill);
        if (toView) toView->setAutoresizingMask(kFill);
    };
    // The flag is ignored: a switch that was cut short is settled in the same way as one that ran
    // to its end.
    auto ended = [self, from, to, index, completion = std::move(completion)](bool) {
        self->switchEnded(from, to, index, completion);
    };
    OVViewController::transitionFrom(from, to, duration, options, preAnimation, animations, std::move(ended),
                                     visible_);
}

void OVViewSwitcher::switchEnded(const std::shared_ptr<OVViewController>& from,
                                 const std::shared_ptr<OVViewController>& to, int32_t index,
                                 const Completion& completion)
{
    if (from && from != to && from->isViewLoaded()) {
        auto v = from->view();
        // A fade to nothing leaves the alpha at 0, and a later slide would not raise it again.
        v->setAlpha(1);
        // The view is left alone if it has been moved to another superview in the meantime.
        if (v->superview().get() == this) v->removeFromSuperview();
    }
    // The list may have changed while the switch ran; the index follows the controller shown.
    const bool same = index >= 0 && index < static_cast<int32_t>(controllers_.size()) &&
                      controllers_[static_cast<size_t>(index)] == to;
    selectedIndex_ = same ? index : (to ? indexOf(to.get()) : -1);
    // pushControllers takes the old controller out of the list without removeController, so its
    // parent is cleared here.
    if (from && from != to && indexOf(from.get()) < 0) from->setParent(nullptr);
    // A waiting index counts the leaving controllers too. With A, B, C, popping C and at once
    // pushing D stores index 3; C must stay until D is shown, and D's index then becomes 2.
    if (!hasPending_) dropLeavingControllers();
    // Runs while inProgress_ is still set, so a selection made by the completion is stored and
    // started after the state below has been reset.
    if (completion) completion();
    oldLayer_.reset();
    newLayer_.reset();
    inProgress_ = false;
    // During a cut the start is left to cutRunningSwitchShort.
    if (hasPending_ && !cuttingShort_) startPendingRequest();
}

// --- stacks -----------------------------------------------------------------------------------------------

void OVViewSwitcher::pushController(const std::shared_ptr<OVViewController>& controller, int32_t animation,
                                    Completion completion)
{
    if (!controller) return;
    controller->view();
    insertController(controller);
    // The first controller has nothing to replace, so it appears without animation.
    selectControllerAtIndex(static_cast<int32_t>(controllers_.size()) - 1,
                            controllers_.size() == 1 ? AnimationNone : animation, std::move(completion));
}

void OVViewSwitcher::popLastControllerWithAnimation(int32_t animation, Completion completion)
{
    int32_t last = static_cast<int32_t>(controllers_.size()) - 1;
    while (last >= 0 && isLeaving(controllers_[static_cast<size_t>(last)].get())) --last;
    if (last < 0) return;
    int32_t target = last - 1;
    while (target >= 0 && isLeaving(controllers_[static_cast<size_t>(target)].get())) --target;
    // Controllers already leaving are passed over, so two quick pops of A, B, C mark C and then B
    // and end at A. Popping the only one gives target -1, which shows nothing.
    markLeaving(controllers_[static_cast<size_t>(last)]);
    selectControllerAtIndex(target, animation, std::move(completion));
}

void OVViewSwitcher::popToControllerAtIndex(int32_t index, int32_t animation, Completion completion)
{
    if (index < 0 || index >= static_cast<int32_t>(controllers_.size())) return;
    // Marked before the selection, which removes them at once if no switch is needed.
    for (size_t i = static_cast<size_t>(index) + 1; i < controllers_.size(); ++i) markLeaving(controllers_[i]);
    selectControllerAtIndex(index, animation, std::move(completion));
}

void OVViewSwitcher::clearControllers()
{
    if (inProgress_) {
        // The waiting request is dropped first, or cutting the running switch would start it.
        hasPending_ = false;
        pendingIndex_ = -1;
        pendingCompletion_ = {};
        cutRunningSwitchShort();
    }
    auto current = currentController();
    auto transition = std::make_shared<OVSimpleViewControllerTransition>();
    // The current controller is told before its view is removed and again afterwards; the others
    // get no callbacks.
    if (current) current->willBeginDisappearanceTransition(transition);
    while (!controllers_.empty()) removeController(controllers_.back());
    leaving_.clear();
    if (current) current->didEndDisappearanceTransition(transition);
    selectedIndex_ = -1;
}

void OVViewSwitcher::pushControllers(const std::vector<std::shared_ptr<OVViewController>>& list, bool animated)
{
    if (!animated) {
        clearControllers();
        for (auto& c : list) insertController(c);
        if (!controllers_.empty()) selectControllerAtIndex(static_cast<int32_t>(controllers_.size()) - 1, AnimationNone);
        return;
    }
    if (inProgress_) {
        hasPending_ = false;
        pendingCompletion_ = {};
        cutRunningSwitchShort();
    }
    // The shown controller leaves the list first, so that clearing leaves its view in place to
    // fade from. Nothing is current during the clearing, so no controller is told it
    // disappears there: the shown one hears of it from the fade itself.
    auto old = currentController();
    if (old) controllers_.erase(controllers_.begin() + selectedIndex_);
    selectedIndex_ = -1;
    clearControllers();
    std::shared_ptr<OVViewController> last = list.empty() ? nullptr : list.back();
    // Written as i + 1 < size so that an empty list does not wrap around below zero.
    for (size_t i = 0; i + 1 < list.size(); ++i) insertController(list[i]);
    if (!old && !last) return;
    if (last) {
        last->view()->setAlpha(0);
        addSubview(last->view());
        insertController(last);
    }
    // runSwitch is called directly because the old controller is no longer in the list, where
    // beginSwitch would look for it. An empty list gives -1, and the old view fades out to
    // nothing.
    selectedIndex_ = static_cast<int32_t>(controllers_.size()) - 1;
    runSwitch(old, selectedIndex_, AnimationCrossFade, kReplaceListDuration, ui::View::AnimationBeginFromCurrentState,
              {});
}

// --- appearance -------------------------------------------------------------------------------------------

void OVViewSwitcher::willBeginAppearanceTransition(const std::shared_ptr<OVViewControllerTransition>& transition)
{
    visible_ = true;
    if (auto c = currentController()) c->willBeginAppearanceTransition(transition);
}

void OVViewSwitcher::didEndAppearanceTransition(const std::shared_ptr<OVViewControllerTransition>& transition)
{
    // A cancelled appearance leaves the switcher not visible; a null transition counts as
    // completed.
    visible_ = !transition || !transition->transitionCancelled();
    if (auto c = currentController()) c->didEndAppearanceTransition(transition);
}

void OVViewSwitcher::willBeginDisappearanceTransition(const std::shared_ptr<OVViewControllerTransition>& transition)
{
    visible_ = false;
    if (auto c = currentController()) c->willBeginDisappearanceTransition(transition);
}

void OVViewSwitcher::didEndDisappearanceTransition(const std::shared_ptr<OVViewControllerTransition>& transition)
{
    // The reverse of an appearance: the switcher stays visible only if the disappearance was
    // cancelled.
    visible_ = transition && transition->transitionCancelled();
    if (auto c = currentController()) c->didEndDisappearanceTransition(transition);
}
