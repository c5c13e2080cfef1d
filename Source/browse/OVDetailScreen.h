#pragma once
// The item detail and player screen as the root navigation sees it: it is handed the tapped item,
// its folder's item holder, and is then shown from the tapped view with the two flags. The screen
// itself lives in the player library, above this one; the program installs its maker on the root
// controller. It is also where list screens learn the mini player's frame. Main thread only.

#include "Source/ui-framework/OVMiniPlayerFrameSource.h"

#include <memory>

class OVItemHolder;
class Orvane_OVItem;
namespace ui {
class View;
}

class OVDetailScreen : public OVMiniPlayerFrameSource {
public:
    virtual void setCurrentItem(std::shared_ptr<Orvane_OVItem> item) = 0;
    virtual std::shared_ptr<Orvane_OVItem> currentItem() const = 0;
    virtual void setItemHolder(std::shared_ptr<OVItemHolder> holder) = 0;
    virtual std::shared_ptr<OVItemHolder> itemHolder() const = 0;
    // Opens the screen out of the view (none: from the screen's top-left corner), or restores it.
    virtual void showFromView(const std::shared_ptr<ui::View>& view, bool resume, bool playImmediately) = 0;
};
