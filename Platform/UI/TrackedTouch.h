#pragma once
// The one touch a scrolling list (table or collection) follows for highlighting and selecting a
// row or item, known by its identifier (-1 while it follows none). Main-thread only.

#include "Platform/UI/Responder.h"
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

}  // namespace ui::detail
