#pragma once
// What a table and a grid keep alike about selection: whether the user may select at all and
// whether more than one at a time, the index paths selected, the one highlighted under a finger,
// and the touch that finger is (-1: none). Each list says what its rows or items do with them.
// Main-thread only.

#include "Platform/UI/IndexPath.h"
#include "Platform/UI/ScrollView.h"

#include <optional>
#include <set>

namespace ui {

class CellListView : public ScrollView {
public:
    using ScrollView::ScrollView;

    bool allowsSelection() const { return allowsSelection_; }
    void setAllowsSelection(bool v) { allowsSelection_ = v; }
    bool allowsMultipleSelection() const { return allowsMultipleSelection_; }
    void setAllowsMultipleSelection(bool v) { allowsMultipleSelection_ = v; }

protected:
    std::set<IndexPath> selected_;
    std::optional<IndexPath> highlighted_;
    int trackedTouch_ = -1;
    bool allowsSelection_ = true;
    bool allowsMultipleSelection_ = false;
};

}  // namespace ui
