#pragma once
// The views a builder chain lays out. Each attribute word starts a new property of them; the
// properties and assign actions run in the order they were made.

#include "Source/ui-framework/OVLayoutAction.h"
#include "Source/ui-framework/OVLayoutRect.h"

#include "Platform/UI/View.h"

#include <memory>
#include <vector>

class OVLayoutBuilderTargetProperty;

class OVLayoutBuilderTarget : public OVLayoutAction {
public:
    using Views = std::vector<std::shared_ptr<ui::View>>;
    explicit OVLayoutBuilderTarget(const Views& views);
    const char* className() const override { return "OVLayoutBuilderTarget"; }

#define OV_DECLARE_WORD(word, attribute) std::shared_ptr<OVLayoutBuilderTargetProperty> word();
    OV_LAYOUT_BUILDER_WORDS(OV_DECLARE_WORD)
    OV_DECLARE_WORD(preferredMaxLayoutWidth, OVLayoutAttributePreferredMaxLayoutWidth)
    OV_DECLARE_WORD(preferredMaxLayoutHeight, OVLayoutAttributePreferredMaxLayoutHeight)
#undef OV_DECLARE_WORD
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
