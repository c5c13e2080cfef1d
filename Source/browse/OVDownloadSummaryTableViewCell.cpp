#include "Source/browse/OVDownloadSummaryTableViewCell.h"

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
    ovStyleCellIfNeeded(*this);
    // The summary belongs to the row itself, over its content view (a cell takes subviews only once
    // it has a shared owner, so it joins at the first pass).
    if (!downloadSummaryView_->superview()) addSubview(downloadSummaryView_);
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
