/*
 * Gathers a label's look into a plain value and writes it onto labels. Both factories fill the
 * same struct, one of them leaving the highlighted colour empty, and apply sets the fields on a
 * label one by one. The label keeps no tie to the style, so a changed style has to be applied
 * again.
 */
#include "Source/widgets/OVLabelStyle.h"

#include "Platform/UI/Label.h"

OVLabelStyle OVLabelStyle::styleWithFont(const gfx::Font& font, const gfx::Color& color,
                                         std::optional<gfx::Color> highlightedColor, const gfx::Color& shadowColor,
                                         gfx::Size shadowOffset)
{
    return OVLabelStyle{font, color, highlightedColor, shadowColor, shadowOffset};
}

OVLabelStyle OVLabelStyle::styleWithFont(const gfx::Font& font, const gfx::Color& color, const gfx::Color& shadowColor,
                                         gfx::Size shadowOffset)
{
    return OVLabelStyle{font, color, std::nullopt, shadowColor, shadowOffset};
}

void OVLabelStyle::apply(ui::Label& label) const
{
    label.setFont(font);
    label.setTextColor(color);
    label.setBackgroundColor(gfx::Color::clear());
    label.setShadowColor(shadowColor);
    label.setShadowOffset(shadowOffset);
    // An absent colour is not cleared: a label styled earlier with a highlighted colour keeps it.
    if (highlightedColor) label.setHighlightedTextColor(highlightedColor);
}
