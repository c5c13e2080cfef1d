#pragma once
// Shared pieces of the standard controls' flat drawing: the greys they use, text placed in a
// rectangle, round-capped strokes, and the dimming of a disabled control. Each control's
// drawRect calls these on the current context (the backing store the renderer gave it).

#include "Platform/Graphics/Color.h"
#include "Platform/Graphics/Font.h"
#include "Platform/Graphics/Geometry.h"

#include <string>

namespace gfx {
class Context;
}

namespace ui::detail {

// The light grey of an unfilled track, an off switch's rim and a stepper's disabled half.
constexpr gfx::Color kTrackGrey{0.72, 0.72, 0.74, 1};
constexpr gfx::Color kRimGrey{0.90, 0.90, 0.91, 1};
// The green of a switch that is on when no on tint is set.
constexpr gfx::Color kSwitchOnGreen{0.30, 0.85, 0.39, 1};
// Placeholder text and the search bar's magnifier.
constexpr gfx::Color kPlaceholderGrey{0.56, 0.56, 0.58, 1};
// How strongly a disabled control shows.
constexpr double kDisabledAlpha = 0.4;

// One line of text centred in `r` (horizontally when `centred`, else from its left edge),
// truncated at the tail when it does not fit.
void drawTextLine(gfx::Context& c, const std::string& text, const gfx::Font& font, const gfx::Color& color,
                  const gfx::Rect& r, bool centred);

// A straight stroke from a to b with round caps.
void strokeLine(gfx::Context& c, gfx::Point a, gfx::Point b, double width, const gfx::Color& color);

// A white round knob with a faint rim, as the switch and slider show it.
void drawKnob(gfx::Context& c, const gfx::Rect& r);

// Scope that draws everything made inside it at `alpha` as one layer (a disabled control fades
// as a whole, overlapping parts not showing through each other); alpha 1 costs nothing.
class FadeScope {
public:
    FadeScope(gfx::Context& c, double alpha);
    ~FadeScope();
    FadeScope(const FadeScope&) = delete;
    FadeScope& operator=(const FadeScope&) = delete;

private:
    gfx::Context& c_;
    bool active_;
};

}  // namespace ui::detail
