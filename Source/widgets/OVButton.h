#pragma once
// A button whose background colour follows its control state. One colour is kept per exact state
// value (normal 0, highlighted 1, disabled 2, selected 4 and their combinations); the current
// state's colour is applied, else the normal state's, else none. There is no partial matching: a
// button that is highlighted and selected (5) uses the colour stored for 5, else the normal one.
// Colours come from code or from the stylesheet ("background-color[state: highlighted]: ...").
// The inherited plain background-colour setter does nothing on this class. Main thread only.

#include "Platform/UI/Button.h"

#include <map>
#include <memory>
#include <optional>

class OVButton : public ui::Button {
public:
    explicit OVButton(const gfx::Rect& frame = {});
    // A button built complete: clips to its bounds, as one made from an interface file does.
    static std::shared_ptr<OVButton> make(const gfx::Rect& frame = {});
    const char* className() const override { return "OVButton"; }

    // Makes the class and its "backgroundColor" style property known to the stylesheet engine;
    // runs once, whatever calls it first (every constructor does).
    static void registerStyleProperties();

    // nullopt removes the entry for that exact state.
    void setBackgroundColor(std::optional<gfx::Color> color, unsigned state);
    std::optional<gfx::Color> backgroundColorForState(unsigned state) const;
    // Applies the colour for the current state (falling back to normal; none clears the background).
    void updateBackgroundColor();

    // Switched off: only the per-state table sets the background.
    void setBackgroundColor(std::optional<gfx::Color> color) override;

    void setHighlighted(bool highlighted) override;
    void setSelected(bool selected) override;
    void setEnabled(bool enabled) override;

    // What an interface file's button runs once built: clips to its bounds.
    virtual void initialize();

private:
    std::map<unsigned, gfx::Color> backgroundColors_;
};
