/*
 * Tracks when a layout is out of date and computes the flow layout's frames. Invalidating only
 * raises a flag and asks the view for a layout pass, so several changes in a row cost one
 * preparation. Preparing walks the sections from top to bottom, storing a frame per item and a
 * record per line. Rectangle queries search the line records and then test the frames of those
 * lines, while item queries index the frames directly; both answer from the last preparation.
 */
#include "Platform/UI/CollectionViewLayout.h"

#include "Platform/UI/CollectionView.h"

#include <algorithm>

namespace ui {

bool CollectionViewLayout::shouldInvalidateLayoutForBoundsChange(const gfx::Rect& newBounds) const
{
    // Starts at -1, which no real width equals, so the first check asks for a layout.
    return newBounds.size.width != preparedWidth_;
}

void CollectionViewLayout::invalidateLayout()
{
    InvalidationContext c;
    c.invalidateEverything = true;
    invalidateLayoutWithContext(c);
}

void CollectionViewLayout::invalidateLayoutWithContext(const InvalidationContext& context)
{
    (void)context;
    needsPrepare_ = true;
    if (collectionView_) collectionView_->setNeedsLayout();
}

void CollectionViewLayout::prepareIfNeeded()
{
    if (!needsPrepare_) return;
    // Lowered before preparing, so an invalidation raised by a delegate call during the work is
    // kept for the next pass.
    needsPrepare_ = false;
    preparedWidth_ = collectionView_ ? collectionView_->bounds().size.width : -1;
    prepareLayout();
}

// --- flow layout ---------------------------------------------------------------------------------------

void FlowLayout::setItemSize(gfx::Size s)
{
    itemSize_ = s;
    invalidateLayout();
}

void FlowLayout::setMinimumLineSpacing(double v)
{
    minimumLineSpacing_ = v;
    invalidateLayout();
}

void FlowLayout::setMinimumInteritemSpacing(double v)
{
    minimumInteritemSpacing_ = v;
    invalidateLayout();
}

void FlowLayout::setSectionInset(const gfx::EdgeInsets& insets)
{
    sectionInset_ = insets;
    invalidateLayout();
}

// Lines fill from the left. A line that the next item does not fit on is full: its leftover
// width is spread evenly between its items. The last line of a section keeps the minimum spacing
// and stays on the left. Items are centred vertically in their line.
void FlowLayout::prepareLayout()
{
    frames_.clear();
    lines_.clear();
    CollectionView* view = collectionView();
    // Without a view there are no counts and no width, so the layout is empty.
    if (!view) {
        contentSize_ = {};
        return;
    }
    auto delegate = view->collectionDelegate();
    const double width = view->bounds().size.width;
    double y = 0;
    for (int64_t s = 0; s < view->numberOfSections(); ++s) {
        gfx::EdgeInsets inset = sectionInset_;
        double lineSpacing = minimumLineSpacing_, itemSpacing = minimumInteritemSpacing_;
        if (delegate) {
            if (auto v = delegate->insetForSection(*view, *this, s)) inset = *v;
            if (auto v = delegate->minimumLineSpacingForSection(*view, *this, s)) lineSpacing = *v;
            if (auto v = delegate->minimumInteritemSpacingForSection(*view, *this, s)) itemSpacing = *v;
        }
        int64_t count = view->numberOfItemsInSection(s);
        std::vector<gfx::Size> sizes(static_cast<size_t>(count), itemSize_);
        if (delegate)
            for (int64_t i = 0; i < count; ++i)
                if (auto v = delegate->sizeForItem(*view, *this, {s, i})) sizes[static_cast<size_t>(i)] = *v;
        std::vector<gfx::Rect> frames(static_cast<size_t>(count));
        // Insets wider than the view give 0 rather than a negative width.
        const double available = std::max(0.0, width - inset.left - inset.right);
        y += inset.top;
        int64_t i = 0;
        bool firstLine = true;
        while (i < count) {
            // Gather a line.
            int64_t first = i;
            // The first item is taken unchecked, so one wider than the line gets a line of its own
            // and the loop always advances.
            double used = sizes[static_cast<size_t>(i)].width;
            double height = sizes[static_cast<size_t>(i)].height;
            ++i;
            // With 300 available, items 90 wide and spacing 10, three use 290 and a fourth would
            // need 390. The small tolerance keeps rounding from pushing out an item that fits
            // exactly.
            while (i < count && used + itemSpacing + sizes[static_cast<size_t>(i)].width <= available + 1e-9) {
                used += itemSpacing + sizes[static_cast<size_t>(i)].width;
                height = std::max(height, sizes[static_cast<size_t>(i)].height);
                ++i;
            }
            int64_t n = i - first;
            bool full = i < count;
            double gap = itemSpacing;
            // In that example the widths sum to 290 - 20 = 270, so the gap becomes 30 / 2 = 15 and
            // the last item ends at 300. A lone item has no gaps to divide by and stays on the
            // left.
            if (full && n > 1) {
                double widths = used - itemSpacing * static_cast<double>(n - 1);
                gap = (available - widths) / static_cast<double>(n - 1);
            }
            if (!firstLine) y += lineSpacing;
            firstLine = false;
            double x = inset.left;
            for (int64_t k = first; k < i; ++k) {
                gfx::Size sz = sizes[static_cast<size_t>(k)];
                frames[static_cast<size_t>(k)] = {{x, y + (height - sz.height) / 2}, sz};
                x += sz.width + gap;
            }
            lines_.push_back({y, y + height, s, first, n});
            y += height;
        }
        y += inset.bottom;
        // Added for empty sections too, so the index into frames_ is the section number.
        frames_.push_back(std::move(frames));
    }
    // As wide as the view, even if an item reaches further.
    contentSize_ = {width, y};
}

std::vector<LayoutAttributes> FlowLayout::layoutAttributesForElementsInRect(const gfx::Rect& rect) const
{
    std::vector<LayoutAttributes> out;
    // The binary search relies on lines_ running downwards. A line ending at 100 is skipped for a
    // rectangle that starts at 100.
    auto it = std::partition_point(lines_.begin(), lines_.end(), [&](const Line& l) { return l.bottom <= rect.minY(); });
    for (; it != lines_.end() && it->top < rect.maxY(); ++it) {
        const auto& frames = frames_[static_cast<size_t>(it->section)];
        for (int64_t k = it->first; k < it->first + it->count; ++k) {
            const gfx::Rect& f = frames[static_cast<size_t>(k)];
            // A line may overlap the rectangle while some of its items do not, being shorter or
            // off to one side. Touching edges do not count as overlap.
            if (f.maxX() > rect.minX() && f.minX() < rect.maxX() && f.maxY() > rect.minY() && f.minY() < rect.maxY())
                out.push_back({{it->section, k}, f});
        }
    }
    return out;
}

std::optional<LayoutAttributes> FlowLayout::layoutAttributesForItem(const IndexPath& ip) const
{
    // Bounds are those of the last preparation, so an item added since then gives nullopt.
    if (ip.section < 0 || ip.section >= static_cast<int64_t>(frames_.size())) return std::nullopt;
    const auto& frames = frames_[static_cast<size_t>(ip.section)];
    if (ip.row < 0 || ip.row >= static_cast<int64_t>(frames.size())) return std::nullopt;
    return LayoutAttributes{ip, frames[static_cast<size_t>(ip.row)]};
}

}  // namespace ui
