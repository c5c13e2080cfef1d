/*
 * Collects child actions while a chain is written and runs them later, in that order, on one
 * state. Each attribute word adds a property that shares the same target views, so later
 * properties see the rects as earlier ones left them.
 */
#include "Source/ui-framework/OVLayoutBuilderTarget.h"

#include "Source/ui-framework/OVLayoutBuilderAssignAction.h"
#include "Source/ui-framework/OVLayoutBuilderSourceContainer.h"
#include "Source/ui-framework/OVLayoutBuilderTargetProperty.h"

OVLayoutBuilderTarget::OVLayoutBuilderTarget(const Views& views) { views_.assign(views.begin(), views.end()); }

std::shared_ptr<OVLayoutBuilderTargetProperty> OVLayoutBuilderTarget::propertyForAttribute(int32_t attribute)
{
    auto p = std::make_shared<OVLayoutBuilderTargetProperty>(views_, attribute);
    properties_.push_back(p);
    // Points at the action object, not into the vector, so growth of the vector does not
    // invalidate it.
    first_ = properties_.front().get();
    return p;
}

#define OV_DEFINE_WORD(word, attribute) \
    std::shared_ptr<OVLayoutBuilderTargetProperty> OVLayoutBuilderTarget::word() { return propertyForAttribute(attribute); }
OV_LAYOUT_BUILDER_WORDS(OV_DEFINE_WORD)
OV_DEFINE_WORD(preferredMaxLayoutWidth, OVLayoutAttributePreferredMaxLayoutWidth)
OV_DEFINE_WORD(preferredMaxLayoutHeight, OVLayoutAttributePreferredMaxLayoutHeight)
#undef OV_DEFINE_WORD

void OVLayoutBuilderTarget::assignLayoutFromView(const std::shared_ptr<ui::View>& view)
{
    // Takes its turn among the properties: words written after it can adjust the copied rect,
    // words before it may be overwritten.
    properties_.push_back(std::make_shared<OVLayoutBuilderAssignAction>(views_, view));
    first_ = properties_.front().get();
}

void OVLayoutBuilderTarget::stretchToContainerHorizontally()
{
    // The property outlives this statement because properties_ owns it; the container object holds
    // it only weakly.
    left()->equals()->container()->left();
    right()->equals()->container()->right();
}

void OVLayoutBuilderTarget::stretchToContainerVertically()
{
    top()->equals()->container()->top();
    bottom()->equals()->container()->bottom();
}

void OVLayoutBuilderTarget::stretchToContainer()
{
    left()->equals()->container()->left();
    top()->equals()->container()->top();
    right()->equals()->container()->right();
    bottom()->equals()->container()->bottom();
}

void OVLayoutBuilderTarget::perform(OVLayoutState& state)
{
    // The usual single child is run without walking the vector, with the same result.
    if (properties_.size() == 1) {
        first_->perform(state);
        return;
    }
    for (const auto& p : properties_) p->perform(state);
}
