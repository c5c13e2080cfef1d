#pragma once
// A pane of the item's settings (the player screen's settings stack, the download popover): it
// carries the navigation item its host shows and asks its delegate, the host, to push further
// panes, to close it, or to restart playback after a change. Main thread only.
//
// The player screen's own panes build on this; for now it holds what the download panes need.

#include "Source/ui-framework/OVViewControllerWithNavigationItem.h"

#include <memory>
#include <string>

class OVVideoDetailSettingsController;

class OVVideoDetailSettingsControllerDelegate {
public:
    virtual ~OVVideoDetailSettingsControllerDelegate() = default;
    virtual void settingsControllerRequestPlaybackRestart(OVVideoDetailSettingsController& controller) { (void)controller; }
    virtual void settingsControllerRequestPlaybackRestartIfConversionSettingsChanged(OVVideoDetailSettingsController& controller)
    {
        (void)controller;
    }
    // Show `pushed` above `controller`.
    virtual void settingsControllerPushController(OVVideoDetailSettingsController& controller,
                                                  const std::shared_ptr<OVVideoDetailSettingsController>& pushed) = 0;
    // Close `controller` (the host's last pane closes the host).
    virtual void popSettingsController(OVVideoDetailSettingsController& controller) = 0;
};

class OVVideoDetailSettingsController : public OVViewControllerWithNavigationItem {
public:
    const char* className() const override { return "OVVideoDetailSettingsController"; }

    std::shared_ptr<OVVideoDetailSettingsControllerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<OVVideoDetailSettingsControllerDelegate> delegate) { delegate_ = std::move(delegate); }

    // The pane's title on its navigation item (made on first use).
    std::string title() const;
    void setTitle(const std::string& title);

private:
    std::weak_ptr<OVVideoDetailSettingsControllerDelegate> delegate_;
};
