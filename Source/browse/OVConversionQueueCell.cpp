/*
 * Lays out a queue row as a name with a detail line under it, over the progress band of its base
 * class. The constraints are built once and kept in layout_; whatever changes their inputs drops
 * them, and the next layoutSubviews builds them again.
 */
#include "Source/browse/OVConversionQueueCell.h"

#include "Platform/UI/Styler.h"
#include "Source/browse/OVBrowseCellStyles.h"
#include "Source/ui-framework/OVLayout.h"
#include "Source/ui-framework/OVLayoutBuilder.h"
#include "Source/ui-framework/OVLayoutGroupAlignmentAction.h"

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
    // The spacing is baked into the built constraints, so they must be dropped for the new value
    // to count.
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
    // The call names OVSwipeableTableViewCell, so no layoutSubviews of the direct base
    // OVQueueProgressCell runs here; layOutNameAndBand places the name and the band instead.
    OVSwipeableTableViewCell::layoutSubviews();
    if (!layout_) {
        layout_ = std::make_shared<OVLayout>();
        OVLayoutBuilder b(layout_->layoutActions());
        const auto& name = nameLabel();
        // The name from the top, the detail line under it from the same left edge.
        b.view(name)->top()->equals()->container()->top();
        layOutNameAndBand(b);
        // With the initial spacing of 2, a name ending at 30 puts the detail line's top at 32,
        // before the pair is centred.
        b.view(detailLabel_)->top()->equals()->view(name)->bottom()->plus(spacing_);
        b.view(detailLabel_)->left()->equals()->view(name)->left();
        // The two lines as one piece, centred in the row's height (an empty detail line takes no room).
        layout_->layoutActions()->add(OVLayoutGroupAlignmentAction::alignViews({name, detailLabel_},
                                                                               OVLayoutAlignmentCenter, OVLayoutAxisVertical));
    }
    layout_->performLayoutInContainerView(contentView());
}
