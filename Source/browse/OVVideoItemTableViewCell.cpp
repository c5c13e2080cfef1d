/*
 * Places a video's parts in a list row and skips the layout pass when nothing it depends on has
 * changed. layoutSubviews styles the row, builds the layout if there is none, measures the texts
 * and compares the result, with the parts' current frames, to what the last pass left; a
 * difference runs the layout again. The layout's blocks read the right text margin at each pass,
 * while the left margin, thumbnail size and spacing are copied in when it is built. The active
 * marker lies beneath the other parts and changes only in opacity.
 */
#include "Source/browse/OVVideoItemTableViewCell.h"

#include "Platform/UI/ImageView.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/Screen.h"
#include "Platform/UI/Styler.h"
#include "Source/browse/OVBrowseCellStyles.h"
#include "Source/ui-framework/OVLayout.h"
#include "Source/ui-framework/OVLayoutBuilder.h"
#include "Source/ui-framework/OVLayoutDependentContentSize.h"
#include "Source/ui-framework/OVLayoutRect.h"
#include "Source/ui-framework/OVLayoutState.h"
#include "Source/ui-framework/OVLinearGradientView.h"
#include "Source/widgets/OVVideoInfoLabel.h"

OVVideoItemTableViewCell::OVVideoItemTableViewCell(Style style, std::string reuseIdentifier)
    : OVVideoItemCell(style, std::move(reuseIdentifier))
{
    activeMarker_ = std::make_shared<OVLinearGradientView>(gfx::Rect{});
    activeMarker_->setOrientation(OVLinearGradientView::Horizontal);
    // Its gradient's colours are the stylesheet's (the row styles itself before its first layout).
    ui::style::setStyleClass(*activeMarker_, "activeMarker");
    activeMarker_->setTag(kDecorationTag);
    // Under the row's parts.
    contentView()->insertSubviewBelow(activeMarker_, thumbnailImageView_.get());
    showActive(false);
}

// Opacity is not among the values layoutSubviews compares, so showing or hiding the marker does
// not by itself make the layout run.
void OVVideoItemTableViewCell::showActive(bool active) { activeMarker_->setAlpha(active ? 1.0 : 0.0); }

void OVVideoItemTableViewCell::prepareForReuse()
{
    // The row shows another item next (or none): it is laid out again before it is drawn, and
    // its parts need not ask whether their changes move anything.
    setNeedsLayout();
    OVVideoItemCell::prepareForReuse();
}

void OVVideoItemTableViewCell::buildLayout()
{
    layout_ = std::make_shared<OVLayout>();
    OVLayoutBuilder b(layout_->layoutActions());
    // The marker covers the row's right half.
    b.view(activeMarker_)->top()->value(0);
    b.view(activeMarker_)->bottom()->equals()->container()->height();
    b.view(activeMarker_)->left()->equals()->container()->width()->divideBy(2);
    b.view(activeMarker_)->right()->equals()->container()->width();

    const float marginLeft = textMarginLeft_;
    b.view(displayNameLabel_)->left()->equals()->container()->left()->plus(marginLeft);
    b.view(displayNameLabel_)->top()->equals()->container()->top();
    // The row owns the layout and the layout keeps the blocks, so a strong pointer in a block
    // would keep the row alive for good.
    std::weak_ptr<OVVideoItemTableViewCell> weak = sharedAs<OVVideoItemTableViewCell>();
    b.addBlock(
        [weak](OVLayoutState& state, OVLayoutRect* name) {
            auto self = weak.lock();
            if (!self || !name) return;
            // With a container 320 wide, a right margin of 8, a right text margin of 10 and the
            // name starting at 120, the name may take 182.
            name->setPreferredMaxLayoutWidth(state.containerWidth() - float(state.containerMargins().right) -
                                             self->textMarginRight_ - name->left());
        },
        displayNameLabel_);
    b.view(videoInfoLabel_)->left()->equals()->view(displayNameLabel_)->left();
    b.view(videoInfoLabel_)->top()->equals()->view(displayNameLabel_)->bottom();
    auto nameView = displayNameLabel_;
    b.addBlock(
        [weak, nameView](OVLayoutState& state, OVLayoutRect* info) {
            auto self = weak.lock();
            OVLayoutRect* name = state.rectForView(nameView);
            if (!self || !info || !name) return;
            // The free height is split 2 : 1 : 2 around the two lines, which sit 1 pt higher.
            const float spare = (state.containerHeight() - info->bottom()) / 5;
            // Until here the two texts are stacked from the top, so the line's bottom is the
            // height they use. For a row 70 high with texts of 30 and 15, spare is (70 - 45) / 5 =
            // 5: the name goes to 9 and the line, placed from the name's new bottom of 39, to 43.
            name->setTop(2 * spare - 1);
            info->setTop(spare + name->bottom() - 1);
            const float limit =
                state.containerWidth() - float(state.containerMargins().right) - self->textMarginRight_;
            // The line is only ever shortened: one ending before the limit keeps its measured
            // width.
            if (info->right() > limit) info->setRight(limit);
        },
        videoInfoLabel_);
    const gfx::Size size = thumbnailSize_;
    const float spacing = horizontalSpacing_;
    auto infoView = videoInfoLabel_;
    b.addBlock(
        [size, spacing, infoView](OVLayoutState& state, OVLayoutRect* thumb) {
            OVLayoutRect* info = state.rectForView(infoView);
            if (!thumb || !info) return;
            thumb->setWidth(float(size.width));
            thumb->setHeight(float(size.height));
            thumb->setCenterY(state.containerHeight() / 2);
            // The thumbnail is placed leftwards from the text, whose left edge does not depend on
            // it. With text at 120, a spacing of 10 and a width of 96, it spans 14 to 110.
            thumb->setRight(info->left() - spacing);
        },
        thumbnailImageView_);
}

OVVideoItemTableViewCell::Laid OVVideoItemTableViewCell::layoutInputs()
{
    Laid in;
    auto content = contentView();
    // This result is not valid, so layoutSubviews cannot take it for an unchanged row.
    if (!content) return in;
    in.size = content->bounds().size;
    in.margins = OVLayoutState(content, in.size).containerMargins();
    in.scale = ui::Screen::main().scale();
    in.textMarginRight = textMarginRight_;
    // The name's width as the layout's first block gives it (the same sums in the same order).
    const float nameLeft = float(in.margins.left) + textMarginLeft_;
    const float width = float(in.size.width) - float(in.margins.right) - textMarginRight_ - nameLeft;
    ovSendPreferredMaxLayoutWidth(*displayNameLabel_, width);
    // Read after the width was sent, as the width decides whether the name wraps to a second line.
    in.name = displayNameLabel_->intrinsicContentSize();
    // The line is asked with no preferred size, as a rect with only its left edge and top placed.
    ovSendPreferredMaxLayoutWidth(*videoInfoLabel_, 0);
    ovSendPreferredMaxLayoutHeight(*videoInfoLabel_, 0);
    in.info = videoInfoLabel_->intrinsicContentSize();
    in.valid = true;
    return in;
}

std::array<gfx::Rect, 4> OVVideoItemTableViewCell::partFrames() const
{
    // The order is fixed, since two results are compared position by position.
    return {activeMarker_->frame(), displayNameLabel_->frame(), videoInfoLabel_->frame(), thumbnailImageView_->frame()};
}

void OVVideoItemTableViewCell::layoutSubviews()
{
    ovStyleCellIfNeeded(*this);
    // Runs before the measuring, so that layoutInputs reads the content size this call leaves.
    OVItemTableViewCellWithDetail::layoutSubviews();
    if (!layout_) {
        buildLayout();
        // Makes the kept inputs invalid, so a newly built layout runs at least once.
        laid_ = {};
    }
    const Laid now = layoutInputs();
    // The frames are compared too: a part moved since the last pass is put back even if all the
    // inputs are equal.
    if (now.valid && now == laid_ && partFrames() == laidFrames_) return;
    layout_->performLayoutInContainerView(contentView());
    laid_ = now;
    laidFrames_ = partFrames();
}
