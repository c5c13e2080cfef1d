#pragma once
// What the user played and where the user went: a segmented control switches between the
// recently played files (each with a tag for its playback state) and the recently visited
// folders. Lists load in pages (30 entries, then 40 more files or 20 more folders per "Show
// More" row); a tap opens the entry in the browse pane, a left swipe deletes one entry, and the
// clear button empties the shown list after a confirmation. The shown mode outlives the screen.
// Main thread, except the playback-state lookups of the rows.

#include "Source/ui-framework/OVMiniPlayerAwareViewController.h"
#include "Source/ui-framework/OVSwipeableTableViewCell.h"
#include "Source/ui-framework/OVTableView.h"
#include "Source/ui-framework/OVTableViewCell.h"
#include "Source/widgets/OVSettingsTableViewCell.h"

#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/Value.h"
#include "Platform/UI/BarButtonItem.h"
#include "Platform/UI/ImageView.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/SegmentedControl.h"
#include "Source/browse/OVWatchingWhileShown.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class OVHistory;
class OVHistoryItem;
class OVLayout;
class OVLayoutGuide;
class OVTableViewWrapper;
class OVVisitedItem;

// Item id → playback state, shared by the screen and its rows.
using OVPlaybackStateCache = std::map<std::string, int32_t>;

class OVHistoryControllerTableViewCell : public OVSwipeableTableViewCell {
public:
    explicit OVHistoryControllerTableViewCell(Style style = Style::Default, std::string reuseIdentifier = "");
    const char* className() const override { return "OVHistoryControllerTableViewCell"; }

    const std::shared_ptr<ui::Label>& nameLabel() const { return nameLabel_; }
    const std::shared_ptr<ui::Label>& pathLabel() const { return pathLabel_; }
    const std::shared_ptr<ui::Label>& dateLabel() const { return dateLabel_; }
    const std::shared_ptr<ui::ImageView>& tag() const { return tag_; }
    std::shared_ptr<OVHistoryItem> historyItem() const { return historyItem_.lock(); }
    std::shared_ptr<OVVisitedItem> visitedItem() const { return visitedItem_.lock(); }
    void setHistoryItem(const std::shared_ptr<OVHistoryItem>& item) { historyItem_ = item; }
    void setVisitedItem(const std::shared_ptr<OVVisitedItem>& item) { visitedItem_ = item; }
    void setPlaybackStateCache(std::shared_ptr<OVPlaybackStateCache> cache) { playbackStateCache_ = std::move(cache); }

    // Shows the cached state at once, then asks the playback-state service in the background and
    // shows its answer (fading in over a blank tag) unless the row shows another entry by then.
    void updateTags();
    // The tag image of a playback state: new, partly played, else none.
    static std::shared_ptr<const gfx::Image> imageForState(int32_t state);

    // Style properties, set by the stylesheet. A new value drops the row's layout and asks for a
    // new layout pass.
    float leftMargin() const { return leftMargin_; }
    void setLeftMargin(float margin);
    float rightMargin() const { return rightMargin_; }
    void setRightMargin(float margin);
    // The gap between a label and the tag or date at its right.
    float verticalSpacing() const { return verticalSpacing_; }
    void setVerticalSpacing(float spacing);
    // The gap between the two lines.
    float horizontalSpacing() const { return horizontalSpacing_; }
    void setHorizontalSpacing(float spacing);

    void prepareForReuse() override;
    void layoutSubviews() override;

private:
    // The name and path lines centred as one group, the tag beside the name and the date beside
    // the path at the right margin; built on the first layout pass.
    const std::shared_ptr<OVLayout>& layout();
    // Stores a style property's new value and drops the layout built with the old one.
    void setMetric(float& metric, float value);

    std::shared_ptr<ui::Label> nameLabel_;
    std::shared_ptr<ui::Label> pathLabel_;
    std::shared_ptr<ui::Label> dateLabel_;
    std::shared_ptr<ui::ImageView> tag_;
    std::weak_ptr<OVHistoryItem> historyItem_;
    std::weak_ptr<OVVisitedItem> visitedItem_;
    std::shared_ptr<OVPlaybackStateCache> playbackStateCache_;
    std::shared_ptr<OVLayout> layout_;
    float leftMargin_ = 0;
    float rightMargin_ = 0;
    float verticalSpacing_ = 0;
    float horizontalSpacing_ = 0;
};

// The "Show More" row: a settings row with its title, selectable.
class OVHistoryControllerShowMoreTableViewCell : public OVSettingsTableViewCell {
public:
    explicit OVHistoryControllerShowMoreTableViewCell(Style style = Style::Default, std::string reuseIdentifier = "");
    const char* className() const override { return "OVHistoryControllerShowMoreTableViewCell"; }
};

class OVHistoryController : public OVWatchingWhileShown<OVMiniPlayerAwareViewController, OVWatchEnd::afterBase>,
                            public ui::TableViewDataSource,
                            public OVTableViewDelegate {
public:
    static constexpr int32_t kFirstPage = 30;
    static constexpr int32_t kMoreFiles = 40;
    static constexpr int32_t kMoreFolders = 20;

    // The screen over a history store (the shared one by default).
    static std::shared_ptr<OVHistoryController> create(std::shared_ptr<OVHistory> history = nullptr);
    explicit OVHistoryController(std::shared_ptr<OVHistory> history = nullptr);
    ~OVHistoryController() override;
    const char* className() const override { return "OVHistoryController"; }

    // The mode the last history screen showed (0 files, 1 folders), for the whole process.
    static int32_t currentMode();
    static void setCurrentMode(int32_t mode);

    // "Today", "Yesterday" or "N days ago": the calendar days (in the local time zone) between
    // the date and now. A date after today (another device's clock ahead) counts as today.
    static std::string dateText(fnd::Date date, fnd::Date now);

    const std::shared_ptr<OVTableView>& tableView() const { return tableView_; }
    const std::shared_ptr<ui::View>& tableViewContainer() const { return tableViewContainer_; }
    const std::shared_ptr<ui::View>& toolbar() const { return toolbar_; }
    const std::shared_ptr<ui::SegmentedControl>& modeSegmentedControl() const { return modeSegmentedControl_; }
    const std::shared_ptr<ui::BarButtonItem>& clearButton() const { return clearButton_; }
    const std::vector<std::shared_ptr<OVHistoryItem>>& items() const { return items_; }
    const std::vector<std::shared_ptr<OVVisitedItem>>& folderItems() const { return folderItems_; }
    int32_t requestedItemCount() const { return requestedItemCount_; }
    int32_t requestedFolderCount() const { return requestedFolderCount_; }
    const std::shared_ptr<OVPlaybackStateCache>& playbackStateCache() const { return playbackStateCache_; }

    // Style properties, set by the stylesheet.
    float historyCellHeight = 0;
    float showMoreCellHeight = 0;
    float toolbarLeftMargin = 0;
    float toolbarRightMargin = 0;
    float toolbarHeight = 0;

    void loadView() override;
    void viewDidLoad() override;
    void layoutSubviews() override;
    void willBeginAppearanceTransition(const std::shared_ptr<OVViewControllerTransition>& transition) override;
    void endWatch() override { stopObserving(); }
    std::shared_ptr<OVLayoutGuide> topLayoutGuide() override;

    void reload();
    void updateClearButton();
    void currentModeValueChanged();
    void clearButtonTapped();
    void historyItemsDidChange();
    void playbackStateDidChange();
    // The row's Delete button.
    void deleteRowOfCell(const std::shared_ptr<OVHistoryControllerTableViewCell>& cell);

    int64_t numberOfRows(ui::TableView& table, int64_t section) override;
    std::shared_ptr<ui::TableCell> cellForRow(ui::TableView& table, const ui::IndexPath& indexPath) override;
    std::optional<double> heightForRow(ui::TableView& table, const ui::IndexPath& indexPath) override;
    void willDisplayCell(ui::TableView& table, ui::TableCell& cell, const ui::IndexPath& indexPath) override;
    void didSelectRow(ui::TableView& table, const ui::IndexPath& indexPath) override;

protected:
    // The table in its container, the toolbar under the parent's top guide with the mode control
    // in it, and this screen's guide down to the toolbar's bottom.
    void buildScreenLayout(OVLayoutBuilder& builder, const std::shared_ptr<OVViewController>& parent) override;

private:
    bool isShowMoreRow(int64_t row) const;
    void fillCell(OVHistoryControllerTableViewCell& cell, int64_t row);
    void stopObserving();
    std::shared_ptr<OVHistoryController> me() { return sharedAs<OVHistoryController>(); }

    std::shared_ptr<OVHistory> history_;
    std::shared_ptr<ui::View> tableViewContainer_;
    std::shared_ptr<OVTableView> tableView_;
    std::shared_ptr<OVTableViewWrapper> tableViewWrapper_;
    std::shared_ptr<ui::View> toolbar_;
    std::shared_ptr<OVLayoutGuide> ownTopLayoutGuide_;
    std::shared_ptr<ui::SegmentedControl> modeSegmentedControl_;
    std::shared_ptr<ui::BarButtonItem> clearButton_;
    std::vector<std::shared_ptr<OVHistoryItem>> items_;
    std::vector<std::shared_ptr<OVVisitedItem>> folderItems_;
    int32_t requestedItemCount_ = kFirstPage;
    int32_t requestedFolderCount_ = kFirstPage;
    bool ignoreNotification_ = false;
    std::shared_ptr<OVPlaybackStateCache> playbackStateCache_;
    fnd::NotificationCenter::Token historyToken_ = 0;
    fnd::NotificationCenter::Token stateToken_ = 0;
};
