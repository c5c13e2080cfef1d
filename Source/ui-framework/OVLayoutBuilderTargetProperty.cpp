#include "Source/ui-framework/OVLayoutBuilderTargetProperty.h"

#include "Source/ui-framework/OVLayoutBuilderSourceContainer.h"
#include "Source/ui-framework/OVLayoutBuilderSourceView.h"
#include "Source/ui-framework/OVLayoutBuilderSourceViews.h"
#include "Source/ui-framework/OVLayoutBuilderValue.h"
#include "Source/ui-framework/OVLayoutState.h"

OVLayoutBuilderTargetProperty::OVLayoutBuilderTargetProperty(const std::vector<std::weak_ptr<ui::View>>& views,
                                                             int32_t attribute)
    : views_(views), attribute_(attribute)
{
}

OVLayoutBuilderTargetProperty::OVLayoutBuilderTargetProperty(std::string propertyName)
    : propertyName_(std::move(propertyName))
{
}

std::shared_ptr<OVLayoutBuilderTargetProperty> OVLayoutBuilderTargetProperty::equals()
{
    return sharedAs<OVLayoutBuilderTargetProperty>();
}

void OVLayoutBuilderTargetProperty::value(float number)
{
    registerModifier([number](OVLayoutBuilderTargetProperty& p) { p.setPropertyValue(number); });
}

std::shared_ptr<OVLayoutBuilderSourceContainer> OVLayoutBuilderTargetProperty::container()
{
    return std::make_shared<OVLayoutBuilderSourceContainer>(sharedAs<OVLayoutBuilderTargetProperty>());
}

std::shared_ptr<OVLayoutBuilderSourceView> OVLayoutBuilderTargetProperty::view(const std::shared_ptr<ui::View>& view)
{
    return std::make_shared<OVLayoutBuilderSourceView>(Views{view}, OVLayoutBuilderSourceView::Minimum,
                                                       sharedAs<OVLayoutBuilderTargetProperty>());
}

std::shared_ptr<OVLayoutBuilderSourceViews> OVLayoutBuilderTargetProperty::views(const Views& views)
{
    return std::make_shared<OVLayoutBuilderSourceViews>(views, sharedAs<OVLayoutBuilderTargetProperty>());
}

std::shared_ptr<OVLayoutBuilderSourceView> OVLayoutBuilderTargetProperty::topLayoutGuide(
    const std::shared_ptr<OVLayoutGuideProvider>& controller)
{
    return std::make_shared<OVLayoutBuilderSourceView>(controller, true, sharedAs<OVLayoutBuilderTargetProperty>());
}

std::shared_ptr<OVLayoutBuilderSourceView> OVLayoutBuilderTargetProperty::bottomLayoutGuide(
    const std::shared_ptr<OVLayoutGuideProvider>& controller)
{
    return std::make_shared<OVLayoutBuilderSourceView>(controller, false, sharedAs<OVLayoutBuilderTargetProperty>());
}

std::shared_ptr<OVLayoutBuilderValue> OVLayoutBuilderTargetProperty::plus(float n)
{
    return std::make_shared<OVLayoutBuilderValue>(sharedAs<OVLayoutBuilderTargetProperty>())->plus(n);
}
std::shared_ptr<OVLayoutBuilderValue> OVLayoutBuilderTargetProperty::minus(float n)
{
    return std::make_shared<OVLayoutBuilderValue>(sharedAs<OVLayoutBuilderTargetProperty>())->minus(n);
}
std::shared_ptr<OVLayoutBuilderValue> OVLayoutBuilderTargetProperty::times(float n)
{
    return std::make_shared<OVLayoutBuilderValue>(sharedAs<OVLayoutBuilderTargetProperty>())->times(n);
}
std::shared_ptr<OVLayoutBuilderValue> OVLayoutBuilderTargetProperty::divideBy(float n)
{
    return std::make_shared<OVLayoutBuilderValue>(sharedAs<OVLayoutBuilderTargetProperty>())->divideBy(n);
}

void OVLayoutBuilderTargetProperty::registerModifier(Modifier modifier)
{
    if (modifier) modifiers_.push_back(std::move(modifier));
}

float OVLayoutBuilderTargetProperty::propertyValue() const
{
    if (currentRect_) return currentRect_->valueForAttribute(attribute_);
    if (currentState_ && !propertyName_.empty()) return currentState_->valueForKey(propertyName_);
    return OVLayoutRect::kUnset;
}

void OVLayoutBuilderTargetProperty::setPropertyValue(float value)
{
    if (currentRect_) currentRect_->setValue(value, attribute_);
    else if (currentState_ && !propertyName_.empty()) currentState_->setValueForKey(value, propertyName_);
}

void OVLayoutBuilderTargetProperty::perform(OVLayoutState& state)
{
    if (modifiers_.empty()) return;
    struct Clear {
        OVLayoutBuilderTargetProperty& p;
        ~Clear()
        {
            p.currentState_ = nullptr;
            p.currentView_ = nullptr;
            p.currentRect_ = nullptr;
        }
    } clear{*this};
    currentState_ = &state;
    if (!propertyName_.empty()) {
        for (const auto& m : modifiers_) m(*this);
    } else {
        std::vector<std::pair<std::shared_ptr<ui::View>, std::shared_ptr<OVLayoutRect>>> targets;
        targets.reserve(views_.size());
        for (const auto& w : views_) {
            if (auto v = w.lock()) {
                auto rect = state.layoutRectForView(v);
                targets.emplace_back(std::move(v), std::move(rect));
            }
        }
        for (const auto& m : modifiers_) {
            for (const auto& [view, rect] : targets) {
                currentView_ = view.get();
                currentRect_ = rect.get();
                m(*this);
            }
        }
    }
}
