#pragma once
// A layout action that runs code: a block with the state, and/or a block with the state and one
// view's rect (nullptr when that view has gone away).

#include "Source/ui-framework/OVLayoutAction.h"
#include "Source/ui-framework/OVLayoutRect.h"

#include "Platform/UI/View.h"

#include <functional>
#include <memory>

class OVLayoutBlockAction : public OVLayoutAction {
public:
    using Block = std::function<void(OVLayoutState& state)>;
    using BlockWithRect = std::function<void(OVLayoutState& state, OVLayoutRect* rect)>;

    const char* className() const override { return "OVLayoutBlockAction"; }
    static std::shared_ptr<OVLayoutBlockAction> actionWithBlock(Block block);
    static std::shared_ptr<OVLayoutBlockAction> actionForView(const std::shared_ptr<ui::View>& view,
                                                              BlockWithRect block);
    void perform(OVLayoutState& state) override;

private:
    Block block_;
    BlockWithRect blockWithRect_;
    std::weak_ptr<ui::View> view_;
};
