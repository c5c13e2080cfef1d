#include "Source/browse/OVDownloadSummaryTableViewCell.h"

#include "Source/browse/OVBrowseCellStyles.h"
#include "Source/browse/OVDownloadSummaryView.h"
#include "Source/ui-framework/OVLayout.h"
#include "Source/ui-framework/OVLayoutBuilder.h"

OVDownloadSummaryTableViewCell::OVDownloadSummaryTableViewCell(Style style, std::string reuseIdentifier)
    : OVTableViewCell(style, std::move(reuseIdentifier))
{
    downloadSummaryView_ = OVDownloadSummaryView::make();
    contentView()->addSubview(downloadSummaryView_);
}

void OVDownloadSummaryTableViewCell::layoutSubviews()
{
    ovStyleCellIfNeeded(*this);
    OVTableViewCell::layoutSubviews();
    if (!layout_) {
        layout_ = std::make_shared<OVLayout>();
        OVLayoutBuilder b(layout_->layoutActions());
        b.view(downloadSummaryView_)->stretchToContainer();
    }
    layout_->performLayoutInContainerView(contentView());
}
