#include "Source/browse/OVConversionQueueCell.h"

#include "Platform/UI/Styler.h"
#include "Source/browse/OVBrowseCellStyles.h"
#include "Source/ui-framework/OVLayout.h"
#include "Source/ui-framework/OVLayoutBuilder.h"
#include "Source/ui-framework/OVLayoutGroupAlignmentAction.h"
#include "Source/ui-framework/OVLayoutState.h"
#include "Source/widgets/OVCellProgressGradientView.h"

#include <algorithm>

OVConversionQueueCell::OVConversionQueueCell(Style style, std::string reuseIdentifier)
    : OVQueueProgressCell(style, std::move(reuseIdentifier))
{
    ovRegisterBrowseCellStyles();
    detailLabel_ = std::make_shared<ui::Label>();
    detailLabel_->setFont(gfx::Font::systemFont(12));
    detailLabel_->setTextColor(gfx::Color::white(0.75, 1));
    ui::style::setStyleClass(*detailLabel_, "detail");
    contentView()->addSubview(detailLabel_);
}

void OVConversionQueueCell::setSpacing(float spacing)
{
    spacing_ = spacing;
    layout_.reset();
    setNeedsLayout();
}

void OVConversionQueueCell::prepareForReuse()
{
    layout_.reset();
    OVQueueProgressCell::prepareForReuse();
}

void OVConversionQueueCell::layoutSubviews()
{
    OVSwipeableTableViewCell::layoutSubviews();
    if (!layout_) {
        layout_ = std::make_shared<OVLayout>();
        OVLayoutBuilder b(layout_->layoutActions());
        const float margin = sideMargin();
        const auto& name = nameLabel();
        const auto& band = progressView();
        // The name from the top at the side margin, wrapping short of the table's right margin.
        b.view(name)->top()->equals()->container()->top();
        b.view(name)->left()->equals()->container()->left()->plus(margin);
        b.addBlock(
            [margin](OVLayoutState& state, OVLayoutRect* rect) {
                if (!rect) return;
                rect->setPreferredMaxLayoutWidth(
                    std::max(0.f, state.containerWidth() - float(state.containerMargins().right) - margin - rect->left()));
            },
            name);
        // The detail line under it, from the same left edge.
        b.view(detailLabel_)->top()->equals()->view(name)->bottom()->plus(spacing_);
        b.view(detailLabel_)->left()->equals()->view(name)->left();
        // The band runs from the side margin to the row's right edge, the full height.
        b.view(band)->stretchToContainerVertically();
        b.view(band)->left()->equals()->container()->left()->plus(margin);
        b.view(band)->right()->equals()->container()->right();
        // The two lines as one piece, centred in the row's height (an empty detail line takes no room).
        layout_->layoutActions()->add(OVLayoutGroupAlignmentAction::alignViews({name, detailLabel_},
                                                                               OVLayoutAlignmentCenter, OVLayoutAxisVertical));
    }
    layout_->performLayoutInContainerView(contentView());
}
