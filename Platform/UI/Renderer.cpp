#include "Platform/UI/Renderer.h"

#include "Platform/Foundation/Console.h"
#include "Platform/Graphics/Blur.h"
#include "Platform/Graphics/Image.h"
#include "Platform/UI/ContentsGravity.h"
#include "Platform/UI/Layer.h"
#include "Platform/UI/View.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <typeinfo>

namespace ui {

namespace {

struct Pass {
    double scale = 1;
    Renderer::PaintReport* report = nullptr;
    // The layer whose opaque background covers the whole clip: what comes before it in paint
    // order is hidden, so nothing is drawn until it is reached.
    const Layer* cover = nullptr;
    bool* beforeCover = nullptr;
    // How far behind the current time the layers being drawn show their animations (the copies
    // of a replicator run later by its instance delay).
    double timeShift = 0;
    bool hidden() const { return beforeCover && *beforeCover; }
};

// Pictures the renderer keeps with a layer between frames, each valid for the layer's content
// version and the geometry it was made at.
struct LayerCache {
    cairo_surface_t* shadow = nullptr;
    uint64_t shadowVersion = 0;
    int shadowW = 0, shadowH = 0;
    double shadowRadius = 0, shadowScale = 0;
    cairo_surface_t* raster = nullptr;
    uint64_t rasterVersion = 0;
    gfx::Rect rasterExtent;
    double rasterScale = 0;
    bool pictureFailureReported = false;
    LayerCache() = default;
    LayerCache(const LayerCache&) = delete;
    LayerCache& operator=(const LayerCache&) = delete;
    ~LayerCache()
    {
        if (shadow) cairo_surface_destroy(shadow);
        if (raster) cairo_surface_destroy(raster);
    }
};

LayerCache& cacheOf(const Layer& model)
{
    auto cache = std::static_pointer_cast<LayerCache>(model.rendererCache());
    if (!cache) {
        cache = std::make_shared<LayerCache>();
        model.setRendererCache(cache);
    }
    return *cache;
}

double deviceScaleOf(const gfx::Context& c)
{
    gfx::AffineTransform t = c.transform();
    return std::max(1e-3, std::sqrt(std::fabs(t.a * t.d - t.b * t.c)));
}

bool meets(const gfx::Rect& a, const gfx::Rect& b)
{
    gfx::Rect i = a.intersection(b);
    return !i.isNull() && i.size.width > 0 && i.size.height > 0;
}

// clip: the part to draw in the superlayer's coordinates (the root's: the window's); nullptr
// draws everything.
void renderLayer(gfx::Context& c, Layer& model, const Pass& pass, bool root, const gfx::Rect* clip = nullptr);

gfx::CornerRadii radiiOf(const Layer& l) { return gfx::CornerRadii::all(std::max(0.0, l.cornerRadius())); }

void addBoundsPath(gfx::Context& c, const Layer& l)
{
    c.beginPath();
    if (l.cornerRadius() > 0) c.addRoundedRect(l.bounds(), radiiOf(l));
    else c.addRect(l.bounds());
}

// Whether drawing left a picture whole: a picture in error (one cairo could not make, or whose
// drawing failed) is never composited, since cairo would put the frame's context in error too and
// draw nothing more of the frame, nor of any later one drawn into it.
bool soundPicture(const gfx::Context& picture)
{
    return cairo_surface_status(picture.surface()) == CAIRO_STATUS_SUCCESS && cairo_status(picture.cairo()) == CAIRO_STATUS_SUCCESS;
}

// The part of the layer's bounds that shows in this frame: the bounds within the context's clip
// (the damage, the frame, what masks on the way).
gfx::Rect shownPart(const gfx::Context& c, const Layer& shown)
{
    return shown.bounds().standardized().intersection(c.clipBoundingBox());
}

// The picture a drawing layer shows: its backing store, redrawn when marked, when the scale
// changed or when it does not hold the part that shows now; a presentation copy whose animated
// keys need display draws afresh. Null when there is nothing to composite (the layer draws
// nothing, nothing of it shows, or it is too large for a picture: then `straight` is set).
gfx::Context* drawnContent(Layer& model, Layer& shown, const Pass& pass, const gfx::Rect& part, bool& straight)
{
    straight = false;
    if (!model.drawsContent() || part.isNull() || part.isEmpty()) return nullptr;
    Layer* drawn = &model;
    if (&shown != &model) {
        for (const auto& key : model.animationKeys()) {
            if (model.needsDisplayForKey(key) || model.needsDisplayForKey(key.substr(0, key.find('.')))) {
                shown.setBackingScale(pass.scale);
                shown.displayCovering(part);
                drawn = &shown;
                break;
            }
        }
    }
    if (drawn == &model) {
        model.setBackingScale(pass.scale);
        // Redrawn here without new damage: the frame paints it now.
        if (model.needsDisplay() || !model.backingCovers(part)) model.displayCovering(part);
    }
    straight = !drawn->backingStore();
    return drawn->backingStore();
}

// The tint a template picture takes: the tint colour of the view that shows the layer.
gfx::Color tintFor(const Layer& layer)
{
    for (const Layer* l = &layer; l; l = l->superlayer())
        if (View* v = l->owningView()) return v->tintColor();
    return gfx::Color::black();
}

// The contents picture placed by the layer's gravity (nine slices when it has cap insets); a
// template picture is painted in the tint colour through its alpha.
void drawContents(gfx::Context& c, Layer& model, Layer& shown)
{
    const auto& image = shown.contents();
    if (!image || image->isEmpty()) return;
    const gfx::Rect b = shown.bounds().standardized();
    const gfx::Rect r = placeContents(shown.contentsGravity(), b, image->size());
    c.save();
    if (shown.masksToBounds()) {
        addBoundsPath(c, shown);
        c.clip();
    }
    if (image->renderingMode() == gfx::ImageRenderingMode::AlwaysTemplate) {
        cairo_t* cr = c.cairo();
        cairo_push_group(cr);
        c.drawImage(*image, r);
        cairo_pattern_t* shape = cairo_pop_group(cr);
        gfx::Color tint = tintFor(model);
        cairo_set_source_rgba(cr, tint.red, tint.green, tint.blue, tint.alpha * c.alpha());
        cairo_mask(cr, shape);
        cairo_pattern_destroy(shape);
    } else {
        c.drawImage(*image, r);
    }
    c.restore();
}

// Says once per layer that its picture could not be made or drawn: the layer is left out of the
// frame, which goes on drawing the rest.
void reportFailedPicture(const Layer& model, const gfx::Context& picture)
{
    LayerCache& cache = cacheOf(model);
    if (cache.pictureFailureReported) return;
    cache.pictureFailureReported = true;
    const cairo_status_t status = cairo_surface_status(picture.surface()) != CAIRO_STATUS_SUCCESS
                                      ? cairo_surface_status(picture.surface())
                                      : cairo_status(picture.cairo());
    const gfx::Rect b = model.bounds();
    const View* view = model.owningView();
    fnd::Console::logf("The picture of a %s (%gx%g) failed (%s): it is left out of the window", view ? view->className() : model.className(),
                       b.size.width, b.size.height, cairo_status_to_string(status));
}

// `at`: where the picture's top left corner goes (the part of the bounds it holds).
void drawPicture(gfx::Context& c, gfx::Context* picture, const gfx::Rect& at)
{
    if (!picture) return;
    cairo_surface_t* s = picture->surface();
    gfx::Size px{double(cairo_image_surface_get_width(s)), double(cairo_image_surface_get_height(s))};
    // The picture holds whole pixels; it covers its part rounded up to them.
    gfx::Rect r(at.origin, {px.width / picture->scale(), px.height / picture->scale()});
    // Pixel for pixel (the usual case): a plain copy snapped to whole device pixels, with no
    // resampling (which would cost more than drawing the picture and blur its text).
    cairo_t* cr = c.cairo();
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    const double ps = picture->scale();
    const double dx = m.xx * r.origin.x + m.xy * r.origin.y + m.x0, dy = m.yx * r.origin.x + m.yy * r.origin.y + m.y0;
    if (m.xy == 0 && m.yx == 0 && std::fabs(m.xx - ps) < 1e-9 && std::fabs(m.yy - ps) < 1e-9) {
        cairo_save(cr);
        cairo_identity_matrix(cr);
        cairo_set_source_surface(cr, s, std::round(dx), std::round(dy));
        cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
        cairo_paint_with_alpha(cr, c.alpha());
        cairo_restore(cr);
        return;
    }
    c.drawSurface(s, px, r, true);
}

// Calls `visit` for each sublayer in paint order: in order, a higher z position in front.
template <class Visit>
void forEachInPaintOrder(const Layer& l, Visit&& visit)
{
    const auto& subs = l.sublayers();
    const bool flat = std::all_of(subs.begin(), subs.end(), [&](const auto& s) { return s->zPosition() == subs.front()->zPosition(); });
    if (flat) {
        for (const auto& s : subs) visit(*s);
        return;
    }
    std::vector<Layer*> order;
    for (const auto& s : subs) order.push_back(s.get());
    std::stable_sort(order.begin(), order.end(), [](const Layer* x, const Layer* y) { return x->zPosition() < y->zPosition(); });
    for (Layer* s : order) visit(*s);
}

// Whether, inside `clip`, the layer's rounded outline is its plain rectangle (the clip keeps
// away from every corner).
bool cornersOutside(const Layer& l, const gfx::Rect* clip)
{
    if (!clip || l.cornerRadius() <= 0) return l.cornerRadius() <= 0;
    const gfx::Rect b = l.bounds().standardized();
    const double r = l.cornerRadius();
    auto inside = [&](const gfx::Rect& band) {
        return clip->minX() >= band.minX() && clip->maxX() <= band.maxX() && clip->minY() >= band.minY() &&
               clip->maxY() <= band.maxY();
    };
    return inside(b.insetBy(r, 0)) || inside(b.insetBy(0, r));
}

// Background, gradient, contents picture and own drawing; `clip` (this layer's coordinates,
// nullptr: none) is what will show of it.
void drawOwnContent(gfx::Context& c, Layer& model, Layer& shown, const Pass& pass, const gfx::Rect* clip)
{
    const gfx::Rect& b = shown.bounds();
    if (auto bg = shown.backgroundColor(); bg && bg->alpha > 0) {
        if (clip && cornersOutside(shown, clip)) {
            c.beginPath();
            c.addRect(b);
        } else {
            addBoundsPath(c, shown);
        }
        c.setFillColor(*bg);
        c.fillPath();
    }
    if (auto g = dynamic_cast<GradientLayer*>(&shown); g && !g->colors().empty()) {
        c.save();
        addBoundsPath(c, shown);
        c.clip();
        gfx::Point start{b.origin.x + g->startPoint().x * b.size.width, b.origin.y + g->startPoint().y * b.size.height};
        gfx::Point end{b.origin.x + g->endPoint().x * b.size.width, b.origin.y + g->endPoint().y * b.size.height};
        c.drawLinearGradient({g->colors(), g->locations()}, start, end,
                             gfx::GradientDrawsBeforeStart | gfx::GradientDrawsAfterEnd);
        c.restore();
    }
    drawContents(c, model, shown);
    const gfx::Rect part = model.drawsContent() ? shownPart(c, shown) : gfx::Rect::null();
    bool straight = false;
    gfx::Context* picture = drawnContent(model, shown, pass, part, straight);
    if (picture && !soundPicture(*picture)) {
        reportFailedPicture(model, *picture);
        return;
    }
    if (!picture && !straight) return;
    c.save();
    if (shown.masksToBounds() && shown.cornerRadius() > 0) {
        addBoundsPath(c, shown);
        c.clip();
    }
    if (picture) {
        drawPicture(c, picture, picture == model.backingStore() ? model.backingRect() : shown.backingRect());
    } else {
        // Even the part that shows is too large for a picture (a frame over the side cap): the layer
        // draws into the frame itself, within that part.
        c.clipToRect(part);
        gfx::ContextScope scope(&c);
        shown.drawInContext(&c);
    }
    c.restore();
}

// A replicator's sublayers, once per instance: copy i placed by the instance transform applied i
// times (about the centre) and showing its animations i instance delays late.
void drawReplicated(gfx::Context& c, Layer& model, const ReplicatorLayer& shown, const Pass& pass,
                    const gfx::Rect* childClip)
{
    const int64_t count = shown.instanceCount();
    const gfx::Rect b = shown.bounds().standardized();
    const gfx::AffineTransform step = shown.instanceTransform().affine();
    gfx::AffineTransform power;  // the instance transform applied i times
    for (int64_t i = 0; i < count; ++i, power = power.concat(step)) {
        const gfx::AffineTransform m = gfx::AffineTransform::translation(-b.midX(), -b.midY())
                                           .concat(power)
                                           .concat(gfx::AffineTransform::translation(b.midX(), b.midY()));
        double det = m.a * m.d - m.b * m.c;
        if (std::fabs(det) < 1e-12) continue;
        gfx::Rect instanceClip;
        const gfx::Rect* clip = nullptr;
        if (childClip) {
            instanceClip = m.inverted().apply(*childClip);
            clip = &instanceClip;
        }
        Pass instance = pass;
        instance.timeShift = pass.timeShift + double(i) * shown.instanceDelay();
        c.save();
        c.concat(m);
        forEachInPaintOrder(model, [&](Layer& s) { renderLayer(c, s, instance, false, clip); });
        c.restore();
    }
}

// Background, gradient, contents, own drawing, sublayers and border: everything but shadow,
// opacity and mask. Without drawSelf only the sublayers are drawn (the layer itself lies
// outside the clip); childClip is the clip in this layer's coordinates.
void drawBody(gfx::Context& c, Layer& model, Layer& shown, const Pass& pass, bool drawSelf = true,
              const gfx::Rect* childClip = nullptr)
{
    const gfx::Rect& b = shown.bounds();
    if (drawSelf && !pass.hidden()) {
        if (pass.report) ++pass.report->layersDrawn;
        drawOwnContent(c, model, shown, pass, childClip);
    }
    const auto& subs = model.sublayers();
    if (!subs.empty()) {
        c.save();
        if (shown.masksToBounds()) {
            addBoundsPath(c, shown);
            c.clip();
        }
        if (auto* replicator = dynamic_cast<ReplicatorLayer*>(&shown)) drawReplicated(c, model, *replicator, pass, childClip);
        else forEachInPaintOrder(model, [&](Layer& s) { renderLayer(c, s, pass, false, childClip); });
        c.restore();
    }
    if (drawSelf && !pass.hidden() && shown.borderWidth() > 0 && shown.borderColor() &&
        shown.borderColor()->alpha > 0) {
        double w = shown.borderWidth();
        c.beginPath();
        gfx::Rect inner = b.standardized().insetBy(w / 2, w / 2);
        c.addRoundedRect(inner, gfx::CornerRadii::all(std::max(0.0, shown.cornerRadius() - w / 2)));
        c.setStrokeColor(*shown.borderColor());
        c.setLineWidth(w);
        c.strokePath();
    }
}

// A mask layer that draws nothing but its gradient (a fade towards a view's edges): opaque, shown,
// still, and without sublayers, background, contents, own drawing, border, shadow or mask of its own.
const GradientLayer* plainGradient(const Layer& mask, const Pass& pass)
{
    auto* g = dynamic_cast<const GradientLayer*>(&mask);
    if (!g || typeid(*g) != typeid(GradientLayer) || g->colors().empty() || pass.hidden()) return nullptr;
    const bool plain = !g->isHidden() && !g->hasAnimations() && g->opacity() >= 1 && g->sublayers().empty() &&
                       !g->mask() && !g->shouldRasterize() && !g->drawsContent() && !g->contents() &&
                       !(g->backgroundColor() && g->backgroundColor()->alpha > 0) && g->borderWidth() <= 0 &&
                       g->shadowOpacity() <= 0;
    return plain ? g : nullptr;
}

// Whether a transform leaves nothing to see (no area, or not a number), which cairo refuses.
bool flattened(const gfx::AffineTransform& t)
{
    const double det = t.a * t.d - t.b * t.c;
    return !(std::fabs(det) >= 1e-12) || !std::isfinite(det) || !std::isfinite(t.tx) || !std::isfinite(t.ty);
}

// The body, with the mask layer's alpha applied when there is one.
void drawMasked(gfx::Context& c, Layer& model, Layer& shown, const Pass& pass, bool drawSelf = true,
                const gfx::Rect* childClip = nullptr)
{
    auto mask = shown.mask();
    if (!mask) {
        drawBody(c, model, shown, pass, drawSelf, childClip);
        return;
    }
    cairo_t* cr = c.cairo();
    cairo_push_group(cr);
    drawBody(c, model, shown, pass, drawSelf, childClip);
    cairo_pattern_t* content = cairo_pop_group(cr);
    if (auto* g = plainGradient(*mask, pass)) {
        // Its gradient is the mask itself: no picture of it is drawn to take the alpha from. A
        // mask flattened to nothing lets nothing through.
        const gfx::AffineTransform maskToLayer = g->transformToSuperlayer();
        if (flattened(maskToLayer)) {
            cairo_pattern_destroy(content);
            return;
        }
        if (pass.report) ++pass.report->layersDrawn;
        cairo_set_source(cr, content);
        c.save();
        c.concat(maskToLayer);
        addBoundsPath(c, *g);
        c.clip();
        const gfx::Rect& b = g->bounds();
        c.maskWithLinearGradient(
            {g->colors(), g->locations()},
            {b.origin.x + g->startPoint().x * b.size.width, b.origin.y + g->startPoint().y * b.size.height},
            {b.origin.x + g->endPoint().x * b.size.width, b.origin.y + g->endPoint().y * b.size.height});
        c.restore();
        cairo_pattern_destroy(content);
        return;
    }
    cairo_push_group(cr);
    renderLayer(c, *mask, pass, false);
    cairo_pattern_t* alpha = cairo_pop_group(cr);
    cairo_set_source(cr, content);
    cairo_mask(cr, alpha);
    cairo_pattern_destroy(alpha);
    cairo_pattern_destroy(content);
}

// Whether pictures of this layer may be kept: not while an animation changes what it draws.
bool cacheable(const Layer& model)
{
    if (!model.hasAnimations()) return true;
    for (const auto& key : model.animationKeys()) {
        const std::string top = key.substr(0, key.find('.'));
        if (top != "position" && top != "transform" && top != "opacity" && top != "zPosition" && top != "anchorPoint" &&
            top != "shadowOpacity" && top != "shadowColor" && top != "shadowOffset")
            return false;
    }
    return true;
}

// A shadow in the layer's shape: the alpha of everything the layer draws, blurred, offset and
// painted in the shadow colour below the layer. The blurred shape is kept until the layer's
// content, size, radius or scale on screen change.
void drawShadow(gfx::Context& c, Layer& model, Layer& shown, const Pass& pass)
{
    const gfx::Rect b = shown.bounds().standardized();
    double radius = std::max(0.0, shown.shadowRadius());
    double margin = std::ceil(radius * 2 + 1);
    // In device pixels of the whole transform, approximated by its scale.
    double deviceScale = deviceScaleOf(c);
    int w = int(std::ceil((b.size.width + 2 * margin) * deviceScale));
    int h = int(std::ceil((b.size.height + 2 * margin) * deviceScale));
    if (w <= 0 || h <= 0 || w > 8192 || h > 8192) return;
    const bool keep = cacheable(model);
    LayerCache* cache = keep ? &cacheOf(model) : nullptr;
    cairo_surface_t* a8 = nullptr;
    if (cache && cache->shadow && cache->shadowVersion == model.contentVersion() && cache->shadowW == w &&
        cache->shadowH == h && cache->shadowRadius == radius && cache->shadowScale == deviceScale) {
        a8 = cairo_surface_reference(cache->shadow);
    } else {
        a8 = cairo_image_surface_create(CAIRO_FORMAT_A8, w, h);
        {
            cairo_t* cr = cairo_create(a8);
            gfx::Context shape(cr);
            cairo_destroy(cr);
            shape.scaleBy(deviceScale, deviceScale);
            shape.translate(margin - b.origin.x, margin - b.origin.y);
            Pass inner = pass;
            inner.report = nullptr;
            inner.cover = nullptr;
            inner.beforeCover = nullptr;
            drawMasked(shape, model, shown, inner);
        }
        cairo_surface_flush(a8);
        gfx::gaussianBlurAlpha(cairo_image_surface_get_data(a8), w, h, cairo_image_surface_get_stride(a8),
                               radius / 2 * deviceScale);
        cairo_surface_mark_dirty(a8);
        if (pass.report) ++pass.report->shadowBlurs;
        if (cache) {
            if (cache->shadow) cairo_surface_destroy(cache->shadow);
            cache->shadow = cairo_surface_reference(a8);
            cache->shadowVersion = model.contentVersion();
            cache->shadowW = w;
            cache->shadowH = h;
            cache->shadowRadius = radius;
            cache->shadowScale = deviceScale;
        }
    }
    cairo_t* cr = c.cairo();
    cairo_save(cr);
    const gfx::Color color = shown.shadowColor().value_or(gfx::Color::black());
    cairo_set_source_rgba(cr, color.red, color.green, color.blue,
                          color.alpha * std::clamp(shown.shadowOpacity(), 0.0, 1.0) * c.alpha());
    // A positive height moves the shadow down.
    cairo_translate(cr, b.origin.x - margin + shown.shadowOffset().width, b.origin.y - margin + shown.shadowOffset().height);
    cairo_scale(cr, 1 / deviceScale, 1 / deviceScale);
    cairo_mask_surface(cr, a8, 0, 0);
    cairo_restore(cr);
    cairo_surface_destroy(a8);
}

// A layer that asks to be rasterized is drawn from a kept picture of its body (made at the
// rasterization scale times the scale on screen) while nothing in it changes.
void drawRasterized(gfx::Context& c, Layer& model, Layer& shown, const Pass& pass)
{
    gfx::Rect extent = model.visualExtent().integral();
    double s = deviceScaleOf(c) * std::max(0.01, shown.rasterizationScale());
    int w = int(std::ceil(extent.width() * s)), h = int(std::ceil(extent.height() * s));
    if (!cacheable(model) || w <= 0 || h <= 0 || w > 8192 || h > 8192) {
        drawMasked(c, model, shown, pass);
        return;
    }
    LayerCache& cache = cacheOf(model);
    if (!cache.raster || cache.rasterVersion != model.contentVersion() || cache.rasterExtent != extent ||
        cache.rasterScale != s) {
        if (cache.raster) cairo_surface_destroy(cache.raster);
        cache.raster = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
        {
            cairo_t* cr = cairo_create(cache.raster);
            gfx::Context picture(cr);
            cairo_destroy(cr);
            picture.scaleBy(s, s);
            picture.translate(-extent.origin.x, -extent.origin.y);
            Pass inner = pass;
            inner.report = nullptr;
            inner.cover = nullptr;
            inner.beforeCover = nullptr;
            drawMasked(picture, model, shown, inner);
        }
        cairo_surface_flush(cache.raster);
        cache.rasterVersion = model.contentVersion();
        cache.rasterExtent = extent;
        cache.rasterScale = s;
        if (pass.report) ++pass.report->rasterizations;
    }
    if (pass.report) ++pass.report->layersDrawn;
    cairo_t* cr = c.cairo();
    cairo_save(cr);
    cairo_translate(cr, extent.origin.x, extent.origin.y);
    cairo_scale(cr, 1 / s, 1 / s);
    cairo_set_source_surface(cr, cache.raster, 0, 0);
    // A kept picture is composited as a compositor would: bilinear. Cairo's default filter
    // convolves every pixel when the picture is shrunk (a fold squeezes it on every frame),
    // several times slower for no visible gain in a moving picture.
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BILINEAR);
    cairo_paint_with_alpha(cr, c.alpha());
    cairo_restore(cr);
}

// The rectangle a layer draws itself in (bounds and shadow), in its own coordinates.
gfx::Rect ownDrawnRect(const Layer& l)
{
    const gfx::Rect b = l.bounds().standardized();
    if (l.shadowOpacity() <= 0) return b;
    double m = std::ceil(std::max(0.0, l.shadowRadius()) * 2 + 1);
    return b.unionWith(b.offsetBy(l.shadowOffset().width, l.shadowOffset().height).insetBy(-m, -m));
}

// Whether a sublayer may draw inside `clip` (the layer's coordinates): conservative for
// sublayers that are animated or have sublayers of their own outside their bounds.
bool anySublayerMeets(const Layer& model, const gfx::Rect& clip)
{
    // A replicator's copies may lie anywhere its instance transform puts them.
    if (auto* r = dynamic_cast<const ReplicatorLayer*>(&model); r && r->instanceCount() > 1 && !model.sublayers().empty())
        return true;
    for (const auto& s : model.sublayers()) {
        if (s->hasAnimations()) return true;
        if (s->isHidden()) continue;
        if (!s->sublayers().empty() && !s->masksToBounds()) return true;
        if (s->mask() || meets(s->transformToSuperlayer().apply(ownDrawnRect(*s)), clip)) return true;
    }
    return false;
}

// Says once which layer's drawing left a picture in cairo's error state (nothing drawn after it
// shows), with what it was drawn under.
void reportBrokenPicture(gfx::Context& c, const Layer& shown, const gfx::AffineTransform& own)
{
    static bool reported = false;
    if (reported) return;
    reported = true;
    const gfx::AffineTransform t = c.transform();
    const gfx::Rect b = shown.bounds();
    const View* view = shown.owningView();
    fnd::Console::logf("Drawing a %s (%s, %gx%g at %g,%g) left the picture in error: %s; under [%g %g %g %g %g %g], "
                       "its own [%g %g %g %g %g %g], opacity %g, rasterized %d, contents %d, draws %d",
                       shown.className(), view ? typeid(*view).name() : "no view", b.size.width, b.size.height,
                       b.origin.x, b.origin.y, cairo_status_to_string(cairo_surface_status(c.surface())), t.a, t.b,
                       t.c, t.d, t.tx, t.ty, own.a, own.b, own.c, own.d, own.tx, own.ty, shown.opacity(),
                       int(shown.shouldRasterize()), int(shown.contents() != nullptr), int(shown.drawsContent()));
}

void renderLayer(gfx::Context& c, Layer& model, const Pass& pass, bool root, const gfx::Rect* clip)
{
    const bool wasSound = cairo_surface_status(c.surface()) == CAIRO_STATUS_SUCCESS;
    if (!root && model.isHidden() && !model.hasAnimations()) return;
    std::shared_ptr<Layer> presentation;
    if (model.hasAnimations())
        presentation = pass.timeShift != 0 ? model.presentationAt(currentMediaTime() - pass.timeShift) : model.presentation();
    Layer& shown = presentation ? *presentation : model;
    if (!root && shown.isHidden()) return;
    double opacity = std::clamp(shown.opacity(), 0.0, 1.0);
    if (opacity <= 0) return;

    // A layer flattened to nothing (a fold at its end, a scale of zero) shows nothing. It is left out
    // before its transform reaches cairo, which would refuse it and leave the context drawing
    // nothing more of the frame, and its picture unreadable.
    const gfx::AffineTransform toParent = root ? gfx::AffineTransform{} : shown.transformToSuperlayer();
    if (flattened(toParent)) return;

    // Outside the clip: a layer that clips its sublayers (or has none) is skipped whole; else
    // only its sublayers are looked at.
    bool drawSelf = true;
    gfx::Rect ownClip;
    const gfx::Rect* childClip = nullptr;
    if (clip) {
        ownClip = toParent.inverted().apply(*clip);
        drawSelf = meets(ownDrawnRect(shown), ownClip) || shown.mask() || shown.shouldRasterize();
        if (!drawSelf && (shown.masksToBounds() || !anySublayerMeets(model, ownClip))) {
            if (pass.report) ++pass.report->layersSkipped;
            return;
        }
        childClip = &ownClip;
    }

    if (pass.hidden() && &model == pass.cover) *pass.beforeCover = false;
    c.save();
    if (root) c.translate(-shown.bounds().origin.x, -shown.bounds().origin.y);
    else c.concat(toParent);
    if (drawSelf && !pass.hidden() && shown.shadowOpacity() > 0 && (!shown.shadowColor() || shown.shadowColor()->alpha > 0))
        drawShadow(c, model, shown, pass);
    if (opacity < 1) {
        // The group is as large as the clip: where nothing of the layer can fall outside its bounds
        // (it clips to them, or it only fills and strokes them), it is kept to them, so that a small
        // translucent layer does not clear and composite a group as large as the window.
        if (shown.masksToBounds() ||
            (model.sublayers().empty() && !shown.contents() && !model.drawsContent() && !shown.mask()))
            c.clipToRect(shown.bounds());
        c.beginTransparencyLayer(opacity);
    }
    if (drawSelf && shown.shouldRasterize()) {
        if (!pass.hidden()) drawRasterized(c, model, shown, pass);
    }
    else drawMasked(c, model, shown, pass, drawSelf, childClip);
    if (opacity < 1) c.endTransparencyLayer();
    if (wasSound && cairo_surface_status(c.surface()) != CAIRO_STATUS_SUCCESS) reportBrokenPicture(c, shown, toParent);
    c.restore();
}

bool containsRect(const gfx::Rect& outer, const gfx::Rect& inner)
{
    return inner.minX() >= outer.minX() && inner.minY() >= outer.minY() && inner.maxX() <= outer.maxX() &&
           inner.maxY() <= outer.maxY();
}

// Drawn exactly as its model says, fully opaque, placed by a plain offset.
bool plainLayer(const Layer& l)
{
    return !l.isHidden() && !l.hasAnimations() && l.opacity() >= 1 && !l.mask() && !l.shouldRasterize() &&
           l.transform().isIdentity();
}

// The topmost layer (in paint order) whose opaque background covers `rect` (in `l`'s
// coordinates) with nothing above it on the way to `l` that could let what is below show.
const Layer* findCover(const Layer& l, const gfx::Rect& rect)
{
    const Layer* found = nullptr;
    const gfx::Rect b = l.bounds().standardized();
    auto bg = l.backgroundColor();
    if (bg && bg->alpha >= 1 && containsRect(b, rect) && cornersOutside(l, &rect)) found = &l;
    if (l.masksToBounds() && !(containsRect(b, rect) && cornersOutside(l, &rect))) return found;
    forEachInPaintOrder(l, [&](const Layer& s) {
        if (s.sublayers().empty() && !s.backgroundColor()) return;
        if (!plainLayer(s)) return;
        // A plain layer's placement is an offset.
        gfx::AffineTransform t = s.transformToSuperlayer();
        gfx::Rect inChild = rect.offsetBy(-t.tx, -t.ty);
        if ((s.sublayers().empty() || s.masksToBounds()) && !containsRect(s.bounds().standardized(), inChild)) return;
        if (const Layer* f = findCover(s, inChild)) found = f;
    });
    return found;
}

Renderer::PaintReport& lastReportSlot()
{
    static Renderer::PaintReport report;
    return report;
}

}  // namespace

void Renderer::renderLayerTree(gfx::Context& context, Layer& root)
{
    PaintReport report;
    Pass pass;
    pass.scale = context.scale() > 0 ? context.scale() : 1;
    pass.report = &report;
    gfx::Size size = root.bounds().standardized().size;
    report.paintedPixels = std::ceil(size.width * pass.scale) * std::ceil(size.height * pass.scale);
    report.rects = 1;
    renderLayer(context, root, pass, true);
    lastReportSlot() = report;
}

Renderer::PaintReport Renderer::renderDamage(gfx::Context& context, Layer& root, const DamageRegion& damage)
{
    PaintReport report;
    Pass pass;
    pass.scale = context.scale() > 0 ? context.scale() : 1;
    pass.report = &report;
    const gfx::Rect rb = root.bounds().standardized();
    cairo_t* cr = context.cairo();
    for (const gfx::Rect& r : damage.rects()) {
        // Whole device pixels, so that every pixel is either drawn afresh or left alone.
        double x0 = std::floor((r.minX() - rb.origin.x) * pass.scale), y0 = std::floor((r.minY() - rb.origin.y) * pass.scale);
        double x1 = std::ceil((r.maxX() - rb.origin.x) * pass.scale), y1 = std::ceil((r.maxY() - rb.origin.y) * pass.scale);
        if (x1 <= x0 || y1 <= y0) continue;
        gfx::Rect clip(x0 / pass.scale + rb.origin.x, y0 / pass.scale + rb.origin.y, (x1 - x0) / pass.scale,
                       (y1 - y0) / pass.scale);
        // Drawing starts at the topmost layer whose opaque background covers the rectangle.
        const bool rootPlain = !root.hasAnimations() && root.opacity() >= 1 && !root.mask() && !root.shouldRasterize();
        pass.cover = rootPlain ? findCover(root, clip) : nullptr;
        bool beforeCover = pass.cover != nullptr;
        pass.beforeCover = &beforeCover;
        context.save();
        cairo_matrix_t m;
        cairo_get_matrix(cr, &m);
        cairo_identity_matrix(cr);
        cairo_rectangle(cr, x0, y0, x1 - x0, y1 - y0);
        cairo_clip(cr);
        if (!pass.cover) {
            cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
            cairo_paint(cr);
            cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
        }
        cairo_set_matrix(cr, &m);
        renderLayer(context, root, pass, true, &clip);
        pass.cover = nullptr;
        pass.beforeCover = nullptr;
        context.restore();
        report.paintedPixels += (x1 - x0) * (y1 - y0);
        ++report.rects;
    }
    lastReportSlot() = report;
    return report;
}

const Renderer::PaintReport& Renderer::lastReport() { return lastReportSlot(); }

std::unique_ptr<gfx::Context> Renderer::render(const View& root, double scale)
{
    auto context = gfx::Context::makeImage(root.bounds().standardized().size, scale);
    renderLayerTree(*context, *root.layer());
    return context;
}

bool Renderer::writePng(const View& root, const std::string& path, double scale)
{
    return render(root, scale)->writePng(path);
}

}  // namespace ui
