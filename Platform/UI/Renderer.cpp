#include "Platform/UI/Renderer.h"

#include "Platform/Graphics/Blur.h"
#include "Platform/Graphics/Image.h"
#include "Platform/UI/ContentsGravity.h"
#include "Platform/UI/Layer.h"
#include "Platform/UI/View.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>

namespace ui {

namespace {

struct Pass {
    double scale = 1;
};

void renderLayer(gfx::Context& c, Layer& model, const Pass& pass, bool root);

gfx::CornerRadii radiiOf(const Layer& l) { return gfx::CornerRadii::all(std::max(0.0, l.cornerRadius())); }

void addBoundsPath(gfx::Context& c, const Layer& l)
{
    c.beginPath();
    if (l.cornerRadius() > 0) c.addRoundedRect(l.bounds(), radiiOf(l));
    else c.addRect(l.bounds());
}

// The picture a drawing layer shows: its backing store, redrawn when marked, when the scale
// changed or when its size no longer matches; a presentation copy whose animated keys need
// display draws afresh.
gfx::Context* drawnContent(Layer& model, Layer& shown, const Pass& pass)
{
    if (!model.drawsContent()) return nullptr;
    if (&shown != &model) {
        for (const auto& key : model.animationKeys()) {
            if (model.needsDisplayForKey(key) || model.needsDisplayForKey(key.substr(0, key.find('.')))) {
                shown.setBackingScale(pass.scale);
                shown.display();
                return shown.backingStore();
            }
        }
    }
    model.setBackingScale(pass.scale);
    gfx::Context* backing = model.backingStore();
    if (!backing || backing->size() != model.bounds().standardized().size) model.setNeedsDisplay();
    model.displayIfNeeded();
    return model.backingStore();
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

void drawPicture(gfx::Context& c, gfx::Context* picture, const gfx::Rect& bounds)
{
    if (!picture) return;
    cairo_surface_t* s = picture->surface();
    gfx::Size px{double(cairo_image_surface_get_width(s)), double(cairo_image_surface_get_height(s))};
    // The picture holds whole pixels; it covers the bounds rounded up to them.
    gfx::Rect r(bounds.origin, {px.width / picture->scale(), px.height / picture->scale()});
    c.drawSurface(s, px, r, true);
}

// Background, gradient, contents, own drawing, sublayers and border: everything but shadow,
// opacity and mask.
void drawBody(gfx::Context& c, Layer& model, Layer& shown, const Pass& pass)
{
    const gfx::Rect& b = shown.bounds();
    if (auto bg = shown.backgroundColor(); bg && bg->alpha > 0) {
        addBoundsPath(c, shown);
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
    if (gfx::Context* picture = drawnContent(model, shown, pass)) {
        c.save();
        if (shown.masksToBounds() && shown.cornerRadius() > 0) {
            addBoundsPath(c, shown);
            c.clip();
        }
        drawPicture(c, picture, b);
        c.restore();
    }
    const auto& subs = model.sublayers();
    if (!subs.empty()) {
        c.save();
        if (shown.masksToBounds()) {
            addBoundsPath(c, shown);
            c.clip();
        }
        // Sublayers in order, a higher z position in front.
        std::vector<Layer*> order;
        for (auto& s : subs) order.push_back(s.get());
        std::stable_sort(order.begin(), order.end(),
                         [](const Layer* x, const Layer* y) { return x->zPosition() < y->zPosition(); });
        for (Layer* s : order) renderLayer(c, *s, pass, false);
        c.restore();
    }
    if (shown.borderWidth() > 0 && shown.borderColor() && shown.borderColor()->alpha > 0) {
        double w = shown.borderWidth();
        c.beginPath();
        gfx::Rect inner = b.standardized().insetBy(w / 2, w / 2);
        c.addRoundedRect(inner, gfx::CornerRadii::all(std::max(0.0, shown.cornerRadius() - w / 2)));
        c.setStrokeColor(*shown.borderColor());
        c.setLineWidth(w);
        c.strokePath();
    }
}

// The body, with the mask layer's alpha applied when there is one.
void drawMasked(gfx::Context& c, Layer& model, Layer& shown, const Pass& pass)
{
    auto mask = shown.mask();
    if (!mask) {
        drawBody(c, model, shown, pass);
        return;
    }
    cairo_t* cr = c.cairo();
    cairo_push_group(cr);
    drawBody(c, model, shown, pass);
    cairo_pattern_t* content = cairo_pop_group(cr);
    cairo_push_group(cr);
    renderLayer(c, *mask, pass, false);
    cairo_pattern_t* alpha = cairo_pop_group(cr);
    cairo_set_source(cr, content);
    cairo_mask(cr, alpha);
    cairo_pattern_destroy(alpha);
    cairo_pattern_destroy(content);
}

// A shadow in the layer's shape: the alpha of everything the layer draws, blurred, offset and
// painted in the shadow colour below the layer.
void drawShadow(gfx::Context& c, Layer& model, Layer& shown, const Pass& pass)
{
    const gfx::Rect b = shown.bounds().standardized();
    double radius = std::max(0.0, shown.shadowRadius());
    double margin = std::ceil(radius * 2 + 1);
    // In device pixels of the whole transform, approximated by its scale.
    gfx::AffineTransform t = c.transform();
    double deviceScale = std::max(1e-3, std::sqrt(std::fabs(t.a * t.d - t.b * t.c)));
    int w = int(std::ceil((b.size.width + 2 * margin) * deviceScale));
    int h = int(std::ceil((b.size.height + 2 * margin) * deviceScale));
    if (w <= 0 || h <= 0 || w > 8192 || h > 8192) return;
    cairo_surface_t* a8 = cairo_image_surface_create(CAIRO_FORMAT_A8, w, h);
    {
        cairo_t* cr = cairo_create(a8);
        gfx::Context shape(cr);
        cairo_destroy(cr);
        shape.scaleBy(deviceScale, deviceScale);
        shape.translate(margin - b.origin.x, margin - b.origin.y);
        drawMasked(shape, model, shown, pass);
    }
    cairo_surface_flush(a8);
    gfx::gaussianBlurAlpha(cairo_image_surface_get_data(a8), w, h, cairo_image_surface_get_stride(a8),
                           radius / 2 * deviceScale);
    cairo_surface_mark_dirty(a8);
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

void renderLayer(gfx::Context& c, Layer& model, const Pass& pass, bool root)
{
    if (!root && model.isHidden() && !model.hasAnimations()) return;
    std::shared_ptr<Layer> presentation = model.hasAnimations() ? model.presentation() : nullptr;
    Layer& shown = presentation ? *presentation : model;
    if (!root && shown.isHidden()) return;
    double opacity = std::clamp(shown.opacity(), 0.0, 1.0);
    if (opacity <= 0) return;
    c.save();
    if (root) c.translate(-shown.bounds().origin.x, -shown.bounds().origin.y);
    else c.concat(shown.transformToSuperlayer());
    if (shown.shadowOpacity() > 0 && (!shown.shadowColor() || shown.shadowColor()->alpha > 0))
        drawShadow(c, model, shown, pass);
    if (opacity < 1) c.beginTransparencyLayer(opacity);
    drawMasked(c, model, shown, pass);
    if (opacity < 1) c.endTransparencyLayer();
    c.restore();
}

}  // namespace

void Renderer::renderLayerTree(gfx::Context& context, Layer& root)
{
    Pass pass;
    pass.scale = context.scale() > 0 ? context.scale() : 1;
    renderLayer(context, root, pass, true);
}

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
