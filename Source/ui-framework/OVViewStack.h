#pragma once
// The system's navigation stack. It is a view, not a controller: a container controller places
// it, forwards its appearance callbacks to it and is its parentController. It holds controllers
// bottom first and shows only the top one's view, which fills the stack. A push slides the new
// view in from the right over the old one; a pop slides the top view out to the right; the user
// may drag the top view to the right to pop interactively. During every push and pop the view
// below is clipped, moved by a third of the width and darkened, with a separator at its right
// edge. Main thread only.

#include "Platform/Graphics/Color.h"
#include "Platform/UI/GestureRecognizer.h"
#include "Platform/UI/View.h"
#include "Source/ui-framework/OVViewControllerTransition.h"
#include "Source/ui-framework/OVViewControllerTransitionNotifications.h"

#include <functional>
#include <memory>
#include <vector>

class OVInteractiveAnimation;
class OVPanGestureRecognizer;
class OVScreenEdgePanGestureRecognizer;
class OVViewController;
class OVViewStack;
class OVViewStackClippingView;

class OVViewStackDelegate {
public:
    virtual ~OVViewStackDelegate() = default;
    virtual void viewStackDidPopViewControllerInteractively(OVViewStack& stack,
                                                            const std::shared_ptr<OVViewController>& popped)
    {
        (void)stack, (void)popped;
    }
    // The delegate may add its own animation blocks to the interaction.
    virtual void viewStackDidBeginInteractiveAnimation(OVViewStack& stack,
                                                       const std::shared_ptr<OVInteractiveAnimation>& animation)
    {
        (void)stack, (void)animation;
    }
    virtual void viewStackControllersDidChange(OVViewStack& stack) { (void)stack; }
};

class OVViewStack : public ui::View,
                    public ui::GestureRecognizerDelegate,
                    public OVViewControllerTransition,
                    public OVViewControllerTransitionNotifications {
public:
    using Controllers = std::vector<std::shared_ptr<OVViewController>>;
    using Completion = std::function<void()>;

    // A stack with its recognizers attached: the only way to make one (the constructor's key is
    // private, so no stack exists without them).
    class Key {
        friend class OVViewStack;
        explicit Key() = default;
    };
    static std::shared_ptr<OVViewStack> create(const gfx::Rect& frame);
    OVViewStack(Key, const gfx::Rect& frame);
    const char* className() const override { return "OVViewStack"; }

    void pushViewController(const std::shared_ptr<OVViewController>& controller, bool animated,
                            Completion completion = {});
    // Pushes the last as a push does and puts the others below it, in order, unseen.
    void pushViewControllers(const Controllers& controllers, bool animated, Completion completion = {});
    // Pops every controller above `target` (nullptr: all). Returns the popped ones, bottom first
    // (empty when nothing was popped).
    Controllers popToViewController(const std::shared_ptr<OVViewController>& target, bool animated,
                                    Completion completion = {});
    // Pops the top one; returns it (nullptr when the stack was empty).
    std::shared_ptr<OVViewController> popViewControllerAnimated(bool animated, Completion completion = {});

    std::shared_ptr<OVViewController> topViewController() const;
    const Controllers& viewControllers() const { return viewControllers_; }

    std::shared_ptr<OVViewController> parentController() const { return parentController_.lock(); }
    void setParentController(const std::shared_ptr<OVViewController>& parent) { parentController_ = parent; }
    std::shared_ptr<OVViewStackDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<OVViewStackDelegate> delegate) { delegate_ = std::move(delegate); }
    const gfx::Color& shadowColor() const { return shadowColor_; }
    void setShadowColor(const gfx::Color& c) { shadowColor_ = c; }
    const gfx::Color& separatorColor() const { return separatorColor_; }
    void setSeparatorColor(const gfx::Color& c) { separatorColor_ = c; }

    void registerViewForLayoutNotification(const std::shared_ptr<ui::View>& view);
    void unregisterViewForLayoutNotification(const ui::View* view);
    // Lays out every registered view still alive, in order.
    void fireLayoutNotification();

    const std::shared_ptr<OVPanGestureRecognizer>& panGestureRecognizer() const { return panGestureRecognizer_; }
    const std::shared_ptr<OVScreenEdgePanGestureRecognizer>& screenEdgeGestureRecognizer() const
    {
        return screenEdgeGestureRecognizer_;
    }
    const std::shared_ptr<OVInteractiveAnimation>& interactiveAnimation() const { return interactiveAnimation_; }
    bool isVisible() const { return visible_; }

    // The decision when a back swipe is released: cancelled unless flung faster than 400 pt/s or
    // dragged past half the width; the speed falls from 1.5 (no drag) to 0.5 (a full-width drag).
    struct Release {
        bool cancel;
        float speed;
    };
    static Release releaseDecision(double translationX, double velocityX, double width);

    // --- appearance (forwarded to the top controller) --------------------------------------------
    void willBeginAppearanceTransition(const std::shared_ptr<OVViewControllerTransition>& transition) override;
    void didEndAppearanceTransition(const std::shared_ptr<OVViewControllerTransition>& transition) override;
    void willBeginDisappearanceTransition(const std::shared_ptr<OVViewControllerTransition>& transition) override;
    void didEndDisappearanceTransition(const std::shared_ptr<OVViewControllerTransition>& transition) override;

    // --- the transition of an interactive pop ------------------------------------------------------
    void scheduleAnimation(std::function<void()> block) override;
    bool animated() const override { return true; }
    bool interactive() const override { return true; }
    double animationDuration() const override { return 0.5; }
    bool transitionCancelled() const override;

    // --- gestures ------------------------------------------------------------------------------------
    bool gestureRecognizerShouldReceiveTouch(ui::GestureRecognizer& recognizer, ui::Touch& touch) override;
    bool gestureRecognizerShouldBegin(ui::GestureRecognizer& recognizer) override;
    bool gestureRecognizerShouldBeRequiredToFailBy(ui::GestureRecognizer& recognizer, ui::GestureRecognizer& other) override;
    void panGestureRecognizerAction(ui::GestureRecognizer& recognizer);

    void layoutSubviews() override;

private:
    gfx::Rect frameForControllerBelow() const;
    std::shared_ptr<ui::View> addShadowViewToClippingView(const std::shared_ptr<OVViewStackClippingView>& clip);
    void makeShadowView(const std::shared_ptr<ui::View>& shadow, bool visible, bool separatorVisible);
    void hideSpearatorLine(const std::shared_ptr<ui::View>& shadow);
    std::shared_ptr<OVViewStackClippingView> clipBelow(const std::shared_ptr<OVViewController>& below,
                                                       std::shared_ptr<ui::View>& shadow);
    std::shared_ptr<OVViewStack> self() { return sharedAs<OVViewStack>(); }
    void beginInteractivePop();
    void notifyChanged();

    Controllers viewControllers_;
    bool visible_ = false;
    bool disableLayout_ = false;
    std::shared_ptr<OVPanGestureRecognizer> panGestureRecognizer_;
    std::shared_ptr<OVScreenEdgePanGestureRecognizer> screenEdgeGestureRecognizer_;
    std::shared_ptr<OVInteractiveAnimation> interactiveAnimation_;
    std::shared_ptr<ui::View> interactiveShadowView_;
    std::vector<std::weak_ptr<ui::View>> viewsForLayoutNotification_;
    bool pushingAnimationInProgress_ = false;
    bool lastInteractionCancelled_ = false;
    std::weak_ptr<OVViewController> parentController_;
    std::weak_ptr<OVViewStackDelegate> delegate_;
    gfx::Color shadowColor_ = gfx::Color::clear();
    gfx::Color separatorColor_ = gfx::Color::clear();
};
