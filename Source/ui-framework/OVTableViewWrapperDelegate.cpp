/*
 * Relays the table's delegate callbacks to the screen's own delegate, which is locked from a weak
 * pointer for the length of each call. Most callbacks translate the incoming section or path to
 * model coordinates first, and the three that answer with a path translate it back before the
 * table sees it. Estimates, highlighting, header and footer display and the end of a cell's
 * display go through untranslated. When the delegate is gone, the proxy gives a neutral answer,
 * echoes the path it was given, or falls back to the platform's default.
 */
#include "Source/ui-framework/OVTableViewWrapperDelegate.h"

#include "Source/ui-framework/OVTableViewWrapper.h"

using ui::IndexPath;

// The delegate is held weakly, so the proxy does not keep the screen's object alive. The wrapper
// is a plain pointer that must be cleared before the wrapper is destroyed.
OVTableViewWrapperDelegate::OVTableViewWrapperDelegate(std::weak_ptr<ui::TableViewDelegate> delegate,
                                                       OVTableViewWrapper* wrapper)
    : delegate_(std::move(delegate)), wrapper_(wrapper)
{
}

namespace {

// With model section 1 hidden, table section 1 becomes model section 2. Without a wrapper the path
// comes back unchanged, so the proxy keeps working after it has been detached.
IndexPath toModel(OVTableViewWrapper* wrapper, const IndexPath& p)
{
    return wrapper ? wrapper->indexPathFromTableViewIndexPath(p) : p;
}

// The way back, needed only for paths the real delegate answers with: willSelectRow,
// willDeselectRow and targetIndexPathForMove.
IndexPath toTable(OVTableViewWrapper* wrapper, const IndexPath& p)
{
    return wrapper ? wrapper->indexPathToTableViewIndexPath(p) : p;
}

// For the header and footer callbacks, which carry a bare section and no row.
int64_t sectionToModel(OVTableViewWrapper* wrapper, int64_t s)
{
    return wrapper ? wrapper->sectionFromTableViewSection(s) : s;
}

}  // namespace

std::optional<double> OVTableViewWrapperDelegate::heightForRow(TableView& table, const IndexPath& indexPath)
{
    auto real = delegate();
    // The empty optional keeps a missing delegate distinct from a height of 0. A placeholder row
    // is asked about as model row -1.
    return real ? real->heightForRow(table, toModel(wrapper_, indexPath)) : std::nullopt;
}

std::optional<double> OVTableViewWrapperDelegate::heightForHeader(TableView& table, int64_t section)
{
    auto real = delegate();
    return real ? real->heightForHeader(table, sectionToModel(wrapper_, section)) : std::nullopt;
}

std::optional<double> OVTableViewWrapperDelegate::heightForFooter(TableView& table, int64_t section)
{
    auto real = delegate();
    return real ? real->heightForFooter(table, sectionToModel(wrapper_, section)) : std::nullopt;
}

std::shared_ptr<ui::View> OVTableViewWrapperDelegate::viewForHeader(TableView& table, int64_t section)
{
    auto real = delegate();
    return real ? real->viewForHeader(table, sectionToModel(wrapper_, section)) : nullptr;
}

std::shared_ptr<ui::View> OVTableViewWrapperDelegate::viewForFooter(TableView& table, int64_t section)
{
    auto real = delegate();
    return real ? real->viewForFooter(table, sectionToModel(wrapper_, section)) : nullptr;
}

void OVTableViewWrapperDelegate::willDisplayCell(TableView& table, ui::TableCell& cell, const IndexPath& indexPath)
{
    if (auto real = delegate()) real->willDisplayCell(table, cell, toModel(wrapper_, indexPath));
}

// Has three outcomes: no delegate lets the table's own path stand, an empty answer is handed on as
// empty, and any other path is mapped back. With model row 0 hidden, table row 2 is asked about as
// row 3; if the delegate answers row 4, the table gets row 3.
std::optional<IndexPath> OVTableViewWrapperDelegate::willSelectRow(TableView& table, const IndexPath& indexPath)
{
    auto real = delegate();
    if (!real) return indexPath;
    auto answer = real->willSelectRow(table, toModel(wrapper_, indexPath));
    // Tested before mapping, since there is no path to translate when the delegate declines.
    if (!answer) return std::nullopt;
    return toTable(wrapper_, *answer);
}

void OVTableViewWrapperDelegate::didSelectRow(TableView& table, const IndexPath& indexPath)
{
    // Selecting a placeholder arrives as model row -1, so the real delegate has to check the row
    // before indexing its data with it.
    if (auto real = delegate()) real->didSelectRow(table, toModel(wrapper_, indexPath));
}

void OVTableViewWrapperDelegate::didDeselectRow(TableView& table, const IndexPath& indexPath)
{
    if (auto real = delegate()) real->didDeselectRow(table, toModel(wrapper_, indexPath));
}

void OVTableViewWrapperDelegate::accessoryButtonTapped(TableView& table, const IndexPath& indexPath)
{
    if (auto real = delegate()) real->accessoryButtonTapped(table, toModel(wrapper_, indexPath));
}

ui::TableCell::EditingStyle OVTableViewWrapperDelegate::editingStyleForRow(TableView& table, const IndexPath& indexPath)
{
    auto real = delegate();
    // The fallback names the base class explicitly, which calls the platform's version directly;
    // an unqualified call would come back into this override and never end. It gets the table's
    // path because no model is involved.
    return real ? real->editingStyleForRow(table, toModel(wrapper_, indexPath))
                : ui::TableViewDelegate::editingStyleForRow(table, indexPath);
}

bool OVTableViewWrapperDelegate::shouldIndentWhileEditing(TableView& table, const IndexPath& indexPath)
{
    // Same fallback as editingStyleForRow: the platform's default answers when no delegate is
    // left.
    auto real = delegate();
    return real ? real->shouldIndentWhileEditing(table, toModel(wrapper_, indexPath))
                : ui::TableViewDelegate::shouldIndentWhileEditing(table, indexPath);
}

std::optional<IndexPath> OVTableViewWrapperDelegate::willDeselectRow(TableView& table, const IndexPath& indexPath)
{
    auto real = delegate();
    // Follows willSelectRow: no delegate echoes the path, an empty answer stays empty, and a
    // different row is mapped back to the table.
    if (!real) return indexPath;
    auto answer = real->willDeselectRow(table, toModel(wrapper_, indexPath));
    if (!answer) return std::nullopt;
    return toTable(wrapper_, *answer);
}

std::optional<std::string> OVTableViewWrapperDelegate::titleForDeleteConfirmationButton(TableView& table,
                                                                                       const IndexPath& indexPath)
{
    auto real = delegate();
    return real ? real->titleForDeleteConfirmationButton(table, toModel(wrapper_, indexPath)) : std::nullopt;
}

void OVTableViewWrapperDelegate::willBeginEditingRow(TableView& table, const IndexPath& indexPath)
{
    if (auto real = delegate()) real->willBeginEditingRow(table, toModel(wrapper_, indexPath));
}

void OVTableViewWrapperDelegate::didEndEditingRow(TableView& table, const IndexPath& indexPath)
{
    if (auto real = delegate()) real->didEndEditingRow(table, toModel(wrapper_, indexPath));
}

std::optional<int64_t> OVTableViewWrapperDelegate::indentationLevelForRow(TableView& table, const IndexPath& indexPath)
{
    auto real = delegate();
    return real ? real->indentationLevelForRow(table, toModel(wrapper_, indexPath)) : std::nullopt;
}

bool OVTableViewWrapperDelegate::shouldShowMenuForRow(TableView& table, const IndexPath& indexPath)
{
    auto real = delegate();
    // Without a delegate the answer is no, so no menu is offered that performAction would have
    // nobody to carry out.
    return real && real->shouldShowMenuForRow(table, toModel(wrapper_, indexPath));
}

bool OVTableViewWrapperDelegate::canPerformAction(TableView& table, const std::string& action, const IndexPath& indexPath,
                                                  fnd::Object* sender)
{
    auto real = delegate();
    // Only the path is translated; the action name and the sender reach the delegate as the table
    // gave them.
    return real && real->canPerformAction(table, action, toModel(wrapper_, indexPath), sender);
}

void OVTableViewWrapperDelegate::performAction(TableView& table, const std::string& action, const IndexPath& indexPath,
                                               fnd::Object* sender)
{
    if (auto real = delegate()) real->performAction(table, action, toModel(wrapper_, indexPath), sender);
}

void OVTableViewWrapperDelegate::willBeginReorderingRow(TableView& table, const IndexPath& indexPath)
{
    if (auto real = delegate()) real->willBeginReorderingRow(table, toModel(wrapper_, indexPath));
}

void OVTableViewWrapperDelegate::didEndReorderingRow(TableView& table, const IndexPath& indexPath)
{
    if (auto real = delegate()) real->didEndReorderingRow(table, toModel(wrapper_, indexPath));
}

void OVTableViewWrapperDelegate::didCancelReorderingRow(TableView& table, const IndexPath& indexPath)
{
    if (auto real = delegate()) real->didCancelReorderingRow(table, toModel(wrapper_, indexPath));
}

IndexPath OVTableViewWrapperDelegate::targetIndexPathForMove(TableView& table, const IndexPath& from, const IndexPath& proposed)
{
    auto real = delegate();
    if (!real) return proposed;
    // Both ends go in as model paths and the answer comes back as a table path. With model section
    // 0 hidden, a move from table (0, 1) to (0, 3) is asked about as (1, 1) to (1, 3); an answer
    // of (1, 2) returns to the table as (0, 2).
    return toTable(wrapper_, real->targetIndexPathForMove(table, toModel(wrapper_, from), toModel(wrapper_, proposed)));
}

std::optional<double> OVTableViewWrapperDelegate::estimatedHeightForRow(TableView& table, const IndexPath& indexPath)
{
    auto real = delegate();
    // From here on coordinates stay the table's own. With model section 0 hidden, the delegate
    // sees section 0 for what is model section 1, and must map through the wrapper itself if it
    // needs the model's numbering.
    return real ? real->estimatedHeightForRow(table, indexPath) : std::nullopt;
}

std::optional<double> OVTableViewWrapperDelegate::estimatedHeightForHeader(TableView& table, int64_t section)
{
    auto real = delegate();
    return real ? real->estimatedHeightForHeader(table, section) : std::nullopt;
}

std::optional<double> OVTableViewWrapperDelegate::estimatedHeightForFooter(TableView& table, int64_t section)
{
    auto real = delegate();
    return real ? real->estimatedHeightForFooter(table, section) : std::nullopt;
}

void OVTableViewWrapperDelegate::willDisplayHeaderView(TableView& table, ui::View& view, int64_t section)
{
    if (auto real = delegate()) real->willDisplayHeaderView(table, view, section);
}

void OVTableViewWrapperDelegate::willDisplayFooterView(TableView& table, ui::View& view, int64_t section)
{
    if (auto real = delegate()) real->willDisplayFooterView(table, view, section);
}

void OVTableViewWrapperDelegate::didEndDisplayingHeaderView(TableView& table, ui::View& view, int64_t section)
{
    if (auto real = delegate()) real->didEndDisplayingHeaderView(table, view, section);
}

void OVTableViewWrapperDelegate::didEndDisplayingFooterView(TableView& table, ui::View& view, int64_t section)
{
    if (auto real = delegate()) real->didEndDisplayingFooterView(table, view, section);
}

void OVTableViewWrapperDelegate::didEndDisplayingCell(TableView& table, ui::TableCell& cell, const IndexPath& indexPath)
{
    // The path is the table's, while willDisplayCell passes the model's. With model row 0 hidden,
    // a cell announced as row 1 is reported here as row 0, so code that pairs the two calls should
    // go by the cell and not by the path.
    if (auto real = delegate()) real->didEndDisplayingCell(table, cell, indexPath);
}

bool OVTableViewWrapperDelegate::shouldHighlightRow(TableView& table, const IndexPath& indexPath)
{
    auto real = delegate();
    // Without a delegate the platform's own default decides, as it does for the editing style.
    return real ? real->shouldHighlightRow(table, indexPath) : ui::TableViewDelegate::shouldHighlightRow(table, indexPath);
}

void OVTableViewWrapperDelegate::didHighlightRow(TableView& table, const IndexPath& indexPath)
{
    if (auto real = delegate()) real->didHighlightRow(table, indexPath);
}

void OVTableViewWrapperDelegate::didUnhighlightRow(TableView& table, const IndexPath& indexPath)
{
    if (auto real = delegate()) real->didUnhighlightRow(table, indexPath);
}

void OVTableViewWrapperDelegate::ovTableViewRequestedReload(OVTableView& tableView)
{
    // The real delegate is held as a plain table delegate, and only an OVTableViewDelegate has
    // this callback, hence the cast. It also yields null when the delegate is gone, so one test
    // covers both cases.
    if (auto real = std::dynamic_pointer_cast<OVTableViewDelegate>(delegate())) real->ovTableViewRequestedReload(tableView);
}
