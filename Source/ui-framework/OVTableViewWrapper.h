#pragma once
// Keeps a screen's fixed model index space over a table whose sections and rows come and go.
// Two proxies stand between the table and the screen's real data source and delegate and
// translate every section and index path between table coordinates (what the table sees) and
// model coordinates (what the screen uses). An empty section that allows a placeholder shows one
// row, model row -1, table row 0. Screens send updates, selection and look-ups here, in model
// coordinates. Main thread only.

#include "Source/ui-framework/OVTableView.h"

#include "Platform/Foundation/Object.h"

#include <memory>
#include <optional>
#include <set>
#include <vector>

class OVTableViewWrapperDataSource;
class OVTableViewWrapperDelegate;

class OVTableViewWrapper : public fnd::Object {
public:
    using RowAnimation = ui::TableView::RowAnimation;
    using IndexPath = ui::IndexPath;
    using Sections = std::set<int64_t>;

    // Wraps the table's current delegate and data source and installs the proxies in their place:
    // the screen sets its own on the table first.
    explicit OVTableViewWrapper(std::shared_ptr<OVTableView> tableView);
    ~OVTableViewWrapper() override;
    const char* className() const override { return "OVTableViewWrapper"; }

    const std::shared_ptr<OVTableView>& tableView() const { return tableView_; }
    const std::shared_ptr<OVTableViewWrapperDelegate>& delegate() const { return delegate_; }
    const std::shared_ptr<OVTableViewWrapperDataSource>& dataSource() const { return dataSource_; }

    // --- marks (change no table rows) ---
    void setHidden(bool hidden, int64_t section);
    bool isSectionHidden(int64_t section) const { return hiddenSections_.count(section) != 0; }
    void setHidden(bool hidden, const IndexPath& indexPath);
    bool isRowHiddenAtIndexPath(const IndexPath& indexPath) const { return hiddenRows_.count(indexPath) != 0; }
    void setAllowPlaceholder(bool allow, int64_t section);
    bool isPlaceholderAllowedForSection(int64_t section) const { return sectionsWithAllowedPlaceholder_.count(section) != 0; }
    const Sections& sectionsWithHiddenRows() const { return sectionsWithHiddenRows_; }
    const Sections& sectionsWithAllowedPlaceholder() const { return sectionsWithAllowedPlaceholder_; }
    const Sections& sectionsWithPlaceholder() const { return sectionsWithPlaceholder_; }
    // The model's section count: the table's (the proxy's) count plus the hidden sections.
    int64_t numberOfSections();

    // --- mapping ---
    int64_t sectionToTableViewSection(int64_t section) const;
    int64_t sectionFromTableViewSection(int64_t section) const;
    IndexPath indexPathToTableViewIndexPath(const IndexPath& indexPath) const;
    std::optional<IndexPath> indexPathToTableViewIndexPath(const std::optional<IndexPath>& indexPath) const;
    IndexPath indexPathFromTableViewIndexPath(const IndexPath& indexPath) const;
    std::optional<IndexPath> indexPathFromTableViewIndexPath(const std::optional<IndexPath>& indexPath) const;
    // Hidden sections are dropped.
    Sections sectionsToTableViewSections(const Sections& sections) const;
    // Hidden rows are dropped.
    std::vector<IndexPath> indexPathsToTableViewIndexPaths(const std::vector<IndexPath>& indexPaths) const;
    std::vector<IndexPath> indexPathsFromTableViewIndexPaths(const std::vector<IndexPath>& indexPaths) const;

    // --- table updates, in model coordinates ---
    void insertSections(const Sections& sections, RowAnimation animation);
    void deleteSections(const Sections& sections, RowAnimation animation);
    void reloadSections(const Sections& sections, RowAnimation animation);
    void moveSection(int64_t section, int64_t newSection);
    void hideSection(int64_t section, RowAnimation animation);
    void hideSections(const Sections& sections, RowAnimation animation);
    void showSection(int64_t section, RowAnimation animation);
    void showSections(const Sections& sections, RowAnimation animation);
    // Each in one table update that also swaps placeholders in and out.
    void insertRowsAtIndexPaths(const std::vector<IndexPath>& indexPaths, RowAnimation animation);
    void deleteRowsAtIndexPaths(const std::vector<IndexPath>& indexPaths, RowAnimation animation);
    void reloadRowsAtIndexPaths(const std::vector<IndexPath>& indexPaths, RowAnimation animation);
    void showRowsAtIndexPaths(const std::vector<IndexPath>& indexPaths, RowAnimation animation);
    void hideRowsAtIndexPaths(const std::vector<IndexPath>& indexPaths, RowAnimation animation);
    void moveRowAtIndexPath(const IndexPath& indexPath, const IndexPath& newIndexPath);

    // The placeholder steps of inserting and deleting rows.
    void checkInsertPathForPlaceholders(const std::vector<IndexPath>& indexPaths, RowAnimation animation);
    Sections checkDeletePathForPlaceholders(const std::vector<IndexPath>& indexPaths);
    void insertPlaceholdersToSections(const Sections& sections, RowAnimation animation);

    // --- look-ups and selection, in model coordinates ---
    std::optional<IndexPath> indexPathForRowAtPoint(gfx::Point point) const;
    std::optional<IndexPath> indexPathForCell(const ui::TableCell* cell) const;
    std::vector<IndexPath> indexPathsForRowsInRect(const gfx::Rect& rect) const;
    std::vector<IndexPath> indexPathsForVisibleRows() const;
    std::optional<IndexPath> indexPathForSelectedRow() const;
    std::vector<IndexPath> indexPathsForSelectedRows() const;
    std::shared_ptr<ui::TableCell> cellForRowAtIndexPath(const IndexPath& indexPath) const;
    // Nothing happens for a hidden row.
    void selectRowAtIndexPath(const IndexPath& indexPath, bool animated, ui::TableView::ScrollPosition position);
    void deselectRowAtIndexPath(const IndexPath& indexPath, bool animated);

private:
    friend class OVTableViewWrapperDataSource;
    void markPlaceholder(int64_t section, bool shows);
    // Hidden rows of the model section among rows 0 to below.
    int64_t hiddenRowsBelow(int64_t section, int64_t below) const;

    Sections hiddenSections_;
    Sections sectionsWithHiddenRows_;
    std::set<IndexPath> hiddenRows_;
    std::shared_ptr<OVTableViewWrapperDelegate> delegate_;
    std::shared_ptr<OVTableViewWrapperDataSource> dataSource_;
    std::shared_ptr<OVTableView> tableView_;
    Sections sectionsWithAllowedPlaceholder_;
    Sections sectionsWithPlaceholder_;
};
