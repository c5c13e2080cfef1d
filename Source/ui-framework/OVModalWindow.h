#pragma once
// Presents one controller as a centred panel with rounded corners over a dimming veil that covers
// the whole screen. The window is an object, not a view: it builds its views inside the root
// platform controller's modal-window parent and keeps the panel centred in the space between the
// status bar and the keyboard. Windows stack: showing one while another is visible flips the old
// one away edge-on and the new one in; closing the new one flips the old one back. The veil is
// shared by every window of the chain. While a show or close animation runs the application
// takes no touches. Main thread only.

#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/Object.h"
#include "Platform/Graphics/Geometry.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace ui {
class Control;
class View;
}  // namespace ui
class OVModalWindow;
class OVViewController;

// A controller that wants to know the window showing it (the window holds the controller, so the
// link back must not own the window).
class OVModalWindowHolder {
public:
    virtual ~OVModalWindowHolder() = default;
    virtual void setModalWindow(std::weak_ptr<OVModalWindow> window) = 0;
};

class OVModalWindow : public fnd::Object {
public:
    using VeilTappedAction = std::function<void(OVModalWindow& window)>;

    static constexpr double kShowDuration = 0.3;
    // A flip between two stacked windows runs each half this long.
    static constexpr double kStackedFlipDuration = 0.225;
    static constexpr double kVeilFadeInDuration = 0.7;
    static constexpr double kKeyboardMoveDuration = 0.3;
    // A keyboard shown again within this time after hiding leaves the panel where it is.
    static constexpr double kKeyboardHideDelay = 0.1;
    // The tap-protect view reaches this far beyond the panel, half on each side.
    static constexpr double kTapProtectMargin = 60;
    // The panel keeps this distance in total from the edges of the free space.
    static constexpr double kContainerInset = 20;
    static constexpr double kPerspectiveDistance = 600;

    // Keeps the controller and observes the keyboard and the device's orientation.
    explicit OVModalWindow(std::shared_ptr<OVViewController> controller);
    ~OVModalWindow() override;
    const char* className() const override { return "OVModalWindow"; }
    static std::shared_ptr<OVModalWindow> newModalWindowWithController(std::shared_ptr<OVViewController> controller);

    // Shown once and closed once (a second close while the first runs does nothing). Without a root platform controller there is nowhere to show
    // the panel: it is logged and nothing happens.
    void show();
    void close();

    // Whether a window is visible now, and which one.
    static bool visible();
    static std::shared_ptr<OVModalWindow> currentWindow();
    // The one veil of the chain (none while no window is shown).
    static std::shared_ptr<ui::Control> veil();
    // Tells the current window that the veil was tapped.
    static void veilTapped();

    // YES from the end of the show animation until the window closes.
    bool isVisible() const { return visible_; }

    // Sizes are whole points; an odd one is rounded up to the next even number. The panel and
    // the tap-protect view resize in an animation of animationDuration when animated and the
    // window is visible, else at once.
    void setWidth(int32_t width, int32_t height);
    void setWidth(int32_t width, int32_t height, bool animated);
    float width() const { return width_; }
    float height() const { return height_; }

    const VeilTappedAction& veilTappedAction() const { return veilTappedAction_; }
    void setVeilTappedAction(VeilTappedAction action) { veilTappedAction_ = std::move(action); }
    int64_t cornerRadius() const { return cornerRadius_; }
    void setCornerRadius(int64_t radius) { cornerRadius_ = radius; }
    bool supportsIPhoneLandscape() const { return supportsIPhoneLandscape_; }
    void setSupportsIPhoneLandscape(bool v) { supportsIPhoneLandscape_ = v; }
    double animationDuration() const { return animationDuration_; }
    void setAnimationDuration(double d) { animationDuration_ = d; }

    std::shared_ptr<OVViewController> controller() const { return controller_; }
    std::shared_ptr<OVModalWindow> previous() const { return previous_; }
    // The panel and the transparent view under it (none before show and after close).
    const std::shared_ptr<ui::View>& view() const { return view_; }
    const std::shared_ptr<ui::View>& tapProtect() const { return tapProtect_; }
    bool keyboardShown() const { return keyboardShown_; }
    float keyboardHeight() const { return keyboardHeight_; }

    // --- geometry, in the parent view's coordinates ---------------------------------------------
    // The space between the status bar and the keyboard.
    gfx::Rect getContainerFrame() const;
    gfx::Point getCenterPoint() const;
    // The requested size, no larger than the free space less the inset. A size still 0 is
    // first taken from the panel's current bounds.
    gfx::Rect getViewBounds();
    gfx::Rect getTapProtectBounds();

    // The panel's flip: a quarter turn about the y axis (sign +1 or -1) seen with perspective.
    static gfx::Transform3D flipTransform(double axisSign);

private:
    std::shared_ptr<ui::View> parentView() const;
    void keyboardWillShow(const fnd::Notification& notification);
    void keyboardWillHide();
    void orientationDidChange();
    void moveToCenter();
    void flipBack(double duration);

    std::shared_ptr<OVViewController> controller_;
    std::shared_ptr<OVModalWindow> previous_;
    std::shared_ptr<ui::View> tapProtect_;
    std::shared_ptr<ui::View> view_;
    bool keyboardShown_ = false;
    bool visible_ = false;
    bool policyPushed_ = false;
    bool closing_ = false;
    float width_ = 0;
    float height_ = 0;
    float keyboardHeight_ = 0;
    bool supportsIPhoneLandscape_ = true;
    VeilTappedAction veilTappedAction_;
    int64_t cornerRadius_ = 4;
    double animationDuration_ = 0.3;
    fnd::NotificationCenter::Token keyboardShowToken_ = 0;
    fnd::NotificationCenter::Token keyboardHideToken_ = 0;
    fnd::NotificationCenter::Token orientationToken_ = 0;
    // Raised by each keyboard show, so a pending hide knows it was overtaken.
    uint64_t keyboardGeneration_ = 0;
};
