/*
 * Scrolls by moving the origin of the view's bounds: the content offset and bounds().origin are
 * the same value. A pan recognizer feeds handlePan(), which follows the finger, and on release
 * picks a resting offset and hands it to startMotion(). A repeating timer then calls tick() until
 * finishMotion() reports the end; animated offset changes and scroll-to-top share that path. A
 * touch or an unanimated change goes through stopScrolling(). The tracking run loop mode is held
 * from the start of a drag until the drag or its glide is over.
 */
#include "Platform/UI/ScrollView.h"

#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Foundation/Timer.h"
#include "Platform/UI/Control.h"
#include "Platform/UI/Event.h"

#include <algorithm>
#include <cmath>

namespace ui {

namespace {
constexpr double kFrameInterval = 1.0 / 60;
constexpr double kStillVelocity = 0.01;  // points per ms below which a release counts as still

// Cubic curve that starts at three times its average speed and slows to rest: halfway through the
// time, 0.875 of the distance is covered.
double easeOut(double u)
{
    double v = 1 - u;
    return 1 - v * v * v;
}

// Slow at both ends and symmetric: u of 0.25 gives 0.0625, 0.75 gives 0.9375.
double easeInOut(double u)
{
    return u < 0.5 ? 4 * u * u * u : 1 - std::pow(-2 * u + 2, 3) / 2;
}
}  // namespace

// --- the pan recognizer --------------------------------------------------------------------------------

void ScrollViewPanGestureRecognizer::touchesBegan(const TouchSet& touches, const Event& event)
{
    // With no scroll view linked or left alive, this acts as an ordinary pan recognizer.
    auto scrollView = scrollView_.lock();
    if (!scrollView) {
        PanGestureRecognizer::touchesBegan(touches, event);
        return;
    }
    TouchSet kept;
    for (auto& t : touches) {
        auto hit = t->view();
        // A touch on a view inside the scroll view stays with that view when content touches may
        // not be cancelled, or when touchesShouldCancelInContentView() says no. Touches on the
        // scroll view itself are not held back this way.
        bool contentKeepsIt = hit && hit != scrollView && hit->isDescendantOf(scrollView.get()) &&
                              (!scrollView->canCancelContentTouches() ||
                               !scrollView->touchesShouldCancelInContentView(hit.get()));
        if (!scrollView->isScrollEnabled() || contentKeepsIt)
            ignoreTouch(t);
        else
            kept.push_back(t);
    }
    if (kept.empty()) return;
    // Reached only with a touch the recognizer accepts, so tapping a control that keeps its touch
    // does not halt a running glide.
    scrollView->touchDown();
    PanGestureRecognizer::touchesBegan(kept, event);
}

void ScrollViewPanGestureRecognizer::touchesEnded(const TouchSet& touches, const Event& event)
{
    if (auto scrollView = scrollView_.lock()) scrollView->tracking_ = false;
    PanGestureRecognizer::touchesEnded(touches, event);
}

void ScrollViewPanGestureRecognizer::touchesCancelled(const TouchSet& touches, const Event& event)
{
    if (auto scrollView = scrollView_.lock()) scrollView->tracking_ = false;
    PanGestureRecognizer::touchesCancelled(touches, event);
}

void ScrollViewPanGestureRecognizer::reset()
{
    if (auto scrollView = scrollView_.lock(); scrollView && numberOfTouches() == 0) scrollView->tracking_ = false;
    PanGestureRecognizer::reset();
}

// --- scroll view -----------------------------------------------------------------------------------------

ScrollView::ScrollView(const gfx::Rect& frame) : View(frame)
{
    setClipsToBounds(true);
    pan_ = std::make_shared<ScrollViewPanGestureRecognizer>();
    // Linked and attached lazily: both need the view's shared owner, which the constructor lacks.
}

ScrollView::~ScrollView()
{
    // The timer and the pushed mode live outside this object, so both must be withdrawn here. The
    // recognizer may outlive the view too, so its target goes as well.
    if (ticker_) ticker_->invalidate();
    releaseTrackingMode();
    pan_->removeTarget(this);
}

// The recognizer needs the view's shared owner, which the constructor lacks: it joins the view on
// the first hit test or move into a tree, and stays wherever it is moved to after that.
// The recognizer learns its scroll view, and the view becomes its target, through weak
// references: a recognizer moved to another view may outlive the scroll view.
void ScrollView::linkPan()
{
    // The flag is set only once a shared owner is found, so a call made too early does nothing and
    // a later one tries again.
    if (panLinked_) return;
    auto self = std::dynamic_pointer_cast<ScrollView>(weak_from_this().lock());
    if (!self) return;
    panLinked_ = true;
    std::weak_ptr<ScrollView> weak = self;
    pan_->scrollView_ = weak;
    pan_->addTarget(
        [weak](GestureRecognizer& r) {
            if (auto s = weak.lock()) s->handlePan(static_cast<PanGestureRecognizer&>(r));
        },
        this);
}

const std::shared_ptr<ScrollViewPanGestureRecognizer>& ScrollView::panGestureRecognizer() const
{
    // Links on demand, so a caller can get a working recognizer before the view has joined a tree
    // or been hit tested.
    const_cast<ScrollView*>(this)->linkPan();
    return pan_;
}

void ScrollView::attachPan()
{
    linkPan();
    // Adds the recognizer once in the view's life; without the flag, the next hit test would pull
    // it back from a view it was moved to.
    if (panAttached_ || !panLinked_) return;
    panAttached_ = true;
    addGestureRecognizer(pan_);
}

View* ScrollView::hitTest(gfx::Point point, const Event* event)
{
    attachPan();
    return View::hitTest(point, event);
}

void ScrollView::didMoveToSuperview()
{
    attachPan();
    View::didMoveToSuperview();
}

void ScrollView::didMoveToWindow()
{
    attachPan();
    View::didMoveToWindow();
}

void ScrollView::setScrollEnabled(bool v)
{
    // Set before the cancellation, so canScrollHorizontally() and canScrollVertically() already
    // answer false to whatever the state change sets off.
    scrollEnabled_ = v;
    if (!v && (pan_->state() == GestureState::Began || pan_->state() == GestureState::Changed))
        pan_->setState(GestureState::Cancelled);
}

// Insets extend the range below zero: a top inset of 20 makes the smallest y offset -20.
gfx::Point ScrollView::minimumContentOffset() const { return {-contentInset_.left, -contentInset_.top}; }

gfx::Point ScrollView::maximumContentOffset() const
{
    // Content 1000 high with a bottom inset of 50 in a view 400 high can scroll to 650. Content
    // that fits would give a maximum below the minimum, so std::max collapses the range to one
    // point and keeps the later std::clamp calls valid.
    auto min = minimumContentOffset();
    const auto& b = bounds().size;
    return {std::max(min.x, contentSize_.width + contentInset_.right - b.width),
            std::max(min.y, contentSize_.height + contentInset_.bottom - b.height)};
}

void ScrollView::setContentOffset(gfx::Point offset)
{
    if (offset == bounds().origin) return;
    gfx::Rect b = bounds();
    b.origin = offset;
    // Calls the base version on purpose: this class's setBounds() would also notice the new origin
    // and notify the delegate a second time.
    View::setBounds(b);
    setNeedsLayout();
    contentOffsetDidChange();
    if (auto d = delegate()) d->scrollViewDidScroll(*this);
}

void ScrollView::setBounds(const gfx::Rect& b)
{
    gfx::Point old = bounds().origin;
    View::setBounds(b);
    // A pure size change takes the base path only and is not reported as a scroll.
    if (old != b.origin) {
        setNeedsLayout();
        contentOffsetDidChange();
        if (auto d = delegate()) d->scrollViewDidScroll(*this);
    }
}

void ScrollView::setContentOffset(gfx::Point offset, bool animated)
{
    if (!animated) {
        // Without this, the next tick would overwrite the new offset. The one-argument overload
        // does not stop motion, because tick() itself uses it.
        stopScrolling();
        setContentOffset(offset);
        return;
    }
    startMotion(offset, tuning_.scrollAnimationDuration, false);
}

void ScrollView::setContentSize(gfx::Size size)
{
    if (contentSize_ == size) return;
    contentSize_ = size;
    setNeedsLayout();
}

void ScrollView::setContentInset(const gfx::EdgeInsets& inset)
{
    if (contentInset_ == inset) return;
    contentInset_ = inset;
    setNeedsLayout();
}

// Controls keep their touches; a drag may begin on other content. Only the given view's own type
// counts, not that of its ancestors.
bool ScrollView::touchesShouldCancelInContentView(View* view) { return dynamic_cast<Control*>(view) == nullptr; }

bool ScrollView::canScrollHorizontally() const
{
    return scrollEnabled_ &&
           (alwaysBounceHorizontal_ || contentSize_.width + contentInset_.left + contentInset_.right > bounds().size.width);
}

bool ScrollView::canScrollVertically() const
{
    return scrollEnabled_ &&
           (alwaysBounceVertical_ || contentSize_.height + contentInset_.top + contentInset_.bottom > bounds().size.height);
}

// Lets a drag pass the limits with growing resistance. With a factor of 0.5 and a dimension of
// 400, pulling 200 points too far gives (1 - 1 / 1.25) * 400, so 80 points. The overshoot
// approaches the dimension but does not reach it. Without bouncing, the offset stops at the limit.
double ScrollView::rubberBand(double offset, double min, double max, double dimension) const
{
    if (!bounces_) return std::clamp(offset, min, max);
    // Guards the division for a view with no size yet.
    if (dimension <= 0) dimension = 1;
    auto resist = [&](double d) { return (1 - 1 / (d * tuning_.rubberBandFactor / dimension + 1)) * dimension; };
    if (offset < min) return min - resist(min - offset);
    if (offset > max) return max + resist(offset - max);
    return offset;
}

gfx::Point ScrollView::clampedOffset(gfx::Point p) const
{
    auto min = minimumContentOffset(), max = maximumContentOffset();
    return {std::clamp(p.x, min.x, max.x), std::clamp(p.y, min.y, max.y)};
}

// Picks a page from where the drag ended. With pages 320 wide and an offset of 400, the index is
// 1.25: a forward flick goes up to page 2 at 640, a backward flick down to page 1 at 320, and a
// slow release rounds to page 1.
gfx::Point ScrollView::pagedTarget(gfx::Point velocity) const
{
    auto min = minimumContentOffset(), max = maximumContentOffset();
    auto page = [&](double offset, double v, double size, double lo, double hi) {
        if (size <= 0) return std::clamp(offset, lo, hi);
        double index = offset / size;
        double chosen = v > tuning_.pagingFlickVelocity    ? std::ceil(index)
                        : v < -tuning_.pagingFlickVelocity ? std::floor(index)
                                                           : std::round(index);
        // The last page may be cut short by the content's end, so the page position is limited to
        // the scrollable range.
        return std::clamp(chosen * size, lo, hi);
    };
    auto o = contentOffset();
    return {page(o.x, velocity.x, bounds().size.width, min.x, max.x),
            page(o.y, velocity.y, bounds().size.height, min.y, max.y)};
}

// --- dragging --------------------------------------------------------------------------------------------

void ScrollView::touchDown()
{
    tracking_ = true;
    if (animating_) stopScrolling();
}

void ScrollView::handlePan(PanGestureRecognizer& pan)
{
    // Delegate calls below may drop the last outside reference to this view; this one keeps it
    // alive until the method returns.
    auto keep = weak_from_this().lock();
    switch (pan.state()) {
    case GestureState::Began: {
        if (animating_) stopScrolling();
        dragging_ = true;
        lockedAxis_ = 0;
        // Changed computes each offset from this start and the total translation, so the two must
        // be reset together. Adding to the current offset instead would apply the rubber band to
        // an offset it had already shortened.
        dragStartOffset_ = contentOffset();
        pan.setTranslation({0, 0}, this);
        holdTrackingMode();
        if (auto d = delegate()) d->scrollViewWillBeginDragging(*this);
        break;
    }
    case GestureState::Changed: {
        gfx::Point t = pan.translationInView(this);
        // The first movement decides the axis for the whole drag: 6 across and 2 down locks to
        // horizontal (1), and a tie goes to vertical (2).
        if (directionalLock_ && lockedAxis_ == 0 && (t.x != 0 || t.y != 0))
            lockedAxis_ = std::fabs(t.x) > std::fabs(t.y) ? 1 : 2;
        auto min = minimumContentOffset(), max = maximumContentOffset();
        gfx::Point o = contentOffset();
        // Subtracted because content follows the finger: moving 30 points right lowers the x
        // offset by 30.
        if (canScrollHorizontally() && lockedAxis_ != 2)
            o.x = rubberBand(dragStartOffset_.x - t.x, min.x, max.x, bounds().size.width);
        if (canScrollVertically() && lockedAxis_ != 1)
            o.y = rubberBand(dragStartOffset_.y - t.y, min.y, max.y, bounds().size.height);
        setContentOffset(o);
        break;
    }
    case GestureState::Ended:
    case GestureState::Cancelled: {
        // Ignores an end or cancellation without a drag under way, so the delegate hears no
        // unmatched end.
        if (!dragging_) break;
        gfx::Point v{0, 0};
        if (pan.state() == GestureState::Ended) {
            gfx::Point vs = pan.velocityInView(this);
            // Converts finger speed in points per second to offset speed in points per
            // millisecond, with the sign reversed: -1500 becomes 1.5. A cancelled pan keeps zero
            // velocity.
            v = {-vs.x / 1000, -vs.y / 1000};
        }
        if (!canScrollHorizontally() || lockedAxis_ == 2) v.x = 0;
        if (!canScrollVertically() || lockedAxis_ == 1) v.y = 0;
        gfx::Point o = contentOffset();
        gfx::Point target;
        if (paging_) {
            target = pagedTarget(v);
        } else {
            // The upper limit keeps 1 - r above zero. A rate of 0.998 gives a glide factor of 499,
            // so a velocity of 1.5 would carry the content 748.5 points before clamping.
            double r = std::clamp(tuning_.decelerationRate, 0.0, 0.9999);
            double glide = r / (1 - r);  // distance per unit of velocity of a free glide
            target = clampedOffset({o.x + v.x * glide, o.y + v.y * glide});
        }
        if (auto d = delegate()) d->scrollViewWillEndDragging(*this, v, target);
        // Clamped again after the delegate call, so the motion ends within the limits whatever the
        // target now holds.
        target = clampedOffset(target);
        // Also true for a release without speed when the offset lies past a limit or between
        // pages, since the content must still travel to its target. Half a point or less is simply
        // snapped.
        bool decelerate = std::fabs(target.x - o.x) > 0.5 || std::fabs(target.y - o.y) > 0.5;
        dragging_ = false;
        if (auto d = delegate()) d->scrollViewDidEndDragging(*this, decelerate);
        if (!decelerate) {
            setContentOffset(target);
            releaseTrackingMode();
            break;
        }
        double dist = std::hypot(target.x - o.x, target.y - o.y);
        double speed = std::hypot(v.x, v.y) * 1000;  // points per second
        double duration = tuning_.bounceBackDuration;
        // The ease-out curve starts at three times its average speed, so 3 * dist / speed makes
        // the glide begin as fast as the finger left: 300 points at 1500 per second take 0.6 s,
        // subject to the tuning limits. A still release uses the fixed bounce-back time.
        if (speed / 1000 > kStillVelocity)
            duration = std::clamp(3 * dist / speed, tuning_.minimumGlideDuration, tuning_.maximumGlideDuration);
        // Tells finishMotion() and stopScrolling() that this motion is a glide, whose end must
        // also release the tracking mode.
        decelerating_ = true;
        if (auto d = delegate()) d->scrollViewWillBeginDecelerating(*this);
        startMotion(target, duration, true);
        break;
    }
    default: break;
    }
}

// --- motion on the clock -----------------------------------------------------------------------------------

void ScrollView::startMotion(gfx::Point target, double duration, bool easeOut)
{
    // Only one ticker may run; two would pull the offset toward different targets.
    if (ticker_) ticker_->invalidate();
    ticker_.reset();
    motionStart_ = contentOffset();
    motionTarget_ = target;
    motionBegin_ = fnd::Clock::hostTime();
    // At least one frame, so that tick() cannot divide by zero.
    motionDuration_ = std::max(duration, kFrameInterval);
    motionEaseOut_ = easeOut;
    animating_ = true;
    // A weak reference keeps the timer from prolonging the view's life; a tick that finds it gone
    // does nothing.
    std::weak_ptr<fnd::Object> weak = weak_from_this();
    ticker_ = fnd::Timer::scheduled(
        kFrameInterval, true,
        [weak](fnd::Timer&) {
            if (auto self = std::static_pointer_cast<ScrollView>(std::static_pointer_cast<View>(weak.lock())))
                self->tick();
        },
        {fnd::kCommonRunLoopModes}, &fnd::RunLoop::main());
}

void ScrollView::tick()
{
    // Progress comes from elapsed time, not from counting ticks, so late or missed ticks make the
    // motion coarser but not slower.
    double u = (fnd::Clock::hostTime() - motionBegin_) / motionDuration_;
    if (u >= 1) {
        // Sets the target itself, so the motion ends exactly there without rounding error.
        setContentOffset(motionTarget_);
        finishMotion();
        return;
    }
    double f = motionEaseOut_ ? easeOut(u) : easeInOut(u);
    setContentOffset({motionStart_.x + (motionTarget_.x - motionStart_.x) * f,
                      motionStart_.y + (motionTarget_.y - motionStart_.y) * f});
}

void ScrollView::finishMotion()
{
    // Holds the view while the delegate runs, as in handlePan().
    auto keep = weak_from_this().lock();
    if (ticker_) ticker_->invalidate();
    ticker_.reset();
    // The ticker and this flag are cleared before the delegate hears of the end, so it may start a
    // new motion from its callback.
    animating_ = false;
    if (decelerating_) {
        decelerating_ = false;
        releaseTrackingMode();
        if (auto d = delegate()) d->scrollViewDidEndDecelerating(*this);
        return;
    }
    if (auto d = delegate()) d->scrollViewDidEndScrollingAnimation(*this);
    if (notifyScrollToTop_) {
        notifyScrollToTop_ = false;
        if (auto d = delegate()) d->scrollViewDidScrollToTop(*this);
    }
}

// Leaves the content where it is and calls no delegate method, so an interrupted motion gets no
// end callback. It also drops a pending scroll-to-top report.
void ScrollView::stopScrolling()
{
    if (ticker_) ticker_->invalidate();
    ticker_.reset();
    animating_ = false;
    notifyScrollToTop_ = false;
    if (decelerating_) {
        decelerating_ = false;
        releaseTrackingMode();
    }
}

void ScrollView::holdTrackingMode()
{
    // The flag pairs each push with one pop: a new drag that catches a glide cannot push twice,
    // and a repeated release is harmless.
    if (holdsTrackingMode_) return;
    holdsTrackingMode_ = true;
    fnd::RunLoop::main().pushMode(fnd::kTrackingRunLoopMode, this);
}

void ScrollView::releaseTrackingMode()
{
    if (!holdsTrackingMode_) return;
    holdsTrackingMode_ = false;
    fnd::RunLoop::main().popMode(fnd::kTrackingRunLoopMode, this);
}

// --- scroll to top and to a rectangle ------------------------------------------------------------------------

void ScrollView::scrollToTop()
{
    if (auto d = delegate())
        if (!d->scrollViewShouldScrollToTop(*this)) return;
    // Keeps the horizontal offset; the top is the negative inset, not zero.
    startMotion({contentOffset().x, -contentInset_.top}, tuning_.scrollAnimationDuration, false);
    // finishMotion() reads this to send scrollViewDidScrollToTop() after the ordinary
    // end-of-animation call.
    notifyScrollToTop_ = true;
}

bool ScrollView::handleStatusBarTap(View& root)
{
    std::vector<ScrollView*> found;
    std::function<void(View&)> visit = [&](View& v) {
        // Leaving here skips the whole subtree, so scroll views inside a hidden or nearly
        // transparent view do not count.
        if (v.isHidden() || v.alpha() < 0.01) return;
        if (auto* s = dynamic_cast<ScrollView*>(&v); s && s->scrollsToTop()) found.push_back(s);
        for (auto& sub : v.subviews()) visit(*sub);
    };
    visit(root);
    // Acts only when the choice is clear: with two candidates, even one nested in the other, none
    // scrolls and the tap is reported as unhandled.
    if (found.size() != 1) return false;
    found.front()->scrollToTop();
    return true;
}

void ScrollView::scrollRectToVisible(const gfx::Rect& rect, bool animated)
{
    gfx::Point o = contentOffset();
    const auto& b = bounds().size;
    // Moves each axis no further than needed. In a view 400 wide at offset 0, a rectangle from 500
    // to 600 gives 200, and one already in view changes nothing.
    if (rect.minX() < o.x) o.x = rect.minX();
    else if (rect.maxX() > o.x + b.width) o.x = rect.maxX() - b.width;
    if (rect.minY() < o.y) o.y = rect.minY();
    else if (rect.maxY() > o.y + b.height) o.y = rect.maxY() - b.height;
    // The clamp matters for a rectangle partly outside the content, which would otherwise scroll
    // past the limits.
    setContentOffset(clampedOffset(o), animated);
}

}  // namespace ui
