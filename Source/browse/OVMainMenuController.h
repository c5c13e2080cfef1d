#pragma once
// The first screen of the home pane: one table of four sections in two states.
// - Without a current server it lists the known servers (saved ones and those found on the
//   local network); the user picks, adds, reorders and deletes them.
// - With a current server it lists the server's shared folders (asked for with
//   "listTopLevelItems") and the server-only screens. The menu switches to this state only when
//   the first list has come; a failure without a list goes back to no current server.
// The downloaded files, the download queue and the settings are always there. The conversion
// and download rows show live totals. A folder opens in the browse pane; a screen row pushes its
// screen onto the home pane through a maker installed by the wiring (none: the row opens
// nothing). Names and error texts are shown as plain text. Main thread only.

#include "Platform/Graphics/Color.h"
#include "Platform/Graphics/Font.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Source/connection/OVConnectionManager.h"
#include "Source/connection/OVManagerState.h"
#include "Source/downloads/OVDownloadManager.h"
#include "Source/ui-framework/OVMiniPlayerAwareViewController.h"
#include "Source/ui-framework/OVTableView.h"
#include "Source/browse/OVWatchingWhileShown.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class OVConnectionConfiguration;
class OVBadFeedbackCell;
class OVConversionState;
class OVFeedbackCell;
class OVGoodFeedbackCell;
class OVMainMenuCell;
class OVNoConnectionCell;
class OVTableViewCell;
class OVTableViewWrapper;
class Orvane_OVItem;

class OVMainMenuController : public OVWatchingWhileShown<OVMiniPlayerAwareViewController, OVWatchEnd::afterBase>,
                             public OVConnectionManagerDelegate,
                             public OVManagerStateDelegate,
                             public OVDownloadManagerDelegate,
                             public OVTableViewDelegate,
                             public ui::TableViewDataSource {
public:
    enum Section : int64_t { SectionServers = 0, SectionFolders = 1, SectionDevice = 2, SectionOther = 3 };
    enum OtherRow : int64_t {
        RowFeedback = 0,
        RowHistory = 1,
        RowConversionQueue = 2,
        RowDownloadQueue = 3,
        RowSettings = 4,
        RowReloadStyleSheet = 5,
    };
    static constexpr double kCollapseDelay = 0.1;
    static constexpr double kDefaultCellHeight = 50;

    // A screen the menu opens, made when its row is tapped.
    using ScreenMaker = std::function<std::shared_ptr<OVViewController>()>;
    // The wiring installs the makers by the screen's class name ("OVHistoryController",
    // "OVConversionQueueController", "OVDownloadQueueController", "OVSettingsController",
    // "OVAddConnectionController"); none removes one.
    static void setScreenMaker(const std::string& className, ScreenMaker maker);
    static ScreenMaker screenMaker(const std::string& className);

    OVMainMenuController();
    ~OVMainMenuController() override;
    const char* className() const override { return "OVMainMenuController"; }

    // --- the summaries of the two queue rows ---
    struct Summary {
        std::string title;
        std::string details;
        float progress = 0;
    };
    // From a conversion state (none, or none being converted: the plain row). The progress is 0
    // when the totals add up to nothing and always within 0...1.
    static Summary conversionSummary(const OVConversionState* state);
    static Summary downloadSummary(int32_t activeDownloads, int32_t queuedDownloads, int32_t pauseState,
                                   double totalProgress);

    // --- operations ---
    void updateNavigationBar(bool animated);
    void addConnection();
    void edit();
    void editDone();
    void disconnect();
    std::shared_ptr<OVConnectionConfiguration> currentConnection() const;
    void setCurrentConnection(std::shared_ptr<OVConnectionConfiguration> connection);
    void enableDragToReload();
    void disableDragToReload();
    void reloadtopLevelItems();
    void requestReload();
    std::vector<ui::IndexPath> otherConnectionItems() const;
    void updateConversionQueueCell(OVMainMenuCell& cell, bool animated);
    void updateDownloadQueueCell(OVMainMenuCell& cell, bool animated);
    void connectionDidChange();
    void unregister();
    // The feedback row: "Love it" (true) or "Hate it" swaps the question for its offer; a change
    // of the prompt's state animates the row to its new height.
    void feedbackButtonTapped(bool loveIt);
    void feedbackStateDidChange();

    // --- state ---
    const std::shared_ptr<OVTableView>& tableView() const { return tableView_; }
    const std::shared_ptr<OVTableViewWrapper>& tableViewWrapper() const { return wrapper_; }
    const std::vector<std::shared_ptr<OVConnectionConfiguration>>& connections() const { return connections_; }
    const std::optional<std::vector<std::shared_ptr<Orvane_OVItem>>>& topLevelItems() const { return topLevelItems_; }
    const std::shared_ptr<OVNoConnectionCell>& noConnectionCell() const { return noConnectionCell_; }
    int32_t feedbackState() const { return feedbackState_; }
    // The feedback row's cells: the question, the rating offer and the e-mail offer.
    const std::shared_ptr<OVFeedbackCell>& feedbackCell() const { return feedbackCell_; }
    const std::shared_ptr<OVGoodFeedbackCell>& goodFeedbackCell() const { return goodFeedbackCell_; }
    const std::shared_ptr<OVBadFeedbackCell>& badFeedbackCell() const { return badFeedbackCell_; }
    // The title of a section's header, as shown.
    std::string headerTitle(int64_t section) const;

    double connectionCellHeight() const { return connectionCellHeight_; }
    void setConnectionCellHeight(double h) { connectionCellHeight_ = h; }
    double mainMenuCellHeight() const { return mainMenuCellHeight_; }
    void setMainMenuCellHeight(double h) { mainMenuCellHeight_ = h; }
    double sectionHeaderHeight() const { return sectionHeaderHeight_; }
    void setSectionHeaderHeight(double h) { sectionHeaderHeight_ = h; }
    void setFontVesparo(const gfx::Font& font) { fontVesparo_ = font; }
    void setFontHD(const gfx::Font& font) { fontHD_ = font; }
    void setColorVesparoHD(const gfx::Color& color) { colorVesparoHD_ = color; }

    // --- view and appearance ---
    void loadView() override;
    void viewDidLoad() override;
    void viewDidUnload() override;
    void willBeginAppearanceTransition(const std::shared_ptr<OVViewControllerTransition>& transition) override;
    void endWatch() override { unregister(); }
    void layoutSubviews() override;

    // --- delegates ---
    void ovConnectionManagerHaveConnections(OVConnectionManager& manager, const OVConnectionConfigurations& connections) override;
    void ovConnectionManagerAddedConnections(OVConnectionManager& manager, const OVConnectionConfigurations& connections) override;
    void ovConnectionManagerRemovedConnections(OVConnectionManager& manager, const OVConnectionConfigurations& connections) override;
    void ovManagerStateDidDisconnect(OVManagerState& state) override;
    void ovManagerStateDidChangeValuesForKeys(OVManagerState& state, const std::vector<std::string>& keys) override;
    void ovDownloadManagerItemsDidChange(OVDownloadManager& manager) override;
    void ovDownloadManagerDownloadProgressDidChange(OVDownloadManager& manager) override;
    void ovTableViewRequestedReload(OVTableView& tableView) override;

    // --- table ---
    int64_t numberOfSections(ui::TableView& table) override;
    int64_t numberOfRows(ui::TableView& table, int64_t section) override;
    std::shared_ptr<ui::TableCell> cellForRow(ui::TableView& table, const ui::IndexPath& indexPath) override;
    bool canEditRow(ui::TableView& table, const ui::IndexPath& indexPath) override;
    bool canMoveRow(ui::TableView& table, const ui::IndexPath& indexPath) override;
    void commitEditingStyle(ui::TableView& table, ui::TableCell::EditingStyle style, const ui::IndexPath& indexPath) override;
    void moveRow(ui::TableView& table, const ui::IndexPath& from, const ui::IndexPath& to) override;
    std::optional<double> heightForRow(ui::TableView& table, const ui::IndexPath& indexPath) override;
    std::optional<double> heightForHeader(ui::TableView& table, int64_t section) override;
    std::shared_ptr<ui::View> viewForHeader(ui::TableView& table, int64_t section) override;
    void willDisplayCell(ui::TableView& table, ui::TableCell& cell, const ui::IndexPath& indexPath) override;
    void didSelectRow(ui::TableView& table, const ui::IndexPath& indexPath) override;
    ui::TableCell::EditingStyle editingStyleForRow(ui::TableView& table, const ui::IndexPath& indexPath) override;
    ui::IndexPath targetIndexPathForMove(ui::TableView& table, const ui::IndexPath& from,
                                         const ui::IndexPath& proposed) override;

private:
    std::shared_ptr<OVMainMenuController> selfMenu() { return sharedAs<OVMainMenuController>(); }
    void collapseToServerList();
    void openScreen(const std::string& className);
    std::shared_ptr<OVMainMenuCell> visibleMenuCell(int64_t row) const;
    void fillNoConnectionCell();

    std::shared_ptr<OVTableView> tableView_;
    std::shared_ptr<OVTableViewWrapper> wrapper_;
    std::vector<std::shared_ptr<OVConnectionConfiguration>> connections_;
    std::optional<std::vector<std::shared_ptr<Orvane_OVItem>>> topLevelItems_;
    int32_t firstSyncNotificationToken_ = -1;
    std::shared_ptr<OVNoConnectionCell> noConnectionCell_;
    std::shared_ptr<OVFeedbackCell> feedbackCell_;
    std::shared_ptr<OVGoodFeedbackCell> goodFeedbackCell_;
    std::shared_ptr<OVBadFeedbackCell> badFeedbackCell_;
    int32_t feedbackState_ = 0;
    double connectionCellHeight_ = kDefaultCellHeight;
    double mainMenuCellHeight_ = kDefaultCellHeight;
    double sectionHeaderHeight_ = 0;
    gfx::Font fontVesparo_ = gfx::Font::systemFont(20);
    gfx::Font fontHD_ = gfx::Font::boldSystemFont(20);
    gfx::Color colorVesparoHD_ = gfx::Color::white(1, 1);
    std::vector<fnd::NotificationCenter::Token> observers_;
    bool registered_ = false;
    double measuredWidth_ = -1;
    std::vector<std::shared_ptr<OVDownloadManager>> downloadManagers_;
};
