/*
 * Keeps actions in the order they were added and drops null ones on entry, so code that walks the
 * list can call its elements without a check.
 */
#include "Source/ui-framework/OVLayoutActionList.h"

#include <algorithm>

void OVLayoutActionList::add(std::shared_ptr<OVLayoutAction> action)
{
    if (action) actions_.push_back(std::move(action));
}

void OVLayoutActionList::remove(const OVLayoutAction* action)
{
    actions_.erase(std::remove_if(actions_.begin(), actions_.end(), [action](const auto& a) { return a.get() == action; }),
                   actions_.end());
}

void OVLayoutActionList::assign(const OVLayoutActionList& other)
{
    if (&other == this) return;
    actions_ = other.actions_;
}
