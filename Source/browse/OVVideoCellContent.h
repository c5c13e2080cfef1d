#pragma once
// What a video row and a video tile show of their item, shared by both: the name, the thumbnail
// (else the placeholder), the information line, and whether the cell takes touches. Main thread only.

#include <memory>
#include <string>

namespace gfx {
class Image;
}
namespace ui {
class ImageView;
class Label;
}
class OVVideoInfoLabel;
class Orvane_OVItem;

struct OVVideoCellContent {
    ui::Label& name;
    ui::ImageView& thumbnail;
    OVVideoInfoLabel& info;
    std::shared_ptr<const gfx::Image> placeholder;
    std::string thumbnailKey;  // the key the detail loader files the thumbnail under

    // Shows the item at once; answers whether the cell takes touches.
    bool show(const std::shared_ptr<Orvane_OVItem>& item) const;
    // Shows the item after its details came, the new picture fading in over the one shown so far
    // for `fadeDuration`; answers whether the cell takes touches.
    bool showLoaded(const std::shared_ptr<Orvane_OVItem>& item, double fadeDuration) const;

    // A cell takes touches once it can show something real: a thumbnail, or an item that is local
    // or has its media info. An item whose media info has no snapshot never gets a thumbnail, and
    // would otherwise stay untouchable.
    static bool takesTouches(const Orvane_OVItem* item, bool thumbnailAtHand);
};
