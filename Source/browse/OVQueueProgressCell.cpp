/*
 * Builds the part of a queue row that its kinds share: a two-line name in front of a progress
 * band. Values set on the cell go straight to the band, which is the one place the progress is
 * kept, so getter and setter cannot disagree. The side margin feeds layOutNameAndBand, which a
 * row's own layout calls and then completes with the name's vertical place.
 */
#include "Source/browse/OVQueueProgressCell.h"

#include "Platform/UI/Styler.h"
#include "Source/ui-framework/OVLayoutBuilder.h"
#include "Source/ui-framework/OVLayoutState.h"
#include "Source/widgets/OVCellProgressGradientView.h"

#include <algorithm>

OVQueueProgressCell::OVQueueProgressCell(Style style, std::string reuseIdentifier)
    : OVSwipeableTableViewCell(style, std::move(reuseIdentifier))
{
    progressView_ = OVCellProgressGradientView::make();
    progressView_->setClipsToBounds(true);
    // Until the stylesheet names them: a band of translucent blue fading in from the left.
    progressView_->setProgressStartColor(gfx::Color(0.3, 0.6, 1.0, 0.0));
    progressView_->setProgressEndColor(gfx::Color(0.3, 0.6, 1.0, 0.5));
    nameLabel_ = std::make_shared<ui::Label>();
    nameLabel_->setNumberOfLines(2);
    nameLabel_->setLineBreakMode(ui::LineBreakMode::TruncateTail);
    nameLabel_->setFont(gfx::Font::systemFont(16));
    nameLabel_->setTextColor(gfx::Color::white(1, 1));
    ui::style::setStyleClass(*nameLabel_, "name");
    const auto& content = contentView();
    content->addSubview(progressView_);
    content->addSubview(nameLabel_);
    setSelectionStyle(SelectionStyle::None);
}

float OVQueueProgressCell::progress() const { return progressView_->progress(); }

void OVQueueProgressCell::setProgress(float progress)
{
    // Repeated reports of the same progress stop here, so they do not make an open swipe measure
    // the row again.
    if (progress == progressView_->progress()) return;
    progressView_->setProgress(progress);
    layoutHasChanged();
}

void OVQueueProgressCell::setSideMargin(float margin)
{
    sideMargin_ = margin;
    // The hook runs after the margin is stored, so an override that reads sideMargin() gets the
    // new value.
    sideMarginChanged();
    setNeedsLayout();
}

void OVQueueProgressCell::prepareForReuse()
{
    progressView_->setProgress(0);
    OVSwipeableTableViewCell::prepareForReuse();
}

void OVQueueProgressCell::layOutNameAndBand(OVLayoutBuilder& b) const
{
    const float margin = sideMargin_;
    b.view(nameLabel_)->left()->equals()->container()->left()->plus(margin);
    // The wrapping width depends on where the name ended up, so it is worked out in a block: 320
    // wide, right margin 10, side margin 15 and name at 15 give 280. Very narrow rows stop at 0.
    b.addBlock(
        [margin](OVLayoutState& state, OVLayoutRect* name) {
            if (!name) return;
            name->setPreferredMaxLayoutWidth(
                std::max(0.f, state.containerWidth() - float(state.containerMargins().right) - margin - name->left()));
        },
        nameLabel_);
    b.view(progressView_)->stretchToContainerVertically();
    b.view(progressView_)->left()->equals()->container()->left()->plus(margin);
    b.view(progressView_)->right()->equals()->container()->right();
}
