/*
 * Shows a controller's view in a container laid over a catcher view that fills the host, and takes
 * both away again. presentFromRect finds the host, builds the two views, lets place pick a side
 * and frame, then registers the popover; dismiss undoes this. A touch ending on the catcher runs
 * outsideTapped, which consults the delegate and goes through the same dismiss. The container and
 * catcher pointers stay set after a dismissal until the next presentation replaces them, so
 * visible_ alone tells whether the popover is up.
 */
#include "Platform/UI/Popover.h"

#include "Platform/UI/BarButtonItem.h"
#include "Platform/UI/Event.h"
#include "Platform/UI/PresentationRegistry.h"
#include "Platform/UI/ViewController.h"
#include "Platform/UI/Window.h"

#include <algorithm>

namespace ui {

namespace {

class PopoverContainerView : public View {
public:
    using View::View;
    const char* className() const override { return "PopoverView"; }
};

// Covers the window under the popover: takes taps outside it, except on pass-through views.
class OutsideTapCatcher : public View {
public:
    explicit OutsideTapCatcher(std::weak_ptr<fnd::Object> popover) : popover_(std::move(popover)) {}
    const char* className() const override { return "PopoverDimmingView"; }

    View* hitTest(gfx::Point point, const Event* event) override
    {
        auto p = std::dynamic_pointer_cast<Popover>(popover_.lock());
        if (!p || !pointInside(point, event)) return nullptr;
        // The point is converted into each pass-through view's own coordinates. Hidden and expired
        // views are passed over, so the catcher keeps touches there.
        for (auto& w : p->passthroughViews()) {
            auto v = w.lock();
            if (v && !v->isHidden() && v->pointInside(v->convertPointFromView(point, this), event)) return nullptr;
        }
        return View::hitTest(point, event);
    }
    void touchesBegan(const TouchSet&, const Event&) override {}
    void touchesEnded(const TouchSet&, const Event&) override
    {
        if (auto p = std::dynamic_pointer_cast<Popover>(popover_.lock())) p->outsideTapped();
    }

private:
    // Weak because the popover owns the catcher; a strong pointer back would keep both alive for
    // good.
    std::weak_ptr<fnd::Object> popover_;
};

}  // namespace

bool isInsidePopover(const View& view)
{
    for (auto v = view.superview(); v; v = v->superview())
        if (dynamic_cast<PopoverContainerView*>(v.get())) return true;
    // The loop starts at the superview, so the container itself is tested here and counts as
    // inside.
    return dynamic_cast<const PopoverContainerView*>(&view) != nullptr;
}

Popover::Popover(std::shared_ptr<ViewController> content) : content_(std::move(content)) {}

Popover::~Popover()
{
    // The registry's history holds a presented popover even after dismissal, so this runs only
    // once that reference is gone too. Views still in place go without delegate calls or
    // appearance transitions.
    if (catcher_) catcher_->removeFromSuperview();
    if (container_) container_->removeFromSuperview();
}

void Popover::setContentViewController(std::shared_ptr<ViewController> content)
{
    if (visible_ && content_ && content_->isViewLoaded()) content_->view()->removeFromSuperview();
    content_ = std::move(content);
    // The new view is fitted to the container's present bounds; a null controller leaves the
    // container empty.
    if (visible_ && content_ && container_) {
        auto v = content_->view();
        v->setFrame(container_->bounds());
        container_->addSubview(v);
    }
}

gfx::Size Popover::popoverContentSize() const
{
    // Both sides must be positive for a size to count: 0 x 400 set here with a preferred size of
    // 200 x 100 gives 200 x 100.
    if (contentSize_.width > 0 && contentSize_.height > 0) return contentSize_;
    if (content_) {
        gfx::Size s = content_->preferredContentSize();
        if (s.width > 0 && s.height > 0) return s;
    }
    return {320, 480};
}

void Popover::setPopoverContentSize(gfx::Size size, bool animated)
{
    contentSize_ = size;
    if (!visible_ || !container_) return;
    auto apply = [&] {
        gfx::Rect f = container_->frame();
        // Asks for the effective size instead of using the argument, so setting a zero size
        // returns to the preferred or default one.
        f.size = popoverContentSize();
        container_->setFrame(f);
        if (content_ && content_->isViewLoaded()) content_->view()->setFrame(container_->bounds());
    };
    if (animated)
        View::animate(0.25, apply);
    else
        apply();
}

void Popover::place(const gfx::Rect& a, const gfx::Rect& w, unsigned directions)
{
    gfx::Size s = popoverContentSize();
    const double m = kScreenMargin;
    // The inner max keeps the upper limit from falling below the lower one, which std::clamp
    // forbids. A 320 wide popover in a window from 0 to 320 has the limit 320 - 10 - 320 = -10,
    // raised to 10, so x is 10.
    auto clampX = [&](double x) { return std::clamp(x, w.minX() + m, std::max(w.minX() + m, w.maxX() - m - s.width)); };
    auto clampY = [&](double y) { return std::clamp(y, w.minY() + m, std::max(w.minY() + m, w.maxY() - m - s.height)); };
    struct Option {
        unsigned arrow;
        bool fits;
        gfx::Rect frame;
    };
    // Array order is the order of preference. With the window's bottom at 480 and the anchor's at
    // 100, 370 points remain below, so a height of 300 fits there.
    Option options[] = {
        {PopoverArrowUp, w.maxY() - m - a.maxY() >= s.height, {{clampX(a.midX() - s.width / 2), a.maxY()}, s}},
        {PopoverArrowDown, a.minY() - m - w.minY() >= s.height, {{clampX(a.midX() - s.width / 2), a.minY() - s.height}, s}},
        {PopoverArrowLeft, w.maxX() - m - a.maxX() >= s.width, {{a.maxX(), clampY(a.midY() - s.height / 2)}, s}},
        {PopoverArrowRight, a.minX() - m - w.minX() >= s.width, {{a.minX() - s.width, clampY(a.midY() - s.height / 2)}, s}},
    };
    const Option* chosen = nullptr;
    for (auto& o : options)
        if ((directions & o.arrow) && o.fits) {
            chosen = &o;
            break;
        }
    // Nothing permitted fits: take the first permitted side anyway and let the clamping below move
    // it over the anchor.
    if (!chosen)
        for (auto& o : options)
            if (directions & o.arrow) {
                chosen = &o;
                break;
            }
    if (!chosen) chosen = &options[0];
    arrow_ = chosen->arrow;
    gfx::Rect f = chosen->frame;
    // A 400 high popover below an anchor ending at 200 in a 480 high window moves up from y 200 to
    // 480 - 10 - 400 = 70.
    f.origin = {clampX(f.origin.x), clampY(f.origin.y)};
    container_->setFrame(f);
}

void Popover::presentFromRect(const gfx::Rect& rect, const std::shared_ptr<View>& view, unsigned arrowDirections,
                              bool animated)
{
    if (!view || !content_) return;
    std::shared_ptr<View> host = view;
    if (Window* w = view->window())
        host = std::static_pointer_cast<View>(w->shared_from_this());
    else
        while (auto up = host->superview()) host = up;
    // Comes after the argument checks, so a refused call leaves the current popover up. Without
    // animation the old container is removed before new ones are made.
    if (visible_) dismiss(false);
    auto self = std::dynamic_pointer_cast<Popover>(shared_from_this());
    catcher_ = std::make_shared<OutsideTapCatcher>(weak_from_this());
    catcher_->setFrame(host->bounds());
    container_ = std::make_shared<PopoverContainerView>();
    container_->setClipsToBounds(true);
    // The catcher goes in first so that the container lies in front of it.
    host->addSubview(catcher_);
    host->addSubview(container_);
    // Must run before the content view is sized, since it gives the container its bounds.
    place(view->convertRectToView(rect, host.get()), host->bounds(), arrowDirections ? arrowDirections : PopoverArrowAny);
    auto v = content_->view();
    v->setFrame(container_->bounds());
    content_->beginAppearanceTransition(true, animated);
    container_->addSubview(v);
    visible_ = true;
    PresentationRegistry::shared().popoverShown(self);
    if (animated && host->window()) {
        View::performWithoutAnimation([&] { container_->setAlpha(0); });
        // The copy makes the end call reach the controller that got the begin call, even if the
        // content is replaced during the fade.
        auto content = content_;
        View::animate(0.2, [&] { container_->setAlpha(1); }, [content](bool) { content->endAppearanceTransition(); });
    } else {
        content_->endAppearanceTransition();
    }
}

void Popover::presentFromBarButtonItem(const std::shared_ptr<BarButtonItem>& item, unsigned arrowDirections, bool animated)
{
    if (!item) return;
    auto v = item->view();
    if (!v) return;
    presentFromRect(v->bounds(), v, arrowDirections, animated);
}

void Popover::dismiss(bool animated)
{
    if (!visible_) return;
    // Holds the popover while the registry drops its entry. Locking the weak pointer gives null
    // where shared_from_this would throw.
    auto keep = weak_from_this().lock();
    // Cleared before any outside call, so a nested dismiss returns at once.
    visible_ = false;
    PresentationRegistry::shared().popoverDismissed(this);
    auto content = content_;
    if (content) content->beginAppearanceTransition(false, animated);
    auto container = container_;
    auto catcher = catcher_;
    // The catcher goes before the fade, so it takes no more touches while the container is still
    // visible.
    catcher->removeFromSuperview();
    // Captures the views and controller, not the popover, so it can finish after the popover is
    // gone.
    auto finish = [container, content](bool) {
        container->removeFromSuperview();
        if (content) {
            if (content->isViewLoaded()) content->view()->removeFromSuperview();
            content->endAppearanceTransition();
        }
    };
    if (animated && container->window())
        View::animate(0.2, [&] { container->setAlpha(0); }, finish);
    else
        finish(true);
}

bool Popover::isPassthrough(const View* view) const
{
    for (auto& w : passthrough_)
        if (auto v = w.lock(); v && view && (view == v.get() || view->isDescendantOf(v.get()))) return true;
    return false;
}

void Popover::outsideTapped()
{
    if (!visible_) return;
    // Delegate callbacks may release the last outside reference; this one lasts until the method
    // returns.
    auto keep = weak_from_this().lock();
    auto d = delegate();
    if (d && !d->popoverShouldDismiss(*this)) return;
    dismiss(true);
    // The container may still be fading out here, though isPopoverVisible already answers false.
    if (d) d->popoverDidDismiss(*this);
}

}  // namespace ui
