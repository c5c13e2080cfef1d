#pragma once
// The one touch a scrolling list (table or collection) follows for highlighting and selecting a
// row or item, known by its identifier (-1 while it follows none). Main-thread only.

#include "Platform/UI/Responder.h"
#include "Platform/UI/ScrollView.h"
#include "Platform/UI/Touch.h"

#include <memory>

namespace ui::detail {

// The followed touch when `touches` hold it, which ends the following (`tracked` goes back to
// -1); nullptr when they do not, and the list passes them on to its scroll view.
inline std::shared_ptr<Touch> takeTrackedTouch(const TouchSet& touches, int& tracked)
{
    for (const auto& t : touches)
        if (t->identifier() == tracked) {
            tracked = -1;
            return t;
        }
    return nullptr;
}

// Touches that end: the followed one when they hold it (the list then selects); when they do not,
// the list's scroll view takes them, and nullptr.
inline std::shared_ptr<Touch> endTrackedTouch(ScrollView& list, const TouchSet& touches, const Event& event, int& tracked)
{
    auto mine = takeTrackedTouch(touches, tracked);
    if (!mine) list.ScrollView::touchesEnded(touches, event);
    return mine;
}

// Touches that are cancelled: whether they held the followed one (the list then drops its
// highlight); when they did not, the list's scroll view takes them.
inline bool cancelTrackedTouch(ScrollView& list, const TouchSet& touches, const Event& event, int& tracked)
{
    if (takeTrackedTouch(touches, tracked)) return true;
    list.ScrollView::touchesCancelled(touches, event);
    return false;
}

}  // namespace ui::detail
