#pragma once
// The download options in a popover (the tablet's player screen shows it 320 by 360 points): a
// navigation bar over a stack of settings panes, the download pane first. A pane pushed by another
// slides in with its navigation item; the bar's back button or a back swipe pops it; the last pane
// closing dismisses the popover. Main thread only.

#include "Platform/UI/NavigationBar.h"
#include "Platform/UI/Popover.h"
#include "Source/browse/OVVideoDetailSettingsController.h"
#include "Source/ui-framework/OVViewStack.h"

#include <memory>

class OVDownloadController;
class OVNavigationBar;
class Orvane_OVItem;

class OVDownloadPopoverController : public OVViewController,
                                    public OVVideoDetailSettingsControllerDelegate,
                                    public ui::NavigationBarDelegate,
                                    public OVViewStackDelegate {
public:
    static constexpr double kWidth = 320;
    static constexpr double kHeight = 360;

    OVDownloadPopoverController() = default;
    // Makes the popover for the item (kWidth by kHeight) and shows it pointing at the rectangle of
    // the view. The caller keeps the returned popover while it shows.
    static std::shared_ptr<ui::Popover> presentFromRect(const std::shared_ptr<Orvane_OVItem>& item, const gfx::Rect& rect,
                                                        const std::shared_ptr<ui::View>& view,
                                                        std::weak_ptr<OVVideoDetailSettingsControllerDelegate> delegate);
    const char* className() const override { return "OVDownloadPopoverController"; }

    const std::shared_ptr<OVNavigationBar>& navigationBar() const { return navigationBar_; }
    const std::shared_ptr<OVViewStack>& viewStack() const { return viewStack_; }
    const std::shared_ptr<Orvane_OVItem>& item() const { return item_; }
    void setItem(std::shared_ptr<Orvane_OVItem> item) { item_ = std::move(item); }
    std::shared_ptr<OVVideoDetailSettingsControllerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<OVVideoDetailSettingsControllerDelegate> d) { delegate_ = std::move(d); }
    std::shared_ptr<ui::Popover> popoverController() const { return popoverController_.lock(); }
    void setPopoverController(std::weak_ptr<ui::Popover> popover) { popoverController_ = std::move(popover); }

    void loadView() override;
    void viewDidLoad() override;
    void layoutSubviews() override;
    std::vector<std::shared_ptr<OVViewControllerTransitionNotifications>> forwardEventControllers() override;
    void pushController(const std::shared_ptr<OVVideoDetailSettingsController>& controller, bool animated);

    bool shouldPopItem(ui::NavigationBar& bar, ui::NavigationItem& item) override;
    void viewStackDidBeginInteractiveAnimation(OVViewStack& stack,
                                               const std::shared_ptr<OVInteractiveAnimation>& animation) override;

    void settingsControllerRequestPlaybackRestart(OVVideoDetailSettingsController& controller) override;
    void settingsControllerRequestPlaybackRestartIfConversionSettingsChanged(OVVideoDetailSettingsController& controller) override;
    void settingsControllerPushController(OVVideoDetailSettingsController& controller,
                                          const std::shared_ptr<OVVideoDetailSettingsController>& pushed) override;
    void popSettingsController(OVVideoDetailSettingsController& controller) override;

private:
    std::shared_ptr<OVNavigationBar> navigationBar_;
    std::shared_ptr<OVViewStack> viewStack_;
    std::shared_ptr<Orvane_OVItem> item_;
    std::weak_ptr<OVVideoDetailSettingsControllerDelegate> delegate_;
    std::weak_ptr<ui::Popover> popoverController_;
};
