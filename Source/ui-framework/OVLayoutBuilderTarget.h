#pragma once
// The views a builder chain lays out. Each attribute word starts a new property of them; the
// properties and assign actions run in the order they were made.

#include "Source/ui-framework/OVLayoutAction.h"

#include "Platform/UI/View.h"

#include <memory>
#include <vector>

class OVLayoutBuilderTargetProperty;

class OVLayoutBuilderTarget : public OVLayoutAction {
public:
    using Views = std::vector<std::shared_ptr<ui::View>>;
    explicit OVLayoutBuilderTarget(const Views& views);
    const char* className() const override { return "OVLayoutBuilderTarget"; }

    std::shared_ptr<OVLayoutBuilderTargetProperty> top();
    std::shared_ptr<OVLayoutBuilderTargetProperty> left();
    std::shared_ptr<OVLayoutBuilderTargetProperty> right();
    std::shared_ptr<OVLayoutBuilderTargetProperty> bottom();
    std::shared_ptr<OVLayoutBuilderTargetProperty> width();
    std::shared_ptr<OVLayoutBuilderTargetProperty> height();
    std::shared_ptr<OVLayoutBuilderTargetProperty> centerX();
    std::shared_ptr<OVLayoutBuilderTargetProperty> centerY();
    std::shared_ptr<OVLayoutBuilderTargetProperty> baseline();
    std::shared_ptr<OVLayoutBuilderTargetProperty> preferredMaxLayoutWidth();
    std::shared_ptr<OVLayoutBuilderTargetProperty> preferredMaxLayoutHeight();
    std::shared_ptr<OVLayoutBuilderTargetProperty> propertyForAttribute(int32_t attribute);

    // Every target view's rect takes over the source view's rect.
    void assignLayoutFromView(const std::shared_ptr<ui::View>& view);
    // Left and right (top and bottom; all four: left, top, right, bottom) equal the container's.
    void stretchToContainerHorizontally();
    void stretchToContainerVertically();
    void stretchToContainer();

    void perform(OVLayoutState& state) override;

private:
    std::vector<std::weak_ptr<ui::View>> views_;
    std::vector<std::shared_ptr<OVLayoutAction>> properties_;
    OVLayoutAction* first_ = nullptr;  // properties_.front(): most targets have just one
};
