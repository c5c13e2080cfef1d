/*
 * Supplies a property with a value taken from other views or from a layout guide. A word registers
 * a modifier on the property, and when that runs, valueForAttribute looks up the sources' rects in
 * the current state and combines them. Views, controller and property are held weakly, while the
 * property holds this source, so the two form no ownership cycle.
 */
#include "Source/ui-framework/OVLayoutBuilderSourceView.h"

#include "Source/ui-framework/OVLayoutBuilderTargetProperty.h"
#include "Source/ui-framework/OVLayoutBuilderValue.h"
#include "Source/ui-framework/OVLayoutGuide.h"
#include "Source/ui-framework/OVViewController.h"
#include "Source/ui-framework/OVLayoutState.h"

#include <algorithm>

OVLayoutBuilderSourceView::OVLayoutBuilderSourceView(const Views& views, int32_t function,
                                                     const std::shared_ptr<OVLayoutBuilderTargetProperty>& property)
    : function_(function), assignableProperty_(property)
{
    views_.assign(views.begin(), views.end());
    // Stays index for index in step with views_, since each lookup passes the weak pointer
    // together with its address.
    for (const auto& v : views) addresses_.push_back(v.get());
}

OVLayoutBuilderSourceView::OVLayoutBuilderSourceView(const std::shared_ptr<OVViewController>& controller,
                                                     bool topLayoutGuide,
                                                     const std::shared_ptr<OVLayoutBuilderTargetProperty>& property)
    : controller_(controller), isGuide_(true), topLayoutGuide_(topLayoutGuide), assignableProperty_(property)
{
}

float OVLayoutBuilderSourceView::valueForAttribute(int32_t attribute, OVLayoutState& state) const
{
    constexpr float U = OVLayoutRect::kUnset;
    if (isGuide_) {
        // The local keeps the controller alive during the lookup; if it has gone away, the state
        // is asked with a null pointer.
        auto controller = controller_.lock();
        auto rect = topLayoutGuide_ ? state.layoutRectForTopLayoutGuide(controller.get())
                                    : state.layoutRectForBottomLayoutGuide(controller.get());
        return rect ? rect->valueForAttribute(attribute) : 0;
    }
    float result = U, sum = 0;
    int counted = 0;
    for (size_t i = 0; i < views_.size(); ++i) {
        OVLayoutRect* rect = state.rectForView(views_[i], addresses_[i]);
        if (!rect) continue;
        float value = rect->valueForAttribute(attribute);
        // An unknown value must not take part, or it would distort the minimum or the sum. Values
        // 10, unset and 30 give a minimum of 10, a maximum of 30 and an average of 40 / 2 = 20.
        if (value == U) continue;
        // The first known value seeds the result, because kUnset is a marker and no starting point
        // for a comparison.
        if (counted == 0) result = value;
        else if (function_ == Maximum) result = std::max(result, value);
        else result = std::min(result, value);
        sum += value;
        ++counted;
    }
    // Also keeps the average from dividing by zero.
    if (counted == 0) return U;
    return function_ == Average ? sum / static_cast<float>(counted) : result;
}

std::shared_ptr<OVLayoutBuilderValue> OVLayoutBuilderSourceView::word(int32_t attribute)
{
    auto property = assignableProperty_.lock();
    if (!property) return std::make_shared<OVLayoutBuilderValue>(nullptr);
    // The property keeps this source; the modifier itself stays small enough to be stored
    // without an allocation of its own.
    property->retain(sharedAs<OVLayoutBuilderSourceView>());
    // A raw pointer is enough because the property owns both the modifier and, through retain,
    // this source; without retain it would dangle once the chain's temporaries end.
    const OVLayoutBuilderSourceView* self = this;
    property->registerModifier([self, attribute](OVLayoutBuilderTargetProperty& p) {
        p.setPropertyValue(self->valueForAttribute(attribute, *p.currentState()));
    });
    return std::make_shared<OVLayoutBuilderValue>(property);
}

// The same word list drives the declarations in the header, so a word added to it gets both.
#define OV_DEFINE_WORD(name, attribute) \
    std::shared_ptr<OVLayoutBuilderValue> OVLayoutBuilderSourceView::name() { return word(attribute); }
OV_LAYOUT_BUILDER_WORDS(OV_DEFINE_WORD)
#undef OV_DEFINE_WORD
