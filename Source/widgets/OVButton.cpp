/*
 * Keeps a table of background colours by control state and hands the matching one to the base
 * button. The table is filled through the two-argument setter, either from code or from the style
 * property registered here. Each of the three state setters lets the base class change the state
 * first and then applies the colour again.
 */
#include "Source/widgets/OVButton.h"

#include "Platform/UI/Styler.h"
#include "Source/core/OVStyleClasses.h"

#include <mutex>

void OVButton::registerStyleProperties()
{
    static std::once_flag once;
    std::call_once(once, [] {
        using ui::style::PropertyValue;
        using ui::style::SetterArguments;
        // The stylesheet names the application's classes beside this one; all are known before
        // the sheet is read, or it is refused whole.
        ovRegisterStyleClasses();
        ui::style::registerTypedProperty<OVButton>(
            "OVButton", "backgroundColor", [](OVButton& button, const PropertyValue& v, const SetterArguments& a) {
                auto color = v.color();
                // A value that is not a colour leaves the table as it was; it does not remove an
                // entry.
                if (!color) return;
                // The engine reads the state's name ("normal", "highlighted", "disabled",
                // "selected") or a number; a state it cannot read leaves the button alone.
                unsigned state = ui::Control::StateNormal;
                if (a.has("state")) {
                    auto n = a.number("state");
                    // The cast to unsigned and back refuses fractions: 1.5 becomes 1 and no longer
                    // matches. The range is tested before it because converting a negative or too
                    // large double to unsigned is undefined.
                    if (!n || *n < 0 || *n > 0xFFFF || *n != static_cast<double>(static_cast<unsigned>(*n))) return;
                    state = static_cast<unsigned>(*n);
                }
                button.setBackgroundColor(*color, state);
            });
    });
}

OVButton::OVButton(const gfx::Rect& frame) : ui::Button(frame, Type::Custom) { registerStyleProperties(); }

std::shared_ptr<OVButton> OVButton::make(const gfx::Rect& frame)
{
    auto button = std::make_shared<OVButton>(frame);
    button->initialize();
    return button;
}

void OVButton::initialize() { setClipsToBounds(true); }

void OVButton::setBackgroundColor(std::optional<gfx::Color> color, unsigned state)
{
    if (color)
        backgroundColors_[state] = *color;
    else
        backgroundColors_.erase(state);
    // Applied at once, since the changed entry may be the one on show, either for the current
    // state or as the normal fallback.
    updateBackgroundColor();
}

std::optional<gfx::Color> OVButton::backgroundColorForState(unsigned state) const
{
    auto it = backgroundColors_.find(state);
    if (it == backgroundColors_.end()) return std::nullopt;
    return it->second;
}

void OVButton::updateBackgroundColor()
{
    std::optional<gfx::Color> color = backgroundColorForState(state());
    if (!color) color = backgroundColorForState(StateNormal);
    // The qualified call is needed: the one-argument setter of this class drops its value, so the
    // colour would never reach the base.
    ui::Button::setBackgroundColor(color);
}

void OVButton::setBackgroundColor(std::optional<gfx::Color> color) { (void)color; }

void OVButton::setHighlighted(bool highlighted)
{
    // The base call comes first because updateBackgroundColor reads state(), which must already
    // hold the new flag.
    ui::Button::setHighlighted(highlighted);
    updateBackgroundColor();
}

void OVButton::setSelected(bool selected)
{
    ui::Button::setSelected(selected);
    updateBackgroundColor();
}

void OVButton::setEnabled(bool enabled)
{
    ui::Button::setEnabled(enabled);
    updateBackgroundColor();
}
