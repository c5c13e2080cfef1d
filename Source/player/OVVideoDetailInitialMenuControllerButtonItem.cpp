/*
 * Shows a menu row with its title at the left and its value at the right, and turns it into a
 * title bar once the row is selected. isSelected() drives everything: layout() builds the geometry
 * for the current state and caches it, updateAlpha() picks which labels show, and layoutSubviews()
 * applies both. When the selection changes, the cached layout has to be dropped first, or the old
 * geometry is applied again. Touches run through the tracking methods, which dim the row and, on a
 * lift close enough to it, ask the menu to select it; the row does not change its own selection.
 */
#include "Source/player/OVVideoDetailInitialMenuControllerButtonItem.h"

#include "Platform/UI/Button.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/Styler.h"
#include "Platform/UI/Touch.h"
#include "Source/core/OVViewAdditions.h"
#include "Source/player/OVPhoneMenuText.h"
#include "Source/player/OVVideoDetailInitialMenuController.h"
#include "Source/ui-framework/OVLayout.h"
#include "Source/ui-framework/OVLayoutBuilder.h"
#include "Source/ui-framework/OVLayoutRect.h"

std::shared_ptr<OVVideoDetailInitialMenuControllerButtonItem> OVVideoDetailInitialMenuControllerButtonItem::create(
    const std::string& title, double initialAnimationDelay)
{
    // The subviews are added only after make_shared has returned, because a row has no shared
    // owner while its constructor is still running.
    auto row = std::make_shared<OVVideoDetailInitialMenuControllerButtonItem>(initialAnimationDelay);
    row->addViews(title);
    return row;
}

OVVideoDetailInitialMenuControllerButtonItem::OVVideoDetailInitialMenuControllerButtonItem(double initialAnimationDelay)
    : OVVideoDetailPhoneMenuControllerItem(gfx::Rect{}), initialAnimationDelay_(initialAnimationDelay)
{
    OVVideoDetailInitialMenuController::registerStyles();
}

void OVVideoDetailInitialMenuControllerButtonItem::addViews(const std::string& title)
{
    const std::string text = ovPlainMenuText(title);
    // Both labels carry the same text and later get the same frame, so swapping their alphas reads
    // as one title changing its look.
    titleLabel_ = addStyledLabel("title", text);
    titleLabelSelected_ = addStyledLabel("titleSelected", text);
    valueLabel_ = addStyledLabel("value");
    addSeparatorAndBackButton();
}


std::string OVVideoDetailInitialMenuControllerButtonItem::value() const
{
    return valueLabel_->text();
}

void OVVideoDetailInitialMenuControllerButtonItem::setValue(const std::string& value)
{
    // No layout pass is requested: the value label's edges follow from the row's width, the margin
    // and the offset, not from its text. value() returns the text after this conversion, so it can
    // differ from the string passed in.
    valueLabel_->setText(ovPlainMenuText(value));
}

std::string OVVideoDetailInitialMenuControllerButtonItem::title() const
{
    return titleLabel_->text();
}

const std::shared_ptr<OVLayout>& OVVideoDetailInitialMenuControllerButtonItem::layout()
{
    // The cached layout holds the steps for the selection state it was built in. Whoever changes
    // that state must reset layout_ before the next pass.
    if (layout_) return layout_;
    layout_ = std::make_shared<OVLayout>();
    OVLayoutBuilder b(layout_->layoutActions());
    b.view(titleLabel_)->left()->equals()->container()->left()->plus(margin_);
    b.view(titleLabel_)->top()->value(0);
    // Title and value share this edge. With a width of 320, a margin of 15 and an offset of 20,
    // the title runs from 15 to 160 + 20 = 180 and the value from 180 to 305.
    b.view(titleLabel_)->right()->equals()->container()->width()->divideBy(2)->plus(valueLabelOffset_);
    b.view(titleLabel_)->bottom()->equals()->container()->height();
    b.view(valueLabel_)->left()->equals()->view(titleLabel_)->right();
    b.view(valueLabel_)->top()->equals()->view(titleLabel_)->top();
    b.view(valueLabel_)->bottom()->equals()->view(titleLabel_)->bottom();
    b.view(valueLabel_)->right()->equals()->container()->right()->minus(margin_);
    b.view(separator_)->bottom()->equals()->container()->bottom()->minus(0.5f);
    b.view(separator_)->height()->value(0.5f);
    if (isSelected()) {
        // The title centres; the separator spans the whole row.
        b.view(titleLabel_)->left()->value(OVLayoutRect::kUnset);
        // Both edges set above are cleared so that centerX alone decides where the title sits.
        b.view(titleLabel_)->right()->value(OVLayoutRect::kUnset);
        b.view(titleLabel_)->centerX()->equals()->container()->centerX();
        b.view(separator_)->left()->value(0);
        b.view(separator_)->right()->equals()->container()->width();
    } else {
        b.view(separator_)->left()->equals()->container()->left()->plus(margin_);
        b.view(separator_)->right()->equals()->container()->right()->minus(margin_);
    }
    // Comes after the branch so that the selected title takes over the final position, centred or
    // not, and lies exactly over the regular one.
    b.view(titleLabelSelected_)->assignLayoutFromView(titleLabel_);
    b.view(backButton_)->left()->value(margin_);
    b.view(backButton_)->width()->equals()->container()->width()->divideBy(3);
    b.view(backButton_)->top()->value(0);
    b.view(backButton_)->height()->equals()->container()->height();
    // Measuring uses the same steps as placing, so the two cannot drift apart when a step above is
    // changed.
    layout_->contentSizeActions()->assign(*layout_->layoutActions());
    return layout_;
}

// Cross-fades the two looks by alpha alone, leaving every view in place, so the change can be
// animated. It also overwrites the alphas set by setPressed() and by the start of the fly-in.
void OVVideoDetailInitialMenuControllerButtonItem::updateAlpha()
{
    const bool selected = isSelected();
    titleLabel_->setAlpha(selected ? 0 : 1);
    titleLabelSelected_->setAlpha(selected ? 1 : 0);
    valueLabel_->setAlpha(selected ? 0 : 1);
    backButton_->setAlpha(selected ? 1 : 0);
    if (selected) {
        separator_->setAlpha(0.3);
    } else {
        // The last row that shows draws no separator under the list.
        auto menu = controller();
        // A row without a menu does not count as last and keeps its faint separator.
        const bool last = menu && menu->lastVisibleItem().get() == this;
        separator_->setAlpha(last ? 0 : 0.12);
    }
}

void OVVideoDetailInitialMenuControllerButtonItem::layoutSubviews()
{
    OVVideoDetailPhoneMenuControllerItem::layoutSubviews();
    const auto& l = layout();
    updateAlpha();
    l->performLayoutInContainerView(sharedAs<ui::View>());
}

void OVVideoDetailInitialMenuControllerButtonItem::itemDidChange()
{
    // Which row is the last visible one may have changed, and the separator's alpha depends on it.
    updateAlpha();
    OVVideoDetailPhoneMenuControllerItem::itemDidChange();
}

void OVVideoDetailInitialMenuControllerButtonItem::performSelectionAnimation()
{
    // The next layout() call then builds for the new state, so isSelected() must already give the
    // new answer when the layout pass runs.
    layout_.reset();
    setNeedsLayout();
}

void OVVideoDetailInitialMenuControllerButtonItem::performDeselectionAnimation()
{
    layout_.reset();
    setNeedsLayout();
}

void OVVideoDetailInitialMenuControllerButtonItem::performInitialAnimation()
{
    // Puts the row in its resting place first, because the starting offset below is taken from the
    // title's final frame.
    layoutSubviews();
    valueLabel_->setAlpha(0);
    separator_->setAlpha(0);
    // Starts the title one full width further left: with left 15 and width 165 it begins at -150,
    // its right edge at 15.
    ovSetLeft(*titleLabel_, ovLeft(*titleLabel_) - ovWidth(*titleLabel_));
    std::weak_ptr<OVVideoDetailInitialMenuControllerButtonItem> weak = sharedAs<OVVideoDetailInitialMenuControllerButtonItem>();
    ui::View::animateKeyframes(kFlyInDuration, initialAnimationDelay_, 0, [weak] {
        ui::View::addKeyframe(0, 1, [weak] {
            auto self = weak.lock();
            if (!self) return;
            // Laying out again moves the title back to its resting frame, and updateAlpha() within
            // it restores the separator, so neither needs its own step here.
            self->layoutSubviews();
            self->valueLabel_->setAlpha(1);
        });
    }, [](bool) {});
}

gfx::Size OVVideoDetailInitialMenuControllerButtonItem::intrinsicContentSize() const
{
    return {preferredMaxLayoutWidth(), isSelected() ? heightSelected_ : height_};
}

// --- touches ---------------------------------------------------------------------------------------

bool OVVideoDetailInitialMenuControllerButtonItem::pointInView(gfx::Point p) const
{
    if (isSelected()) return false;
    const gfx::Rect b = bounds();
    // Only the size of the bounds is used, which takes their origin to be zero. For a row of 320
    // by 44, the point (-20, 64) still counts and (-21, 0) does not.
    return p.x >= -kTouchSlop && p.x <= b.size.width + kTouchSlop && p.y >= -kTouchSlop && p.y <= b.size.height + kTouchSlop;
}

bool OVVideoDetailInitialMenuControllerButtonItem::touchInView(const ui::Touch& touch) const
{
    return pointInView(touch.locationInView(this));
}

void OVVideoDetailInitialMenuControllerButtonItem::setPressed(bool pressed)
{
    const double alpha = pressed ? kPressedAlpha : 1.0;
    if (isSelected()) {
        backButton_->setAlpha(alpha);
    } else {
        titleLabel_->setAlpha(alpha);
        valueLabel_->setAlpha(alpha);
    }
}

bool OVVideoDetailInitialMenuControllerButtonItem::beginTracking(const ui::Touch& touch, const ui::Event* event)
{
    // A touch on a selected row gives false here, so the title bar does not dim under the finger.
    setPressed(touchInView(touch));
    return OVVideoDetailPhoneMenuControllerItem::beginTracking(touch, event);
}

bool OVVideoDetailInitialMenuControllerButtonItem::continueTracking(const ui::Touch& touch, const ui::Event* event)
{
    setPressed(touchInView(touch));
    return OVVideoDetailPhoneMenuControllerItem::continueTracking(touch, event);
}

void OVVideoDetailInitialMenuControllerButtonItem::endTracking(const ui::Touch* touch, const ui::Event* event)
{
    // Undone before the selection, because setPressed() chooses its views by isSelected(): run
    // afterwards, it could reset the back button and leave the title and value at half alpha.
    setPressed(false);
    // Without a touch, or when it ended outside the grown bounds, the row is released but not
    // selected.
    if (touch && touchInView(*touch)) {
        if (auto menu = controller()) menu->selectControllerItem(sharedAs<OVVideoDetailPhoneMenuControllerItem>(), true);
    }
    OVVideoDetailPhoneMenuControllerItem::endTracking(touch, event);
}

void OVVideoDetailInitialMenuControllerButtonItem::cancelTracking(const ui::Event* event)
{
    setPressed(false);
    OVVideoDetailPhoneMenuControllerItem::cancelTracking(event);
}

// The two heights feed intrinsicContentSize(), while the margin and the offset are read when
// layout() builds its steps.
void OVVideoDetailInitialMenuControllerButtonItem::setHeight(float v) { setSize(height_, v); }
void OVVideoDetailInitialMenuControllerButtonItem::setHeightSelected(float v) { setSize(heightSelected_, v); }
void OVVideoDetailInitialMenuControllerButtonItem::setMargin(float v) { setSize(margin_, v); }
void OVVideoDetailInitialMenuControllerButtonItem::setValueLabelOffset(float v) { setSize(valueLabelOffset_, v); }
