/*
 * Extends the refreshable collection view with a second set of insets, a scroll position that
 * survives a change of width, and delegate calls for refresh requests and background taps.
 * setFrame and setBounds both go through applyKeepingPlace, which notes the place, applies the new
 * size and then restores the place. The flag settingFrame_ ties this together: while it is set,
 * offset changes are ignored, so nothing moves the content before the restoring step.
 */
#include "Source/widgets/OVCollectionView.h"

#include "Platform/UI/Touch.h"
#include "Source/ui-framework/OVScrollViewInsets.h"

#include <algorithm>
#include <cmath>

OVCollectionView::OVCollectionView(const gfx::Rect& frame, std::shared_ptr<ui::CollectionViewLayout> layout)
    : OVRefreshableScrollView(frame, std::move(layout))
{
}

std::shared_ptr<OVCollectionViewDelegate> OVCollectionView::delegate() const
{
    // Null when the delegate is gone or does not implement the extended interface, so callers test
    // the result.
    return std::dynamic_pointer_cast<OVCollectionViewDelegate>(collectionDelegate());
}

void OVCollectionView::setDelegate(std::weak_ptr<OVCollectionViewDelegate> delegate)
{
    ui::CollectionView::setDelegate(std::weak_ptr<ui::CollectionViewDelegate>(delegate.lock()));
}

// --- pull to refresh ------------------------------------------------------------------------------------

void OVCollectionView::reloadData()
{
    // A reload also ends a refresh in progress, except when it is made from within a layout pass.
    if (!inLayoutSubviews_) refreshHelper()->setReloading(false, true);
    ui::CollectionView::reloadData();
}

void OVCollectionView::ovScrollViewRefreshHelperRequestedReload(OVScrollViewRefreshHelper& helper)
{
    (void)helper;
    if (auto d = delegate()) d->ovCollectionViewRequestedReload(*this);
}

// --- insets ----------------------------------------------------------------------------------------------

void OVCollectionView::ovSetAdditionalContentInset(const gfx::EdgeInsets& inset)
{
    const gfx::Point offset = contentOffset();
    // Stored before updateContentInset, which adds it to the normal inset.
    additionalContentInset_ = inset;
    setContentOffset(offset);
    updateContentInset();
}

void OVCollectionView::updateContentInset()
{
    // The height is padded with the client inset alone: with a minimal scrollable amount, short
    // content then scrolls by the amount plus the extra inset while a pulled refresh runs.
    setContentSizeWithContentInset(lastContentSize(), normalContentInset_);
    const gfx::EdgeInsets total = ovSumOfInsets(normalContentInset_, additionalContentInset_);
    ui::CollectionView::setContentInset(total);
    // Not while the frame is being set: the offset is the frame change's to settle.
    ovSettleOffsetAfterInsetChange(*this, total, !settingFrame_);
}

void OVCollectionView::setMinimalScrollableAmount(float amount)
{
    if (amount == minimalScrollableAmount_) return;
    OVRefreshableScrollView::setMinimalScrollableAmount(amount);
}

// --- offset and place ----------------------------------------------------------------------------------

void OVCollectionView::setContentOffset(gfx::Point offset)
{
    // Setting a size can move the offset through this override. Such moves are dropped here;
    // ovSizeDidChange sets the final offset once the flag is cleared.
    if (settingFrame_) return;
    ui::CollectionView::setContentOffset(offset);
}

void OVCollectionView::applyKeepingPlace(double oldWidth, double newWidth, const std::function<void()>& apply)
{
    // The size is applied directly when the width stays the same, when there is no minimal
    // scrollable amount, or when this is a nested call, such as setBounds reached from within
    // setFrame. A nested call must not note the place again, since the outer one has already done
    // so.
    if (newWidth == oldWidth || minimalScrollableAmount_ == 0 || settingFrame_) {
        apply();
        return;
    }
    ui::View::performWithoutAnimation([this, &apply] {
        // Must run before the size is applied: it reads the offset, the content height and the
        // visible items of the old width.
        ovSizeWillChange();
        settingFrame_ = true;
        apply();
        settingFrame_ = false;
        ovSizeDidChange();
    });
}

void OVCollectionView::setFrame(const gfx::Rect& frame)
{
    applyKeepingPlace(this->frame().size.width, frame.size.width, [&] { ui::CollectionView::setFrame(frame); });
}

void OVCollectionView::setBounds(const gfx::Rect& bounds)
{
    applyKeepingPlace(this->bounds().size.width, bounds.size.width, [&] { ui::CollectionView::setBounds(bounds); });
}

void OVCollectionView::ovSizeWillChange()
{
    atBottom_ = false;
    const double y = contentOffset().y;
    // With an amount of 50 and a top inset of 64 the top rest is -14. At or above it nothing is
    // noted, and ovSizeDidChange then leaves the offset alone.
    if (y <= minimalScrollableAmount_ - normalContentInset_.top) return;  // at or above its top rest
    // Content 1000 high in bounds of 400 counts as at the bottom from offset 600. With a bottom
    // inset of 20 the restored offset would be 620.
    atBottom_ = y >= contentSize().height - bounds().size.height;
    if (atBottom_) return;
    itemClosestToCenter_ = ovIndexPathClosestToCenter();
}

void OVCollectionView::ovSizeDidChange()
{
    // The items are laid out at the new width with offset changes still blocked. The flag has to
    // be cleared before the scrolling below, or that would be ignored too.
    settingFrame_ = true;
    layoutIfNeeded();
    settingFrame_ = false;
    const double rest = minimalScrollableAmount_ - normalContentInset_.top;
    if (itemClosestToCenter_) {
        scrollToItem(*itemClosestToCenter_, ScrollPositionCenteredVertically, false);
        // Centring an item close to the start can scroll above the top rest, so the offset is
        // brought back to it.
        if (contentOffset().y < rest) setContentOffset({0, rest});
        itemClosestToCenter_.reset();
    } else if (atBottom_) {
        setContentOffset({0, contentSize().height - bounds().size.height + normalContentInset_.bottom});
    }
}

std::optional<ui::IndexPath> OVCollectionView::ovIndexPathClosestToCenter()
{
    const gfx::EdgeInsets& in = normalContentInset_;
    const gfx::Size size = bounds().size;
    // The centre of the area inside the normal insets; the additional inset is left out. For a
    // height of 600 and a top inset of 100, cy is 350, and at offset 200 items are measured
    // against 550.
    const double cx = in.left + (size.width - in.left - in.right) / 2;
    const double cy = in.top + (size.height - in.top - in.bottom) / 2;
    const double y = contentOffset().y;
    std::optional<ui::IndexPath> best;
    double bestDy = 0, bestDx = 0;
    for (const auto& ip : indexPathsForVisibleItems()) {
        auto attributes = layoutAttributesForItem(ip);
        if (!attributes) continue;
        const gfx::Rect& f = attributes->frame;
        const double dy = std::fabs(cy + y - f.midY());
        const double dx = std::fabs(cx - f.midX());
        // Items in one row of a grid can share the same vertical distance, so the horizontal one
        // decides between them. On a full tie the earlier item stays. With no visible items the
        // result is empty.
        if (!best || dy < bestDy || (dy == bestDy && dx < bestDx)) {
            best = ip;
            bestDy = dy;
            bestDx = dx;
        }
    }
    return best;
}

void OVCollectionView::scrollToCell(const ui::View& cell, bool animated)
{
    scrollToCell(cell, kScrollToCellMargin, animated);
}

void OVCollectionView::scrollToCell(const ui::View& cell, double margin, bool animated)
{
    // The frame is passed on unconverted, so the cell must be a direct subview of this view.
    ovScrollToShowFrame(*this, cell.frame(), margin, normalContentInset_, minimalScrollableAmount_, animated);
}

// --- touches ---------------------------------------------------------------------------------

void OVCollectionView::touchesEnded(const ui::TouchSet& touches, const ui::Event& event)
{
    // The delegate may release the last outside reference to this view during the callback; this
    // one keeps it alive for the base call that follows.
    auto keep = shared_from_this();
    // Only a touch that landed on the view itself counts as a background tap, not one on a cell.
    // The first touch of the set decides.
    if (!touches.empty() && touches.front()->view().get() == this)
        if (auto d = delegate()) d->ovCollectionViewBackgroundTapped(*this);
    ui::CollectionView::touchesEnded(touches, event);
}
