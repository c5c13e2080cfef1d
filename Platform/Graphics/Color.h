/*
 * A plain value type for colours, usable in constant expressions, with named shades and a way to
 * change only the alpha.
 */
#pragma once
// Colours as red, green, blue and alpha components in 0...1.

namespace gfx {

struct Color {
    double red = 0, green = 0, blue = 0, alpha = 0;

    constexpr Color() = default;
    // Alpha defaults to 1 here, while a default-constructed colour is fully transparent.
    // Components are stored as given, without clamping.
    constexpr Color(double r, double g, double b, double a = 1) : red(r), green(g), blue(b), alpha(a) {}
    static constexpr Color white(double w, double a = 1) { return Color(w, w, w, a); }

    static constexpr Color clear() { return Color(0, 0, 0, 0); }
    static constexpr Color black() { return Color(0, 0, 0, 1); }
    static constexpr Color whiteColor() { return Color(1, 1, 1, 1); }
    static constexpr Color grey() { return Color(0.5, 0.5, 0.5, 1); }

    constexpr Color withAlpha(double a) const { return Color(red, green, blue, a); }
    bool operator==(const Color&) const = default;
};

}  // namespace gfx
