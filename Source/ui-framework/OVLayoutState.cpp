#include "Source/ui-framework/OVLayoutState.h"

#include "Source/ui-framework/OVLayoutGuideProvider.h"
#include "Source/ui-framework/OVLayoutMarginProviderView.h"

#include "Platform/UI/TableCell.h"
#include "Platform/UI/TableHeaderFooterView.h"
#include "Platform/UI/TableView.h"

OVLayoutState::OVLayoutState(const std::shared_ptr<ui::View>& containerView, gfx::Size size)
    : containerWidth_(static_cast<float>(size.width)),
      containerHeight_(static_cast<float>(size.height)),
      containerView_(containerView)
{
}

std::shared_ptr<OVLayoutRect> OVLayoutState::layoutRectForView(const std::shared_ptr<ui::View>& view)
{
    if (!view) return nullptr;
    auto& slot = viewToRect_[view.get()];
    if (slot && slot->view() == view) return slot;
    if (weakSelf_.expired()) {
        if (auto self = weak_from_this().lock()) weakSelf_ = std::static_pointer_cast<OVLayoutState>(self);
    }
    if (slot) {
        // A view that went away left its rect under an address a new view now has.
        for (auto it = order_.begin(); it != order_.end(); ++it) {
            if (*it == slot.get()) {
                order_.erase(it);
                break;
            }
        }
    }
    slot = std::make_shared<OVLayoutRect>(view, weakSelf_);
    order_.push_back(slot.get());
    return slot;
}

std::shared_ptr<OVLayoutRect> OVLayoutState::guideRect(const std::shared_ptr<ui::View>& guide)
{
    auto rect = layoutRectForView(guide);
    if (rect) rect->setToViewFrame(guide.get());
    return rect;
}

std::shared_ptr<OVLayoutRect> OVLayoutState::layoutRectForTopLayoutGuide(const OVLayoutGuideProvider* controller)
{
    return controller ? guideRect(controller->topLayoutGuideView()) : nullptr;
}

std::shared_ptr<OVLayoutRect> OVLayoutState::layoutRectForBottomLayoutGuide(const OVLayoutGuideProvider* controller)
{
    return controller ? guideRect(controller->bottomLayoutGuideView()) : nullptr;
}

gfx::EdgeInsets OVLayoutState::containerMargins()
{
    if (cachedMargins_.left != -1) return cachedMargins_;
    cachedMargins_ = {};
    if (!containerView_) return cachedMargins_;
    const OVLayoutMarginProviderView* provider = nullptr;
    std::shared_ptr<ui::View> providerView;
    for (auto v = containerView_; v; v = v->superview()) {
        if ((provider = dynamic_cast<const OVLayoutMarginProviderView*>(v.get()))) {
            providerView = v;
            break;
        }
    }
    if (!provider) return cachedMargins_;
    gfx::EdgeInsets m = provider->ovLayoutMargins();
    gfx::Rect r = provider->ovLayoutMarginBounds().value_or(providerView->bounds());
    r = gfx::Rect(r.origin.x + m.left, r.origin.y + m.top, r.size.width - m.left - m.right,
                  r.size.height - m.top - m.bottom);
    r = providerView->convertRectToView(r, containerView_.get());
    r = adjustLayoutProviderRectForTableView(r);
    const gfx::Rect& b = containerView_->bounds();
    if (m.left > 0 && r.minX() >= 0) cachedMargins_.left = r.minX();
    if (m.right > 0 && r.maxX() <= b.maxX()) cachedMargins_.right = b.maxX() - r.maxX();
    if (m.top > 0 && r.minY() >= 0) cachedMargins_.top = r.minY();
    if (m.bottom > 0 && r.maxY() <= b.maxY()) cachedMargins_.bottom = b.maxY() - r.maxY();
    // Margins are floats like every other layout value.
    cachedMargins_ = {static_cast<float>(cachedMargins_.top), static_cast<float>(cachedMargins_.left),
                      static_cast<float>(cachedMargins_.bottom), static_cast<float>(cachedMargins_.right)};
    return cachedMargins_;
}

gfx::Rect OVLayoutState::adjustLayoutProviderRectForTableView(gfx::Rect rect) const
{
    if (!containerView_) return rect;
    std::shared_ptr<ui::View> cellContent, headerFooter;
    for (auto v = containerView_; v; v = v->superview()) {
        auto parent = v->superview();
        if (auto* cell = dynamic_cast<ui::TableCell*>(parent.get()); cell && cell->contentView() == v) {
            cellContent = v;
            break;
        }
        if (dynamic_cast<ui::TableHeaderFooterView*>(v.get())) {
            headerFooter = v;
            break;
        }
    }
    std::shared_ptr<ui::View> table;
    for (auto v = containerView_; v; v = v->superview()) {
        if (dynamic_cast<ui::TableView*>(v.get())) {
            table = v;
            break;
        }
    }
    if (!table) return rect;
    if (cellContent) {
        double x = table->convertRectToView(table->bounds(), cellContent.get()).origin.x;
        if (x > 0) rect.origin.x -= x;
    } else if (headerFooter) {
        rect.origin.x -= table->convertRectToView(table->bounds(), headerFooter.get()).origin.x;
    }
    return rect;
}

std::vector<std::shared_ptr<ui::View>> OVLayoutState::allViews() const
{
    std::vector<std::shared_ptr<ui::View>> views;
    views.reserve(order_.size());
    for (auto* rect : order_) {
        if (auto v = rect->view()) views.push_back(std::move(v));
    }
    return views;
}

bool OVLayoutState::viewIsInHierarchyOfView(const ui::View* a, const ui::View* b)
{
    if (!a || a == b || !b) return false;
    // b cannot lie above its own nearest ancestors: meeting one of them first ends the walk.
    const ui::View* stops[3] = {nullptr, nullptr, nullptr};
    auto p = b->superview();
    for (int i = 0; i < 3 && p; ++i, p = p->superview()) stops[i] = p.get();
    for (auto v = a->superview(); v; v = v->superview()) {
        if (v.get() == b) return true;
        if (v.get() == stops[0] || v.get() == stops[1] || v.get() == stops[2]) return false;
    }
    return false;
}

void OVLayoutState::offsetChildrenOfView(const ui::View* view, gfx::Point delta)
{
    for (auto* rect : order_) {
        auto v = rect->view();
        if (v && viewIsInHierarchyOfView(v.get(), view)) rect->adjustOffsetBy(delta);
    }
}

float OVLayoutState::valueForKey(const std::string& key) const
{
    if (key == "rightPadding") return rightPadding_;
    if (key == "bottomPadding") return bottomPadding_;
    return OVLayoutRect::kUnset;
}

void OVLayoutState::setValueForKey(float value, const std::string& key)
{
    if (key == "rightPadding") rightPadding_ = value;
    else if (key == "bottomPadding") bottomPadding_ = value;
}
