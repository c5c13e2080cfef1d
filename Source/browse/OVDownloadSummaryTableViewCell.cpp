#include "Source/browse/OVDownloadSummaryTableViewCell.h"

#include "Platform/UI/Styler.h"

#include "Source/browse/OVBrowseCellStyles.h"
#include "Source/browse/OVDownloadSummaryView.h"
#include "Source/ui-framework/OVLayout.h"
#include "Source/ui-framework/OVLayoutBuilder.h"

OVDownloadSummaryTableViewCell::OVDownloadSummaryTableViewCell(Style style, std::string reuseIdentifier)
    : OVTableViewCell(style, std::move(reuseIdentifier))
{
    downloadSummaryView_ = OVDownloadSummaryView::make();
}

void OVDownloadSummaryTableViewCell::layoutSubviews()
{
    // The summary belongs to the row itself, over its content view (a cell takes subviews only once
    // it has a shared owner, so it joins at the first pass), before the row takes its style.
    if (!downloadSummaryView_->superview()) {
        addSubview(downloadSummaryView_);
        // A row styled before it first laid out styles what joined it now.
        auto& styler = ui::style::Styler::defaultStyler();
        if (styler.isStyled(*this)) {
            styler.markTreeForRestyling(*downloadSummaryView_);
            styler.restyleTreeNow(*downloadSummaryView_);
        }
    }
    ovStyleCellIfNeeded(*this);
    OVTableViewCell::layoutSubviews();
    if (!layout_) {
        layout_ = std::make_shared<OVLayout>();
        OVLayoutBuilder b(layout_->layoutActions());
        b.view(downloadSummaryView_)->stretchToContainer();
    }
    layout_->performLayoutInContainerView(sharedAs<ui::View>());
    // No separator lines on this row: every direct subview a point high or less is hidden.
    for (const auto& subview : subviews()) {
        if (subview->frame().size.height <= 1) subview->setHidden(true);
    }
}
