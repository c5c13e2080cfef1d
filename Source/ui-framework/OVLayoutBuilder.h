#pragma once
// Writes layouts as chains of words that read like sentences and appends the resulting actions
// to a list, for example
//     builder.view(label)->left()->equals()->container()->left()->plus(15);
// Views are held weakly: a layout never keeps a view alive, and a view that went away is skipped.

#include "Source/ui-framework/OVLayoutActionList.h"
#include "Source/ui-framework/OVLayoutBlockAction.h"
#include "Source/ui-framework/OVLayoutBuilderSourceContainer.h"
#include "Source/ui-framework/OVLayoutBuilderSourceView.h"
#include "Source/ui-framework/OVLayoutBuilderSourceViews.h"
#include "Source/ui-framework/OVLayoutBuilderTarget.h"
#include "Source/ui-framework/OVLayoutBuilderTargetProperty.h"
#include "Source/ui-framework/OVLayoutBuilderValue.h"

#include "Platform/Foundation/Object.h"
#include "Platform/UI/View.h"

#include <memory>
#include <vector>

class OVLayoutBuilder : public fnd::Object {
public:
    using Views = std::vector<std::shared_ptr<ui::View>>;
    explicit OVLayoutBuilder(std::shared_ptr<OVLayoutActionList> actionList);
    const char* className() const override { return "OVLayoutBuilder"; }

    std::shared_ptr<OVLayoutBuilderTarget> view(const std::shared_ptr<ui::View>& view);
    std::shared_ptr<OVLayoutBuilderTarget> views(const Views& views);
    // The state's "rightPadding" and "bottomPadding", read by content measuring.
    std::shared_ptr<OVLayoutBuilderTargetProperty> rightPadding();
    std::shared_ptr<OVLayoutBuilderTargetProperty> bottomPadding();
    void addBlock(OVLayoutBlockAction::Block block);
    void addBlock(OVLayoutBlockAction::BlockWithRect block, const std::shared_ptr<ui::View>& view);

    const std::shared_ptr<OVLayoutActionList>& actionList() const { return actionList_; }

private:
    std::shared_ptr<OVLayoutActionList> actionList_;
};
