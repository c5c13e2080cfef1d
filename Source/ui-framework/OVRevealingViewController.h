#pragma once
// A container that shows a front controller over a back controller (the side menu) revealed on
// the left. Revealing folds the back pane open like a page turned about its right edge, in
// perspective, while the front slides right or, when resizable, shrinks beside it. A button,
// a tap on the uncovered front strip or a drag (interactive, through an interactive animation)
// opens and closes it. Main thread only.

#include "Platform/UI/GestureRecognizer.h"
#include "Source/ui-framework/OVPanGestureRecognizer.h"
#include "Source/ui-framework/OVViewController.h"
#include "Source/ui-framework/OVViewControllerTransition.h"

#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

class OVInteractiveAnimation;
class OVLayoutGuide;

// Raised for a controller set twice or missing at set-up.
class OVIllegalStateException : public std::logic_error {
public:
    explicit OVIllegalStateException(const std::string& reason) : std::logic_error(reason) {}
    static constexpr const char* name() { return "IllegalStateException"; }
    std::string reason() const { return what(); }
};

// What a resizable front controller hears while its size changes.
class OVFrontViewControllerResizingNotifications {
public:
    virtual ~OVFrontViewControllerResizingNotifications() = default;
    virtual void controllerWillResizeTo(gfx::Size size, bool interactive) = 0;
    virtual void controllerResizeTo(gfx::Size size, bool interactive) = 0;
    virtual void controllerDidResizeTo(gfx::Size size, bool interactive) = 0;
};

// The container's pan: with more than one finger it resets the other recognizers on the touched
// views and makes them wait for it to fail.
class OVRevealingViewControllerPanGestureRecognizer : public OVPanGestureRecognizer {
public:
    const char* className() const override { return "OVRevealingViewControllerPanGestureRecognizer"; }
    int64_t touchesCount() const { return touchesCount_; }
    void touchesBegan(const ui::TouchSet& touches, const ui::Event& event) override;
    void touchesMoved(const ui::TouchSet& touches, const ui::Event& event) override;
    bool shouldBeRequiredToFailByGestureRecognizer(const ui::GestureRecognizer& other) const;

private:
    int64_t touchesCount_ = 0;
};

class OVRevealingViewController : public OVViewController,
                                  public OVViewControllerTransition,
                                  public ui::GestureRecognizerDelegate {
public:
    enum AnimationType { AnimationNone = 0, AnimationSlide = 1, AnimationFold = 2 };

    OVRevealingViewController();
    const char* className() const override { return "OVRevealingViewController"; }

    // Each can be set once.
    void setFrontController(const std::shared_ptr<OVViewController>& controller);
    std::shared_ptr<OVViewController> frontController() const { return frontController_; }
    void setBackController(const std::shared_ptr<OVViewController>& controller);
    std::shared_ptr<OVViewController> backController() const { return backController_; }

    bool backControllerVisible() const { return backControllerVisible_; }
    // Animated: a fold; else at once. False when nothing was started.
    bool setBackControllerVisible(bool visible, bool animated);
    bool setBackControllerVisibleWithAnimationType(bool visible, int animationType);

    // --- hooks the subclass overrides ----------------------------------------------------------------
    virtual double backControllerWidth() const { return 300; }
    virtual double minimalFrontControllerVisibility() const { return 30; }
    virtual bool resizableFrontController() const { return false; }
    virtual bool canDragFrontControllerLeftEdge() const { return false; }
    virtual bool allowDragGestureRecognizer() const { return false; }
    virtual double topSpace() const { return 100; }
    virtual double bottomSpace() const { return 100; }
    virtual int keyFrameAnimationIterations() const { return 30; }

    // min(backControllerWidth, container width - minimalFrontControllerVisibility).
    double backContainerWidth() const;

    std::shared_ptr<OVLayoutGuide> topLayoutGuide() override { return topLayoutGuide_; }
    std::shared_ptr<OVLayoutGuide> bottomLayoutGuide() override { return bottomLayoutGuide_; }
    void controllerContentDidChange();
    void updateLayout();
    std::vector<std::shared_ptr<OVViewControllerTransitionNotifications>> forwardEventControllers() override;

    void loadView() override;
    void viewDidLoad() override;
    void layoutSubviews() override;

    // --- the fold -------------------------------------------------------------------------------------
    // Applies fold value f (0 open, 1 closed) to the back containers and the shadow (and to
    // the front, when it is not resizing: `showing` picks the direction of its slide).
    void applyFold(double f, bool showing, bool frontResizing);
    gfx::Rect frameForFrontViewControllerWithBackVisible(bool visible) const;

    // The release of a drag, with translation and velocity already turned to the opening sense.
    struct Release {
        bool cancel;
        float speed;
    };
    static Release releaseDecision(double translationX, double velocityX, double backWidth);

    // --- transition of a drag ---------------------------------------------------------------------------
    void scheduleAnimation(std::function<void()> block) override;
    bool animated() const override { return true; }
    bool interactive() const override { return true; }
    double animationDuration() const override { return 1.0; }
    bool transitionCancelled() const override;

    // --- gestures -----------------------------------------------------------------------------------------
    bool gestureRecognizerShouldReceiveTouch(ui::GestureRecognizer& recognizer, ui::Touch& touch) override;
    bool gestureRecognizerShouldBegin(ui::GestureRecognizer& recognizer) override;
    bool gestureRecognizerShouldBeRequiredToFailBy(ui::GestureRecognizer& recognizer, ui::GestureRecognizer& other) override;
    void panGestureRecognizerAction(ui::GestureRecognizer& recognizer);
    void tapGestureRecognizerAction(ui::GestureRecognizer& recognizer);

    // Parts, for tests and the subclass.
    const std::shared_ptr<ui::View>& containerView() const { return containerView_; }
    const std::shared_ptr<ui::View>& backViewContainer() const { return backViewContainer_; }
    const std::shared_ptr<ui::View>& backViewContainer2() const { return backViewContainer2_; }
    const std::shared_ptr<ui::View>& backViewContainer3() const { return backViewContainer3_; }
    const std::shared_ptr<ui::View>& shadowView() const { return shadowView_; }
    const std::shared_ptr<OVInteractiveAnimation>& interactiveAnimation() const { return interactiveAnimation_; }
    bool animationInProgress() const { return animationInProgress_; }
    const std::shared_ptr<OVRevealingViewControllerPanGestureRecognizer>& panGestureRecognizer() const
    {
        return panGestureRecognizer_;
    }
    const std::shared_ptr<OVScreenEdgePanGestureRecognizer>& screenEdgeGestureRecognizerLeft() const
    {
        return screenEdgeGestureRecognizerLeft_;
    }
    const std::shared_ptr<ui::TapGestureRecognizer>& tapGestureRecognizer() const { return tapGestureRecognizer_; }

protected:
    // The container fills the view; the top guide runs from topSpace above it to the status
    // bar's bottom, the bottom guide from the container's bottom bottomSpace down.
    void buildScreenLayout(OVLayoutBuilder& builder, const std::shared_ptr<OVViewController>& parent) override;

private:
    void updateLayoutWithBackControllerVisible(bool visible);
    void updateFrontControllerWithBackControllerVisibe(bool visible);
    void animateToVisible(bool visible, double duration, std::function<void()> finished);
    void applyScrollToTopRule(bool visible);
    std::shared_ptr<OVRevealingViewController> selfPtr() { return sharedAs<OVRevealingViewController>(); }

    std::shared_ptr<OVViewController> frontController_;
    std::shared_ptr<OVViewController> backController_;
    bool backControllerVisible_ = false;
    std::shared_ptr<OVLayoutGuide> topLayoutGuide_;
    std::shared_ptr<OVLayoutGuide> bottomLayoutGuide_;
    std::shared_ptr<ui::View> containerView_;
    std::shared_ptr<ui::View> backViewContainer_;
    std::shared_ptr<ui::View> backViewContainer2_;
    std::shared_ptr<ui::View> backViewContainer3_;
    std::shared_ptr<ui::View> shadowView_;
    std::shared_ptr<OVInteractiveAnimation> interactiveAnimation_;
    std::shared_ptr<OVScreenEdgePanGestureRecognizer> screenEdgeGestureRecognizerLeft_;
    std::shared_ptr<OVScreenEdgePanGestureRecognizer> screenEdgeGestureRecognizerRight_;
    std::shared_ptr<OVRevealingViewControllerPanGestureRecognizer> panGestureRecognizer_;
    std::shared_ptr<ui::TapGestureRecognizer> tapGestureRecognizer_;
    std::vector<std::weak_ptr<ui::View>> scrollsViewsWithDisabledScrollsToTop_;
    bool animationInProgress_ = false;
    bool lastDragCancelled_ = false;
};
