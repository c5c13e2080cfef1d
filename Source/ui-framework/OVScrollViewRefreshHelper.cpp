/*
 * Runs a pull-to-refresh header that sits beside the scroll view rather than inside it. Each
 * layout pass measures the pull, sizes the header and arms the reload once the pull is long
 * enough; letting go while armed opens the header, and the delegate is asked to reload when that
 * animation ends. The client ends the reload with setReloading(false). A reload started by
 * setReloading(true) shows the header too, but changes no inset and does not ask the delegate.
 */
#include "Source/ui-framework/OVScrollViewRefreshHelper.h"

#include "Platform/UI/ScrollView.h"
#include "Source/core/OVViewAdditions.h"

#include <algorithm>

// A scroll view that does not implement the delegate interface leaves the delegate null; inset
// changes and reload requests are then skipped.
OVScrollViewRefreshHelper::OVScrollViewRefreshHelper(ui::ScrollView& scrollView)
    : scrollView_(&scrollView), delegate_(dynamic_cast<OVScrollViewRefreshHelperDelegate*>(&scrollView))
{
}

// Both pointers are raw, so this has to be called before the scroll view is freed.
void OVScrollViewRefreshHelper::detachScrollView()
{
    scrollView_ = nullptr;
    delegate_ = nullptr;
}

void OVScrollViewRefreshHelper::setRefreshView(std::shared_ptr<OVRefreshView> view)
{
    if (refreshView_) refreshView_->removeFromSuperview();
    refreshView_ = std::move(view);
    refreshViewHeight_ = 0;
    if (refreshView_) {
        refreshView_->setClipsToBounds(true);
        // A negative intrinsic height becomes 0, which the layout code treats as a header that
        // cannot arm.
        refreshViewHeight_ = std::max(0.0, refreshView_->intrinsicContentSize().height);
        if (scrollView_)
            if (auto superview = scrollView_->superview()) superview->insertSubviewAbove(refreshView_, scrollView_);
    }
    resetContentInset();
}

void OVScrollViewRefreshHelper::resetContentInset()
{
    if (delegate_) delegate_->ovSetAdditionalContentInset({});
}

// How far the content is dragged below its resting place (the client's inset).
double OVScrollViewRefreshHelper::pulledDistance() const
{
    // With a top inset of 64, an offset of -64 gives 0 and -100 gives 36. Callers must have
    // checked that the scroll view is there.
    return -(scrollView_->contentOffset().y + scrollView_->contentInset().top);
}

void OVScrollViewRefreshHelper::positionRefreshView(bool force)
{
    if (!refreshView_ || !scrollView_) return;
    // Normally the header is as tall as the pull. A programmatic reload shows it at full height,
    // and the forced call from the closing animation uses the pull again so that the header
    // shrinks.
    double h = std::max(0.0, pulledDistance());
    if (reloading_) {
        if (!pulledToReload_) h = refreshViewHeight_;
        else if (!force) return;  // the reload's animation owns the header's frame
    }
    // At the top inset line of the scroll view, in the coordinates of the superview they share.
    const gfx::Rect f = scrollView_->frame();
    refreshView_->setFrame({f.minX(), f.minY() + scrollView_->contentInset().top, scrollView_->bounds().size.width, h});
}

void OVScrollViewRefreshHelper::layoutSubviews()
{
    if (!refreshView_ || !scrollView_) return;
    positionRefreshView(false);
    // A header without height has no distance at which it arms: it shows no progress and never
    // arms (dividing by its height would arm it on any pull).
    const double f = refreshViewHeight_ > 0 ? (pulledDistance() - kPullDeadZone) / refreshViewHeight_ : 0;
    const bool tracking = scrollView_->isTracking();
    // A release shows only by comparison with the previous pass: armed and tracking then, not
    // tracking now.
    if (lastReleaseToReload_ && lastTracking_ && !tracking && !disableReload_) {
        startPulledReload();
    } else {
        // Arming is decided anew on each pass, so pushing the content back below the threshold
        // before letting go cancels the reload.
        lastReleaseToReload_ = false;
        // With a header 60 high, p reaches 1 when the pull is 60 beyond the dead zone.
        const double p = std::max(0.0, f);
        if (p < 1 && !reloading_) {
            refreshView_->setPullToRefresh(p);
        } else if (p >= 1 && refreshViewHeight_ > 0 && !reloading_ && tracking) {
            refreshView_->setReleaseToReload();
            disableReload_ = false;
            lastReleaseToReload_ = true;
        }
        if (!scrollView_->isDecelerating() && !reloading_) disableReload_ = false;
        // Coasting content cannot start a reload; the block lifts when the scrolling settles or a
        // finger pulls far enough to arm again.
        if (scrollView_->isDecelerating() && !tracking) disableReload_ = true;
    }
    if (scrollView_) lastTracking_ = scrollView_->isTracking();
}

void OVScrollViewRefreshHelper::startPulledReload()
{
    disableReload_ = true;
    auto header = refreshView_;
    header->setReloading(true);
    // Both flags are set before the animation starts, so that layout passes during it leave the
    // header's frame alone.
    reloading_ = true;
    pulledToReload_ = true;
    std::weak_ptr<fnd::Object> weak = weak_from_this();
    ovAnimateWithDuration(
        kAnimationDuration,
        [this, header] {
            ovSetHeight(*header, float(refreshViewHeight_));
            // The extra inset equals the header's height, which holds the content below it while
            // reloading.
            if (delegate_) delegate_->ovSetAdditionalContentInset({ovHeight(*header), 0, 0, 0});
        },
        [weak](bool) {
            auto self = std::static_pointer_cast<OVScrollViewRefreshHelper>(weak.lock());
            if (self && self->delegate_) self->delegate_->ovScrollViewRefreshHelperRequestedReload(*self);
        });
}

void OVScrollViewRefreshHelper::setReloading(bool reloading, bool animated)
{
    // A client that answers a pulled reload with setReloading(true) changes nothing, so the reload
    // still closes as a pulled one.
    if (reloading == reloading_) return;
    auto header = refreshView_;
    std::weak_ptr<fnd::Object> weak = weak_from_this();
    auto locked = [weak] { return std::static_pointer_cast<OVScrollViewRefreshHelper>(weak.lock()); };
    if (reloading) {
        pulledToReload_ = false;
        reloading_ = true;
        if (header) {
            header->setAlpha(0);
            header->setPullToRefresh(1.0);
            header->setReloading(true);
        }
        positionRefreshView(false);
        ovAnimateFromCurrentStateWithDuration(animated ? kAnimationDuration : 0, [header] {
            if (header) header->setAlpha(1);
        });
        return;
    }
    if (pulledToReload_) {
        if (header) header->reloadFinished();
        ovAnimateWithDuration(
            kAnimationDuration,
            [this] {
                resetContentInset();
                positionRefreshView(true);
            },
            [locked](bool) {
                auto self = locked();
                if (!self) return;
                if (self->refreshView_) self->refreshView_->setPullToRefresh(0.0);
                // Cleared only at the end, so layout passes during the closing do not touch the
                // frame being animated.
                self->reloading_ = false;
                self->pulledToReload_ = false;
            });
        return;
    }
    // Programmatic: the header goes at once. Without a header to fade (none installed, or one never
    // shown) the reload still ends here, or the tracker would stay reloading and never arm again.
    if (!header || header->alpha() <= 0) {
        reloading_ = false;
        positionRefreshView(false);
        return;
    }
    ovAnimateWithDuration(
        0, [header] { header->setAlpha(0); },
        [locked, header](bool) {
            // The fade is undone so that the next pull shows a visible header. The block holds the
            // header itself, so this happens even if the helper is gone.
            header->setAlpha(1);
            auto self = locked();
            if (!self) return;
            self->reloading_ = false;
            self->positionRefreshView(false);
        });
}
