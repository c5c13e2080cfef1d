/*
 * Gives the grid's folder tile its icon, its highlight and its layout rules. The rules are built
 * at the first layout pass and kept in layout_; changing the spacing drops them, and the next pass
 * builds them again.
 */
#include "Source/browse/OVFolderItemCollectionViewCell.h"

#include "Platform/UI/ImageView.h"
#include "Platform/UI/Label.h"
#include "Source/ui-framework/OVLayout.h"
#include "Source/ui-framework/OVLayoutBuilder.h"
#include "Source/widgets/OVStyleKit.h"

void OVFolderItemCollectionViewCell::setHorizontalSpacing(float v)
{
    horizontalSpacing_ = v;
    // The built rules hold the old spacing as a number, so they cannot be kept.
    layout_.reset();
    setNeedsLayout();
}

void OVFolderItemCollectionViewCell::setHighlighted(bool highlighted)
{
    OVItemCollectionViewCell::setHighlighted(highlighted);
    icon_->setAlpha(highlighted ? 0.5 : 1.0);
}

std::shared_ptr<const gfx::Image> OVFolderItemCollectionViewCell::folderIcon() const
{
    return OVStyleKit::imageOfFolderIconGrid();
}

const std::shared_ptr<OVLayout>& OVFolderItemCollectionViewCell::layout()
{
    if (layout_) return layout_;
    layout_ = std::make_shared<OVLayout>();
    OVLayoutBuilder b(layout_->layoutActions());
    b.view(icon_)->left()->equals()->container()->left();
    b.view(icon_)->centerY()->equals()->container()->height()->divideBy(2);
    b.view(title_)->stretchToContainerVertically();
    // The icon is placed before this rule reads its right edge: with that edge at 48 and a spacing
    // of 8 the name starts at 56.
    b.view(title_)->left()->equals()->view(icon_)->right()->plus(horizontalSpacing_);
    b.view(title_)->right()->equals()->container()->right();
    return layout_;
}
