#include "Platform/UI/Label.h"

#include "Platform/Graphics/Context.h"
#include "Platform/UI/Constraint.h"

#include <algorithm>
#include <functional>
#include <string>
#include <unordered_map>
#include <cmath>
#include <typeinfo>
#include <vector>

namespace ui {

// --- text measures -----------------------------------------------------------------------------------

double fontLineHeight(const gfx::Font& font) { return gfx::fontMetrics(font).lineHeight; }
double fontDescent(const gfx::Font& font)
{
    auto m = gfx::fontMetrics(font);
    return m.descender + m.leading / 2;
}

namespace {
// Plain texts measured on this thread, for labels that show a text another label measured before
// (a reused table row given the title of another one), and free texts (button titles).
struct MeasureKey {
    std::string text;
    gfx::Font font;
    double width, maxHeight;
    int lines, lineBreak, alignment;
    bool operator==(const MeasureKey&) const = default;
};
struct MeasureKeyHash {
    size_t operator()(const MeasureKey& k) const
    {
        size_t h = std::hash<std::string>()(k.text);
        auto mix = [&h](size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
        mix(std::hash<std::string>()(k.font.name()));
        mix(std::hash<double>()(k.font.pointSize()));
        mix(std::hash<double>()(k.width));
        mix(std::hash<double>()(k.maxHeight));
        mix(size_t(k.font.weight()) ^ (size_t(k.lines) << 16) ^ (size_t(k.lineBreak) << 40) ^ (size_t(k.alignment) << 48));
        return h;
    }
};
constexpr size_t kMaxSharedMeasures = 2048;
thread_local std::unordered_map<MeasureKey, gfx::Size, MeasureKeyHash> tSharedMeasures;

bool isPlain(const gfx::AttributedString& text)
{
    const auto& runs = text.runs();
    return runs.empty() || (runs.size() == 1 && runs[0].attributes.empty());
}
}  // namespace

gfx::Size measuredTextSize(const std::string& text, const gfx::Font& font, double maxWidth, int maxLines)
{
    if (text.empty()) return {0, 0};
    const bool bounded = std::isfinite(maxWidth) && maxWidth > 0;
    // Button titles and other free texts are measured at every layout pass: the thread's shared
    // measures keep them, under a line break and alignment no label uses.
    MeasureKey key{text, font, bounded ? maxWidth : 0, gfx::TextLayout::kUnlimited, maxLines, -1, -1};
    if (auto known = tSharedMeasures.find(key); known != tSharedMeasures.end()) return known->second;
    gfx::TextLayout layout(text, font);
    if (bounded) layout.setWidth(maxWidth);
    layout.setMaxLines(maxLines);
    const gfx::Size size = layout.size();
    if (tSharedMeasures.size() >= kMaxSharedMeasures) tSharedMeasures.clear();
    tSharedMeasures.emplace(std::move(key), size);
    return size;
}

// --- label -------------------------------------------------------------------------------------------

Label::Label(const gfx::Rect& frame) : View(frame) { setUserInteractionEnabled(false); }

void Label::textDidChange()
{
    forgetMeasures();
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
    if (a != alignment_) forgetMeasures();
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

void Label::setShadowColor(std::optional<gfx::Color> color)
{
    if (color == shadowColor_) return;
    shadowColor_ = color;
    // A kept layout carries the old shadow; the text's size stays the same.
    keptLayout_.reset();
    setNeedsDisplay();
}

void Label::setShadowOffset(const gfx::Size& offset)
{
    if (offset == shadowOffset_) return;
    shadowOffset_ = offset;
    keptLayout_.reset();
    setNeedsDisplay();
}

namespace {
// The text with the label's shadow on every run that has none of its own.
gfx::AttributedString withShadow(const gfx::AttributedString& text, const gfx::TextShadow& shadow)
{
    gfx::AttributedString shadowed = text;
    std::vector<gfx::TextRange> bare;
    for (const auto& run : text.runs())
        if (!run.attributes.count(gfx::kShadowAttributeName)) bare.push_back(run.range);
    if (text.runs().empty()) bare.push_back({0, text.length()});
    for (const auto& range : bare) shadowed.addAttribute(gfx::kShadowAttributeName, shadow, range);
    return shadowed;
}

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

std::unique_ptr<gfx::TextLayout> Label::makeLayout(double width, int lines, double maxHeight) const
{
    std::unique_ptr<gfx::TextLayout> layout;
    if (shadowColor_ && shadowColor_->alpha > 0 && !attributed_.empty())
        layout = std::make_unique<gfx::TextLayout>(withShadow(attributed_, gfx::TextShadow{*shadowColor_, shadowOffset_, 0}),
                                                   font_, currentTextColor());
    else
        layout = std::make_unique<gfx::TextLayout>(attributed_, font_, currentTextColor());
    if (std::isfinite(width) && width > 0) layout->setWidth(width);
    layout->setMaxLines(lines);
    layout->setMaxHeight(maxHeight);
    layout->setLineBreak(static_cast<gfx::LineBreak>(lineBreakMode_));
    layout->setAlignment(alignment_ == TextAlignment::Center      ? gfx::TextAlign::Center
                         : alignment_ == TextAlignment::Right     ? gfx::TextAlign::Right
                         : alignment_ == TextAlignment::Justified ? gfx::TextAlign::Justified
                                                                  : gfx::TextAlign::Left);
    return layout;
}


// Pango shapes a text twice when its lines may wrap at a width, once when they may not. A short
// text likely to fit is laid out without a width first: when its lines fit (and would stay in place,
// see keepsItsLinesAtWidth) that layout measures and draws as one at the width would; a text that
// does not fit is laid out again at the width. About half an em per character is the guess.
std::unique_ptr<gfx::TextLayout> Label::openLayoutIfItFits(double width, int lines, double maxHeight) const
{
    if (!(width > 0) || (alignment_ != TextAlignment::Left && alignment_ != TextAlignment::Natural)) return nullptr;
    size_t characters = 0;
    for (unsigned char c : attributed_.string()) characters += (c & 0xC0) != 0x80;
    if (double(characters) * 0.5 * font_.pointSize() > width) return nullptr;
    auto open = makeLayout(0, lines, maxHeight);
    if (!open->keepsItsLinesAtWidth(width)) return nullptr;
    return open;
}

gfx::Size Label::measuredSize(double width, int lines, double maxHeight) const
{
    // makeLayout leaves the width open unless it is finite and positive.
    if (!(std::isfinite(width) && width > 0)) width = 0;
    for (auto& m : measures_)
        if (m.valid && m.width == width && m.lines == lines && m.maxHeight == maxHeight) return m.size;
    gfx::Size size;
    if (isPlain(attributed_)) {
        MeasureKey key{attributed_.string(), font_, width, maxHeight, lines, int(lineBreakMode_), int(alignment_)};
        if (auto known = tSharedMeasures.find(key); known != tSharedMeasures.end()) {
            size = known->second;
        } else {
            auto layout = openLayoutIfItFits(width, lines, maxHeight);
            if (!layout) layout = makeLayout(width, lines, maxHeight);
            size = layout->size();
            if (tSharedMeasures.size() >= kMaxSharedMeasures) tSharedMeasures.clear();
            tSharedMeasures.emplace(std::move(key), size);
            keepLayout(std::move(layout), width, lines);
        }
    } else {
        auto layout = makeLayout(width, lines, maxHeight);
        size = layout->size();
        keepLayout(std::move(layout), width, lines);
    }
    measures_[1] = measures_[0];
    measures_[0] = {true, width, maxHeight, lines, size};
    return size;
}

gfx::Rect Label::textRectForBounds(const gfx::Rect& bounds, int lines) const
{
    if (text().empty()) return gfx::Rect(bounds.origin, gfx::Size{0, 0});
    gfx::Size s = measuredSize(bounds.size.width, lines, bounds.size.height);
    s.width = std::min(s.width, bounds.size.width);
    s.height = std::min(s.height, bounds.size.height);
    return gfx::Rect(bounds.origin, s);
}

gfx::Size Label::sizeThatFits(gfx::Size size) const
{
    if (text().empty()) return {0, 0};
    double width = numberOfLines_ == 1 ? std::numeric_limits<double>::infinity() : size.width;
    return measuredSize(width, numberOfLines_, gfx::TextLayout::kUnlimited);
}

gfx::Size Label::intrinsicContentSize() const
{
    if (text().empty()) return {0, 0};
    double width = std::numeric_limits<double>::infinity();
    if (numberOfLines_ != 1 && preferredMaxLayoutWidth_ > 0) width = preferredMaxLayoutWidth_;
    return measuredSize(width, numberOfLines_, gfx::TextLayout::kUnlimited);
}

double Label::baselineOffsetFromBottom() const
{
    if (text().empty()) return fontDescent(measuringFont(attributed_, font_));
    const gfx::Rect& b = bounds();
    auto layout = makeLayout(b.size.width, numberOfLines_, b.size.height > 0 ? b.size.height : gfx::TextLayout::kUnlimited);
    // The text is centred vertically: below its last baseline lie the line's descent and half
    // of the room the text leaves.
    double room = b.size.height > 0 ? std::max(0.0, b.size.height - layout->size().height) : 0;
    return layout->lastBaselineFromBottom() + room / 2;
}

void Label::keepLayout(std::unique_ptr<gfx::TextLayout> layout, double width, int lines) const
{
    // Only a layout with a width of its own can be drawn as it is.
    if (!(width > 0)) return;
    keptLayout_ = std::move(layout);
    keptWidth_ = width;
    keptLines_ = lines;
    keptColor_ = currentTextColor();
}

void Label::drawRect(const gfx::Rect& rect)
{
    (void)rect;
    gfx::Context* context = gfx::Context::current();
    if (!context || text().empty()) return;
    const gfx::Rect& b = bounds();
    std::unique_ptr<gfx::TextLayout> made;
    gfx::TextLayout* layout = nullptr;
    // The same text and look, lines and colour, and the lines stay as they are at the bounds' width: only the
    // height limit differs (a line limit leaves the layout alone).
    if (keptLayout_ && keptLines_ == numberOfLines_ && keptLines_ > 0 && keptColor_ == currentTextColor() &&
        (keptWidth_ == b.size.width || keptLayout_->keepsItsLinesAtWidth(b.size.width))) {
        layout = keptLayout_.get();
        layout->setMaxHeight(b.size.height);
    } else {
        made = makeLayout(b.size.width, numberOfLines_, b.size.height);
        layout = made.get();
    }
    double height = std::min(layout->size().height, b.size.height);
    layout->draw(*context, {b.origin.x, b.origin.y + std::floor((b.size.height - height) / 2)}, b);
}

// Label::drawRect draws from nothing but these; a subclass may draw more, and an attributed text's
// runs are not compared, so both draw afresh.
bool Label::drawnContentIsCurrent() const
{
    if (!drawn_.valid || typeid(*this) != typeid(Label) || !isPlain(attributed_)) return false;
    return drawn_.bounds == bounds() && drawn_.lines == numberOfLines_ && drawn_.alignment == alignment_ &&
           drawn_.lineBreak == lineBreakMode_ && drawn_.color == currentTextColor() && drawn_.font == font_ &&
           drawn_.text == attributed_.string() && drawn_.shadowColor == shadowColor_ &&
           drawn_.shadowOffset == shadowOffset_;
}

void Label::contentWasDrawn()
{
    if (typeid(*this) != typeid(Label) || !isPlain(attributed_)) {
        drawn_.valid = false;
        return;
    }
    drawn_ = {true, attributed_.string(), font_, currentTextColor(), bounds(), alignment_, lineBreakMode_, numberOfLines_,
              shadowColor_, shadowOffset_};
}

void Label::invalidateIntrinsicContentSize()
{
    View::invalidateIntrinsicContentSize();
    setNeedsConstraintLayout(*this);
}

}  // namespace ui
