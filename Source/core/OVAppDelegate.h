/*
 * Holds the main window and the two root controllers and declares the callbacks the platform makes
 * on the delegate. didFinishLaunching fills all three members, so until then the getters give null
 * unless a setter was used.
 */
#pragma once

#include "Platform/UI/Application.h"
#include "Platform/UI/ViewController.h"
#include "Platform/UI/Window.h"

class OVAppDelegate : public ui::ApplicationDelegate {
public:
    const char* className() const override { return "OVAppDelegate"; }

    bool didFinishLaunching(ui::Application& app) override;
    void willResignActive(ui::Application& app) override;
    void didBecomeActive(ui::Application& app) override;
    void handleEventsForBackgroundURLSession(ui::Application& app, const std::string& identifier,
                                             std::function<void()> completionHandler) override;

    std::shared_ptr<ui::Window> window() const { return window_; }
    void setWindow(std::shared_ptr<ui::Window> w) { window_ = std::move(w); }
    std::shared_ptr<fnd::Object> viewController() const { return viewController_; }
    // Replaces only the stored pointer; the controller shown in the window stays as it was.
    void setViewController(std::shared_ptr<fnd::Object> c) { viewController_ = std::move(c); }
    std::shared_ptr<ui::ViewController> rootUIViewController() const { return rootUIViewController_; }

private:
    std::shared_ptr<ui::Window> window_;
    std::shared_ptr<fnd::Object> viewController_;
    // Assigned only at launch, and shared with the window as its root controller.
    std::shared_ptr<ui::ViewController> rootUIViewController_;
};

// Sets up logging unless this process has already done so.
void OVEnsureLoggingSetUp();
