#pragma once
// A popover's delegate for tests: counts the questions whether it may be dismissed (answered with
// `allow`) and its dismissals.

#include "Platform/UI/Popover.h"

namespace testing_support {

class PopoverWatcher : public ui::PopoverDelegate {
public:
    bool popoverShouldDismiss(ui::Popover&) override
    {
        ++asked;
        return allow;
    }
    void popoverDidDismiss(ui::Popover&) override { ++dismissed; }
    bool allow = true;
    int asked = 0;
    int dismissed = 0;
};

}  // namespace testing_support
