/*
 * Records modifiers while a chain is written and replays them when performed. Source words
 * register a modifier that sets the value, and later ones can change it, so their order is the
 * meaning of the chain. Modifiers reach the value through propertyValue and setPropertyValue,
 * which lead to the current view's rect or to a named value of the state. The current pointers
 * behind them are set during perform and cleared at its end.
 */
#include "Source/ui-framework/OVLayoutBuilderTargetProperty.h"

#include "Source/ui-framework/OVLayoutBuilderSourceContainer.h"
#include "Source/ui-framework/OVLayoutBuilderSourceView.h"
#include "Source/ui-framework/OVLayoutBuilderSourceViews.h"
#include "Source/ui-framework/OVLayoutBuilderValue.h"
#include "Source/ui-framework/OVLayoutState.h"

// A single view is stored inline and several go to the separately allocated part. An empty list
// uses neither, and perform then does nothing.
OVLayoutBuilderTargetProperty::OVLayoutBuilderTargetProperty(const std::vector<std::weak_ptr<ui::View>>& views,
                                                             int32_t attribute)
    : attribute_(attribute)
{
    if (views.size() == 1) {
        onlyView_ = views.front();
        // Null if the view is already gone; perform then finds no extra part either and returns.
        onlyAddress_ = onlyView_.lock().get();
    } else if (!views.empty()) {
        auto& e = extra();
        e.views = views;
        for (const auto& w : views) e.addresses.push_back(w.lock().get());
    }
}

OVLayoutBuilderTargetProperty::OVLayoutBuilderTargetProperty(std::string propertyName)
    : named_(true)
{
    // A named property has no views: the name is a key in the state, and named_ selects that path.
    extra().propertyName = std::move(propertyName);
}

OVLayoutBuilderTargetProperty::Extra& OVLayoutBuilderTargetProperty::extra()
{
    // Made on first use, so a property of one view does not pay for the lists and the name.
    if (!extra_) extra_ = std::make_unique<Extra>();
    return *extra_;
}

const std::string& OVLayoutBuilderTargetProperty::propertyName() const
{
    // The result is a reference, so the empty case needs a string that outlives the call.
    static const std::string none;
    return extra_ ? extra_->propertyName : none;
}

std::shared_ptr<OVLayoutBuilderTargetProperty> OVLayoutBuilderTargetProperty::equals()
{
    // Registers nothing; it returns the same property so that the chain reads as a sentence.
    return sharedAs<OVLayoutBuilderTargetProperty>();
}

void OVLayoutBuilderTargetProperty::value(float number)
{
    // The number is captured by copy, and the void result ends the chain here.
    registerModifier([number](OVLayoutBuilderTargetProperty& p) { p.setPropertyValue(number); });
}

std::shared_ptr<OVLayoutBuilderSourceContainer> OVLayoutBuilderTargetProperty::container()
{
    return std::make_shared<OVLayoutBuilderSourceContainer>(sharedAs<OVLayoutBuilderTargetProperty>());
}

std::shared_ptr<OVLayoutBuilderSourceView> OVLayoutBuilderTargetProperty::view(const std::shared_ptr<ui::View>& view)
{
    // With one view the minimum is simply that view's value.
    return std::make_shared<OVLayoutBuilderSourceView>(Views{view}, OVLayoutBuilderSourceView::Minimum,
                                                       sharedAs<OVLayoutBuilderTargetProperty>());
}

std::shared_ptr<OVLayoutBuilderSourceViews> OVLayoutBuilderTargetProperty::views(const Views& views)
{
    return std::make_shared<OVLayoutBuilderSourceViews>(views, sharedAs<OVLayoutBuilderTargetProperty>());
}

std::shared_ptr<OVLayoutBuilderSourceView> OVLayoutBuilderTargetProperty::topLayoutGuide(
    const std::shared_ptr<OVViewController>& controller)
{
    return std::make_shared<OVLayoutBuilderSourceView>(controller, true, sharedAs<OVLayoutBuilderTargetProperty>());
}

std::shared_ptr<OVLayoutBuilderSourceView> OVLayoutBuilderTargetProperty::bottomLayoutGuide(
    const std::shared_ptr<OVViewController>& controller)
{
    return std::make_shared<OVLayoutBuilderSourceView>(controller, false, sharedAs<OVLayoutBuilderTargetProperty>());
}

std::shared_ptr<OVLayoutBuilderValue> OVLayoutBuilderTargetProperty::plus(float n)
{
    // Wraps the property directly, so arithmetic can follow without a source word and work on the
    // value the property already has.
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
    // Empty modifiers are dropped here so that perform can call the stored ones unchecked.
    if (modifier) modifiers_.push_back(std::move(modifier));
}

float OVLayoutBuilderTargetProperty::propertyValue() const
{
    if (currentRect_) return currentRect_->valueForAttribute(attribute_);
    if (currentState_ && named_) return currentState_->valueForKey(extra_->propertyName);
    // Outside perform there is neither rect nor state, so the value reads as unset.
    return OVLayoutRect::kUnset;
}

void OVLayoutBuilderTargetProperty::setPropertyValue(float value)
{
    // Without a current rect or a named state value the write is dropped silently.
    if (currentRect_) currentRect_->setValue(value, attribute_);
    else if (currentState_ && named_) currentState_->setValueForKey(value, extra_->propertyName);
}

void OVLayoutBuilderTargetProperty::perform(OVLayoutState& state)
{
    // Returns before a rect is looked up for a property that would change nothing.
    if (modifiers_.empty()) return;
    // The destructor clears the pointers on early returns and also when a modifier throws.
    // Otherwise they would still point at this pass's state and rects after it has ended.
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
    if (named_) {
        // Runs once, with no current rect, so reads and writes go to the state's key.
        for (const auto& m : modifiers_) m(*this);
    } else {
        if (onlyAddress_) {
            // Main thread only: a view found alive here stays alive while its modifiers run.
            currentRect_ = state.rectForView(onlyView_, onlyAddress_);
            // No rect means there is nothing to lay out, as when the view has gone away.
            if (!currentRect_) return;
            currentView_ = const_cast<ui::View*>(onlyAddress_);
            for (const auto& m : modifiers_) m(*this);
            return;
        }
        if (!extra_) return;
        // The shared pointers keep the views alive across all modifiers, and each rect is looked
        // up once instead of once per modifier.
        std::vector<std::pair<std::shared_ptr<ui::View>, OVLayoutRect*>> targets;
        targets.reserve(extra_->views.size());
        for (const auto& w : extra_->views) {
            if (auto v = w.lock()) {
                OVLayoutRect* rect = state.rectForView(v);
                targets.emplace_back(std::move(v), rect);
            }
        }
        // Each modifier goes over all views before the next one starts, which matters when a
        // source is also a target. With lefts of 10 and 30, taking the maximum of both and then
        // adding 5 gives 30 and 30, then 35 and 35. Finishing one view at a time would give 35 for
        // the first and, reading that back, 40 for the second.
        for (const auto& m : modifiers_) {
            for (const auto& [view, rect] : targets) {
                currentView_ = view.get();
                currentRect_ = rect;
                m(*this);
            }
        }
    }
}
