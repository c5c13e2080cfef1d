#pragma once
// The download options in a popover (the tablet's player screen shows it 320 by 360 points): a
// navigation bar over a stack of settings panes, the download pane first. A pane pushed by another
// slides in with its navigation item; the bar's back button or a back swipe pops it; the last pane
// closing dismisses the popover. Main thread only.

#include "Source/browse/OVSettingsPopoverController.h"

#include <memory>

class OVDownloadController;
class Orvane_OVItem;

class OVDownloadPopoverController : public OVSettingsPopoverController {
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

    void loadView() override;
    void viewDidLoad() override;
    void layoutSubviews() override;

protected:
    // The bar pops asking shouldPopItem, which pops the stack in step.
    void popTopPane() override;
};
