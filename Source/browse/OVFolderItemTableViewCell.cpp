/*
 * Gives the list's folder row its icon and its layout rules, which are built once and kept in the
 * inherited layout_.
 */
#include "Source/browse/OVFolderItemTableViewCell.h"

#include "Platform/UI/ImageView.h"
#include "Platform/UI/Label.h"
#include "Source/ui-framework/OVLayout.h"
#include "Source/ui-framework/OVLayoutBuilder.h"
#include "Source/widgets/OVStyleKit.h"

std::shared_ptr<const gfx::Image> OVFolderItemTableViewCell::folderIcon() const { return OVStyleKit::imageOfFolderIcon(); }

const std::shared_ptr<OVLayout>& OVFolderItemTableViewCell::layout()
{
    if (layout_) return layout_;
    layout_ = std::make_shared<OVLayout>();
    OVLayoutBuilder b(layout_->layoutActions());
    b.view(title_)->stretchToContainerVertically();
    b.view(title_)->left()->equals()->container()->left()->plus(textMarginLeft_);
    b.view(title_)->right()->equals()->container()->right()->minus(textMarginRight_);
    b.view(icon_)->centerY()->equals()->view(title_)->centerY();
    // The name is placed first and the icon hangs on it: with a left text margin of 60 and a
    // spacing of 10 the icon ends at 50.
    b.view(icon_)->right()->equals()->view(title_)->left()->minus(horizontalSpacing_);
    return layout_;
}
