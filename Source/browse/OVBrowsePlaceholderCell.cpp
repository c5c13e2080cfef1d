/*
 * Lays out one fixed line of text in either cell kind: the label is made at construction, and the
 * first layout pass builds rules that later passes reuse. A further cell kind needs its own
 * instantiation at the end.
 */
#include "Source/browse/OVBrowsePlaceholderCell.h"

#include "Platform/UI/CollectionCell.h"
#include "Platform/UI/Label.h"
#include "Source/browse/OVBrowseCellStyles.h"
#include "Source/ui-framework/OVLayout.h"
#include "Source/ui-framework/OVLayoutBuilder.h"
#include "Source/ui-framework/OVTableViewCell.h"

template <class Cell>
void OVBrowsePlaceholderCell<Cell>::addLabel()
{
    ovRegisterBrowseCellStyles();
    label_ = std::make_shared<ui::Label>(gfx::Rect{});
    label_->setText(kText);
    this->contentView()->addSubview(label_);
}

template <class Cell>
void OVBrowsePlaceholderCell<Cell>::layoutSubviews()
{
    // Styling precedes the rules, which read sideMargin_ when first built.
    ovStyleCellIfNeeded(*this);
    Cell::layoutSubviews();
    // Not built in the constructor, where the virtual addRules would not reach the subclass.
    if (!layout_) {
        layout_ = std::make_shared<OVLayout>();
        OVLayoutBuilder b(layout_->layoutActions());
        b.view(label_)->left()->equals()->container()->left()->plus(sideMargin_);
        b.view(label_)->right()->equals()->container()->right()->minus(sideMargin_);
        b.view(label_)->stretchToContainerVertically();
        addRules(b);
    }
    layout_->performLayoutInContainerView(this->contentView());
    didLayout();
}

// The two cell kinds that stand for an empty folder.
template class OVBrowsePlaceholderCell<OVTableViewCell>;
template class OVBrowsePlaceholderCell<ui::CollectionCell>;
