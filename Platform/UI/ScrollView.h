#pragma once
// A view whose bounds origin is the scroll offset over a larger content area: dragging with its
// own pan recognizer, rubber-band bouncing at the edges, deceleration and paging after a flick,
// animated offset changes and scroll-to-top. Motion runs on fnd::Clock frames; while the user
// drags and while the content decelerates the main loop runs in tracking mode.
// Main-thread only.

#include "Platform/UI/GestureRecognizer.h"
#include "Platform/UI/View.h"

#include <memory>

namespace fnd {
class Timer;
}

namespace ui {

class ScrollView;

// Every method is optional.
class ScrollViewDelegate {
public:
    virtual ~ScrollViewDelegate() = default;
    virtual void scrollViewDidScroll(ScrollView& scrollView) { (void)scrollView; }
    virtual void scrollViewWillBeginDragging(ScrollView& scrollView) { (void)scrollView; }
    // Velocity in points per millisecond; the delegate may change where the content comes to rest.
    virtual void scrollViewWillEndDragging(ScrollView& scrollView, gfx::Point velocity, gfx::Point& targetOffset)
    {
        (void)scrollView, (void)velocity, (void)targetOffset;
    }
    virtual void scrollViewDidEndDragging(ScrollView& scrollView, bool willDecelerate)
    {
        (void)scrollView, (void)willDecelerate;
    }
    virtual void scrollViewWillBeginDecelerating(ScrollView& scrollView) { (void)scrollView; }
    virtual void scrollViewDidEndDecelerating(ScrollView& scrollView) { (void)scrollView; }
    virtual void scrollViewDidEndScrollingAnimation(ScrollView& scrollView) { (void)scrollView; }
    virtual bool scrollViewShouldScrollToTop(ScrollView& scrollView)
    {
        (void)scrollView;
        return true;
    }
    virtual void scrollViewDidScrollToTop(ScrollView& scrollView) { (void)scrollView; }
};

// The pan recognizer a scroll view drives itself with. It can be moved to another view; it keeps
// scrolling its own scroll view, which it does not keep alive: once that is gone, the recognizer
// is an ordinary pan recognizer.
class ScrollViewPanGestureRecognizer : public PanGestureRecognizer {
public:
    ScrollViewPanGestureRecognizer() = default;
    const char* className() const override { return "ScrollViewPanGestureRecognizer"; }
    std::shared_ptr<ScrollView> scrollView() const { return scrollView_.lock(); }
    void touchesBegan(const TouchSet& touches, const Event& event) override;
    void touchesEnded(const TouchSet& touches, const Event& event) override;
    void touchesCancelled(const TouchSet& touches, const Event& event) override;
    void reset() override;

private:
    friend class ScrollView;
    std::weak_ptr<ScrollView> scrollView_;  // set once the scroll view has a shared owner
};

class ScrollView : public View {
public:
    explicit ScrollView(const gfx::Rect& frame = {});
    ~ScrollView() override;
    const char* className() const override { return "ScrollView"; }

    // Physics tuning, in one place.
    struct Tuning {
        double decelerationRate = 0.998;     // velocity kept per millisecond of a free glide
        double minimumGlideDuration = 0.2;   // s
        double maximumGlideDuration = 2.5;   // s
        double bounceBackDuration = 0.4;     // s, from past an edge back to it
        double scrollAnimationDuration = 0.3;
        double rubberBandFactor = 0.55;      // how stiffly content resists being pulled past an edge
        double pagingFlickVelocity = 0.3;    // points per ms that turns a paging flick to the next page
    };
    static constexpr double kDecelerationRateNormal = 0.998;
    static constexpr double kDecelerationRateFast = 0.99;

    std::shared_ptr<ScrollViewDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<ScrollViewDelegate> delegate) { delegate_ = std::move(delegate); }

    // --- geometry ------------------------------------------------------------------------------------
    gfx::Point contentOffset() const { return bounds().origin; }
    // Any offset is accepted (pulling goes below -inset); subviews are laid out on every change.
    virtual void setContentOffset(gfx::Point offset);
    void setContentOffset(gfx::Point offset, bool animated);
    const gfx::Size& contentSize() const { return contentSize_; }
    virtual void setContentSize(gfx::Size size);
    // What the owner asked for; the physics works with the inset last set here. Kinds that
    // add an inset of their own answer their client's part.
    virtual const gfx::EdgeInsets& contentInset() const { return contentInset_; }
    virtual void setContentInset(const gfx::EdgeInsets& inset);
    const gfx::EdgeInsets& scrollIndicatorInsets() const { return indicatorInsets_; }
    void setScrollIndicatorInsets(const gfx::EdgeInsets& insets) { indicatorInsets_ = insets; }
    bool showsVerticalScrollIndicator() const { return showsVertical_; }
    void setShowsVerticalScrollIndicator(bool v) { showsVertical_ = v; }
    bool showsHorizontalScrollIndicator() const { return showsHorizontal_; }
    void setShowsHorizontalScrollIndicator(bool v) { showsHorizontal_ = v; }
    // The offsets the content rests between (the insets included).
    gfx::Point minimumContentOffset() const;
    gfx::Point maximumContentOffset() const;

    // --- behaviour -------------------------------------------------------------------------------------
    bool isScrollEnabled() const { return scrollEnabled_; }
    void setScrollEnabled(bool v);
    bool bounces() const { return bounces_; }
    void setBounces(bool v) { bounces_ = v; }
    bool alwaysBounceVertical() const { return alwaysBounceVertical_; }
    void setAlwaysBounceVertical(bool v) { alwaysBounceVertical_ = v; }
    bool alwaysBounceHorizontal() const { return alwaysBounceHorizontal_; }
    void setAlwaysBounceHorizontal(bool v) { alwaysBounceHorizontal_ = v; }
    bool isDirectionalLockEnabled() const { return directionalLock_; }
    void setDirectionalLockEnabled(bool v) { directionalLock_ = v; }
    bool isPagingEnabled() const { return paging_; }
    void setPagingEnabled(bool v) { paging_ = v; }
    bool scrollsToTop() const { return scrollsToTop_; }
    void setScrollsToTop(bool v) { scrollsToTop_ = v; }
    bool canCancelContentTouches() const { return canCancelContentTouches_; }
    void setCanCancelContentTouches(bool v) { canCancelContentTouches_ = v; }
    bool delaysContentTouches() const { return delaysContentTouches_; }
    void setDelaysContentTouches(bool v) { delaysContentTouches_ = v; }
    double decelerationRate() const { return tuning_.decelerationRate; }
    void setDecelerationRate(double rate) { tuning_.decelerationRate = rate; }
    const Tuning& tuning() const { return tuning_; }
    void setTuning(const Tuning& t) { tuning_ = t; }

    // Whether a drag that starts on `view` (inside the content) may take its touches away and
    // scroll. Controls keep theirs by default.
    virtual bool touchesShouldCancelInContentView(View* view);

    // --- state -------------------------------------------------------------------------------------------
    bool isTracking() const { return tracking_; }      // a finger is down on the content
    bool isDragging() const { return dragging_; }      // the finger has moved the content
    bool isDecelerating() const { return decelerating_; }
    bool isScrollAnimating() const { return animating_ && !decelerating_; }

    // The recognizer that drags the content (re-addable to another view).
    const std::shared_ptr<ScrollViewPanGestureRecognizer>& panGestureRecognizer() const;

    // Scrolls to the top (animated) when the delegate agrees; then tells the delegate.
    void scrollToTop();
    // A tap on the status bar: the one visible scroll view under `root` that scrolls to top does.
    // False when there is none or more than one.
    static bool handleStatusBarTap(View& root);

    // Scrolls the least amount that makes the rectangle (content coordinates) visible.
    void scrollRectToVisible(const gfx::Rect& rect, bool animated);
    // Stops a deceleration or offset animation where it is.
    void stopScrolling();

    void setBounds(const gfx::Rect& bounds) override;
    View* hitTest(gfx::Point point, const Event* event) override;
    void didMoveToSuperview() override;
    void didMoveToWindow() override;

protected:
    // Called when the offset changed (after the bounds moved, before the delegate hears of it).
    virtual void contentOffsetDidChange() {}

private:
    friend class ScrollViewPanGestureRecognizer;
    void handlePan(PanGestureRecognizer& pan);
    void touchDown();
    void attachPan();
    void linkPan();
    bool canScrollHorizontally() const;
    bool canScrollVertically() const;
    double rubberBand(double offset, double min, double max, double dimension) const;
    gfx::Point clampedOffset(gfx::Point p) const;
    gfx::Point pagedTarget(gfx::Point velocity) const;
    void startMotion(gfx::Point target, double duration, bool easeOut);
    void tick();
    void finishMotion();
    void holdTrackingMode();
    void releaseTrackingMode();

    std::weak_ptr<ScrollViewDelegate> delegate_;
    std::shared_ptr<ScrollViewPanGestureRecognizer> pan_;
    gfx::Size contentSize_;
    gfx::EdgeInsets contentInset_;
    gfx::EdgeInsets indicatorInsets_;
    Tuning tuning_;
    bool showsVertical_ = true;
    bool showsHorizontal_ = true;
    bool scrollEnabled_ = true;
    bool bounces_ = true;
    bool alwaysBounceVertical_ = false;
    bool alwaysBounceHorizontal_ = false;
    bool directionalLock_ = false;
    bool paging_ = false;
    bool scrollsToTop_ = true;
    bool canCancelContentTouches_ = true;
    bool delaysContentTouches_ = true;
    bool tracking_ = false;
    bool dragging_ = false;
    bool decelerating_ = false;
    bool animating_ = false;
    bool holdsTrackingMode_ = false;
    bool notifyScrollToTop_ = false;
    bool panAttached_ = false;
    bool panLinked_ = false;
    int lockedAxis_ = 0;  // 0 none yet, 1 horizontal, 2 vertical
    gfx::Point dragStartOffset_;
    // Current motion: from start to target over duration along an ease-out (or ease-in-out) curve.
    gfx::Point motionStart_;
    gfx::Point motionTarget_;
    double motionBegin_ = 0;
    double motionDuration_ = 0;
    bool motionEaseOut_ = true;
    std::shared_ptr<fnd::Timer> ticker_;
};

}  // namespace ui
