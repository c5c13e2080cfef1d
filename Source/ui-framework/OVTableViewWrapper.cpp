/*
 * Lets callers go on using their own section and row numbers while some sections and rows are
 * hidden from the table and empty sections may show a placeholder row. Proxies take the place of
 * the table's delegate and data source and hold a pointer back to the wrapper. Sets of marks
 * record what is hidden and where a placeholder shows; the mapping methods derive table positions
 * from them, and edits, look-ups and selection all go through that mapping. The order of marking
 * and mapping therefore matters: what leaves the table is mapped before it is marked, what enters
 * it afterwards.
 */
#include "Source/ui-framework/OVTableViewWrapper.h"

#include "Source/ui-framework/OVTableViewWrapperDataSource.h"
#include "Source/ui-framework/OVTableViewWrapperDelegate.h"

#include <map>

using IndexPath = ui::IndexPath;

OVTableViewWrapper::OVTableViewWrapper(std::shared_ptr<OVTableView> tableView) : tableView_(std::move(tableView))
{
    // The table's present delegate and data source are read before the proxies replace them; the
    // other way round, a proxy would be handed itself. The table pointer must not be null.
    delegate_ = std::make_shared<OVTableViewWrapperDelegate>(tableView_->tableDelegate(), this);
    tableView_->setDelegate(delegate_);
    dataSource_ = std::make_shared<OVTableViewWrapperDataSource>(tableView_->dataSource(), this);
    tableView_->setDataSource(dataSource_);
}

OVTableViewWrapper::~OVTableViewWrapper()
{
    // A proxy someone else still holds must not reach back into a wrapper that is gone.
    delegate_->setWrapper(nullptr);
    dataSource_->setWrapper(nullptr);
}

// --- marks ---------------------------------------------------------------------------------------

void OVTableViewWrapper::setHidden(bool hidden, int64_t section)
{
    // Changes the mark alone and leaves the table untouched; hideSections and showSections also
    // update the table.
    if (hidden) hiddenSections_.insert(section);
    else hiddenSections_.erase(section);
}

void OVTableViewWrapper::setHidden(bool hidden, const IndexPath& indexPath)
{
    if (hidden) {
        hiddenRows_.insert(indexPath);
        // A summary of hiddenRows_ that lets the mapping skip sections without hidden rows. Both
        // sets must change together.
        sectionsWithHiddenRows_.insert(indexPath.section);
        return;
    }
    hiddenRows_.erase(indexPath);
    // Finds the section's first remaining hidden row. With (2,1), (2,4) and (5,0) hidden, showing
    // (2,1) finds (2,4) and keeps section 2 in the summary; showing (2,4) next finds (5,0) and
    // drops it.
    auto it = hiddenRows_.lower_bound(IndexPath{indexPath.section, INT64_MIN});
    if (it == hiddenRows_.end() || it->section != indexPath.section) sectionsWithHiddenRows_.erase(indexPath.section);
}

void OVTableViewWrapper::setAllowPlaceholder(bool allow, int64_t section)
{
    // This is permission only; sectionsWithPlaceholder_ records which sections show a placeholder
    // now.
    if (allow) sectionsWithAllowedPlaceholder_.insert(section);
    else sectionsWithAllowedPlaceholder_.erase(section);
}

int64_t OVTableViewWrapper::numberOfSections()
{
    // Adds the hidden sections back to the proxy's count: 3 reported with 2 hidden gives 5.
    return dataSource_->numberOfSections(*tableView_) + static_cast<int64_t>(hiddenSections_.size());
}

void OVTableViewWrapper::markPlaceholder(int64_t section, bool shows)
{
    if (shows) sectionsWithPlaceholder_.insert(section);
    else sectionsWithPlaceholder_.erase(section);
}

int64_t OVTableViewWrapper::hiddenRowsBelow(int64_t section, int64_t below) const
{
    // Counts hidden rows from 0 up to but not including `below`, so a hidden row doesn't count
    // itself.
    auto from = hiddenRows_.lower_bound(IndexPath{section, 0});
    auto to = hiddenRows_.lower_bound(IndexPath{section, below});
    return std::distance(from, to);
}

// --- mapping -------------------------------------------------------------------------------------

int64_t OVTableViewWrapper::sectionToTableViewSection(int64_t section) const
{
    if (section <= 0) return section;
    // Subtracts the hidden sections before this one: with 1 and 3 hidden, section 4 becomes 2.
    // Hidden section 3 also gives 2, the place of its next visible neighbour, which is why the set
    // mapping leaves hidden sections out.
    return section - std::distance(hiddenSections_.begin(), hiddenSections_.lower_bound(section));
}

int64_t OVTableViewWrapper::sectionFromTableViewSection(int64_t section) const
{
    if (section < 0) return section;
    // Walks up from 0 and moves the answer on by one for each hidden section met, the bound
    // growing with it. With 1 and 3 hidden, table section 2 goes to 3 at s = 1 and to 4 at s = 3.
    int64_t candidate = section;
    for (int64_t s = 0; s <= candidate; ++s)
        if (hiddenSections_.count(s)) ++candidate;
    return candidate;
}

IndexPath OVTableViewWrapper::indexPathToTableViewIndexPath(const IndexPath& indexPath) const
{
    int64_t row = indexPath.row;
    // Row -1 stands for the placeholder: it becomes table row 0 while one shows and otherwise
    // stays -1.
    if (row == -1) {
        if (sectionsWithPlaceholder_.count(indexPath.section)) row = 0;
    } else if (row > 0 && sectionsWithHiddenRows_.count(indexPath.section)) {
        // With rows 1 and 3 hidden, row 5 becomes table row 3.
        row -= hiddenRowsBelow(indexPath.section, row);
    }
    return {sectionToTableViewSection(indexPath.section), row};
}

std::optional<IndexPath> OVTableViewWrapper::indexPathToTableViewIndexPath(const std::optional<IndexPath>& indexPath) const
{
    if (!indexPath) return std::nullopt;
    return indexPathToTableViewIndexPath(*indexPath);
}

IndexPath OVTableViewWrapper::indexPathFromTableViewIndexPath(const IndexPath& indexPath) const
{
    // The section is mapped first because the row marks are keyed by the caller's section numbers,
    // not the table's.
    int64_t section = sectionFromTableViewSection(indexPath.section);
    int64_t row = indexPath.row;
    if (row >= 0 && sectionsWithHiddenRows_.count(section)) {
        // The same growing walk as for sections: with rows 1 and 3 hidden, table row 3 becomes 4
        // at r = 1 and 5 at r = 3.
        for (int64_t r = 0; r <= row; ++r)
            if (hiddenRows_.count(IndexPath{section, r})) ++row;
    }
    // Turns the placeholder's table row into -1, so that callers can tell it from their own row 0.
    if (row == 0 && sectionsWithPlaceholder_.count(section)) row = -1;
    return {section, row};
}

std::optional<IndexPath> OVTableViewWrapper::indexPathFromTableViewIndexPath(const std::optional<IndexPath>& indexPath) const
{
    // Lets a look-up that found nothing pass through as empty.
    if (!indexPath) return std::nullopt;
    return indexPathFromTableViewIndexPath(*indexPath);
}

OVTableViewWrapper::Sections OVTableViewWrapper::sectionsToTableViewSections(const Sections& sections) const
{
    Sections mapped;
    for (int64_t s : sections)
        if (!isSectionHidden(s)) mapped.insert(sectionToTableViewSection(s));
    return mapped;
}

std::vector<IndexPath> OVTableViewWrapper::indexPathsToTableViewIndexPaths(const std::vector<IndexPath>& indexPaths) const
{
    std::vector<IndexPath> mapped;
    // Hidden rows have no place in the table and are dropped, so the result can be shorter than
    // the input.
    for (auto& p : indexPaths)
        if (!isRowHiddenAtIndexPath(p)) mapped.push_back(indexPathToTableViewIndexPath(p));
    return mapped;
}

std::vector<IndexPath> OVTableViewWrapper::indexPathsFromTableViewIndexPaths(const std::vector<IndexPath>& indexPaths) const
{
    std::vector<IndexPath> mapped;
    mapped.reserve(indexPaths.size());
    // One result for each input, in the same order; a placeholder comes out as row -1.
    for (auto& p : indexPaths) mapped.push_back(indexPathFromTableViewIndexPath(p));
    return mapped;
}

// --- sections ------------------------------------------------------------------------------------

void OVTableViewWrapper::insertSections(const Sections& sections, RowAnimation animation)
{
    tableView_->insertSections(sectionsToTableViewSections(sections), animation);
}

void OVTableViewWrapper::deleteSections(const Sections& sections, RowAnimation animation)
{
    tableView_->deleteSections(sectionsToTableViewSections(sections), animation);
}

void OVTableViewWrapper::reloadSections(const Sections& sections, RowAnimation animation)
{
    tableView_->reloadSections(sectionsToTableViewSections(sections), animation);
}

void OVTableViewWrapper::moveSection(int64_t section, int64_t newSection)
{
    tableView_->moveSection(sectionToTableViewSection(section), sectionToTableViewSection(newSection));
}

void OVTableViewWrapper::hideSection(int64_t section, RowAnimation animation)
{
    hideSections({section}, animation);
}

void OVTableViewWrapper::hideSections(const Sections& sections, RowAnimation animation)
{
    // Mapped while still shown.
    Sections table = sectionsToTableViewSections(sections);
    // Marking first would make the mapping skip these sections, and nothing would be deleted.
    // Sections hidden earlier are already absent from the mapped set.
    for (int64_t s : sections) hiddenSections_.insert(s);
    if (!table.empty()) tableView_->deleteSections(table, animation);
}

void OVTableViewWrapper::showSection(int64_t section, RowAnimation animation)
{
    showSections({section}, animation);
}

void OVTableViewWrapper::showSections(const Sections& sections, RowAnimation animation)
{
    Sections shown;
    // erase returns 0 for a section that wasn't hidden, so only those that really reappear are
    // inserted.
    for (int64_t s : sections)
        if (hiddenSections_.erase(s)) shown.insert(s);
    // Mapped after all the marks are gone, as insert positions count the sections shown together:
    // with 1, 2 and 3 hidden, showing 1 and 3 inserts at 1 and 2.
    if (!shown.empty()) tableView_->insertSections(sectionsToTableViewSections(shown), animation);
}

// --- rows ----------------------------------------------------------------------------------------

void OVTableViewWrapper::checkInsertPathForPlaceholders(const std::vector<IndexPath>& indexPaths, RowAnimation animation)
{
    for (auto& p : indexPaths) {
        if (!sectionsWithPlaceholder_.count(p.section)) continue;
        // Must run inside the caller's update block, so that the placeholder goes in the same step
        // as the new rows arrive.
        tableView_->deleteRows({indexPathToTableViewIndexPath(IndexPath{p.section, 0})}, animation);
        // Clearing the mark also makes further paths in the same section pass the test above, so
        // the placeholder is deleted once.
        markPlaceholder(p.section, false);
    }
}

OVTableViewWrapper::Sections OVTableViewWrapper::checkDeletePathForPlaceholders(const std::vector<IndexPath>& indexPaths)
{
    std::map<int64_t, int64_t> perSection;
    for (auto& p : indexPaths)
        if (isPlaceholderAllowedForSection(p.section)) ++perSection[p.section];
    Sections needing;
    // A section needs a placeholder when the paths cover every row the table shows there: 3 paths
    // against 3 rows. This has to run before those rows are deleted.
    for (auto [section, count] : perSection)
        if (count == tableView_->numberOfRowsInSection(sectionToTableViewSection(section))) needing.insert(section);
    return needing;
}

void OVTableViewWrapper::insertPlaceholdersToSections(const Sections& sections, RowAnimation animation)
{
    for (int64_t s : sections) {
        // Marked before the insertion, so that table row 0 already maps to -1 if the table asks
        // about it.
        markPlaceholder(s, true);
        tableView_->insertRows({IndexPath{sectionToTableViewSection(s), 0}}, animation);
    }
}

void OVTableViewWrapper::insertRowsAtIndexPaths(const std::vector<IndexPath>& indexPaths, RowAnimation animation)
{
    // Removing the placeholder and adding the rows form one block, because the row counts agree
    // only once both are done.
    tableView_->beginUpdates();
    checkInsertPathForPlaceholders(indexPaths, animation);
    tableView_->insertRows(indexPathsToTableViewIndexPaths(indexPaths), animation);
    tableView_->endUpdates();
    tableView_->ovFixSeparators();
}

void OVTableViewWrapper::deleteRowsAtIndexPaths(const std::vector<IndexPath>& indexPaths, RowAnimation animation)
{
    tableView_->beginUpdates();
    // Worked out while the table still has the rows; the placeholders themselves go in after the
    // deletion.
    Sections needing = checkDeletePathForPlaceholders(indexPaths);
    tableView_->deleteRows(indexPathsToTableViewIndexPaths(indexPaths), animation);
    insertPlaceholdersToSections(needing, animation);
    tableView_->endUpdates();
    tableView_->ovFixSeparators();
}

void OVTableViewWrapper::reloadRowsAtIndexPaths(const std::vector<IndexPath>& indexPaths, RowAnimation animation)
{
    tableView_->reloadRows(indexPathsToTableViewIndexPaths(indexPaths), animation);
    tableView_->ovFixSeparators();
}

void OVTableViewWrapper::showRowsAtIndexPaths(const std::vector<IndexPath>& indexPaths, RowAnimation animation)
{
    // Unmarked first, since the mapping drops hidden rows and insert positions count the rows
    // shown together. With 1 and 3 hidden, showing 3 alone inserts table row 2. Pass only rows
    // hidden now: nothing here filters out the others.
    for (auto& p : indexPaths) setHidden(false, p);
    tableView_->insertRows(indexPathsToTableViewIndexPaths(indexPaths), animation);
    tableView_->ovFixSeparators();
}

void OVTableViewWrapper::hideRowsAtIndexPaths(const std::vector<IndexPath>& indexPaths, RowAnimation animation)
{
    // Mapped before marking, the reverse of showing: rows marked hidden would drop out of the list
    // and stay in the table.
    auto table = indexPathsToTableViewIndexPaths(indexPaths);
    for (auto& p : indexPaths) setHidden(true, p);
    tableView_->deleteRows(table, animation);
    tableView_->ovFixSeparators();
}

void OVTableViewWrapper::moveRowAtIndexPath(const IndexPath& indexPath, const IndexPath& newIndexPath)
{
    // Taken before any mark changes, so it names the row where the table has it now.
    IndexPath from = indexPathToTableViewIndexPath(indexPath);
    bool otherSection = indexPath.section != newIndexPath.section;
    // A move within one section leaves its row count alone, so placeholders matter only between
    // sections.
    bool targetShowedPlaceholder = otherSection && sectionsWithPlaceholder_.count(newIndexPath.section);
    // The target section is about to hold a real row, and with the mark left on, its table row 0
    // would still map back to -1.
    if (targetShowedPlaceholder) markPlaceholder(newIndexPath.section, false);
    IndexPath to = indexPathToTableViewIndexPath(newIndexPath);
    // One block, so the table checks the counts once, after the placeholders are swapped too.
    tableView_->beginUpdates();
    tableView_->moveRow(from, to);
    if (otherSection && isPlaceholderAllowedForSection(indexPath.section)) {
        auto real = dataSource_->dataSource();
        // Asks the wrapped data source, which must already reflect the move: a count of 0 means
        // the moved row was the last one.
        if (real && real->numberOfRows(*tableView_, indexPath.section) == 0) {
            markPlaceholder(indexPath.section, true);
            // The last row sat at table row 0, so `from` is also the placeholder's place.
            tableView_->insertRows({from}, RowAnimation::None);
        }
    }
    // Deletions name rows as they were before the block: the placeholder was the section's row 0.
    if (targetShowedPlaceholder) tableView_->deleteRows({IndexPath{to.section, 0}}, RowAnimation::None);
    tableView_->endUpdates();
    tableView_->ovFixSeparators();
}

// --- look-ups and selection ------------------------------------------------------------------------

std::optional<IndexPath> OVTableViewWrapper::indexPathForRowAtPoint(gfx::Point point) const
{
    // The table answers in its own numbering; this look-up and those below translate the result
    // back for the caller.
    return indexPathFromTableViewIndexPath(tableView_->indexPathForRowAtPoint(point));
}

std::optional<IndexPath> OVTableViewWrapper::indexPathForCell(const ui::TableCell* cell) const
{
    return indexPathFromTableViewIndexPath(tableView_->indexPathForCell(cell));
}

std::vector<IndexPath> OVTableViewWrapper::indexPathsForRowsInRect(const gfx::Rect& rect) const
{
    return indexPathsFromTableViewIndexPaths(tableView_->indexPathsForRowsInRect(rect));
}

std::vector<IndexPath> OVTableViewWrapper::indexPathsForVisibleRows() const
{
    return indexPathsFromTableViewIndexPaths(tableView_->indexPathsForVisibleRows());
}

std::optional<IndexPath> OVTableViewWrapper::indexPathForSelectedRow() const
{
    return indexPathFromTableViewIndexPath(tableView_->indexPathForSelectedRow());
}

std::vector<IndexPath> OVTableViewWrapper::indexPathsForSelectedRows() const
{
    return indexPathsFromTableViewIndexPaths(tableView_->indexPathsForSelectedRows());
}

std::shared_ptr<ui::TableCell> OVTableViewWrapper::cellForRowAtIndexPath(const IndexPath& indexPath) const
{
    return tableView_->cellForRow(indexPathToTableViewIndexPath(indexPath));
}

void OVTableViewWrapper::selectRowAtIndexPath(const IndexPath& indexPath, bool animated, ui::TableView::ScrollPosition position)
{
    // A hidden row maps to the place of the next visible one: with row 1 hidden, rows 1 and 2 both
    // give table row 1. Without this check the neighbour would be selected.
    if (isRowHiddenAtIndexPath(indexPath)) return;
    tableView_->selectRow(indexPathToTableViewIndexPath(indexPath), animated, position);
}

void OVTableViewWrapper::deselectRowAtIndexPath(const IndexPath& indexPath, bool animated)
{
    // The same guard keeps a hidden row from deselecting its visible neighbour.
    if (isRowHiddenAtIndexPath(indexPath)) return;
    tableView_->deselectRow(indexPathToTableViewIndexPath(indexPath), animated);
}
