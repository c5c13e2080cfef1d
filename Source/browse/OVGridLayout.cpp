/*
 * Computes where the items of the browse grid lie and answers the collection view from the result.
 * prepareLayout walks the sections from top to bottom and stores a frame for each item and a
 * record for each line; the content size and both attribute queries only read these until the next
 * preparation. Each preparation also decides own_, and without a grid or a view those queries go
 * to the plain flow layout.
 */
#include "Source/browse/OVGridLayout.h"

#include "Platform/UI/CollectionView.h"
#include "Source/browse/OVBrowseControllerGrid.h"

#include <algorithm>
#include <cmath>

bool OVGridLayout::shouldInvalidateLayoutForBoundsChange(const gfx::Rect& newBounds) const
{
    // Only the size counts. Scrolling moves the origin, so it ends here with the frames kept.
    if (newBounds.size.width == previousBounds_.size.width && newBounds.size.height == previousBounds_.size.height)
        return false;
    previousBounds_ = newBounds;
    return true;
}

void OVGridLayout::invalidateLayoutWithContext(const InvalidationContext& context)
{
    // The passed context is const, so a copy carries the flag that makes the flow layout ask for
    // its metrics again.
    InvalidationContext withMetrics = context;
    withMetrics.invalidateDelegateMetrics = true;
    ui::FlowLayout::invalidateLayoutWithContext(withMetrics);
}

void OVGridLayout::prepareLayout()
{
    auto grid = controller();
    ui::CollectionView* view = collectionView();
    own_ = grid && view;
    if (!own_) {
        ui::FlowLayout::prepareLayout();
        return;
    }
    // Cleared but kept: a new preparation reuses the storage of the last one.
    lines_.clear();
    const double width = view->bounds().size.width;
    double y = 0;
    const int64_t sections = view->numberOfSections();
    frames_.resize(size_t(std::max<int64_t>(0, sections)));
    for (int64_t s = 0; s < sections; ++s) {
        gfx::EdgeInsets inset = grid->insetForSection(*view, *this, s).value_or(sectionInset());
        const double lineSpacing = minimumLineSpacing();
        const double itemSpacing = grid->minimumInteritemSpacingForSection(*view, *this, s).value_or(minimumInteritemSpacing());
        const int64_t count = view->numberOfItemsInSection(s);
        auto& frames = frames_[size_t(s)];
        frames.resize(size_t(std::max<int64_t>(0, count)));
        // y runs on through all sections, and an empty section still adds its top and bottom
        // insets.
        y += inset.top;
        if (count > 0) {
            // Item 0 answers for the whole section, which is why the count must be above zero
            // here.
            const gfx::Size size = grid->sizeForItem(*view, *this, {s, 0}).value_or(itemSize());
            const double available = std::max(0.0, width - inset.left - inset.right);
            // As the flow layout fills a line: the first item always, then each that still fits.
            // A short section still counts the columns a full line would have.
            // Items that take no room at all share one line.
            int64_t perLine = count;
            // With 300 available, items 90 wide and a spacing of 10, (300 - 90) / 100 = 2.1 gives
            // 1 + 2 = 3 items, and the gap grows to (300 - 270) / 2 = 15. The 1e-9 keeps an exact
            // fit from being lost to rounding. The lower clamp leaves one item on a line that is
            // too narrow even for it.
            const double step = itemSpacing + size.width;
            if (step > 0)
                perLine = 1 + int64_t(std::clamp(std::floor((available - size.width + 1e-9) / step), 0.0, 1e6));
            // Every line is spaced as a full one: a short last line keeps the columns above it,
            // from the left.
            const double gap = perLine > 1 ? (available - size.width * double(perLine)) / double(perLine - 1) : itemSpacing;
            for (int64_t first = 0; first < count; first += perLine) {
                const int64_t n = std::min(perLine, count - first);
                if (first > 0) y += lineSpacing;
                double x = inset.left;
                for (int64_t k = first; k < first + n; ++k) {
                    frames[size_t(k)] = {{x, y}, size};
                    x += size.width + gap;
                }
                // Lines are added from top to bottom, the order that the search in
                // layoutAttributesForElementsInRect relies on.
                lines_.push_back({y, y + size.height, s, first, n});
                y += size.height;
            }
        }
        y += inset.bottom;
    }
    contentSize_ = {width, y};
}

gfx::Size OVGridLayout::collectionViewContentSize() const
{
    return own_ ? contentSize_ : ui::FlowLayout::collectionViewContentSize();
}

std::vector<ui::LayoutAttributes> OVGridLayout::layoutAttributesForElementsInRect(const gfx::Rect& rect) const
{
    if (!own_) return ui::FlowLayout::layoutAttributesForElementsInRect(rect);
    std::vector<ui::LayoutAttributes> out;
    // Binary search for the first line that reaches into the rectangle. Touching is not enough:
    // for a rectangle starting at y 50, a line from 0 to 50 is skipped.
    auto it = std::partition_point(lines_.begin(), lines_.end(), [&](const Line& l) { return l.bottom <= rect.minY(); });
    for (; it != lines_.end() && it->top < rect.maxY(); ++it) {
        const auto& frames = frames_[size_t(it->section)];
        for (int64_t k = it->first; k < it->first + it->count; ++k) {
            const gfx::Rect& f = frames[size_t(k)];
            if (f.maxX() > rect.minX() && f.minX() < rect.maxX() && f.maxY() > rect.minY() && f.minY() < rect.maxY())
                out.push_back({{it->section, k}, f});
        }
    }
    return out;
}

std::optional<ui::LayoutAttributes> OVGridLayout::layoutAttributesForItem(const ui::IndexPath& indexPath) const
{
    if (!own_) return ui::FlowLayout::layoutAttributesForItem(indexPath);
    // An index path outside the last preparation gets no attributes instead of reading past the
    // stored frames.
    if (indexPath.section < 0 || indexPath.section >= int64_t(frames_.size())) return std::nullopt;
    const auto& frames = frames_[size_t(indexPath.section)];
    if (indexPath.row < 0 || indexPath.row >= int64_t(frames.size())) return std::nullopt;
    return ui::LayoutAttributes{indexPath, frames[size_t(indexPath.row)]};
}
