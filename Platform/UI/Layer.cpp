/*
 * Keeps a tree of layers whose stored values are the model, and works out from their animations
 * what is shown at a given media time. Setters of animatable properties go to setValueForKeyPath,
 * which composes the new top-level value, stores it, damages the old and new places, asks for
 * layout and passes the change to modelDidChange, where it may start an animation. Damage travels
 * up the superlayers, clipped on the way, and gathers in the root. On a tick, runAnimationFrame
 * samples the registered layers first and calls delegates afterwards. Presentation copies carry
 * isPresentation_, which keeps their changes from causing damage, layout or further animations.
 */
#include "Platform/UI/Layer.h"

#include "Platform/Graphics/Context.h"

#include "Platform/Foundation/RunLoop.h"
#include "Platform/UI/FrameClock.h"
#include "Platform/UI/Transaction.h"
#include "Platform/UI/View.h"
#include "Platform/UI/ViewAnimation.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string_view>

using namespace std::string_view_literals;

namespace ui {

namespace av = animation_values;

// One entry of animations_. An entry can outlive its stop: an animation that is not removed on
// completion stays in the list and still shapes presentations, with stopped set so that its end is
// reported once.
struct Layer::Running {
    std::string key;
    bool hiddenKey = false;  // added without a key: runs, but is not listed or found by key
    std::shared_ptr<Animation> animation;
    // Set in the first sampled frame whose phase is past Before, so that animationDidStart is sent
    // once.
    bool started = false;
    bool stopped = false;
    // Joined when the animation is added and moved out when it stops, so a group hears of this
    // animation's stop once.
    std::vector<std::shared_ptr<detail::CompletionGroup>> groups;
};

// A start or stop noted while layers are sampled. Delegates are called from these records later,
// because a callback may add or remove animations and would disturb the list being walked.
struct Layer::FrameEvent {
    bool stop = false;
    // In media time, not the layer's local time, so that ends from layers with different begin
    // times and speeds can be compared. Starts leave it at 0.
    double endTime = 0;
    size_t order = 0;
    std::shared_ptr<Animation> animation;
    std::vector<std::shared_ptr<detail::CompletionGroup>> groups;
};

// Lets an animation read and write a presentation copy by key path. Writes go through
// setValueNoAction, so sampling opens no transaction and records no damage, and an animation
// applied later reads what an earlier one wrote.
struct Layer::EvalTarget : AnimationTarget {
    explicit EvalTarget(Layer& l) : layer(l) {}
    AnimationValue valueForKeyPath(const std::string& keyPath) const override { return layer.valueForKeyPath(keyPath); }
    void setValueForKeyPath(const std::string& keyPath, const AnimationValue& value) override
    {
        layer.setValueNoAction(keyPath, value);
    }
    Layer& layer;
};

namespace {

struct LayerState {
    // Weak, as is the layout list: waiting here does not keep a layer alive, and the loops skip
    // entries that no longer lock.
    std::vector<std::weak_ptr<Layer>> animated;
    std::vector<std::weak_ptr<Layer>> pendingLayout;
    // Feeds the generated keys of animations added without one. resetLayerState leaves it running,
    // so the numbers go on from where they were.
    uint64_t anonymousKeys = 0;
    Layer::AddAnimationInterceptor addInterceptor;
    Layer::RemovalHook removalHook;
};

// Built on first use, so it does not depend on the order in which static objects of different
// files are initialised.
LayerState& state()
{
    static LayerState s;
    return s;
}

// Expects a top-level name: "bounds" matches, "bounds.size" does not, so callers cut the path with
// firstComponent first. "hidden" is not listed; code that means the built-in properties tests for
// it separately, and a change of it starts no implicit animation.
bool isAnimatableKey(const std::string& key)
{
    // Compared as views: the length is looked at first.
    static constexpr std::string_view keys[] = {"position",     "bounds",          "anchorPoint",  "zPosition",
                                                "transform",    "opacity",         "backgroundColor", "cornerRadius",
                                                "borderWidth",  "borderColor",     "shadowColor",  "shadowOpacity",
                                                "shadowRadius", "shadowOffset"};
    for (auto k : keys)
        if (key == k) return true;
    return false;
}

// "transform.scale.x" gives "transform"; a path without a dot comes back whole.
std::string firstComponent(const std::string& path)
{
    auto dot = path.find('.');
    return dot == std::string::npos ? path : path.substr(0, dot);
}

// No colour becomes the empty value, which colorFrom turns back into no colour, so clearing a
// colour survives the trip through a key path.
AnimationValue colorValue(const std::optional<gfx::Color>& c)
{
    return c ? AnimationValue(*c) : AnimationValue();
}

std::optional<gfx::Color> colorFrom(const AnimationValue& v)
{
    if (auto* c = std::get_if<gfx::Color>(&v)) return *c;
    return std::nullopt;
}

// The fallback tells callers that the value was not a number: setPrimary passes the current value,
// so a wrong kind changes nothing, and composeTopLevel passes NaN and tests for it.
double number(const AnimationValue& v, double def = 0)
{
    if (auto* d = std::get_if<double>(&v)) return *d;
    return def;
}

// Plane decomposition used by the transform sub-paths.
struct Parts {
    // Scales along the two turned axes, and the angle in radians. A mirrored plane shows as a
    // negative sy, since sx is a length.
    double sx, sy, angle;
};

// Reads angle and x scale from the first row and takes the y scale from the determinant. With m11
// 0, m12 2, m21 -3, m22 0: sx is 2, the angle is a quarter turn, the determinant is 6 and sy is 3.
// Shear has no place in Parts, so rebuilding a sheared matrix from them drops it.
Parts planeParts(const gfx::Transform3D& m)
{
    Parts p;
    p.sx = std::hypot(m.m11, m.m12);
    p.angle = std::atan2(m.m12, m.m11);
    double det = m.m11 * m.m22 - m.m12 * m.m21;
    // A first row of zeros cannot be divided by, so the length of the second row stands in and its
    // sign is lost.
    p.sy = p.sx != 0 ? det / p.sx : std::hypot(m.m21, m.m22);
    return p;
}

// Rewrites the four plane entries of its own copy and leaves the rest, such as translation and
// depth. Scales 2 and 3 with a quarter turn give back the 0, 2, -3, 0 of the example above, up to
// rounding.
gfx::Transform3D withPlaneParts(gfx::Transform3D m, const Parts& p)
{
    double c = std::cos(p.angle), s = std::sin(p.angle);
    m.m11 = p.sx * c;
    m.m12 = p.sx * s;
    m.m21 = -p.sy * s;
    m.m22 = p.sy * c;
    return m;
}

// Animations are sampled by the frame clock's refresh ticks.
void scheduleTick() { FrameClock::shared().startTicking(); }

}  // namespace

// --- life -------------------------------------------------------------------------------------

Layer::Layer() = default;

Layer::~Layer()
{
    // Sublayers are shared and may outlive this layer, while their link upwards is a plain
    // pointer; it is cleared so that they do not walk into a destroyed parent.
    for (auto& sub : sublayers_)
        if (sub->superlayer_ == this) sub->superlayer_ = nullptr;
    // Animations that never stopped still owe their delegates and transactions a stop.
    if (!fnd::RunLoop::isMainThread()) return;
    // The stops are posted to the run loop instead of being sent here, so no delegate runs in the
    // middle of the destructor. The closure owns the animation and its groups until then.
    for (auto& r : animations_) {
        if (r->stopped) continue;
        auto anim = r->animation;
        auto groups = std::move(r->groups);
        // With neither a delegate nor a group waiting, nothing is posted.
        if (!anim->delegate() && groups.empty()) continue;
        fnd::RunLoop::main().perform(
            [anim, groups] {
                if (auto d = anim->delegate()) d->animationDidStop(anim, false);
                for (auto& g : groups) g->animationStopped();
            },
            {fnd::kCommonRunLoopModes});
    }
}

// --- tree ---------------------------------------------------------------------------------------

void Layer::attach(const std::shared_ptr<Layer>& layer, size_t index)
{
    // Besides null, this refuses the layer itself and its ancestors. Either would close a ring,
    // and the walks along superlayer_ would not end.
    if (!layer || layer.get() == this || isDescendantOf(layer.get())) return;
    // Holds the layer while it is out of the old list and not yet in the new one.
    auto keep = layer;
    if (layer->superlayer_ == this) {
        auto it = std::find(sublayers_.begin(), sublayers_.end(), layer);
        size_t old = static_cast<size_t>(it - sublayers_.begin());
        sublayers_.erase(it);
        // Erasing moves later siblings down by one. In [A, B, C], moving A to index 2 erases slot
        // 0 and inserts at 1, which gives [B, A, C]: A lands just before the layer that had index
        // 2.
        if (index > old) --index;
    } else {
        // A move to a new parent detaches directly, without going through the removal hook.
        layer->platformRemoveFromSuperlayer();
        layer->superlayer_ = this;
    }
    // An index past the end appends.
    index = std::min(index, sublayers_.size());
    sublayers_.insert(sublayers_.begin() + static_cast<long>(index), layer);
    layer->contentDidChange();
    setNeedsLayout();
}

void Layer::addSublayer(const std::shared_ptr<Layer>& layer) { attach(layer, sublayers_.size()); }
void Layer::insertSublayer(const std::shared_ptr<Layer>& layer, size_t index) { attach(layer, index); }

// Attaches at the slot after the sibling; attach corrects the index if the layer already sits
// earlier in the same list. An unknown sibling puts the layer last.
void Layer::insertSublayerAbove(const std::shared_ptr<Layer>& layer, const Layer* sibling)
{
    for (size_t i = 0; i < sublayers_.size(); ++i)
        if (sublayers_[i].get() == sibling) return attach(layer, i + 1);
    addSublayer(layer);
}

// An unknown or null sibling puts the layer first, below the others.
void Layer::insertSublayerBelow(const std::shared_ptr<Layer>& layer, const Layer* sibling)
{
    for (size_t i = 0; i < sublayers_.size(); ++i)
        if (sublayers_[i].get() == sibling) return attach(layer, i);
    attach(layer, 0);
}

// Taking the old layer out frees slot i for the replacement. If the replacement is already a
// sublayer, attach adjusts: [R, old, C] becomes [R, C], and index 1 drops to 0, so R stays before
// C. A null replacement leaves just the removal, and nothing happens when old is not found.
void Layer::replaceSublayer(const Layer* old, const std::shared_ptr<Layer>& replacement)
{
    for (size_t i = 0; i < sublayers_.size(); ++i) {
        if (sublayers_[i].get() != old) continue;
        auto keep = sublayers_[i];
        keep->removeFromSuperlayer();
        attach(replacement, i);
        return;
    }
}

void Layer::removeFromSuperlayer()
{
    // The hook is copied before the call, so it can be exchanged through setRemovalHook while it
    // runs. It receives the real removal as a closure and decides when to run it; the closure
    // holds a plain pointer to this layer, which must still exist then.
    auto hook = state().removalHook;
    if (hook) hook(*this, [this] { platformRemoveFromSuperlayer(); });
    else platformRemoveFromSuperlayer();
}

// Does the detaching itself. Damage comes first, while superlayer_ is still set; afterwards the
// walk upwards would no longer reach the old parent.
void Layer::platformRemoveFromSuperlayer()
{
    Layer* parent = superlayer_;
    if (!parent) return;
    // What it showed is uncovered.
    contentDidChange();
    auto& siblings = parent->sublayers_;
    auto it = std::find_if(siblings.begin(), siblings.end(), [this](auto& l) { return l.get() == this; });
    // The parent's list may hold the last reference. This one delays destruction to the end of the
    // method, as superlayer_ is still written after the erase.
    std::shared_ptr<Layer> keep;
    if (it != siblings.end()) {
        keep = *it;
        siblings.erase(it);
    }
    superlayer_ = nullptr;
    parent->setNeedsLayout();
}

// A layer counts as its own descendant. A null argument gives false.
bool Layer::isDescendantOf(const Layer* other) const
{
    for (const Layer* l = this; l; l = l->superlayer_)
        if (l == other) return true;
    return false;
}

// Hands back the previous hook so that the caller can restore it or call on to it.
Layer::RemovalHook Layer::setRemovalHook(RemovalHook hook)
{
    auto old = std::move(state().removalHook);
    state().removalHook = std::move(hook);
    return old;
}

// --- geometry -----------------------------------------------------------------------------------------

// Setting the value a layer has changes nothing: the setters return before the key path is looked
// at (table rows set their parts' frames, transform, visibility and opacity again on every reuse).
void Layer::setBounds(const gfx::Rect& b)
{
    if (b == bounds_) return;
    setValueForKeyPath("bounds", b);
}
void Layer::setPosition(const gfx::Point& p)
{
    if (p == position_) return;
    setValueForKeyPath("position", p);
}
void Layer::setAnchorPoint(const gfx::Point& a) { setValueForKeyPath("anchorPoint", a); }
void Layer::setZPosition(double z) { setValueForKeyPath("zPosition", z); }
void Layer::setTransform(const gfx::Transform3D& t)
{
    if (t == transform_) return;
    setValueForKeyPath("transform", t);
}
void Layer::setOpacity(double o)
{
    if (o == opacity_) return;
    setValueForKeyPath("opacity", o);
}
void Layer::setHidden(bool h)
{
    if (h == hidden_) return;
    // Goes in as 1.0 or 0.0, the form valueForKeyPath reads it back in, so that old and new values
    // can be compared.
    setValueForKeyPath("hidden", h ? 1.0 : 0.0);
}
void Layer::setBackgroundColor(std::optional<gfx::Color> c) { setValueForKeyPath("backgroundColor", colorValue(c)); }
void Layer::setCornerRadius(double r) { setValueForKeyPath("cornerRadius", r); }
void Layer::setBorderWidth(double w) { setValueForKeyPath("borderWidth", w); }
void Layer::setBorderColor(std::optional<gfx::Color> c) { setValueForKeyPath("borderColor", colorValue(c)); }
void Layer::setShadowColor(std::optional<gfx::Color> c) { setValueForKeyPath("shadowColor", colorValue(c)); }
void Layer::setShadowOpacity(double o) { setValueForKeyPath("shadowOpacity", o); }
void Layer::setShadowRadius(double r) { setValueForKeyPath("shadowRadius", r); }
void Layer::setShadowOffset(const gfx::Size& s) { setValueForKeyPath("shadowOffset", s); }

void Layer::setContents(std::shared_ptr<const gfx::Image> image)
{
    if (contents_ == image) return;
    contents_ = std::move(image);
    // Contents set directly take the place of a pending display, so displayIfNeeded will not draw
    // for it.
    needsDisplay_ = false;
    damageOwn(bounds_, true);
}

void Layer::setMasksToBounds(bool v)
{
    if (masksToBounds_ == v) return;
    // The extent depends on this flag, so it is damaged before and after. With bounds 100 wide and
    // a sublayer reaching to 150, turning the flag on damages up to 150 first and up to 100
    // afterwards.
    contentDidChange();
    masksToBounds_ = v;
    contentDidChange();
}

void Layer::setMask(std::shared_ptr<Layer> mask)
{
    if (mask_ == mask) return;
    mask_ = std::move(mask);
    // The extent does not take the mask into account, so one call after the change covers both
    // states.
    contentDidChange();
}

void Layer::setShouldRasterize(bool v)
{
    if (shouldRasterize_ == v) return;
    shouldRasterize_ = v;
    if (!v) rendererCache_.reset();
    contentDidChange();
}

void Layer::setRasterizationScale(double s)
{
    if (rasterizationScale_ == s) return;
    rasterizationScale_ = s;
    contentDidChange();
}

void Layer::setContentsGravity(std::string g)
{
    if (contentsGravity_ == g) return;
    contentsGravity_ = std::move(g);
    damageOwn(bounds_, true);
}

// Derived from position, anchor, size and transform. Bounds 100 by 50, anchor (0.5, 0.5) and
// position (200, 100) give a local rectangle at (-50, -25) and a frame at (150, 75). The bounds'
// origin takes no part, so scrolling does not move the frame.
gfx::Rect Layer::frame() const
{
    gfx::Rect local(-anchorPoint_.x * bounds_.size.width, -anchorPoint_.y * bounds_.size.height, bounds_.size.width,
                    bounds_.size.height);
    if (!transform_.isIdentity()) local = transform_.affine().apply(local);
    return local.offsetBy(position_.x, position_.y);
}

// Reverses frame() when there is no transform: a frame at (150, 75) of 100 by 50 with a centred
// anchor gives position (200, 100). The bounds keep their origin, so a scroll offset survives.
void Layer::setFrame(const gfx::Rect& f)
{
    gfx::Rect r = f.standardized();
    if (transform_.isIdentity()) {
        setPosition({r.origin.x + anchorPoint_.x * r.size.width, r.origin.y + anchorPoint_.y * r.size.height});
        setBounds(gfx::Rect(bounds_.origin, r.size));
        return;
    }
    // Under a transform only the place can follow the frame: move by the change of its centre.
    gfx::Rect cur = frame();
    setPosition({position_.x + r.midX() - cur.midX(), position_.y + r.midY() - cur.midY()});
}

// The order matters: first bring the anchor point to the origin, then apply the transform about
// it, then move to the position. With bounds origin (0, 30), size 100 by 50, a centred anchor,
// position (200, 100) and no transform, the point (0, 30) becomes (-50, -25) and then (150, 75).
gfx::AffineTransform Layer::transformToSuperlayer() const
{
    gfx::AffineTransform t = gfx::AffineTransform::translation(-bounds_.origin.x - anchorPoint_.x * bounds_.size.width,
                                                               -bounds_.origin.y - anchorPoint_.y * bounds_.size.height);
    if (!transform_.isIdentity()) t = t.concat(transform_.affine());
    return t.concat(gfx::AffineTransform::translation(position_.x, position_.y));
}

namespace {
// Joins the steps from the layer outwards, the root's own step included. A null layer gives the
// identity.
gfx::AffineTransform layerToRoot(const Layer* l)
{
    gfx::AffineTransform t;
    for (; l; l = l->superlayer()) t = t.concat(l->transformToSuperlayer());
    return t;
}
}  // namespace

// Goes through the space outside the root and back down into the target. With a null target the
// point stays in that outer space.
gfx::Point Layer::convertPointToLayer(gfx::Point p, const Layer* to) const
{
    gfx::Point w = layerToRoot(this).apply(p);
    return to ? layerToRoot(to).inverted().apply(w) : w;
}

gfx::Point Layer::convertPointFromLayer(gfx::Point p, const Layer* from) const
{
    gfx::Point w = from ? layerToRoot(from).apply(p) : p;
    return layerToRoot(this).inverted().apply(w);
}

gfx::Rect Layer::convertRectToLayer(const gfx::Rect& r, const Layer* to) const
{
    // The two transforms are joined before the rectangle is mapped. A Rect has upright sides, so
    // mapping it in two steps could enlarge it under a rotation.
    gfx::AffineTransform t = layerToRoot(this);
    if (to) t = t.concat(layerToRoot(to).inverted());
    return t.apply(r);
}

gfx::Rect Layer::convertRectFromLayer(const gfx::Rect& r, const Layer* from) const
{
    gfx::AffineTransform t = from ? layerToRoot(from) : gfx::AffineTransform{};
    return t.concat(layerToRoot(this).inverted()).apply(r);
}

LayerDelegate* Layer::delegate() const
{
    // The owning view answers before a delegate that was set.
    if (owner_) return owner_;
    auto d = delegate_.lock();
    return d.get();
}

// --- values by key path ---------------------------------------------------------------------------------

AnimationValue Layer::valueForKeyPath(const std::string& path) const
{
    // Splits at the first dot: "bounds.size.width" gives "bounds" and "size.width". An unknown
    // part of a structured key gives the empty value; a path that matches no built-in name is
    // looked up whole, dots included, among the custom values.
    const std::string top = firstComponent(path);
    const std::string rest = path.size() > top.size() ? path.substr(top.size() + 1) : "";
    if (top == "position"sv || top == "anchorPoint"sv) {
        const gfx::Point& p = top == "position"sv ? position_ : anchorPoint_;
        if (rest.empty()) return p;
        if (rest == "x"sv) return p.x;
        if (rest == "y"sv) return p.y;
        return {};
    }
    if (top == "bounds"sv) {
        if (rest.empty()) return bounds_;
        if (rest == "origin"sv) return bounds_.origin;
        if (rest == "size"sv) return bounds_.size;
        if (rest == "origin.x"sv) return bounds_.origin.x;
        if (rest == "origin.y"sv) return bounds_.origin.y;
        if (rest == "size.width"sv) return bounds_.size.width;
        if (rest == "size.height"sv) return bounds_.size.height;
        return {};
    }
    if (top == "transform"sv) {
        if (rest.empty()) return transform_;
        Parts p = planeParts(transform_);
        if (rest == "rotation"sv || rest == "rotation.z"sv) return p.angle;
        // Plain "scale" reads the x scale, while setting it writes both axes.
        if (rest == "scale"sv || rest == "scale.x"sv) return p.sx;
        if (rest == "scale.y"sv) return p.sy;
        if (rest == "translation"sv) return gfx::Size{transform_.m41, transform_.m42};
        if (rest == "translation.x"sv) return transform_.m41;
        if (rest == "translation.y"sv) return transform_.m42;
        if (rest == "translation.z"sv) return transform_.m43;
        return {};
    }
    if (top == "shadowOffset"sv) {
        if (rest.empty()) return shadowOffset_;
        if (rest == "width"sv) return shadowOffset_.width;
        if (rest == "height"sv) return shadowOffset_.height;
        return {};
    }
    if (path == "zPosition"sv) return zPosition_;
    if (path == "opacity"sv) return opacity_;
    if (path == "hidden"sv) return hidden_ ? 1.0 : 0.0;
    if (path == "cornerRadius"sv) return cornerRadius_;
    if (path == "borderWidth"sv) return borderWidth_;
    if (path == "shadowOpacity"sv) return shadowOpacity_;
    if (path == "shadowRadius"sv) return shadowRadius_;
    if (path == "backgroundColor"sv) return colorValue(backgroundColor_);
    if (path == "borderColor"sv) return colorValue(borderColor_);
    if (path == "shadowColor"sv) return colorValue(shadowColor_);
    return customValue(path);
}

// A key that was not set reads as the empty value, and setPrimary erases a key that is set to it,
// so the two states look the same.
AnimationValue Layer::customValue(const std::string& key) const
{
    auto it = custom_.find(key);
    return it == custom_.end() ? AnimationValue() : it->second;
}

namespace {

// The whole top-level value that results from setting `path` to `v` on top of `current`.
AnimationValue composeTopLevel(const std::string& rest, const AnimationValue& current, const AnimationValue& v)
{
    if (rest.empty()) return v;
    // NaN marks a value that is not a number, and a number that is itself NaN is ignored in the
    // same way.
    double d = number(v, std::nan(""));
    // The cases follow the kind of the current value, not the key's name. A part that is unknown,
    // or a value of the wrong kind, gives back the current value, which setValueForKeyPath then
    // treats as no change.
    if (auto* p = std::get_if<gfx::Point>(&current)) {
        gfx::Point r = *p;
        if (rest == "x"sv && !std::isnan(d)) r.x = d;
        else if (rest == "y"sv && !std::isnan(d)) r.y = d;
        return r;
    }
    if (auto* s = std::get_if<gfx::Size>(&current)) {
        gfx::Size r = *s;
        if (rest == "width"sv && !std::isnan(d)) r.width = d;
        else if (rest == "height"sv && !std::isnan(d)) r.height = d;
        return r;
    }
    if (auto* b = std::get_if<gfx::Rect>(&current)) {
        gfx::Rect r = *b;
        if (rest == "origin"sv) { if (auto* p = std::get_if<gfx::Point>(&v)) r.origin = *p; }
        else if (rest == "size"sv) { if (auto* s = std::get_if<gfx::Size>(&v)) r.size = *s; }
        else if (!std::isnan(d)) {
            if (rest == "origin.x"sv) r.origin.x = d;
            else if (rest == "origin.y"sv) r.origin.y = d;
            else if (rest == "size.width"sv) r.size.width = d;
            else if (rest == "size.height"sv) r.size.height = d;
        }
        return r;
    }
    if (auto* t = std::get_if<gfx::Transform3D>(&current)) {
        gfx::Transform3D m = *t;
        Parts p = planeParts(m);
        // Must come before the NaN test: a whole translation arrives as a Size, for which d is
        // NaN.
        if (rest == "translation"sv) {
            if (auto* s = std::get_if<gfx::Size>(&v)) { m.m41 = s->width; m.m42 = s->height; }
            return m;
        }
        if (std::isnan(d)) return m;
        if (rest == "rotation"sv || rest == "rotation.z"sv) { p.angle = d; return withPlaneParts(m, p); }
        // Both axes take the same scale, so a former ratio or mirroring is lost: scales 2 and -3
        // set to 1.5 become 1.5 and 1.5. Rotation and translation stay.
        if (rest == "scale"sv) { p.sx = d; p.sy = d; return withPlaneParts(m, p); }
        if (rest == "scale.x"sv) { p.sx = d; return withPlaneParts(m, p); }
        if (rest == "scale.y"sv) { p.sy = d; return withPlaneParts(m, p); }
        if (rest == "translation.x"sv) m.m41 = d;
        else if (rest == "translation.y"sv) m.m42 = d;
        else if (rest == "translation.z"sv) m.m43 = d;
        return m;
    }
    // Numbers and colours have no parts, so a path such as "opacity.x" leaves the value as it is.
    return current;
}

}  // namespace

// Stores and nothing more: no damage, layout or action. A value of the wrong kind leaves geometry
// and numbers alone, but anything other than a colour clears a colour, and the empty value erases
// a custom key.
void Layer::setPrimary(const std::string& key, const AnimationValue& v)
{
    if (key == "position"sv) { if (auto* p = std::get_if<gfx::Point>(&v)) position_ = *p; }
    else if (key == "anchorPoint"sv) { if (auto* p = std::get_if<gfx::Point>(&v)) anchorPoint_ = *p; }
    else if (key == "bounds"sv) { if (auto* r = std::get_if<gfx::Rect>(&v)) bounds_ = *r; }
    else if (key == "transform"sv) { if (auto* t = std::get_if<gfx::Transform3D>(&v)) transform_ = *t; }
    else if (key == "shadowOffset"sv) { if (auto* s = std::get_if<gfx::Size>(&v)) shadowOffset_ = *s; }
    else if (key == "zPosition"sv) zPosition_ = number(v, zPosition_);
    else if (key == "opacity"sv) opacity_ = number(v, opacity_);
    else if (key == "hidden"sv) hidden_ = number(v, hidden_ ? 1 : 0) != 0;
    else if (key == "cornerRadius"sv) cornerRadius_ = number(v, cornerRadius_);
    else if (key == "borderWidth"sv) borderWidth_ = number(v, borderWidth_);
    else if (key == "shadowOpacity"sv) shadowOpacity_ = number(v, shadowOpacity_);
    else if (key == "shadowRadius"sv) shadowRadius_ = number(v, shadowRadius_);
    else if (key == "backgroundColor"sv) backgroundColor_ = colorFrom(v);
    else if (key == "borderColor"sv) borderColor_ = colorFrom(v);
    else if (key == "shadowColor"sv) shadowColor_ = colorFrom(v);
    else if (av::isNone(v)) custom_.erase(key);
    else custom_[key] = v;
}

// The path by which animations write to a presentation copy. A sub-path is composed onto the value
// the layer has now, so one animation of "transform.rotation" and another of "transform.scale"
// both show in the result.
void Layer::setValueNoAction(const std::string& path, const AnimationValue& value)
{
    const std::string top = firstComponent(path);
    const std::string rest = path.size() > top.size() ? path.substr(top.size() + 1) : "";
    bool builtIn = isAnimatableKey(top) || top == "hidden"sv;
    if (!builtIn) {
        setPrimary(path, value);
        return;
    }
    setPrimary(top, composeTopLevel(rest, valueForKeyPath(top), value));
}

// The one path for model changes that may be seen. Order matters: old extent damaged, value
// stored, new extent damaged, layout requested, and the change announced last, when the layer
// already holds the new value.
void Layer::setValueForKeyPath(const std::string& path, const AnimationValue& value)
{
    const std::string top = firstComponent(path);
    bool builtIn = isAnimatableKey(top) || top == "hidden"sv;
    // Built-in paths are reduced to their top-level key; a custom path stays whole, so a dot in it
    // has no meaning here.
    const std::string key = builtIn ? top : path;
    const std::string rest = builtIn && path.size() > top.size() ? path.substr(top.size() + 1) : "";
    AnimationValue old = valueForKeyPath(key);
    AnimationValue next = builtIn ? composeTopLevel(rest, old, value) : value;
    if (old == next) return;
    if (isPresentation_) {
        setPrimary(key, next);
        return;
    }
    // What moves or grows uncovers where it was and covers where it goes; what changes its look
    // in place repaints only itself.
    const bool moves = key == "position"sv || key == "bounds"sv || key == "anchorPoint"sv || key == "transform"sv ||
                       key == "shadowOffset"sv || key == "shadowRadius"sv || key == "shadowOpacity"sv;
    const bool wholeTree = moves || key == "opacity"sv || key == "hidden"sv || key == "zPosition"sv;
    const bool ownContent = key == "bounds"sv || key == "backgroundColor"sv || key == "borderColor"sv ||
                            key == "borderWidth"sv || key == "cornerRadius"sv;
    // The extent is computed from the stored fields, so this has to run before setPrimary. A layer
    // 100 wide that moves from x 0 to 50 damages 0 to 100 here and 50 to 150 below.
    if (builtIn && moves) damageInSuperlayer(extentInSuperlayer());
    setPrimary(key, next);
    if (builtIn) {
        // A mere move leaves this layer's own version alone; the versions of its ancestors are
        // raised by the damage walk.
        if (ownContent) ++contentVersion_;
        if (wholeTree) damageInSuperlayer(extentInSuperlayer());
        else damageOwn(bounds_, ownContent);
    }

    if (key == "bounds"sv) {
        const auto& o = std::get<gfx::Rect>(old);
        // A new origin alone, as in a scroll, asks for layout but for no redraw and no size
        // callback.
        if (o.size != bounds_.size) {
            if (needsDisplayOnBoundsChange_) setNeedsDisplay();
            if (owner_) owner_->boundsSizeDidChange(o.size);
        }
        setNeedsLayout();
    }
    if (superlayer_ && (key == "bounds"sv || key == "position"sv || key == "transform"sv || key == "anchorPoint"sv))
        superlayer_->setNeedsLayout();
    // Custom keys cause a redraw if needsDisplayForKey answers for them.
    if (!builtIn && needsDisplayForKey(key)) setNeedsDisplay();
    modelDidChange(key, old, next);
}

void Layer::modelDidChange(const std::string& key, const AnimationValue& oldValue, const AnimationValue& newValue)
{
    if (isPresentation_) return;
    // Runs before the test for animatable keys, so a change of "hidden" or of a custom value opens
    // a transaction too.
    detail::ensureTransaction();
    if (!isAnimatableKey(key)) return;
    // A view's layer gets no implicit animation here; the change is recorded for view animations
    // instead.
    if (owner_) {
        detail::recordViewAnimationChange(*this, key, oldValue, newValue);
        return;
    }
    // A layer outside a tree takes its new value at once, as does one changed while actions are
    // disabled.
    if (!superlayer_ || Transaction::disableActions()) return;
    double duration = Transaction::animationDuration();
    if (duration <= 0) return;
    AnimationValue from = oldValue;
    // With an animation in flight, the new one starts from what is shown. If opacity is on its way
    // from 1 to 0 and shows 0.4 when it is set back to 1, starting from the old model value 0
    // would make it jump.
    if (hasAnimationOn(key)) from = presentation()->valueForKeyPath(key);
    auto a = std::make_shared<BasicAnimation>(key);
    a->setFromValue(from);
    a->setToValue(newValue);
    a->setDuration(duration);
    a->setTimingFunction(Transaction::animationTimingFunction().value_or(TimingFunction::systemDefault()));
    // The property's name is the key, so a later implicit animation replaces the earlier one on
    // the same property.
    addAnimation(a, key);
}

// Compares top-level names, so an animation of "transform.scale.x" counts as one on "transform".
// Stopped animations still in the list count as well, since they still shape the presentation.
bool Layer::hasAnimationOn(const std::string& key) const
{
    std::vector<std::string> paths;
    for (auto& r : animations_) r->animation->collectKeyPaths(paths);
    for (auto& p : paths)
        if (firstComponent(p) == key) return true;
    return false;
}

// --- layout and display ------------------------------------------------------------------------------

void Layer::setNeedsLayout()
{
    if (isPresentation_) return;
    if (owner_) {
        // The view keeps track of the request. The layer's own flag stays clear because
        // layoutSublayers does nothing for a layer with an owner.
        needsLayout_ = false;
        owner_->setNeedsLayout();
        return;
    }
    if (needsLayout_) return;
    needsLayout_ = true;
    auto self = weak_from_this();
    // A layer not held by a shared_ptr cannot be queued. Its flag stays set, so a direct
    // layoutIfNeeded still lays it out.
    if (self.expired()) return;
    state().pendingLayout.push_back(std::static_pointer_cast<Layer>(self.lock()));
    detail::scheduleEndOfTurn();
}

void Layer::layoutIfNeeded()
{
    if (needsLayout_) {
        // The flag is cleared after the layout, not before. Sublayers moved by the layout call
        // setNeedsLayout on this layer, which returns early while the flag is set, so the layer
        // does not queue itself again.
        layoutSublayers();
        needsLayout_ = false;
    }
    // Walks a copy, because the layout of a sublayer may change this list. Sublayers with a view
    // are passed over here.
    auto subs = sublayers_;
    for (auto& s : subs)
        if (!s->owner_) s->layoutIfNeeded();
}

void Layer::layoutSublayers()
{
    if (owner_) return;  // a view lays out through its own layout pass
    if (auto d = delegate()) d->layoutSublayersOfLayer(*this);
}

void Layer::setNeedsDisplay()
{
    needsDisplay_ = true;
    if (isPresentation_) return;
    damageOwn(bounds_, true);
    // The turn ends with a redraw of what is on screen.
    detail::scheduleEndOfTurn();
}

void Layer::setNeedsDisplayInRect(const gfx::Rect& rect)
{
    // The rectangle limits the damage, not the drawing: this flag stands for the layer's whole
    // picture.
    needsDisplay_ = true;
    if (isPresentation_) return;
    damageOwn(rect.intersection(bounds_.standardized()), true);
    detail::scheduleEndOfTurn();
}

// --- damage ---------------------------------------------------------------------------------------------

const DamageRegion& Layer::damage() const
{
    // A shared empty region, so that a reference can be returned without giving undamaged layers a
    // region of their own.
    static const DamageRegion none;
    return damage_ ? *damage_ : none;
}

// Hands the region over and leaves an empty one, so the next call reports just what was added
// since. Damage gathers in the root of a tree, so that is the layer to ask.
DamageRegion Layer::takeDamage()
{
    DamageRegion out;
    if (damage_) std::swap(out, *damage_);
    return out;
}

// Damages the extent as it is now. Where a change alters the extent, callers call this both before
// and after it.
void Layer::contentDidChange()
{
    if (isPresentation_) return;
    ++contentVersion_;
    damageInSuperlayer(extentInSuperlayer());
    detail::scheduleEndOfTurn();
}

// Takes a rectangle in this layer's coordinates. The version is raised even if the rectangle is
// empty, because the content has changed although nothing needs repainting.
void Layer::damageOwn(const gfx::Rect& r, bool content)
{
    if (isPresentation_) return;
    if (content) ++contentVersion_;
    if (r.isNull() || r.isEmpty()) return;
    damageInSuperlayer(superlayer_ ? transformToSuperlayer().apply(r) : r);
}

// Values come from shown, sublayers from model, because a presentation copy is made without
// sublayers. The result is in the coordinates of shown.
gfx::Rect Layer::extentOf(const Layer& shown, const Layer& model)
{
    const gfx::Rect b = shown.bounds_.standardized();
    gfx::Rect r = b;
    if (shown.shadowOpacity_ > 0) {
        // The margin is twice the radius plus one, rounded up: radius 3 gives 7 on each side of
        // the offset box, radius 0 gives 1. A negative radius counts as 0.
        double m = std::ceil(std::max(0.0, shown.shadowRadius_) * 2 + 1);
        r = r.unionWith(b.offsetBy(shown.shadowOffset_.width, shown.shadowOffset_.height).insetBy(-m, -m));
    }
    // A clipping layer shows no sublayer outside its bounds. A hidden sublayer still counts while
    // it has animations, since one of them may make it visible in the presentation.
    if (!shown.masksToBounds_)
        for (const auto& s : model.sublayers_)
            if (!s->hidden_ || !s->animations_.empty())
                r = r.unionWith(model.sublayerRectShown(s->transformToSuperlayer().apply(s->visualExtent())));
    return r;
}

gfx::Rect Layer::visualExtent() const { return extentOf(*this, *this); }

// The root's own coordinates are the window's; below it, the superlayer's.
gfx::Rect Layer::extentInSuperlayer() const
{
    gfx::Rect e = visualExtent();
    return superlayer_ ? transformToSuperlayer().apply(e) : e;
}

// Expects r in the superlayer's coordinates, or in its own for a root. At each ancestor the
// rectangle is spread over replicated copies, clipped if the ancestor masks, then converted one
// level up; what is left is added to the root's region.
void Layer::damageInSuperlayer(gfx::Rect r)
{
    if (isPresentation_ || r.isNull() || r.isEmpty()) return;
    Layer* root = this;
    for (Layer* parent = superlayer_; parent; parent = parent->superlayer_) {
        // Raised before the clipping tests, so a parent learns of a change below it even when none
        // of it shows.
        ++parent->contentVersion_;
        r = parent->sublayerRectShown(r);
        if (r.isNull() || r.isEmpty()) return;
        // Clipping follows sublayerRectShown because a replicated copy may lie inside the bounds
        // while the original lies outside.
        if (parent->masksToBounds_) r = r.intersection(parent->bounds_.standardized());
        if (r.isNull() || r.isEmpty()) return;  // clipped away: nothing above sees it
        root = parent;
        if (parent->superlayer_) r = parent->transformToSuperlayer().apply(r);
    }
    if (!root->damage_) root->damage_ = std::make_unique<DamageRegion>();
    root->damage_->add(r, root->bounds_);
}

namespace {
// True when the animation changes nothing that the layer's extent is made of (bounds, place,
// transform, shadow): its frames cover the model layer's extent.
bool leavesExtentAlone(const Animation& animation)
{
    auto* property = dynamic_cast<const PropertyAnimation*>(&animation);
    // Other kinds of animation, and key paths not listed, count as changing the extent. The cost
    // of that answer is a presentation copy, while the opposite mistake would leave areas
    // unpainted.
    if (!property) return false;
    static const char* keys[] = {"opacity", "backgroundColor", "cornerRadius", "borderWidth", "borderColor"};
    for (auto* k : keys)
        if (property->keyPath() == k) return true;
    return false;
}
}  // namespace

// Damages where the layer is shown now together with where it was shown at the last call. A layer
// that went from 0 to 100 to 10 to 110 damages 0 to 110.
void Layer::damageAnimationFrame()
{
    gfx::Rect now;
    // Also true for an empty list, so once the last animation is gone the model's own extent is
    // used.
    const bool extentStays = std::all_of(animations_.begin(), animations_.end(),
                                         [](const auto& r) { return leavesExtentAlone(*r->animation); });
    if (extentStays) {
        // No presentation copy needed: it would have the model's extent.
        now = extentInSuperlayer();
    } else {
        auto shown = presentation();
        gfx::Rect e = extentOf(*shown, *this);
        now = superlayer_ ? shown->transformToSuperlayer().apply(e) : e;
    }
    damageInSuperlayer(now.unionWith(animatedExtent_));
    // With no animation left the remembered extent is dropped, so that the next animation does not
    // repaint an old place.
    animatedExtent_ = animations_.empty() ? gfx::Rect::null() : now;
}

void Layer::displayIfNeeded()
{
    if (needsDisplay_) display();
}

// A null rectangle means that no particular part is asked for.
void Layer::display() { displayCovering(gfx::Rect::null()); }

namespace {
// Touching edges count as enclosed; a null outer rectangle encloses nothing.
bool encloses(const gfx::Rect& outer, const gfx::Rect& inner)
{
    return !outer.isNull() && inner.minX() >= outer.minX() && inner.minY() >= outer.minY() && inner.maxX() <= outer.maxX() &&
           inner.maxY() <= outer.maxY();
}
}  // namespace

// Carries the bounds up the tree, clipping on the way, and maps what is left back. For a layer
// 1000 high at the top of a masking parent whose bounds start at y 300 and are 200 high, 300 to
// 500 remains. A root shows its whole bounds.
gfx::Rect Layer::visibleRect() const
{
    const gfx::Rect own = bounds_.standardized();
    gfx::Rect r = own;
    gfx::AffineTransform toHere;  // this layer's coordinates -> the current ancestor's
    for (const Layer* l = this; l->superlayer_; l = l->superlayer_) {
        const gfx::AffineTransform step = l->transformToSuperlayer();
        r = step.apply(r);
        toHere = toHere.concat(step);
        const Layer* up = l->superlayer_;
        // The root clips even if it does not mask.
        if (up->masksToBounds_ || !up->superlayer_) r = r.intersection(up->bounds_.standardized());
        if (r.isNull() || r.isEmpty()) return gfx::Rect::null();
    }
    const double det = toHere.a * toHere.d - toHere.b * toHere.c;
    // A flattened transform, such as a scale of 0, cannot be inverted, and nothing of the layer
    // shows through it.
    if (!std::isfinite(det) || std::fabs(det) < 1e-12) return gfx::Rect::null();
    r = toHere.inverted().apply(r).intersection(own);
    return r.isEmpty() ? gfx::Rect::null() : r;
}

// Chooses the part of the bounds to draw into a picture: the whole if it keeps within the limits
// on side and pixels, otherwise a part. A zero-sized rectangle means that nothing shows; null
// means that what is needed exceeds the limit on a side.
gfx::Rect Layer::pictureRect(const gfx::Rect& needed) const
{
    const gfx::Rect b = bounds_.standardized();
    const double s = backingScale_;
    auto fits = [&](const gfx::Rect& r) {
        return std::ceil(r.width() * s) <= kMaxPictureSide && std::ceil(r.height() * s) <= kMaxPictureSide;
    };
    if (fits(b) && std::ceil(b.width() * s) * std::ceil(b.height() * s) <= kMaxWholePicturePixels) return b;
    // Too large for a whole picture: the part that shows, and the part asked for, with a margin so
    // that a short scroll needs no new picture.
    const gfx::Rect wanted = needed.isNull() ? needed : needed.intersection(b);
    gfx::Rect core = wanted.unionWith(visibleRect());
    if (core.isNull() || core.isEmpty()) return gfx::Rect(b.origin, {0, 0});
    // If the visible part and the requested part are too large together, the request alone is
    // tried.
    if (!fits(core)) core = wanted;
    if (core.isNull() || core.isEmpty() || !fits(core)) return gfx::Rect::null();
    gfx::Rect grown = core.insetBy(-kPictureMargin, -kPictureMargin).intersection(b);
    if (!fits(grown)) {
        // The margin in each direction only as far as the cap allows.
        const double w = std::min(grown.width(), kMaxPictureSide / s), h = std::min(grown.height(), kMaxPictureSide / s);
        // Centres the capped window on the core, then shifts it to stay inside the bounds. The
        // limits of the clamp are in order because grown was already cut to b, so w is not wider
        // than b.
        const double x = std::clamp(core.midX() - w / 2, b.minX(), b.maxX() - w);
        const double y = std::clamp(core.midY() - h / 2, b.minY(), b.maxY() - h);
        grown = gfx::Rect(x, y, w, h);
    }
    return grown;
}

bool Layer::backingCovers(const gfx::Rect& rect) const
{
    // The picture holds its part in the bounds' coordinates: a new origin of the bounds (a scroll)
    // leaves it good, a new size does not.
    if (!backing_ || backingBounds_.size != bounds_.size || backing_->scale() != backingScale_) return false;
    const gfx::Rect r = rect.isNull() ? rect : rect.intersection(bounds_.standardized());
    // A request that is null or misses the bounds is met by whatever matching picture there is.
    return r.isNull() || r.isEmpty() || encloses(backingRect_, r);
}

void Layer::displayCovering(const gfx::Rect& rect)
{
    // Cleared before drawing, so a setNeedsDisplay made by the drawing code is kept for another
    // display.
    needsDisplay_ = false;
    if (!drawsContent() || bounds_.isEmpty()) {
        backing_.reset();
        backingRect_ = gfx::Rect::null();
        // The delegate is still called, with no context, so it can react to the display without a
        // picture.
        drawInContext(nullptr);
        return;
    }
    // The model layer's picture, drawn for these bounds at this scale, stays while it holds what is
    // asked for and its view would draw the same again.
    const bool model = !isPresentation_ && owner_;
    // With no part asked for, the kept picture must also hold the part that would be chosen now;
    // otherwise a scroll beyond its margin would keep the old one.
    if (model && backingCovers(rect) && (!rect.isNull() || encloses(backingRect_, pictureRect(rect))) &&
        owner_->drawnContentIsCurrent())
        return;
    const gfx::Rect part = pictureRect(rect);
    if (part.isNull() || part.isEmpty()) {
        // Too large for a picture (the renderer draws it straight), or nothing of it shows.
        backing_.reset();
        backingRect_ = gfx::Rect::null();
        return;
    }
    backing_ = gfx::Context::makeImage(part.size, backingScale_);
    // Lets the view draw in its bounds' coordinates: for a part that starts at y 300, the shift of
    // -300 puts that line at the picture's start.
    backing_->translate(-part.origin.x, -part.origin.y);
    backingBounds_ = bounds_;
    backingRect_ = part;
    {
        gfx::ContextScope scope(backing_.get());
        drawInContext(backing_.get());
    }
    if (model) owner_->contentWasDrawn();
}

bool Layer::drawsContent() const { return owner_ && owner_->drawsContent(); }

void Layer::setBackingScale(double scale)
{
    // Written as a negated test so that NaN is turned away together with zero and negative scales.
    if (!(scale > 0) || scale == backingScale_) return;
    backingScale_ = scale;
    needsDisplay_ = true;
}

void Layer::drawInContext(gfx::Context* context)
{
    if (auto d = delegate()) d->drawLayer(*this, context);
}

namespace detail {

void layoutPendingLayers()
{
    // The list is taken out first, so layers that ask for layout during this pass are gathered in
    // a new list and do not disturb the loop.
    auto pending = std::move(state().pendingLayout);
    state().pendingLayout.clear();
    for (auto& w : pending)
        if (auto l = w.lock()) l->layoutIfNeeded();
}

void resetLayerState()
{
    auto& s = state();
    s.animated.clear();
    s.pendingLayout.clear();
    s.addInterceptor = nullptr;
    s.removalHook = nullptr;
}

}  // namespace detail

// --- timing ----------------------------------------------------------------------------------------------

double Layer::localTime(double mediaTime) const
{
    // Time comes down from the root, and each layer applies its own begin, speed and offset. With
    // parent time 5, begin 2, speed 2 and offset 1 the local time is (5 - 2) * 2 + 1 = 7.
    double parent = superlayer_ ? superlayer_->localTime(mediaTime) : mediaTime;
    return (parent - beginTime_) * speed_ + timeOffset_;
}

// The inverse of localTime: 7 with the same settings gives (7 - 1) / 2 + 2 = 5, which is then
// passed up to the superlayer. At speed 0 many parent times share one local time, and the begin
// time is taken.
double Layer::mediaTimeOf(double t) const
{
    double parent = speed_ != 0 ? (t - timeOffset_) / speed_ + beginTime_ : beginTime_;
    return superlayer_ ? superlayer_->mediaTimeOf(parent) : parent;
}

double Layer::convertTime(double t, const Layer* from) const
{
    // Without a source layer, t is taken as media time.
    double media = from ? from->mediaTimeOf(t) : t;
    return localTime(media);
}

// --- animations ----------------------------------------------------------------------------------------------

Layer::AddAnimationInterceptor Layer::setAddAnimationInterceptor(AddAnimationInterceptor interceptor)
{
    auto old = std::move(state().addInterceptor);
    state().addInterceptor = std::move(interceptor);
    return old;
}

// An interceptor gets the layer, the animation and a closure that does the real adding, so nothing
// is added unless the closure is run. A layer not held by a shared_ptr goes past the interceptor.
void Layer::addAnimation(const std::shared_ptr<Animation>& animation, const std::string& key)
{
    if (!animation || isPresentation_) return;
    auto interceptor = state().addInterceptor;
    auto self = std::static_pointer_cast<Layer>(weak_from_this().lock());
    if (interceptor && self) {
        interceptor(self, animation, key, [this, animation, key] { platformAddAnimation(animation, key); });
        return;
    }
    platformAddAnimation(animation, key);
}

void Layer::platformAddAnimation(const std::shared_ptr<Animation>& animation, const std::string& key)
{
    if (!animation || isPresentation_) return;
    detail::ensureTransaction();
    // The layer runs its own copy, so later changes to the caller's object do not reach the
    // running animation.
    auto stored = animation->copy();
    // A begin time of 0 stands for now. It is set in the layer's local time, because that is the
    // time animations are sampled with.
    if (stored->beginTime() == 0) stored->setBeginTime(localTime(currentMediaTime()));

    auto record = std::make_unique<Running>();
    record->animation = stored;
    if (key.empty()) {
        record->hiddenKey = true;
        char name[32];
        // The control character in front keeps generated names apart from ordinary keys. The
        // buffer is large enough: one character, up to 20 digits and the terminator.
        std::snprintf(name, sizeof name, "\x01%llu", static_cast<unsigned long long>(++state().anonymousKeys));
        record->key = name;
    } else {
        record->key = key;
    }
    std::unique_ptr<Running> replaced;
    auto it = std::find_if(animations_.begin(), animations_.end(), [&](auto& r) { return r->key == record->key; });
    if (it != animations_.end()) {
        replaced = std::move(*it);
        animations_.erase(it);
    }
    record->groups = detail::joinCompletionGroups();
    animations_.push_back(std::move(record));
    registerAnimated();
    damageAnimationFrame();
    // Told last, when the new animation is in the list and damage is recorded, since the delegate
    // may change this layer's animations again.
    if (replaced) stopRecord(*replaced, false);
}

// Marks the record and empties its groups before calling out, so a second stop during the
// callbacks reports nothing. Callers pass records already taken out of animations_, which leaves
// delegates free to change that list.
void Layer::stopRecord(Running& r, bool finished)
{
    if (r.stopped) return;
    r.stopped = true;
    auto anim = r.animation;
    auto groups = std::move(r.groups);
    r.groups.clear();
    if (auto d = anim->delegate()) d->animationDidStop(anim, finished);
    for (auto& g : groups) g->animationStopped();
}

std::shared_ptr<Animation> Layer::animationForKey(const std::string& key) const
{
    for (auto& r : animations_)
        if (!r->hiddenKey && r->key == key) return r->animation;
    return nullptr;
}

std::vector<std::string> Layer::animationKeys() const
{
    std::vector<std::string> keys;
    for (auto& r : animations_)
        if (!r->hiddenKey) keys.push_back(r->key);
    return keys;
}

void Layer::removeAnimation(const std::string& key)
{
    auto it = std::find_if(animations_.begin(), animations_.end(),
                           [&](auto& r) { return !r->hiddenKey && r->key == key; });
    if (it == animations_.end()) return;
    auto owned = std::move(*it);
    animations_.erase(it);
    // Keeps the layer alive through the callbacks, as a delegate may let go of the last reference
    // to it.
    auto keep = weak_from_this().lock();
    damageAnimationFrame();
    stopRecord(*owned, false);
}

void Layer::removeAllAnimations()
{
    // The list is emptied before the stops are sent, so an animation that a delegate adds in
    // response stays.
    auto all = std::move(animations_);
    animations_.clear();
    auto keep = weak_from_this().lock();
    if (!all.empty()) damageAnimationFrame();
    for (auto& r : all) stopRecord(*r, false);
}

// registered_ keeps the layer in the shared list once. runAnimationFrame clears the flag when it
// finds the layer without animations, and the next one added registers it again.
void Layer::registerAnimated()
{
    if (!registered_) {
        auto self = weak_from_this();
        if (self.expired()) return;  // a layer not held by a shared_ptr has no frames
        registered_ = true;
        state().animated.push_back(std::static_pointer_cast<Layer>(self.lock()));
    }
    scheduleTick();
}

// Notes starts and stops in local time but calls no delegate. An animation that went from Before
// to After between two frames yields both a start and a stop.
void Layer::collectFrameEvents(double mediaTime, std::vector<FrameEvent>& out)
{
    const double t = localTime(mediaTime);
    for (size_t i = 0; i < animations_.size();) {
        Running& r = *animations_[i];
        if (r.stopped) {
            ++i;
            continue;
        }
        auto st = r.animation->timeState(t);
        if (!r.started && st.phase != Animation::Phase::Before) {
            r.started = true;
            FrameEvent e;
            e.animation = r.animation;
            e.order = out.size();
            out.push_back(std::move(e));
        }
        if (st.phase != Animation::Phase::After) {
            ++i;
            continue;
        }
        r.stopped = true;
        FrameEvent e;
        e.stop = true;
        e.animation = r.animation;
        e.groups = std::move(r.groups);
        double end = r.animation->parentEndTime();
        // Turns the end into media time for sorting across layers; an end that is not finite
        // counts as now.
        e.endTime = std::isfinite(end) ? mediaTimeOf(end) : mediaTime;
        e.order = out.size();
        out.push_back(std::move(e));
        // After an erase the next record sits at the same index, so i moves on just when the
        // record is kept. r refers to a destroyed record from then on.
        if (r.animation->isRemovedOnCompletion()) animations_.erase(animations_.begin() + static_cast<long>(i));
        else ++i;
    }
}

void Layer::runAnimationFrame()
{
    auto& s = state();
    const double now = currentMediaTime();
    // Strong references, so a layer dropped by a delegate lives until the frame is done.
    std::vector<std::shared_ptr<Layer>> live;
    for (auto& w : s.animated) {
        auto l = w.lock();
        if (!l) continue;
        if (l->animations_.empty()) {
            l->registered_ = false;
            continue;
        }
        live.push_back(std::move(l));
    }
    // The list is rebuilt before delegates are called, so layers that register during the
    // callbacks are added to the new list.
    s.animated.clear();
    for (auto& l : live) s.animated.push_back(l);

    // Presentation copies of layers that redraw for an animated key draw once per frame.
    for (auto& l : live) {
        std::vector<std::string> paths;
        for (auto& r : l->animations_) r->animation->collectKeyPaths(paths);
        bool redraw = std::any_of(paths.begin(), paths.end(),
                                  [&](const std::string& p) { return l->needsDisplayForKey(p) || l->needsDisplayForKey(firstComponent(p)); });
        if (redraw) l->presentation()->display();
    }

    std::vector<FrameEvent> events;
    for (auto& l : live) l->collectFrameEvents(now, events);
    for (auto& e : events)
        if (!e.stop)
            if (auto d = e.animation->delegate()) d->animationDidStart(e.animation);
    // Starts go before stops, and stops follow their exact end, not the order of layers: of two
    // that ended at 1.20 and 1.10 before a frame at 1.25, the second is reported first. Equal ends
    // keep the order in which they were collected.
    std::stable_sort(events.begin(), events.end(), [](const FrameEvent& a, const FrameEvent& b) {
        if (a.stop != b.stop) return !a.stop;
        return a.endTime < b.endTime;
    });
    // Where presentations moved this frame (and where finished ones came to rest).
    for (auto& l : live) l->damageAnimationFrame();
    // Stops come last, after the damage is recorded, because delegates and completions may change
    // the tree.
    for (auto& e : events) {
        if (!e.stop) continue;
        if (auto d = e.animation->delegate()) d->animationDidStop(e.animation, true);
        for (auto& g : e.groups) g->animationStopped();
    }
}

// Finished animations that stay in their layer do not count.
bool Layer::hasRunningAnimations()
{
    for (auto& w : state().animated)
        if (auto l = w.lock())
            for (auto& r : l->animations_)
                if (!r->stopped) return true;
    return false;
}

bool Layer::hasAnimationsEndingBy(double until)
{
    for (auto& w : state().animated) {
        auto l = w.lock();
        if (!l) continue;
        for (auto& r : l->animations_) {
            if (r->stopped) continue;
            const auto& a = *r->animation;
            // An animation with neither a positive repeat count nor a positive repeat duration
            // counts at once, without a look at its end. For the others the end decides, and one
            // without a finite end is passed over.
            if (!(a.repeatCount() > 0) && !(a.repeatDuration() > 0)) return true;
            const double end = a.parentEndTime();
            if (!std::isfinite(end)) continue;
            const double at = l->mediaTimeOf(end);
            // An end that has no finite media time counts as due.
            if (!std::isfinite(at) || at <= until) return true;
        }
    }
    return false;
}

// Unlike hasRunningAnimations, this also counts layers whose animations have stopped but remain in
// the list.
size_t Layer::animatedLayerCount()
{
    size_t n = 0;
    for (auto& w : state().animated)
        if (auto l = w.lock())
            if (!l->animations_.empty()) ++n;
    return n;
}

// --- presentation ----------------------------------------------------------------------------------------------

void Layer::copyModelTo(Layer& c) const
{
    // Copies the values that describe the layer's look and timing, but not its sublayers,
    // animations or picture. A new property has to be added here, or presentations will show its
    // default; subclasses add their own fields in an override that calls this one.
    c.bounds_ = bounds_;
    c.position_ = position_;
    c.anchorPoint_ = anchorPoint_;
    c.zPosition_ = zPosition_;
    c.transform_ = transform_;
    c.opacity_ = opacity_;
    c.hidden_ = hidden_;
    c.backgroundColor_ = backgroundColor_;
    c.cornerRadius_ = cornerRadius_;
    c.borderWidth_ = borderWidth_;
    c.borderColor_ = borderColor_;
    c.masksToBounds_ = masksToBounds_;
    c.mask_ = mask_;
    c.shadowColor_ = shadowColor_;
    c.shadowOpacity_ = shadowOpacity_;
    c.shadowRadius_ = shadowRadius_;
    c.shadowOffset_ = shadowOffset_;
    c.shouldRasterize_ = shouldRasterize_;
    c.rasterizationScale_ = rasterizationScale_;
    c.contents_ = contents_;
    c.contentsScale_ = contentsScale_;
    c.contentsGravity_ = contentsGravity_;
    c.opaque_ = opaque_;
    c.name_ = name_;
    c.needsDisplayOnBoundsChange_ = needsDisplayOnBoundsChange_;
    c.custom_ = custom_;
    c.beginTime_ = beginTime_;
    c.speed_ = speed_;
    c.timeOffset_ = timeOffset_;
    // The copy draws through the same view, so display on a presentation gives that view's
    // content.
    c.owner_ = owner_;
    c.delegate_ = delegate_;
}

std::shared_ptr<Layer> Layer::presentation() const { return presentationAt(currentMediaTime()); }

// Builds a fresh copy on each call: model values first, then the animations on top in list order,
// so a later one works on the result of an earlier one.
std::shared_ptr<Layer> Layer::presentationAt(double mediaTime) const
{
    auto copy = newInstance();
    copyModelTo(*copy);
    copy->isPresentation_ = true;
    if (auto self = weak_from_this().lock()) copy->model_ = std::static_pointer_cast<const Layer>(self);
    // Taken from this layer, not the copy, because copyModelTo does not give the copy a superlayer
    // to pass time down.
    const double t = localTime(mediaTime);
    EvalTarget target(*copy);
    for (auto& r : animations_) r->animation->apply(t, target);
    return copy;
}

// For a presentation this gives the layer it was made from, or null once that is gone. A model
// layer gives itself, or null if no shared_ptr holds it.
std::shared_ptr<Layer> Layer::modelLayer() const
{
    if (isPresentation_) return std::const_pointer_cast<Layer>(model_.lock());
    return std::const_pointer_cast<Layer>(std::static_pointer_cast<const Layer>(weak_from_this().lock()));
}

// --- kinds ------------------------------------------------------------------------------------------------------

void ReplicatorLayer::setInstanceCount(int64_t n)
{
    if (instanceCount_ == n) return;
    contentDidChange();  // where the copies were
    instanceCount_ = n;
    contentDidChange();
}

void ReplicatorLayer::setInstanceTransform(const gfx::Transform3D& t)
{
    if (instanceTransform_ == t) return;
    contentDidChange();  // where the copies were
    instanceTransform_ = t;
    contentDidChange();
}

void ReplicatorLayer::setInstanceDelay(double d)
{
    if (instanceDelay_ == d) return;
    contentDidChange();  // where the copies were
    instanceDelay_ = d;
    contentDidChange();
}

// Joins the places of the copies, where copy i has the instance transform applied i times. With a
// shift of 20 and a count of 3, a rectangle from 0 to 10 also appears at 20 to 30 and 40 to 50, so
// 0 to 50 is returned. A count of 0 gives null, which ends the damage walk.
gfx::Rect ReplicatorLayer::sublayerRectShown(const gfx::Rect& r) const
{
    if (r.isNull()) return r;
    gfx::Rect shown = instanceCount_ > 0 ? r : gfx::Rect::null();
    const gfx::Rect b = bounds().standardized();
    const gfx::AffineTransform step = instanceTransform_.affine();
    gfx::AffineTransform m;
    for (int64_t i = 1; i < instanceCount_; ++i) {
        m = m.concat(step);
        // Applies the transform about the centre of the bounds: the centre goes to the origin, is
        // transformed there and is moved back. Without this a rotation would turn the copies about
        // the bounds' coordinate origin.
        gfx::AffineTransform about = gfx::AffineTransform::translation(-b.midX(), -b.midY()).concat(m).concat(
            gfx::AffineTransform::translation(b.midX(), b.midY()));
        shown = shown.unionWith(about.apply(r));
    }
    return shown;
}

void ReplicatorLayer::copyModelTo(Layer& copy) const
{
    Layer::copyModelTo(copy);
    // The cast relies on copy being of this kind, which presentationAt arranges by creating it
    // with newInstance.
    auto& c = static_cast<ReplicatorLayer&>(copy);
    c.instanceCount_ = instanceCount_;
    c.instanceTransform_ = instanceTransform_;
    c.instanceDelay_ = instanceDelay_;
}

// Adds the gradient's own fields after the common ones, under the same condition on the kind of
// copy as in ReplicatorLayer.
void GradientLayer::copyModelTo(Layer& copy) const
{
    Layer::copyModelTo(copy);
    auto& c = static_cast<GradientLayer&>(copy);
    c.colors_ = colors_;
    c.locations_ = locations_;
    c.startPoint_ = startPoint_;
    c.endPoint_ = endPoint_;
}

}  // namespace ui
