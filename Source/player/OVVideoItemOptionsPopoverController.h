#pragma once
// The tablet's options for the playing item, in a popover (the player screen shows it 320 by 480
// points from its settings button): four tabs (item settings, audio, subtitles, video) over a
// navigation bar and a stack of settings panes. The chosen tab's pane is the stack's first; panes
// it pushes slide in with their navigation items, and the bar's back button or a back swipe on the
// stack takes pane and item away together. Restart requests of the panes go on to the popover's
// delegate (the player screen); the first pane asking to be closed closes the popover, unless the
// popover's own delegate refuses. A new popover opens on the tab chosen last in this run of the
// program. Main thread only.

#include "Source/browse/OVSettingsPopoverController.h"

#include <cstdint>
#include <memory>

class OVNavigationBar;
class OVVideoView;
class Orvane_OVItem;
namespace ui {
class SegmentedControl;
}

class OVVideoItemOptionsPopoverController : public OVSettingsPopoverController {
public:
    enum Tab : int64_t { kItemTab = 0, kAudioTab = 1, kSubtitlesTab = 2, kVideoTab = 3 };
    static constexpr int64_t kTabCount = 4;

    // The tab the next popover opens on: the last one chosen in this run (the item tab at first).
    static int64_t lastTabIndex();
    static void resetLastTabIndexForTesting();
    // Makes the interface known under the class name (also done by the constructor).
    static void registerInterface();

    OVVideoItemOptionsPopoverController();
    const char* className() const override { return "OVVideoItemOptionsPopoverController"; }

    // --- outlets ---
    const std::shared_ptr<ui::SegmentedControl>& segmentedControl() const { return segmentedControl_; }
    void setSegmentedControl(std::shared_ptr<ui::SegmentedControl> control) { segmentedControl_ = std::move(control); }
    void setNavigationBar(std::shared_ptr<OVNavigationBar> bar) { navigationBar_ = std::move(bar); }
    void setViewStack(std::shared_ptr<OVViewStack> stack) { viewStack_ = std::move(stack); }
    const std::shared_ptr<ui::View>& separatorView() const { return separatorView_; }
    void setSeparatorView(std::shared_ptr<ui::View> view) { separatorView_ = std::move(view); }

    // --- what the panes describe, and who hears them ---
    std::shared_ptr<OVVideoView> videoView() const { return videoView_.lock(); }
    void setVideoView(std::weak_ptr<OVVideoView> videoView) { videoView_ = std::move(videoView); }

    // --- life cycle and tabs ---
    void viewDidLoad() override;
    // Shows tab i's pane alone: every stacked pane and bar item goes, without animation.
    void selectTab(int64_t index);
    void segmentedControlValueChanged(ui::SegmentedControl& sender);

protected:
    // The bar pops without asking (asking would pop the stack a second time), then the stack.
    void popTopPane() override;

private:
    std::shared_ptr<OVVideoDetailSettingsController> makePane(int64_t tab);

    std::shared_ptr<ui::SegmentedControl> segmentedControl_;
    std::shared_ptr<ui::View> separatorView_;
    std::weak_ptr<OVVideoView> videoView_;
};
