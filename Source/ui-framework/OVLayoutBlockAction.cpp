/*
 * Each factory fills one of the two block slots, and perform runs what is set, the state-only
 * block before the one that takes a rect.
 */
#include "Source/ui-framework/OVLayoutBlockAction.h"

#include "Source/ui-framework/OVLayoutState.h"

std::shared_ptr<OVLayoutBlockAction> OVLayoutBlockAction::actionWithBlock(Block block)
{
    auto action = std::make_shared<OVLayoutBlockAction>();
    action->block_ = std::move(block);
    return action;
}

std::shared_ptr<OVLayoutBlockAction> OVLayoutBlockAction::actionForView(const std::shared_ptr<ui::View>& view,
                                                                        BlockWithRect block)
{
    auto action = std::make_shared<OVLayoutBlockAction>();
    action->view_ = view;
    action->blockWithRect_ = std::move(block);
    return action;
}

void OVLayoutBlockAction::perform(OVLayoutState& state)
{
    if (block_) block_(state);
    if (blockWithRect_) {
        // The view is locked at run time, not when the action is made; the local keeps the rect
        // alive while the block uses the raw pointer.
        auto rect = state.layoutRectForView(view_.lock());
        blockWithRect_(state, rect.get());
    }
}
