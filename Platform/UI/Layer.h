#pragma once
// A layer: the rectangle the renderer draws, with its own clock and its animations. Every view
// owns one; free-standing layers may be added below them. Model values change at once; what
// is on screen at a moment is the presentation copy (presentation()). Main-thread only.

#include "Platform/Foundation/Object.h"
#include "Platform/Graphics/Color.h"
#include "Platform/Graphics/Geometry.h"
#include "Platform/UI/Animation.h"
#include "Platform/UI/DamageRegion.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace gfx {
class Context;
class Image;
}  // namespace gfx

namespace ui {

class Layer;
class View;

// What a layer asks of its owner. A view is the delegate of its own layer.
class LayerDelegate {
public:
    virtual ~LayerDelegate() = default;
    virtual void drawLayer(Layer& layer, gfx::Context* context)
    {
        (void)layer;
        (void)context;
    }
    virtual void layoutSublayersOfLayer(Layer& layer) { (void)layer; }
};

class Layer : public fnd::Object {
public:
    Layer();
    ~Layer() override;
    const char* className() const override { return "Layer"; }

    // --- tree ---------------------------------------------------------------------------
    Layer* superlayer() const { return superlayer_; }
    const std::vector<std::shared_ptr<Layer>>& sublayers() const { return sublayers_; }
    void addSublayer(const std::shared_ptr<Layer>& layer);
    void insertSublayer(const std::shared_ptr<Layer>& layer, size_t index);
    void insertSublayerAbove(const std::shared_ptr<Layer>& layer, const Layer* sibling);
    void insertSublayerBelow(const std::shared_ptr<Layer>& layer, const Layer* sibling);
    void replaceSublayer(const Layer* old, const std::shared_ptr<Layer>& replacement);
    // Passes the removal hook when one is installed.
    void removeFromSuperlayer();
    // The removal itself, without the hook (the hook's `proceed`).
    void platformRemoveFromSuperlayer();
    bool isDescendantOf(const Layer* other) const;

    // Runs around every removeFromSuperlayer; it must call `proceed` for the removal to happen.
    using RemovalHook = std::function<void(Layer& layer, const std::function<void()>& proceed)>;
    static RemovalHook setRemovalHook(RemovalHook hook);  // returns the previous one

    // --- geometry (model values) --------------------------------------------------------------
    const gfx::Rect& bounds() const { return bounds_; }
    void setBounds(const gfx::Rect& bounds);
    const gfx::Point& position() const { return position_; }
    void setPosition(const gfx::Point& position);
    const gfx::Point& anchorPoint() const { return anchorPoint_; }  // (0.5, 0.5) by default
    void setAnchorPoint(const gfx::Point& anchor);
    double zPosition() const { return zPosition_; }
    void setZPosition(double z);
    const gfx::Transform3D& transform() const { return transform_; }
    void setTransform(const gfx::Transform3D& t);
    gfx::AffineTransform affineTransform() const { return transform_.affine(); }
    void setAffineTransform(const gfx::AffineTransform& t) { setTransform(gfx::Transform3D::fromAffine(t)); }
    // Derived from bounds, position, anchor point and transform.
    gfx::Rect frame() const;
    virtual void setFrame(const gfx::Rect& frame);

    // This layer's coordinates -> its superlayer's (the plane part of the transform).
    gfx::AffineTransform transformToSuperlayer() const;
    gfx::Point convertPointToLayer(gfx::Point p, const Layer* to) const;  // nullptr: the root's superspace
    gfx::Point convertPointFromLayer(gfx::Point p, const Layer* from) const;
    gfx::Rect convertRectToLayer(const gfx::Rect& r, const Layer* to) const;
    gfx::Rect convertRectFromLayer(const gfx::Rect& r, const Layer* from) const;
    virtual bool containsPoint(gfx::Point p) const { return bounds_.contains(p); }

    // --- appearance -------------------------------------------------------------------------
    double opacity() const { return opacity_; }
    void setOpacity(double opacity);
    bool isHidden() const { return hidden_; }
    void setHidden(bool hidden);
    const std::optional<gfx::Color>& backgroundColor() const { return backgroundColor_; }
    void setBackgroundColor(std::optional<gfx::Color> color);
    double cornerRadius() const { return cornerRadius_; }
    void setCornerRadius(double r);
    double borderWidth() const { return borderWidth_; }
    void setBorderWidth(double w);
    const std::optional<gfx::Color>& borderColor() const { return borderColor_; }
    void setBorderColor(std::optional<gfx::Color> color);
    bool masksToBounds() const { return masksToBounds_; }
    void setMasksToBounds(bool v);
    const std::shared_ptr<Layer>& mask() const { return mask_; }
    void setMask(std::shared_ptr<Layer> mask);
    const std::optional<gfx::Color>& shadowColor() const { return shadowColor_; }
    void setShadowColor(std::optional<gfx::Color> color);
    double shadowOpacity() const { return shadowOpacity_; }
    void setShadowOpacity(double o);
    double shadowRadius() const { return shadowRadius_; }
    void setShadowRadius(double r);
    const gfx::Size& shadowOffset() const { return shadowOffset_; }  // (0, -3) by default
    void setShadowOffset(const gfx::Size& s);
    // A rasterized layer is drawn once into a picture (at the rasterization scale times the
    // screen's) that is reused until it or a sublayer changes.
    bool shouldRasterize() const { return shouldRasterize_; }
    void setShouldRasterize(bool v);
    double rasterizationScale() const { return rasterizationScale_; }
    void setRasterizationScale(double s);
    const std::shared_ptr<const gfx::Image>& contents() const { return contents_; }
    void setContents(std::shared_ptr<const gfx::Image> image);
    double contentsScale() const { return contentsScale_; }
    void setContentsScale(double s) { contentsScale_ = s; }
    const std::string& contentsGravity() const { return contentsGravity_; }  // "resize" by default
    void setContentsGravity(std::string g);
    bool isOpaque() const { return opaque_; }
    void setOpaque(bool v) { opaque_ = v; }
    // A role name (the inner layers of a video layer answer theirs).
    const std::string& name() const { return name_; }
    void setName(std::string n) { name_ = std::move(n); }
    bool needsDisplayOnBoundsChange() const { return needsDisplayOnBoundsChange_; }
    void setNeedsDisplayOnBoundsChange(bool v) { needsDisplayOnBoundsChange_ = v; }

    // --- owner --------------------------------------------------------------------------------
    // The owning view when a view owns this layer, else the delegate set here (held weakly).
    LayerDelegate* delegate() const;
    void setDelegate(std::weak_ptr<LayerDelegate> delegate) { delegate_ = std::move(delegate); }
    View* owningView() const { return owner_; }

    // --- values by key path ----------------------------------------------------------------------
    // Built-in paths: "position" (".x", ".y"), "bounds" (".origin", ".size", ".origin.x",
    // ".size.width"...), "anchorPoint", "zPosition", "opacity", "hidden" (0 or 1), "transform"
    // (".rotation", ".rotation.z", ".scale", ".scale.x", ".scale.y", ".translation.x",
    // ".translation.y"), "backgroundColor", "borderColor", "borderWidth", "cornerRadius",
    // "shadowColor", "shadowOpacity", "shadowRadius", "shadowOffset". Any other key is a custom
    // value kept by the layer (animatable like the others).
    AnimationValue valueForKeyPath(const std::string& keyPath) const;
    void setValueForKeyPath(const std::string& keyPath, const AnimationValue& value);
    // Custom values only (no built-in property).
    AnimationValue customValue(const std::string& key) const;
    // True for keys whose animation redraws the presentation copy every frame.
    virtual bool needsDisplayForKey(const std::string& key) const { (void)key; return false; }

    // --- layout and display -------------------------------------------------------------------------
    virtual void setNeedsLayout();
    bool needsLayout() const { return needsLayout_; }
    void layoutIfNeeded();
    // Asks the delegate to lay out the sublayers.
    virtual void layoutSublayers();
    // Marks the layer for display and its bounds as damaged on screen.
    virtual void setNeedsDisplay();
    // The same for a part of the bounds: only that part is damaged on screen.
    void setNeedsDisplayInRect(const gfx::Rect& rect);
    bool needsDisplay() const { return needsDisplay_; }
    void displayIfNeeded();
    // Draws: a layer that draws its content (drawsContent()) gets a fresh picture at the backing
    // scale as current context and keeps it as its backing store; others are asked to draw with
    // no context. The picture holds the whole bounds while that is small (kMaxWholePicturePixels);
    // a larger layer (a long page in a scroll view) gets a picture of the part that shows
    // (visibleRect()) with kPictureMargin around it, never more than kMaxPictureSide pixels a
    // side, and nothing when no part shows.
    virtual void display();
    // The same, with at least `rect` (this layer's coordinates) in the picture: the part a renderer
    // is about to show. When that part is itself over the side cap, no picture is made
    // (backingStore() is null) and the renderer draws the layer straight into its frame.
    void displayCovering(const gfx::Rect& rect);
    // Whether the layer paints content of its own: by default, whether the owning view does.
    virtual bool drawsContent() const;
    // The picture the last display() drew (nullptr when the layer draws nothing).
    gfx::Context* backingStore() const { return backing_.get(); }
    // The part of the bounds the backing store holds (null without one).
    const gfx::Rect& backingRect() const { return backingRect_; }
    // Whether the backing store holds `rect` (clipped to the bounds), drawn for bounds of this size
    // at the backing scale.
    bool backingCovers(const gfx::Rect& rect) const;
    // The part of the bounds that can show at model values: what every superlayer that masks to
    // its bounds, and the root layer's bounds (the window), let through. Null when none does.
    gfx::Rect visibleRect() const;
    static constexpr double kMaxWholePicturePixels = 2048.0 * 2048.0;
    static constexpr double kMaxPictureSide = 8192;
    static constexpr double kPictureMargin = 128;
    double backingScale() const { return backingScale_; }
    // The scale pictures are drawn at (the renderer's); a change, like a change of the bounds
    // size, marks the layer for display.
    void setBackingScale(double scale);
    // By default asks the delegate to draw.
    virtual void drawInContext(gfx::Context* context);

    // --- damage ----------------------------------------------------------------------------------------
    // Every change to what a layer shows (a property, display, a sublayer added or removed, an
    // animation frame) damages the area it covered and covers, in the coordinates of the root
    // layer (the window), clipped by the layers that mask to their bounds on the way up. Only a
    // layer without superlayer collects damage; the painter takes it.
    const DamageRegion& damage() const;
    DamageRegion takeDamage();
    // Everything this layer and its visible sublayers draw (bounds, shadow), in its own
    // coordinates at model values.
    gfx::Rect visualExtent() const;
    // Grows with every change to what this layer or a sublayer draws (not with its own move):
    // the renderer keys its pictures of the layer on it.
    uint64_t contentVersion() const { return contentVersion_; }
    // What the renderer keeps with the layer between frames (blurred shadow, rasterized picture).
    const std::shared_ptr<void>& rendererCache() const { return rendererCache_; }
    void setRendererCache(std::shared_ptr<void> cache) const { rendererCache_ = std::move(cache); }

    // --- timing --------------------------------------------------------------------------------------
    double beginTime() const { return beginTime_; }
    void setBeginTime(double t) { beginTime_ = t; }
    double speed() const { return speed_; }
    void setSpeed(double s) { speed_ = s; }
    double timeOffset() const { return timeOffset_; }
    void setTimeOffset(double t) { timeOffset_ = t; }
    // Local time at media time m: (parent time - begin time) x speed + time offset, from media
    // time at the root.
    double localTime(double mediaTime) const;
    // Media time of local time t (a layer with speed 0 maps everything to its parent's begin).
    double mediaTimeOf(double localTime) const;
    // `t` in `from`'s time (media time when from is nullptr) converted to this layer's time.
    double convertTime(double t, const Layer* from) const;

    // --- animations ------------------------------------------------------------------------------------
    // Stores a copy (begin time 0 becomes the layer's current time); replaces the animation
    // under the same key, which stops with finished NO. Passes the add interceptor.
    void addAnimation(const std::shared_ptr<Animation>& animation, const std::string& key);
    // The add itself, without the interceptor (the interceptor's `proceed`, and its direct adds).
    void platformAddAnimation(const std::shared_ptr<Animation>& animation, const std::string& key);
    // The stored copy.
    std::shared_ptr<Animation> animationForKey(const std::string& key) const;
    std::vector<std::string> animationKeys() const;  // in the order of adding
    bool hasAnimations() const { return !animations_.empty(); }
    // Stop with finished NO at once (unless they already stopped).
    void removeAnimation(const std::string& key);
    void removeAllAnimations();

    // Consulted by every addAnimation: it may change the animation, add it (`proceed`, which
    // adds `animation` as it then stands), drop it, or do something first. Adding through
    // platformAddAnimation inside does not call it again.
    using AddAnimationInterceptor =
        std::function<void(const std::shared_ptr<Layer>& layer, const std::shared_ptr<Animation>& animation,
                           const std::string& key, const std::function<void()>& proceed)>;
    static AddAnimationInterceptor setAddAnimationInterceptor(AddAnimationInterceptor interceptor);

    // --- presentation -----------------------------------------------------------------------------------
    // A copy of this layer (same kind, same delegate, no sublayers) with every animation
    // evaluated at the current media time.
    std::shared_ptr<Layer> presentation() const;
    // The same at another media time (a replicator's later instances show their sublayers as
    // they were a delay ago).
    std::shared_ptr<Layer> presentationAt(double mediaTime) const;
    bool isPresentation() const { return isPresentation_; }
    // Where a rectangle of this layer's coordinates that a sublayer draws shows up: itself, or
    // every copy of it a replicator makes.
    virtual gfx::Rect sublayerRectShown(const gfx::Rect& r) const { return r; }
    std::shared_ptr<Layer> modelLayer() const;

    // Runs one animation frame now: starts and stops, removal of finished animations, redraws
    // of presentation copies. The frame ticker calls it; tests may too.
    static void runAnimationFrame();
    // Number of layers that currently hold animations.
    static size_t animatedLayerCount();
    // Whether an animation is still running (not yet past its end): frames are needed.
    static bool hasRunningAnimations();
    // Whether a running animation may be seen to end by the media time `until`: any that does not
    // repeat, and a repeating one that ends by then. A repeating one that outlasts it (a pulse shown
    // for as long as something loads, a spinner) is not: a wait for rest would never see it end.
    static bool hasAnimationsEndingBy(double until);

protected:
    // A new, empty layer of this layer's kind (for presentation copies); kinds override it
    // (LayerOf below does).
    virtual std::shared_ptr<Layer> newInstance() const { return std::make_shared<Layer>(); }
    // Copies the model values into `copy` (a layer made by newInstance); kinds with their own
    // values extend it.
    virtual void copyModelTo(Layer& copy) const;
    // Whether a model change of `key` may animate, and how: the view-animation recorder for
    // layers a view owns, implicit animations for the others.
    void modelDidChange(const std::string& key, const AnimationValue& oldValue, const AnimationValue& newValue);
    // Damages what the layer and its sublayers show (a change of content or of the tree).
    void contentDidChange();

private:
    friend class View;
    struct Running;
    struct EvalTarget;
    struct FrameEvent;

    void attach(const std::shared_ptr<Layer>& layer, size_t index);
    void setValueNoAction(const std::string& keyPath, const AnimationValue& value);
    void stopRecord(Running& r, bool finished);
    void collectFrameEvents(double mediaTime, std::vector<FrameEvent>& out);
    void registerAnimated();
    bool hasAnimationOn(const std::string& key) const;
    void setPrimary(const std::string& key, const AnimationValue& value);
    // Damages `r`, given in the superlayer's coordinates (the root's own when there is none),
    // and tells every ancestor that its content changed.
    void damageInSuperlayer(gfx::Rect r);
    void damageOwn(const gfx::Rect& r, bool content);
    gfx::Rect extentInSuperlayer() const;
    static gfx::Rect extentOf(const Layer& shown, const Layer& model);
    void damageAnimationFrame();
    // The part of the bounds a new picture holds, given what must be in it; null when that is too
    // large for a picture, empty when nothing needs one.
    gfx::Rect pictureRect(const gfx::Rect& needed) const;

    std::vector<std::shared_ptr<Layer>> sublayers_;
    Layer* superlayer_ = nullptr;
    View* owner_ = nullptr;
    std::weak_ptr<LayerDelegate> delegate_;

    gfx::Rect bounds_;
    gfx::Point position_;
    gfx::Point anchorPoint_{0.5, 0.5};
    double zPosition_ = 0;
    gfx::Transform3D transform_;
    double opacity_ = 1;
    bool hidden_ = false;
    std::optional<gfx::Color> backgroundColor_;
    double cornerRadius_ = 0;
    double borderWidth_ = 0;
    std::optional<gfx::Color> borderColor_;
    bool masksToBounds_ = false;
    std::shared_ptr<Layer> mask_;
    std::optional<gfx::Color> shadowColor_;
    double shadowOpacity_ = 0;
    double shadowRadius_ = 3;
    gfx::Size shadowOffset_{0, -3};
    bool shouldRasterize_ = false;
    double rasterizationScale_ = 1;
    std::shared_ptr<const gfx::Image> contents_;
    double contentsScale_ = 1;
    std::string contentsGravity_ = "resize";
    bool opaque_ = false;
    std::string name_;
    bool needsDisplayOnBoundsChange_ = false;
    std::map<std::string, AnimationValue> custom_;

    bool needsLayout_ = false;
    bool needsDisplay_ = false;
    std::shared_ptr<gfx::Context> backing_;
    gfx::Rect backingBounds_;  // the bounds the backing store was drawn for
    gfx::Rect backingRect_ = gfx::Rect::null();  // the part of them it holds
    double backingScale_ = 1;

    double beginTime_ = 0;
    double speed_ = 1;
    double timeOffset_ = 0;

    std::vector<std::unique_ptr<Running>> animations_;
    bool registered_ = false;

    bool isPresentation_ = false;
    std::weak_ptr<const Layer> model_;

    std::unique_ptr<DamageRegion> damage_;
    uint64_t contentVersion_ = 0;
    gfx::Rect animatedExtent_ = gfx::Rect::null();  // where the presentation was last frame
    mutable std::shared_ptr<void> rendererCache_;
};

// Base for layer kinds, so that presentation copies are of the same kind:
//   class PulseLayer : public ui::LayerOf<PulseLayer> { ... };
template <class Derived, class Base = Layer>
class LayerOf : public Base {
protected:
    std::shared_ptr<Layer> newInstance() const override { return std::make_shared<Derived>(); }
};

// Copies its sublayers `instanceCount` times, each step further by the instance transform and
// later by the instance delay. The instance transform turns about the centre of the bounds; a
// copy's animations run the instance delay times its index behind the original's.
class ReplicatorLayer : public Layer {
public:
    const char* className() const override { return "ReplicatorLayer"; }
    int64_t instanceCount() const { return instanceCount_; }
    void setInstanceCount(int64_t n);
    const gfx::Transform3D& instanceTransform() const { return instanceTransform_; }
    void setInstanceTransform(const gfx::Transform3D& t);
    double instanceDelay() const { return instanceDelay_; }
    void setInstanceDelay(double d);
    gfx::Rect sublayerRectShown(const gfx::Rect& r) const override;

protected:
    std::shared_ptr<Layer> newInstance() const override { return std::make_shared<ReplicatorLayer>(); }
    void copyModelTo(Layer& copy) const override;

private:
    int64_t instanceCount_ = 1;
    gfx::Transform3D instanceTransform_;
    double instanceDelay_ = 0;
};

// Fills its bounds with a gradient between colours at locations, from the start to the end
// point (unit coordinates of the bounds).
class GradientLayer : public Layer {
public:
    const char* className() const override { return "GradientLayer"; }
    const std::vector<gfx::Color>& colors() const { return colors_; }
    void setColors(std::vector<gfx::Color> c)
    {
        colors_ = std::move(c);
        contentDidChange();
    }
    const std::vector<double>& locations() const { return locations_; }  // empty: evenly spread
    void setLocations(std::vector<double> l)
    {
        locations_ = std::move(l);
        contentDidChange();
    }
    const gfx::Point& startPoint() const { return startPoint_; }
    void setStartPoint(const gfx::Point& p)
    {
        startPoint_ = p;
        contentDidChange();
    }
    const gfx::Point& endPoint() const { return endPoint_; }
    void setEndPoint(const gfx::Point& p)
    {
        endPoint_ = p;
        contentDidChange();
    }

protected:
    std::shared_ptr<Layer> newInstance() const override { return std::make_shared<GradientLayer>(); }
    void copyModelTo(Layer& copy) const override;

private:
    std::vector<gfx::Color> colors_;
    std::vector<double> locations_;
    gfx::Point startPoint_{0.5, 0};
    gfx::Point endPoint_{0.5, 1};
};

namespace detail {
// Layers that want a layout pass at the end of the turn.
void layoutPendingLayers();
void resetLayerState();
}  // namespace detail

}  // namespace ui
