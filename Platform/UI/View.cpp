#include "Platform/UI/View.h"

#include "Platform/UI/Window.h"

#include <algorithm>

namespace ui {

View::View(const gfx::Rect& frame)
{
    bounds_ = gfx::Rect(0, 0, frame.size.width, frame.size.height);
    center_ = {frame.midX(), frame.midY()};
}

View::~View() = default;

Window* View::window() const
{
    auto parent = superview();
    return parent ? parent->window() : nullptr;
}

void View::attachSubview(const std::shared_ptr<View>& view, size_t index)
{
    if (!view || view.get() == this) return;
    bool sameParent = view->superview_.lock().get() == this;
    if (sameParent) {
        auto it = std::find(subviews_.begin(), subviews_.end(), view);
        size_t old = static_cast<size_t>(it - subviews_.begin());
        subviews_.erase(it);
        if (index > old) --index;
        subviews_.insert(subviews_.begin() + static_cast<long>(std::min(index, subviews_.size())), view);
        return;
    }
    view->detachFromSuperview();
    subviews_.insert(subviews_.begin() + static_cast<long>(std::min(index, subviews_.size())), view);
    view->superview_ = std::static_pointer_cast<View>(shared_from_this());
    view->didMoveToSuperview();
    if (window()) view->notifyMovedToWindow();
}

void View::addSubview(const std::shared_ptr<View>& view) { attachSubview(view, subviews_.size()); }
void View::insertSubview(const std::shared_ptr<View>& view, size_t index) { attachSubview(view, index); }

void View::insertSubviewAbove(const std::shared_ptr<View>& view, const View* sibling)
{
    for (size_t i = 0; i < subviews_.size(); ++i)
        if (subviews_[i].get() == sibling) return attachSubview(view, i + 1);
    addSubview(view);
}

void View::insertSubviewBelow(const std::shared_ptr<View>& view, const View* sibling)
{
    for (size_t i = 0; i < subviews_.size(); ++i)
        if (subviews_[i].get() == sibling) return attachSubview(view, i);
    attachSubview(view, 0);
}

void View::bringSubviewToFront(const View* view)
{
    auto it = std::find_if(subviews_.begin(), subviews_.end(), [&](auto& v) { return v.get() == view; });
    if (it == subviews_.end()) return;
    auto keep = *it;
    subviews_.erase(it);
    subviews_.push_back(keep);
}

void View::sendSubviewToBack(const View* view)
{
    auto it = std::find_if(subviews_.begin(), subviews_.end(), [&](auto& v) { return v.get() == view; });
    if (it == subviews_.end()) return;
    auto keep = *it;
    subviews_.erase(it);
    subviews_.insert(subviews_.begin(), keep);
}

void View::detachFromSuperview()
{
    auto parent = superview_.lock();
    if (!parent) return;
    auto keepAlive = std::static_pointer_cast<View>(shared_from_this());
    bool hadWindow = window() != nullptr;
    auto& siblings = parent->subviews_;
    siblings.erase(std::remove_if(siblings.begin(), siblings.end(), [&](auto& v) { return v.get() == this; }),
                   siblings.end());
    superview_.reset();
    didMoveToSuperview();
    if (hadWindow) notifyMovedToWindow();
}

void View::removeFromSuperview() { detachFromSuperview(); }

void View::notifyMovedToWindow()
{
    traverse([](View& v) { v.didMoveToWindow(); });
}

bool View::isDescendantOf(const View* other) const
{
    for (const View* v = this; v; v = v->superview_.lock().get())
        if (v == other) return true;
    return false;
}

gfx::Rect View::frame() const
{
    gfx::Rect local(-bounds_.size.width / 2, -bounds_.size.height / 2, bounds_.size.width, bounds_.size.height);
    if (!transform_.isIdentity()) local = transform_.apply(local);
    return local.offsetBy(center_.x, center_.y);
}

void View::setFrame(const gfx::Rect& frame)
{
    gfx::Size oldSize = bounds_.size;
    if (transform_.isIdentity()) {
        bounds_.size = frame.size;
    }
    center_ = {frame.midX(), frame.midY()};
    if (oldSize != bounds_.size) {
        resizeSubviews(oldSize);
        setNeedsLayout();
    }
}

void View::setBounds(const gfx::Rect& bounds)
{
    gfx::Size oldSize = bounds_.size;
    bounds_ = bounds;
    if (oldSize != bounds_.size) {
        resizeSubviews(oldSize);
        setNeedsLayout();
    }
}

void View::setCenter(const gfx::Point& center) { center_ = center; }
void View::setTransform(const gfx::AffineTransform& t) { transform_ = t; }

void View::resizeSubviews(gfx::Size oldSize)
{
    double dw = bounds_.size.width - oldSize.width;
    double dh = bounds_.size.height - oldSize.height;
    for (auto& sub : subviews_) {
        unsigned m = sub->autoresizingMask_;
        if (m == 0) continue;
        gfx::Rect f = sub->frame();
        auto share = [](double delta, bool flexA, bool flexSize, bool flexB, double& pos, double& len) {
            int parts = (flexA ? 1 : 0) + (flexSize ? 1 : 0) + (flexB ? 1 : 0);
            if (parts == 0) return;
            double each = delta / parts;
            if (flexA) pos += each;
            if (flexSize) len += each;
        };
        share(dw, m & FlexibleLeftMargin, m & FlexibleWidth, m & FlexibleRightMargin, f.origin.x, f.size.width);
        share(dh, m & FlexibleTopMargin, m & FlexibleHeight, m & FlexibleBottomMargin, f.origin.y, f.size.height);
        sub->setFrame(f);
    }
}

void View::setNeedsLayout() { needsLayout_ = true; }

void View::layoutIfNeeded()
{
    if (needsLayout_) {
        needsLayout_ = false;
        layoutSubviews();
    }
    auto children = subviews_;
    for (auto& sub : children) sub->layoutIfNeeded();
}

void View::sizeToFit()
{
    gfx::Size s = sizeThatFits(bounds_.size);
    gfx::Rect f = frame();
    setFrame(gfx::Rect(f.origin, s));
}

void View::traverse(const std::function<void(View&)>& visit)
{
    visit(*this);
    auto children = subviews_;
    for (auto& sub : children) sub->traverse(visit);
}

gfx::AffineTransform View::transformToWindow() const
{
    // local (bounds) -> superview: subtract bounds origin, centre, apply transform, move to centre
    gfx::AffineTransform t = gfx::AffineTransform::translation(-bounds_.origin.x - bounds_.size.width / 2,
                                                               -bounds_.origin.y - bounds_.size.height / 2)
                                 .concat(transform_)
                                 .concat(gfx::AffineTransform::translation(center_.x, center_.y));
    auto parent = superview_.lock();
    return parent ? t.concat(parent->transformToWindow()) : t;
}

gfx::Point View::convertPointToView(gfx::Point p, const View* to) const
{
    gfx::Point w = transformToWindow().apply(p);
    return to ? to->transformToWindow().inverted().apply(w) : w;
}

gfx::Point View::convertPointFromView(gfx::Point p, const View* from) const
{
    gfx::Point w = from ? from->transformToWindow().apply(p) : p;
    return transformToWindow().inverted().apply(w);
}

gfx::Rect View::convertRectToView(const gfx::Rect& r, const View* to) const
{
    gfx::AffineTransform t = transformToWindow();
    if (to) t = t.concat(to->transformToWindow().inverted());
    return t.apply(r);
}

gfx::Rect View::convertRectFromView(const gfx::Rect& r, const View* from) const
{
    gfx::AffineTransform t = from ? from->transformToWindow() : gfx::AffineTransform{};
    t = t.concat(transformToWindow().inverted());
    return t.apply(r);
}

}  // namespace ui
