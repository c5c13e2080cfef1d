#pragma once
// A scrolling list of sections and rows. Row geometry is index math over prefix sums of the
// heights; only the rows in view have cells, taken from a pool per reuse identifier and handed
// back when they scroll away. Updates (insert, delete, reload, move of rows and sections) arrive
// in nested begin/end blocks and are checked against the data source's new counts; the visible
// cells then move to their new places with layer animations. The table calls its own virtual
// setContentSize whenever the geometry changes. Main-thread only.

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
class TableViewDataSource {
public:
    virtual ~TableViewDataSource() = default;
    virtual int64_t numberOfSections(TableView& table)
    {
        (void)table;
        return 1;
    }
    virtual int64_t numberOfRows(TableView& table, int64_t section) = 0;
    // nullptr is logged and replaced by an empty cell.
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
};

// Every method is optional; heights answered with nullopt fall back to the table's own.
class TableViewDelegate : public ScrollViewDelegate {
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
    virtual void willDisplayCell(TableView& table, TableCell& cell, const IndexPath& indexPath)
    {
        (void)table, (void)cell, (void)indexPath;
    }
    virtual void didEndDisplayingCell(TableView& table, TableCell& cell, const IndexPath& indexPath)
    {
        (void)table, (void)cell, (void)indexPath;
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
    virtual void didDeselectRow(TableView& table, const IndexPath& indexPath) { (void)table, (void)indexPath; }
    virtual void accessoryButtonTapped(TableView& table, const IndexPath& indexPath) { (void)table, (void)indexPath; }
    virtual TableCell::EditingStyle editingStyleForRow(TableView& table, const IndexPath& indexPath)
    {
        (void)table, (void)indexPath;
        return TableCell::EditingStyle::Delete;
    }
    virtual bool shouldIndentWhileEditing(TableView& table, const IndexPath& indexPath)
    {
        (void)table, (void)indexPath;
        return true;
    }
    virtual IndexPath targetIndexPathForMove(TableView& table, const IndexPath& from, const IndexPath& proposed)
    {
        (void)table, (void)from;
        return proposed;
    }
};

class TableView : public ScrollView {
public:
    enum class Style { Plain = 0, Grouped = 1 };
    enum class RowAnimation { Fade = 0, Right = 1, Left = 2, Top = 3, Bottom = 4, None = 5, Middle = 6, Automatic = 100 };
    enum class ScrollPosition { None = 0, Top = 1, Middle = 2, Bottom = 3 };
    enum class SeparatorStyle { None = 0, SingleLine = 1 };
    static constexpr double kAutomaticDimension = -1;
    static constexpr double kRowAnimationDuration = 0.3;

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
    bool allowsSelection() const { return allowsSelection_; }
    void setAllowsSelection(bool v) { allowsSelection_ = v; }
    bool allowsMultipleSelection() const { return allowsMultipleSelection_; }
    void setAllowsMultipleSelection(bool v) { allowsMultipleSelection_ = v; }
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

    // --- view ----------------------------------------------------------------------------------------------------
    void layoutSubviews() override;
    void setBounds(const gfx::Rect& bounds) override;
    void touchesBegan(const TouchSet& touches, const Event& event) override;
    void touchesMoved(const TouchSet& touches, const Event& event) override;
    void touchesEnded(const TouchSet& touches, const Event& event) override;
    void touchesCancelled(const TouchSet& touches, const Event& event) override;

private:
    struct Section {
        double top = 0;
        double headerHeight = 0;
        double footerHeight = 0;
        std::vector<double> rowEnds;  // bottom edge of each row, content coordinates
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
    std::shared_ptr<View> makeHeaderFooter(int64_t section, bool header);
    void layoutHeadersFooters();
    void record(Update u);
    bool applyUpdates(std::vector<Update> updates);
    void finishUpdates(std::vector<Update> updates);
    IndexPath clampedVisible(const IndexPath& ip) const;
    std::pair<int64_t, int64_t> sectionRangeIn(double top, double bottom) const;
    std::optional<IndexPath> userTarget(const Touch& touch) const;
    void setHighlightedRow(const std::optional<IndexPath>& ip);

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
    std::map<IndexPath, std::shared_ptr<TableCell>> visible_;
    std::map<int64_t, std::shared_ptr<View>> headers_;
    std::map<int64_t, std::shared_ptr<View>> footers_;
    std::set<IndexPath> selected_;
    std::optional<IndexPath> highlighted_;
    int trackedTouch_ = -1;
    // Rows whose cells come in with an animation on the next layout (after an update).
    std::map<IndexPath, RowAnimation> appearing_;

    int updateDepth_ = 0;
    std::vector<Update> updates_;
    bool allowsSelection_ = true;
    bool allowsMultipleSelection_ = false;
    bool allowsSelectionDuringEditing_ = false;
    bool editing_ = false;
    bool inLayout_ = false;
};

}  // namespace ui
