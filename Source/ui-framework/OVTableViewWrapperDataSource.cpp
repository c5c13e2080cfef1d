/*
 * Answers the table's data queries from the screen's own data source as if hidden sections and
 * rows did not exist. Callbacks lock the weakly held source, turn incoming sections and paths into
 * model coordinates through the wrapper, and forward. Section and row counts are corrected for
 * what is hidden, and counting rows also tells the wrapper whether a section now shows its
 * placeholder. Once the source is gone the answers are empty or neutral; once the wrapper is gone
 * coordinates pass through unmapped.
 */
#include "Source/ui-framework/OVTableViewWrapperDataSource.h"

#include "Source/ui-framework/OVTableViewWrapper.h"

#include "Platform/Foundation/Console.h"

using ui::IndexPath;

OVTableViewWrapperDataSource::OVTableViewWrapperDataSource(std::weak_ptr<ui::TableViewDataSource> dataSource,
                                                           OVTableViewWrapper* wrapper)
    : dataSource_(std::move(dataSource)), wrapper_(wrapper)
{
}

int64_t OVTableViewWrapperDataSource::numberOfSections(ui::TableView& table)
{
    auto real = dataSource();
    if (!real) return 0;
    int64_t count = real->numberOfSections(table);
    // A null wrapper means no marks to apply, so the source's count stands.
    if (count <= 0 || !wrapper_) return count;
    int64_t hiddenBelow = 0;
    // Only marks inside the source's range are subtracted: with 5 sections and marks on 1, 3 and
    // 7, the answer is 5 - 2 = 3.
    for (int64_t s = 0; s < count; ++s)
        if (wrapper_->isSectionHidden(s)) ++hiddenBelow;
    return count - hiddenBelow;
}

int64_t OVTableViewWrapperDataSource::numberOfRows(ui::TableView& table, int64_t section)
{
    auto real = dataSource();
    if (!real) return 0;
    if (!wrapper_) return real->numberOfRows(table, section);
    int64_t s = wrapper_->sectionFromTableViewSection(section);
    int64_t n = real->numberOfRows(table, s);
    // The placeholder depends on the source's own count, before hidden rows are taken off: 3 rows
    // that are all hidden give 0 rows, not a placeholder.
    if (wrapper_->isPlaceholderAllowedForSection(s)) {
        // Called for both outcomes, so a section that has gained its first row is also reported as
        // no longer showing a placeholder.
        wrapper_->markPlaceholder(s, n == 0);
        if (n == 0) return 1;
    }
    // With n = 5 and rows 1 and 3 hidden, the table is told 3. The set look-up spares sections
    // without hidden rows the counting.
    if (n > 0 && wrapper_->sectionsWithHiddenRows().count(s)) return n - wrapper_->hiddenRowsBelow(s, n);
    return n;
}

std::shared_ptr<ui::TableCell> OVTableViewWrapperDataSource::cellForRow(ui::TableView& table, const IndexPath& indexPath)
{
    auto real = dataSource();
    if (!real) return std::make_shared<ui::TableCell>();
    // For a placeholder this is model row -1, so the source must be ready to supply a cell for
    // that row.
    IndexPath path = wrapper_ ? wrapper_->indexPathFromTableViewIndexPath(indexPath) : indexPath;
    auto cell = real->cellForRow(table, path);
    if (cell) return cell;
    fnd::Console::log("DataSource returned empty cell for indexPath: " + path.description());
    // A second answer is used when there is one; the table must never be handed no cell.
    cell = real->cellForRow(table, path);
    return cell ? cell : std::make_shared<ui::TableCell>();
}

std::optional<std::string> OVTableViewWrapperDataSource::titleForHeader(ui::TableView& table, int64_t section)
{
    auto real = dataSource();
    if (!real) return std::nullopt;
    return real->titleForHeader(table, wrapper_ ? wrapper_->sectionFromTableViewSection(section) : section);
}

std::optional<std::string> OVTableViewWrapperDataSource::titleForFooter(ui::TableView& table, int64_t section)
{
    auto real = dataSource();
    if (!real) return std::nullopt;
    return real->titleForFooter(table, wrapper_ ? wrapper_->sectionFromTableViewSection(section) : section);
}

bool OVTableViewWrapperDataSource::canEditRow(ui::TableView& table, const IndexPath& indexPath)
{
    auto real = dataSource();
    if (!real) return false;
    return real->canEditRow(table, wrapper_ ? wrapper_->indexPathFromTableViewIndexPath(indexPath) : indexPath);
}

void OVTableViewWrapperDataSource::commitEditingStyle(ui::TableView& table, ui::TableCell::EditingStyle style,
                                                      const IndexPath& indexPath)
{
    if (auto real = dataSource())
        real->commitEditingStyle(table, style, wrapper_ ? wrapper_->indexPathFromTableViewIndexPath(indexPath) : indexPath);
}

bool OVTableViewWrapperDataSource::canMoveRow(ui::TableView& table, const IndexPath& indexPath)
{
    auto real = dataSource();
    if (!real) return false;
    return real->canMoveRow(table, wrapper_ ? wrapper_->indexPathFromTableViewIndexPath(indexPath) : indexPath);
}

void OVTableViewWrapperDataSource::moveRow(ui::TableView& table, const IndexPath& from, const IndexPath& to)
{
    auto real = dataSource();
    if (!real) return;
    if (!wrapper_) return real->moveRow(table, from, to);
    real->moveRow(table, wrapper_->indexPathFromTableViewIndexPath(from), wrapper_->indexPathFromTableViewIndexPath(to));
}

std::vector<std::string> OVTableViewWrapperDataSource::sectionIndexTitles(ui::TableView& table)
{
    auto real = dataSource();
    return real ? real->sectionIndexTitles(table) : std::vector<std::string>{};
}

int64_t OVTableViewWrapperDataSource::sectionForSectionIndexTitle(ui::TableView& table, const std::string& title, int64_t index)
{
    auto real = dataSource();
    if (!real) return index;
    // The index is a position in the title list, not a section, so it goes in unmapped; the answer
    // is a model section and has to be mapped for the table.
    int64_t section = real->sectionForSectionIndexTitle(table, title, index);
    return wrapper_ ? wrapper_->sectionToTableViewSection(section) : section;
}
