/*
 * Shows a controller's view as a bubble over a backdrop and takes both down again. show() finds a
 * container, blocks the root view, stacks backdrop and bubble, places the hosted view and starts
 * the slide; hide() slides the bubble out and undoes those steps in its completion. The flags
 * shown_ and hiding_ are not cleared once set, so one object goes through this once. The animation
 * blocks hold a strong reference, which keeps the bubble alive while they are pending.
 */
#include "Source/browse/OVBubbleViewWithController.h"

#include "Platform/UI/Control.h"
#include "Platform/UI/ImageView.h"
#include "Platform/UI/Window.h"
#include "Source/browse/OVRootController.h"
#include "Source/core/OVViewAdditions.h"
#include "Source/ui-framework/OVRootUIViewController.h"
#include "Source/ui-framework/OVSimpleViewControllerTransition.h"
#include "Source/ui-framework/OVViewController.h"
#include "Source/widgets/OVStyleKit.h"

#include <algorithm>

std::shared_ptr<OVBubbleViewWithController> OVBubbleViewWithController::make(std::shared_ptr<OVViewController> controller,
                                                                             std::shared_ptr<ui::View> anchorView,
                                                                             gfx::Size contentSize)
{
    auto bubble = std::make_shared<OVBubbleViewWithController>(Key{}, std::move(controller), std::move(anchorView), contentSize);
    // The picture is added here, after construction, when a shared_ptr already owns the bubble.
    bubble->addSubview(bubble->imageView_);
    return bubble;
}

OVBubbleViewWithController::OVBubbleViewWithController(Key, std::shared_ptr<OVViewController> controller,
                                                       std::shared_ptr<ui::View> anchorView, gfx::Size contentSize)
    : ui::View(gfx::Rect{0, 0, 100, 100}),
      controller_(std::move(controller)),
      anchorView_(std::move(anchorView)),
      contentSize_(contentSize)
{
    imageView_ = std::make_shared<ui::ImageView>(OVStyleKit::imageOfFolderSettingsContainer());
    imageView_->setFrame(bounds());
    // The constructor's 100 by 100 frame is only a start: the flexible mask lets the picture
    // follow when positionBubble() sets the real size.
    imageView_->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
}

OVBubbleViewWithController::~OVBubbleViewWithController()
{
    // A bubble dropped while up (its container went away) gives the orientation back.
    if (holdsOrientation_)
        if (auto root = OVRootUIViewController::instance()) root->popOrientationPolicy(OVOrientationPolicyHoldCurrent, this);
}

gfx::Size OVBubbleViewWithController::sizeForContentSize(gfx::Size contentSize)
{
    // Insets of 4 on each side turn a content of 200 by 100 into a bubble of 208 by 108.
    const auto insets = bubbleInsets();
    return {contentSize.width + insets.left + insets.right, contentSize.height + insets.top + insets.bottom};
}

std::shared_ptr<ui::View> OVBubbleViewWithController::rootView() const
{
    auto root = OVRootController::instance();
    return root && root->isViewLoaded() ? root->view() : nullptr;
}

void OVBubbleViewWithController::positionBubble()
{
    auto root = rootView();
    gfx::Rect anchor = anchorView_ ? anchorView_->bounds() : gfx::Rect{};
    if (anchorView_ && root) anchor = anchorView_->convertRectToView(anchor, root.get());
    const gfx::Size size = sizeForContentSize(contentSize_);
    // Kept inside the left edge: a narrow screen never hides the bubble's left part.
    const double x = std::max(0.0, anchor.origin.x + anchor.size.width - size.width);
    // With a bubble 208 wide, an anchor ending at x 340 gives 132; one ending at 150 would give
    // -58 and is held at 0. Without an anchor the rectangle is empty and the bubble lands at the
    // origin.
    setFrame({{x, anchor.origin.y + anchor.size.height}, size});
}

void OVBubbleViewWithController::show()
{
    if (shown_) return;
    auto root = rootView();
    // The root's superview is preferred, so that backdrop and bubble become siblings above the
    // root and still take touches when the root stops taking them. Failing that, the anchor's
    // window serves.
    std::shared_ptr<ui::View> container = root ? root->superview() : nullptr;
    if (!container && anchorView_ && anchorView_->window())
        container = anchorView_->window()->sharedAs<ui::View>();
    // Nothing has changed yet: shown_ stays false, so a later show() can try again and hide() has
    // nothing to undo.
    if (!container) return;
    shown_ = true;
    if (root) {
        root->setUserInteractionEnabled(false);
        // Remembered so that hide() enables the very view disabled here, if it still exists.
        disabledRoot_ = root;
    }
    backgroundView_ = std::make_shared<ui::Control>(container->bounds());
    // Opaque black; the dimming comes from the view's alpha, which the animation raises to
    // kBackdropAlpha.
    backgroundView_->setBackgroundColor(gfx::Color::white(0, 1));
    backgroundView_->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
    // Weak, because the bubble owns the backdrop and the backdrop its action: a strong reference
    // would close a cycle.
    std::weak_ptr<OVBubbleViewWithController> weakSelf = sharedAs<OVBubbleViewWithController>();
    backgroundView_->addAction(
        [weakSelf](ui::Control&, const ui::Event*) {
            if (auto self = weakSelf.lock()) self->hide();
        },
        ui::Control::TouchUpInside, "hide");
    container->addSubview(backgroundView_);

    // Has to come before the hosted view's frame, which is cut from the bounds set here: 208 by
    // 108 less the insets leaves 200 by 100 at (4, 4).
    positionBubble();
    container->addSubview(sharedAs<ui::View>());
    std::shared_ptr<ui::View> hosted = controller_ ? controller_->view() : nullptr;
    if (hosted) {
        const auto insets = bubbleInsets();
        hosted->setFrame({insets.left, insets.top, bounds().size.width - insets.left - insets.right,
                          bounds().size.height - insets.top - insets.bottom});
        hosted->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
        addSubview(hosted);
    }
    setAlpha(0);
    backgroundView_->setAlpha(0);

    auto transition = std::make_shared<OVSimpleViewControllerTransition>();
    transition->setAnimated(true);
    transition->setAnimationDuration(kShowDuration);
    // The resting frame is kept as the target and the slide starts one bubble width to its right,
    // for example from x 340 to 132.
    const gfx::Rect finalFrame = frame();
    gfx::Rect moved = finalFrame;
    moved.origin.x += finalFrame.size.width;
    setFrame(moved);
    if (controller_) controller_->willBeginAppearanceTransition(transition);
    auto self = sharedAs<OVBubbleViewWithController>();
    ovAnimateWithDuration(
        kShowDuration, 0, 0,
        [self, finalFrame] {
            self->setFrame(finalFrame);
            self->backgroundView_->setAlpha(kBackdropAlpha);
            self->setAlpha(1);
        },
        [self, transition](bool) {
            if (self->controller_) self->controller_->didEndAppearanceTransition(transition);
        });
    // The policy is pushed under this bubble's address, and the flag records that a matching pop
    // is owed.
    if (auto rootController = OVRootUIViewController::instance()) {
        rootController->pushOrientationPolicy(OVOrientationPolicyHoldCurrent, this);
        holdsOrientation_ = true;
    }
}

void OVBubbleViewWithController::hide()
{
    // The backdrop stays on screen while it fades: a second tap must not start a second hide.
    if (!shown_ || hiding_) return;
    hiding_ = true;
    auto transition = std::make_shared<OVSimpleViewControllerTransition>();
    transition->setAnimated(true);
    transition->setAnimationDuration(kHideDuration);
    if (controller_) controller_->willBeginDisappearanceTransition(transition);
    auto self = sharedAs<OVBubbleViewWithController>();
    ovAnimateWithDuration(
        kHideDuration, 0, 0,
        [self] {
            self->setAlpha(0);
            if (self->backgroundView_) self->backgroundView_->setAlpha(0);
            gfx::Rect moved = self->frame();
            moved.origin.x += moved.size.width;
            self->setFrame(moved);
        },
        [self, transition](bool) {
            if (self->controller_) self->controller_->didEndDisappearanceTransition(transition);
            if (self->backgroundView_) self->backgroundView_->removeFromSuperview();
            // isViewLoaded() is asked first, so that a view is not loaded merely to be removed.
            if (self->controller_ && self->controller_->isViewLoaded()) self->controller_->view()->removeFromSuperview();
            // Removal may drop the hierarchy's reference to the bubble; the captured self keeps it
            // valid for the lines below.
            self->removeFromSuperview();
            if (auto root = self->disabledRoot_.lock()) root->setUserInteractionEnabled(true);
            if (self->holdsOrientation_) {
                if (auto rootController = OVRootUIViewController::instance())
                    rootController->popOrientationPolicy(OVOrientationPolicyHoldCurrent, self.get());
                // Cleared so that the destructor does not pop a second time.
                self->holdsOrientation_ = false;
            }
        });
}

std::shared_ptr<OVBubbleViewWithController> showAttachedToView(const std::shared_ptr<OVViewController>& controller,
                                                               const std::shared_ptr<ui::View>& anchorView,
                                                               gfx::Size contentSize)
{
    auto bubble = OVBubbleViewWithController::make(controller, anchorView, contentSize);
    bubble->show();
    return bubble;
}
