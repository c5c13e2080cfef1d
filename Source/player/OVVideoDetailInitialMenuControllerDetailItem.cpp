/*
 * Shows the file name in a strip that scrolls sideways, with the media overview and an info button
 * below it, and becomes a title bar with a back button when selected. The texts come from the
 * menu's item: itemDidChange() pulls them in through updateLabels(), so the row has to have its
 * menu before they can appear. layout() caches the geometry for one selection state, and the
 * selection and deselection hooks drop it so that the next layout pass builds the other. Selecting
 * starts at the info button, which passes the row to the menu.
 */
#include "Source/player/OVVideoDetailInitialMenuControllerDetailItem.h"

#include "Platform/Foundation/Utf8.h"
#include "Platform/UI/Button.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/ScrollView.h"
#include "Platform/UI/Styler.h"
#include "Source/core/OVExecution.h"
#include "Source/media/Orvane_OVItem.h"
#include "Source/player/OVPhoneMenuButtons.h"
#include "Source/player/OVPhoneMenuText.h"
#include "Source/player/OVVideoDetailInitialMenuController.h"
#include "Source/ui-framework/OVLayout.h"
#include "Source/ui-framework/OVLayoutBuilder.h"
#include "Source/ui-framework/OVLayoutRect.h"
#include "Source/ui-framework/OVLayoutState.h"
#include "Source/widgets/OVStyleKit.h"

std::shared_ptr<OVVideoDetailInitialMenuControllerDetailItem> OVVideoDetailInitialMenuControllerDetailItem::create(const gfx::Rect& frame)
{
    auto row = std::make_shared<OVVideoDetailInitialMenuControllerDetailItem>(frame);
    row->addViews();
    return row;
}

OVVideoDetailInitialMenuControllerDetailItem::OVVideoDetailInitialMenuControllerDetailItem(const gfx::Rect& frame)
    : OVVideoDetailPhoneMenuControllerItem(frame)
{
    OVVideoDetailInitialMenuController::registerStyles();
}

void OVVideoDetailInitialMenuControllerDetailItem::addViews()
{
    fileNameContainer_ = std::make_shared<ui::ScrollView>(gfx::Rect{});
    fileNameContainer_->setShowsHorizontalScrollIndicator(false);
    // Keeps this sideways strip out of the scroll-to-top gesture, which is meant for a vertical
    // list.
    fileNameContainer_->setScrollsToTop(false);
    addSubview(fileNameContainer_);

    fileNameLabel_ = std::make_shared<ui::Label>(gfx::Rect{});
    ui::style::setStyleClass(*fileNameLabel_, "fileName");
    fileNameContainer_->addSubview(fileNameLabel_);

    detailsLabel_ = addStyledLabel("detailsLabel");
    // Zero sets no limit on the lines, so a long overview can wrap.
    detailsLabel_->setNumberOfLines(0);

    detailsButton_ = ovMakePhoneMenuInfoButton();
    ui::style::setStyleClass(*detailsButton_, "detailsButton");
    // The row is found through the button's superview instead of being captured: the row owns the
    // button, so a shared pointer held in the action would keep both alive. This relies on the
    // button being a direct subview of the row; under another parent the cast gives null and the
    // tap does nothing.
    detailsButton_->addAction([](ui::Control& sender, const ui::Event*) {
        if (auto* row = dynamic_cast<OVVideoDetailInitialMenuControllerDetailItem*>(sender.superview().get())) row->detailsButtonTapped();
    }, ui::Control::TouchUpInside, "detailsButtonTapped:");
    addSubview(detailsButton_);

    // The title bar shows this fixed text, while menuTitle() goes on returning the file name.
    titleLabelSelected_ = addStyledLabel("titleSelected", kSelectedTitle);
    addSeparatorAndBackButton();
}


void OVVideoDetailInitialMenuControllerDetailItem::detailsButtonTapped()
{
    if (auto menu = controller()) menu->selectControllerItem(sharedAs<OVVideoDetailPhoneMenuControllerItem>(), true);
}

void OVVideoDetailInitialMenuControllerDetailItem::itemDidChange()
{
    // Asked for here in any case, because a new file name changes the width of the strip's
    // content, while updateLabels() requests a layout only when the overview differs.
    setNeedsLayout();
    updateLabels();
    auto menu = controller();
    auto item = menu ? menu->item() : nullptr;
    // A downloaded file has no server settings to show.
    detailsButton_->setHidden(item && item->local());
}

void OVVideoDetailInitialMenuControllerDetailItem::updateLabels()
{
    auto menu = controller();
    auto item = menu ? menu->item() : nullptr;
    // Without a menu or an item both texts become empty, so nothing of an earlier item stays on
    // screen.
    fileNameLabel_->setText(ovPlainMenuText(item ? item->displayName() : std::string()));
    gfx::AttributedString overview;
    // The overview is built for the point size the label has right now, so a later change of font
    // needs another call to take effect.
    if (item) overview = ovPlainMenuText(item->itemOverviewAttributedStringWithFontSize(detailsLabel_->font().pointSize()));
    // An unchanged overview is not set again, which spares the row a layout pass on repeated item
    // changes.
    if (!ovSameMenuText(overview, detailsLabel_->attributedText())) {
        detailsLabel_->setAttributedText(overview);
        setNeedsLayout();
    }
}

std::string OVVideoDetailInitialMenuControllerDetailItem::menuTitle() const
{
    return fileNameLabel_->text();
}

void OVVideoDetailInitialMenuControllerDetailItem::didMoveToWindow()
{
    // Styled later, the overview is built again with the styled font.
    if (window() && ui::style::Styler::defaultStyler().isStylingPending(*this)) {
        // Held weakly, so the waiting block does not keep a discarded row alive; if the row is
        // gone, the refresh is skipped.
        std::weak_ptr<OVVideoDetailInitialMenuControllerDetailItem> weak = sharedAs<OVVideoDetailInitialMenuControllerDetailItem>();
        ovPerformBlockOnMainThread([weak] {
            if (auto self = weak.lock()) self->itemDidChange();
        });
    }
    OVVideoDetailPhoneMenuControllerItem::didMoveToWindow();
}

const std::shared_ptr<OVLayout>& OVVideoDetailInitialMenuControllerDetailItem::layout()
{
    // The two states chain the views in different directions, so a layout built for one cannot
    // serve the other.
    if (layout_) return layout_;
    layout_ = std::make_shared<OVLayout>();
    OVLayoutBuilder b(layout_->layoutActions());
    const gfx::EdgeInsets in = insets_;
    const float top = float(in.top), left = float(in.left), bottom = float(in.bottom), right = float(in.right);

    b.view(separator_)->height()->value(0.5f);
    b.view(backButton_)->left()->value(left);
    b.view(backButton_)->width()->equals()->container()->width()->divideBy(3);
    b.view(backButton_)->height()->value(heightSelected_);
    b.view(detailsLabel_)->left()->equals()->container()->left()->plus(left);
    b.view(fileNameContainer_)->left()->value(0);
    b.view(fileNameContainer_)->right()->equals()->container()->width();
    // Leaves room for the top inset above the name and the spacing below it: a label 20 high with
    // top 10 and spacing 4 gives a strip of 34.
    b.view(fileNameContainer_)->height()->equals()->view(fileNameLabel_)->height()->plus(spacing_ + top);
    b.view(fileNameLabel_)->left()->equals()->container()->left()->plus(left);

    if (isSelected()) {
        b.view(separator_)->left()->value(0);
        b.view(separator_)->right()->equals()->container()->width();
        // The selected row is stacked upwards from the bottom of the title bar: the overview ends
        // at the separator and the strip ends where the overview begins. With heightSelected_ 44
        // and an overview 40 high, the separator ends at 43.5, the overview starts at 3.5 and the
        // strip lies mostly above the row, so the content moves up as it fades.
        b.view(separator_)->bottom()->value(heightSelected_ - 0.5f);
        b.view(backButton_)->top()->value(0);
        b.view(detailsLabel_)->bottom()->equals()->view(separator_)->bottom();
        b.view(fileNameContainer_)->bottom()->equals()->view(detailsLabel_)->top();
        b.view(fileNameLabel_)->bottom()->equals()->view(fileNameContainer_)->bottom()->minus(spacing_);
    } else {
        b.view(separator_)->left()->equals()->container()->left()->plus(left);
        b.view(separator_)->right()->equals()->container()->right()->minus(right);
        // The regular row is stacked downwards from the top. With top 10, spacing 4, a name 20
        // high, an overview 40 high and bottom 12, the strip covers 0 to 34, the name 10 to 30,
        // the overview 34 to 74, and the separator ends at 86.
        b.view(fileNameContainer_)->top()->value(0);
        b.view(fileNameLabel_)->top()->value(top);
        b.view(detailsLabel_)->top()->equals()->view(fileNameContainer_)->bottom();
        b.view(separator_)->bottom()->equals()->view(detailsLabel_)->bottom()->plus(bottom);
        b.view(backButton_)->bottom()->equals()->view(separator_)->bottom();
    }

    // A name wider than the row scrolls sideways inside its strip.
    std::weak_ptr<OVVideoDetailInitialMenuControllerDetailItem> weak = sharedAs<OVVideoDetailInitialMenuControllerDetailItem>();
    // The scroll width is known only once the label has been measured, so it is set from inside
    // the layout steps. A label from 16 to 416 with a right inset of 16 gives a width of 432,
    // which scrolls in a row of 375; one ending at 216 gives 232 and does not. The capture is weak
    // because the row owns the layout that holds this block.
    b.addBlock([weak, right](OVLayoutState& state) {
        auto self = weak.lock();
        if (!self) return;
        auto* label = state.rectForView(std::static_pointer_cast<ui::View>(self->fileNameLabel_));
        if (!label) return;
        self->fileNameContainer_->setContentSize({label->right() + right, label->height()});
    });
    b.view(detailsButton_)->right()->equals()->container()->right()->minus(right);
    // Centred on the overview rather than on the row, so the button follows it in both states.
    b.view(detailsButton_)->centerY()->equals()->view(detailsLabel_)->centerY();
    b.view(titleLabelSelected_)->centerX()->equals()->container()->width()->divideBy(2);
    b.view(titleLabelSelected_)->centerY()->equals()->view(backButton_)->centerY();
    b.bottomPadding()->value(bottom);
    layout_->contentSizeActions()->assign(*layout_->layoutActions());
    return layout_;
}

void OVVideoDetailInitialMenuControllerDetailItem::applyAlphas()
{
    const bool selected = isSelected();
    const double regular = selected ? 0 : 1;
    fileNameContainer_->setAlpha(regular);
    detailsLabel_->setAlpha(regular);
    detailsButton_->setAlpha(regular);
    titleLabelSelected_->setAlpha(1 - regular);
    backButton_->setAlpha(1 - regular);
    // Invisible in the regular row, yet still laid out there because the back button's bottom edge
    // hangs on it.
    separator_->setAlpha(selected ? 0.3 : 0);
}

void OVVideoDetailInitialMenuControllerDetailItem::layoutSubviews()
{
    layout()->performLayoutInContainerView(sharedAs<ui::View>());
    applyAlphas();
    OVVideoDetailPhoneMenuControllerItem::layoutSubviews();
}

gfx::Size OVVideoDetailInitialMenuControllerDetailItem::intrinsicContentSize() const
{
    // Both heights are the configured ones and are not measured from the texts, so a longer
    // overview does not make the row taller by itself.
    return {preferredMaxLayoutWidth(), isSelected() ? heightSelected_ : heightRegular_};
}

void OVVideoDetailInitialMenuControllerDetailItem::performSelectionAnimation()
{
    // Only marks the work: the new geometry and the alphas are applied together in the next
    // layoutSubviews(), which must find isSelected() already changed.
    layout_.reset();
    setNeedsLayout();
}

void OVVideoDetailInitialMenuControllerDetailItem::performDeselectionAnimation()
{
    layout_.reset();
    setNeedsLayout();
}

void OVVideoDetailInitialMenuControllerDetailItem::performInitialAnimation()
{
    // Fades the row as a whole. applyAlphas() writes only to the subviews, so a layout pass during
    // the fade does not disturb it.
    setAlpha(0);
    std::weak_ptr<ui::View> weak = sharedAs<ui::View>();
    ui::View::animateKeyframes(kFadeInDuration, kFadeInDelay, 0, [weak] {
        ui::View::addKeyframe(0, 1, [weak] {
            if (auto self = weak.lock()) self->setAlpha(1);
        });
    });
}

void OVVideoDetailInitialMenuControllerDetailItem::setInsets(const gfx::EdgeInsets& v) { setSize(insets_, v); }
void OVVideoDetailInitialMenuControllerDetailItem::setSpacing(float v) { setSize(spacing_, v); }
// Used in two places that have to agree: intrinsicContentSize() makes the selected row this high,
// and layout() sizes the back button and places the separator by it.
void OVVideoDetailInitialMenuControllerDetailItem::setHeightSelected(float v) { setSize(heightSelected_, v); }
void OVVideoDetailInitialMenuControllerDetailItem::setHeightRegular(float v) { setSize(heightRegular_, v); }
