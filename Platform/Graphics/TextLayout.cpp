/*
 * Turns attributed text into a Pango layout, measures it and paints it with Cairo. Construction
 * translates the runs into Pango attributes over byte ranges and sets aside strokes and shadows,
 * which are painted by hand when drawing. The setters only record limits and modes; the measuring
 * and drawing calls first push them into Pango if something changed, then work out which lines fit
 * the limits, so that measured and drawn text agree. The measuring context is shared by the
 * layouts of one thread without a lock, so a layout belongs on the thread that built it.
 */
#include "Platform/Graphics/TextLayout.h"

#include "Platform/Graphics/Blur.h"
#include "Platform/Graphics/Context.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

namespace gfx {

namespace {

// One measuring context per thread (Pango's default font map is per thread as well).
PangoContext* measuringContext()
{
    // Built at a thread's first request and released when the thread ends. Callers borrow the
    // pointer and must not unref it.
    struct Holder {
        PangoContext* context = nullptr;
        Holder() : context(newMeasuringContext()) {}
        ~Holder() { g_object_unref(context); }
    };
    thread_local Holder holder;
    return holder.context;
}

// The caller frees the result. The size is absolute, in Pango units, so the context's resolution
// does not scale it again: 12 points become 12 * 1024 = 12288. A negative size counts as 0.
PangoFontDescription* describe(const Font& font)
{
    PangoFontDescription* d = pango_font_description_new();
    std::string family = font.platformFamily();
    pango_font_description_set_family(d, family.c_str());
    pango_font_description_set_weight(d, PangoWeight(font.weight()));
    pango_font_description_set_absolute_size(d, std::max(0.0, font.pointSize()) * PANGO_SCALE);
    return d;
}

// Maps 0..1 to Pango's 16-bit colour range, clamping first so that a value outside it cannot wrap
// around: 0.5 gives 32768, 1.2 gives 65535.
guint16 channel(double v) { return guint16(std::lround(std::clamp(v, 0.0, 1.0) * 65535)); }

// The offsets are bytes into the layout's text, with the end exclusive. The list takes ownership
// of the attribute, so the caller must neither free it nor insert it twice.
void addRange(PangoAttrList* list, PangoAttribute* a, size_t start, size_t end)
{
    a->start_index = guint(start);
    a->end_index = guint(end);
    pango_attr_list_insert(list, a);
}

double toPoints(int pangoUnits) { return double(pangoUnits) / PANGO_SCALE; }

}  // namespace

// Hinting would snap glyph shapes and advances to whole pixels, and widths would then depend on
// the scale; both kinds are therefore off. At a resolution of 72 one point is one unit. The
// context keeps its own copy of the options, so they are destroyed here.
PangoContext* newMeasuringContext(PangoFontMap* map)
{
    PangoContext* context = pango_font_map_create_context(map ? map : pango_cairo_font_map_get_default());
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    pango_cairo_context_set_font_options(context, options);
    cairo_font_options_destroy(options);
    pango_cairo_context_set_resolution(context, 72);
    return context;
}

FontMetrics fontMetrics(const Font& font)
{
    // Pango shapes a sample text for every metrics query; a face's metrics never change, so each
    // thread keeps those it asked for (a handful of faces and sizes in a running program).
    struct Key {
        // Everything that describe() reads from a font has to be part of the key, or two different
        // fonts would share one entry.
        std::string family;
        int weight;
        double size;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        size_t operator()(const Key& k) const
        {
            // The shifts bind tighter than the xors, so size and weight are moved to other bits
            // before mixing. A collision only costs time, as equality decides the match.
            return std::hash<std::string>()(k.family) ^ (std::hash<double>()(k.size) << 1) ^ size_t(k.weight) << 20;
        }
    };
    // At 256 entries the whole table is dropped and fills again. Results are handed out by value,
    // so clearing it leaves no caller with a dangling reference.
    constexpr size_t kMaxKnown = 256;
    thread_local std::unordered_map<Key, FontMetrics, KeyHash> known;
    Key key{font.platformFamily(), font.weight(), std::max(0.0, font.pointSize())};
    if (auto it = known.find(key); it != known.end()) return it->second;
    PangoFontDescription* d = describe(font);
    PangoFontMetrics* m = pango_context_get_metrics(measuringContext(), d, nullptr);
    FontMetrics out;
    out.ascender = toPoints(pango_font_metrics_get_ascent(m));
    out.descender = toPoints(pango_font_metrics_get_descent(m));
    double height = toPoints(pango_font_metrics_get_height(m));
    // Pango reports a height of 0 when the font gives none, so ascent plus descent is the floor
    // and the leading cannot turn negative. With ascent 11 and descent 3, a height of 0 gives line
    // height 14 and leading 0; a height of 16 gives leading 2.
    out.lineHeight = std::max(height, out.ascender + out.descender);
    out.leading = out.lineHeight - out.ascender - out.descender;
    pango_font_metrics_unref(m);
    pango_font_description_free(d);
    if (known.size() >= kMaxKnown) known.clear();
    known.emplace(std::move(key), out);
    return out;
}

// Holds the Pango layout together with the settings apply() has yet to hand to it, and with the
// strokes and shadows that draw() paints itself.
struct TextLayout::Impl {
    PangoLayout* layout = nullptr;
    double width = kUnlimited;
    int maxLines = 0;
    double maxHeight = kUnlimited;
    LineBreak lineBreak = LineBreak::WordWrap;
    TextAlign align = TextAlign::Left;
    Color color;
    // Outlined text: the stroke colour and width in points; a negative width also fills.
    bool stroked = false;
    Color strokeColor;
    double strokeWidth = 0;
    // Shadows of runs: each distinct shadow with the ranges that carry it.
    struct ShadowRuns {
        TextShadow shadow;
        std::vector<TextRange> ranges;
    };
    std::vector<ShadowRuns> shadows;
    // Starts true so that the first measurement or drawing hands over the defaults as well.
    mutable bool dirty = true;
    ~Impl()
    {
        if (layout) g_object_unref(layout);
    }
};

TextLayout::TextLayout(const AttributedString& text, const Font& font, const Color& color)
    : impl_(std::make_unique<Impl>())
{
    build(text, font, color);
}

TextLayout::TextLayout(const std::string& text, const Font& font, const Color& color)
    : impl_(std::make_unique<Impl>())
{
    build(AttributedString(text), font, color);
}

// Defined here because destroying the unique_ptr needs the complete Impl, which the header only
// declares.
TextLayout::~TextLayout() = default;

namespace {

// Marks the line break that stands for a paragraph's spacing (its value: the spacing in points).
constexpr const char* kParagraphGapAttributeName = "detail.ParagraphGap";

// Paragraph spacing as Pango has none: after each paragraph break whose style asks for spacing, an
// empty line of exactly that height (so such a gap counts as a line of its own).
AttributedString withParagraphGaps(const AttributedString& text)
{
    // A first pass looks for spacing, so that text without it keeps its runs and offsets
    // unchanged.
    bool any = false;
    for (const auto& run : text.runs()) {
        auto it = run.attributes.find(kParagraphStyleAttributeName);
        if (it == run.attributes.end()) continue;
        if (auto style = std::any_cast<ParagraphStyle>(&it->second); style && style->paragraphSpacing > 0) any = true;
    }
    if (!any) return text;
    AttributedString out;
    const std::string& all = text.string();
    for (const auto& run : text.runs()) {
        double spacing = 0;
        if (auto it = run.attributes.find(kParagraphStyleAttributeName); it != run.attributes.end())
            if (auto style = std::any_cast<ParagraphStyle>(&it->second)) spacing = std::max(0.0, style->paragraphSpacing);
        size_t start = run.range.location;
        while (start < run.range.end()) {
            // The search covers the whole text, so a break found past the run's end belongs to a
            // later run and counts as none here. The run that holds the break decides the spacing
            // below it.
            size_t brk = all.find('\n', start);
            if (brk == std::string::npos || brk >= run.range.end()) {
                out.append(std::string_view(all).substr(start, run.range.end() - start), run.attributes);
                break;
            }
            // The break stays with its paragraph and the gap follows as a second one: "a\nb" with
            // spacing 6 becomes "a\n", a "\n" marked 6, then "b".
            out.append(std::string_view(all).substr(start, brk + 1 - start), run.attributes);
            // The last paragraph has nothing below it.
            if (spacing > 0 && brk + 1 < all.size()) out.append("\n", {{kParagraphGapAttributeName, spacing}});
            start = brk + 1;
        }
    }
    return out;
}

}  // namespace

// Runs once, from the constructors. An attribute with an unknown name, or with a value of another
// type than its name calls for, is skipped, because the pointer form of any_cast gives null
// instead of throwing.
void TextLayout::build(const AttributedString& original, const Font& font, const Color& color)
{
    // From here on all offsets refer to the text with its gaps inserted; ranges of the original
    // would point at the wrong bytes after the first gap.
    const AttributedString text = withParagraphGaps(original);
    impl_->layout = pango_layout_new(measuringContext());
    impl_->color = color;
    pango_layout_set_text(impl_->layout, text.string().data(), int(text.length()));
    PangoFontDescription* d = describe(font);
    pango_layout_set_font_description(impl_->layout, d);
    pango_font_description_free(d);

    PangoAttrList* attrs = pango_attr_list_new();
    std::string features = font.openTypeFeatures();
    if (!features.empty()) addRange(attrs, pango_attr_font_features_new(features.c_str()), 0, text.length());
    for (const auto& run : text.runs()) {
        size_t s = run.range.location, e = run.range.end();
        for (const auto& [name, value] : run.attributes) {
            if (name == kFontAttributeName) {
                if (auto f = std::any_cast<Font>(&value)) {
                    PangoFontDescription* rd = describe(*f);
                    addRange(attrs, pango_attr_font_desc_new(rd), s, e);
                    pango_font_description_free(rd);
                    std::string rf = f->openTypeFeatures();
                    if (!rf.empty()) addRange(attrs, pango_attr_font_features_new(rf.c_str()), s, e);
                }
            } else if (name == kForegroundColorAttributeName) {
                if (auto c = std::any_cast<Color>(&value)) {
                    addRange(attrs, pango_attr_foreground_new(channel(c->red), channel(c->green), channel(c->blue)), s, e);
                    // Pango keeps colour and alpha in separate attributes and takes an alpha of 0
                    // as not set, which would draw clear text opaque. The smallest value, 1 of
                    // 65535, stands for fully transparent.
                    addRange(attrs, pango_attr_foreground_alpha_new(std::max<guint16>(1, channel(c->alpha))), s, e);
                }
            } else if (name == kBackgroundColorAttributeName) {
                if (auto c = std::any_cast<Color>(&value)) {
                    addRange(attrs, pango_attr_background_new(channel(c->red), channel(c->green), channel(c->blue)), s, e);
                    addRange(attrs, pango_attr_background_alpha_new(std::max<guint16>(1, channel(c->alpha))), s, e);
                }
            } else if (name == kShadowAttributeName) {
                if (auto sh = std::any_cast<TextShadow>(&value); sh && sh->color.alpha > 0 && e > s) {
                    // Runs with an equal shadow share one entry, so their mask is drawn and
                    // blurred once however many runs carry it.
                    auto it = std::find_if(impl_->shadows.begin(), impl_->shadows.end(),
                                           [&](const Impl::ShadowRuns& r) { return r.shadow == *sh; });
                    if (it == impl_->shadows.end()) it = impl_->shadows.insert(impl_->shadows.end(), {*sh, {}});
                    it->ranges.push_back(run.range);
                }
            } else if (name == kParagraphGapAttributeName) {
                if (auto gap = std::any_cast<double>(&value)) {
                    // An empty line would otherwise be as tall as the font. The size of a quarter
                    // point makes its own height negligible and the absolute line height then sets
                    // the gap: 6 points become 6144 units.
                    addRange(attrs, pango_attr_size_new_absolute(PANGO_SCALE / 4), s, e);
                    addRange(attrs, pango_attr_line_height_new_absolute(int(*gap * PANGO_SCALE)), s, e);
                }
            } else if (name == kStrokeWidthAttributeName) {
                if (auto w = std::any_cast<double>(&value); w && *w != 0) {
                    // Percent of the font size; the run's font, else the layout's.
                    double size = font.pointSize();
                    auto rf = run.attributes.find(kFontAttributeName);
                    if (rf != run.attributes.end())
                        if (auto f = std::any_cast<Font>(&rf->second)) size = f->pointSize();
                    // The layout holds a single stroke, so the last run with a width other than 0
                    // sets it for the whole text.
                    impl_->stroked = true;
                    // The sign survives the conversion, as draw() reads it: -3 percent at 20
                    // points gives -0.6, an outline 0.6 points wide with the glyphs filled too.
                    impl_->strokeWidth = *w / 100 * size;
                    auto sc = run.attributes.find(kStrokeColorAttributeName);
                    const Color* c = sc == run.attributes.end() ? nullptr : std::any_cast<Color>(&sc->second);
                    impl_->strokeColor = c ? *c : color;
                }
            }
        }
    }
    // The layout takes its own reference to the list, so the one held here is given back.
    pango_layout_set_attributes(impl_->layout, attrs);
    pango_attr_list_unref(attrs);
}

// Like the other setters, this only stores the value and marks the layout; several changes in a
// row cost a single new layout at the next query.
void TextLayout::setWidth(double width)
{
    impl_->width = width;
    impl_->dirty = true;
}

void TextLayout::setMaxLines(int n)
{
    // A negative count becomes 0, which means no limit.
    impl_->maxLines = std::max(0, n);
    impl_->dirty = true;
}

void TextLayout::setMaxHeight(double height)
{
    impl_->maxHeight = height;
    impl_->dirty = true;
}

void TextLayout::setLineBreak(LineBreak mode)
{
    impl_->lineBreak = mode;
    impl_->dirty = true;
}

void TextLayout::setAlignment(TextAlign align)
{
    impl_->align = align;
    impl_->dirty = true;
}

// Has to run before anything is read from the Pango layout, or the answer would reflect the
// previous settings. It is const because measuring and drawing call it.
void TextLayout::apply() const
{
    if (!impl_->dirty) return;
    impl_->dirty = false;
    PangoLayout* l = impl_->layout;
    // A width that is infinite, NaN, zero or negative counts as no width at all.
    bool bounded = std::isfinite(impl_->width) && impl_->width > 0;
    LineBreak mode = impl_->lineBreak;
    bool truncates = mode == LineBreak::TruncateHead || mode == LineBreak::TruncateTail || mode == LineBreak::TruncateMiddle;
    // A clipped single line does not wrap: it runs on and is cut at the edge.
    bool wraps = bounded && !(mode == LineBreak::Clip && impl_->maxLines == 1);
    pango_layout_set_width(l, wraps ? int(impl_->width * PANGO_SCALE) : -1);
    // Word wrapping still breaks inside a word that is wider than the line by itself, so long
    // words do not run over the edge.
    pango_layout_set_wrap(l, mode == LineBreak::CharWrap ? PANGO_WRAP_CHAR : PANGO_WRAP_WORD_CHAR);
    PangoEllipsizeMode ellipsize = PANGO_ELLIPSIZE_NONE;
    int height = -1;
    if (truncates && wraps) {
        if (impl_->maxLines > 0) {
            // A negative height tells Pango a number of lines for each paragraph, not for the
            // whole text: with -3, two long paragraphs may yield six lines. keptLines() cuts the
            // total afterwards.
            height = -impl_->maxLines;
        } else if (std::isfinite(impl_->maxHeight)) {
            height = int(std::max(0.0, impl_->maxHeight) * PANGO_SCALE);
        }
        // One line gives a height of -1, the same as the unset value, so that case is asked for
        // separately. Without a line or height limit the text wraps in full and nothing is cut.
        if (height != -1 || impl_->maxLines == 1)
            ellipsize = mode == LineBreak::TruncateHead     ? PANGO_ELLIPSIZE_START
                        : mode == LineBreak::TruncateMiddle ? PANGO_ELLIPSIZE_MIDDLE
                                                            : PANGO_ELLIPSIZE_END;
    }
    pango_layout_set_ellipsize(l, ellipsize);
    pango_layout_set_height(l, height);
    pango_layout_set_alignment(l, impl_->align == TextAlign::Center  ? PANGO_ALIGN_CENTER
                                  : impl_->align == TextAlign::Right ? PANGO_ALIGN_RIGHT
                                                                     : PANGO_ALIGN_LEFT);
    // Pango has justification as a flag apart from the alignment; justified text is left-aligned
    // as well, which places the lines that are not stretched.
    pango_layout_set_justify(l, impl_->align == TextAlign::Justified);
}

namespace {
// All in points; top, bottom and baseline are measured down from the top of the layout.
struct LineBox {
    double top, bottom, width, baseline;
};

// Pango gives even empty text one line, so the result is never empty. The callers rely on this
// when they take the first line and the last one kept.
std::vector<LineBox> lineBoxes(PangoLayout* l)
{
    std::vector<LineBox> out;
    PangoLayoutIter* it = pango_layout_get_iter(l);
    do {
        PangoRectangle logical;
        pango_layout_iter_get_line_extents(it, nullptr, &logical);
        out.push_back({toPoints(logical.y), toPoints(logical.y + logical.height), toPoints(logical.width),
                       toPoints(pango_layout_iter_get_baseline(it))});
    } while (pango_layout_iter_next_line(it));
    pango_layout_iter_free(it);
    return out;
}

// The lines within the line and height limits (at least one).
size_t keptLines(const std::vector<LineBox>& lines, int maxLines, double maxHeight)
{
    // Lines are dropped from the end until the rest fits: three lines of 14 points under a limit
    // of 30 take 42, so two remain with 28. The small allowance keeps a line that fits exactly
    // from being lost to rounding.
    size_t n = lines.size();
    if (maxLines > 0) n = std::min(n, size_t(maxLines));
    if (std::isfinite(maxHeight))
        while (n > 1 && lines[n - 1].bottom - lines[0].top > maxHeight + 1e-6) --n;
    return n;
}
}  // namespace

double TextLayout::keptHeight() const
{
    apply();
    auto lines = lineBoxes(impl_->layout);
    size_t n = keptLines(lines, impl_->maxLines, impl_->maxHeight);
    return lines[n - 1].bottom - lines[0].top;
}

Size TextLayout::size() const
{
    apply();
    // Pango would report the height of a line for empty text; here it takes no room.
    if (pango_layout_get_character_count(impl_->layout) == 0) return {0, 0};
    auto lines = lineBoxes(impl_->layout);
    size_t n = keptLines(lines, impl_->maxLines, impl_->maxHeight);
    double width = 0;
    for (size_t i = 0; i < n; ++i) width = std::max(width, lines[i].width);
    // A clipped single line runs on past its width, so the reported width is capped at the one
    // set.
    if (std::isfinite(impl_->width) && impl_->width > 0) width = std::min(width, impl_->width);
    // A hair of tolerance so that float noise does not add a whole point.
    return {std::ceil(width - 1e-4), std::ceil(lines[n - 1].bottom - lines[0].top - 1e-4)};
}

// Empty text counts as one line here, although size() gives it no height.
int TextLayout::lineCount() const
{
    apply();
    auto lines = lineBoxes(impl_->layout);
    return int(keptLines(lines, impl_->maxLines, impl_->maxHeight));
}

bool TextLayout::keepsItsLinesAtWidth(double width) const
{
    apply();
    // A layout without a width (one line per paragraph) stands for one at `width` when its lines would
    // neither wrap nor move there: left to right, within the line and height limits (which a layout with
    // a width may meet by truncating).
    const bool open = !(std::isfinite(impl_->width) && impl_->width > 0);
    // Written as a negation so that NaN is refused along with zero and negative widths.
    if (impl_->align != TextAlign::Left || !(width > 0) || (!open && width > impl_->width)) return false;
    PangoLayout* l = impl_->layout;
    // Once Pango has broken or shortened a line, another width could give other lines.
    if (pango_layout_is_wrapped(l) || pango_layout_is_ellipsized(l)) return false;
    if (open) {
        const int count = pango_layout_get_line_count(l);
        if (impl_->maxLines > 0 && count > impl_->maxLines) return false;
        if (std::isfinite(impl_->maxHeight)) {
            auto lines = lineBoxes(l);
            if (lines.back().bottom - lines.front().top > impl_->maxHeight + 1e-6) return false;
        }
        // Without a width the widest right-to-left line also starts at 0, so the position check
        // below would miss it; the direction itself has to be asked.
        for (int i = 0; i < count; ++i)
            if (pango_layout_get_line_readonly(l, i)->resolved_dir != PANGO_DIRECTION_LTR) return false;
    }
    bool kept = true;
    PangoLayoutIter* it = pango_layout_get_iter(l);
    do {
        PangoRectangle logical;
        pango_layout_iter_get_line_extents(it, nullptr, &logical);
        // A line that does not start at the left edge (right to left) moves with the width.
        if (logical.x != 0 || toPoints(logical.width) > width) kept = false;
    } while (kept && pango_layout_iter_next_line(it));
    pango_layout_iter_free(it);
    return kept;
}

double TextLayout::firstBaseline() const
{
    apply();
    return toPoints(pango_layout_get_baseline(impl_->layout));
}

// Uses the last line kept, not the last one laid out: a bottom of 28 and a baseline of 25 give 3.
double TextLayout::lastBaselineFromBottom() const
{
    apply();
    auto lines = lineBoxes(impl_->layout);
    size_t n = keptLines(lines, impl_->maxLines, impl_->maxHeight);
    return lines[n - 1].bottom - lines[n - 1].baseline;
}

namespace {
// Draws the shadow of the given runs: their glyphs into an alpha mask (other runs left out),
// blurred in device pixels, then painted in the shadow colour through the mask.
void drawShadow(cairo_t* cr, PangoLayout* layout, const TextShadow& shadow, const std::vector<TextRange>& ranges,
                Point origin)
{
    // The alphas are changed on a copy, as the layout itself is still to be drawn with its own
    // colours.
    PangoLayout* copy = pango_layout_copy(layout);
    PangoAttrList* base = pango_layout_get_attributes(copy);
    PangoAttrList* attrs = base ? pango_attr_list_copy(base) : pango_attr_list_new();
    // Alpha 1 of 65535 rounds to nothing: everything else stays out of the mask.
    size_t length = size_t(std::strlen(pango_layout_get_text(copy)));
    PangoAttribute* none = pango_attr_foreground_alpha_new(1);
    none->start_index = 0;
    none->end_index = guint(length);
    // Replaces the alphas the runs set themselves. This must come before the loop below, which
    // raises the shadowed ranges to full again; the other way round the mask would stay empty.
    pango_attr_list_change(attrs, none);
    for (const auto& r : ranges) {
        PangoAttribute* full = pango_attr_foreground_alpha_new(65535);
        full->start_index = guint(r.location);
        full->end_index = guint(r.end());
        pango_attr_list_change(attrs, full);
    }
    pango_layout_set_attributes(copy, attrs);
    pango_attr_list_unref(attrs);

    // Only coverage is recorded, so the colours of the runs do not matter to the mask.
    cairo_push_group_with_content(cr, CAIRO_CONTENT_ALPHA);
    cairo_set_source_rgba(cr, 0, 0, 0, 1);
    cairo_move_to(cr, origin.x + shadow.offset.width, origin.y + shadow.offset.height);
    pango_cairo_show_layout(cr, copy);
    cairo_pattern_t* mask = cairo_pop_group(cr);
    g_object_unref(copy);
    cairo_surface_t* surface = nullptr;
    // The blur works on bytes in memory, one per pixel. With a mask of any other kind, or a radius
    // of 0, the shadow is painted with sharp edges.
    if (shadow.blurRadius > 0 && cairo_pattern_get_surface(mask, &surface) == CAIRO_STATUS_SUCCESS &&
        cairo_surface_get_type(surface) == CAIRO_SURFACE_TYPE_IMAGE &&
        cairo_image_surface_get_format(surface) == CAIRO_FORMAT_A8) {
        // The radius is in user units and the mask in device pixels. At a scale of 2 a radius of 4
        // becomes 8, and half of that, 4, goes to the blur. The hypotenuse keeps the length right
        // under rotation.
        double dx = shadow.blurRadius, dy = 0;
        cairo_user_to_device_distance(cr, &dx, &dy);
        // Cairo requires a flush before its pixels are touched directly and a mark afterwards, or
        // it may work with stale contents.
        cairo_surface_flush(surface);
        gaussianBlurAlpha(cairo_image_surface_get_data(surface), cairo_image_surface_get_width(surface),
                          cairo_image_surface_get_height(surface), cairo_image_surface_get_stride(surface),
                          std::hypot(dx, dy) / 2);
        cairo_surface_mark_dirty(surface);
    }
    const Color& c = shadow.color;
    cairo_set_source_rgba(cr, c.red, c.green, c.blue, c.alpha);
    cairo_mask(cr, mask);
    cairo_pattern_destroy(mask);
}
}  // namespace

void TextLayout::draw(Context& context, Point origin) const
{
    // A null rectangle stands for no clip.
    draw(context, origin, Rect::null());
}

void TextLayout::draw(Context& context, Point origin, const Rect& clip) const
{
    apply();
    cairo_t* cr = context.cairo();
    // The clips and sources set below are undone by the restore at the end, so the caller's state
    // comes back as it was.
    cairo_save(cr);
    if (!clip.isNull()) {
        cairo_rectangle(cr, clip.origin.x, clip.origin.y, clip.size.width, clip.size.height);
        cairo_clip(cr);
    }
    // Lines past the limits are not drawn.
    auto lines = lineBoxes(impl_->layout);
    size_t n = keptLines(lines, impl_->maxLines, impl_->maxHeight);
    if (n < lines.size()) {
        // Only the height is meant to cut here; the band reaches 100000 points to either side, so
        // that overhanging glyphs and shadows keep their sides.
        cairo_rectangle(cr, origin.x - 1e5, origin.y, 2e5, lines[n - 1].bottom - lines[0].top);
        cairo_clip(cr);
    }
    double alpha = context.alpha();
    // Shadows, fill and outline are first drawn together at full strength and then faded as one.
    // Fading each by itself would let the shadow show through the glyphs.
    if (alpha < 1) cairo_push_group(cr);
    for (const auto& runs : impl_->shadows) drawShadow(cr, impl_->layout, runs.shadow, runs.ranges, origin);
    const Color& c = impl_->color;
    // Applies to runs without a foreground attribute of their own; Pango uses the others' colours
    // instead.
    cairo_set_source_rgba(cr, c.red, c.green, c.blue, c.alpha);
    cairo_move_to(cr, origin.x, origin.y);
    // A positive stroke width means outline only, so the fill is left out; a negative one draws
    // both, with the outline on top.
    if (!impl_->stroked || impl_->strokeWidth < 0) pango_cairo_show_layout(cr, impl_->layout);
    if (impl_->stroked) {
        cairo_new_path(cr);
        cairo_move_to(cr, origin.x, origin.y);
        pango_cairo_layout_path(cr, impl_->layout);
        const Color& s = impl_->strokeColor;
        cairo_set_source_rgba(cr, s.red, s.green, s.blue, s.alpha);
        cairo_set_line_width(cr, std::fabs(impl_->strokeWidth));
        cairo_stroke(cr);
    }
    // Tests the same local value as the push above, so that each group opened is also closed
    // before the restore.
    if (alpha < 1) {
        cairo_pop_group_to_source(cr);
        cairo_paint_with_alpha(cr, alpha);
    }
    cairo_restore(cr);
}

}  // namespace gfx
