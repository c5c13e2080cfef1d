/*
 * Adds a bottom hairline to the placeholder tile: the constructor makes the view, and the first
 * layout pass calls addRules to place it.
 */
#include "Source/browse/OVBrowsePlaceholderCollectionViewCell.h"

#include "Platform/UI/Screen.h"
#include "Platform/UI/Styler.h"
#include "Source/ui-framework/OVLayoutBuilder.h"

OVBrowsePlaceholderCollectionViewCell::OVBrowsePlaceholderCollectionViewCell(const gfx::Rect& frame)
    : OVBrowsePlaceholderCell(frame)
{
    separator_ = std::make_shared<ui::View>(gfx::Rect{});
    ui::style::setStyleClass(*separator_, "separator");
    contentView()->addSubview(separator_);
}

void OVBrowsePlaceholderCollectionViewCell::addRules(OVLayoutBuilder& b)
{
    b.view(separator_)->stretchToContainerHorizontally();
    b.view(separator_)->bottom()->equals()->container()->bottom();
    // One device pixel in points: a scale of 2 gives 0.5.
    b.view(separator_)->height()->value(float(1 / ui::Screen::main().scale()));
}
