#pragma once
// The server's conversion queue as the manager-state stream reports it: the conversion running
// now with its progress, and the waiting entries below, which the user reorders by dragging.
// A header toggle pauses and resumes the whole queue; a row's swipe switches its download on or
// off and cancels it (the running one with the choice to keep or delete the partly converted
// file); a toolbar button opens the folder of converted files in the browse pane. Everything
// runs on the main thread.

#include "Source/connection/OVManagerState.h"
#include "Source/downloads/OVDownloadManager.h"
#include "Source/media/OVConversionState.h"
#include "Source/browse/OVQueueController.h"
#include "Source/browse/OVWatchingWhileShown.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

class OVConversionQueueCell;
class OVHomeTableViewHeaderView;

// Posted (object: the screen) after the user removed an entry from the queue.
constexpr const char* OVConversionItemRemovedNotification = "OVConversionItemRemoved";

class OVConversionQueueController : public OVWatchingWhileShown<OVQueueController, OVWatchEnd::afterBase>,
                                    public OVManagerStateDelegate,
                                    public OVDownloadManagerDelegate {
public:
    // The download manager of the connection the screen shows, asked anew each time.
    using DownloadManagerSource = std::function<std::shared_ptr<OVDownloadManager>()>;

    static constexpr const char* kNoConversionText = "No files are being converted.";
    static constexpr const char* kDisconnectedText = "Disconnected from server.";

    // The screen over a manager-state stream (the shared one by default) and the download manager
    // of the current connection (by default that of the current server connection).
    static std::shared_ptr<OVConversionQueueController> create(std::shared_ptr<OVManagerState> managerState = nullptr,
                                                               DownloadManagerSource downloadManager = {});
    explicit OVConversionQueueController(std::shared_ptr<OVManagerState> managerState = nullptr,
                                         DownloadManagerSource downloadManager = {});
    ~OVConversionQueueController() override;
    const char* className() const override { return "OVConversionQueueController"; }

    // --- views -----------------------------------------------------------------------------------
    const std::shared_ptr<ui::Button>& showConversionFolderButton() const { return toolbarButton_; }
    // The header of section 0 or 1 as last made (nullptr before).
    std::shared_ptr<OVHomeTableViewHeaderView> headerForSection(int64_t section) const;
    // The state the table shows; nullptr while the stream has none.
    const std::shared_ptr<OVConversionState>& conversionState() const { return conversionState_; }

    // --- style properties ----------------------------------------------------------------------------
    // (and the toolbar's, the headers' and the item rows' heights of OVQueueController)
    float noConversionCellHeight = 0;
    float disconnectedFromServerCellHeight = 0;

    // --- texts ---------------------------------------------------------------------------------------
    // "Keep Video" / "Convert Video" and "Keep Audio" / "Convert Audio" for the streams the request
    // names, joined by ", "; empty when it names neither.
    static std::string detailText(const OVConversionStateItem& item);
    // "Conversion Paused", "Remaining Time: MM:SS" (while the state says a time above 0) or
    // "Current Conversion" for the shown state.
    std::string currentConversionTitle() const;

    // --- operations ----------------------------------------------------------------------------------
    void loadView() override;
    void viewDidLoad() override;
    void willBeginAppearanceTransition(const std::shared_ptr<OVViewControllerTransition>& transition) override;
    void endWatch() override { stopObserving(); }

    // Takes the live state and brings the table to it.
    void update(bool animated);
    void downloadChanged(bool on, const std::shared_ptr<OVConversionQueueCell>& cell);
    void cancelTapped(const std::shared_ptr<OVConversionQueueCell>& cell);
    void cancelCurrentTapped(const std::shared_ptr<OVConversionQueueCell>& cell, const std::shared_ptr<ui::View>& button);
    void stopConversion(const std::shared_ptr<OVConversionStateItem>& item, bool keep);
    void pauseToggle(OVHomeTableViewHeaderView& header);
    void viewConvertedFiles();
    std::shared_ptr<OVDownloadManager> downloadManager() const;
    // The live state of the stream: nullptr without one.
    std::shared_ptr<OVConversionState> liveState() const;

    // --- table ---------------------------------------------------------------------------------------
    int64_t numberOfSections(ui::TableView& table) override;
    int64_t numberOfRows(ui::TableView& table, int64_t section) override;
    std::shared_ptr<ui::TableCell> cellForRow(ui::TableView& table, const ui::IndexPath& indexPath) override;
    bool canMoveRow(ui::TableView& table, const ui::IndexPath& indexPath) override;
    void moveRow(ui::TableView& table, const ui::IndexPath& from, const ui::IndexPath& to) override;
    std::optional<double> heightForRow(ui::TableView& table, const ui::IndexPath& indexPath) override;
    std::optional<double> heightForHeader(ui::TableView& table, int64_t section) override;
    std::shared_ptr<ui::View> viewForHeader(ui::TableView& table, int64_t section) override;
    ui::TableCell::EditingStyle editingStyleForRow(ui::TableView& table, const ui::IndexPath& indexPath) override;
    ui::IndexPath targetIndexPathForMove(ui::TableView& table, const ui::IndexPath& from,
                                         const ui::IndexPath& proposed) override;

    // --- delegates -----------------------------------------------------------------------------------
    void ovManagerStateDidConnect(OVManagerState& state) override;
    void ovManagerStateDidDisconnect(OVManagerState& state) override;
    void ovManagerStateDidChangeValuesForKeys(OVManagerState& state, const std::vector<std::string>& keys) override;
    void ovDownloadManagerItemsDidChange(OVDownloadManager& manager) override;
    void ovDownloadManagerDownloadProgressDidChange(OVDownloadManager& manager) override;

protected:
    void toolbarButtonTapped() override { viewConvertedFiles(); }
    void prepareTable() override;

private:
    void configureCell(OVConversionQueueCell& cell, const std::shared_ptr<OVConversionStateItem>& item, bool current);
    void addRowActions(const std::shared_ptr<OVConversionQueueCell>& cell,
                       const std::shared_ptr<OVConversionStateItem>& item, bool current);
    std::shared_ptr<OVConversionStateItem> itemForCell(const std::shared_ptr<OVConversionQueueCell>& cell) const;
    static void setDownloadSwitch(OVConversionQueueCell& cell, bool on);
    bool downloadHolds(const std::optional<std::string>& targetItemId) const;
    void configureHeader0(OVHomeTableViewHeaderView& header);
    void updateFolderButton();
    void startObserving();
    void stopObserving();
    std::shared_ptr<OVConversionQueueController> me() { return sharedAs<OVConversionQueueController>(); }

    std::shared_ptr<OVManagerState> managerState_;
    DownloadManagerSource downloadManagerSource_;
    std::weak_ptr<OVDownloadManager> registeredDownloadManager_;
    std::shared_ptr<OVConversionState> conversionState_;
    std::weak_ptr<OVHomeTableViewHeaderView> headers_[2];
    bool observing_ = false;
};
