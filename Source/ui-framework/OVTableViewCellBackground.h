#pragma once
// The background every system cell keeps behind its content, apart from the platform's
// background view; cells and their owners recognise it by its class. Its colour changes only
// while unlocked: the cell unlocks it to colour it, so that nothing else repaints it.

#include "Platform/UI/View.h"

class OVTableViewCellBackground : public ui::View {
public:
    using ui::View::View;
    const char* className() const override { return "OVTableViewCellBackground"; }

    bool unlockBackgroundColor() const { return unlockBackgroundColor_; }
    void setUnlockBackgroundColor(bool unlock) { unlockBackgroundColor_ = unlock; }
    // Ignored while locked.
    void setBackgroundColor(std::optional<gfx::Color> color) override
    {
        if (unlockBackgroundColor_) ui::View::setBackgroundColor(color);
    }

private:
    bool unlockBackgroundColor_ = false;
};
