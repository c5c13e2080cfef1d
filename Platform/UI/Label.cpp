#include "Platform/UI/Label.h"

#include "Platform/UI/Constraint.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace ui {

// --- estimated text measures ----------------------------------------------------------------------

namespace {

constexpr double kAdvance = 0.5;      // of the point size, per character
constexpr double kLineHeight = 1.2;   // of the point size
constexpr double kDescent = 0.25;     // of the point size, below the baseline

size_t characters(const std::string& s, size_t from, size_t to)
{
    size_t n = 0;
    for (size_t i = from; i < to; ++i)
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) ++n;
    return n;
}

// Widths of the lines the text breaks into, in characters.
std::vector<size_t> breakLines(const std::string& text, size_t perLine)
{
    std::vector<size_t> lines;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        // Greedy word wrap of one paragraph.
        size_t line = 0;
        bool any = false;
        size_t i = start;
        while (i < end) {
            size_t wordEnd = text.find(' ', i);
            if (wordEnd == std::string::npos || wordEnd > end) wordEnd = end;
            size_t word = characters(text, i, wordEnd);
            size_t needed = any ? line + 1 + word : word;
            if (any && needed > perLine) {
                lines.push_back(line);
                line = 0;
                any = false;
                continue;  // the word starts the next line
            }
            line = needed;
            any = true;
            while (line > perLine && perLine > 0) {  // a word longer than a line breaks inside
                lines.push_back(perLine);
                line -= perLine;
            }
            i = wordEnd + (wordEnd < end ? 1 : 0);
        }
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

}  // namespace

double estimatedLineHeight(const gfx::Font& font) { return font.pointSize() * kLineHeight; }
double estimatedDescent(const gfx::Font& font) { return font.pointSize() * kDescent; }

gfx::Size estimatedTextSize(const std::string& text, const gfx::Font& font, double maxWidth, int maxLines)
{
    if (text.empty()) return {0, 0};
    double advance = font.pointSize() * kAdvance;
    size_t perLine = std::numeric_limits<size_t>::max();
    if (std::isfinite(maxWidth) && maxWidth > 0 && advance > 0)
        perLine = std::max<size_t>(1, static_cast<size_t>(std::floor(maxWidth / advance + 1e-9)));
    std::vector<size_t> lines;
    if (maxLines == 1) {
        // One line: the whole text, cut only by the width.
        size_t n = characters(text, 0, text.size());
        for (char c : text)
            if (c == '\n') --n;
        lines.push_back(std::min(n, perLine));
    } else {
        lines = breakLines(text, perLine);
        if (maxLines > 0 && lines.size() > static_cast<size_t>(maxLines)) lines.resize(maxLines);
    }
    size_t widest = *std::max_element(lines.begin(), lines.end());
    return {std::ceil(widest * advance), std::ceil(lines.size() * estimatedLineHeight(font))};
}

// --- label -------------------------------------------------------------------------------------------

Label::Label(const gfx::Rect& frame) : View(frame) { setUserInteractionEnabled(false); }

void Label::textDidChange()
{
    invalidateIntrinsicContentSize();
    setNeedsDisplay();
}

void Label::setText(const std::string& text)
{
    bool plain = attributed_.runs().empty() || (attributed_.runs().size() == 1 && attributed_.runs()[0].attributes.empty());
    if (plain && text == attributed_.string()) return;
    attributed_ = gfx::AttributedString(text);
    textDidChange();
}

void Label::setAttributedText(const gfx::AttributedString& text)
{
    attributed_ = text;
    textDidChange();
}

void Label::setFont(const gfx::Font& font)
{
    if (font == font_) return;
    font_ = font;
    textDidChange();
}

void Label::setTextColor(const gfx::Color& color)
{
    textColor_ = color;
    setNeedsDisplay();
}

void Label::setHighlightedTextColor(std::optional<gfx::Color> color)
{
    highlightedTextColor_ = color;
    setNeedsDisplay();
}

void Label::setHighlighted(bool highlighted)
{
    highlighted_ = highlighted;
    setNeedsDisplay();
}

gfx::Color Label::currentTextColor() const
{
    if (highlighted_ && highlightedTextColor_) return *highlightedTextColor_;
    if (!enabled_) return textColor_.withAlpha(textColor_.alpha * 0.35);
    return textColor_;
}

void Label::setTextAlignment(TextAlignment a)
{
    alignment_ = a;
    setNeedsDisplay();
}

void Label::setLineBreakMode(LineBreakMode m)
{
    lineBreakMode_ = m;
    textDidChange();
}

void Label::setNumberOfLines(int n)
{
    if (n < 0) n = 0;
    if (n == numberOfLines_) return;
    numberOfLines_ = n;
    textDidChange();
}

void Label::setPreferredMaxLayoutWidth(double w)
{
    if (w == preferredMaxLayoutWidth_) return;
    preferredMaxLayoutWidth_ = w;
    invalidateIntrinsicContentSize();
}

void Label::setEnabled(bool enabled)
{
    enabled_ = enabled;
    setNeedsDisplay();
}

namespace {
// The attributed text's largest font, or the label's.
gfx::Font measuringFont(const gfx::AttributedString& text, const gfx::Font& font)
{
    gfx::Font f = font;
    bool any = false;
    for (auto& run : text.runs()) {
        auto it = run.attributes.find(gfx::kFontAttributeName);
        if (it == run.attributes.end()) continue;
        if (auto runFont = std::any_cast<gfx::Font>(&it->second)) {
            if (!any || runFont->pointSize() > f.pointSize()) f = *runFont;
            any = true;
        }
    }
    return f;
}
}  // namespace

gfx::Rect Label::textRectForBounds(const gfx::Rect& bounds, int lines) const
{
    gfx::Size s = estimatedTextSize(text(), measuringFont(attributed_, font_), bounds.size.width, lines);
    s.width = std::min(s.width, bounds.size.width);
    s.height = std::min(s.height, bounds.size.height);
    return gfx::Rect(bounds.origin, s);
}

gfx::Size Label::sizeThatFits(gfx::Size size) const
{
    double width = numberOfLines_ == 1 ? std::numeric_limits<double>::infinity() : size.width;
    if (width <= 0) width = std::numeric_limits<double>::infinity();
    return estimatedTextSize(text(), measuringFont(attributed_, font_), width, numberOfLines_);
}

gfx::Size Label::intrinsicContentSize() const
{
    double width = std::numeric_limits<double>::infinity();
    if (numberOfLines_ != 1 && preferredMaxLayoutWidth_ > 0) width = preferredMaxLayoutWidth_;
    return estimatedTextSize(text(), measuringFont(attributed_, font_), width, numberOfLines_);
}

double Label::baselineOffsetFromBottom() const { return estimatedDescent(measuringFont(attributed_, font_)); }

void Label::invalidateIntrinsicContentSize()
{
    View::invalidateIntrinsicContentSize();
    setNeedsConstraintLayout(*this);
}

}  // namespace ui
