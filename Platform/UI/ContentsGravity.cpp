/*
 * Works out the rectangle a picture of a given size takes inside some bounds, and maps view
 * content modes to the gravity names that select the rule. Aspect names scale the picture about
 * the centre, position names keep its own size and place each axis separately, and other names
 * give the bounds themselves. The functions keep no state, so a result depends on the arguments
 * alone.
 */
#include "Platform/UI/ContentsGravity.h"

#include <algorithm>

namespace ui {

gfx::Rect placeContents(std::string_view gravity, const gfx::Rect& bounds, gfx::Size size)
{
    const gfx::Rect b = bounds.standardized();
    if (gravity == "resizeAspect" || gravity == "resizeAspectFill") {
        // The ratios below divide by the picture's size, so an empty picture takes the whole
        // bounds instead.
        if (size.width <= 0 || size.height <= 0) return b;
        double kx = b.width() / size.width, ky = b.height() / size.height;
        // For bounds 100 x 50 and a 200 x 200 picture the ratios are 0.5 and 0.25. Aspect takes
        // 0.25, giving 50 x 50 at x offset 25; fill takes 0.5, giving 100 x 100 at y offset -25.
        double k = gravity == "resizeAspect" ? std::min(kx, ky) : std::max(kx, ky);
        return {b.midX() - size.width * k / 2, b.midY() - size.height * k / 2, size.width * k, size.height * k};
    }
    // Natural size: the horizontal and vertical placement from the name.
    enum class Place { Start, Middle, End };
    Place h = Place::Middle, v = Place::Middle;
    // This empty branch keeps both middles; without it "center" would reach the final else and
    // stretch.
    if (gravity == "center") {
    } else if (gravity == "top") {
        v = Place::Start;
    } else if (gravity == "bottom") {
        v = Place::End;
    } else if (gravity == "left") {
        h = Place::Start;
    } else if (gravity == "right") {
        h = Place::End;
    } else if (gravity == "topLeft") {
        v = Place::Start, h = Place::Start;
    } else if (gravity == "topRight") {
        v = Place::Start, h = Place::End;
    } else if (gravity == "bottomLeft") {
        v = Place::End, h = Place::Start;
    } else if (gravity == "bottomRight") {
        v = Place::End, h = Place::End;
    } else {
        return b;
    }
    // Places one axis. With min 10, extent 100 and length 30, End gives 80 and Middle 45; a length
    // of 140 gives Middle -10, so a larger picture overhangs both sides equally.
    auto at = [](Place p, double min, double extent, double length) {
        switch (p) {
        case Place::Start: return min;
        case Place::End: return min + extent - length;
        case Place::Middle: break;
        }
        return min + (extent - length) / 2;
    };
    return {at(h, b.minX(), b.width(), size.width), at(v, b.minY(), b.height(), size.height), size.width,
            size.height};
}

const char* gravityForContentMode(ContentMode mode)
{
    switch (mode) {
    case ContentMode::ScaleToFill:
    case ContentMode::Redraw: return "resize";
    case ContentMode::ScaleAspectFit: return "resizeAspect";
    case ContentMode::ScaleAspectFill: return "resizeAspectFill";
    case ContentMode::Center: return "center";
    case ContentMode::Top: return "top";
    case ContentMode::Bottom: return "bottom";
    case ContentMode::Left: return "left";
    case ContentMode::Right: return "right";
    case ContentMode::TopLeft: return "topLeft";
    case ContentMode::TopRight: return "topRight";
    case ContentMode::BottomLeft: return "bottomLeft";
    case ContentMode::BottomRight: return "bottomRight";
    }
    // Reached only by a value outside the enumerators, which stretches.
    return "resize";
}

}  // namespace ui
