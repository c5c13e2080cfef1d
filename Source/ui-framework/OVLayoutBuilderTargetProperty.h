#pragma once
// One attribute of a builder target (or a named value of the state: "rightPadding",
// "bottomPadding") and the modifiers that compute it. At layout time each modifier runs, in the
// order it was registered, once for every target view that still exists; a modifier reads and
// writes the current view's value through propertyValue / setPropertyValue.

#include "Source/ui-framework/OVLayoutAction.h"

#include "Platform/UI/View.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class OVLayoutBuilderSourceContainer;
class OVLayoutBuilderSourceView;
class OVLayoutBuilderSourceViews;
class OVLayoutBuilderValue;
class OVViewController;
class OVLayoutRect;

class OVLayoutBuilderTargetProperty : public OVLayoutAction {
public:
    using Modifier = std::function<void(OVLayoutBuilderTargetProperty& property)>;
    using Views = std::vector<std::shared_ptr<ui::View>>;

    OVLayoutBuilderTargetProperty(const std::vector<std::weak_ptr<ui::View>>& views, int32_t attribute);
    explicit OVLayoutBuilderTargetProperty(std::string propertyName);
    const char* className() const override { return "OVLayoutBuilderTargetProperty"; }

    // Reads as a sentence; changes nothing.
    std::shared_ptr<OVLayoutBuilderTargetProperty> equals();
    // The value becomes the number.
    void value(float number);
    std::shared_ptr<OVLayoutBuilderSourceContainer> container();
    std::shared_ptr<OVLayoutBuilderSourceView> view(const std::shared_ptr<ui::View>& view);
    std::shared_ptr<OVLayoutBuilderSourceViews> views(const Views& views);
    std::shared_ptr<OVLayoutBuilderSourceView> topLayoutGuide(const std::shared_ptr<OVViewController>& controller);
    std::shared_ptr<OVLayoutBuilderSourceView> bottomLayoutGuide(const std::shared_ptr<OVViewController>& controller);
    // Arithmetic on whatever the earlier modifiers produced (an unset value stays unset).
    std::shared_ptr<OVLayoutBuilderValue> plus(float n);
    std::shared_ptr<OVLayoutBuilderValue> minus(float n);
    std::shared_ptr<OVLayoutBuilderValue> times(float n);
    std::shared_ptr<OVLayoutBuilderValue> divideBy(float n);

    void registerModifier(Modifier modifier);
    // Keeps an object a modifier refers to alive for as long as this property.
    void retain(std::shared_ptr<const void> object) { extra().retained.push_back(std::move(object)); }
    // The current view's value (or the state's named value); only while the property runs.
    float propertyValue() const;
    void setPropertyValue(float value);
    OVLayoutState* currentState() const { return currentState_; }
    ui::View* currentView() const { return currentView_; }

    int32_t attribute() const { return attribute_; }
    const std::string& propertyName() const;

    void perform(OVLayoutState& state) override;

private:
    std::vector<Modifier> modifiers_;
    // What a pass seldom reads lives apart, so that the properties a pass walks stay small.
    struct Extra {
        std::vector<std::shared_ptr<const void>> retained;
        std::vector<std::weak_ptr<ui::View>> views;  // when there are several
        std::vector<const ui::View*> addresses;      // of those views, for finding their rects
        std::string propertyName;
    };
    Extra& extra();

    // Most properties have one view: kept here, so that a pass reads it without a detour.
    std::weak_ptr<ui::View> onlyView_;
    const ui::View* onlyAddress_ = nullptr;
    int32_t attribute_ = 0;
    bool named_ = false;
    std::unique_ptr<Extra> extra_;
    OVLayoutState* currentState_ = nullptr;
    ui::View* currentView_ = nullptr;
    OVLayoutRect* currentRect_ = nullptr;
};
