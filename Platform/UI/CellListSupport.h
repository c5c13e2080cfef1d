#pragma once
// What a table and a grid do alike with what their screen gives them: the data source and the
// delegate are held weakly, a new data source makes the list load afresh at its next layout pass,
// and the delegate is also the scroll view's delegate; a cell is made by the reuse pool's factory
// for its identifier, a cell already shown is moved rather than made again, and a cell the list
// cannot get is said on the console (the list's kind and the row or item named). Both keep their
// shown cells by index path, move one highlight between them, and clamp a scroll to a row or item
// to the scrollable range. Main-thread only.

#include "Platform/Foundation/Console.h"
#include "Platform/UI/IndexPath.h"
#include "Platform/UI/ReusePool.h"
#include "Platform/UI/ScrollView.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ui::detail {

template <class DataSource>
void replaceDataSource(ScrollView& list, std::weak_ptr<DataSource>& held, std::weak_ptr<DataSource> dataSource,
                       bool& loaded)
{
    held = std::move(dataSource);
    loaded = false;
    list.setNeedsLayout();
}

template <class Delegate>
void replaceDelegate(ScrollView& list, std::weak_ptr<Delegate>& held, const std::weak_ptr<Delegate>& delegate)
{
    held = delegate;
    list.setDelegate(std::weak_ptr<ScrollViewDelegate>(delegate.lock()));
}

// A new cell from the identifier's factory; nullptr, said, when no factory is registered for it.
// `list` is "Table" or "Collection", `place` "row" or "item".
template <class Cell>
std::shared_ptr<Cell> makeRegisteredCell(ReusePool<Cell>& pool, const std::string& reuseIdentifier, const char* list,
                                         const char* place, const IndexPath& indexPath)
{
    if (!pool.isRegistered(reuseIdentifier)) {
        fnd::Console::log(std::string(list) + ": no cell class registered for the identifier \"" + reuseIdentifier +
                          "\" (" + place + " " + indexPath.description() + ")");
        return nullptr;
    }
    return pool.make(reuseIdentifier);
}

// Whether a cell is shown at the index path; if so, it is moved to the frame.
template <class VisibleCells>
bool moveShownCell(VisibleCells& visible, const IndexPath& indexPath, const gfx::Rect& frame)
{
    auto it = visible.find(indexPath);
    if (it == visible.end()) return false;
    if (it->second->frame() != frame) it->second->setFrame(frame);
    return true;
}

// The data source's cell; when it gave none, an empty one, said.
template <class Cell>
std::shared_ptr<Cell> cellOrEmpty(std::shared_ptr<Cell> cell, const char* list, const char* place,
                                  const IndexPath& indexPath)
{
    if (!cell) {
        fnd::Console::log(std::string(list) + ": the data source gave no cell for " + place + " " +
                          indexPath.description() + "; showing an empty one");
        cell = std::make_shared<Cell>();
    }
    return cell;
}

// The shown cells, in index-path order.
template <class VisibleCells>
auto shownCells(const VisibleCells& visible)
{
    std::vector<typename VisibleCells::mapped_type> out;
    out.reserve(visible.size());
    for (auto& [ip, c] : visible) out.push_back(c);
    return out;
}

// The index paths of the shown cells, in order.
template <class VisibleCells>
std::vector<IndexPath> shownIndexPaths(const VisibleCells& visible)
{
    std::vector<IndexPath> out;
    out.reserve(visible.size());
    for (auto& [ip, c] : visible) out.push_back(ip);
    return out;
}

// The cell shown at the index path; nullptr when none is.
template <class VisibleCells>
typename VisibleCells::mapped_type shownCell(const VisibleCells& visible, const IndexPath& indexPath)
{
    auto it = visible.find(indexPath);
    return it == visible.end() ? nullptr : it->second;
}

// Where a shown cell stands; nullopt for a cell not shown.
template <class VisibleCells, class Cell>
std::optional<IndexPath> indexPathOfShownCell(const VisibleCells& visible, const Cell* cell)
{
    for (auto& [ip, c] : visible)
        if (c.get() == cell) return ip;
    return std::nullopt;
}

// Moves the one highlight to `indexPath` (nullopt: to nowhere). The old place loses it first: its
// cell, when shown, is unhighlighted and the list's delegate of that moment hears `unhighlighted`;
// then the new place's cell is highlighted and the delegate hears `highlighted`. Nothing happens
// when the highlight is already there.
template <class List, class Delegate, class VisibleCells>
void moveHighlight(List& list, std::shared_ptr<Delegate> (List::*delegate)() const,
                   void (Delegate::*unhighlighted)(List&, const IndexPath&),
                   void (Delegate::*highlighted)(List&, const IndexPath&), std::optional<IndexPath>& highlight,
                   const std::optional<IndexPath>& indexPath, const VisibleCells& visible)
{
    if (highlight == indexPath) return;
    if (highlight) {
        IndexPath old = *highlight;
        highlight.reset();
        if (auto cell = shownCell(visible, old)) cell->setHighlighted(false);
        if (auto d = (list.*delegate)()) ((*d).*unhighlighted)(list, old);
    }
    if (indexPath) {
        highlight = indexPath;
        if (auto cell = shownCell(visible, *indexPath)) cell->setHighlighted(true);
        if (auto d = (list.*delegate)()) ((*d).*highlighted)(list, *indexPath);
    }
}

// Scrolls the list so that its top edge stands at `y`, kept within the scrollable range.
inline void scrollTopTo(ScrollView& list, double y, bool animated)
{
    auto min = list.minimumContentOffset(), max = list.maximumContentOffset();
    list.setContentOffset({list.contentOffset().x, std::clamp(y, min.y, max.y)}, animated);
}

}  // namespace ui::detail
