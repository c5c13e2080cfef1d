#pragma once
// Attributed text as a model: UTF-8 text with runs of attributes. Positions and lengths
// count bytes of the UTF-8 text. Drawing maps the runs to attribute lists over the plain
// text, so text from outside is never read as markup.

#include "Platform/Graphics/Color.h"
#include "Platform/Graphics/Font.h"
#include "Platform/Graphics/Geometry.h"

#include <any>
#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace gfx {

// Attribute names. Values: a gfx::Font for the font, the colour type of the graphics layer
// for colours, a double for the stroke width (percent of the font size; negative = fill and
// stroke), a TextShadow for the shadow, and an fnd::Value for named attributes of other layers.
constexpr const char* kFontAttributeName = "Font";
constexpr const char* kForegroundColorAttributeName = "ForegroundColor";
constexpr const char* kBackgroundColorAttributeName = "BackgroundColor";
constexpr const char* kStrokeColorAttributeName = "StrokeColor";
constexpr const char* kStrokeWidthAttributeName = "StrokeWidth";
constexpr const char* kShadowAttributeName = "Shadow";
constexpr const char* kParagraphStyleAttributeName = "ParagraphStyle";

// The value of kShadowAttributeName: the run drawn once more under itself, moved by `offset`
// (points, y down), in `color`, blurred by `blurRadius` points.
struct TextShadow {
    Color color{0, 0, 0, 1.0 / 3};
    Size offset{0, -3};
    double blurRadius = 0;
    bool operator==(const TextShadow&) const = default;
};

// The value of kParagraphStyleAttributeName (read at a paragraph's closing line break): the
// space, in points, below the paragraph before the next one begins.
struct ParagraphStyle {
    double paragraphSpacing = 0;
    bool operator==(const ParagraphStyle&) const = default;
};

using TextAttributes = std::map<std::string, std::any>;

struct TextRange {
    size_t location = 0;
    size_t length = 0;
    size_t end() const { return location + length; }
    bool operator==(const TextRange&) const = default;
};

class AttributedString {
public:
    struct Run {
        TextRange range;
        TextAttributes attributes;
    };

    AttributedString() = default;
    explicit AttributedString(std::string text, TextAttributes attributes = {});

    const std::string& string() const { return text_; }
    size_t length() const { return text_.size(); }
    bool empty() const { return text_.empty(); }
    // Consecutive runs covering the whole text; none for empty text.
    const std::vector<Run>& runs() const { return runs_; }

    // Appends the text as a new run with exactly these attributes (none by default).
    void append(std::string_view text, TextAttributes attributes = {});
    void append(const AttributedString& other);

    // The attributes at a position (none past the end) and, when asked, the run's range.
    const TextAttributes& attributesAt(size_t index, TextRange* effectiveRange = nullptr) const;
    // One attribute at a position, when present and of type T.
    template <class T>
    const T* attribute(const std::string& name, size_t index) const
    {
        const auto& attrs = attributesAt(index);
        auto it = attrs.find(name);
        return it == attrs.end() ? nullptr : std::any_cast<T>(&it->second);
    }

    // Ranges are clipped to the text.
    void setAttributes(TextRange range, const TextAttributes& attributes);
    void addAttribute(const std::string& name, std::any value, TextRange range);
    void removeAttribute(const std::string& name, TextRange range);

private:
    TextRange clip(TextRange range) const;
    // Makes a run boundary at `position` and returns the index of the run that starts there.
    size_t splitAt(size_t position);

    std::string text_;
    std::vector<Run> runs_;
};

}  // namespace gfx
