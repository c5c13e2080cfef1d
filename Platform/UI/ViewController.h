#pragma once
// A controller that owns one view, made lazily: the appearance callbacks, child controllers,
// presenting and dismissing other controllers, and the rotation questions and callbacks.
// Main-thread only.

#include "Platform/UI/Responder.h"
#include "Platform/UI/View.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ui {

class NavigationItem;

// Orientation masks: 1 << orientation.
enum InterfaceOrientationMask : unsigned {
    OrientationMaskPortrait = 1u << 1,
    OrientationMaskPortraitUpsideDown = 1u << 2,
    OrientationMaskLandscapeLeft = 1u << 3,
    OrientationMaskLandscapeRight = 1u << 4,
    OrientationMaskLandscape = (1u << 3) | (1u << 4),
    OrientationMaskAll = 30,
    OrientationMaskAllButUpsideDown = 26,
};

class ViewController : public Responder {
public:
    enum RectEdge : unsigned { EdgeNone = 0, EdgeTop = 1, EdgeLeft = 2, EdgeBottom = 4, EdgeRight = 8, EdgeAll = 15 };
    enum class ModalPresentationStyle { FullScreen = 0, PageSheet = 1, FormSheet = 2, CurrentContext = 3, Custom = 4, OverFullScreen = 5 };
    static constexpr double kPresentationDuration = 0.3;

    ViewController();
    ~ViewController() override;
    const char* className() const override { return "ViewController"; }

    std::shared_ptr<View> view();  // loads the view on first use
    // Drops the loaded view and calls viewDidUnload (nothing without a view).
    void unloadView();
    bool isViewLoaded() const { return view_ != nullptr; }
    void setView(std::shared_ptr<View> view);
    // The chain goes from the controller's view to the controller, then to the view's superview.
    Responder* nextResponder() const override;

    virtual void loadView();
    virtual void viewDidLoad() {}
    virtual void viewWillAppear(bool animated) { (void)animated; }
    virtual void viewDidAppear(bool animated) { (void)animated; }
    virtual void viewWillDisappear(bool animated) { (void)animated; }
    virtual void viewDidDisappear(bool animated) { (void)animated; }
    // The view calls these around laying out its subviews, in every layout pass of the view:
    // will, then the view's own layoutSubviews, then did.
    virtual void viewWillLayoutSubviews() {}
    virtual void viewDidLayoutSubviews() {}
    // A memory warning (Application::receiveMemoryWarning). The base drops a loaded view that is
    // in no window (then viewDidUnload runs; the view loads again when next asked for).
    virtual void didReceiveMemoryWarning();
    // After the controller's view was dropped.
    virtual void viewDidUnload() {}

    const std::string& title() const { return title_; }
    void setTitle(std::string title);
    // Made on first use, titled after the controller.
    std::shared_ptr<NavigationItem> navigationItem();

    // --- appearance ---------------------------------------------------------------------------------
    // Sends will-appear or will-disappear (once per transition) and, at the end, the did- call.
    void beginAppearanceTransition(bool appearing, bool animated);
    void endAppearanceTransition();
    bool isVisible() const { return appearance_ == Appearance::Appeared; }

    // --- children -------------------------------------------------------------------------------------
    const std::vector<std::shared_ptr<ViewController>>& childViewControllers() const { return children_; }
    std::shared_ptr<ViewController> parentViewController() const { return parent_.lock(); }
    // Calls the child's willMoveToParentViewController(this) (not the did- call).
    void addChildViewController(const std::shared_ptr<ViewController>& child);
    // Calls didMoveToParentViewController(nullptr) (not the will- call).
    void removeFromParentViewController();
    virtual void willMoveToParentViewController(ViewController* parent) { (void)parent; }
    virtual void didMoveToParentViewController(ViewController* parent) { (void)parent; }

    // --- presenting -----------------------------------------------------------------------------------
    // The controller's view covers the presenting controller's window (animated: slides up from
    // the bottom); the completion runs once it is in place. Presenting while something is
    // presented already does nothing (logged).
    void presentViewController(const std::shared_ptr<ViewController>& controller, bool animated,
                               std::function<void()> completion = {});
    // Dismisses what this controller presented (or, on a presented controller, itself).
    void dismissViewController(bool animated, std::function<void()> completion = {});
    std::shared_ptr<ViewController> presentedViewController() const { return presented_; }
    std::shared_ptr<ViewController> presentingViewController() const { return presenting_.lock(); }
    bool isBeingPresented() const { return beingPresented_; }
    bool isBeingDismissed() const { return beingDismissed_; }
    ModalPresentationStyle modalPresentationStyle() const { return modalStyle_; }
    void setModalPresentationStyle(ModalPresentationStyle s) { modalStyle_ = s; }
    gfx::Size preferredContentSize() const { return preferredContentSize_; }
    void setPreferredContentSize(gfx::Size s) { preferredContentSize_ = s; }

    // --- rotation -------------------------------------------------------------------------------------
    virtual bool shouldAutorotate() { return true; }
    // All orientations on tablets, all but upside down on phones.
    virtual unsigned supportedInterfaceOrientations();
    int interfaceOrientation() const;
    virtual void willRotateToInterfaceOrientation(int orientation, double duration) { (void)orientation, (void)duration; }
    // Called inside the rotation's animation block.
    virtual void willAnimateRotationToInterfaceOrientation(int orientation, double duration)
    {
        (void)orientation, (void)duration;
    }
    virtual void didRotateFromInterfaceOrientation(int fromOrientation) { (void)fromOrientation; }
    // Rotates the interface to the device's orientation where the key window's root controller
    // allows it; when it allows neither that nor the current orientation, to the first allowed
    // one (portrait, the landscapes, upside down). The key window keeps covering the upright
    // screen: its bounds take the turned size and its transform the turn, animated, and the tree
    // is laid out inside the animation (the rotation pass).
    static void attemptRotationToDeviceOrientation();
    // True while the rotation pass lays out the turned tree (layout requests made then come from
    // the pass).
    static bool isInRotationPass();

    // --- flags ------------------------------------------------------------------------------------------
    unsigned edgesForExtendedLayout() const { return extendedEdges_; }
    void setEdgesForExtendedLayout(unsigned edges) { extendedEdges_ = edges; }
    bool automaticallyAdjustsScrollViewInsets() const { return adjustsInsets_; }
    void setAutomaticallyAdjustsScrollViewInsets(bool v) { adjustsInsets_ = v; }
    bool extendedLayoutIncludesOpaqueBars() const { return includesOpaqueBars_; }
    void setExtendedLayoutIncludesOpaqueBars(bool v) { includesOpaqueBars_ = v; }
    // Remote-control events reach the controller when it is the first responder.
    bool canBecomeFirstResponder() const override { return acceptsFirstResponder_; }
    void setCanBecomeFirstResponder(bool v) { acceptsFirstResponder_ = v; }

private:
    enum class Appearance { Disappeared, Appearing, Appeared, Disappearing };
    void finishPresentation(std::function<void()> completion);

    std::shared_ptr<View> view_;
    std::string title_;
    std::shared_ptr<NavigationItem> navigationItem_;
    Appearance appearance_ = Appearance::Disappeared;
    bool transitionAnimated_ = false;
    std::vector<std::shared_ptr<ViewController>> children_;
    std::weak_ptr<ViewController> parent_;
    std::shared_ptr<ViewController> presented_;
    std::weak_ptr<ViewController> presenting_;
    bool beingPresented_ = false;
    bool beingDismissed_ = false;
    ModalPresentationStyle modalStyle_ = ModalPresentationStyle::FullScreen;
    gfx::Size preferredContentSize_;
    unsigned extendedEdges_ = EdgeAll;
    bool adjustsInsets_ = true;
    bool includesOpaqueBars_ = false;
    bool acceptsFirstResponder_ = false;
};

}  // namespace ui
