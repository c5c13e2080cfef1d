#pragma once
// The system's table view: the platform table with counted update blocks that fix the visible
// cells' separator lines when the outermost block ends, and a delegate protocol with the
// pull-to-refresh request.

#include "Platform/UI/TableView.h"

class OVTableView;

// A cell that redraws its separator line after rows around it were inserted, deleted or reloaded.
class OVSeparatorFixingCell {
public:
    virtual ~OVSeparatorFixingCell() = default;
    virtual void ovFixSeparator() = 0;
};

class OVTableViewDelegate : public ui::TableViewDelegate {
public:
    // The user pulled the table to refresh.
    virtual void ovTableViewRequestedReload(OVTableView& tableView) { (void)tableView; }
};

class OVTableView : public ui::TableView {
public:
    explicit OVTableView(const gfx::Rect& frame = {}, Style style = Style::Plain);
    const char* className() const override { return "OVTableView"; }

    // Nested blocks are counted by the platform table; the outermost end fixes the separators.
    void beginUpdates();
    void endUpdates();
    void ovFixSeparators();
};
