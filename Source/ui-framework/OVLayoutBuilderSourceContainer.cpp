/*
 * Turns a word about the container into a modifier on the target property. Nothing is computed
 * while the chain is built: the modifier reads size and margins from the state when the property
 * performs, so one description can serve passes of different sizes. The returned value object lets
 * the chain go on with arithmetic, which has to come after this modifier because it overwrites the
 * property.
 */
#include "Source/ui-framework/OVLayoutBuilderSourceContainer.h"

#include "Source/ui-framework/OVLayoutBuilderTargetProperty.h"
#include "Source/ui-framework/OVLayoutBuilderValue.h"
#include "Source/ui-framework/OVLayoutState.h"

OVLayoutBuilderSourceContainer::OVLayoutBuilderSourceContainer(
    const std::shared_ptr<OVLayoutBuilderTargetProperty>& property)
    : assignableProperty_(property)
{
}

std::shared_ptr<OVLayoutBuilderValue> OVLayoutBuilderSourceContainer::word(Word w)
{
    auto property = assignableProperty_.lock();
    // With the property gone nothing is registered, but the chain still gets an object to call.
    if (!property) return std::make_shared<OVLayoutBuilderValue>(nullptr);
    // Captures the word and not this, because the container object is usually a temporary that
    // ends with the statement.
    property->registerModifier([w](OVLayoutBuilderTargetProperty& p) {
        // The property's perform sets the current state before it runs modifiers, so the pointer
        // is valid here.
        OVLayoutState& s = *p.currentState();
        float width = s.containerWidth(), height = s.containerHeight();
        float v = 0;
        if (w == Word::Width) v = width;
        else if (w == Word::Height) v = height;
        else {
            gfx::EdgeInsets m = s.containerMargins();
            float l = static_cast<float>(m.left), t = static_cast<float>(m.top);
            float r = static_cast<float>(m.right), b = static_cast<float>(m.bottom);
            switch (w) {
            case Word::Left: v = l; break;
            case Word::Top: v = t; break;
            // Edges are positions from the container's left or top: a width of 320 with a right
            // margin of 15 gives 305.
            case Word::Right: v = width - r; break;
            case Word::Bottom: v = height - b; break;
            // Unequal margins shift the middle: width 320, left 20 and right 40 give 20 + 260 / 2
            // = 150, not 160.
            case Word::CenterX: v = l + (width - l - r) / 2; break;
            case Word::CenterY: v = t + (height - t - b) / 2; break;
            default: break;
            }
        }
        p.setPropertyValue(v);
    });
    return std::make_shared<OVLayoutBuilderValue>(property);
}

std::shared_ptr<OVLayoutBuilderValue> OVLayoutBuilderSourceContainer::left() { return word(Word::Left); }
std::shared_ptr<OVLayoutBuilderValue> OVLayoutBuilderSourceContainer::top() { return word(Word::Top); }
std::shared_ptr<OVLayoutBuilderValue> OVLayoutBuilderSourceContainer::right() { return word(Word::Right); }
std::shared_ptr<OVLayoutBuilderValue> OVLayoutBuilderSourceContainer::bottom() { return word(Word::Bottom); }
std::shared_ptr<OVLayoutBuilderValue> OVLayoutBuilderSourceContainer::centerX() { return word(Word::CenterX); }
std::shared_ptr<OVLayoutBuilderValue> OVLayoutBuilderSourceContainer::centerY() { return word(Word::CenterY); }
std::shared_ptr<OVLayoutBuilderValue> OVLayoutBuilderSourceContainer::width() { return word(Word::Width); }
std::shared_ptr<OVLayoutBuilderValue> OVLayoutBuilderSourceContainer::height() { return word(Word::Height); }
