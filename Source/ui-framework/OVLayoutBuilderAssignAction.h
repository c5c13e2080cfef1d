#pragma once
// Gives every target view's rect the source view's rect (OVLayoutRect::assign); nothing when the
// source view has gone away.

#include "Source/ui-framework/OVLayoutAction.h"

#include "Platform/UI/View.h"

#include <memory>
#include <vector>

class OVLayoutBuilderAssignAction : public OVLayoutAction {
public:
    OVLayoutBuilderAssignAction(const std::vector<std::weak_ptr<ui::View>>& views,
                                const std::shared_ptr<ui::View>& sourceView);
    const char* className() const override { return "OVLayoutBuilderAssignAction"; }
    void perform(OVLayoutState& state) override;

private:
    std::vector<std::weak_ptr<ui::View>> views_;
    std::weak_ptr<ui::View> sourceView_;
};
