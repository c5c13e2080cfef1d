#pragma once
// Text measuring and drawing through Pango: a paragraph of (attributed) text laid out for a
// width, with wrapping, a line limit or a height limit, truncation and alignment. Runs map to
// Pango attributes over the plain text (never markup, so outside text is never interpreted).
// Metrics are unhinted, so a layout measures the same at every scale it is drawn at.

#include "Platform/Graphics/AttributedString.h"
#include "Platform/Graphics/Color.h"
#include "Platform/Graphics/Font.h"
#include "Platform/Graphics/Geometry.h"

#include <limits>
#include <memory>

struct _PangoContext;
struct _PangoFontMap;

namespace gfx {

// A new Pango context that measures as every text of the drawing does: unhinted metrics at one
// point a pixel, so that text matches its widths at every scale. The caller owns it (g_object_unref).
// On the thread's default font map unless given one (which the context then keeps).
_PangoContext* newMeasuringContext(_PangoFontMap* map = nullptr);

class Context;

struct FontMetrics {
    double ascender = 0;   // above the baseline
    double descender = 0;  // below the baseline (positive)
    double leading = 0;    // extra space between lines
    double lineHeight = 0; // ascender + descender + leading
};
FontMetrics fontMetrics(const Font& font);

enum class TextAlign { Left, Center, Right, Justified };
enum class LineBreak { WordWrap, CharWrap, Clip, TruncateHead, TruncateTail, TruncateMiddle };

class TextLayout {
public:
    static constexpr double kUnlimited = std::numeric_limits<double>::infinity();

    // Runs without a font or colour use these.
    TextLayout(const AttributedString& text, const Font& font, const Color& color = Color::black());
    TextLayout(const std::string& text, const Font& font, const Color& color = Color::black());
    ~TextLayout();
    TextLayout(const TextLayout&) = delete;
    TextLayout& operator=(const TextLayout&) = delete;

    // The width lines wrap at (and truncate at); kUnlimited: one line per paragraph.
    void setWidth(double width);
    // At most n lines (0: any); the last line kept is truncated when the mode truncates.
    void setMaxLines(int n);
    // At most this height (kUnlimited: any): whole lines that fit, the last truncated.
    void setMaxHeight(double height);
    void setLineBreak(LineBreak mode);
    void setAlignment(TextAlign align);

    // The size the text takes (the widest line by the lines kept), in points rounded up.
    Size size() const;
    int lineCount() const;
    // Baseline of the first line from the top, and of the last line kept from the bottom.
    double firstBaseline() const;
    double lastBaselineFromBottom() const;

    // Whether the text laid out at `width` would keep every line and its place: left-aligned lines that each
    // start at the left edge, none wrapped or cut short, none wider than `width`, which is not above the width
    // this layout has. Such a layout draws for `width` as it stands. A layout without a width answers for
    // any width its left-to-right lines fit, within its line and height limits.
    bool keepsItsLinesAtWidth(double width) const;

    // Draws with the top left of the layout at `origin`, clipped to `clip` when given.
    void draw(Context& context, Point origin) const;
    void draw(Context& context, Point origin, const Rect& clip) const;

private:
    void build(const AttributedString& text, const Font& font, const Color& color);
    void apply() const;
    double keptHeight() const;  // height of the lines kept (the line limit applied)

    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace gfx
