#pragma once
// The item detail and player screen. Until the player screens exist this stand-in keeps what it
// is handed (the item, its folder's holder, the view it was tapped in and the two flags) and
// shows no mini player: it is the mini-player frame source with an empty frame. Main thread only.

#include "Source/ui-framework/OVMiniPlayerFrameSource.h"

#include "Platform/Foundation/Object.h"

#include <memory>
#include <string>
#include <vector>

class OVItemHolder;
class OVViewController;
class Orvane_OVItem;

class OVVideoDetailController : public fnd::Object, public OVMiniPlayerFrameSource {
public:
    // Made beside its parent (the root controller), and installed as the mini-player frame source.
    static std::shared_ptr<OVVideoDetailController> make(const std::shared_ptr<OVViewController>& parent);
    const char* className() const override { return "OVVideoDetailController"; }

    void setCurrentItem(std::shared_ptr<Orvane_OVItem> item) { currentItem_ = std::move(item); calls_.push_back("setCurrentItem"); }
    const std::shared_ptr<Orvane_OVItem>& currentItem() const { return currentItem_; }
    void setItemHolder(std::shared_ptr<OVItemHolder> holder) { itemHolder_ = std::move(holder); calls_.push_back("setItemHolder"); }
    const std::shared_ptr<OVItemHolder>& itemHolder() const { return itemHolder_; }
    void showFromView(const std::shared_ptr<ui::View>& view, bool resume, bool playImmediately);

    // What was asked of it, in order ("showFromView resume=1 play=0" and so on).
    const std::vector<std::string>& calls() const { return calls_; }
    std::shared_ptr<ui::View> shownFromView() const { return shownFromView_.lock(); }

    gfx::Rect currentMiniPlayerFrame() override { return {}; }
    std::shared_ptr<ui::View> miniPlayerCoordinateView() override;
    bool resizableFrontController() override;

    std::shared_ptr<OVViewController> parent() const { return parent_.lock(); }

private:
    std::weak_ptr<OVViewController> parent_;
    std::shared_ptr<Orvane_OVItem> currentItem_;
    std::shared_ptr<OVItemHolder> itemHolder_;
    std::weak_ptr<ui::View> shownFromView_;
    std::vector<std::string> calls_;
};
