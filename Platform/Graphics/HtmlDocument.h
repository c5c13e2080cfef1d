#pragma once
// A page of HTML with its CSS, laid out to a width and drawn with Cairo and Pango. It draws text,
// boxes, borders, backgrounds and list markers; it fetches nothing (no pictures, no style sheets
// from elsewhere, no scripts), so a page is all there is once its bytes are here.
//
// A page comes from outside: parse() refuses one over the caps below before anything of it is
// built, and one whose element tree nests deeper than kMaxDepth once built. However large the
// boxes a page asks for, its size is at most kMaxWidth x kMaxHeight; what lies beyond is not shown.
//
// A document measures text with a font map of its own, so it may be parsed and laid out on one
// thread and handed to another (one thread at a time uses it), while other documents are built
// elsewhere.

#include "Platform/Graphics/Geometry.h"

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace gfx {

class Context;

class HtmlDocument {
public:
    static constexpr size_t kMaxBytes = 1 << 20;  // the page's markup
    static constexpr size_t kMaxTags = 4096;      // start tags in it
    static constexpr size_t kMaxDepth = 256;      // nesting of its elements
    static constexpr double kMaxWidth = 8192;     // widths beyond are laid out at this one; the page's
                                                  // drawn width stops there too
    static constexpr double kMaxHeight = 1 << 18; // the page's drawn height stops here

    // Null, with the reason in `whyNot` when given, for a page over a cap or one with no elements.
    static std::unique_ptr<HtmlDocument> parse(std::string_view utf8, std::string* whyNot = nullptr);
    ~HtmlDocument();
    HtmlDocument(const HtmlDocument&) = delete;
    HtmlDocument& operator=(const HtmlDocument&) = delete;

    // Lays the page out to `width` points (again only when the width changed); its size after.
    Size layout(double width);
    // The laid-out size, within kMaxWidth x kMaxHeight.
    Size size() const;
    // The width it was last laid out at (clamped as layout() does); -1 before the first layout.
    double laidOutWidth() const;
    // The width layout(width) lays out at.
    static double layoutWidthFor(double width);
    // The <title> text, empty without one.
    const std::string& title() const;
    // Draws the laid-out page with its top left corner at `origin`; only what meets `clip` (in the
    // context's coordinates) is drawn.
    void draw(Context& context, Point origin, const Rect& clip) const;

private:
    struct Impl;
    explicit HtmlDocument(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace gfx
