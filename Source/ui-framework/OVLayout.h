#pragma once
// A reusable description of how a container places its subviews: the layout actions run in
// every pass and end in frames; the content-size actions run when the content must be measured
// with one dimension fixed or both open (−1).

#include "Source/ui-framework/OVLayoutActionList.h"

#include "Platform/Foundation/Object.h"
#include "Platform/Graphics/Geometry.h"
#include "Platform/UI/View.h"

#include <cstdint>
#include <memory>
#include <vector>

class OVLayoutState;

// The superviews-first order of the views a layout placed last, with what it was found for.
struct OVLayoutOrderCache {
    uint64_t generation = ~uint64_t{0};
    std::vector<const ui::View*> views, superviews;
    std::vector<size_t> order;  // empty: the given order
};

class OVLayout : public fnd::Object {
public:
    using Views = std::vector<std::shared_ptr<ui::View>>;

    OVLayout();
    const char* className() const override { return "OVLayout"; }

    const std::shared_ptr<OVLayoutActionList>& layoutActions() const { return layoutActions_; }
    const std::shared_ptr<OVLayoutActionList>& contentSizeActions() const { return contentSizeActions_; }
    // When not empty, only these views get frames.
    const Views& restrictToViews() const { return restrictToViews_; }
    void setRestrictToViews(Views views) { restrictToViews_ = std::move(views); }
    // These views never get frames.
    const Views& ignoreViews() const { return ignoreViews_; }
    void setIgnoreViews(Views views) { ignoreViews_ = std::move(views); }

    // Runs the layout actions against a fresh state and applies every complete rect as a frame,
    // superviews before their subviews. An action that raises is logged and skipped.
    void performLayoutInContainerView(const std::shared_ptr<ui::View>& container);
    // The content's size, rounded to even whole numbers; −1 in `size` marks an open dimension.
    gfx::Size calculateContentSizeForContainer(const std::shared_ptr<ui::View>& container, gfx::Size size);
    gfx::Size calculateContentSizeForContainerView(const std::shared_ptr<ui::View>& container);
    float calculateContentWidthForHeight(float height, const std::shared_ptr<ui::View>& container);
    float calculateContentHeightForWidth(float width, const std::shared_ptr<ui::View>& container);

    // Runs the actions of a list against a state, logging and skipping one that raises
    // (`caller` names the operation in the log line).
    static void runActions(const OVLayoutActionList& list, OVLayoutState& state, const char* caller);

private:
    bool isFiltered(const ui::View* view) const;

    std::shared_ptr<OVLayoutActionList> layoutActions_;
    std::shared_ptr<OVLayoutActionList> contentSizeActions_;
    Views restrictToViews_;
    Views ignoreViews_;
    size_t lastRectCount_ = 0;
    OVLayoutOrderCache lastOrder_;
};
