#include "Source/browse/OVVideoItemTableViewCell.h"

#include "Platform/UI/GestureRecognizer.h"
#include "Platform/UI/ImageView.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/Screen.h"
#include "Platform/UI/Styler.h"
#include "Source/browse/OVBrowseCellStyles.h"
#include "Source/browse/OVVideoCellContent.h"
#include "Source/media/Orvane_OVItem.h"
#include "Source/ui-framework/OVLayout.h"
#include "Source/ui-framework/OVLayoutBuilder.h"
#include "Source/ui-framework/OVLayoutDependentContentSize.h"
#include "Source/ui-framework/OVLayoutRect.h"
#include "Source/ui-framework/OVLayoutState.h"
#include "Source/ui-framework/OVLinearGradientView.h"
#include "Source/widgets/OVStyleKit.h"
#include "Source/widgets/OVVideoInfoLabel.h"

#include <optional>

namespace {

struct SharedPlaceholder {
    std::shared_ptr<const gfx::Image> image;
    std::optional<float> radius;
};

SharedPlaceholder& placeholder()
{
    static SharedPlaceholder shared;
    return shared;
}


}  // namespace

OVVideoItemTableViewCell::OVVideoItemTableViewCell(Style style, std::string reuseIdentifier)
    : OVItemTableViewCellWithDetail(style, std::move(reuseIdentifier))
{
    ovRegisterBrowseCellStyles();
    auto content = contentView();
    activeMarker_ = std::make_shared<OVLinearGradientView>(gfx::Rect{});
    activeMarker_->setOrientation(OVLinearGradientView::Horizontal);
    // The accent, fading in towards the row's right edge.
    activeMarker_->setStartColor(gfx::Color(0.184, 0.608, 0.890, 0));
    activeMarker_->setEndColor(gfx::Color(0.184, 0.608, 0.890, 0.35));
    ui::style::setStyleClass(*activeMarker_, "activeMarker");
    activeMarker_->setTag(kDecorationTag);
    content->addSubview(activeMarker_);

    thumbnailImageView_ = std::make_shared<ui::ImageView>();
    ui::style::setStyleClass(*thumbnailImageView_, "thumbnail");
    displayNameLabel_ = std::make_shared<ui::Label>(gfx::Rect{});
    ui::style::setStyleClass(*displayNameLabel_, "name");
    displayNameLabel_->setNumberOfLines(2);
    displayNameLabel_->setLineBreakMode(ui::LineBreakMode::TruncateTail);
    videoInfoLabel_ = OVVideoInfoLabel::make({}, 0, false);
    content->addSubview(thumbnailImageView_);
    content->addSubview(displayNameLabel_);
    content->addSubview(videoInfoLabel_);

    longPress_ = std::make_shared<ui::LongPressGestureRecognizer>();
    longPress_->setMinimumPressDuration(kLongPressDuration);
    // Removed in the destructor: the recognizer never reaches a row that is gone.
    longPress_->addTarget([this](ui::GestureRecognizer& r) { longTapGestureRecognizerAction(r); }, this);
    content->addGestureRecognizer(longPress_);

    active_ = true;
    setActive(false);
    setUserInteractionEnabled(false);
}

OVVideoItemTableViewCell::~OVVideoItemTableViewCell() { longPress_->removeTarget(this); }

std::shared_ptr<const gfx::Image> OVVideoItemTableViewCell::placeholderImage() { return placeholder().image; }

void OVVideoItemTableViewCell::setActive(bool active)
{
    if (active == active_) return;
    active_ = active;
    activeMarker_->setAlpha(active ? 1.0 : 0.0);
    ui::style::setStyleClass(*displayNameLabel_, active ? "name-active" : "name");
    if (window()) {
        auto& styler = ui::style::Styler::defaultStyler();
        styler.markTreeForRestyling(*displayNameLabel_);
        styler.restyleTreeNow(*displayNameLabel_);
    }
    setNeedsLayout();
}

void OVVideoItemTableViewCell::setTextMarginLeft(float v)
{
    textMarginLeft_ = v;
    layout_.reset();
    setNeedsLayout();
}

void OVVideoItemTableViewCell::setThumbnailCornerRadius(float r)
{
    thumbnailCornerRadius_ = r;
    auto& shared = placeholder();
    if (shared.radius != r) {
        shared.image = OVStyleKit::imageOfPlaceholderImageWithCornerRadius(r);
        shared.radius = r;
    }
    if (item() && !thumbnailImageView_->image()) thumbnailImageView_->setImage(shared.image);
}

void OVVideoItemTableViewCell::showItem()
{
    setUserInteractionEnabled(content().show(item()));
}

void OVVideoItemTableViewCell::itemChanged()
{
    OVItemTableViewCellWithDetail::itemChanged();
    showItem();
}

void OVVideoItemTableViewCell::detailsLoaded()
{
    const bool touches = content().showLoaded(item(), kFadeInDuration);
    setNeedsLayout();
    setUserInteractionEnabled(touches);
}

OVVideoCellContent OVVideoItemTableViewCell::content() const
{
    return {*displayNameLabel_, *thumbnailImageView_, *videoInfoLabel_, placeholder().image, detailLoader().transientKey()};
}

void OVVideoItemTableViewCell::prepareForReuse()
{
    // The row shows another item next (or none): it is laid out again before it is drawn, and
    // its parts need not ask whether their changes move anything.
    setNeedsLayout();
    longTapAction_ = nullptr;
    thumbnailImageView_->setImage(nullptr);
    OVItemTableViewCellWithDetail::prepareForReuse();
}

void OVVideoItemTableViewCell::longTapGestureRecognizerAction(ui::GestureRecognizer& recognizer)
{
    if (recognizer.state() != ui::GestureState::Began) return;
    if (longTapAction_) {
        auto action = longTapAction_;
        action();
    }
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
    std::weak_ptr<OVVideoItemTableViewCell> weak = sharedAs<OVVideoItemTableViewCell>();
    b.addBlock(
        [weak](OVLayoutState& state, OVLayoutRect* name) {
            auto self = weak.lock();
            if (!self || !name) return;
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
            name->setTop(2 * spare - 1);
            info->setTop(spare + name->bottom() - 1);
            const float limit =
                state.containerWidth() - float(state.containerMargins().right) - self->textMarginRight_;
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
            thumb->setRight(info->left() - spacing);
        },
        thumbnailImageView_);
}

OVVideoItemTableViewCell::Laid OVVideoItemTableViewCell::layoutInputs()
{
    Laid in;
    auto content = contentView();
    if (!content) return in;
    in.size = content->bounds().size;
    in.margins = OVLayoutState(content, in.size).containerMargins();
    in.scale = ui::Screen::main().scale();
    in.textMarginRight = textMarginRight_;
    // The name's width as the layout's first block gives it (the same sums in the same order).
    const float nameLeft = float(in.margins.left) + textMarginLeft_;
    const float width = float(in.size.width) - float(in.margins.right) - textMarginRight_ - nameLeft;
    ovSendPreferredMaxLayoutWidth(*displayNameLabel_, width);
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
    return {activeMarker_->frame(), displayNameLabel_->frame(), videoInfoLabel_->frame(), thumbnailImageView_->frame()};
}

void OVVideoItemTableViewCell::layoutSubviews()
{
    ovStyleCellIfNeeded(*this);
    OVItemTableViewCellWithDetail::layoutSubviews();
    if (!layout_) {
        buildLayout();
        laid_ = {};
    }
    const Laid now = layoutInputs();
    if (now.valid && now == laid_ && partFrames() == laidFrames_) return;
    layout_->performLayoutInContainerView(contentView());
    laid_ = now;
    laidFrames_ = partFrames();
}
