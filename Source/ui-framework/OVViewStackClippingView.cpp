/*
 * Clips the view placed in it through an inner container half a point narrower than itself, and
 * puts that container back in place whenever its own frame is set or it lays out.
 */
#include "Source/ui-framework/OVViewStackClippingView.h"

std::shared_ptr<OVViewStackClippingView> OVViewStackClippingView::create(const gfx::Rect& frame)
{
    auto v = std::make_shared<OVViewStackClippingView>(Key{}, frame);
    // Attached here and not in the constructor, where no shared_ptr owns the new view yet.
    v->addSubview(v->container_);
    return v;
}

OVViewStackClippingView::OVViewStackClippingView(Key, const gfx::Rect& frame) : ui::View(frame)
{
    container_ = std::make_shared<ui::View>();
    container_->setClipsToBounds(true);
    placeContainer();
}

void OVViewStackClippingView::addClippedSubview(const std::shared_ptr<ui::View>& view) { container_->addSubview(view); }

void OVViewStackClippingView::placeContainer()
{
    gfx::Rect b = bounds();
    // A view 320 wide gets a container 319.5 wide.
    container_->setFrame({b.origin.x, b.origin.y, b.size.width - 0.5, b.size.height});
}

void OVViewStackClippingView::setFrame(const gfx::Rect& frame)
{
    ui::View::setFrame(frame);
    placeContainer();
}

void OVViewStackClippingView::layoutSubviews()
{
    ui::View::layoutSubviews();
    placeContainer();
}
