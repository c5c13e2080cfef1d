/*
 * Declares the proxy that sits between a table and the screen's delegate and lets the screen work
 * in its own fixed numbering. It keeps no table state of its own, just a weak link to the real
 * delegate and a pointer to the wrapper that does the translating. Both links can be empty while
 * the table still calls in, and the overrides have an answer for either case.
 */
#pragma once
// The table's delegate in front of a screen's real one. Row and section callbacks are mapped to
// model coordinates (answered paths back to table coordinates); display, highlight and estimate
// callbacks pass on in table coordinates. Scroll-view callbacks are not forwarded: a screen that
// needs them observes the table itself.

#include "Source/ui-framework/OVTableView.h"

#include "Platform/Foundation/Object.h"

#include <memory>

// A forward declaration is enough because the class only stores a pointer; the source file
// includes the full type to call it.
class OVTableViewWrapper;

// Derives from OVTableViewDelegate and not just the platform's delegate, so that the table's
// reload request can be received here and passed on as well.
class OVTableViewWrapperDelegate : public fnd::Object, public OVTableViewDelegate {
public:
    using IndexPath = ui::IndexPath;
    using TableView = ui::TableView;

    OVTableViewWrapperDelegate(std::weak_ptr<ui::TableViewDelegate> delegate, OVTableViewWrapper* wrapper);
    const char* className() const override { return "OVTableViewWrapperDelegate"; }

    // Null once the screen's delegate has been destroyed; the returned pointer keeps it alive only
    // while the caller holds it.
    std::shared_ptr<ui::TableViewDelegate> delegate() const { return delegate_.lock(); }
    OVTableViewWrapper* wrapper() const { return wrapper_; }
    // Passing null detaches the proxy: callbacks still reach the real delegate, but with the
    // table's coordinates unchanged.
    void setWrapper(OVTableViewWrapper* wrapper) { wrapper_ = wrapper; }

    // Model coordinates.
    std::optional<double> heightForRow(TableView& table, const IndexPath& indexPath) override;
    std::optional<double> heightForHeader(TableView& table, int64_t section) override;
    std::optional<double> heightForFooter(TableView& table, int64_t section) override;
    std::shared_ptr<ui::View> viewForHeader(TableView& table, int64_t section) override;
    std::shared_ptr<ui::View> viewForFooter(TableView& table, int64_t section) override;
    void willDisplayCell(TableView& table, ui::TableCell& cell, const IndexPath& indexPath) override;
    // The answer is a table path again, or empty if the real delegate answered empty.
    std::optional<IndexPath> willSelectRow(TableView& table, const IndexPath& indexPath) override;
    void didSelectRow(TableView& table, const IndexPath& indexPath) override;
    void didDeselectRow(TableView& table, const IndexPath& indexPath) override;
    void accessoryButtonTapped(TableView& table, const IndexPath& indexPath) override;
    ui::TableCell::EditingStyle editingStyleForRow(TableView& table, const IndexPath& indexPath) override;
    bool shouldIndentWhileEditing(TableView& table, const IndexPath& indexPath) override;
    std::optional<IndexPath> willDeselectRow(TableView& table, const IndexPath& indexPath) override;
    std::optional<std::string> titleForDeleteConfirmationButton(TableView& table, const IndexPath& indexPath) override;
    void willBeginEditingRow(TableView& table, const IndexPath& indexPath) override;
    void didEndEditingRow(TableView& table, const IndexPath& indexPath) override;
    std::optional<int64_t> indentationLevelForRow(TableView& table, const IndexPath& indexPath) override;
    bool shouldShowMenuForRow(TableView& table, const IndexPath& indexPath) override;
    bool canPerformAction(TableView& table, const std::string& action, const IndexPath& indexPath, fnd::Object* sender) override;
    void performAction(TableView& table, const std::string& action, const IndexPath& indexPath, fnd::Object* sender) override;
    void willBeginReorderingRow(TableView& table, const IndexPath& indexPath) override;
    void didEndReorderingRow(TableView& table, const IndexPath& indexPath) override;
    void didCancelReorderingRow(TableView& table, const IndexPath& indexPath) override;
    // Takes and returns table paths; the real delegate sees and answers model paths.
    IndexPath targetIndexPathForMove(TableView& table, const IndexPath& from, const IndexPath& proposed) override;
    // Table coordinates.
    std::optional<double> estimatedHeightForRow(TableView& table, const IndexPath& indexPath) override;
    std::optional<double> estimatedHeightForHeader(TableView& table, int64_t section) override;
    std::optional<double> estimatedHeightForFooter(TableView& table, int64_t section) override;
    void willDisplayHeaderView(TableView& table, ui::View& view, int64_t section) override;
    void willDisplayFooterView(TableView& table, ui::View& view, int64_t section) override;
    void didEndDisplayingHeaderView(TableView& table, ui::View& view, int64_t section) override;
    void didEndDisplayingFooterView(TableView& table, ui::View& view, int64_t section) override;
    // Not symmetrical with willDisplayCell, which is translated: the same cell can be reported
    // under two different paths when something before it is hidden.
    void didEndDisplayingCell(TableView& table, ui::TableCell& cell, const IndexPath& indexPath) override;
    bool shouldHighlightRow(TableView& table, const IndexPath& indexPath) override;
    void didHighlightRow(TableView& table, const IndexPath& indexPath) override;
    void didUnhighlightRow(TableView& table, const IndexPath& indexPath) override;
    // Passed on.
    void ovTableViewRequestedReload(OVTableView& tableView) override;

private:
    // Weak, so owning the proxy never extends the life of the screen's delegate.
    std::weak_ptr<ui::TableViewDelegate> delegate_;
    // Not owned. The wrapper holds this proxy through a shared pointer, so an owning pointer back
    // would form a cycle.
    OVTableViewWrapper* wrapper_;
};
