/*
 * Holds both ends weakly and looks up their rects when performed, so the targets receive what
 * earlier actions made of the source's rect, and targets that have gone away are passed over.
 */
#include "Source/ui-framework/OVLayoutBuilderAssignAction.h"

#include "Source/ui-framework/OVLayoutState.h"

OVLayoutBuilderAssignAction::OVLayoutBuilderAssignAction(const std::vector<std::weak_ptr<ui::View>>& views,
                                                         const std::shared_ptr<ui::View>& sourceView)
    : views_(views), sourceView_(sourceView)
{
}

void OVLayoutBuilderAssignAction::perform(OVLayoutState& state)
{
    auto source = sourceView_.lock();
    if (!source) return;
    auto sourceRect = state.layoutRectForView(source);
    for (const auto& w : views_) {
        if (auto v = w.lock()) state.layoutRectForView(v)->assign(*sourceRect);
    }
}
