#pragma once
// What a table's and a grid's data source and delegate have alike: a list has one section unless
// its source says otherwise, a cell the source does not give (nullptr) is logged and replaced by an
// empty one, and the delegate hears of each cell just before it is shown (and is the list's scroll
// view delegate too). Each list's own protocol adds the calls named after its rows or items.
// Main-thread only.

#include "Platform/UI/IndexPath.h"
#include "Platform/UI/ScrollView.h"

#include <cstdint>

namespace ui {

template <class List>
class CellListDataSource {
public:
    virtual ~CellListDataSource() = default;
    virtual int64_t numberOfSections(List& list)
    {
        (void)list;
        return 1;
    }
};

template <class List, class Cell>
class CellListDelegate : public ScrollViewDelegate {
public:
    virtual void willDisplayCell(List& list, Cell& cell, const IndexPath& indexPath)
    {
        (void)list, (void)cell, (void)indexPath;
    }
};

}  // namespace ui
