#pragma once
// The base of every screen controller: a plain object (not a platform controller) that owns one
// root view, loads it lazily (in code or from the interface named after the class), and is put
// on screen by the system's own containers, which drive its four appearance callbacks. It keeps
// the appearance state from them, routes the root view's layout to itself (hopping to the main
// thread when the layout comes from elsewhere), insets its scroll view by the layout guides of
// its container, answers orientation questions for the target orientation while a rotation runs,
// and is a styleable item of the stylesheet engine. Main thread only.

#include "Platform/Foundation/Object.h"
#include "Platform/UI/Styler.h"
#include "Source/ui-framework/OVViewControllerTransitionNotifications.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ui {
class View;
}
class OVLayout;
class OVLayoutBuilder;
class OVLayoutGuide;
class OVModalWindow;

class OVViewController : public fnd::Object,
                         public OVViewControllerTransitionNotifications,
                         public ui::style::StyleParentProvider {
public:
    // Values of currentState.
    enum State : int32_t { StateHidden = 0, StateAppearing = 1, StateVisible = 2, StateDisappearing = 3 };

    // Registers with the platform root controller's live-controller registry and keeps the
    // interface name (empty: the view is built in code by loadView).
    explicit OVViewController(std::string nibName = {});
    ~OVViewController() override;
    const char* className() const override { return "OVViewController"; }

    // A new controller of class T whose view comes from the interface named after its class.
    template <class T>
    static std::shared_ptr<T> controllerFromNib()
    {
        auto c = std::make_shared<T>();
        c->nibName_ = c->className();
        return c;
    }

    // --- the root view ---------------------------------------------------------------------------
    // Links the view to the controller (nil unlinks): every link and unlink of a root view goes
    // through here. The controller also becomes (or stops being) the view's alternative style parent.
    virtual void setController(const std::shared_ptr<OVViewController>& controller, ui::View& view);
    // Unlinks the old root view and links the new one; nil also forgets that viewDidLoad ran
    // (without viewDidUnload).
    void setView(std::shared_ptr<ui::View> view);
    // Loads the view on first use and runs viewDidLoad once for it; nil when loading left none.
    std::shared_ptr<ui::View> view();
    bool isViewLoaded() const { return view_ != nullptr; }
    const std::string& nibName() const { return nibName_; }

    // For a controller that was itself made by an interface: registers it, runs initialize() and,
    // when the interface already set the view, viewDidLoad once.
    virtual void awakeFromNib();
    // Hook of awakeFromNib (controllers made in code initialise in their constructors).
    virtual void initialize() {}
    // Builds the view from the interface when a name is set (logs when the interface left none).
    // Controllers that build in code override it and call setView.
    virtual void loadView();
    // Runs once per loaded view; the base styles the controller. Subclasses call the base first.
    virtual void viewDidLoad();
    // Drops the loaded view; viewDidUnload follows when viewDidLoad had run.
    void unloadView();
    virtual void viewDidUnload() {}
    bool viewDidLoadCalled() const { return viewDidLoadCalled_; }

    // --- appearance ------------------------------------------------------------------------------
    // The children that get the four callbacks with this controller (before it changes state).
    virtual std::vector<std::shared_ptr<OVViewControllerTransitionNotifications>> forwardEventControllers();
    void willBeginAppearanceTransition(const std::shared_ptr<OVViewControllerTransition>& transition) override;
    void didEndAppearanceTransition(const std::shared_ptr<OVViewControllerTransition>& transition) override;
    void willBeginDisappearanceTransition(const std::shared_ptr<OVViewControllerTransition>& transition) override;
    void didEndDisappearanceTransition(const std::shared_ptr<OVViewControllerTransition>& transition) override;
    int32_t currentState() const { return currentState_; }
    void setCurrentState(int32_t state) { currentState_ = state; }
    std::shared_ptr<OVViewController> parent() const { return parent_.lock(); }
    // Containers set it when they take a controller in and clear it when they let it go.
    void setParent(const std::shared_ptr<OVViewController>& parent) { parent_ = parent; }

    // Switches from one controller to another (either may be null) around one animation: with
    // notifications, will-disappear (old) and will-appear (new) first, the pre-animation block,
    // the animations (a spring animation of the duration, damping 1, or at once for duration
    // 0), then did-disappear (old), did-appear (new) and the completion with the finished flag.
    static void transitionFrom(const std::shared_ptr<OVViewController>& from, const std::shared_ptr<OVViewController>& to,
                               double duration, uint32_t options, const std::function<void()>& preAnimation,
                               const std::function<void()>& animations, std::function<void(bool)> completion,
                               bool callNotifications);
    static void transitionFrom(const std::shared_ptr<OVViewController>& from, const std::shared_ptr<OVViewController>& to,
                               double duration, uint32_t options, const std::function<void()>& animations,
                               std::function<void(bool)> completion, bool callNotifications = true);

    // Shows the controller in a new modal window that a veil tap closes; a controller that holds
    // its window (OVModalWindowHolder) is told the window first. Answers the window.
    std::shared_ptr<OVModalWindow> showInModalWindow();

    // --- layout ----------------------------------------------------------------------------------
    // What the root view's layout runs; the base runs the layer's own layout of the view.
    virtual void layoutSubviews();
    virtual void updateConstraints();
    // Insets the first scroll view under the root view (unless a child controller owns it) by
    // the lengths the guides cover of it; a grown top inset moves the content offset up with it.
    void adjustScrollViewInsets();
    // YES: after each layout of the root view adjustScrollViewInsets runs.
    virtual bool automaticallyAdjustsScrollViewInsets() { return true; }
    // The parent's guides; none without a parent. Containers answer with their own.
    virtual std::shared_ptr<OVLayoutGuide> topLayoutGuide();
    virtual std::shared_ptr<OVLayoutGuide> bottomLayoutGuide();
    // Routes the layout and constraint updates of every view owned by a controller to that
    // controller (the start-up list runs it; controllers make sure of it too). Safe to repeat.
    static void installLayoutRouting();
    // The screen's frame layout, written by buildScreenLayout on first use and kept. Rules may
    // hang from the parent's guides: a layout written before the screen had a parent is written
    // again once it has one.
    const std::shared_ptr<OVLayout>& screenLayout();
    // The next screenLayout() writes the layout again (for rules that read changed values).
    void dropScreenLayout();

    // --- rotation --------------------------------------------------------------------------------
    int32_t rotatingToOrientation() const { return rotatingToOrientation_; }
    bool rotationAnimationInProgress() const { return rotatingToOrientation_ != 0; }
    void beginOrientationRotation(int32_t orientation) { rotatingToOrientation_ = orientation; }
    void endOrientationRotation() { rotatingToOrientation_ = 0; }
    virtual void willAnimateRotationToInterfaceOrientation(int32_t orientation, double duration)
    {
        (void)orientation, (void)duration;
    }
    virtual void didReceiveMemoryWarning() {}
    int32_t interfaceOrientation() const;
    // While a rotation runs they answer for its target; otherwise from the root view's shape.
    bool isPortrait() const;
    bool isLandscape() const;
    bool isIPad() const;
    bool isIPhone() const;

    // --- styling ---------------------------------------------------------------------------------
    std::string styleClass() const;
    // Each of these stores the class(es), asks for restyling of the controller and marks every
    // view under its root view for restyling (which loads the view).
    void setStyleClass(const std::string& styleClass);
    void addStyleClass(const std::string& styleClass);
    void removeStyleClass(const std::string& styleClass);
    bool hasStyleClass(const std::string& styleClass) const;
    // The superview of the root view, and the containing controller.
    std::shared_ptr<fnd::Object> styleParent() override;
    std::shared_ptr<fnd::Object> alternativeStyleParent() override;
    void updateStylingIfNeeded();
    // Styles now and cancels a deferred update.
    void updateStyling();
    bool needsUpdateStyling() const;
    // Styles at the end of the loop turn.
    void setNeedsUpdateStyling();

protected:
    std::shared_ptr<OVViewController> self() { return sharedAs<OVViewController>(); }
    // Writes the screen's rules; `parent` is the parent at the time, null when there is none.
    virtual void buildScreenLayout(OVLayoutBuilder& builder, const std::shared_ptr<OVViewController>& parent)
    {
        (void)builder, (void)parent;
    }

private:
    void restyleAfterClassChange();

    std::shared_ptr<ui::View> view_;
    std::string nibName_;
    int32_t currentState_ = StateHidden;
    int32_t rotatingToOrientation_ = 0;
    bool viewDidLoadCalled_ = false;
    std::weak_ptr<OVViewController> parent_;
    std::shared_ptr<OVLayout> screenLayout_;
    bool screenLayoutHasParent_ = false;
};

// The controller whose root view this is (none for other views); the link does not own it.
std::shared_ptr<OVViewController> ovViewController(const ui::View& view);
void ovSetViewController(ui::View& view, const std::shared_ptr<OVViewController>& controller);
