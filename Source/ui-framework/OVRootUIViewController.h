#pragma once
// The one platform controller at the top of the application window. It builds the hierarchy
// every screen lives in (the veil parent at the bottom, above it the modal-window parent with
// the hosted root controller's view), turns the platform's appearance callbacks into the hosted
// controller's four callbacks, keeps the registry of live controllers (memory warnings and
// rotations go to all of them), decides the allowed interface orientations from a stack of
// orientation policies that screens push and pop, and posts remote-control events as a
// notification. Main thread only.

#include "Platform/UI/ViewController.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class OVViewController;

// Posted with each remote-control event (a ui::Event) as its object.
constexpr const char* OVRemoteControlEventNotification = "OVRemoteControlEventNotification";

// Orientation policies; the highest one on the stack is in force.
enum OVOrientationPolicy : uint32_t {
    OVOrientationPolicyNone = 0,
    OVOrientationPolicyLandscapeOnly = 1,
    OVOrientationPolicyHoldCurrent = 2,
    OVOrientationPolicyPortraitOnly = 3,
};

// A view that wants to take part in the rotation animation (optional hook for views).
class OVRotationAnimatingView {
public:
    virtual ~OVRotationAnimatingView() = default;
    virtual void ovWillAnimateRotationToInterfaceOrientation(int32_t orientation, double duration) = 0;
};

namespace ui {
class Window;
}
// Tells the window that its overlay insets changed, so that it reads them again (the root
// navigation calls it whenever they change).
void ovNoteOverlayInsetsDidChange(ui::Window& window);

class OVRootUIViewController : public ui::ViewController {
public:
    // Records the new object as the instance.
    OVRootUIViewController();
    ~OVRootUIViewController() override;
    const char* className() const override { return "OVRootUIViewController"; }

    // The instance (none when none lives).
    static std::shared_ptr<OVRootUIViewController> instance();

    std::shared_ptr<OVViewController> controller() const;
    void setController(std::shared_ptr<OVViewController> controller);
    std::shared_ptr<ui::View> veilParent() const { return veilParent_; }
    std::shared_ptr<ui::View> modalWindowParent() const { return modalWindowParent_; }

    void loadView() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    void didReceiveMemoryWarning() override;

    // --- orientation -------------------------------------------------------------------------------
    bool shouldAutorotate() override;
    unsigned supportedInterfaceOrientations() override;
    void willRotateToInterfaceOrientation(int orientation, double duration) override;
    void willAnimateRotationToInterfaceOrientation(int orientation, double duration) override;
    void didRotateFromInterfaceOrientation(int fromOrientation) override;
    // From will-rotate to did-rotate. Meanwhile a filter on layout requests is installed: the
    // requests made while the platform's rotation pass lays out the turned tree are dropped (the
    // pass places every view itself), except those for a view the pass resized (or one new to
    // the rotation), which must still be laid out at its new size; requests from anywhere else
    // take effect.
    bool orientationChangeInProgress() const { return orientationChangeInProgress_; }
    // The root view is wider than tall.
    bool isLandscape();
    void rotateToLandscape();
    // Turns to portrait even while landscape only is in force.
    void rotateToPortrait();

    // Entries are kept newest first; a requester may push the same policy several times and each
    // pop removes one entry. Pushing portrait-only turns a landscape interface at once; a pop
    // asks for a new orientation 0.01 s later.
    void pushOrientationPolicy(uint32_t policy, const void* requester);
    void popOrientationPolicy(uint32_t policy, const void* requester);
    uint32_t orientationPolicy() const;

    // --- remote control ------------------------------------------------------------------------------
    void remoteControlReceived(const ui::Event& event) override;

    // --- the live-controller registry (not owning) -------------------------------------------------
    static void registerController(OVViewController* controller);
    static void unregisterController(OVViewController* controller);
    static bool isRegistered(const OVViewController* controller);

    // Told the interface orientation when the root appears and when a rotation begins (the
    // status-bar policy listens here).
    using OrientationObserver = std::function<void(int32_t orientation)>;
    static void setInterfaceOrientationObserver(OrientationObserver observer);

    // Makes the launch build this controller around the root controller it is handed.
    static void installLaunchHook();

private:
    struct PolicyEntry {
        const void* requester;
        uint32_t policy;
    };
    template <class F>
    static void forEachLiveController(const F& visit);
    std::shared_ptr<class OVSimpleViewControllerTransition> newTransition() const;
    void notifyOrientationObserver(int32_t orientation) const;
    void removeLayoutFilter();

    std::shared_ptr<OVViewController> controller_;
    std::shared_ptr<ui::View> veilParent_;
    std::shared_ptr<ui::View> modalWindowParent_;
    bool forcedRotationToPortrait_ = false;
    bool orientationChangeInProgress_ = false;
    std::vector<PolicyEntry> orientationPolicies_;
    bool layoutFilterInstalled_ = false;
    ui::View::LayoutHook previousLayoutFilter_;
};
