/*
 * Fills a cell's name, picture and information line from its item, either at once or with a fade
 * when details arrive. Both ways end in the same touch rule, which is given the picture found and
 * not the placeholder standing in for it.
 */
#include "Source/browse/OVVideoCellContent.h"

#include "Platform/UI/ImageView.h"
#include "Platform/UI/Label.h"
#include "Source/browse/OVItemCellDetailLoader.h"
#include "Source/media/Orvane_OVItem.h"
#include "Source/widgets/OVVideoInfoLabel.h"

bool OVVideoCellContent::takesTouches(const Orvane_OVItem* item, bool thumbnailAtHand)
{
    return item && (thumbnailAtHand || item->local() || item->mediaInfo());
}

bool OVVideoCellContent::show(const std::shared_ptr<Orvane_OVItem>& item) const
{
    name.setText(item ? item->displayName() : std::string());
    auto picture = OVItemCellThumbnail::imageOfItem(item.get(), thumbnailKey);
    thumbnail.setImage(picture ? picture : placeholder);
    info.updateFromItem(item);
    return takesTouches(item.get(), picture != nullptr);
}

bool OVVideoCellContent::showLoaded(const std::shared_ptr<Orvane_OVItem>& item, double fadeDuration) const
{
    name.setText(item ? item->displayName() : std::string());
    // The old picture moves to a view of its own just below the thumbnail; it must be read before
    // the new image is set.
    auto previous = std::make_shared<ui::ImageView>(thumbnail.image());
    previous->setFrame(thumbnail.frame());
    if (auto parent = thumbnail.superview()) parent->insertSubviewBelow(previous, &thumbnail);
    auto picture = OVItemCellThumbnail::imageOfItem(item.get(), thumbnailKey);
    thumbnail.setImage(picture ? picture : placeholder);
    thumbnail.setAlpha(0);
    // The animation blocks hold both views by shared pointer, so they last until the fade has
    // ended.
    auto view = thumbnail.sharedAs<ui::ImageView>();
    ui::View::animate(
        fadeDuration, [view] { view->setAlpha(1); }, [previous](bool) { previous->removeFromSuperview(); });
    info.updateFromItem(item);
    return takesTouches(item.get(), picture != nullptr);
}
