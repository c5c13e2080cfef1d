#pragma once
// Everything one layout pass (or one measurement) knows: the container, its size (−1 for an
// open dimension while content is measured), one rect per view in the order the views were
// first asked for, the container's margins and the paddings content measuring adds.

#include "Source/ui-framework/OVLayoutRect.h"

#include "Platform/Foundation/Object.h"
#include "Platform/Graphics/Geometry.h"
#include "Platform/UI/View.h"

#include <memory>
#include <string>
#include <vector>

class OVViewController;

class OVLayoutState : public fnd::Object {
public:
    // Make it with std::make_shared: its rects refer back to it.
    OVLayoutState(const std::shared_ptr<ui::View>& containerView, gfx::Size size);
    const char* className() const override { return "OVLayoutState"; }

    // The view's rect of this pass, made on first request; nullptr for no view.
    std::shared_ptr<OVLayoutRect> layoutRectForView(const std::shared_ptr<ui::View>& view);
    // The same without sharing ownership: the state keeps the rect for as long as it lives.
    OVLayoutRect* rectForView(const std::shared_ptr<ui::View>& view);
    // The same for a weakly held view (`raw` is its address); nullptr when it has gone away.
    OVLayoutRect* rectForView(const std::weak_ptr<ui::View>& view, const ui::View* raw);
    // Whether the view has a rect in this pass.
    bool hasRectForView(const ui::View* view) const;
    // Room for this many rects (a layout passes on the count of its previous pass).
    void reserve(size_t count);
    size_t rectCount() const { return order_.size(); }
    // The rect of the controller's top (bottom) layout-guide view, reset to that view's frame in
    // container coordinates at every request; nullptr when there is no guide.
    std::shared_ptr<OVLayoutRect> layoutRectForTopLayoutGuide(OVViewController* controller);
    std::shared_ptr<OVLayoutRect> layoutRectForBottomLayoutGuide(OVViewController* controller);

    gfx::Size containerSize() const { return {containerWidth_, containerHeight_}; }
    float containerWidth() const { return containerWidth_; }
    float containerHeight() const { return containerHeight_; }
    const std::shared_ptr<ui::View>& containerView() const { return containerView_; }

    // The insets of the nearest margin provider at or above the container that fall inside the
    // container; computed once per state.
    gfx::EdgeInsets containerMargins();
    // Moves a margin rectangle with the content of a table cell (or header, footer) it lies in.
    gfx::Rect adjustLayoutProviderRectForTableView(gfx::Rect rect) const;

    // The live views that have a rect, in the order their rects were made.
    std::vector<std::shared_ptr<ui::View>> allViews() const;
    // The same views with their rects.
    std::vector<std::pair<std::shared_ptr<ui::View>, OVLayoutRect*>> allViewsWithRects() const;
    // Whether b is a proper ancestor of a.
    static bool viewIsInHierarchyOfView(const ui::View* a, const ui::View* b);
    // adjustOffsetBy on the rect of every view of this pass inside `view`.
    void offsetChildrenOfView(const ui::View* view, gfx::Point delta);

    float rightPadding() const { return rightPadding_; }
    void setRightPadding(float v) { rightPadding_ = v; }
    float bottomPadding() const { return bottomPadding_; }
    void setBottomPadding(float v) { bottomPadding_ = v; }
    // By key: "rightPadding" and "bottomPadding"; other keys read as unset and write nothing.
    float valueForKey(const std::string& key) const;
    void setValueForKey(float value, const std::string& key);

private:
    // The table's entry for the address (an empty entry with that key when there is none).
    struct Entry {
        const ui::View* key = nullptr;
        std::shared_ptr<OVLayoutRect> rect;
    };
    Entry& entryFor(const ui::View* key);
    const Entry* findEntry(const ui::View* key) const;
    void grow();
    template <class WeakOrShared>
    std::shared_ptr<OVLayoutRect>& slotForView(const WeakOrShared& view, const ui::View* raw);
    std::shared_ptr<OVLayoutRect> guideRect(const std::shared_ptr<ui::View>& guide);

    // Open addressing keyed by the view's address (weak keys: an entry whose view went away is
    // replaced when a new view takes the address); a power-of-two size, at most half full.
    std::vector<Entry> viewToRect_;
    std::vector<OVLayoutRect*> order_;
    // Consecutive actions mostly ask for the same view.
    Entry* last_ = nullptr;
    float containerWidth_, containerHeight_;
    std::shared_ptr<ui::View> containerView_;
    gfx::EdgeInsets cachedMargins_{-1, -1, -1, -1};
    float rightPadding_ = 0, bottomPadding_ = 0;
    std::weak_ptr<OVLayoutState> weakSelf_;
    // Rects are made in blocks (one allocation for many); each rect's owner keeps its block.
    struct RectBlock;
    std::shared_ptr<RectBlock> block_;
    std::shared_ptr<OVLayoutRect> makeRect(const std::weak_ptr<ui::View>& view);
};
