/*
 * An intermediate step of a chain: it has no attribute words itself, and min, max or avg gives the
 * source view that has them.
 */
#pragma once
// Several views as a builder source: choose how they combine before naming the attribute.

#include "Platform/Foundation/Object.h"
#include "Platform/UI/View.h"

#include <memory>
#include <vector>

class OVLayoutBuilderSourceView;
class OVLayoutBuilderTargetProperty;

class OVLayoutBuilderSourceViews : public fnd::Object {
public:
    using Views = std::vector<std::shared_ptr<ui::View>>;
    OVLayoutBuilderSourceViews(const Views& views, const std::shared_ptr<OVLayoutBuilderTargetProperty>& property);
    const char* className() const override { return "OVLayoutBuilderSourceViews"; }

    std::shared_ptr<OVLayoutBuilderSourceView> min();
    std::shared_ptr<OVLayoutBuilderSourceView> max();
    std::shared_ptr<OVLayoutBuilderSourceView> avg();

private:
    // Makes a new source view on each call, from the views still alive at that moment.
    std::shared_ptr<OVLayoutBuilderSourceView> make(int32_t function);

    // Weak, like the property below, so a half-written chain keeps neither alive.
    std::vector<std::weak_ptr<ui::View>> views_;
    std::weak_ptr<OVLayoutBuilderTargetProperty> assignableProperty_;
};
