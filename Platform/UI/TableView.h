#pragma once
// A scrolling list of sections and rows. Row geometry is index math over prefix sums of the
// heights; only the rows in view have cells, taken from a pool per reuse identifier and handed
// back when they scroll away. With estimated heights (the table's or the delegate's), rows,
// headers and footers are laid out from the estimates and measured exactly only as they come
// into view, so a long list costs what its visible rows cost. A plain table pins the header of
// the section at the top of the view until the next section pushes it away.
// The cells' controls reach back here: the edit control shows the delete button, which commits
// the deletion; the reorder grip drags its row to a new place; the detail button reports itself.
// A long press can show the delegate's edit menu, a left swipe the delete button (when the table
// allows it), and an index strip of titles jumps to sections. Updates (insert, delete, reload, move of rows and sections) arrive
// in nested begin/end blocks and are checked against the data source's new counts; the visible
// cells then move to their new places with layer animations. The table calls its own virtual
// setContentSize whenever the geometry changes. Main-thread only.

#include "Platform/UI/CellListProtocols.h"
#include "Platform/UI/CellListView.h"
#include "Platform/UI/IndexPath.h"
#include "Platform/UI/ReusePool.h"
#include "Platform/UI/ScrollView.h"
#include "Platform/UI/TableCell.h"
#include "Platform/UI/TableHeaderFooterView.h"

#include <functional>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace ui {

class TableView;

// numberOfRows and cellForRow are required; the rest have defaults.
class TableViewDataSource : public CellListDataSource<TableView> {
public:
    virtual int64_t numberOfRows(TableView& table, int64_t section) = 0;
    virtual std::shared_ptr<TableCell> cellForRow(TableView& table, const IndexPath& indexPath) = 0;
    virtual std::optional<std::string> titleForHeader(TableView& table, int64_t section)
    {
        (void)table, (void)section;
        return std::nullopt;
    }
    virtual std::optional<std::string> titleForFooter(TableView& table, int64_t section)
    {
        (void)table, (void)section;
        return std::nullopt;
    }
    virtual bool canEditRow(TableView& table, const IndexPath& indexPath)
    {
        (void)table, (void)indexPath;
        return true;
    }
    virtual void commitEditingStyle(TableView& table, TableCell::EditingStyle style, const IndexPath& indexPath)
    {
        (void)table, (void)style, (void)indexPath;
    }
    virtual bool canMoveRow(TableView& table, const IndexPath& indexPath)
    {
        (void)table, (void)indexPath;
        return false;
    }
    virtual void moveRow(TableView& table, const IndexPath& from, const IndexPath& to)
    {
        (void)table, (void)from, (void)to;
    }
    // Titles of the index strip along the right edge (none: no strip).
    virtual std::vector<std::string> sectionIndexTitles(TableView& table)
    {
        (void)table;
        return {};
    }
    // The section a touched index title scrolls to.
    virtual int64_t sectionForSectionIndexTitle(TableView& table, const std::string& title, int64_t index)
    {
        (void)table, (void)title;
        return index;
    }
};

// Every method is optional; heights answered with nullopt fall back to the table's own.
class TableViewDelegate : public CellListDelegate<TableView, TableCell> {
public:
    virtual std::optional<double> heightForRow(TableView& table, const IndexPath& indexPath)
    {
        (void)table, (void)indexPath;
        return std::nullopt;
    }
    virtual std::optional<double> estimatedHeightForRow(TableView& table, const IndexPath& indexPath)
    {
        (void)table, (void)indexPath;
        return std::nullopt;
    }
    virtual std::optional<double> estimatedHeightForHeader(TableView& table, int64_t section)
    {
        (void)table, (void)section;
        return std::nullopt;
    }
    virtual std::optional<double> estimatedHeightForFooter(TableView& table, int64_t section)
    {
        (void)table, (void)section;
        return std::nullopt;
    }
    virtual std::optional<double> heightForHeader(TableView& table, int64_t section)
    {
        (void)table, (void)section;
        return std::nullopt;
    }
    virtual std::optional<double> heightForFooter(TableView& table, int64_t section)
    {
        (void)table, (void)section;
        return std::nullopt;
    }
    virtual std::shared_ptr<View> viewForHeader(TableView& table, int64_t section)
    {
        (void)table, (void)section;
        return nullptr;
    }
    virtual std::shared_ptr<View> viewForFooter(TableView& table, int64_t section)
    {
        (void)table, (void)section;
        return nullptr;
    }
    virtual void didEndDisplayingCell(TableView& table, TableCell& cell, const IndexPath& indexPath)
    {
        (void)table, (void)cell, (void)indexPath;
    }
    virtual void willDisplayHeaderView(TableView& table, View& view, int64_t section) { (void)table, (void)view, (void)section; }
    virtual void willDisplayFooterView(TableView& table, View& view, int64_t section) { (void)table, (void)view, (void)section; }
    virtual void didEndDisplayingHeaderView(TableView& table, View& view, int64_t section)
    {
        (void)table, (void)view, (void)section;
    }
    virtual void didEndDisplayingFooterView(TableView& table, View& view, int64_t section)
    {
        (void)table, (void)view, (void)section;
    }
    virtual bool shouldHighlightRow(TableView& table, const IndexPath& indexPath)
    {
        (void)table, (void)indexPath;
        return true;
    }
    virtual void didHighlightRow(TableView& table, const IndexPath& indexPath) { (void)table, (void)indexPath; }
    virtual void didUnhighlightRow(TableView& table, const IndexPath& indexPath) { (void)table, (void)indexPath; }
    // nullopt: do not select.
    virtual std::optional<IndexPath> willSelectRow(TableView& table, const IndexPath& indexPath)
    {
        (void)table;
        return indexPath;
    }
    virtual void didSelectRow(TableView& table, const IndexPath& indexPath) { (void)table, (void)indexPath; }
    // nullopt: keep the row selected.
    virtual std::optional<IndexPath> willDeselectRow(TableView& table, const IndexPath& indexPath)
    {
        (void)table;
        return indexPath;
    }
    virtual void didDeselectRow(TableView& table, const IndexPath& indexPath) { (void)table, (void)indexPath; }
    virtual void accessoryButtonTapped(TableView& table, const IndexPath& indexPath) { (void)table, (void)indexPath; }
    virtual TableCell::EditingStyle editingStyleForRow(TableView& table, const IndexPath& indexPath)
    {
        (void)table, (void)indexPath;
        return TableCell::EditingStyle::Delete;
    }
    // nullopt: the table's own title ("Delete").
    virtual std::optional<std::string> titleForDeleteConfirmationButton(TableView& table, const IndexPath& indexPath)
    {
        (void)table, (void)indexPath;
        return std::nullopt;
    }
    virtual bool shouldIndentWhileEditing(TableView& table, const IndexPath& indexPath)
    {
        (void)table, (void)indexPath;
        return true;
    }
    // Around a swipe that shows one row's delete button outside table-wide editing.
    virtual void willBeginEditingRow(TableView& table, const IndexPath& indexPath) { (void)table, (void)indexPath; }
    virtual void didEndEditingRow(TableView& table, const IndexPath& indexPath) { (void)table, (void)indexPath; }
    // nullopt: the cell keeps the level it was given.
    virtual std::optional<int64_t> indentationLevelForRow(TableView& table, const IndexPath& indexPath)
    {
        (void)table, (void)indexPath;
        return std::nullopt;
    }
    // The edit menu a long press on a row shows: whether it shows at all, which of the standard
    // actions ("cut:", "copy:", "paste:") it offers, and the one the user picked.
    virtual bool shouldShowMenuForRow(TableView& table, const IndexPath& indexPath)
    {
        (void)table, (void)indexPath;
        return false;
    }
    virtual bool canPerformAction(TableView& table, const std::string& action, const IndexPath& indexPath, fnd::Object* sender)
    {
        (void)table, (void)action, (void)indexPath, (void)sender;
        return false;
    }
    virtual void performAction(TableView& table, const std::string& action, const IndexPath& indexPath, fnd::Object* sender)
    {
        (void)table, (void)action, (void)indexPath, (void)sender;
    }
    // A drag by a row's reorder control: it begins, then ends where the row was dropped (after the
    // data source moved it) or is cancelled (the row goes back).
    virtual void willBeginReorderingRow(TableView& table, const IndexPath& indexPath) { (void)table, (void)indexPath; }
    virtual void didEndReorderingRow(TableView& table, const IndexPath& indexPath) { (void)table, (void)indexPath; }
    virtual void didCancelReorderingRow(TableView& table, const IndexPath& indexPath) { (void)table, (void)indexPath; }
    virtual IndexPath targetIndexPathForMove(TableView& table, const IndexPath& from, const IndexPath& proposed)
    {
        (void)table, (void)from;
        return proposed;
    }
};

namespace detail {
class TableGestureDelegate;
class TableSectionIndex;
}  // namespace detail

class TableView : public CellListView {
public:
    enum class Style { Plain = 0, Grouped = 1 };
    enum class RowAnimation { Fade = 0, Right = 1, Left = 2, Top = 3, Bottom = 4, None = 5, Middle = 6, Automatic = 100 };
    enum class ScrollPosition { None = 0, Top = 1, Middle = 2, Bottom = 3 };
    enum class SeparatorStyle { None = 0, SingleLine = 1 };
    static constexpr double kAutomaticDimension = -1;
    static constexpr double kRowAnimationDuration = 0.3;
    static constexpr double kSectionIndexWidth = 15;
    static constexpr const char* kDeleteConfirmationTitle = "Delete";
    // The edit-menu actions a long press offers when the delegate can perform them, in order.
    static constexpr const char* kMenuActions[] = {"cut:", "copy:", "paste:"};

    using CellFactory = ReusePool<TableCell>::Factory;
    using HeaderFooterFactory = ReusePool<TableHeaderFooterView>::Factory;

    explicit TableView(const gfx::Rect& frame = {}, Style style = Style::Plain);
    ~TableView() override;
    const char* className() const override { return "TableView"; }

    Style style() const { return style_; }
    std::shared_ptr<TableViewDataSource> dataSource() const { return dataSource_.lock(); }
    void setDataSource(std::weak_ptr<TableViewDataSource> dataSource);
    std::shared_ptr<TableViewDelegate> tableDelegate() const { return tableDelegate_.lock(); }
    // Also the scroll view's delegate.
    void setDelegate(std::weak_ptr<TableViewDelegate> delegate);

    // --- metrics ------------------------------------------------------------------------------------
    double rowHeight() const { return rowHeight_; }
    void setRowHeight(double h);
    double estimatedRowHeight() const { return estimatedRowHeight_; }
    void setEstimatedRowHeight(double h) { estimatedRowHeight_ = h; }
    double sectionHeaderHeight() const { return sectionHeaderHeight_; }
    void setSectionHeaderHeight(double h);
    double sectionFooterHeight() const { return sectionFooterHeight_; }
    void setSectionFooterHeight(double h);
    SeparatorStyle separatorStyle() const { return separatorStyle_; }
    void setSeparatorStyle(SeparatorStyle s);
    const gfx::EdgeInsets& separatorInset() const { return separatorInset_; }
    virtual void setSeparatorInset(const gfx::EdgeInsets& inset);
    const std::shared_ptr<View>& tableHeaderView() const { return tableHeaderView_; }
    void setTableHeaderView(std::shared_ptr<View> view);
    const std::shared_ptr<View>& tableFooterView() const { return tableFooterView_; }
    void setTableFooterView(std::shared_ptr<View> view);
    const std::shared_ptr<View>& backgroundView() const { return backgroundView_; }
    void setBackgroundView(std::shared_ptr<View> view);

    // --- reuse -----------------------------------------------------------------------------------------
    void registerCell(const std::string& reuseIdentifier, CellFactory factory);
    template <class Cell>
    void registerCellClass(const std::string& reuseIdentifier)
    {
        registerCell(reuseIdentifier, [](const std::string& id) {
            return std::make_shared<Cell>(TableCell::Style::Default, id);
        });
    }
    void registerHeaderFooter(const std::string& reuseIdentifier, HeaderFooterFactory factory);
    // A free cell of the identifier, after prepareForReuse; nullptr when none is free.
    virtual std::shared_ptr<TableCell> dequeueReusableCell(const std::string& reuseIdentifier);
    // The same, or a fresh registered cell; nullptr (logged) when the identifier is not registered.
    virtual std::shared_ptr<TableCell> dequeueReusableCell(const std::string& reuseIdentifier, const IndexPath& indexPath);
    std::shared_ptr<TableHeaderFooterView> dequeueReusableHeaderFooterView(const std::string& reuseIdentifier);

    // --- data -------------------------------------------------------------------------------------------
    // Re-reads counts and heights, hands every visible cell back and lays the rows out again.
    virtual void reloadData();
    int64_t numberOfSections() const;
    int64_t numberOfRowsInSection(int64_t section) const;

    // --- geometry (content coordinates) -------------------------------------------------------------------
    gfx::Rect rectForSection(int64_t section) const;
    gfx::Rect rectForRow(const IndexPath& indexPath) const;
    gfx::Rect rectForHeaderInSection(int64_t section) const;
    gfx::Rect rectForFooterInSection(int64_t section) const;
    std::optional<IndexPath> indexPathForRowAtPoint(gfx::Point p) const;
    std::vector<IndexPath> indexPathsForRowsInRect(const gfx::Rect& rect) const;
    std::optional<IndexPath> indexPathForCell(const TableCell* cell) const;
    // Cells on screen, top to bottom.
    std::vector<std::shared_ptr<TableCell>> visibleCells() const;
    std::vector<IndexPath> indexPathsForVisibleRows() const;
    // nullptr unless the row has a cell now.
    std::shared_ptr<TableCell> cellForRow(const IndexPath& indexPath) const;
    std::shared_ptr<View> headerViewForSection(int64_t section) const;
    std::shared_ptr<View> footerViewForSection(int64_t section) const;
    void scrollToRow(const IndexPath& indexPath, ScrollPosition position, bool animated);

    // --- updates --------------------------------------------------------------------------------------------
    // Nested blocks: the changes are applied together at the outermost end. An empty block
    // re-reads the heights and animates the rows to them. Deletions and reloads name rows as they
    // were; insertions name rows as they will be; a change the data source's new counts do not
    // match is logged and the table reloads instead.
    void beginUpdates();
    void endUpdates();
    void insertRows(const std::vector<IndexPath>& indexPaths, RowAnimation animation);
    void deleteRows(const std::vector<IndexPath>& indexPaths, RowAnimation animation);
    void reloadRows(const std::vector<IndexPath>& indexPaths, RowAnimation animation);
    void moveRow(const IndexPath& from, const IndexPath& to);
    void insertSections(const std::set<int64_t>& sections, RowAnimation animation);
    void deleteSections(const std::set<int64_t>& sections, RowAnimation animation);
    void reloadSections(const std::set<int64_t>& sections, RowAnimation animation);
    void moveSection(int64_t from, int64_t to);
    int updateDepth() const { return updateDepth_; }

    // --- selection -------------------------------------------------------------------------------------------
    bool allowsSelectionDuringEditing() const { return allowsSelectionDuringEditing_; }
    void setAllowsSelectionDuringEditing(bool v) { allowsSelectionDuringEditing_ = v; }
    // Without delegate calls.
    void selectRow(const std::optional<IndexPath>& indexPath, bool animated, ScrollPosition position);
    void deselectRow(const IndexPath& indexPath, bool animated);
    std::optional<IndexPath> indexPathForSelectedRow() const;
    std::vector<IndexPath> indexPathsForSelectedRows() const;

    // --- editing ------------------------------------------------------------------------------------------------
    bool isEditing() const { return editing_; }
    virtual void setEditing(bool editing, bool animated);
    // What the user's gestures end in: confirming the edit action of a row, dragging a row by its
    // reorder control, tapping a row's accessory button.
    void commitEditing(const IndexPath& indexPath);
    bool moveRowByUser(const IndexPath& from, const IndexPath& to);
    void tapAccessoryButton(const IndexPath& indexPath);
    // The row whose delete button shows (from its edit control or a swipe).
    const std::optional<IndexPath>& rowShowingDeleteConfirmation() const { return confirmRow_; }
    void hideDeleteConfirmation(bool animated);
    // Whether a left swipe over a row outside editing shows its delete button (for screens that
    // delete rows by swiping).
    bool allowsSwipeToDelete() const { return allowsSwipeToDelete_; }
    void setAllowsSwipeToDelete(bool v);
    // The row a reorder grip is dragging, and where it would land now.
    std::optional<IndexPath> reorderingRow() const;
    std::optional<IndexPath> reorderTarget() const;

    // --- edit menu ----------------------------------------------------------------------------------------------
    struct Menu {
        IndexPath row;
        std::vector<std::string> actions;
    };
    const std::optional<Menu>& visibleMenu() const { return menu_; }
    // The user picks one of the menu's actions; the menu goes.
    void chooseMenuAction(const std::string& action);
    void dismissMenu();

    // --- section index ------------------------------------------------------------------------------------------
    const std::vector<std::string>& sectionIndexTitles() const { return indexTitles_; }
    // The strip along the right edge (nullptr without titles).
    std::shared_ptr<View> sectionIndexView() const;

    // --- view ----------------------------------------------------------------------------------------------------
    void layoutSubviews() override;
    void setBounds(const gfx::Rect& bounds) override;
    void touchesBegan(const TouchSet& touches, const Event& event) override;
    void touchesMoved(const TouchSet& touches, const Event& event) override;
    void touchesEnded(const TouchSet& touches, const Event& event) override;
    void touchesCancelled(const TouchSet& touches, const Event& event) override;

    void didMoveToWindow() override;

private:
    friend class TableCell;
    friend class detail::TableGestureDelegate;
    friend class detail::TableSectionIndex;

    struct Section {
        double top = 0;
        double headerHeight = 0;
        double footerHeight = 0;
        bool headerEstimated = false;
        bool footerEstimated = false;
        std::vector<double> rowEnds;  // bottom edge of each row, content coordinates
        std::vector<uint8_t> rowEstimated;  // 1 where the height is still an estimate; empty when none is
        double rowsTop() const { return top + headerHeight; }
        double rowsBottom() const { return rowEnds.empty() ? rowsTop() : rowEnds.back(); }
        double bottom() const { return rowsBottom() + footerHeight; }
    };
    struct Update {
        enum Kind { InsertRow, DeleteRow, ReloadRow, MoveRow, InsertSection, DeleteSection, ReloadSection, MoveSection };
        Kind kind;
        IndexPath path;
        IndexPath to;
        RowAnimation animation;
    };

    void loadIfNeeded();
    void readGeometry();
    double rowHeightFor(const IndexPath& ip);
    void layoutCells(bool animateNew);
    std::shared_ptr<TableCell> makeCell(const IndexPath& ip);
    void configureCell(TableCell& cell, const IndexPath& ip);
    void enqueueCell(const std::shared_ptr<TableCell>& cell);
    bool unpark(const TableCell* cell);
    void clearParked(const std::vector<std::shared_ptr<TableCell>>& placed, size_t cellIndex);
    std::shared_ptr<View> makeHeaderFooter(int64_t section, bool header);
    void layoutHeadersFooters();
    void record(Update u);
    bool applyUpdates(std::vector<Update> updates);
    void finishUpdates(std::vector<Update> updates);
    IndexPath clampedVisible(const IndexPath& ip) const;
    std::pair<int64_t, int64_t> sectionRangeIn(double top, double bottom) const;
    std::optional<IndexPath> userTarget(const Touch& touch) const;
    void setHighlightedRow(const std::optional<IndexPath>& ip);
    double exactHeaderHeight(int64_t section, bool header);
    std::optional<double> rowEstimate(const IndexPath& ip);
    void resolveEstimates();
    void applyExactHeights(const std::map<IndexPath, double>& rows, const std::map<int64_t, double>& headers,
                           const std::map<int64_t, double>& footers);
    gfx::Rect headerFooterFrame(int64_t section, bool header) const;
    void dropHeadersFooters();
    void attachRecognizers();
    void layoutSectionIndex();
    void sectionIndexTouched(size_t index);
    void showDeleteConfirmation(const IndexPath& ip, bool bySwipe);
    void swiped(GestureRecognizer& recognizer);
    void longPressed(GestureRecognizer& recognizer);
    bool menuShouldBegin(GestureRecognizer& recognizer);
    void applyUserMove(const IndexPath& from, const IndexPath& to);
    IndexPath proposedReorderTarget(double centerY) const;
    double reorderShift(const IndexPath& ip) const;
    // What the cells' controls report.
    void cellEditControlTapped(TableCell& cell);
    void cellDeleteConfirmed(TableCell& cell);
    void cellAccessoryButtonTapped(TableCell& cell);
    void cellReorder(TableCell& cell, int phase, const Touch* touch);

    Style style_;
    std::weak_ptr<TableViewDataSource> dataSource_;
    std::weak_ptr<TableViewDelegate> tableDelegate_;
    double rowHeight_ = 44;
    double estimatedRowHeight_ = 0;
    double sectionHeaderHeight_;
    double sectionFooterHeight_;
    SeparatorStyle separatorStyle_ = SeparatorStyle::SingleLine;
    gfx::EdgeInsets separatorInset_{0, 15, 0, 0};
    std::shared_ptr<View> tableHeaderView_;
    std::shared_ptr<View> tableFooterView_;
    std::shared_ptr<View> backgroundView_;

    ReusePool<TableCell> pool_;
    // Header and footer views are few (those on screen), so their pool keeps every one handed back.
    ReusePool<TableHeaderFooterView> headerPool_{SIZE_MAX};

    bool loaded_ = false;
    std::vector<Section> sections_;
    double headerViewHeight_ = 0;
    double contentHeight_ = 0;
    size_t estimatesLeft_ = 0;  // rows, headers and footers still laid out from an estimate
    std::map<IndexPath, std::shared_ptr<TableCell>> visible_;
    // The cells a reload handed back, still in place until the next layout: a row that gets its
    // cell back keeps it where it stands instead of taking it off and putting it back.
    std::vector<std::shared_ptr<TableCell>> parked_;
    std::map<int64_t, std::shared_ptr<View>> headers_;
    std::map<int64_t, std::shared_ptr<View>> footers_;
    // Rows whose cells come in with an animation on the next layout (after an update).
    std::map<IndexPath, RowAnimation> appearing_;

    int updateDepth_ = 0;
    std::vector<Update> updates_;
    bool allowsSelectionDuringEditing_ = false;
    bool editing_ = false;
    bool inLayout_ = false;

    std::optional<IndexPath> confirmRow_;
    bool confirmBySwipe_ = false;
    bool allowsSwipeToDelete_ = false;
    struct Reorder {
        IndexPath from;
        IndexPath target;
        double grab = 0;    // finger below the dragged cell's top
        double height = 0;  // of the dragged row
        std::shared_ptr<TableCell> cell;
    };
    std::optional<Reorder> reorder_;
    std::optional<Menu> menu_;
    std::vector<std::string> indexTitles_;
    std::shared_ptr<View> indexView_;
    std::shared_ptr<detail::TableGestureDelegate> gestureDelegate_;
    std::shared_ptr<GestureRecognizer> longPress_;
    std::shared_ptr<GestureRecognizer> swipe_;
    bool recognizersAttached_ = false;
};

}  // namespace ui
