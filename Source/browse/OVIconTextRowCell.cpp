/*
 * Lays out a row with an icon on the left and two lines of text beside it. The rules are built
 * through addRules on the first layout pass and cached; changing a margin or the spacing drops
 * them, so the next pass builds them from the new values. The two helpers at the end add common
 * rules to whatever builder they are given.
 */
#include "Source/browse/OVIconTextRowCell.h"

#include "Platform/UI/ImageView.h"
#include "Platform/UI/Label.h"
#include "Source/ui-framework/OVLayout.h"
#include "Source/ui-framework/OVLayoutBuilder.h"
#include "Source/ui-framework/OVLayoutGroupAlignmentAction.h"

void OVIconTextRowCell::setTextMarginLeft(double v)
{
    textMarginLeft_ = v;
    dropLayout();
}

void OVIconTextRowCell::setTextMarginRight(double v)
{
    textMarginRight_ = v;
    dropLayout();
}

void OVIconTextRowCell::setVerticalSpacing(double v)
{
    verticalSpacing_ = v;
    dropLayout();
}

// The margins are copied into the rules as numbers when these are built, so a new value has no
// effect until the cached layout is gone.
void OVIconTextRowCell::dropLayout()
{
    layout_.reset();
    setNeedsLayout();
}

const std::shared_ptr<OVLayout>& OVIconTextRowCell::layout()
{
    if (layout_) return layout_;
    layout_ = std::make_shared<OVLayout>();
    OVLayoutBuilder b(layout_->layoutActions());
    addRules(b);
    return layout_;
}

void OVIconTextRowCell::layoutSubviews()
{
    OVTableViewCell::layoutSubviews();
    layout()->performLayoutInContainerView(contentView());
}

void OVIconTextRowCell::addIconAndLinesRules(OVLayoutBuilder& b, const std::shared_ptr<ui::ImageView>& icon,
                                             const std::shared_ptr<ui::Label>& first, const std::shared_ptr<ui::Label>& second)
{
    // The icon is centred in the space left of the text: with a left margin of 60 its centre is at
    // 30 and both lines start at 60.
    b.view(icon)->centerX()->equals()->container()->left()->plus(float(textMarginLeft_ * 0.5));
    b.view(icon)->centerY()->equals()->container()->height()->divideBy(2);
    b.views({first, second})->left()->equals()->container()->left()->plus(float(textMarginLeft_));
    b.views({first, second})->right()->equals()->container()->width()->minus(float(textMarginRight_));
}

void OVIconTextRowCell::addLinesCentredOnIcon(OVLayoutBuilder& b, const std::shared_ptr<ui::ImageView>& icon,
                                              const std::shared_ptr<ui::Label>& first, const std::shared_ptr<ui::Label>& second)
{
    // Both lines are centred as one block, so their common middle, not that of either line, meets
    // the icon's.
    b.actionList()->add(OVLayoutGroupAlignmentAction::alignViews({first, second}, {icon}, OVLayoutAlignmentCenter,
                                                                 OVLayoutAxisVertical));
}
