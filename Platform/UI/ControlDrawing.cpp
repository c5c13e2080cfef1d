/*
 * Draws the small pieces that controls share: a line of text, a stroke, a knob and a fade around
 * other drawing. The stroke and knob bracket their settings with save and restore, so the caller's
 * graphics state is unchanged afterwards.
 */
#include "Platform/UI/ControlDrawing.h"

#include "Platform/Graphics/Context.h"
#include "Platform/Graphics/TextLayout.h"

#include <algorithm>
#include <cmath>

namespace ui::detail {

void drawTextLine(gfx::Context& c, const std::string& text, const gfx::Font& font, const gfx::Color& color,
                  const gfx::Rect& r, bool centred)
{
    if (text.empty() || r.size.width <= 0 || r.size.height <= 0) return;
    gfx::TextLayout layout(text, font, color);
    layout.setWidth(r.size.width);
    layout.setMaxLines(1);
    layout.setLineBreak(gfx::LineBreak::TruncateTail);
    layout.setAlignment(centred ? gfx::TextAlign::Center : gfx::TextAlign::Left);
    // Capped at the rectangle's height so the offset below is never negative: text 17 high in 44
    // starts floor(13.5) = 13 down, and text 30 high in 20 starts at the top.
    double h = std::min(layout.size().height, r.size.height);
    layout.draw(c, {r.origin.x, r.origin.y + std::floor((r.size.height - h) / 2)}, r);
}

void strokeLine(gfx::Context& c, gfx::Point a, gfx::Point b, double width, const gfx::Color& color)
{
    c.save();
    c.beginPath();
    c.moveTo(a);
    c.lineTo(b);
    c.setLineWidth(width);
    c.setLineCap(gfx::LineCap::Round);
    c.setStrokeColor(color);
    c.strokePath();
    c.restore();
}

void drawKnob(gfx::Context& c, const gfx::Rect& r)
{
    c.save();
    // A soft edge under the knob so that it reads on a white track.
    c.beginPath();
    // Half a point larger all round, radius included: a 28 x 28 knob gets a 29 x 29 edge with
    // radius 14.5.
    c.addRoundedRect(r.insetBy(-0.5, -0.5), std::min(r.size.width, r.size.height) / 2 + 0.5);
    c.setFillColor(gfx::Color(0, 0, 0, 0.12));
    c.fillPath();
    c.beginPath();
    c.addRoundedRect(r, std::min(r.size.width, r.size.height) / 2);
    c.setFillColor(gfx::Color::whiteColor());
    c.fillPath();
    c.restore();
}

// The choice is stored once so that the destructor ends a layer exactly when one was begun. The
// context must outlive the scope.
FadeScope::FadeScope(gfx::Context& c, double alpha) : c_(c), active_(alpha < 1)
{
    if (active_) c_.beginTransparencyLayer(alpha);
}

FadeScope::~FadeScope()
{
    if (active_) c_.endTransparencyLayer();
}

}  // namespace ui::detail
