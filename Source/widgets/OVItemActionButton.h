#pragma once
// The button of an item row's actions: its title in the bold system font of 15 points with a
// shadow one point above. Main thread only.

#include "Platform/UI/Button.h"

#include <memory>

class OVItemActionButton : public ui::Button {
public:
    static constexpr double kTitleFontSize = 15;

    // A button built complete, its title label styled (the label is made once the button is owned).
    static std::shared_ptr<OVItemActionButton> make(const gfx::Rect& frame = {});
    explicit OVItemActionButton(const gfx::Rect& frame = {});
    const char* className() const override { return "OVItemActionButton"; }

    // What make runs once the button exists: the title label's font and shadow offset.
    void initialize();
};
