#pragma once
// What a table and a grid do alike with what their screen gives them: the data source and the
// delegate are held weakly, a new data source makes the list load afresh at its next layout pass,
// and the delegate is also the scroll view's delegate; a cell is made by the reuse pool's factory
// for its identifier, a cell already shown is moved rather than made again, and a cell the list
// cannot get is said on the console (the list's kind and the row or item named). Main-thread only.

#include "Platform/Foundation/Console.h"
#include "Platform/UI/IndexPath.h"
#include "Platform/UI/ReusePool.h"
#include "Platform/UI/ScrollView.h"

#include <memory>
#include <string>
#include <utility>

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

}  // namespace ui::detail
