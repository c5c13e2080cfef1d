#pragma once
// Where a collection view's items go. A layout is prepared once per invalidation and then
// answers the content size and the frames of items in a rectangle. `ui::FlowLayout` fills lines
// from left to right. Main-thread only.

#include "Platform/Foundation/Object.h"
#include "Platform/Graphics/Geometry.h"
#include "Platform/UI/IndexPath.h"

#include <optional>
#include <vector>

namespace ui {

class CollectionView;

struct LayoutAttributes {
    IndexPath indexPath;
    gfx::Rect frame;
};

class CollectionViewLayout : public fnd::Object {
public:
    struct InvalidationContext {
        bool invalidateEverything = false;
        bool invalidateDataSourceCounts = false;
        bool invalidateDelegateMetrics = false;
    };

    const char* className() const override { return "CollectionViewLayout"; }
    CollectionView* collectionView() const { return collectionView_; }

    // Called before the first question after an invalidation.
    virtual void prepareLayout() {}
    virtual gfx::Size collectionViewContentSize() const = 0;
    // In item order.
    virtual std::vector<LayoutAttributes> layoutAttributesForElementsInRect(const gfx::Rect& rect) const = 0;
    virtual std::optional<LayoutAttributes> layoutAttributesForItem(const IndexPath& indexPath) const = 0;
    // Whether these bounds need a new layout (by default when the width differs from the width
    // the layout was last prepared for).
    virtual bool shouldInvalidateLayoutForBoundsChange(const gfx::Rect& newBounds) const;

    void invalidateLayout();
    virtual void invalidateLayoutWithContext(const InvalidationContext& context);
    bool needsPrepare() const { return needsPrepare_; }
    void prepareIfNeeded();

private:
    friend class CollectionView;
    CollectionView* collectionView_ = nullptr;  // the view owns its layout
    bool needsPrepare_ = true;
    double preparedWidth_ = -1;
};

class FlowLayout : public CollectionViewLayout {
public:
    const char* className() const override { return "FlowLayout"; }

    gfx::Size itemSize() const { return itemSize_; }
    void setItemSize(gfx::Size s);
    double minimumLineSpacing() const { return minimumLineSpacing_; }
    void setMinimumLineSpacing(double v);
    double minimumInteritemSpacing() const { return minimumInteritemSpacing_; }
    void setMinimumInteritemSpacing(double v);
    const gfx::EdgeInsets& sectionInset() const { return sectionInset_; }
    void setSectionInset(const gfx::EdgeInsets& insets);

    void prepareLayout() override;
    gfx::Size collectionViewContentSize() const override { return contentSize_; }
    std::vector<LayoutAttributes> layoutAttributesForElementsInRect(const gfx::Rect& rect) const override;
    std::optional<LayoutAttributes> layoutAttributesForItem(const IndexPath& indexPath) const override;

private:
    struct Line {
        double top = 0, bottom = 0;
        int64_t section = 0, first = 0, count = 0;  // items [first, first + count) of the section
    };
    gfx::Size itemSize_{50, 50};
    double minimumLineSpacing_ = 10;
    double minimumInteritemSpacing_ = 10;
    gfx::EdgeInsets sectionInset_;
    gfx::Size contentSize_;
    std::vector<std::vector<gfx::Rect>> frames_;  // per section, per item
    std::vector<Line> lines_;                     // top to bottom
};

}  // namespace ui
