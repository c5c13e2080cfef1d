#pragma once
// A window: the root of a view tree on a screen, with a root controller.

#include "Platform/UI/View.h"
#include "Platform/UI/ViewController.h"

namespace ui {

class Screen;

constexpr const char* kWindowOverlayInsetsDidChangeNotification = "WindowOverlayInsetsDidChangeNotification";

class Window : public View {
public:
    explicit Window(const gfx::Rect& frame = {});
    ~Window() override;
    const char* className() const override { return "Window"; }

    Window* window() const override { return const_cast<Window*>(this); }

    std::shared_ptr<ViewController> rootViewController() const { return rootViewController_; }
    void setRootViewController(std::shared_ptr<ViewController> controller);

    // Shows the window and makes it key; from then on its root controller's interface follows
    // the device's orientation where the controller allows it.
    void makeKeyAndVisible();
    bool isKeyWindow() const;

    // The screen the window shows on: the built-in one unless attached to an external screen.
    std::shared_ptr<Screen> screen() const;
    // Attaches the window to an external screen (its picture is then part of that screen's), or, with
    // nullptr or the built-in screen, back to the built-in screen. Main thread.
    void setScreen(const std::shared_ptr<Screen>& screen);

    // The insets (top, left, bottom, right) that system overlays keep clear of.
    virtual gfx::EdgeInsets overlayInsets() const { return {}; }
    // Tells the window that overlayInsets() answers differently now: the window reads them again
    // and posts kWindowOverlayInsetsDidChangeNotification (object: the window).
    void noteOverlayInsetsDidChange();

private:
    std::shared_ptr<ViewController> rootViewController_;
    uint64_t orientationToken_ = 0;
    std::shared_ptr<Screen> screen_;  // an external screen; nullptr: the built-in one
};

}  // namespace ui
