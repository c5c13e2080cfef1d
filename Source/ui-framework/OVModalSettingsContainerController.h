#pragma once
// A small stack of settings pages in a modal window: a navigation bar on top and a view switcher
// below it. Pushing a page slides it in and pushes its navigation item; the bar's back button
// pops it. The window follows the size each page asks for, in step with the slide. Main thread
// only.

#include "Platform/UI/NavigationBar.h"
#include "Source/ui-framework/OVModalWindow.h"
#include "Source/ui-framework/OVViewController.h"

#include <memory>

class OVModalSettingsContentController;
class OVNavigationBar;
class OVViewSwitcher;

class OVModalSettingsContainerController : public OVViewController,
                                           public ui::NavigationBarDelegate,
                                           public OVModalWindowHolder {
public:
    static constexpr double kNavigationBarHeight = 44;
    static constexpr double kTitleVerticalPositionAdjustment = 2.0;

    OVModalSettingsContainerController() = default;
    const char* className() const override { return "OVModalSettingsContainerController"; }

    // A new container with the page pushed, shown in a modal window that a veil tap closes.
    static std::shared_ptr<OVModalSettingsContainerController> showWithContentController(
        const std::shared_ptr<OVModalSettingsContentController>& page);

    // The page must carry a navigation item: a page without one (or no page) is not pushed, the
    // container stays as it was, and the console says why ("controller.navigationItem != nil").
    void pushController(const std::shared_ptr<OVModalSettingsContentController>& page);
    // Asks the window for the page's size, cut to whole points, plus the bar's height; the
    // window rounds both up to even numbers. While pages switch, the resize keeps their pace.
    void setContentSize(gfx::Size size);
    void close();

    std::shared_ptr<OVModalWindow> modalWindow() const { return modalWindow_.lock(); }
    void setModalWindow(std::weak_ptr<OVModalWindow> window) override { modalWindow_ = std::move(window); }
    const std::shared_ptr<OVNavigationBar>& navigationBar() const { return navigationBar_; }
    const std::shared_ptr<OVViewSwitcher>& viewSwitcher() const { return viewSwitcher_; }

    void loadView() override;
    void layoutSubviews() override;
    std::vector<std::shared_ptr<OVViewControllerTransitionNotifications>> forwardEventControllers() override;
    // The back button: pops the page (its scroll views first come to rest at the top edge at
    // most) and lets the bar pop the item.
    bool shouldPopItem(ui::NavigationBar& bar, ui::NavigationItem& item) override;

private:
    std::shared_ptr<OVNavigationBar> navigationBar_;
    std::shared_ptr<OVViewSwitcher> viewSwitcher_;
    std::weak_ptr<OVModalWindow> modalWindow_;
};
