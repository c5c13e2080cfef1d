#include "Source/ui-framework/OVLayoutBuilderTarget.h"

#include "Source/ui-framework/OVLayoutBuilderAssignAction.h"
#include "Source/ui-framework/OVLayoutBuilderSourceContainer.h"
#include "Source/ui-framework/OVLayoutBuilderTargetProperty.h"
#include "Source/ui-framework/OVLayoutRect.h"

OVLayoutBuilderTarget::OVLayoutBuilderTarget(const Views& views) { views_.assign(views.begin(), views.end()); }

std::shared_ptr<OVLayoutBuilderTargetProperty> OVLayoutBuilderTarget::propertyForAttribute(int32_t attribute)
{
    auto p = std::make_shared<OVLayoutBuilderTargetProperty>(views_, attribute);
    properties_.push_back(p);
    first_ = properties_.front().get();
    return p;
}

std::shared_ptr<OVLayoutBuilderTargetProperty> OVLayoutBuilderTarget::top()
{
    return propertyForAttribute(OVLayoutAttributeTop);
}
std::shared_ptr<OVLayoutBuilderTargetProperty> OVLayoutBuilderTarget::left()
{
    return propertyForAttribute(OVLayoutAttributeLeft);
}
std::shared_ptr<OVLayoutBuilderTargetProperty> OVLayoutBuilderTarget::right()
{
    return propertyForAttribute(OVLayoutAttributeRight);
}
std::shared_ptr<OVLayoutBuilderTargetProperty> OVLayoutBuilderTarget::bottom()
{
    return propertyForAttribute(OVLayoutAttributeBottom);
}
std::shared_ptr<OVLayoutBuilderTargetProperty> OVLayoutBuilderTarget::width()
{
    return propertyForAttribute(OVLayoutAttributeWidth);
}
std::shared_ptr<OVLayoutBuilderTargetProperty> OVLayoutBuilderTarget::height()
{
    return propertyForAttribute(OVLayoutAttributeHeight);
}
std::shared_ptr<OVLayoutBuilderTargetProperty> OVLayoutBuilderTarget::centerX()
{
    return propertyForAttribute(OVLayoutAttributeCenterX);
}
std::shared_ptr<OVLayoutBuilderTargetProperty> OVLayoutBuilderTarget::centerY()
{
    return propertyForAttribute(OVLayoutAttributeCenterY);
}
std::shared_ptr<OVLayoutBuilderTargetProperty> OVLayoutBuilderTarget::baseline()
{
    return propertyForAttribute(OVLayoutAttributeBaseline);
}
std::shared_ptr<OVLayoutBuilderTargetProperty> OVLayoutBuilderTarget::preferredMaxLayoutWidth()
{
    return propertyForAttribute(OVLayoutAttributePreferredMaxLayoutWidth);
}
std::shared_ptr<OVLayoutBuilderTargetProperty> OVLayoutBuilderTarget::preferredMaxLayoutHeight()
{
    return propertyForAttribute(OVLayoutAttributePreferredMaxLayoutHeight);
}

void OVLayoutBuilderTarget::assignLayoutFromView(const std::shared_ptr<ui::View>& view)
{
    properties_.push_back(std::make_shared<OVLayoutBuilderAssignAction>(views_, view));
    first_ = properties_.front().get();
}

void OVLayoutBuilderTarget::stretchToContainerHorizontally()
{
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
    if (properties_.size() == 1) {
        first_->perform(state);
        return;
    }
    for (const auto& p : properties_) p->perform(state);
}
