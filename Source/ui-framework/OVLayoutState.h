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
#include <unordered_map>
#include <vector>

class OVLayoutGuideProvider;

class OVLayoutState : public fnd::Object {
public:
    // Make it with std::make_shared: its rects refer back to it.
    OVLayoutState(const std::shared_ptr<ui::View>& containerView, gfx::Size size);
    const char* className() const override { return "OVLayoutState"; }

    // The view's rect of this pass, made on first request; nullptr for no view.
    std::shared_ptr<OVLayoutRect> layoutRectForView(const std::shared_ptr<ui::View>& view);
    // The rect of the controller's top (bottom) layout-guide view, reset to that view's frame in
    // container coordinates at every request; nullptr when there is no guide.
    std::shared_ptr<OVLayoutRect> layoutRectForTopLayoutGuide(const OVLayoutGuideProvider* controller);
    std::shared_ptr<OVLayoutRect> layoutRectForBottomLayoutGuide(const OVLayoutGuideProvider* controller);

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
    std::shared_ptr<OVLayoutRect> guideRect(const std::shared_ptr<ui::View>& guide);

    std::unordered_map<const ui::View*, std::shared_ptr<OVLayoutRect>> viewToRect_;
    std::vector<OVLayoutRect*> order_;
    float containerWidth_, containerHeight_;
    std::shared_ptr<ui::View> containerView_;
    gfx::EdgeInsets cachedMargins_{-1, -1, -1, -1};
    float rightPadding_ = 0, bottomPadding_ = 0;
    std::weak_ptr<OVLayoutState> weakSelf_;
};
