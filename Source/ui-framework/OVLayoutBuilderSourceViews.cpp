/*
 * Remembers a group of views until the chain says how to combine them, then passes them on to a
 * source view with that function.
 */
#include "Source/ui-framework/OVLayoutBuilderSourceViews.h"

#include "Source/ui-framework/OVLayoutBuilderSourceView.h"

OVLayoutBuilderSourceViews::OVLayoutBuilderSourceViews(const Views& views,
                                                       const std::shared_ptr<OVLayoutBuilderTargetProperty>& property)
    : assignableProperty_(property)
{
    views_.assign(views.begin(), views.end());
}

// Views gone by now are dropped. If none is left the source has nothing to count and its value is
// unset.
std::shared_ptr<OVLayoutBuilderSourceView> OVLayoutBuilderSourceViews::make(int32_t function)
{
    Views live;
    for (const auto& w : views_) {
        if (auto v = w.lock()) live.push_back(std::move(v));
    }
    // The property may be gone too; the new source then registers no modifier.
    return std::make_shared<OVLayoutBuilderSourceView>(live, function, assignableProperty_.lock());
}

std::shared_ptr<OVLayoutBuilderSourceView> OVLayoutBuilderSourceViews::min()
{
    return make(OVLayoutBuilderSourceView::Minimum);
}
std::shared_ptr<OVLayoutBuilderSourceView> OVLayoutBuilderSourceViews::max()
{
    return make(OVLayoutBuilderSourceView::Maximum);
}
std::shared_ptr<OVLayoutBuilderSourceView> OVLayoutBuilderSourceViews::avg()
{
    return make(OVLayoutBuilderSourceView::Average);
}
