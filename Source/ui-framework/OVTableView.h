#pragma once
// The system's table view: the platform table with
// - a pull-to-refresh header run by a tracker the table owns, with the reload request going to
//   the delegate (OVTableViewDelegate);
// - two content insets, the client's (what contentInset() answers) and an extra one the header
//   adds while a pulled reload runs; the platform works with their sum;
// - a minimal scrollable amount: short content can still be scrolled by that much;
// - cells dequeued only to measure them can be given back, and the next dequeue returns them;
// - counted update blocks: the outermost endUpdates (and every reloadData outside the platform's
//   own layout) ends a running refresh and repairs the visible cells' separators;
// - layout margins of 4 pt in tables wider than 320 pt, by which inset separators grow;
// - scrolling a cell into view with a margin, the height of all rows;
// - deselection of the selected row with a screen's appearance, or at once inside popovers.
// Main thread only.

#include "Platform/UI/TableView.h"
#include "Source/ui-framework/OVLayoutMarginProviderView.h"
#include "Source/ui-framework/OVRefreshableScrollView.h"

#include <memory>
#include <string>
#include <vector>

class OVTableView;
class OVViewControllerTransition;

class OVTableViewDelegate : public ui::TableViewDelegate {
public:
    // The user pulled the table to refresh; the screen reloads, and its next reloadData (or
    // outermost endUpdates) ends the refresh.
    virtual void ovTableViewRequestedReload(OVTableView& tableView) { (void)tableView; }
};

class OVTableView : public OVRefreshableScrollView<ui::TableView>, public OVLayoutMarginProviderView {
public:
    static constexpr double kWideTableWidth = 320;  // wider tables get 4-pt margins
    static constexpr double kWideTableMargin = 4;
    static constexpr float kScrollToCellMargin = 10;

    explicit OVTableView(const gfx::Rect& frame = {}, Style style = Style::Plain);
    const char* className() const override { return "OVTableView"; }

    // --- pull to refresh (and the insets and content size of the base) -------------------------
    // Ends a running refresh, unless called inside the platform's own layout.
    void reloadData() override;
    // With keepRefreshing, reloads without ending a refresh.
    void reloadData(bool keepRefreshing);
    void ovScrollViewRefreshHelperRequestedReload(OVScrollViewRefreshHelper& helper) override;

    void ovSetAdditionalContentInset(const gfx::EdgeInsets& inset) override;
    void updateContentInset() override;

    // --- margins and separators ----------------------------------------------------------------------
    gfx::EdgeInsets ovLayoutMargins() const override;
    // The requested separator inset grown by the margins on the sides that are inset.
    gfx::EdgeInsets actualSeparatorInset() const;
    const gfx::EdgeInsets& requestedSeparatorInset() const { return requestedSeparatorInset_; }
    void setSeparatorInset(const gfx::EdgeInsets& inset) override;
    void setLayoutMargins(const gfx::EdgeInsets& margins) override;
    bool layoutMarginsWereDisabled() const { return layoutMarginsWereDisabled_; }
    // Repairs the separators of the visible cells (those of the system's cell class).
    void ovFixSeparators();

    // --- layout ----------------------------------------------------------------------------------------
    void layoutSubviews() override;
    // Views laid out again after every layout pass of the table (held weakly).
    void registerViewForLayoutNotification(const std::shared_ptr<ui::View>& view);
    void unregisterViewForLayoutNotification(const ui::View* view);

    // --- cells -----------------------------------------------------------------------------------------
    void scrollToCell(const ui::TableCell& cell, bool animated);
    void scrollToCell(const ui::TableCell& cell, float margin, bool animated);
    // The data source's rows at the delegate's heights, plus the headers and footers once the
    // table has loaded the same number of sections.
    double heightForAllCells();
    // A cell given back with returnDequeuedCell first, else the platform's.
    std::shared_ptr<ui::TableCell> dequeueReusableCell(const std::string& reuseIdentifier) override;
    std::shared_ptr<ui::TableCell> dequeueReusableCell(const std::string& reuseIdentifier,
                                                       const ui::IndexPath& indexPath) override;
    // Takes back a cell this table dequeued and the caller did not use; others are ignored.
    void returnDequeuedCell(const std::shared_ptr<ui::TableCell>& cell);
    size_t returnedCellCount() const { return returnedCells_.size(); }

    // --- updates, editing, selection ---------------------------------------------------------------------
    void beginUpdates();
    void endUpdates();
    int updatesCounter() const { return updatesCounter_; }
    void setEditing(bool editing, bool animated) override;
    // Inside a popover the row is deselected at once; elsewhere nothing happens.
    bool brokenSeparatorsInPopover() const;
    void deselectCurrentlySelectedCell();
    // Outside popovers: the selected row fades out together with the transition's animation.
    void deselectCurrentlySelectedCellInTransition(const std::shared_ptr<OVViewControllerTransition>& transition);

private:
    int updatesCounter_ = 0;
    std::vector<std::shared_ptr<ui::TableCell>> returnedCells_;
    std::vector<std::weak_ptr<ui::View>> viewsForLayoutNotification_;
    gfx::EdgeInsets requestedSeparatorInset_;
    bool layoutMarginsWereDisabled_ = false;
};
