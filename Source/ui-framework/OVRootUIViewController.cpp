/*
 * Mounts one hosted OVViewController under the platform's root controller and passes platform
 * callbacks on to it and to the registry of live controllers. The launch hook creates the object
 * and hands it the hosted controller; loadView mounts that controller's view, and a later
 * setController swaps views in place. A rotation runs through will-rotate, will-animate and
 * did-rotate: the first installs a filter on layout requests and records view sizes, the last
 * removes the filter. The policy stack decides which orientations are allowed. The instance
 * pointer, registry, observer and recorded sizes are shared by the process, not held in the
 * object.
 */
#include "Source/ui-framework/OVRootUIViewController.h"

#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/UI/Device.h"
#include "Platform/UI/Event.h"
#include "Platform/UI/HookRegistry.h"
#include "Platform/UI/Screen.h"
#include "Platform/UI/Window.h"
#include "Source/core/OVDeviceAdditions.h"
#include "Source/core/OVExecution.h"
#include "Source/core/OVLaunchServices.h"
#include "Source/core/OVViewAdditions.h"
#include "Source/ui-framework/OVRootUIView.h"
#include "Source/ui-framework/OVSimpleViewControllerTransition.h"
#include "Source/ui-framework/OVViewController.h"

#include <algorithm>
#include <unordered_map>

namespace {

constexpr unsigned kResizeWithSuperview = ui::View::FlexibleWidth | ui::View::FlexibleHeight;  // 18

// Not owning: the constructor sets it and the destructor clears it only if it still points at the
// dying object, so destroying an older root leaves a newer one in place.
OVRootUIViewController* gInstance = nullptr;

// Holds raw pointers, so a controller has to be unregistered before it is freed. The list is
// created on first use and does not depend on the initialization order of other files.
std::vector<OVViewController*>& registry()
{
    static std::vector<OVViewController*> list;
    return list;
}

OVRootUIViewController::OrientationObserver& orientationObserver()
{
    static OVRootUIViewController::OrientationObserver observer;
    return observer;
}

bool isLandscapeOrientation(int orientation) { return orientation == 3 || orientation == 4; }

// The size each view had when the rotation began, or when a request of the rotation pass was
// last let through for it: the size it has been (or is about to be) laid out at.
struct LaidOutSize {
    // Kept beside the raw key because an address can be reused: a new view at the address of a
    // freed one finds an expired handle here and counts as not seen yet.
    decltype(std::declval<ui::View&>().weak_from_this()) view;
    gfx::Size size;
};
std::unordered_map<const ui::View*, LaidOutSize>& laidOutSizes()
{
    static std::unordered_map<const ui::View*, LaidOutSize> sizes;
    return sizes;
}

// Starts from an empty table, so sizes from an earlier rotation cannot make a request look
// redundant in this one.
void recordLaidOutSizes(ui::View& top)
{
    auto& sizes = laidOutSizes();
    sizes.clear();
    top.traverse([&](ui::View& v) { sizes[&v] = {v.weak_from_this(), v.bounds().size}; });
}

// Whether the view is laid out (or marked for layout) at the size it has now; a view this
// rotation has not seen yet is not. Answering no records the size: the request goes through.
bool laidOutAtItsSize(ui::View& view)
{
    auto& sizes = laidOutSizes();
    auto it = sizes.find(&view);
    const gfx::Size size = view.bounds().size;
    // For example, a view recorded at 320x480 that asks at that size gets true. Once resized to
    // 480x320, its first request gets false and records the new size, and a second request at
    // 480x320 gets true again.
    if (it != sizes.end() && it->second.view.lock().get() == static_cast<const fnd::Object*>(&view) && it->second.size == size) return true;
    sizes[&view] = {view.weak_from_this(), size};
    return false;
}

}  // namespace

// --- life ------------------------------------------------------------------------------------------------

OVRootUIViewController::OVRootUIViewController()
{
    gInstance = this;
    // Remote-control events reach the first responder.
    setCanBecomeFirstResponder(true);
}

OVRootUIViewController::~OVRootUIViewController()
{
    // The installed filter refers to a member of this object, so it must be uninstalled before the
    // members are destroyed.
    removeLayoutFilter();
    if (gInstance == this) gInstance = nullptr;
}

std::shared_ptr<OVRootUIViewController> OVRootUIViewController::instance()
{
    return gInstance ? gInstance->sharedAs<OVRootUIViewController>() : nullptr;
}

std::shared_ptr<OVViewController> OVRootUIViewController::controller() const { return controller_; }

// Before loadView has run there is no modal-window parent, so the controller is only stored and
// loadView mounts its view later. Passing null takes the old view out and leaves the place empty.
void OVRootUIViewController::setController(std::shared_ptr<OVViewController> controller)
{
    if (controller_ == controller) return;
    // Once the hierarchy stands, the new controller's view takes the old one's place.
    if (modalWindowParent_) {
        // Asking whether the view is loaded first avoids loading the old controller's view only to
        // remove it.
        if (controller_ && controller_->isViewLoaded()) controller_->view()->removeFromSuperview();
        if (controller) {
            if (auto v = controller->view()) {
                v->setFrame(modalWindowParent_->bounds());
                v->setAutoresizingMask(kResizeWithSuperview);
                // Index 0 puts the view beneath whatever else already lies in the modal-window
                // parent.
                modalWindowParent_->insertSubview(v, 0);
            }
        }
    }
    controller_ = std::move(controller);
}

std::shared_ptr<OVSimpleViewControllerTransition> OVRootUIViewController::newTransition() const
{
    return std::make_shared<OVSimpleViewControllerTransition>();
}

void OVRootUIViewController::loadView()
{
    auto hosted = controller_ ? controller_->view() : nullptr;
    // Taking the hosted view's own size means that mounting it moves it to the origin without
    // resizing it. With no hosted view, the screen's size is used.
    gfx::Size size = hosted ? hosted->frame().size : ui::Screen::main().bounds().size;
    auto veil = std::make_shared<OVRootUIView>(gfx::Rect({0, 0}, size));
    veil->setAutoresizingMask(kResizeWithSuperview);
    auto modal = std::make_shared<ui::View>(veil->bounds());
    modal->setAutoresizingMask(kResizeWithSuperview);
    veil->addSubview(modal);
    if (hosted) {
        modal->addSubview(hosted);
        hosted->setFrame(modal->bounds());
        hosted->setAutoresizingMask(kResizeWithSuperview);
    }
    veilParent_ = veil;
    modalWindowParent_ = modal;
    setView(veil);
    veil->setBackgroundColor(gfx::Color(0, 0, 0, 1));
    setExtendedLayoutIncludesOpaqueBars(true);
}

// --- appearance ------------------------------------------------------------------------------------------

void OVRootUIViewController::viewWillAppear(bool animated)
{
    int orientation = interfaceOrientation();
    notifyOrientationObserver(orientation);
    if (isViewLoaded() && isLandscapeOrientation(orientation)) {
        gfx::Rect f = view()->frame();
        // A view loaded upright is turned to match a landscape interface: a 320x480 frame becomes
        // 480x320 at the same origin. A frame that is already wide is left alone, so repeated
        // appearances do not flip it back.
        if (f.size.width < f.size.height) view()->setFrame(gfx::Rect(f.origin, {f.size.height, f.size.width}));
    }
    // The hosted controller hears of the change before the base class does, here and in the three
    // callbacks below, and gets a new transition object each time.
    if (controller_) controller_->willBeginAppearanceTransition(newTransition());
    ui::ViewController::viewWillAppear(animated);
}

void OVRootUIViewController::viewDidAppear(bool animated)
{
    if (controller_) controller_->didEndAppearanceTransition(newTransition());
    ui::ViewController::viewDidAppear(animated);
}

void OVRootUIViewController::viewWillDisappear(bool animated)
{
    if (controller_) controller_->willBeginDisappearanceTransition(newTransition());
    ui::ViewController::viewWillDisappear(animated);
}

void OVRootUIViewController::viewDidDisappear(bool animated)
{
    if (controller_) controller_->didEndDisappearanceTransition(newTransition());
    ui::ViewController::viewDidDisappear(animated);
}

void OVRootUIViewController::didReceiveMemoryWarning()
{
    forEachLiveController([](OVViewController& c) { c.didReceiveMemoryWarning(); });
}

// --- the live-controller registry ---------------------------------------------------------------------------

void OVRootUIViewController::registerController(OVViewController* controller)
{
    // Registering twice keeps one entry, so a controller is visited once per pass and one
    // unregister removes it.
    if (!controller || isRegistered(controller)) return;
    registry().push_back(controller);
}

void OVRootUIViewController::unregisterController(OVViewController* controller)
{
    auto& list = registry();
    list.erase(std::remove(list.begin(), list.end(), controller), list.end());
}

bool OVRootUIViewController::isRegistered(const OVViewController* controller)
{
    const auto& list = registry();
    return std::find(list.begin(), list.end(), controller) != list.end();
}

template <class F>
void OVRootUIViewController::forEachLiveController(const F& visit)
{
    // A copy: a callback may free controllers (which leave the registry) or make new ones.
    auto entries = registry();
    for (OVViewController* entry : entries) {
        // The check compares addresses only, so it can be asked about an entry that an earlier
        // visit freed; the entry is dereferenced only afterwards. Controllers registered during
        // the pass are not in the copy and are not visited by it.
        if (!isRegistered(entry)) continue;
        // Held for the call; a controller already on its way out is skipped.
        if (auto controller = entry->sharedAs<OVViewController>()) visit(*controller);
    }
}

// --- orientation -------------------------------------------------------------------------------------------------

void OVRootUIViewController::setInterfaceOrientationObserver(OrientationObserver observer)
{
    // There is one observer for the process: a new one replaces the old, and an empty function
    // turns the notices off.
    orientationObserver() = std::move(observer);
}

void OVRootUIViewController::notifyOrientationObserver(int32_t orientation) const
{
    if (auto& observer = orientationObserver()) observer(orientation);
}

uint32_t OVRootUIViewController::orientationPolicy() const
{
    uint32_t policy = OVOrientationPolicyNone;
    // The order of pushes does not matter. With landscape-only (1) and portrait-only (3) both
    // pushed, 3 is in force; once it is popped, 1 applies again. An empty stack gives none (0).
    for (const auto& e : orientationPolicies_) policy = std::max(policy, e.policy);
    return policy;
}

// Portrait-only outranks hold-current, so pushing it over a hold allows rotation again and the
// interface can turn to portrait.
bool OVRootUIViewController::shouldAutorotate() { return orientationPolicy() != OVOrientationPolicyHoldCurrent; }

unsigned OVRootUIViewController::supportedInterfaceOrientations()
{
    switch (orientationPolicy()) {
    case OVOrientationPolicyLandscapeOnly:
        // The wider mask applies only while rotateToPortrait is running; without it the platform
        // would be told that portrait is not allowed.
        return forcedRotationToPortrait_ ? ui::OrientationMaskAll : ui::OrientationMaskLandscape;
    case OVOrientationPolicyPortraitOnly:
        return ui::OrientationMaskPortrait;
    // Hold-current lands here too: it stops rotation through shouldAutorotate, not through the
    // mask.
    default:
        return ui::OrientationMaskAll;
    }
}

void OVRootUIViewController::pushOrientationPolicy(uint32_t policy, const void* requester)
{
    orientationPolicies_.insert(orientationPolicies_.begin(), PolicyEntry{requester, policy});
    // The other policies just take their place on the stack, with no rotation attempt of their
    // own. The new entry must already be on it when the attempt below runs, because the answers
    // are computed from the stack.
    if (policy != OVOrientationPolicyPortraitOnly) return;
    // Make the platform look at the orientation again: a landscape interface turns now.
    // The device reports where it points again before the platform looks: portrait only is not
    // allowed to leave the interface where it is, so a landscape interface turns to portrait.
    auto device = ui::Device::current();
    // Read before it is overwritten, so that the second assignment can put the device's real value
    // back.
    ui::DeviceOrientation was = device->orientation();
    device->setOrientation(ui::DeviceOrientation::Portrait);
    device->setOrientation(was);
    attemptRotationToDeviceOrientation();
}

void OVRootUIViewController::popOrientationPolicy(uint32_t policy, const void* requester)
{
    // Entries are newest first, so this finds the latest matching push. Requester and policy must
    // both match, and the requester pointer is only compared, not dereferenced. Without a match,
    // nothing changes and no rotation is asked for.
    auto it = std::find_if(orientationPolicies_.begin(), orientationPolicies_.end(),
                           [&](const PolicyEntry& e) { return e.requester == requester && e.policy == policy; });
    if (it == orientationPolicies_.end()) return;
    orientationPolicies_.erase(it);
    // The block captures nothing, so it does not need this controller to be alive when it runs.
    // Policies pushed during the delay count in the answer.
    ovPerformBlockAfterDelay([] { attemptRotationToDeviceOrientation(); }, 0.01f);
}

void OVRootUIViewController::rotateToLandscape()
{
    ui::Device::current()->setOrientation(ovLastLandscapeOrientation());
    attemptRotationToDeviceOrientation();
}

void OVRootUIViewController::rotateToPortrait()
{
    // The flag has to span the attempt, since that is when the supported orientations are read. It
    // widens only the landscape-only answer; hold-current still refuses through shouldAutorotate.
    forcedRotationToPortrait_ = true;
    ui::Device::current()->setOrientation(ui::DeviceOrientation::Portrait);
    attemptRotationToDeviceOrientation();
    forcedRotationToPortrait_ = false;
}

bool OVRootUIViewController::isLandscape()
{
    const gfx::Rect& b = view()->bounds();
    // A square view counts as not landscape.
    return b.size.width > b.size.height;
}

void OVRootUIViewController::willRotateToInterfaceOrientation(int orientation, double duration)
{
    orientationChangeInProgress_ = true;
    // Will-rotate may come again before did-rotate. Installing twice would hand the filter back as
    // its own predecessor, and it would then call itself without end.
    if (!layoutFilterInstalled_) {
        ui::View::LayoutHook previous;
        // The member is captured by reference because the earlier filter is known only after the
        // install below returns it. Returning true drops the request; otherwise the earlier
        // filter, if there is one, decides.
        ui::View::LayoutHook filter = [&previous = previousLayoutFilter_](ui::View& view) {
            // The pass lays the turned tree out inside the animation; what it asks for again
            // would only lay views out a second time, after the animation. A view the pass has
            // resized (or a new one) has not been laid out at its size, though: its request
            // stands, so that the pass (or the next one) lays it out at its new size.
            if (ui::ViewController::isInRotationPass()) {
                auto root = instance();
                if (root && root->orientationChangeInProgress() && laidOutAtItsSize(view)) return true;
            }
            return previous && previous(view);
        };
        layoutFilterInstalled_ =
            ui::HookRegistry::install<ui::View::LayoutHook>(ui::hooks::kViewSetNeedsLayout, filter, &previous);
        // Stored only on success. After a failed install the flag stays false, and the next
        // rotation tries again.
        if (layoutFilterInstalled_) previousLayoutFilter_ = std::move(previous);
    }
    if (isViewLoaded()) {
        auto window = view()->window();
        // Starting at the window also records views that lie outside the root view. This has to
        // happen before the turn, while the views still have their old sizes.
        recordLaidOutSizes(window ? *window : *view());
    }
    forEachLiveController([orientation](OVViewController& c) {
        // Controllers whose view is not loaded are passed over, so a rotation does not load views.
        if (c.isViewLoaded()) c.beginOrientationRotation(orientation);
    });
    notifyOrientationObserver(orientation);
    ui::ViewController::willRotateToInterfaceOrientation(orientation, duration);
}

void OVRootUIViewController::removeLayoutFilter()
{
    // Both did-rotate and the destructor come here; the flag makes the second call do nothing.
    if (!layoutFilterInstalled_) return;
    layoutFilterInstalled_ = false;
    laidOutSizes().clear();
    ui::HookRegistry::install<ui::View::LayoutHook>(ui::hooks::kViewSetNeedsLayout, std::move(previousLayoutFilter_));
    // A moved-from function has an unspecified value, so it is emptied explicitly.
    previousLayoutFilter_ = nullptr;
}

void OVRootUIViewController::willAnimateRotationToInterfaceOrientation(int orientation, double duration)
{
    forEachLiveController([&](OVViewController& c) {
        if (c.isViewLoaded()) c.willAnimateRotationToInterfaceOrientation(orientation, duration);
    });
    if (isViewLoaded()) {
        // Controllers have had their turn by now; views in the root view's tree take part by
        // implementing OVRotationAnimatingView, with no registration.
        ovTraverseSubviews(*view(), [&](ui::View& v, bool&) {
            if (auto* hooked = dynamic_cast<OVRotationAnimatingView*>(&v))
                hooked->ovWillAnimateRotationToInterfaceOrientation(orientation, duration);
        });
    }
}

void OVRootUIViewController::didRotateFromInterfaceOrientation(int fromOrientation)
{
    // Controllers finish while orientationChangeInProgress still reads true. The flag and the
    // filter go afterwards, before the base class is told.
    forEachLiveController([](OVViewController& c) {
        if (c.isViewLoaded()) c.endOrientationRotation();
    });
    orientationChangeInProgress_ = false;
    removeLayoutFilter();
    ui::ViewController::didRotateFromInterfaceOrientation(fromOrientation);
}

// --- remote control ------------------------------------------------------------------------------------------------

void OVRootUIViewController::remoteControlReceived(const ui::Event& event)
{
    // The notification carries a shared pointer to a non-const object, hence the cast; an observer
    // that keeps the pointer keeps the event alive.
    auto object = std::const_pointer_cast<fnd::Object>(event.weak_from_this().lock());
    fnd::NotificationCenter::defaultCenter().post(OVRemoteControlEventNotification, object);
}

// --- launch ------------------------------------------------------------------------------------------------------------

void OVRootUIViewController::installLaunchHook()
{
    OVViewController::installLayoutRouting();
    OVLaunchServices::shared().createRootUIViewController =
        [](std::shared_ptr<fnd::Object> root) -> std::shared_ptr<ui::ViewController> {
        auto controller = std::make_shared<OVRootUIViewController>();
        // A root of another type casts to null; the controller is then built with nothing hosted,
        // and loadView falls back to the screen's size.
        controller->setController(std::dynamic_pointer_cast<OVViewController>(root));
        return controller;
    };
}

void ovNoteOverlayInsetsDidChange(ui::Window& window) { window.noteOverlayInsetsDidChange(); }
