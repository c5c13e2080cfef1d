/*
 * Every word that starts a chain makes an action, appends it to the list at once and returns it.
 * The words that follow therefore configure an action already in the list, and the order of the
 * statements is the order of the list.
 */
#include "Source/ui-framework/OVLayoutBuilder.h"

OVLayoutBuilder::OVLayoutBuilder(std::shared_ptr<OVLayoutActionList> actionList) : actionList_(std::move(actionList)) {}

std::shared_ptr<OVLayoutBuilderTarget> OVLayoutBuilder::view(const std::shared_ptr<ui::View>& view)
{
    return views(Views{view});
}

std::shared_ptr<OVLayoutBuilderTarget> OVLayoutBuilder::views(const Views& views)
{
    auto target = std::make_shared<OVLayoutBuilderTarget>(views);
    // A target that gets no further words stays in the list and does nothing when performed.
    actionList_->add(target);
    return target;
}

std::shared_ptr<OVLayoutBuilderTargetProperty> OVLayoutBuilder::rightPadding()
{
    // The string is the key under which the state holds the value; without a modifier the key is
    // left untouched.
    auto p = std::make_shared<OVLayoutBuilderTargetProperty>("rightPadding");
    actionList_->add(p);
    return p;
}

std::shared_ptr<OVLayoutBuilderTargetProperty> OVLayoutBuilder::bottomPadding()
{
    auto p = std::make_shared<OVLayoutBuilderTargetProperty>("bottomPadding");
    actionList_->add(p);
    return p;
}

void OVLayoutBuilder::addBlock(OVLayoutBlockAction::Block block)
{
    actionList_->add(OVLayoutBlockAction::actionWithBlock(std::move(block)));
}

void OVLayoutBuilder::addBlock(OVLayoutBlockAction::BlockWithRect block, const std::shared_ptr<ui::View>& view)
{
    actionList_->add(OVLayoutBlockAction::actionForView(view, std::move(block)));
}
