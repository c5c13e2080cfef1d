/*
 * Queues arithmetic on a builder target without computing anything at the call. Each word wraps
 * its number in a small function, which apply hands to the property as a modifier to run during
 * layout, in chain order: with a value of 10, times(2) then plus(8) gives 28.
 */
#include "Source/ui-framework/OVLayoutBuilderValue.h"

#include "Source/ui-framework/OVLayoutBuilderTargetProperty.h"
#include "Source/ui-framework/OVLayoutRect.h"

OVLayoutBuilderValue::OVLayoutBuilderValue(const std::shared_ptr<OVLayoutBuilderTargetProperty>& property)
    : assignableProperty_(property)
{
}

template <class Op>
std::shared_ptr<OVLayoutBuilderValue> OVLayoutBuilderValue::apply(Op op)
{
    // A property that is already gone gets no modifier, but the chain still works. The lambda
    // copies op because it runs long after this call has returned.
    if (auto p = assignableProperty_.lock()) {
        p->registerModifier([op](OVLayoutBuilderTargetProperty& prop) {
            float v = prop.propertyValue();
            if (v != OVLayoutRect::kUnset) prop.setPropertyValue(op(v));
        });
    }
    return sharedAs<OVLayoutBuilderValue>();
}

std::shared_ptr<OVLayoutBuilderValue> OVLayoutBuilderValue::plus(float n)
{
    return apply([n](float v) { return v + n; });
}
std::shared_ptr<OVLayoutBuilderValue> OVLayoutBuilderValue::minus(float n)
{
    return apply([n](float v) { return v - n; });
}
std::shared_ptr<OVLayoutBuilderValue> OVLayoutBuilderValue::times(float n)
{
    return apply([n](float v) { return v * n; });
}
std::shared_ptr<OVLayoutBuilderValue> OVLayoutBuilderValue::divideBy(float n)
{
    return apply([n](float v) { return v / n; });
}
