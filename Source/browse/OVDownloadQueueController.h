#pragma once
// The download queue: for every server connection whose download manager holds items, a group of
// up to three sections (active, completed, failed) under headers naming the connection. The
// active section starts with the connection's download speed; its header pauses and resumes the
// manager, the others clear their lists. Rows swipe open to cancel an active download, or to show
// a failed one's error and retry it. Progress notices refresh the visible rows in place, the
// item rows at most every 0.1 s and the speed rows at most once a second; only changes of the
// lists rebuild the sections. A toolbar button opens the folder of downloaded files. Everything
// runs on the main thread.

#include "Source/connection/OVManagerState.h"
#include "Source/downloads/OVDownloadManager.h"
#include "Source/browse/OVQueueController.h"
#include "Source/browse/OVWatchingWhileShown.h"
#include "Platform/Foundation/RunLoop.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class OVDownloadQueueCell;
class OVDownloadSpeedCell;
class OVHomeTableViewHeaderView;

// One section of the queue's table: which list of which manager it shows.
class OVSectionMappingItem {
public:
    enum Type : int32_t { Active = 0, Completed = 1, Failed = 2 };
    static std::shared_ptr<OVSectionMappingItem> sectionMappingItemOfType(int32_t type,
                                                                          std::shared_ptr<OVDownloadManager> manager,
                                                                          int32_t numItems);
    int32_t type = Active;
    std::shared_ptr<OVDownloadManager> manager;
    // The count when the section was made; the table's row counts are read from the lists.
    int32_t numItems = 0;
};

class OVDownloadQueueController : public OVWatchingWhileShown<OVQueueController, OVWatchEnd::afterBase>,
                                  public OVDownloadManagerDelegate,
                                  public OVManagerStateDelegate {
public:
    using Mapping = std::vector<std::shared_ptr<OVSectionMappingItem>>;

    static constexpr const char* kNoDownloadText = "No files are being downloaded.";
    static constexpr double kProgressRefreshInterval = 0.1;
    static constexpr double kSpeedRefreshInterval = 1.0;

    static std::shared_ptr<OVDownloadQueueController> create();
    OVDownloadQueueController();
    ~OVDownloadQueueController() override;
    const char* className() const override { return "OVDownloadQueueController"; }

    // --- views -----------------------------------------------------------------------------------
    const std::shared_ptr<ui::Button>& showDownloadedFilesButton() const { return toolbarButton_; }
    const Mapping& sectionMappingTable() const { return sectionMappingTable_; }
    bool disableUpdates() const { return disableUpdates_; }

    // --- style properties ------------------------------------------------------------------------
    // (and the toolbar's, the headers' and the item rows' heights of OVQueueController)
    float noDownloadCellHeight = 0;
    float downloadSpeedCellHeight = 0;

    // --- operations ------------------------------------------------------------------------------
    void viewDidLoad() override;
    void willBeginAppearanceTransition(const std::shared_ptr<OVViewControllerTransition>& transition) override;
    void endWatch() override { unregister(); }
    void unregister();

    // The sections for the managers as they stand: per manager with items an active section
    // (at least one row), then completed and failed sections when they have items.
    static Mapping sectionMappingForManagers(const std::vector<std::shared_ptr<OVDownloadManager>>& managers);
    void updateSectionMappingTable();
    void updateSectionMappingTableAndReload();
    // The name of the manager's connection, "Paused - " before it while the manager is paused.
    static std::string headerTitleForManager(const OVDownloadManager& manager);
    // Takes the section off the table with a fade once its list was cleared. Every section the
    // new mapping lacks goes in the same update (a manager left without items loses its active
    // section too); a mapping that gained or reordered sections reloads instead. The table is
    // reloaded when the animation has ended.
    void deleteSection(int64_t section);
    void showDownloadedFiles();
    std::shared_ptr<OVDownloadQueueCell> noDownloadCell(ui::TableView& table, const ui::IndexPath& indexPath);
    std::shared_ptr<OVDownloadSpeedCell> downloadSpeedCellForManager(ui::TableView& table, const ui::IndexPath& indexPath,
                                                                     const std::shared_ptr<OVDownloadManager>& manager);

    // --- table -----------------------------------------------------------------------------------
    int64_t numberOfSections(ui::TableView& table) override;
    int64_t numberOfRows(ui::TableView& table, int64_t section) override;
    std::shared_ptr<ui::TableCell> cellForRow(ui::TableView& table, const ui::IndexPath& indexPath) override;
    std::optional<double> heightForRow(ui::TableView& table, const ui::IndexPath& indexPath) override;
    std::optional<double> heightForHeader(ui::TableView& table, int64_t section) override;
    std::shared_ptr<ui::View> viewForHeader(ui::TableView& table, int64_t section) override;

    // --- delegates -------------------------------------------------------------------------------
    void ovDownloadManagerItemsDidChange(OVDownloadManager& manager) override;
    void ovDownloadManagerDownloadProgressDidChange(OVDownloadManager& manager) override;
    void ovManagerStateDidConnect(OVManagerState& state) override;
    void ovManagerStateDidDisconnect(OVManagerState& state) override;

protected:
    void toolbarButtonTapped() override { showDownloadedFiles(); }
    void prepareTable() override;

private:
    std::shared_ptr<OVSectionMappingItem> mappingItem(int64_t section, const char* asking) const;
    void configureHeader(OVHomeTableViewHeaderView& header, int64_t section,
                         const std::shared_ptr<OVSectionMappingItem>& mapping);
    void addRowActions(const std::shared_ptr<OVDownloadQueueCell>& cell, const std::shared_ptr<OVSectionMappingItem>& mapping,
                       const std::shared_ptr<OVDownloadManagerQueueItem>& item);
    std::shared_ptr<OVDownloadQueueController> me() { return sharedAs<OVDownloadQueueController>(); }
    // The speed rows follow the clock as well as the progress notices: a transfer that has stopped
    // sends none, and its row would keep the last speed it showed.
    void armSpeedRefresh();
    void refreshSpeedRows(double now);

    Mapping sectionMappingTable_;
    bool disableUpdates_ = false;
    double lastUpdateTimeProgress_ = 0;
    double lastUpdateTimeSpeed_ = 0;
    std::vector<std::weak_ptr<OVDownloadManager>> registeredManagers_;
    bool registered_ = false;
    std::shared_ptr<fnd::PerformHandle> speedRefresh_;
};
