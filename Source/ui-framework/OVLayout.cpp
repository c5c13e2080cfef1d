#include "Source/ui-framework/OVLayout.h"

#include "Source/ui-framework/OVLayoutException.h"
#include "Source/ui-framework/OVLayoutState.h"

#include "Source/core/OVSetUpLogging.h"

#include "Platform/UI/Screen.h"
#include "Platform/UI/ScrollView.h"

#include <cassert>
#include <cmath>
#include <cstdio>

namespace {
constexpr const char* kPerformName = "-[OVLayout performLayoutInContainerView:]";
constexpr const char* kContentSizeName = "-[OVLayout calculateContentSizeForContainer:size:]";

std::string describe(const ui::View& view)
{
    gfx::Rect f = view.frame();
    char buf[160];
    std::snprintf(buf, sizeof buf, "<%s: %p; frame = (%g %g; %g %g)>", view.className(), static_cast<const void*>(&view),
                  f.origin.x, f.origin.y, f.size.width, f.size.height);
    return buf;
}

bool contains(const OVLayout::Views& views, const ui::View* view)
{
    for (const auto& v : views) {
        if (v.get() == view) return true;
    }
    return false;
}

struct ViewAndRect {
    std::shared_ptr<ui::View> view;
    OVLayoutRect* rect;
    std::shared_ptr<ui::View> superview;
};

// Superviews before their subviews. Each view goes before the first listed view inside it; when
// no listed view has another listed view above it (the common case), that is the given order.
// The order found is kept for the next pass over the same views with the same superviews while
// no view has joined or left a superview anywhere.
std::vector<ViewAndRect> ancestorsFirst(std::vector<ViewAndRect> views, const OVLayoutState& state, OVLayoutOrderCache& cache)
{
    bool same = cache.generation == ui::View::hierarchyGeneration() && cache.views.size() == views.size();
    for (size_t i = 0; i < views.size(); ++i) {
        auto& v = views[i];
        v.superview = v.view->superview();
        same = same && cache.views[i] == v.view.get() && cache.superviews[i] == v.superview.get();
    }
    if (!same) {
        cache.generation = ui::View::hierarchyGeneration();
        cache.views.clear();
        cache.superviews.clear();
        for (const auto& v : views) {
            cache.views.push_back(v.view.get());
            cache.superviews.push_back(v.superview.get());
        }
        cache.order.clear();
        // Any view with a rect above another one sends us down the exact path (the rect table
        // holds every listed view, and perhaps some filtered out). The container and the views
        // above it are looked at once: a rect there lies above every view inside the container,
        // so each view's own walk stops at the container.
        const std::shared_ptr<ui::View>& container = state.containerView();
        bool nested = false;
        for (auto p = container; p && !nested; p = p->superview()) nested = state.hasRectForView(p.get());
        for (size_t i = 0; i < views.size() && !nested; ++i)
            for (auto p = views[i].superview; p && p != container && !nested; p = p->superview())
                nested = state.hasRectForView(p.get());
        if (nested) {
            for (size_t i = 0; i < views.size(); ++i) {
                auto at = cache.order.end();
                for (auto it = cache.order.begin(); it != cache.order.end(); ++it) {
                    if (OVLayoutState::viewIsInHierarchyOfView(views[*it].view.get(), views[i].view.get())) {
                        at = it;
                        break;
                    }
                }
                cache.order.insert(at, i);
            }
        }
    }
    if (cache.order.empty()) return views;
    std::vector<ViewAndRect> ordered;
    ordered.reserve(views.size());
    for (size_t i : cache.order) ordered.push_back(std::move(views[i]));
    return ordered;
}

float roundEvenUp(float value)
{
    float r = std::round(value);
    if (std::fmod(r, 2.0f) != 0) r += 1;
    return r;
}
}  // namespace

OVLayout::OVLayout()
    : layoutActions_(std::make_shared<OVLayoutActionList>()), contentSizeActions_(std::make_shared<OVLayoutActionList>())
{
}

void OVLayout::runActions(const OVLayoutActionList& list, OVLayoutState& state, const char* caller)
{
    for (const auto& action : list.actions()) {
        try {
            action->perform(state);
        } catch (const OVLayoutException& e) {
            // A layout that cannot be measured now (hidden or empty reference views) only loses
            // this action; a layout written wrongly is a programming error and stays loud.
            OVLogPadded(caller, std::string(OVLayoutException::name()) + ": " + e.reason() + " Skipping the action.",
                        false);
            assert(!e.isSetUpError() && "wrong layout set-up");
        }
    }
}

bool OVLayout::isFiltered(const ui::View* view) const
{
    if (!restrictToViews_.empty() && !contains(restrictToViews_, view)) return true;
    return contains(ignoreViews_, view);
}

void OVLayout::performLayoutInContainerView(const std::shared_ptr<ui::View>& container)
{
    gfx::Size size = container ? container->bounds().size : gfx::Size{};
    auto state = std::make_shared<OVLayoutState>(container, size);
    state->reserve(lastRectCount_);
    runActions(*layoutActions_, *state, kPerformName);
    lastRectCount_ = state->rectCount();

    std::vector<ViewAndRect> views;
    {
        auto all = state->allViewsWithRects();
        views.reserve(all.size());
        for (auto& [view, rect] : all) {
            if (!isFiltered(view.get())) views.push_back({std::move(view), rect, nullptr});
        }
    }
    views = ancestorsFirst(std::move(views), *state, lastOrder_);

    // Most views sit right in the container; remember the last superview's kind.
    const ui::View* lastSuperview = nullptr;
    const ui::ScrollView* lastScroll = nullptr;
    const double scale = ui::Screen::main().scale();
    // The container-to-superview conversion of the last superview met, kept until a frame
    // changes (the frames set here move the superviews of later views); walking both views up
    // to the root for every view was most of a pass that moves nothing.
    const ui::View* convertedSuperview = nullptr;
    gfx::AffineTransform toSuperview;
    for (const auto& [view, rect, superview] : views) {
        if (isFiltered(view.get())) continue;
        if (!rect->valid()) {
            OVLogPadded(kPerformName, "PerformLayout: OVLayoutRect for view " + describe(*view) + " is incomplete. Ignoring",
                        false);
            continue;
        }
        gfx::Rect frame = view->frameForAlignmentRect(rect->buildAlignmentRect(scale));
        if (!superview) {
            frame = {};
        } else if (superview != container) {
            if (superview.get() != convertedSuperview) {
                toSuperview = superview->transformFromView(container.get());
                convertedSuperview = superview.get();
            }
            frame = toSuperview.apply(frame);
        }
        if (superview.get() != lastSuperview) {
            lastSuperview = superview.get();
            lastScroll = dynamic_cast<const ui::ScrollView*>(lastSuperview);
        }
        if (lastScroll) {
            gfx::Point offset = lastScroll->contentOffset();
            frame.origin.x -= offset.x;
            frame.origin.y -= offset.y;
        }
        if (view->transform().isIdentity()) {
            if (view->frame() != frame) {
                view->setFrame(frame);
                convertedSuperview = nullptr;
            }
        } else {
            view->setCenter({frame.midX(), frame.midY()});
            view->setBounds(gfx::Rect(0, 0, frame.size.width, frame.size.height));
            convertedSuperview = nullptr;
        }
    }
}

gfx::Size OVLayout::calculateContentSizeForContainer(const std::shared_ptr<ui::View>& container, gfx::Size size)
{
    auto state = std::make_shared<OVLayoutState>(container, size);
    runActions(*contentSizeActions_, *state, kContentSizeName);
    constexpr float U = OVLayoutRect::kUnset;
    float minLeft = U, minTop = U, maxRight = 0, maxBottom = 0;
    bool anyValid = false;
    for (const auto& view : state->allViews()) {
        auto rect = state->layoutRectForView(view);
        if (!rect->valid()) {
            OVLogPadded(kContentSizeName,
                        "CalculateContentSize: OVLayoutRect for view " + describe(*view) + " is incomplete. Ignoring",
                        false);
            continue;
        }
        anyValid = true;
        minLeft = std::min(minLeft, rect->left());
        minTop = std::min(minTop, rect->top());
        maxRight = std::max(maxRight, rect->right());
        maxBottom = std::max(maxBottom, rect->bottom());
    }
    float width = maxRight, height = maxBottom;
    if (state->rightPadding() != U) width += state->rightPadding();
    else if (anyValid) width += minLeft;
    if (state->bottomPadding() != U) height += state->bottomPadding();
    else if (anyValid) height += minTop;
    return {roundEvenUp(width), roundEvenUp(height)};
}

gfx::Size OVLayout::calculateContentSizeForContainerView(const std::shared_ptr<ui::View>& container)
{
    return calculateContentSizeForContainer(container, {-1, -1});
}

float OVLayout::calculateContentWidthForHeight(float height, const std::shared_ptr<ui::View>& container)
{
    return static_cast<float>(calculateContentSizeForContainer(container, {-1, height}).width);
}

float OVLayout::calculateContentHeightForWidth(float width, const std::shared_ptr<ui::View>& container)
{
    return static_cast<float>(calculateContentSizeForContainer(container, {width, -1}).height);
}
