/*
 * Implements a tree of views in step with a tree of layers: geometry is stored in the layer, while
 * parent links, child order and pending-work flags live in the view. Layout and constraint
 * requests flag the view, mark the path above it and queue it; the layout pass then climbs from
 * the queued views to their roots, updates constraints from the children up and lays out from the
 * parents down, along marked paths. Installed hooks, held in shared state, can replace or filter
 * these steps. Coordinate conversion, hit testing, gesture recognizer ownership and the responder
 * chain build on the same tree.
 */
#include "Platform/UI/View.h"

#include "Platform/Graphics/Context.h"

#include "Platform/Foundation/RunLoop.h"
#include "Platform/UI/FrameClock.h"
#include "Platform/UI/GestureRecognizer.h"
#include "Platform/UI/Transaction.h"
#include "Platform/UI/ViewController.h"
#include "Platform/UI/Window.h"

#include <algorithm>

namespace ui {

namespace {
// Goes up by one when a view gains a new parent and by one when it loses its parent, so a move
// between two parents adds two. Reordering within a parent leaves it alone.
uint64_t gHierarchyGeneration = 0;
}

uint64_t View::hierarchyGeneration() { return gHierarchyGeneration; }

namespace {

// The hooks are shared, so that each call holds the one in force without copying it (a hook may
// replace itself while it runs).
using SharedHook = std::shared_ptr<const View::LayoutHook>;

// Shared by all views. The queue holds weak references, so a pending request does not keep a view
// alive.
struct ViewState {
    std::vector<std::weak_ptr<View>> queued;
    SharedHook layoutHook;
    SharedHook constraintsHook;
    SharedHook requestFilter;
};

// An empty hook is stored as a null pointer, so callers need to test just the pointer. The
// previous hook is returned by value, which lets the installer chain to it or put it back later.
View::LayoutHook exchangeHook(SharedHook& slot, View::LayoutHook hook)
{
    View::LayoutHook old = slot ? *slot : View::LayoutHook{};
    slot = hook ? std::make_shared<const View::LayoutHook>(std::move(hook)) : nullptr;
    return old;
}

ViewState& state()
{
    static ViewState s;
    return s;
}

}  // namespace

// --- life ------------------------------------------------------------------------------------

View::View(const gfx::Rect& frame) : layer_(std::make_shared<Layer>()) { initLayer(frame); }

View::View(const gfx::Rect& frame, std::shared_ptr<Layer> layer)
    : layer_(layer ? std::move(layer) : std::make_shared<Layer>())
{
    initLayer(frame);
}

// The layer stores bounds and a centre position instead of a frame: a frame at (10, 20) of size
// 100 by 40 becomes bounds (0, 0, 100, 40) and position (60, 40).
void View::initLayer(const gfx::Rect& frame)
{
    // A plain back pointer that keeps nothing alive; the destructor has to clear it, since the
    // shared layer can outlive the view.
    layer_->owner_ = this;
    // Set directly: a view made inside an animation block does not animate into place.
    gfx::Rect f = frame.standardized();
    layer_->setPrimary("bounds", gfx::Rect(0, 0, f.size.width, f.size.height));
    layer_->setPrimary("position", gfx::Point{f.midX(), f.midY()});
}

View::~View()
{
    // The layer may have been given another owner in the meantime, whose pointer must stay.
    if (layer_->owner_ == this) layer_->owner_ = nullptr;
    for (auto& r : recognizers_) r->detachFromView();
}

Window* View::window() const
{
    auto parent = superview();
    return parent ? parent->window() : nullptr;
}

// --- tree --------------------------------------------------------------------------------------

void View::attachSubview(const std::shared_ptr<View>& view, size_t index)
{
    // Adding a view to itself or to one of its own descendants would close a loop in the tree, and
    // the walks up and down would not end.
    if (!view || view.get() == this || isDescendantOf(view.get())) return;
    bool sameParent = view->superview_.lock().get() == this;
    if (sameParent) {
        auto it = std::find(subviews_.begin(), subviews_.end(), view);
        size_t old = static_cast<size_t>(it - subviews_.begin());
        subviews_.erase(it);
        // The index counts positions before the erase. Moving A to index 2 in A, B, C erases it at
        // 0 and inserts it at 1, giving B, A, C: still in front of the old neighbour C.
        if (index > old) --index;
    } else {
        Window* newWindow = window();
        // The "will" callbacks run while the view is still in its old place, so its superview and
        // window can still be read as they were.
        view->willMoveToSuperview(this);
        if (newWindow != view->window()) view->traverse([newWindow](View& v) { v.willMoveToWindow(newWindow); });
        view->detachFromSuperview();
    }
    // Erasing, or a callback that changed the list, can leave the index past the end; the view
    // then goes on top.
    index = std::min(index, subviews_.size());
    subviews_.insert(subviews_.begin() + static_cast<long>(index), view);
    // The layer goes below the layer of the next subview, or on top.
    if (index + 1 < subviews_.size()) layer_->insertSublayerBelow(view->layer_, subviews_[index + 1]->layer_.get());
    else layer_->addSublayer(view->layer_);
    // A reorder changes neither parent nor window, so it sends no callbacks and asks for no
    // layout.
    if (sameParent) return;
    ++gHierarchyGeneration;
    view->superview_ = std::static_pointer_cast<View>(shared_from_this());
    view->didMoveToSuperview();
    if (window()) view->notifyMovedToWindow();
    didAddSubview(view.get());
    // A subtree that still waits for layout is reachable from here on.
    if (view->needsLayout_ || view->descendantNeedsLayout_) view->markAncestorsForLayout();
    // Stops at the first ancestor already marked. This relies on the rule that a marked view has
    // marked ancestors up to the root, which the layout marks follow as well.
    if (view->needsUpdateConstraints_ || view->descendantNeedsConstraints_)
        for (View* v = this; v && !v->descendantNeedsConstraints_; v = v->superview_.lock().get())
            v->descendantNeedsConstraints_ = true;
    // The request filter may swallow this call, so the marks carried over from the subtree are set
    // separately above.
    view->setNeedsLayout();
    setNeedsLayout();
}

void View::addSubview(const std::shared_ptr<View>& view) { attachSubview(view, subviews_.size()); }
void View::insertSubview(const std::shared_ptr<View>& view, size_t index) { attachSubview(view, index); }

// Falls back to the top when the sibling is not a subview of this view. The index is taken with
// the view still in the list; attachSubview corrects it if the view was already a child here.
void View::insertSubviewAbove(const std::shared_ptr<View>& view, const View* sibling)
{
    for (size_t i = 0; i < subviews_.size(); ++i)
        if (subviews_[i].get() == sibling) return attachSubview(view, i + 1);
    addSubview(view);
}

// Falls back to the very back when the sibling is not a subview of this view.
void View::insertSubviewBelow(const std::shared_ptr<View>& view, const View* sibling)
{
    for (size_t i = 0; i < subviews_.size(); ++i)
        if (subviews_[i].get() == sibling) return attachSubview(view, i);
    attachSubview(view, 0);
}

void View::bringSubviewToFront(const View* view)
{
    auto it = std::find_if(subviews_.begin(), subviews_.end(), [&](auto& v) { return v.get() == view; });
    if (it == subviews_.end()) return;
    // Already in front, its layer too: nothing would move (cells do this at every layout).
    const auto& sublayers = layer_->sublayers();
    if (std::next(it) == subviews_.end() && !sublayers.empty() && sublayers.back() == (*it)->layer_) return;
    // Holds the view itself, since the erase invalidates the iterator and may drop the last other
    // reference.
    auto keep = *it;
    subviews_.erase(it);
    subviews_.push_back(keep);
    layer_->addSublayer(keep->layer_);
}

void View::sendSubviewToBack(const View* view)
{
    auto it = std::find_if(subviews_.begin(), subviews_.end(), [&](auto& v) { return v.get() == view; });
    if (it == subviews_.end()) return;
    const auto& sublayers = layer_->sublayers();
    // Both lists are checked, as the layer can have sublayers that belong to no subview and lie
    // behind this one.
    if (it == subviews_.begin() && !sublayers.empty() && sublayers.front() == (*it)->layer_) return;
    auto keep = *it;
    subviews_.erase(it);
    subviews_.insert(subviews_.begin(), keep);
    layer_->insertSublayer(keep->layer_, 0);
}

// Does the removal proper and sends the "did" callbacks. The "will" callbacks are up to the
// callers, because a move to a new parent announces a different destination than a plain removal.
void View::detachFromSuperview()
{
    auto parent = superview_.lock();
    if (!parent) return;
    // The parent's list may hold the last reference, and the code after the erase still uses this
    // view.
    auto keepAlive = std::static_pointer_cast<View>(shared_from_this());
    // Has to be read before the parent link is cut, after which the window can no longer be found.
    bool hadWindow = window() != nullptr;
    parent->willRemoveSubview(this);
    auto& siblings = parent->subviews_;
    siblings.erase(std::remove_if(siblings.begin(), siblings.end(), [&](auto& v) { return v.get() == this; }),
                   siblings.end());
    // The layer may have been moved elsewhere on its own; it is then left where it is.
    if (layer_->superlayer() == parent->layer_.get()) layer_->removeFromSuperlayer();
    superview_.reset();
    ++gHierarchyGeneration;
    didMoveToSuperview();
    if (hadWindow) notifyMovedToWindow();
    parent->setNeedsLayout();
}

void View::removeFromSuperview()
{
    auto parent = superview();
    if (!parent) return;
    willMoveToSuperview(nullptr);
    if (window()) traverse([](View& v) { v.willMoveToWindow(nullptr); });
    detachFromSuperview();
}

void View::reparent(const std::shared_ptr<View>& newSuperview, bool keepFrame)
{
    if (!newSuperview) return;
    // Taken before the move, in root coordinates, because afterwards the old ancestors' transforms
    // no longer apply. Keeping the place on screen therefore assumes that both superviews share a
    // root.
    gfx::Rect onScreen = convertRectToView(bounds(), nullptr);
    newSuperview->addSubview(std::static_pointer_cast<View>(shared_from_this()));
    if (!keepFrame) return;
    gfx::Rect inNew = newSuperview->convertRectFromView(onScreen, nullptr);
    // Under a transform the frame is just the box around the transformed view, so setting it would
    // alter the size. In that case the centre alone is moved, and size and transform stay.
    if (transform().isIdentity()) setFrame(inNew);
    else setCenter({inNew.midX(), inNew.midY()});
}

void View::notifyMovedToWindow()
{
    traverse([](View& v) { v.didMoveToWindow(); });
}

// A view counts as its own descendant, which attachSubview and endEditing rely on. A null argument
// gives false.
bool View::isDescendantOf(const View* other) const
{
    for (const View* v = this; v; v = v->superview_.lock().get())
        if (v == other) return true;
    return false;
}

// Searches depth first, starting with this view and then from the back subview to the front, so
// with duplicate tags the first one met wins.
std::shared_ptr<View> View::viewWithTag(int64_t tag)
{
    if (tag_ == tag) return std::static_pointer_cast<View>(weak_from_this().lock());
    for (auto& sub : subviews_)
        if (auto found = sub->viewWithTag(tag)) return found;
    return nullptr;
}

void View::traverse(const std::function<void(View&)>& visit)
{
    visit(*this);
    // Copied after the visit, so children the visitor added to this view are included, and changes
    // made further down do not disturb the loop or free a view in use.
    auto children = subviews_;
    for (auto& sub : children) sub->traverse(visit);
}

// --- geometry ---------------------------------------------------------------------------------

void View::setFrame(const gfx::Rect& frame)
{
    // Observers of "frame" hear every frame set (old and new frame).
    if (!hasObservers("frame")) {
        layer_->setFrame(frame);
        return;
    }
    // The new value is read back from the layer as well, so observers compare two frames obtained
    // the same way.
    const gfx::Rect old = this->frame();
    layer_->setFrame(frame);
    didChangeValueForKey("frame", old, this->frame());
}
void View::setBounds(const gfx::Rect& bounds) { layer_->setBounds(bounds); }
void View::setCenter(const gfx::Point& center) { layer_->setPosition(center); }
void View::setTransform(const gfx::AffineTransform& t) { layer_->setAffineTransform(t); }

void View::boundsSizeDidChange(gfx::Size oldSize)
{
    if (autoresizesSubviews_) resizeSubviews(oldSize);
}

// Shares the change in size equally among the flexible parts of each axis. If the width grows from
// 100 to 130 and a subview has a flexible left margin and width, each part gets 15: x moves by 15,
// the width grows by 15 and the right margin stays. Expects bounds to hold the new size already.
void View::resizeSubviews(gfx::Size oldSize)
{
    double dw = bounds().size.width - oldSize.width;
    double dh = bounds().size.height - oldSize.height;
    auto children = subviews_;
    for (auto& sub : children) {
        unsigned m = sub->autoresizingMask_;
        if (m == 0) continue;
        gfx::Rect f = sub->frame();
        auto share = [](double delta, bool flexA, bool flexSize, bool flexB, double& pos, double& len) {
            // The far margin takes a share too, though nothing is stored for it: it is what
            // remains after position and length. With both margins flexible and 30 to share, the
            // subview moves by 15 and keeps its length.
            int parts = (flexA ? 1 : 0) + (flexSize ? 1 : 0) + (flexB ? 1 : 0);
            if (parts == 0) return;
            double each = delta / parts;
            if (flexA) pos += each;
            if (flexSize) len += each;
        };
        share(dw, m & FlexibleLeftMargin, m & FlexibleWidth, m & FlexibleRightMargin, f.origin.x, f.size.width);
        share(dh, m & FlexibleTopMargin, m & FlexibleHeight, m & FlexibleBottomMargin, f.origin.y, f.size.height);
        sub->setFrame(f);
    }
}

// Maps this view's coordinates to those of its topmost ancestor. The root's own position is left
// out, so root coordinates are the root's own, which for a tree in a window are window
// coordinates. The step to the direct parent is applied first.
gfx::AffineTransform View::transformToRoot() const
{
    auto parent = superview_.lock();
    if (!parent) return {};
    return layer_->transformToSuperlayer().concat(parent->transformToRoot());
}

// Goes through root coordinates; a null view stands for these. The result has meaning when both
// views hang from the same root.
gfx::Point View::convertPointToView(gfx::Point p, const View* to) const
{
    gfx::Point w = transformToRoot().apply(p);
    return to ? to->transformToRoot().inverted().apply(w) : w;
}

gfx::Point View::convertPointFromView(gfx::Point p, const View* from) const
{
    gfx::Point w = from ? from->transformToRoot().apply(p) : p;
    return transformToRoot().inverted().apply(w);
}

gfx::Rect View::convertRectToView(const gfx::Rect& r, const View* to) const
{
    gfx::AffineTransform t = transformToRoot();
    // Combined into one transform before it touches the rectangle. Applying two in turn would box
    // a rotated rectangle twice and return one that is too large.
    if (to) t = t.concat(to->transformToRoot().inverted());
    return t.apply(r);
}

gfx::Rect View::convertRectFromView(const gfx::Rect& r, const View* from) const { return transformFromView(from).apply(r); }

gfx::AffineTransform View::transformFromView(const View* from) const
{
    gfx::AffineTransform t = from ? from->transformToRoot() : gfx::AffineTransform{};
    return t.concat(transformToRoot().inverted());
}

// --- appearance --------------------------------------------------------------------------------

gfx::Color View::tintColor() const
{
    // The nearest view with a colour of its own decides, this view included; the system blue
    // applies when none up to the root has one.
    for (const View* v = this; v; v = v->superview_.lock().get())
        if (v->tintColor_) return *v->tintColor_;
    return gfx::Color(0, 0.478, 1, 1);
}

void View::setTintColor(std::optional<gfx::Color> color)
{
    tintColor_ = color;
    // The whole subtree is told, including views whose own colour hides the change.
    traverse([](View& v) { v.tintColorDidChange(); });
}

void View::setLayoutMargins(const gfx::EdgeInsets& m)
{
    // Setting equal margins must not request layout, or a view that sets them while being laid out
    // would keep asking for new passes.
    if (m == layoutMargins_) return;
    layoutMargins_ = m;
    layoutMarginsDidChange();
    setNeedsLayout();
}

// --- layout ------------------------------------------------------------------------------------

View::LayoutHook View::setLayoutSubviewsHook(LayoutHook hook) { return exchangeHook(state().layoutHook, std::move(hook)); }

View::LayoutHook View::setUpdateConstraintsHook(LayoutHook hook) { return exchangeHook(state().constraintsHook, std::move(hook)); }

View::LayoutHook View::setLayoutRequestFilter(LayoutHook hook) { return exchangeHook(state().requestFilter, std::move(hook)); }

void View::enqueueForPass()
{
    // The flag keeps a view in the queue once, however many requests it makes; runLayoutPass
    // clears it.
    if (!queued_) {
        auto self = weak_from_this();
        // A view not yet held by a shared pointer, as in its constructor, cannot be queued. Its
        // flags stay set, and attachSubview passes them on when it joins a tree.
        if (!self.expired()) {
            queued_ = true;
            state().queued.push_back(std::static_pointer_cast<View>(self.lock()));
        }
    }
    detail::scheduleEndOfTurn();
}

void View::setNeedsLayout()
{
    if (!fnd::RunLoop::isMainThread()) {
        // Off the main thread the request is handed to the main loop, and the strong reference
        // keeps the view alive until it runs there. The view is then laid out at once instead of
        // at the end of the turn.
        auto self = std::static_pointer_cast<View>(weak_from_this().lock());
        if (!self) return;
        fnd::RunLoop::main().perform(
            [self] {
                self->setNeedsLayout();
                self->layoutIfNeeded();
            },
            {fnd::kCommonRunLoopModes}, true);
        return;
    }
    // A filter that returns true swallows the request: nothing is marked or queued. The local
    // pointer keeps the filter alive even if it replaces itself during the call.
    auto filter = state().requestFilter;
    if (filter && (*filter)(*this)) return;
    needsLayout_ = true;
    markAncestorsForLayout();
    enqueueForPass();
}

void View::markAncestorsForLayout()
{
    for (auto parent = superview_.lock(); parent && !parent->descendantNeedsLayout_; parent = parent->superview_.lock())
        parent->descendantNeedsLayout_ = true;
}

void View::layoutIfNeeded()
{
    if (!fnd::RunLoop::isMainThread()) {
        auto self = std::static_pointer_cast<View>(weak_from_this().lock());
        if (!self) return;
        fnd::RunLoop::main().perform([self] { self->layoutIfNeeded(); }, {fnd::kCommonRunLoopModes}, true);
        return;
    }
    View* top = this;
    // Starts from the highest ancestor in an unbroken run of parents needing layout, since their
    // layout may still change this view's size. A clean parent ends the climb even if one further
    // up is waiting.
    for (auto parent = superview(); parent && parent->needsLayout_; parent = parent->superview()) top = parent.get();
    // Layout code may remove the view from its tree; this keeps it alive until both steps are
    // done.
    auto keep = std::static_pointer_cast<View>(top->weak_from_this().lock());
    top->updateConstraintsIfNeeded();
    top->layoutSubtree();
}

void View::layoutSubtree()
{
    // A view that calls layoutIfNeeded from its own layoutSubviews does not enter it again, but
    // its marked descendants are still laid out.
    const bool layOut = needsLayout_ && !inLayout_;
    FrameClock::shared().noteLayoutVisit(layOut);
    if (layOut) {
        inLayout_ = true;
        // A layout that throws must not leave the view believing it is still being laid out.
        struct EndOfLayout {
            bool& flag;
            ~EndOfLayout() { flag = false; }
        } endOfLayout{inLayout_};
        layoutSubviewsWithController();
        inLayout_ = false;
        // Requests this view made for itself while laying out are part of this pass.
        needsLayout_ = false;
    }
    // Only the paths marked by a request below are walked.
    if (!descendantNeedsLayout_) return;
    // Cleared before the walk, so a request made below during it marks this view again. Clearing
    // it afterwards would lose that mark and the next round would not get there.
    descendantNeedsLayout_ = false;
    // A copy, because laying out a subview may add or remove siblings.
    auto children = subviews_;
    for (auto& sub : children)
        if (sub->needsLayout_ || sub->descendantNeedsLayout_) sub->layoutSubtree();
}

// A controller's view tells it before and after laying out its subviews.
void View::layoutSubviewsWithController()
{
    // Null when the owner is gone or is not a view controller, and both calls are then skipped.
    // The strong reference keeps the controller alive between the two.
    auto controller = std::dynamic_pointer_cast<ViewController>(owningResponder_.lock());
    if (controller) controller->viewWillLayoutSubviews();
    layoutSubviews();
    if (controller) controller->viewDidLayoutSubviews();
}

namespace {
// Does the default layout work; without one, platformLayoutSubviews does nothing. It is not among
// the hooks that resetViewState clears.
View::ConstraintLayout gConstraintLayout = nullptr;
}

void View::setConstraintLayout(ConstraintLayout layout) { gConstraintLayout = layout; }

void View::platformLayoutSubviews()
{
    if (gConstraintLayout) gConstraintLayout(*this);
}

void View::layoutSubviews()
{
    auto hook = state().layoutHook;
    // True means the hook has done the layout; false lets the default go on. A hook must not call
    // layoutSubviews on the same view, as that would enter the hook again.
    if (hook && (*hook)(*this)) return;
    platformLayoutSubviews();
}

// Unlike setNeedsLayout, this neither consults the request filter nor moves to the main thread,
// and it does not flag the view for layout.
void View::setNeedsUpdateConstraints()
{
    needsUpdateConstraints_ = true;
    for (auto parent = superview_.lock(); parent && !parent->descendantNeedsConstraints_;
         parent = parent->superview_.lock())
        parent->descendantNeedsConstraints_ = true;
    enqueueForPass();
}

void View::updateConstraintsIfNeeded()
{
    // Only the paths marked by a request below are walked.
    if (descendantNeedsConstraints_) {
        descendantNeedsConstraints_ = false;
        auto children = subviews_;
        // Subviews go first, so a view's own updateConstraints finds those below it up to date.
        for (auto& sub : children)
            if (sub->needsUpdateConstraints_ || sub->descendantNeedsConstraints_) sub->updateConstraintsIfNeeded();
    }
    if (needsUpdateConstraints_) {
        // Cleared before the call, so a request made inside updateConstraints stays for a later
        // pass. Layout does the opposite and absorbs such requests.
        needsUpdateConstraints_ = false;
        updateConstraints();
    }
}

void View::updateConstraints()
{
    auto hook = state().constraintsHook;
    if (hook && (*hook)(*this)) return;
    platformUpdateConstraints();
}

void View::invalidateIntrinsicContentSize()
{
    // A new content size matters to whoever places this view, so the superview is laid out and not
    // the view itself.
    if (auto parent = superview()) parent->setNeedsLayout();
}

void View::sizeToFit()
{
    gfx::Size s = sizeThatFits(bounds().size);
    gfx::Rect f = frame();
    setFrame(gfx::Rect(f.origin, s));
}

gfx::Size View::systemLayoutSizeFittingSize(gfx::Size target) const
{
    (void)target;
    // Each axis is decided alone: with no intrinsic width, an intrinsic height of 20 and bounds of
    // 100 by 50, the result is 100 by 20.
    gfx::Size intrinsic = intrinsicContentSize();
    gfx::Size s = bounds().size;
    if (intrinsic.width != kNoIntrinsicMetric) s.width = intrinsic.width;
    if (intrinsic.height != kNoIntrinsicMetric) s.height = intrinsic.height;
    return s;
}

gfx::Rect View::alignmentRectForFrame(const gfx::Rect& frame) const { return frame.inset(alignmentRectInsets()); }

gfx::Rect View::frameForAlignmentRect(const gfx::Rect& rect) const
{
    gfx::EdgeInsets i = alignmentRectInsets();
    // Negated insets undo alignmentRectForFrame: a top inset of 4 takes a top edge at 10 to 14,
    // and this takes it back to 10.
    return rect.inset({-i.top, -i.left, -i.bottom, -i.right});
}

namespace detail {

void runLayoutPass()
{
    auto& s = state();
    // Layout may ask for more layout; a few rounds settle it, the rest waits for the next turn.
    for (int round = 0; round < 4 && !s.queued.empty(); ++round) {
        // Taken out of the shared state, so requests made during this round collect in a fresh
        // queue for the next one.
        auto queued = std::move(s.queued);
        // A moved-from vector has no guaranteed content, so it is emptied explicitly.
        s.queued.clear();
        std::vector<std::shared_ptr<View>> roots;
        for (auto& w : queued) {
            auto v = w.lock();
            if (!v) continue;
            // Cleared before any layout runs, so the view can queue itself again during the pass.
            v->queued_ = false;
            while (auto parent = v->superview()) v = parent;
            // Several queued views in one tree lead to the same root, which is then walked once
            // per round.
            if (std::find(roots.begin(), roots.end(), v) == roots.end()) roots.push_back(v);
        }
        for (auto& root : roots) {
            root->updateConstraintsIfNeeded();
            root->layoutIfNeeded();
        }
    }
}

void resetViewState()
{
    auto& s = state();
    s.queued.clear();
    s.layoutHook = nullptr;
    s.constraintsHook = nullptr;
    s.requestFilter = nullptr;
    resetFirstResponder();
}

}  // namespace detail

// --- drawing -------------------------------------------------------------------------------------

void View::drawLayer(Layer& layer, gfx::Context* context)
{
    // Accepts the view's own layer or the presentation copy of it, and ignores other layers. The
    // bounds come from the layer passed in, as a presentation copy can have a different size from
    // the model while it animates.
    if (&layer == layer_.get() || (layer.isPresentation() && layer.modelLayer() == layer_)) {
        if (!drawsContent()) return;
        if (context) {
            gfx::ContextScope scope(context);
            drawRect(layer.bounds());
        } else {
            drawRect(layer.bounds());
        }
    }
}

namespace {
class SnapshotView : public View {
public:
    using View::View;
    const char* className() const override { return "SnapshotView"; }
};
}  // namespace

std::shared_ptr<View> View::snapshotView(bool afterUpdates) const
{
    (void)afterUpdates;
    return std::make_shared<SnapshotView>(gfx::Rect(0, 0, bounds().size.width, bounds().size.height));
}

// --- touches -------------------------------------------------------------------------------------

View* View::hitTest(gfx::Point point, const Event* event)
{
    // Any of these takes the whole subtree out of hit testing, not just this view. Blockers are
    // counted, so interaction returns when the last one is gone.
    if (isHidden() || !userInteractionEnabled_ || alpha() < 0.01 || interactionBlockers_ > 0) return nullptr;
    // Subviews are asked after this test, so parts of them that stick out beyond this view are not
    // hit unless pointInside is overridden.
    if (!pointInside(point, event)) return nullptr;
    auto children = subviews_;
    // From the last subview to the first, so the one in front wins where they overlap.
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        View& sub = **it;
        gfx::Point local = sub.layer_->transformToSuperlayer().inverted().apply(point);
        if (View* hit = sub.hitTest(local, event)) return hit;
    }
    return this;
}

bool View::pointInside(gfx::Point point, const Event* event) const
{
    (void)event;
    return bounds().contains(point);
}

void View::addGestureRecognizer(const std::shared_ptr<GestureRecognizer>& recognizer)
{
    if (!recognizer) return;
    auto current = recognizer->view();
    if (current.get() == this) return;
    // A recognizer belongs to one view at a time, so it leaves the old one before joining this
    // one. Adding it again to the same view changes nothing.
    if (current) current->removeGestureRecognizer(recognizer.get());
    recognizers_.push_back(recognizer);
    recognizer->attachToView(std::static_pointer_cast<View>(shared_from_this()));
}

void View::removeGestureRecognizer(const GestureRecognizer* recognizer)
{
    auto it = std::find_if(recognizers_.begin(), recognizers_.end(), [&](auto& r) { return r.get() == recognizer; });
    if (it == recognizers_.end()) return;
    // The list may hold the last reference, and the recognizer is still needed for the reset and
    // the detaching.
    auto keep = *it;
    recognizers_.erase(it);
    keep->resetNow();
    keep->detachFromView();
}

// --- responder chain -----------------------------------------------------------------------------

Responder* View::nextResponder() const
{
    // An owner, such as a view controller, comes between its view and the superview in the chain.
    if (auto owner = owningResponder_.lock()) return owner.get();
    return superview_.lock().get();
}

// Returns true when this view or one below it was first responder and has given that up, and false
// when there was none here or it refused.
bool View::endEditing(bool force)
{
    auto first = Responder::currentFirstResponder();
    auto* firstView = dynamic_cast<View*>(first.get());
    if (!firstView || !firstView->isDescendantOf(this)) return false;
    if (!force && !firstView->canResignFirstResponder()) return false;
    if (firstView->resignFirstResponder()) return true;
    if (!force) return false;
    // With force, a refusal to resign is overruled by clearing the first responder directly.
    detail::resetFirstResponder();
    return true;
}

}  // namespace ui
