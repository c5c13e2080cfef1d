/*
 * Keeps one view's frame as at most two stored attributes per axis and works out the others on
 * demand. Setters first record the attribute in the set order, which evicts the oldest of three,
 * and then store the value. Getters return the stored value or derive it from the other members,
 * and ask the view for its intrinsic size only when the stored pair does not fix the size. That
 * answer is cached at two levels, because layout reads sizes far more often than they change. Code
 * that writes members directly must keep the set order and the caches consistent itself.
 */
#include "Source/ui-framework/OVLayoutRect.h"

#include "Source/ui-framework/OVLayoutState.h"
#include "Source/ui-framework/OVLayoutDependentContentSize.h"
#include "Source/ui-framework/OVViewWithBaselineSupport.h"

#include "Platform/UI/Screen.h"

#include <cmath>
#include <cstdio>

namespace {
constexpr float U = OVLayoutRect::kUnset;

// A position from the other two stored attributes of its axis: `near` is the edge on the same
// side, `far` the opposite edge, `mid` the centre; `size` is read only when needed.
template <class SizeFn>
float derivedEdge(float stored, float far, float mid, SizeFn size, bool leading)
{
    if (stored != U) return stored;
    // Leaves before size() is called, since that may make the view measure itself.
    if (far == U && mid == U) return U;
    float s = size();
    if (s == U) return U;
    // With right at 100 and a width of 30, left is 70. With the centre at 50 instead, the edges
    // are 35 and 65.
    if (far != U) return leading ? far - s : far + s;
    return leading ? mid - s / 2 : mid + s / 2;
}

template <class SizeFn>
float derivedCenter(float stored, float lead, float trail, SizeFn size)
{
    if (stored != U) return stored;
    if (lead == U && trail == U) return U;
    float s = size();
    if (s == U) return U;
    if (lead != U) return lead + s / 2;
    return trail - s / 2;
}

// Works from stored members alone: left 10 and centre 40 give (40 - 10) * 2 = 60. It must not use
// the intrinsic size, because measuring that size calls this first and would recurse.
float sizeWithoutFallback(float stored, float lead, float trail, float mid)
{
    if (stored != U) return stored;
    if (lead != U) {
        if (trail != U) return trail - lead;
        if (mid != U) return (mid - lead) * 2;
        return U;
    }
    if (mid != U && trail != U) return (trail - mid) * 2;
    return U;
}

}  // namespace

// state_ points at this object's own member here, so a memberwise copy would point into the source
// object.
OVLayoutRect::OVLayoutRect(const std::weak_ptr<ui::View>& view, const std::weak_ptr<OVLayoutState>& state)
    : view_(view), ownState_(state), state_(&ownState_)
{
}

OVLayoutRect::OVLayoutRect(const std::weak_ptr<ui::View>& view, const std::weak_ptr<OVLayoutState>* state)
    : view_(view), state_(state)
{
}

float OVLayoutRect::top() const
{
    return derivedEdge(top_, bottom_, centerY_, [this] { return height(); }, true);
}
float OVLayoutRect::bottom() const
{
    return derivedEdge(bottom_, top_, centerY_, [this] { return height(); }, false);
}
float OVLayoutRect::centerY() const
{
    return derivedCenter(centerY_, top_, bottom_, [this] { return height(); });
}
float OVLayoutRect::left() const
{
    return derivedEdge(left_, right_, centerX_, [this] { return width(); }, true);
}
float OVLayoutRect::right() const
{
    return derivedEdge(right_, left_, centerX_, [this] { return width(); }, false);
}
float OVLayoutRect::centerX() const
{
    return derivedCenter(centerX_, left_, right_, [this] { return width(); });
}

float OVLayoutRect::getWidthWithoutFallbackToIntrinsic() const
{
    return sizeWithoutFallback(width_, left_, right_, centerX_);
}
float OVLayoutRect::getHeightWithoutFallbackToIntrinsic() const
{
    return sizeWithoutFallback(height_, top_, bottom_, centerY_);
}

float OVLayoutRect::width() const
{
    float w = getWidthWithoutFallbackToIntrinsic();
    return w != U ? w : static_cast<float>(getViewIntrinsicContentSize().width);
}
float OVLayoutRect::height() const
{
    float h = getHeightWithoutFallbackToIntrinsic();
    return h != U ? h : static_cast<float>(getViewIntrinsicContentSize().height);
}

// Keeps the two latest attributes of one axis. Setting left, width and then right unsets left and
// leaves width as previous and right as last. Setting the last one again changes no order; setting
// the previous one again swaps the two.
void OVLayoutRect::noteSet(int32_t a, float value, int32_t& last, int32_t& previous, OVLayoutRect& rect)
{
    if (value != U) {
        if (a != last) {
            if (previous != 0) rect.resetAttribute(previous);
            previous = last;
            last = a;
        }
    } else {
        // Clearing an attribute takes it out of the order. If it was the last one, the previous
        // one moves up, so the next set evicts nothing.
        if (a == previous) previous = 0;
        if (a == last) {
            last = previous;
            previous = 0;
        }
    }
    // Both cached sizes go, since a new width can change the height of wrapped content. The value
    // -1 means not measured.
    rect.cachedContentWidth_ = -1;
    rect.cachedContentHeight_ = -1;
}

void OVLayoutRect::willSetHorizontalAttribute(int32_t a, float value)
{
    noteSet(a, value, lastSetHorizontal_, previouslySetHorizontal_, *this);
}
void OVLayoutRect::willSetVerticalAttribute(int32_t a, float value)
{
    noteSet(a, value, lastSetVertical_, previouslySetVertical_, *this);
}

// The eight stored attributes, as (setter, attribute, member, axis).
#define OV_LAYOUT_RECT_STORED(X)                                  \
    X(setTop, OVLayoutAttributeTop, top_, Vertical)               \
    X(setBottom, OVLayoutAttributeBottom, bottom_, Vertical)      \
    X(setHeight, OVLayoutAttributeHeight, height_, Vertical)      \
    X(setCenterY, OVLayoutAttributeCenterY, centerY_, Vertical)   \
    X(setLeft, OVLayoutAttributeLeft, left_, Horizontal)          \
    X(setRight, OVLayoutAttributeRight, right_, Horizontal)       \
    X(setWidth, OVLayoutAttributeWidth, width_, Horizontal)       \
    X(setCenterX, OVLayoutAttributeCenterX, centerX_, Horizontal)

// The order is updated before the value is stored, because noteSet may reset this very member when
// it is the older of the pair.
#define OV_DEFINE_SETTER(setter, attribute, member, axis) \
    void OVLayoutRect::setter(float v)                    \
    {                                                      \
        willSet##axis##Attribute(attribute, v);            \
        member = v;                                        \
    }
OV_LAYOUT_RECT_STORED(OV_DEFINE_SETTER)
#undef OV_DEFINE_SETTER

void OVLayoutRect::resetAttribute(int32_t a)
{
    // Clears the value only; the set order and the caches are left to the caller.
    switch (a) {
#define OV_RESET_CASE(setter, attribute, member, axis) \
    case attribute: member = U; break;
        OV_LAYOUT_RECT_STORED(OV_RESET_CASE)
#undef OV_RESET_CASE
    default: break;
    }
}

void OVLayoutRect::setPreferredMaxLayoutWidth(float v)
{
    preferredMaxLayoutWidth_ = v;
    cachedContentWidth_ = cachedContentHeight_ = -1;
}
void OVLayoutRect::setPreferredMaxLayoutHeight(float v)
{
    preferredMaxLayoutHeight_ = v;
    cachedContentWidth_ = cachedContentHeight_ = -1;
}

float OVLayoutRect::baselineOffset() const
{
    auto v = view_.lock();
    if (!v) return 0;
    // A view's own baseline interface takes precedence over the platform's value.
    if (auto* b = dynamic_cast<const OVViewWithBaselineSupport*>(v.get())) return b->ovBaselineOffsetFromBottom();
    return static_cast<float>(v->baselineOffsetFromBottom());
}

float OVLayoutRect::baseline() const
{
    float b = bottom();
    return b == U ? U : b - baselineOffset();
}

// Stored as a bottom edge, so it takes bottom's place in the set order: baseline 80 with an offset
// of 5 stores bottom 85. Unset is passed on as it is, which clears bottom.
void OVLayoutRect::setBaseline(float v) { setBottom(v == U ? U : v + baselineOffset()); }

gfx::Size OVLayoutRect::getViewIntrinsicContentSize() const
{
    // A view that reports a width of -1 misses this cache every time, and the remembered answer
    // below then spares it a new measurement.
    if (cachedContentWidth_ != -1) return {cachedContentWidth_, cachedContentHeight_};
    float w0 = getWidthWithoutFallbackToIntrinsic();
    float h0 = getHeightWithoutFallbackToIntrinsic();
    // A dimension that is not known yet falls back to the preferred maximum, which is 0 unless
    // set.
    const float w = w0 != U ? w0 : preferredMaxLayoutWidth_, h = h0 != U ? h0 : preferredMaxLayoutHeight_;
    gfx::Size size;
    if (auto v = view_.lock()) {
        // Placing an edge clears the first cache but often leaves w and h alone, so the last
        // answer still holds.
        if (asked_ && askedWidth_ == w && askedHeight_ == h) {
            size = answer_;
        } else {
            // Both limits must reach the view before its size is read, as its content may wrap to
            // them.
            ovSendPreferredMaxLayoutWidth(*v, w);
            ovSendPreferredMaxLayoutHeight(*v, h);
            size = v->intrinsicContentSize();
            asked_ = true;
            askedWidth_ = w;
            askedHeight_ = h;
            answer_ = size;
        }
    }
    cachedContentWidth_ = static_cast<float>(size.width);
    cachedContentHeight_ = static_cast<float>(size.height);
    return {cachedContentWidth_, cachedContentHeight_};
}

// Writes the members directly, because the setters would reorder or evict attributes. Positions on
// an axis shift together, so derived sizes and the cached size remain right.
void OVLayoutRect::adjustOffsetBy(gfx::Point d)
{
    float dx = static_cast<float>(d.x), dy = static_cast<float>(d.y);
    if (left_ != U) left_ += dx;
    if (centerX_ != U) centerX_ += dx;
    if (right_ != U) right_ += dx;
    if (top_ != U) top_ += dy;
    if (centerY_ != U) centerY_ += dy;
    if (bottom_ != U) bottom_ += dy;
}

void OVLayoutRect::moveBy(gfx::Point d)
{
    adjustOffsetBy(d);
    auto s = state_->lock();
    auto v = view_.lock();
    // If the state or the view is gone, only this rect moves.
    if (s && v) s->offsetChildrenOfView(v.get(), d);
}

void OVLayoutRect::setToViewFrame(const ui::View* view)
{
    gfx::Rect r;
    if (view) {
        auto s = state_->lock();
        r = view->convertRectToView(view->bounds(), s ? s->containerView().get() : nullptr);
    }
    // Two sets per axis push out whatever was stored before, leaving exactly left with width and
    // top with height.
    setLeft(static_cast<float>(r.origin.x));
    setTop(static_cast<float>(r.origin.y));
    setWidth(static_cast<float>(r.size.width));
    setHeight(static_cast<float>(r.size.height));
}

// Copies values and set order together, since one without the other would make later sets evict
// the wrong attribute. The remembered answer stays because it belongs to this rect's own view.
void OVLayoutRect::assign(const OVLayoutRect& o)
{
    left_ = o.left_;
    centerX_ = o.centerX_;
    right_ = o.right_;
    top_ = o.top_;
    centerY_ = o.centerY_;
    bottom_ = o.bottom_;
    width_ = o.width_;
    height_ = o.height_;
    lastSetHorizontal_ = o.lastSetHorizontal_;
    previouslySetHorizontal_ = o.previouslySetHorizontal_;
    lastSetVertical_ = o.lastSetVertical_;
    previouslySetVertical_ = o.previouslySetVertical_;
    cachedContentWidth_ = cachedContentHeight_ = -1;
}

namespace {
float roundAtScale(float value, bool wholePoints)
{
    // Doubling the unset marker would overflow to infinity, which no longer compares equal to it.
    if (value == U) return U;
    // 10.2 doubles to 20.4, goes up to 21 and gives 10.5; whole points then make it 11.
    float y = std::ceil(value * 2.0f) / 2.0f;
    if (wholePoints) y = std::round(y);
    return y;
}
}  // namespace

float OVLayoutRect::round(float value) { return roundAtScale(value, ui::Screen::main().scale() < 2); }

// Sizes may come from the view, so one position on each axis can be enough.
bool OVLayoutRect::valid() const { return left() != U && top() != U && width() != U && height() != U; }

gfx::Rect OVLayoutRect::buildAlignmentRect() const { return buildAlignmentRect(ui::Screen::main().scale()); }

gfx::Rect OVLayoutRect::buildAlignmentRect(double screenScale) const
{
    bool whole = screenScale < 2;
    return gfx::Rect(roundAtScale(left(), whole), roundAtScale(top(), whole), roundAtScale(width(), whole),
                     roundAtScale(height(), whole));
}

void OVLayoutRect::setValue(float value, int32_t attribute)
{
    switch (attribute) {
#define OV_SET_CASE(setter, attribute, member, axis) \
    case attribute: setter(value); break;
        // Goes through the setters, so the set order and caches stay right. Unknown attributes are
        // ignored here and read back as unset.
        OV_LAYOUT_RECT_STORED(OV_SET_CASE)
#undef OV_SET_CASE
    case OVLayoutAttributeBaseline: setBaseline(value); break;
    case OVLayoutAttributePreferredMaxLayoutWidth: setPreferredMaxLayoutWidth(value); break;
    case OVLayoutAttributePreferredMaxLayoutHeight: setPreferredMaxLayoutHeight(value); break;
    default: break;
    }
}

float OVLayoutRect::valueForAttribute(int32_t attribute) const
{
    switch (attribute) {
    case OVLayoutAttributeTop: return top();
    case OVLayoutAttributeLeft: return left();
    case OVLayoutAttributeRight: return right();
    case OVLayoutAttributeBottom: return bottom();
    case OVLayoutAttributeWidth: return width();
    case OVLayoutAttributeHeight: return height();
    case OVLayoutAttributeCenterX: return centerX();
    case OVLayoutAttributeCenterY: return centerY();
    case OVLayoutAttributeBaseline: return baseline();
    case OVLayoutAttributePreferredMaxLayoutWidth: return preferredMaxLayoutWidth_;
    case OVLayoutAttributePreferredMaxLayoutHeight: return preferredMaxLayoutHeight_;
    default: return U;
    }
}

std::string OVLayoutRect::description() const
{
    char buf[1024];
    // The first eight numbers are the raw members, so a derived one prints as the huge unset
    // value. The last two use the getters, which may measure the view.
    std::snprintf(buf, sizeof buf,
                  "[OVLayoutRect top: %f, left: %f, bottom: %f, right: %f, width: %f, height: %f, centerX: %f, "
                  "centerY: %f, calculatedWidth: %f, calculatedHeight: %f]",
                  top_, left_, bottom_, right_, width_, height_, centerX_, centerY_, width(), height());
    return buf;
}
