#pragma once
// An ordered list of layout actions. Lists may share action objects (assign), so that measuring
// and placing run one description.

#include "Source/ui-framework/OVLayoutAction.h"

#include "Platform/Foundation/Object.h"

#include <memory>
#include <vector>

class OVLayoutActionList : public fnd::Object {
public:
    const char* className() const override { return "OVLayoutActionList"; }
    void add(std::shared_ptr<OVLayoutAction> action);
    // Removes every occurrence of the action.
    void remove(const OVLayoutAction* action);
    void reset() { actions_.clear(); }
    // Empties this list, then appends the other list's actions (the same objects).
    void assign(const OVLayoutActionList& other);
    const std::vector<std::shared_ptr<OVLayoutAction>>& actions() const { return actions_; }

private:
    std::vector<std::shared_ptr<OVLayoutAction>> actions_;
};
