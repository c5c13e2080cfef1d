#pragma once
// What the player's table panes share (sound, subtitles, picture, item, aspect ratio). The view is
// the interface registered under the pane's class name: a table filling a clear root view, with
// the pane as its data source and delegate. The pane holds the item it shows, the table's wrapper
// that hides rows and sections, and the style properties "headerHeight" and
// "cellBackgroundColor". Each appearance reads the item's settings afresh (refresh) and, while the
// pane is on screen, a change of them that synchronisation brings in refreshes it again; an
// appearance that was cancelled or a disappearance carried through ends that watch and the
// pane's own observations. Rows take the stylesheet as they are about to show, on the pane's
// cell background, and section titles the stylesheet's header look. Main thread only.

#include "Source/browse/OVVideoDetailSettingsController.h"
#include "Source/player/OVSettingsPaneObservation.h"
#include "Source/ui-framework/OVTableView.h"

#include "Platform/Graphics/Color.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class OVMediaInfo;
class OVMediaInfoStream;
class OVTableViewWrapper;
class Orvane_OVItem;

class OVSettingsPaneController : public OVVideoDetailSettingsController,
                                 public ui::TableViewDataSource,
                                 public OVTableViewDelegate {
public:
    ~OVSettingsPaneController() override;

    const std::shared_ptr<Orvane_OVItem>& item() const { return item_; }
    void setItem(std::shared_ptr<Orvane_OVItem> item) { item_ = std::move(item); }

    // --- outlets ---
    const std::shared_ptr<OVTableView>& tableView() const { return tableView_; }
    void setTableView(std::shared_ptr<OVTableView> table) { tableView_ = std::move(table); }
    // Made by the pane when its view loads (none before).
    const std::shared_ptr<OVTableViewWrapper>& tableViewWrapper() const { return tableViewWrapper_; }
    // The shared-data registration while the pane is on screen (none when off screen; 0 is a token).
    const std::optional<int32_t>& itemChangeToken() const { return itemChange_.token(); }

    // --- style properties ---
    float headerHeight() const { return headerHeight_; }
    void setHeaderHeight(float h) { headerHeight_ = h; }
    const std::optional<gfx::Color>& cellBackgroundColor() const { return cellBackgroundColor_; }
    void setCellBackgroundColor(std::optional<gfx::Color> c) { cellBackgroundColor_ = std::move(c); }

    // --- life cycle ---
    // The registered interface, also for a pane made without controllerFromNib.
    void loadView() override;
    void willBeginAppearanceTransition(const std::shared_ptr<OVViewControllerTransition>& transition) override;
    void didEndAppearanceTransition(const std::shared_ptr<OVViewControllerTransition>& transition) override;
    void didEndDisappearanceTransition(const std::shared_ptr<OVViewControllerTransition>& transition) override;

    // --- table ---
    // A row about to show: styled, on the pane's cell background.
    void willDisplayCell(ui::TableView& table, ui::TableCell& cell, const ui::IndexPath& indexPath) override;
    // A section title about to show: over the host's background, in the stylesheet's header look.
    void willDisplayHeaderView(ui::TableView& table, ui::View& view, int64_t section) override;
    // The style's header height.
    std::optional<double> heightForHeader(ui::TableView& table, int64_t section) override;
    // Only the last shown section has a footer (its own height); without a wrapper the table's own.
    std::optional<double> heightForFooter(ui::TableView& table, int64_t section) override;

protected:
    // Makes the interface known under `className` (a table of `style`; `extras` adds the pane's
    // own views to the built tree before the view is set) and, with `styleProperties`, the
    // properties "headerHeight" and "cellBackgroundColor" of that class.
    using InterfaceExtras = void (*)(OVSettingsPaneController& pane, ui::View& root);
    static void registerPaneInterface(const char* className, ui::TableView::Style style = ui::TableView::Style::Grouped,
                                      bool styleProperties = true, InterfaceExtras extras = nullptr);

    // Reads the item's settings again and shows them.
    virtual void refresh() = 0;
    // The pane's observations beyond the item's settings: begun on each appearance before the
    // settings are read, ended with the watch (also by the pane's destructor where it has any).
    virtual void startObserving() {}
    virtual void stopObserving() {}
    // Ends the watch of the item's settings and the pane's observations.
    void stopWatching();

    // --- a list of the item's streams (the sound and subtitles panes' first section) ---
    // The item's streams of one type with their titles. Made again when `reread` (the table
    // counts its rows: every reload) or when the item's media information is another; the rows
    // of one reload share them.
    struct StreamRows {
        std::shared_ptr<OVMediaInfo> info;
        std::vector<std::shared_ptr<OVMediaInfoStream>> streams;
        std::vector<std::string> titles;
        // The stream a row stands for; none for the row after the streams.
        std::shared_ptr<OVMediaInfoStream> stream(int64_t row) const;
    };
    using StreamTitle = std::string (*)(const OVMediaInfoStream& stream);
    const StreamRows& streamRows(int32_t type, StreamTitle title, bool reread = false);
    // A row of the list: the stream's title (`noneTitle` after the streams), the chosen one
    // marked, no value text.
    std::shared_ptr<ui::TableCell> streamRowCell(ui::TableView& table, const ui::IndexPath& indexPath,
                                                 const StreamRows& rows, const std::string& noneTitle,
                                                 const std::shared_ptr<OVMediaInfoStream>& chosen);
    // A row's height. A row of the list follows from its title and the table's width alone
    // (`rows` given): measured once per pane; other rows are measured each time.
    double rowHeight(ui::TableView& table, const ui::IndexPath& indexPath, const StreamRows* rows,
                     const std::string& noneTitle, double estimated);
    // The alert of a row's info button: "Info" with `text` and "Ok".
    static void showInfo(const char* text);

    std::shared_ptr<Orvane_OVItem> item_;
    std::shared_ptr<OVTableView> tableView_;
    std::shared_ptr<OVTableViewWrapper> tableViewWrapper_;
    OVSettingsPaneItemWatch itemChange_;
    float headerHeight_ = 0;
    std::optional<gfx::Color> cellBackgroundColor_;

private:
    StreamRows streamRows_;
    // Measured rows of the list by title and table width.
    std::map<std::string, double> streamRowHeights_;
};
