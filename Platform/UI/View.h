#pragma once
// A rectangle on screen that can hold other views: the tree, its geometry (kept in the view's
// layer), the layout cycle, hit testing, gesture recognizers and view animations.
// Main-thread only.

#include "Platform/Graphics/Color.h"
#include "Platform/Graphics/Geometry.h"
#include "Platform/UI/Layer.h"
#include "Platform/UI/Responder.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ui {

class Event;
class GestureRecognizer;
class Window;

enum class ContentMode {
    ScaleToFill = 0,
    ScaleAspectFit = 1,
    ScaleAspectFill = 2,
    Redraw = 3,
    Center = 4,
    Top = 5,
    Bottom = 6,
    Left = 7,
    Right = 8,
    TopLeft = 9,
    TopRight = 10,
    BottomLeft = 11,
    BottomRight = 12,
};

class View;
namespace detail {
void runLayoutPass();
}

class View : public Responder, public LayerDelegate {
public:
    explicit View(const gfx::Rect& frame = {});
    ~View() override;
    const char* className() const override { return "View"; }

    // The layer this view owns (made by the constructor; kinds pass their own, see below).
    const std::shared_ptr<Layer>& layer() const { return layer_; }

    // --- tree -------------------------------------------------------------------------------
    const std::vector<std::shared_ptr<View>>& subviews() const { return subviews_; }
    std::shared_ptr<View> superview() const { return superview_.lock(); }
    virtual Window* window() const;
    void addSubview(const std::shared_ptr<View>& view);
    void insertSubview(const std::shared_ptr<View>& view, size_t index);
    void insertSubviewAbove(const std::shared_ptr<View>& view, const View* sibling);
    void insertSubviewBelow(const std::shared_ptr<View>& view, const View* sibling);
    void bringSubviewToFront(const View* view);
    void sendSubviewToBack(const View* view);
    virtual void removeFromSuperview();
    // Moves under `newSuperview` (on top); with keepFrame the frame is converted so that the
    // view stays where it is on screen.
    void reparent(const std::shared_ptr<View>& newSuperview, bool keepFrame);
    bool isDescendantOf(const View* other) const;
    virtual void willMoveToSuperview(View* newSuperview) { (void)newSuperview; }
    virtual void didMoveToSuperview() {}
    virtual void willMoveToWindow(Window* newWindow) { (void)newWindow; }
    virtual void didMoveToWindow() {}
    virtual void didAddSubview(View* subview) { (void)subview; }
    virtual void willRemoveSubview(View* subview) { (void)subview; }
    // This view or the first descendant (depth-first) with the tag.
    std::shared_ptr<View> viewWithTag(int64_t tag);
    // Depth-first visit of this view and every descendant, parents before children.
    void traverse(const std::function<void(View&)>& visit);

    // --- geometry (model values) ---------------------------------------------------------------
    gfx::Rect frame() const { return layer_->frame(); }
    virtual void setFrame(const gfx::Rect& frame);
    const gfx::Rect& bounds() const { return layer_->bounds(); }
    virtual void setBounds(const gfx::Rect& bounds);
    const gfx::Point& center() const { return layer_->position(); }
    virtual void setCenter(const gfx::Point& center);
    gfx::AffineTransform transform() const { return layer_->affineTransform(); }
    virtual void setTransform(const gfx::AffineTransform& t);
    // Conversions through the model geometry (anchor points and transforms included);
    // nullptr: window coordinates (the top view's own space).
    gfx::Point convertPointToView(gfx::Point p, const View* to) const;
    gfx::Point convertPointFromView(gfx::Point p, const View* from) const;
    gfx::Rect convertRectToView(const gfx::Rect& r, const View* to) const;
    gfx::Rect convertRectFromView(const gfx::Rect& r, const View* from) const;
    // What convertRectFromView applies, for converting many rects while nothing moves.
    gfx::AffineTransform transformFromView(const View* from) const;
    // Changes whenever a view anywhere joins or leaves a superview (main thread): work that
    // depends on who lies inside whom may be kept while it stays the same.
    static uint64_t hierarchyGeneration();
    double contentScaleFactor() const { return layer_->contentsScale(); }
    void setContentScaleFactor(double s) { layer_->setContentsScale(s); }

    // --- appearance ---------------------------------------------------------------------------------
    bool isHidden() const { return layer_->isHidden(); }
    virtual void setHidden(bool hidden) { layer_->setHidden(hidden); }
    double alpha() const { return layer_->opacity(); }
    virtual void setAlpha(double alpha) { layer_->setOpacity(alpha); }
    const std::optional<gfx::Color>& backgroundColor() const { return layer_->backgroundColor(); }
    virtual void setBackgroundColor(std::optional<gfx::Color> color) { layer_->setBackgroundColor(color); }
    bool isOpaque() const { return layer_->isOpaque(); }
    void setOpaque(bool v) { layer_->setOpaque(v); }
    bool clipsToBounds() const { return layer_->masksToBounds(); }
    void setClipsToBounds(bool v) { layer_->setMasksToBounds(v); }
    int64_t tag() const { return tag_; }
    void setTag(int64_t tag) { tag_ = tag; }
    // What assistive technology and automation call the view ("" when not set).
    const std::string& accessibilityLabel() const { return accessibilityLabel_; }
    void setAccessibilityLabel(std::string label) { accessibilityLabel_ = std::move(label); }
    bool isUserInteractionEnabled() const { return userInteractionEnabled_; }
    virtual void setUserInteractionEnabled(bool v) { userInteractionEnabled_ = v; }
    bool isExclusiveTouch() const { return exclusiveTouch_; }
    void setExclusiveTouch(bool v) { exclusiveTouch_ = v; }
    // Inherited from the superview when not set here; a system blue at the top.
    gfx::Color tintColor() const;
    void setTintColor(std::optional<gfx::Color> color);
    virtual void tintColorDidChange() {}
    ContentMode contentMode() const { return contentMode_; }
    virtual void setContentMode(ContentMode m) { contentMode_ = m; }
    const gfx::EdgeInsets& layoutMargins() const { return layoutMargins_; }  // 8 on every side
    virtual void setLayoutMargins(const gfx::EdgeInsets& m);
    virtual void layoutMarginsDidChange() {}

    // --- layout -----------------------------------------------------------------------------------
    enum Autoresizing : unsigned {
        AutoresizingNone = 0,
        FlexibleLeftMargin = 1,
        FlexibleWidth = 2,
        FlexibleRightMargin = 4,
        FlexibleTopMargin = 8,
        FlexibleHeight = 16,
        FlexibleBottomMargin = 32,
    };
    unsigned autoresizingMask() const { return autoresizingMask_; }
    void setAutoresizingMask(unsigned mask) { autoresizingMask_ = mask; }
    bool autoresizesSubviews() const { return autoresizesSubviews_; }
    void setAutoresizesSubviews(bool v) { autoresizesSubviews_ = v; }

    // Marks the view; the layout pass at the end of the main-loop turn lays it out. Asked off
    // the main thread, the request and the layout run synchronously on the main thread.
    virtual void setNeedsLayout();
    bool needsLayout() const { return needsLayout_; }
    // Lays out now, top-down: from the highest ancestor that needs layout, through every
    // descendant that does (the layout pass walks only the paths that a request marked).
    void layoutIfNeeded();
    // Routed through the layout hook when one claims the view, else platformLayoutSubviews().
    virtual void layoutSubviews();
    // The platform's own layout of this view (what a controller's base layout calls): the
    // constraint layout, when one is installed, places the subviews that follow constraints.
    void platformLayoutSubviews();
    using ConstraintLayout = void (*)(View& view);
    static void setConstraintLayout(ConstraintLayout layout);
    virtual void setNeedsUpdateConstraints();
    bool needsUpdateConstraints() const { return needsUpdateConstraints_; }
    // Children first (those on a path a request marked), then this view.
    void updateConstraintsIfNeeded();
    virtual void updateConstraints();
    void platformUpdateConstraints() {}

    static constexpr double kNoIntrinsicMetric = -1;
    virtual gfx::Size intrinsicContentSize() const { return {kNoIntrinsicMetric, kNoIntrinsicMetric}; }
    virtual void invalidateIntrinsicContentSize();
    virtual gfx::Size sizeThatFits(gfx::Size size) const
    {
        (void)size;
        return bounds().size;
    }
    void sizeToFit();
    // The smallest size that holds the content: the intrinsic size where the view has one,
    // else its current size per axis.
    virtual gfx::Size systemLayoutSizeFittingSize(gfx::Size target) const;
    virtual gfx::EdgeInsets alignmentRectInsets() const { return {}; }
    gfx::Rect alignmentRectForFrame(const gfx::Rect& frame) const;
    gfx::Rect frameForAlignmentRect(const gfx::Rect& rect) const;
    // Distance of the text baseline from the bottom edge (views with text answer it).
    virtual double baselineOffsetFromBottom() const { return 0; }

    // Hooks that route layout to a view's owner. Each returns true when it handled the view
    // (layout, constraints) or, for the request filter, when the request is dropped. Each
    // setter returns the previous hook.
    using LayoutHook = std::function<bool(View& view)>;
    static LayoutHook setLayoutSubviewsHook(LayoutHook hook);
    static LayoutHook setUpdateConstraintsHook(LayoutHook hook);
    static LayoutHook setLayoutRequestFilter(LayoutHook hook);

    // --- drawing ------------------------------------------------------------------------------------
    virtual void drawRect(const gfx::Rect& rect) { (void)rect; }
    // Whether this class draws its own content (with drawRect).
    virtual bool drawsContent() const { return false; }
    // Whether what drawRect drew last into the layer's backing store is what it would draw now, pixel
    // for pixel: the layer marked for display then keeps its picture (a label given back the text it
    // shows). Only a view that knows every input of its drawing answers yes; none by default.
    virtual bool drawnContentIsCurrent() const { return false; }
    // The layer's backing store now holds what drawRect drew.
    virtual void contentWasDrawn() {}
    void setNeedsDisplay() { layer_->setNeedsDisplay(); }
    // Redraws the view; only `rect` (in the view's coordinates) is damaged on screen.
    void setNeedsDisplayInRect(const gfx::Rect& rect) { layer_->setNeedsDisplayInRect(rect); }
    // A view standing for a picture of this one (headless: of the same size).
    std::shared_ptr<View> snapshotView(bool afterUpdates) const;

    // --- touches ------------------------------------------------------------------------------------
    // The deepest visible, interactive view containing the point (in this view's coordinates),
    // front to back; hidden views, alpha below 0.01, non-interactive views and views in a view
    // animation that does not allow interaction are skipped with their subviews.
    virtual View* hitTest(gfx::Point point, const Event* event);
    virtual bool pointInside(gfx::Point point, const Event* event) const;
    void addGestureRecognizer(const std::shared_ptr<GestureRecognizer>& recognizer);
    void removeGestureRecognizer(const GestureRecognizer* recognizer);
    const std::vector<std::shared_ptr<GestureRecognizer>>& gestureRecognizers() const { return recognizers_; }
    bool isInteractionBlockedByAnimation() const { return interactionBlockers_ > 0; }

    // --- responder chain ------------------------------------------------------------------------------
    // The owning responder (a controller) when set, else the superview.
    Responder* nextResponder() const override;
    void setOwningResponder(std::weak_ptr<Responder> responder) { owningResponder_ = std::move(responder); }
    // Resigns the first responder when it is this view or inside it (force: even if it refuses).
    bool endEditing(bool force);

    // --- view animations ---------------------------------------------------------------------------------
    enum AnimationOptions : unsigned {
        AnimationLayoutSubviews = 1u << 0,
        AnimationAllowUserInteraction = 1u << 1,
        AnimationBeginFromCurrentState = 1u << 2,
        AnimationRepeat = 1u << 3,
        AnimationAutoreverse = 1u << 4,
        AnimationCurveEaseInOut = 0,
        AnimationCurveEaseIn = 1u << 16,
        AnimationCurveEaseOut = 2u << 16,
        AnimationCurveLinear = 3u << 16,
        // Key-frame animations.
        KeyframeCalculationModeLinear = 0,
        KeyframeCalculationModeDiscrete = 1u << 10,
        KeyframeCalculationModePaced = 2u << 10,
        KeyframeCalculationModeCubic = 3u << 10,
        KeyframeCalculationModeCubicPaced = 4u << 10,
    };
    using Completion = std::function<void(bool finished)>;
    // Changes made in `animations` to views' frame, bounds, center, transform, alpha and
    // background colour (and to those properties of their layers) take effect at once and are
    // animated from the old model value (the value on screen with begin-from-current-state)
    // under "position", "bounds.size", "bounds.origin" (when the origin moves), "transform",
    // "opacity" and "backgroundColor". The completion runs once, when all of them have stopped
    // (finished = all finished); with nothing animated on the next turn with YES; with a
    // duration of 0 nothing is animated and it runs at once.
    static void animate(double duration, double delay, unsigned options, const std::function<void()>& animations,
                        Completion completion = {});
    static void animate(double duration, const std::function<void()>& animations, Completion completion = {});
    // The same with spring animations that settle in `duration`.
    static void animateWithSpring(double duration, double delay, double dampingRatio, double initialVelocity,
                                  unsigned options, const std::function<void()>& animations, Completion completion = {});
    // Inside it, addKeyframe blocks place changes at relative times; the result is one
    // key-frame animation per key path.
    static void animateKeyframes(double duration, double delay, unsigned options,
                                 const std::function<void()>& animations, Completion completion = {});
    static void addKeyframe(double relativeStartTime, double relativeDuration, const std::function<void()>& animations);
    static void performWithoutAnimation(const std::function<void()>& actions);
    static bool areAnimationsEnabled();
    static void setAnimationsEnabled(bool enabled);
    // Duration of the view animation block being run (0 outside one).
    static double inheritedAnimationDuration();

    // --- layer delegate --------------------------------------------------------------------------------
    void drawLayer(Layer& layer, gfx::Context* context) override;

protected:
    // For kinds whose layer is of another kind: View(frame, std::make_shared<MyLayer>()).
    View(const gfx::Rect& frame, std::shared_ptr<Layer> layer);
    // Keeps a subview's margins or size as the autoresizing mask asks when this view's size changes.
    void resizeSubviews(gfx::Size oldSize);
    void notifyMovedToWindow();

private:
    friend class Layer;
    friend struct ViewAnimationAccess;
    friend void detail::runLayoutPass();
    void initLayer(const gfx::Rect& frame);
    void detachFromSuperview();
    void attachSubview(const std::shared_ptr<View>& view, size_t index);
    void layoutSubtree();
    // Marks every ancestor up to one already marked: "a descendant needs layout".
    void markAncestorsForLayout();
    void layoutSubviewsWithController();
    void boundsSizeDidChange(gfx::Size oldSize);
    void enqueueForPass();
    gfx::AffineTransform transformToRoot() const;  // this view's coordinates -> the top view's

    std::shared_ptr<Layer> layer_;
    std::vector<std::shared_ptr<View>> subviews_;
    std::weak_ptr<View> superview_;
    std::vector<std::shared_ptr<GestureRecognizer>> recognizers_;
    std::weak_ptr<Responder> owningResponder_;
    std::optional<gfx::Color> tintColor_;
    gfx::EdgeInsets layoutMargins_{8, 8, 8, 8};
    ContentMode contentMode_ = ContentMode::ScaleToFill;
    bool userInteractionEnabled_ = true;
    bool exclusiveTouch_ = false;
    bool autoresizesSubviews_ = true;
    bool needsLayout_ = true;
    bool descendantNeedsLayout_ = false;
    bool needsUpdateConstraints_ = false;
    bool descendantNeedsConstraints_ = false;
    bool inLayout_ = false;
    bool queued_ = false;
    int interactionBlockers_ = 0;
    int64_t tag_ = 0;
    unsigned autoresizingMask_ = 0;
    std::string accessibilityLabel_;
};

namespace detail {
// The end-of-turn layout pass over every view that asked for layout.
void runLayoutPass();
void resetViewState();
}  // namespace detail

}  // namespace ui
