#pragma once
// A label's look as one value: font, text colour, an optional highlighted text colour, and the
// text shadow's colour and offset. Applying it sets exactly those on a label (and a clear
// background), so a style can be handed around and put on any label. Main thread only.

#include "Platform/Graphics/Color.h"
#include "Platform/Graphics/Font.h"
#include "Platform/Graphics/Geometry.h"

#include <optional>

namespace ui {
class Label;
}

struct OVLabelStyle {
    gfx::Font font = gfx::Font::systemFont(17);
    gfx::Color color = gfx::Color::black();
    std::optional<gfx::Color> highlightedColor;
    gfx::Color shadowColor = gfx::Color::clear();
    gfx::Size shadowOffset;

    static OVLabelStyle styleWithFont(const gfx::Font& font, const gfx::Color& color,
                                      std::optional<gfx::Color> highlightedColor, const gfx::Color& shadowColor,
                                      gfx::Size shadowOffset);
    // The same without a highlighted colour: applying it leaves the label's own.
    static OVLabelStyle styleWithFont(const gfx::Font& font, const gfx::Color& color, const gfx::Color& shadowColor,
                                      gfx::Size shadowOffset);

    // Font, text colour, a clear background, shadow colour and offset; the highlighted text
    // colour only when the style has one.
    void apply(ui::Label& label) const;

    bool operator==(const OVLabelStyle&) const = default;
};
