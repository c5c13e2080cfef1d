/*
 * Turns HTML text into a laid-out page and paints it with cairo, using litehtml for parsing and
 * layout and Pango for text. parse() checks size and nesting, then builds the document with a
 * container whose callbacks measure fonts, paint text, backgrounds and borders, and refuse outside
 * pictures and style sheets. layout() has to run before size() or draw() give anything, and it
 * renders again only when the whole-pixel width changes. Measuring and drawing share one Pango
 * context owned by the document, so text is painted with the same fonts it was measured with.
 */
#include "Platform/Graphics/HtmlDocument.h"

#include "Platform/Graphics/Context.h"
#include "Platform/Graphics/TextLayout.h"

#include <litehtml.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <vector>

namespace gfx {

namespace {

// What every page starts from: the block elements, the headings, lists and the usual spacing; a
// page's own style sheets come after it.
constexpr const char* kBaseStyle = R"CSS(
html { display: block; }
head, title, meta, link, style, script, noscript, template, base { display: none; }
body { display: block; margin: 8px; }
address, article, aside, blockquote, center, dd, details, dialog, dir, div, dl, dt, fieldset,
figcaption, figure, footer, form, header, hr, legend, main, menu, nav, ol, p, pre, section,
summary, ul, h1, h2, h3, h4, h5, h6 { display: block; }
p, dl, blockquote, figure, ul, ol, pre { margin-top: 1em; margin-bottom: 1em; }
h1 { font-size: 2em; font-weight: bold; margin-top: 0.67em; margin-bottom: 0.67em; }
h2 { font-size: 1.5em; font-weight: bold; margin-top: 0.83em; margin-bottom: 0.83em; }
h3 { font-size: 1.17em; font-weight: bold; margin-top: 1em; margin-bottom: 1em; }
h4 { font-weight: bold; margin-top: 1.33em; margin-bottom: 1.33em; }
h5 { font-size: 0.83em; font-weight: bold; margin-top: 1.67em; margin-bottom: 1.67em; }
h6 { font-size: 0.67em; font-weight: bold; margin-top: 2.33em; margin-bottom: 2.33em; }
b, strong, th { font-weight: bold; }
i, em, cite, var, dfn, address { font-style: italic; }
u, ins { text-decoration: underline; }
s, strike, del { text-decoration: line-through; }
small { font-size: 0.83em; }
big { font-size: 1.17em; }
sub { vertical-align: sub; font-size: 0.83em; }
sup { vertical-align: super; font-size: 0.83em; }
code, kbd, samp, tt, pre { font-family: monospace; }
pre { white-space: pre; }
center { text-align: center; }
blockquote { margin-left: 40px; margin-right: 40px; }
ul, ol, menu, dir { padding-left: 40px; }
ul { list-style-type: disc; }
ol { list-style-type: decimal; }
ul ul { list-style-type: circle; }
li { display: list-item; }
dd { margin-left: 40px; }
hr { border-style: inset; border-width: 1px; margin-top: 0.5em; margin-bottom: 0.5em; }
a { color: #0645ad; text-decoration: underline; }
table { display: table; border-spacing: 2px; }
thead { display: table-header-group; }
tbody { display: table-row-group; }
tfoot { display: table-footer-group; }
tr { display: table-row; }
td, th { display: table-cell; padding: 1px; }
caption { display: table-caption; text-align: center; }
img { display: inline-block; }
br { display: block; }
)CSS";

constexpr int kDefaultFontSize = 16;
constexpr const char* kDefaultFontName = "sans-serif";

// The object behind litehtml's opaque font handle. create_font() gives it out, delete_font() frees
// it together with its Pango description. Ascent and descent are in whole pixels.
struct PageFont {
    PangoFontDescription* description = nullptr;
    unsigned decoration = 0;
    int ascent = 0;
    int descent = 0;
};

double channel(litehtml::byte value) { return value / 255.0; }

void setColor(cairo_t* cr, const litehtml::web_color& c)
{
    cairo_set_source_rgba(cr, channel(c.red), channel(c.green), channel(c.blue), channel(c.alpha));
}

// The family of a CSS font family list ("Open Sans", Arial, sans-serif): one of the three generic
// families, the first the list names (sans-serif when it names none). A page names any fonts it likes;
// only these few are ever looked up, so what the font machinery keeps for each family stays bounded.
std::string familyList(const char* css)
{
    // Lower-cases the whole list first, then strips quotes and blanks from each name. For "Open
    // Sans", Arial, Serif the names become opensans, arial and serif, and the third is returned.
    // Null or empty input falls through to the default.
    std::string list;
    for (const char* p = css ? css : ""; *p; ++p) list += char(std::tolower(static_cast<unsigned char>(*p)));
    size_t start = 0;
    while (start < list.size()) {
        size_t end = list.find(',', start);
        if (end == std::string::npos) end = list.size();
        std::string name = list.substr(start, end - start);
        name.erase(std::remove_if(name.begin(), name.end(), [](char c) { return c == '"' || c == '\'' || c == ' ' || c == '\t'; }),
                   name.end());
        if (name == "monospace" || name == "serif" || name == "sans-serif") return name;
        start = end + 1;
    }
    return kDefaultFontName;
}

// The callbacks through which litehtml measures and paints. The handle passed to the drawing calls
// is the cairo_t given to HtmlDocument::draw(). Each painting callback saves the cairo state,
// applies the current clips, paints and restores, so none leaves state behind for the next.
class Container final : public litehtml::document_container {
public:
    explicit Container(PangoContext* measuring) : measuring_(measuring) {}

    // Set by HtmlDocument::layout() before rendering, and read back by litehtml through
    // get_client_rect() and get_media_features().
    double clientWidth = 0;
    std::string title;

    litehtml::uint_ptr create_font(const litehtml::tchar_t* faceName, int size, int weight, litehtml::font_style italic,
                                   unsigned int decoration, litehtml::font_metrics* fm) override
    {
        auto font = std::make_unique<PageFont>();
        font->description = pango_font_description_new();
        const std::string family = familyList(faceName);
        pango_font_description_set_family(font->description, family.c_str());
        // Page values are limited before they reach Pango: weight to 100..1000 here, size to
        // 1..512 pixels below.
        pango_font_description_set_weight(font->description, PangoWeight(std::clamp(weight, 100, 1000)));
        pango_font_description_set_style(font->description,
                                         italic == litehtml::fontStyleItalic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
        // An absolute size is in device units rather than points, so CSS pixels are not scaled by
        // a resolution again. A size of 16 becomes 16 * 1024 = 16384 Pango units.
        pango_font_description_set_absolute_size(font->description, std::clamp(size, 1, 512) * double(PANGO_SCALE));
        font->decoration = decoration;
        // Metrics come from the measuring context, the same one text_width() and draw_text() use,
        // so line heights and glyphs agree.
        PangoFontMetrics* metrics = pango_context_get_metrics(measuring_, font->description, nullptr);
        font->ascent = int(std::lround(double(pango_font_metrics_get_ascent(metrics)) / PANGO_SCALE));
        font->descent = int(std::lround(double(pango_font_metrics_get_descent(metrics)) / PANGO_SCALE));
        pango_font_metrics_unref(metrics);
        if (fm) {
            fm->ascent = font->ascent;
            fm->descent = font->descent;
            fm->height = font->ascent + font->descent;
            // Half the ascent stands in for the true x-height: an ascent of 15 gives 7.
            fm->x_height = font->ascent / 2;
            // Spaces need drawing only in decorated text, where the line has to run on between the
            // words.
            fm->draw_spaces = decoration != litehtml::font_decoration_none;
        }
        // Ownership passes to litehtml here and returns through delete_font(), which is why the
        // document must be destroyed while its container still exists.
        return reinterpret_cast<litehtml::uint_ptr>(font.release());
    }

    void delete_font(litehtml::uint_ptr handle) override
    {
        auto* font = reinterpret_cast<PageFont*>(handle);
        if (!font) return;
        pango_font_description_free(font->description);
        delete font;
    }

    int text_width(const litehtml::tchar_t* text, litehtml::uint_ptr handle) override
    {
        auto* font = reinterpret_cast<PageFont*>(handle);
        if (!font || !text) return 0;
        PangoLayout* layout = pango_layout_new(measuring_);
        pango_layout_set_font_description(layout, font->description);
        pango_layout_set_text(layout, text, -1);
        PangoRectangle logical{};
        pango_layout_get_extents(layout, nullptr, &logical);
        g_object_unref(layout);
        // Rounded up, so that a word is never given less room than it takes: 10.2 pixels are
        // reported as 11.
        return int(std::ceil(double(logical.width) / PANGO_SCALE));
    }

    void draw_text(litehtml::uint_ptr hdc, const litehtml::tchar_t* text, litehtml::uint_ptr handle, litehtml::web_color color,
                   const litehtml::position& pos) override
    {
        auto* cr = reinterpret_cast<cairo_t*>(hdc);
        auto* font = reinterpret_cast<PageFont*>(handle);
        if (!cr || !font || !text) return;
        cairo_save(cr);
        applyClip(cr);
        PangoLayout* layout = pango_layout_new(measuring_);
        pango_layout_set_font_description(layout, font->description);
        pango_layout_set_text(layout, text, -1);
        const double baseline = double(pango_layout_get_baseline(layout)) / PANGO_SCALE;
        setColor(cr, color);
        // Pango draws from the layout's top, but its baseline can differ from the font's ascent,
        // for instance when a fallback font supplies glyphs. With pos.y 100, ascent 15 and
        // baseline 17 the layout starts at 98, which puts the baseline at 115 like that of the
        // other words in this font.
        cairo_move_to(cr, pos.x, pos.y + font->ascent - baseline);
        pango_cairo_show_layout(cr, layout);
        g_object_unref(layout);
        const double top = pos.y;
        auto line = [&](double y) {
            // Thickness grows with the font but is at least one pixel: ascent 15 gives 15 / 12 =
            // 1, ascent 30 gives 2.
            cairo_rectangle(cr, pos.x, y, pos.width, std::max(1, font->ascent / 12));
            cairo_fill(cr);
        };
        // Decorations are flags, so one piece of text may get several lines. Their heights are
        // measured from the top of the box: one pixel below the baseline, at 65% of the ascent,
        // and at the top.
        if (font->decoration & litehtml::font_decoration_underline) line(top + font->ascent + 1);
        if (font->decoration & litehtml::font_decoration_linethrough) line(top + font->ascent * 0.65);
        if (font->decoration & litehtml::font_decoration_overline) line(top);
        cairo_restore(cr);
    }

    // CSS counts 96 pixels and 72 points to the inch: 12 points are 16 pixels, 10 points round
    // from 13.33 to 13.
    int pt_to_px(int pt) const override { return int(std::lround(pt * 96.0 / 72.0)); }
    int get_default_font_size() const override { return kDefaultFontSize; }
    const litehtml::tchar_t* get_default_font_name() const override { return kDefaultFontName; }

    void draw_list_marker(litehtml::uint_ptr hdc, const litehtml::list_marker& marker) override
    {
        auto* cr = reinterpret_cast<cairo_t*>(hdc);
        if (!cr) return;
        cairo_save(cr);
        applyClip(cr);
        setColor(cr, marker.color);
        const auto& p = marker.pos;
        switch (marker.marker_type) {
        case litehtml::list_style_type_none:
            break;
        case litehtml::list_style_type_circle:
            cairo_set_line_width(cr, 1);
            // A stroke lies half on each side of its path, so the radius is cut by 0.5 to keep the
            // ring inside the marker box. At width 6 the radius is 2.5 and the outer edge reaches
            // 3. The lower limit keeps the radius positive for tiny markers.
            cairo_arc(cr, p.x + p.width / 2.0, p.y + p.height / 2.0, std::max(0.5, p.width / 2.0 - 0.5), 0, 2 * M_PI);
            cairo_stroke(cr);
            break;
        case litehtml::list_style_type_square:
            cairo_rectangle(cr, p.x, p.y, p.width, p.height);
            cairo_fill(cr);
            break;
        // Every type not named above is painted as a filled disc.
        default:
            cairo_arc(cr, p.x + p.width / 2.0, p.y + p.height / 2.0, p.width / 2.0, 0, 2 * M_PI);
            cairo_fill(cr);
            break;
        }
        cairo_restore(cr);
    }

    // Pictures are never fetched: they take no room and draw nothing.
    void load_image(const litehtml::tchar_t*, const litehtml::tchar_t*, bool) override {}
    void get_image_size(const litehtml::tchar_t*, const litehtml::tchar_t*, litehtml::size& sz) override
    {
        sz.width = 0;
        sz.height = 0;
    }

    void draw_background(litehtml::uint_ptr hdc, const litehtml::background_paint& bg) override
    {
        auto* cr = reinterpret_cast<cairo_t*>(hdc);
        // Only the background's colour is painted; a fully transparent one leaves nothing to do.
        if (!cr || bg.color.alpha == 0) return;
        cairo_save(cr);
        applyClip(cr);
        setColor(cr, bg.color);
        cairo_rectangle(cr, bg.clip_box.x, bg.clip_box.y, bg.clip_box.width, bg.clip_box.height);
        cairo_fill(cr);
        cairo_restore(cr);
    }

    void draw_borders(litehtml::uint_ptr hdc, const litehtml::borders& borders, const litehtml::position& box, bool) override
    {
        auto* cr = reinterpret_cast<cairo_t*>(hdc);
        if (!cr) return;
        cairo_save(cr);
        applyClip(cr);
        // Each visible side is a filled rectangle in its own colour, whatever its line style, and
        // corner radii are not used. Left and right are painted last, so they cover the top and
        // bottom at the corners.
        auto side = [&](const litehtml::border& b, double x, double y, double w, double h) {
            if (b.width <= 0 || b.style == litehtml::border_style_none || b.style == litehtml::border_style_hidden) return;
            setColor(cr, b.color);
            cairo_rectangle(cr, x, y, w, h);
            cairo_fill(cr);
        };
        side(borders.top, box.x, box.y, box.width, borders.top.width);
        side(borders.bottom, box.x, box.bottom() - borders.bottom.width, box.width, borders.bottom.width);
        side(borders.left, box.x, box.y, borders.left.width, box.height);
        // The right and bottom sides are measured back from the far edge: a box at x 10, 100 wide,
        // with a 3 pixel right border gets it from 107 to 110.
        side(borders.right, box.right() - borders.right.width, box.y, borders.right.width, box.height);
        cairo_restore(cr);
    }

    void set_caption(const litehtml::tchar_t* caption) override { title = caption ? caption : ""; }
    void set_base_url(const litehtml::tchar_t*) override {}
    void link(const std::shared_ptr<litehtml::document>&, const litehtml::element::ptr&) override {}
    void on_anchor_click(const litehtml::tchar_t*, const litehtml::element::ptr&) override {}
    void set_cursor(const litehtml::tchar_t*) override {}

    void transform_text(litehtml::tstring& text, litehtml::text_transform tt) override
    {
        gchar* changed = nullptr;
        // The GLib calls return a newly allocated string, which is copied into the text and freed
        // below. Capitalising edits the first byte in place and so leaves `changed` null.
        if (tt == litehtml::text_transform_uppercase) changed = g_utf8_strup(text.c_str(), -1);
        if (tt == litehtml::text_transform_lowercase) changed = g_utf8_strdown(text.c_str(), -1);
        if (tt == litehtml::text_transform_capitalize && !text.empty()) {
            text[0] = char(std::toupper(static_cast<unsigned char>(text[0])));
        }
        if (changed) {
            text = changed;
            g_free(changed);
        }
    }

    // Style sheets from elsewhere are not fetched.
    void import_css(litehtml::tstring& text, const litehtml::tstring&, litehtml::tstring&) override { text.clear(); }

    void set_clip(const litehtml::position& pos, const litehtml::border_radiuses&, bool valid_x, bool valid_y) override
    {
        litehtml::position clip = pos;
        // An axis that is not to be clipped is opened wide instead, from -1048576 to 1048576. The
        // entry is still pushed, so each del_clip() removes the clip that belongs to it.
        if (!valid_x) {
            clip.x = -(1 << 20);
            clip.width = 1 << 21;
        }
        if (!valid_y) {
            clip.y = -(1 << 20);
            clip.height = 1 << 21;
        }
        clips_.push_back(clip);
    }
    void del_clip() override
    {
        if (!clips_.empty()) clips_.pop_back();
    }

    void get_client_rect(litehtml::position& client) const override
    {
        // Height is given as 0: a page has a width to fill, while its height comes out of the
        // layout.
        client = litehtml::position(0, 0, int(clientWidth), 0);
    }

    std::shared_ptr<litehtml::element> create_element(const litehtml::tchar_t*, const litehtml::string_map&,
                                                      const std::shared_ptr<litehtml::document>&) override
    {
        // Null leaves litehtml to build its own element for the tag.
        return nullptr;
    }

    void get_media_features(litehtml::media_features& media) const override
    {
        media.type = litehtml::media_type_screen;
        media.width = int(clientWidth);
        media.height = 0;
        media.device_width = int(clientWidth);
        media.device_height = 0;
        media.color = 8;
        media.color_index = 0;
        media.monochrome = 0;
        media.resolution = 96;
    }

    void get_language(litehtml::tstring& language, litehtml::tstring& culture) const override
    {
        language = "en";
        culture.clear();
    }

private:
    void applyClip(cairo_t* cr) const
    {
        // cairo_clip() intersects with the clip already in force, so nested clips narrow each
        // other. It cannot widen again except through cairo_restore(), so callers must have called
        // cairo_save() first.
        for (const auto& c : clips_) {
            cairo_rectangle(cr, c.x, c.y, c.width, c.height);
            cairo_clip(cr);
        }
    }

    // Borrowed from HtmlDocument::Impl, which releases it only after this container is gone.
    PangoContext* measuring_;
    std::vector<litehtml::position> clips_;
};

// Elements that have no content and no closing tag; counting them as open would make a run of <br>
// look like deep nesting. The name has to be in lower case.
bool isVoidElement(std::string_view name)
{
    static constexpr std::string_view kVoid[] = {"area", "base", "br",    "col",   "embed", "hr",    "img",
                                                  "input", "link", "meta", "param", "source", "track", "wbr"};
    return std::find(std::begin(kVoid), std::end(kVoid), name) != std::end(kVoid);
}

// A cheap look over the markup before any of it is built: the number of start tags and the deepest
// nesting they could reach (closing tags close what they name; nothing closes implicitly, so the
// count is never below what a parser builds from explicit tags).
bool withinTagCaps(std::string_view text, std::string* whyNot)
{
    // Names of the tags open at this point, outermost first; its size is the current depth.
    std::vector<std::string> open;
    size_t tags = 0;
    size_t i = 0;
    const size_t n = text.size();
    auto fail = [&](const char* why) {
        if (whyNot) *whyNot = why;
        return false;
    };
    while (i < n) {
        const size_t lt = text.find('<', i);
        if (lt == std::string_view::npos || lt + 1 >= n) break;
        i = lt + 1;
        const bool closing = text[i] == '/';
        if (closing) ++i;
        // Comments, doctypes and a stray '<' as in "a < b" are not followed by a letter and count
        // for nothing.
        if (i >= n || !std::isalpha(static_cast<unsigned char>(text[i]))) continue;
        std::string name;
        // Names are kept to 32 characters. Opening and closing tags are cut alike, so they still
        // match, and a huge name costs little memory.
        while (i < n && (std::isalnum(static_cast<unsigned char>(text[i])) || text[i] == '-') && name.size() < 32) {
            name += char(std::tolower(static_cast<unsigned char>(text[i++])));
        }
        const size_t gt = text.find('>', i);
        const bool selfClosing = gt != std::string_view::npos && gt > i && text[gt - 1] == '/';
        if (closing) {
            auto it = std::find(open.rbegin(), open.rend(), name);
            // Closes the innermost tag of that name and all inside it: with div, p, b open, </p>
            // leaves only div. A closing tag that matches nothing is ignored. next(it).base()
            // turns the reverse iterator into a forward one at the same element.
            if (it != open.rend()) open.erase(std::next(it).base(), open.end());
            continue;
        }
        // Counted before the void and self-closing test, so these elements use up the tag limit
        // although they add no depth.
        if (++tags > HtmlDocument::kMaxTags) return fail("too many elements");
        if (isVoidElement(name) || selfClosing) continue;
        open.push_back(name);
        if (open.size() > HtmlDocument::kMaxDepth) return fail("nested too deeply");
        // The content of these is text, not markup.
        if (name == "script" || name == "style" || name == "textarea" || name == "title") {
            // Skips ahead to the matching end tag in any letter case, so the "<b" in <script>if
            // (a<b)</script> is not taken for a tag. With no end tag, the rest of the page is text
            // and there is nothing more to count.
            const std::string end = "</" + name;
            size_t close = i;
            for (;;) {
                close = text.find("</", close);
                if (close == std::string_view::npos) return true;
                std::string candidate;
                for (size_t k = close; k < close + end.size() && k < n; ++k) {
                    candidate += char(std::tolower(static_cast<unsigned char>(text[k])));
                }
                if (candidate == end) break;
                close += 2;
            }
            // Resumes at the closing tag itself, so the main loop reads it and takes the name off
            // the stack.
            i = close;
        }
    }
    return true;
}

// The deepest nesting of the built tree, walked without recursion.
size_t treeDepth(const litehtml::element::ptr& root)
{
    // An explicit stack on the heap holds the pending elements, so a very deep tree cannot exhaust
    // the call stack. The root counts as depth 1.
    size_t deepest = 0;
    std::vector<std::pair<litehtml::element::ptr, size_t>> stack{{root, 1}};
    while (!stack.empty()) {
        auto [element, depth] = stack.back();
        stack.pop_back();
        deepest = std::max(deepest, depth);
        // Stops early once the answer is settled: parse() refuses anything above twice kMaxDepth,
        // and this depth is already past four times.
        if (depth > HtmlDocument::kMaxDepth * 4) return depth;
        for (size_t k = 0; k < element->get_children_count(); ++k) stack.emplace_back(element->get_child(int(k)), depth + 1);
    }
    return deepest;
}

}  // namespace

// Everything one page owns. The container borrows the measuring context, and the document refers
// to both the container and the litehtml context, so they are built in that order and taken down
// in reverse.
struct HtmlDocument::Impl {
    PangoContext* measuring = nullptr;
    litehtml::context context;
    std::unique_ptr<Container> container;
    litehtml::document::ptr document;
    // Negative until the first layout; size() and draw() test this to tell that there is nothing
    // to show yet.
    double laidOutWidth = -1;

    ~Impl()
    {
        document.reset();  // it deletes its fonts through the container
        container.reset();
        // Last, since the container used it until now. The resets above are explicit because
        // members would otherwise be destroyed only after this body, when the context could
        // already be gone.
        if (measuring) g_object_unref(measuring);
    }
};

namespace {

// A measuring context on a font map of the document's own: the thread's default map is not shared
// with the thread the document is handed to, and font maps are not safe to use from two threads.
PangoContext* newDocumentContext()
{
    PangoFontMap* map = pango_cairo_font_map_new();
    PangoContext* context = newMeasuringContext(map);
    g_object_unref(map);  // the context keeps it
    return context;
}

}  // namespace

HtmlDocument::HtmlDocument(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defined here, where Impl is complete, because the unique_ptr needs the full type to delete it.
HtmlDocument::~HtmlDocument() = default;

std::unique_ptr<HtmlDocument> HtmlDocument::parse(std::string_view utf8, std::string* whyNot)
{
    // The checks run from cheapest to dearest: byte count, then a scan of the tags, and only then
    // the building of a tree. Every early return below frees what was made so far through Impl's
    // destructor.
    if (utf8.size() > kMaxBytes) {
        if (whyNot) *whyNot = "page too large";
        return nullptr;
    }
    if (!withinTagCaps(utf8, whyNot)) return nullptr;
    // Gumbo reads up to a NUL; a page with one inside ends there.
    std::string text(utf8.substr(0, std::min(utf8.size(), utf8.find('\0'))));
    auto impl = std::make_unique<Impl>();
    impl->measuring = newDocumentContext();
    impl->context.load_master_stylesheet(kBaseStyle);
    impl->container = std::make_unique<Container>(impl->measuring);
    // The document keeps raw pointers to the container and the context, so Impl has to hold all
    // three for as long as the page lives.
    impl->document = litehtml::document::createFromUTF8(text.c_str(), impl->container.get(), &impl->context);
    if (!impl->document || !impl->document->root()) {
        if (whyNot) *whyNot = "no page";
        return nullptr;
    }
    // The built tree is measured as well, since a parser adds elements the markup does not spell
    // out, such as html, body and tbody. Twice the scan's limit leaves room for those.
    if (treeDepth(impl->document->root()) > kMaxDepth * 2) {
        if (whyNot) *whyNot = "nested too deeply";
        return nullptr;
    }
    return std::unique_ptr<HtmlDocument>(new HtmlDocument(std::move(impl)));
}

double HtmlDocument::layoutWidthFor(double width)
{
    // NaN and infinities count as 0 and end up as 1, like any width that is too small. Fractions
    // are dropped: 300.7 becomes 300.
    return std::floor(std::clamp(std::isfinite(width) ? width : 0.0, 1.0, kMaxWidth));
}

double HtmlDocument::laidOutWidth() const { return impl_->laidOutWidth; }

Size HtmlDocument::layout(double width)
{
    width = layoutWidthFor(width);
    // Comparing doubles exactly works because both went through layoutWidthFor(): 300.2 and 300.9
    // are both 300, and the second call renders nothing.
    if (width != impl_->laidOutWidth) {
        impl_->laidOutWidth = width;
        // Has to be set before render(), during which litehtml may ask the container for its
        // client area.
        impl_->container->clientWidth = width;
        impl_->document->render(int(width));
    }
    return size();
}

Size HtmlDocument::size() const
{
    if (impl_->laidOutWidth < 0) return {};
    // A box may ask for any size; the page shows no more than the caps.
    const double width = std::max(double(impl_->document->width()), impl_->laidOutWidth);
    const double height = std::max(0.0, double(impl_->document->height()));
    return {std::min(width, kMaxWidth), std::min(height, kMaxHeight)};
}

const std::string& HtmlDocument::title() const { return impl_->container->title; }

void HtmlDocument::draw(Context& context, Point origin, const Rect& clip) const
{
    if (impl_->laidOutWidth < 0) return;
    cairo_t* cr = context.cairo();
    cairo_save(cr);
    // litehtml places everything on whole pixels: the origin goes there too.
    const int x = int(std::lround(origin.x)), y = int(std::lround(origin.y));
    // The area must cover the whole clip after rounding to whole pixels. A clip from 10.9, 20
    // wide, ends at 30.9; floor gives 10, and 10 + 20 would stop at 30, so the extra pixel extends
    // it to 31.
    litehtml::position area(int(std::floor(clip.origin.x)), int(std::floor(clip.origin.y)), int(std::ceil(clip.size.width)) + 1,
                            int(std::ceil(clip.size.height)) + 1);
    impl_->document->draw(reinterpret_cast<litehtml::uint_ptr>(cr), x, y, &area);
    cairo_restore(cr);
}

}  // namespace gfx
