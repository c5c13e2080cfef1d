/*
 * Adds a separator under the shared texts and makes it the lower end of the tile, for layout and
 * measuring alike.
 */
#include "Source/browse/OVBrowseErrorCollectionViewCell.h"

#include "Platform/UI/Label.h"
#include "Platform/UI/Screen.h"
#include "Platform/UI/Styler.h"
#include "Source/ui-framework/OVLayoutBuilder.h"

OVBrowseErrorCollectionViewCell::OVBrowseErrorCollectionViewCell(const gfx::Rect& frame)
    : OVBrowseErrorCell<ui::CollectionCell>(frame)
{
    separator_ = std::make_shared<ui::View>(gfx::Rect{});
    ui::style::setStyleClass(*separator_, "separator");
    contentView()->addSubview(separator_);
}

void OVBrowseErrorCollectionViewCell::finishLayout(OVLayoutBuilder& b)
{
    b.view(separator_)->stretchToContainerHorizontally();
    b.view(separator_)->bottom()->equals()->view(descriptionLabel())->bottom()->plus(verticalMargin() + 1);
    // One device pixel in points: 0.5 at a scale of 2. The height extends upwards from the bottom
    // edge fixed above.
    b.view(separator_)->height()->value(float(1 / ui::Screen::main().scale()));
    // The measured height ends at the separator.
    b.bottomPadding()->value(0);
}
