#pragma once
// One view, several views combined (minimum, maximum or average), or a controller's layout
// guide as the source of a builder chain. The source is read when the modifier runs, so a chain
// sees what earlier actions made of the source's rect.

#include "Platform/Foundation/Object.h"
#include "Platform/UI/View.h"
#include "Source/ui-framework/OVLayoutRect.h"

#include <memory>
#include <vector>

class OVLayoutBuilderTargetProperty;
class OVLayoutBuilderValue;
class OVViewController;
class OVLayoutState;

class OVLayoutBuilderSourceView : public fnd::Object {
public:
    enum Function : int32_t { Minimum = 0, Maximum = 1, Average = 2 };
    using Views = std::vector<std::shared_ptr<ui::View>>;

    OVLayoutBuilderSourceView(const Views& views, int32_t function,
                              const std::shared_ptr<OVLayoutBuilderTargetProperty>& property);
    OVLayoutBuilderSourceView(const std::shared_ptr<OVViewController>& controller, bool topLayoutGuide,
                              const std::shared_ptr<OVLayoutBuilderTargetProperty>& property);
    const char* className() const override { return "OVLayoutBuilderSourceView"; }

#define OV_DECLARE_WORD(word, attribute) std::shared_ptr<OVLayoutBuilderValue> word();
    OV_LAYOUT_BUILDER_WORDS(OV_DECLARE_WORD)
#undef OV_DECLARE_WORD

    // The attribute of the source in this state: over the live views whose value is known, the
    // minimum, maximum or average (unset when none counts); a guide's own value, or 0 without a
    // guide.
    float valueForAttribute(int32_t attribute, OVLayoutState& state) const;

private:
    std::shared_ptr<OVLayoutBuilderValue> word(int32_t attribute);

    std::vector<std::weak_ptr<ui::View>> views_;
    std::vector<const ui::View*> addresses_;  // of views_, for finding their rects
    std::weak_ptr<OVViewController> controller_;
    bool isGuide_ = false;
    bool topLayoutGuide_ = false;
    int32_t function_ = Minimum;
    std::weak_ptr<OVLayoutBuilderTargetProperty> assignableProperty_;
};
