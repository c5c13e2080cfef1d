/*
 * Draws a gradient with optional borders, using either the normal colours or the highlighted ones
 * laid over them. The colour setters go through set(), which asks for a redraw only on a real
 * change, and drawRect then picks the colours, paints the borders and fills what they leave. The
 * highlight state is read from the view's ancestors at drawing time and isn't stored, so a change
 * of it shows with the next redraw.
 */
#include "Source/ui-framework/OVLinearGradientView.h"

#include "Platform/Graphics/Context.h"
#include "Platform/UI/CollectionCell.h"
#include "Platform/UI/Control.h"
#include "Platform/UI/TableCell.h"
#include "Source/core/OVStyleProperties.h"

#include <mutex>

void OVLinearGradientView::registerStyleProperties()
{
    static std::once_flag once;
    // Every constructor comes through here, so the guard keeps the two properties from being
    // registered once per view.
    std::call_once(once, [] {
        ovRegisterColorStyle("OVLinearGradientView", "startColor", &OVLinearGradientView::setStartColor);
        ovRegisterColorStyle("OVLinearGradientView", "endColor", &OVLinearGradientView::setEndColor);
    });
}

OVLinearGradientView::OVLinearGradientView(const gfx::Rect& frame) : ui::View(frame)
{
    registerStyleProperties();
    // Missing or translucent colours let what is behind the view show through, so it can't claim
    // to cover its bounds.
    setOpaque(false);
}

void OVLinearGradientView::setOrientation(int32_t orientation)
{
    if (orientation == orientation_) return;
    orientation_ = orientation;
    setNeedsDisplay();
}

void OVLinearGradientView::set(OptionalColor& field, const OptionalColor& color)
{
    // An unset colour and a clear one differ here: an unset highlighted colour falls back to the
    // normal one, a clear one replaces it.
    if (field == color) return;
    field = color;
    setNeedsDisplay();
}

void OVLinearGradientView::layoutSubviews()
{
    ui::View::layoutSubviews();
    // The borders and the gradient's end points come from the bounds, so a new layout needs a new
    // drawing; a view that is hidden or fully transparent skips it.
    if (alpha() > 0 && !isHidden()) setNeedsDisplay();
}

bool OVLinearGradientView::isShowingHighlightedColors() const
{
    for (const ui::View* v = this; v;) {
        // The first cell or control met decides alone: inside a plain button in a selected cell,
        // the answer is the button's.
        if (auto* cell = dynamic_cast<const ui::TableCell*>(v)) return cell->isHighlighted() || cell->isSelected();
        if (auto* cell = dynamic_cast<const ui::CollectionCell*>(v)) return cell->isHighlighted() || cell->isSelected();
        if (auto* control = dynamic_cast<const ui::Control*>(v)) return control->isHighlighted() || control->isSelected();
        auto parent = v->superview();
        v = parent.get();
    }
    return false;
}

void OVLinearGradientView::drawRect(const gfx::Rect& rect)
{
    (void)rect;
    gfx::Context* c = gfx::Context::current();
    if (!c) return;
    Colors use = normal_;
    if (isShowingHighlightedColors()) {
        // A highlighted colour not set falls back to the normal one.
#define OV_LINEAR_GRADIENT_PICK(getter, setter, highlightedGetter, highlightedSetter, field)                          \
    if (highlighted_.field) use.field = highlighted_.field;
        // The fallback works colour by colour: with only a highlighted start set, the gradient
        // runs from it to the normal end.
        OV_LINEAR_GRADIENT_COLORS(OV_LINEAR_GRADIENT_PICK)
#undef OV_LINEAR_GRADIENT_PICK
    }

    // Borders: bottom across the full width, then the sides above it, then the top between them.
    gfx::Rect r = bounds();
    // Each border takes its strip off r, so no pixel is painted twice, which would show with
    // translucent colours. Bounds of 100 by 50 with all four borders leave 98 by 48 at (1, 1) for
    // the gradient.
    if (use.bottom) {
        c->setFillColor(*use.bottom);
        c->fillRect({r.origin.x, r.maxY() - 1, r.size.width, 1});
        r.size.height -= 1;
    }
    if (use.left) {
        c->setFillColor(*use.left);
        c->fillRect({r.origin.x, r.origin.y, 1, r.size.height});
        r.origin.x += 1;
        r.size.width -= 1;
    }
    if (use.right) {
        c->setFillColor(*use.right);
        c->fillRect({r.maxX() - 1, r.origin.y, 1, r.size.height});
        r.size.width -= 1;
    }
    if (use.top) {
        c->setFillColor(*use.top);
        c->fillRect({r.origin.x, r.origin.y, r.size.width, 1});
        r.origin.y += 1;
        r.size.height -= 1;
    }
    // In a very small view the borders may use up all the space.
    if (!(r.size.width > 0 && r.size.height > 0)) return;

    // A missing gradient colour counts as clear; with both missing nothing is drawn.
    if (!use.start && !use.end) return;
    gfx::Color start = use.start.value_or(gfx::Color::clear());
    gfx::Color end = use.end.value_or(gfx::Color::clear());
    // Equal colours need no gradient, and a plain fill gives the same picture.
    if (start == end) {
        c->setFillColor(start);
        c->fillRect(r);
        return;
    }
    c->save();
    // The clip keeps the gradient off the borders; save and restore confine it to this drawing.
    c->clipToRect(r);
    // Any orientation other than Vertical is drawn as horizontal.
    gfx::Point to = orientation_ == Vertical ? gfx::Point{r.origin.x, r.maxY()} : gfx::Point{r.maxX(), r.origin.y};
    c->drawLinearGradient({{start, end}, {0, 1}}, r.origin, to, gfx::GradientNoExtension);
    c->restore();
}
