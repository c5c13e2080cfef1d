#pragma once
// The base of list screens that keep their last rows clear of the mini player: its bottom guide
// covers both the band the container reserves and the mini player, down to the bottom of the
// view, and while the screen is visible the insets follow the mini player's moves.

#include "Source/ui-framework/OVLayoutGuide.h"
#include "Source/ui-framework/OVViewControllerWithNavigationItem.h"

#include "Platform/Foundation/NotificationCenter.h"

#include <memory>

class OVMiniPlayerAwareViewController : public OVViewControllerWithNavigationItem {
public:
    using OVViewControllerWithNavigationItem::OVViewControllerWithNavigationItem;
    ~OVMiniPlayerAwareViewController() override;
    const char* className() const override { return "OVMiniPlayerAwareViewController"; }

    void viewDidLoad() override;
    void willBeginAppearanceTransition(const std::shared_ptr<OVViewControllerTransition>& transition) override;
    void didEndAppearanceTransition(const std::shared_ptr<OVViewControllerTransition>& transition) override;
    void didEndDisappearanceTransition(const std::shared_ptr<OVViewControllerTransition>& transition) override;
    // The own guide while a mini player is shown, else the alternative.
    std::shared_ptr<OVLayoutGuide> bottomLayoutGuide() override;
    // The band the container reserves; subclasses without one answer a guide of their own.
    virtual std::shared_ptr<OVLayoutGuide> alternativeBottomLayoutGuide();
    virtual bool shouldAvoidMiniPlayer();
    gfx::Rect bottomLayoutGuideFrame();
    void layoutSubviews() override;
    void miniPlayerFrameDidChange();

    bool isObservingMiniPlayer() const { return observation_ != 0; }

private:
    void stopObserving();

    std::shared_ptr<OVLayoutGuide> bottomLayoutGuide_;
    fnd::NotificationCenter::Token observation_ = 0;
};
