#pragma once
// How the current folder is sorted, in a bubble under the browse pane's bar: by name or date,
// ascending or descending, and folders before files (only in the list; the grid always shows
// folders first). Every change is saved at once as the folder's shared data and re-sorts the
// folder's list and grid; a change of the same folder's options that arrives from the server
// while the bubble is open moves the controls. Made afresh on every tap. Main thread only.

#include "Source/ui-framework/OVViewController.h"
#include "Source/browse/OVWatchingWhileShown.h"

#include <cstdint>
#include <memory>

class OVItemHolder;
class OVSortOptions;
namespace ui {
class SegmentedControl;
class Switch;
class Label;
}  // namespace ui

class OVFolderOptionsController : public OVWatchingWhileShown<OVViewController, OVWatchEnd::beforeBase> {
public:
    static constexpr double kWidth = 280;
    static constexpr double kHeight = 158;
    static constexpr double kSegmentHeight = 36;

    OVFolderOptionsController();
    ~OVFolderOptionsController() override;
    const char* className() const override { return "OVFolderOptionsController"; }

    // Makes the popover for the holder's folder and shows it under the browse pane's bar.
    static std::shared_ptr<OVFolderOptionsController> showForItemHolder(const std::shared_ptr<OVItemHolder>& holder,
                                                                        int viewMode);

    const std::shared_ptr<ui::SegmentedControl>& propertySegmentedControl() const { return propertySegmentedControl_; }
    const std::shared_ptr<ui::SegmentedControl>& orderSegmentedControl() const { return orderSegmentedControl_; }
    const std::shared_ptr<ui::Switch>& foldersFirstSwitch() const { return foldersFirstSwitch_; }
    const std::shared_ptr<OVSortOptions>& sortOptions() const { return sortOptions_; }
    const std::shared_ptr<OVItemHolder>& itemHolder() const { return itemHolder_; }
    void setItemHolder(std::shared_ptr<OVItemHolder> holder) { itemHolder_ = std::move(holder); }
    int32_t notificationToken() const { return notificationToken_; }

    void reloadAndUpdateUI();
    // The action of the three controls.
    void valueChanged();

    void loadView() override;
    void viewDidLoad() override;
    void willBeginAppearanceTransition(const std::shared_ptr<OVViewControllerTransition>& transition) override;
    void endWatch() override { unregister(); }

private:
    std::string folderItemId() const;
    void showSelection();
    void unregister();

    std::shared_ptr<ui::SegmentedControl> propertySegmentedControl_;
    std::shared_ptr<ui::SegmentedControl> orderSegmentedControl_;
    std::shared_ptr<ui::Switch> foldersFirstSwitch_;
    std::shared_ptr<ui::Label> foldersFirstLabel_;
    std::shared_ptr<OVSortOptions> sortOptions_;
    std::shared_ptr<OVItemHolder> itemHolder_;
    int32_t notificationToken_ = 0;
};
