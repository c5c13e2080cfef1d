/*
 * Maintains a layout guide that marks how much of the view's bottom is covered by the mini player
 * and the container's own band together. The player is reached through one process-wide source;
 * its frame is converted into this view, joined with the band and stretched to the bottom edge.
 * Layout recomputes the guide, and so does the frame notification, observed from the start of an
 * appearance until a disappearance completes or the appearance is cancelled.
 */
#include "Source/ui-framework/OVMiniPlayerAwareViewController.h"

#include "Source/ui-framework/OVMiniPlayerFrameSource.h"

#include "Platform/UI/Device.h"

namespace {

std::weak_ptr<OVMiniPlayerFrameSource>& currentSource()
{
    // Weak, so that registering does not keep the source alive; once it is gone, current() gives
    // null and the frame reads as empty.
    static std::weak_ptr<OVMiniPlayerFrameSource> source;
    return source;
}

gfx::Rect currentMiniPlayerFrame()
{
    auto source = OVMiniPlayerFrameSource::current();
    return source ? source->currentMiniPlayerFrame() : gfx::Rect{};
}

}  // namespace

std::shared_ptr<OVMiniPlayerFrameSource> OVMiniPlayerFrameSource::current()
{
    return currentSource().lock();
}

void OVMiniPlayerFrameSource::setCurrent(std::weak_ptr<OVMiniPlayerFrameSource> source)
{
    currentSource() = std::move(source);
}

OVMiniPlayerAwareViewController::~OVMiniPlayerAwareViewController()
{
    stopObserving();
}

void OVMiniPlayerAwareViewController::viewDidLoad()
{
    OVViewControllerWithNavigationItem::viewDidLoad();
    bottomLayoutGuide_ = std::make_shared<OVLayoutGuide>(gfx::Rect{});
    view()->addSubview(bottomLayoutGuide_);
}

void OVMiniPlayerAwareViewController::willBeginAppearanceTransition(const std::shared_ptr<OVViewControllerTransition>& transition)
{
    // After a cancelled disappearance the earlier observation is still in place, and a second one
    // would handle each change twice.
    if (!observation_) {
        // The handler holds the controller weakly, since a strong hold would keep the destructor,
        // which removes the observation, from running.
        std::weak_ptr<OVMiniPlayerAwareViewController> weak =
            std::static_pointer_cast<OVMiniPlayerAwareViewController>(shared_from_this());
        observation_ = fnd::NotificationCenter::defaultCenter().observe(
            OVVideoDetailMiniPlayerFrameHasChangedNotification, nullptr, [weak](const fnd::Notification&) {
                if (auto self = weak.lock()) self->miniPlayerFrameDidChange();
            });
    }
    view()->setNeedsLayout();
    OVViewControllerWithNavigationItem::willBeginAppearanceTransition(transition);
}

void OVMiniPlayerAwareViewController::didEndAppearanceTransition(const std::shared_ptr<OVViewControllerTransition>& transition)
{
    OVViewControllerWithNavigationItem::didEndAppearanceTransition(transition);
    if (transition && transition->transitionCancelled()) stopObserving();
}

void OVMiniPlayerAwareViewController::didEndDisappearanceTransition(const std::shared_ptr<OVViewControllerTransition>& transition)
{
    OVViewControllerWithNavigationItem::didEndDisappearanceTransition(transition);
    // A missing transition counts as completed. A cancelled disappearance leaves the screen
    // showing, so it goes on observing.
    if (!transition || !transition->transitionCancelled()) stopObserving();
}

void OVMiniPlayerAwareViewController::stopObserving()
{
    if (observation_) fnd::NotificationCenter::defaultCenter().remove(observation_);
    observation_ = 0;
}

std::shared_ptr<OVLayoutGuide> OVMiniPlayerAwareViewController::bottomLayoutGuide()
{
    // This tests the raw frame, not shouldAvoidMiniPlayer(): on a landscape tablet with a player
    // the own guide is still returned, but its frame is then just the container's band.
    if (currentMiniPlayerFrame().isEmpty() || !bottomLayoutGuide_) return alternativeBottomLayoutGuide();
    return bottomLayoutGuide_;
}

std::shared_ptr<OVLayoutGuide> OVMiniPlayerAwareViewController::alternativeBottomLayoutGuide()
{
    auto p = parent();
    return p ? p->bottomLayoutGuide() : nullptr;
}

bool OVMiniPlayerAwareViewController::shouldAvoidMiniPlayer()
{
    if (!isLandscape()) return true;
    if (ui::Device::current()->userInterfaceIdiom() == ui::Idiom::Tablet) return false;
    auto source = OVMiniPlayerFrameSource::current();
    return !(source && source->resizableFrontController());
}

gfx::Rect OVMiniPlayerAwareViewController::bottomLayoutGuideFrame()
{
    auto root = view();
    auto source = OVMiniPlayerFrameSource::current();
    gfx::Rect mini = source ? source->currentMiniPlayerFrame() : gfx::Rect{};
    if (!shouldAvoidMiniPlayer()) mini = gfx::Rect{};

    gfx::Rect band{};
    if (auto guide = alternativeBottomLayoutGuide()) {
        // A guide that lies wholly outside the view intersects to a null rectangle, replaced below
        // by a zero one so the later arithmetic stays finite.
        band = guide->convertRectToView(guide->bounds(), root.get()).intersection(root->bounds());
        if (band.isNull()) band = gfx::Rect{};
    }
    gfx::Rect r = band;
    if (!mini.isEmpty()) {
        auto coordinates = source->miniPlayerCoordinateView();
        gfx::Rect m = root->convertRectFromView(mini, coordinates.get());
        r = (band.size.width != 0 || band.size.height != 0) ? m.unionWith(band) : m;
    }
    double viewHeight = root->bounds().size.height;
    // In a view 800 high, a player at y 690 and 60 high ends at 750, so the height becomes 110 and
    // covers the gap beneath it.
    if (r.origin.y >= 0 && r.size.height > 0 && r.origin.y + r.size.height < viewHeight) r.size.height = viewHeight - r.origin.y;
    r.size.width = 0;
    return r;
}

void OVMiniPlayerAwareViewController::layoutSubviews()
{
    if (bottomLayoutGuide_) bottomLayoutGuide_->setFrame(bottomLayoutGuideFrame());
    OVViewControllerWithNavigationItem::layoutSubviews();
}

void OVMiniPlayerAwareViewController::miniPlayerFrameDidChange()
{
    // A screen that is not visible skips this, because willBeginAppearanceTransition requests a
    // layout that recomputes the guide.
    if (currentState() != StateVisible || !bottomLayoutGuide_) return;
    bottomLayoutGuide_->setFrame(bottomLayoutGuideFrame());
    ui::View::animate(0.3, [this] { adjustScrollViewInsets(); });
}
