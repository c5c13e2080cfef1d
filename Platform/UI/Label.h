#pragma once
// A view showing text: plain or attributed, with a font, colours, alignment, line-break mode and
// a line limit; it measures itself (size that fits, intrinsic size, text rectangle, baseline).
// Main-thread only.
// Measures and drawing come from the text layout of the graphics layer (Pango): what a label
// says it needs is what its text takes when drawn.

#include "Platform/Graphics/AttributedString.h"
#include "Platform/Graphics/Font.h"
#include "Platform/Graphics/TextLayout.h"
#include "Platform/UI/View.h"

#include <limits>
#include <memory>
#include <optional>
#include <string>

namespace ui {

enum class TextAlignment { Left = 0, Center = 1, Right = 2, Justified = 3, Natural = 4 };
enum class LineBreakMode {
    WordWrap = 0,
    CharWrap = 1,
    Clip = 2,
    TruncateHead = 3,
    TruncateTail = 4,
    TruncateMiddle = 5,
};

// The size of text in a font: lines no wider than maxWidth (word wrapped; a word wider than
// that breaks inside) and at most maxLines lines (0 = any). Rounded up to whole points; empty
// text measures 0 by 0.
gfx::Size measuredTextSize(const std::string& text, const gfx::Font& font,
                           double maxWidth = std::numeric_limits<double>::infinity(), int maxLines = 1);
// The height of one line of the font, and the distance of the baseline from the bottom of a line.
double fontLineHeight(const gfx::Font& font);
double fontDescent(const gfx::Font& font);

class Label : public View {
public:
    explicit Label(const gfx::Rect& frame = {});
    const char* className() const override { return "Label"; }

    const std::string& text() const { return attributed_.string(); }
    // Plain text: one run with the label's font and colour.
    void setText(const std::string& text);
    const gfx::AttributedString& attributedText() const { return attributed_; }
    void setAttributedText(const gfx::AttributedString& text);

    const gfx::Font& font() const { return font_; }  // the system font of 17 points by default
    void setFont(const gfx::Font& font);
    const gfx::Color& textColor() const { return textColor_; }  // black by default
    void setTextColor(const gfx::Color& color);
    const std::optional<gfx::Color>& highlightedTextColor() const { return highlightedTextColor_; }
    void setHighlightedTextColor(std::optional<gfx::Color> color);
    bool isHighlighted() const { return highlighted_; }
    void setHighlighted(bool highlighted);
    // The colour the text is drawn in now.
    gfx::Color currentTextColor() const;
    TextAlignment textAlignment() const { return alignment_; }
    void setTextAlignment(TextAlignment a);
    LineBreakMode lineBreakMode() const { return lineBreakMode_; }  // tail truncation by default
    void setLineBreakMode(LineBreakMode m);
    int numberOfLines() const { return numberOfLines_; }  // 1 by default; 0 = as many as needed
    void setNumberOfLines(int n);
    // The width at which a multi-line label wraps for its intrinsic size (0: not set).
    double preferredMaxLayoutWidth() const { return preferredMaxLayoutWidth_; }
    void setPreferredMaxLayoutWidth(double w);
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled);
    // The text drawn once more under itself in this colour, moved by the shadow offset (points, y
    // down; one point up by default). None by default; runs of an attributed text with a shadow
    // of their own keep theirs.
    const std::optional<gfx::Color>& shadowColor() const { return shadowColor_; }
    void setShadowColor(std::optional<gfx::Color> color);
    const gfx::Size& shadowOffset() const { return shadowOffset_; }
    void setShadowOffset(const gfx::Size& offset);

    // The rectangle the text takes inside `bounds` when limited to `lines` lines (0 = any).
    virtual gfx::Rect textRectForBounds(const gfx::Rect& bounds, int lines) const;
    gfx::Size sizeThatFits(gfx::Size size) const override;
    gfx::Size intrinsicContentSize() const override;
    double baselineOffsetFromBottom() const override;
    void invalidateIntrinsicContentSize() override;
    bool drawsContent() const override { return true; }
    // The text, vertically centred in the bounds, aligned and truncated as set.
    void drawRect(const gfx::Rect& rect) override;
    // A plain label keeps its drawn picture while its text, look and bounds are those it was drawn
    // with, also when the text changed and came back in between (a reused row given its text again).
    bool drawnContentIsCurrent() const override;
    void contentWasDrawn() override;

private:
    void textDidChange();
    // A layout of the text for `width` with the label's limits (lines, truncation, alignment).
    std::unique_ptr<gfx::TextLayout> makeLayout(double width, int lines, double maxHeight) const;
    // The same without a width, when the text's lines fit `width` as they are (else nothing).
    std::unique_ptr<gfx::TextLayout> openLayoutIfItFits(double width, int lines, double maxHeight) const;
    // The size of that layout, from the last measures while the text and its look stay the same:
    // table rows ask for their labels' sizes several times in every pass.
    gfx::Size measuredSize(double width, int lines, double maxHeight) const;
    void keepLayout(std::unique_ptr<gfx::TextLayout> layout, double width, int lines) const;
    void forgetMeasures() const
    {
        measures_[0].valid = measures_[1].valid = false;
        keptLayout_.reset();
    }

    struct Measure {
        bool valid = false;
        double width = 0, maxHeight = 0;
        int lines = 0;
        gfx::Size size;
    };
    mutable Measure measures_[2];
    // The layout the last measure made, drawn again when the label is drawn at the width and lines it was
    // measured for in the same colour (a table row measures its name, then draws it).
    mutable std::unique_ptr<gfx::TextLayout> keptLayout_;
    mutable double keptWidth_ = 0;
    mutable int keptLines_ = 0;
    mutable gfx::Color keptColor_;

    // What the layer's backing store shows: a plain text drawn with this look in these bounds.
    struct Drawn {
        bool valid = false;
        std::string text;
        gfx::Font font;
        gfx::Color color;
        gfx::Rect bounds;
        TextAlignment alignment = TextAlignment::Left;
        LineBreakMode lineBreak = LineBreakMode::TruncateTail;
        int lines = 0;
        std::optional<gfx::Color> shadowColor;
        gfx::Size shadowOffset;
    };
    Drawn drawn_;

    gfx::AttributedString attributed_;
    gfx::Font font_ = gfx::Font::systemFont(17);
    gfx::Color textColor_ = gfx::Color::black();
    std::optional<gfx::Color> highlightedTextColor_;
    std::optional<gfx::Color> shadowColor_;
    gfx::Size shadowOffset_{0, -1};
    bool highlighted_ = false;
    bool enabled_ = true;
    TextAlignment alignment_ = TextAlignment::Left;
    LineBreakMode lineBreakMode_ = LineBreakMode::TruncateTail;
    int numberOfLines_ = 1;
    double preferredMaxLayoutWidth_ = 0;
};

}  // namespace ui
