/*
 * Hosts a download summary view in a collection cell's content view and sizes it to fill that. The
 * summary fetches and refreshes its own text, so the cell only handles style and layout.
 */
#include "Source/browse/OVDownloadSummaryCollectionViewCell.h"

#include "Source/browse/OVBrowseCellStyles.h"
#include "Source/browse/OVDownloadSummaryView.h"
#include "Source/ui-framework/OVLayout.h"
#include "Source/ui-framework/OVLayoutBuilder.h"

OVDownloadSummaryCollectionViewCell::OVDownloadSummaryCollectionViewCell(const gfx::Rect& frame)
    : ui::CollectionCell(frame)
{
    ovRegisterBrowseCellStyles();
    downloadSummaryView_ = OVDownloadSummaryView::make();
    contentView()->addSubview(downloadSummaryView_);
}

void OVDownloadSummaryCollectionViewCell::layoutSubviews()
{
    // Styling comes before the base layout and the stretch, so both run on a styled cell.
    ovStyleCellIfNeeded(*this);
    ui::CollectionCell::layoutSubviews();
    if (!layout_) {
        layout_ = std::make_shared<OVLayout>();
        OVLayoutBuilder b(layout_->layoutActions());
        b.view(downloadSummaryView_)->stretchToContainer();
    }
    layout_->performLayoutInContainerView(contentView());
}
