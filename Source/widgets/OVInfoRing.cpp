/*
 * Strokes a ring and fills a dot and a stem in one colour, each placed from the given centre; the
 * ring alone grows with the diameter, while the "i" keeps its size.
 */
#include "Source/widgets/OVInfoRing.h"

#include "Platform/Graphics/Color.h"
#include "Platform/Graphics/Context.h"

void ovDrawInfoRing(gfx::Context& c, gfx::Point centre, double diameter, const gfx::Color& color)
{
    constexpr double kLineWidth = 1.5;
    // A stroke straddles its path, so the path is one line width narrower than the ring: 20 across
    // gives a path of 18.5.
    const double path = diameter - kLineWidth;
    c.setStrokeColor(color);
    c.setLineWidth(kLineWidth);
    c.beginPath();
    c.addEllipse({{centre.x - path / 2, centre.y - path / 2}, {path, path}});
    c.strokePath();
    c.setFillColor(color);
    c.beginPath();
    c.addEllipse({{centre.x - 1.25, centre.y - 6}, {2.5, 2.5}});
    c.fillPath();
    c.fillRect({{centre.x - 1, centre.y - 2}, {2, 8}});
}
