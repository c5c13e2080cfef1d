/*
 * Hands out one OVLayoutRect per view for a layout pass and works out the container's margins.
 * Requests for a rect end in slotForView, which finds or makes the view's entry in a hash table
 * keyed by address; the entry owns the rect and order_ lists the same rects as raw pointers in the
 * order they were made. The walks over the pass, such as allViews and offsetChildrenOfView, go
 * through order_ and skip views that are gone. The state has to be owned by a shared_ptr before
 * the first request, since the rects get a weak reference to it.
 */
#include "Source/ui-framework/OVLayoutState.h"

#include "Source/ui-framework/OVLayoutGuide.h"
#include "Source/ui-framework/OVLayoutMarginProviderView.h"
#include "Source/ui-framework/OVViewController.h"

#include "Platform/UI/TableCell.h"
#include "Platform/UI/TableHeaderFooterView.h"
#include "Platform/UI/TableView.h"

#include <new>
#include <typeinfo>
#include <utility>
#include <vector>

OVLayoutState::OVLayoutState(const std::shared_ptr<ui::View>& containerView, gfx::Size size)
    : containerWidth_(static_cast<float>(size.width)),
      containerHeight_(static_cast<float>(size.height)),
      containerView_(containerView)
{
}

// Raw storage for up to 16 rects, built one by one as they are asked for. It can't be copied
// because rects point at its state member and shared pointers point into its storage.
struct OVLayoutState::RectBlock {
    static constexpr size_t kCapacity = 16;
    alignas(OVLayoutRect) unsigned char storage[kCapacity][sizeof(OVLayoutRect)];
    size_t used = 0;
    std::weak_ptr<OVLayoutState> state;  // shared by the block's rects
    explicit RectBlock(std::weak_ptr<OVLayoutState> s) : state(std::move(s)) {}
    RectBlock(const RectBlock&) = delete;
    RectBlock& operator=(const RectBlock&) = delete;
    ~RectBlock()
    {
        // Only the first `used` slots hold constructed rects. This body runs before the members
        // are destroyed, so `state` still exists while the rects go.
        for (size_t i = 0; i < used; ++i) std::launder(reinterpret_cast<OVLayoutRect*>(storage[i]))->~OVLayoutRect();
    }
};

std::shared_ptr<OVLayoutRect> OVLayoutState::makeRect(const std::weak_ptr<ui::View>& view)
{
    // The 17th rect starts a new block. The full one stays alive through the pointers to its
    // rects, and all its rects are destroyed together when the last of these goes.
    if (!block_ || block_->used == RectBlock::kCapacity) block_ = std::shared_ptr<RectBlock>(new RectBlock(weakSelf_));
    auto* rect = new (block_->storage[block_->used]) OVLayoutRect(view, &block_->state);
    // Counted only after construction, so a constructor that throws leaves no slot that the
    // destructor would wrongly destroy.
    ++block_->used;
    // Shares the block's ownership: the rect lives as long as anyone holds it.
    return std::shared_ptr<OVLayoutRect>(block_, rect);
}

namespace {
size_t hashOf(const ui::View* p)
{
    // The table index is taken from the low bits, which alignment makes alike in many addresses;
    // the shifts and the multiplication mix higher bits into them.
    auto x = reinterpret_cast<uintptr_t>(p);
    x ^= x >> 17;
    x *= 0x9E3779B97F4A7C15ull;
    return static_cast<size_t>(x ^ (x >> 29));
}
}  // namespace

void OVLayoutState::reserve(size_t count)
{
    order_.reserve(count);
    // Keeps the table at most half full: a count of 20 needs 40 slots and gets 64. The size must
    // stay a power of two because the probes wrap with a mask.
    size_t want = 16;
    while (want < count * 2) want *= 2;
    if (want <= viewToRect_.size()) return;
    std::vector<Entry> old = std::move(viewToRect_);
    viewToRect_.assign(want, Entry{});
    // last_ points into the old storage, so it must not outlive the move.
    last_ = nullptr;
    for (auto& e : old) {
        // Positions depend on the mask, so each entry is placed anew by its hash; moving it keeps
        // the rect's address, and order_ stays valid.
        if (e.key) entryFor(e.key) = std::move(e);
    }
}

// Passing the current table size as the count doubles the table: 16 slots ask for room for 16
// rects, which takes 32. An empty table starts with 16.
void OVLayoutState::grow() { reserve(std::max<size_t>(order_.size() + 1, viewToRect_.size())); }

OVLayoutState::Entry& OVLayoutState::entryFor(const ui::View* key)
{
    // Needs a table that isn't empty, which slotForView ensures by growing first. The probe ends
    // because at least half the slots have no key. An unused slot comes back with its key still
    // null, and the caller fills it in.
    size_t mask = viewToRect_.size() - 1;
    for (size_t i = hashOf(key) & mask;; i = (i + 1) & mask) {
        Entry& e = viewToRect_[i];
        if (e.key == key || !e.key) return e;
    }
}

const OVLayoutState::Entry* OVLayoutState::findEntry(const ui::View* key) const
{
    // Unlike entryFor this may run before any rect was made, when there is no slot to probe. A
    // null key would match an unused slot, so it is turned away here.
    if (viewToRect_.empty() || !key) return nullptr;
    size_t mask = viewToRect_.size() - 1;
    for (size_t i = hashOf(key) & mask;; i = (i + 1) & mask) {
        const Entry& e = viewToRect_[i];
        if (e.key == key) return &e;
        if (!e.key) return nullptr;
    }
}

bool OVLayoutState::hasRectForView(const ui::View* view) const { return findEntry(view) != nullptr; }

template <class WeakOrShared>
std::shared_ptr<OVLayoutRect>& OVLayoutState::slotForView(const WeakOrShared& view, const ui::View* raw)
{
    // The key is the view's address: a live rect under it belongs to this very view.
    if (last_ && last_->key == raw && !last_->rect->isViewGone()) return last_->rect;
    // Growing comes before the lookup, because it would invalidate the reference to the entry.
    // With 16 slots the ninth rect triggers it: 9 * 2 is more than 16.
    if ((order_.size() + 1) * 2 > viewToRect_.size()) grow();
    Entry& e = entryFor(raw);
    if (!e.rect || e.rect->isViewGone()) {
        // A constructor can't get a weak reference to its own object, so it is fetched at the
        // first new rect. It has to precede makeRect, which copies it into a new block.
        if (weakSelf_.expired()) {
            if (auto self = weak_from_this().lock()) weakSelf_ = std::static_pointer_cast<OVLayoutState>(self);
        }
        if (e.rect) {
            // A view that went away left its rect under an address a new view now has.
            std::erase(order_, e.rect.get());
        }
        e.key = raw;
        e.rect = makeRect(view);
        order_.push_back(e.rect.get());
    }
    last_ = &e;
    return e.rect;
}

std::shared_ptr<OVLayoutRect> OVLayoutState::layoutRectForView(const std::shared_ptr<ui::View>& view)
{
    if (!view) return nullptr;
    return slotForView(view, view.get());
}

OVLayoutRect* OVLayoutState::rectForView(const std::shared_ptr<ui::View>& view)
{
    if (!view) return nullptr;
    return slotForView(view, view.get()).get();
}

OVLayoutRect* OVLayoutState::rectForView(const std::weak_ptr<ui::View>& view, const ui::View* raw)
{
    // An expired view must not get a rect, since its address may already belong to another view.
    if (!raw || view.expired()) return nullptr;
    return slotForView(view, raw).get();
}

std::shared_ptr<OVLayoutRect> OVLayoutState::guideRect(const std::shared_ptr<ui::View>& guide)
{
    auto rect = layoutRectForView(guide);
    // The frame is set again on each call because the rect is kept for the whole pass, while the
    // guide view may have moved.
    if (rect) rect->setToViewFrame(guide.get());
    return rect;
}

std::shared_ptr<OVLayoutRect> OVLayoutState::layoutRectForTopLayoutGuide(OVViewController* controller)
{
    return controller ? guideRect(controller->topLayoutGuide()) : nullptr;
}

std::shared_ptr<OVLayoutRect> OVLayoutState::layoutRectForBottomLayoutGuide(OVViewController* controller)
{
    return controller ? guideRect(controller->bottomLayoutGuide()) : nullptr;
}

namespace {
// Whether a view gives margins is a matter of its class: the answer of the cast is kept per
// dynamic type (a failing cast walks the whole class tree, and rows ask for every ancestor).
const OVLayoutMarginProviderView* asMarginProvider(const ui::View& view)
{
    static thread_local std::vector<std::pair<const std::type_info*, bool>> known;
    const std::type_info* type = &typeid(view);
    // Types are compared by address; a second type_info object for the same class would only add
    // another entry. A known provider is still cast, because the cast yields the pointer.
    for (const auto& [t, gives] : known)
        if (t == type) return gives ? dynamic_cast<const OVLayoutMarginProviderView*>(&view) : nullptr;
    auto* provider = dynamic_cast<const OVLayoutMarginProviderView*>(&view);
    known.emplace_back(type, provider != nullptr);
    return provider;
}
}  // namespace

gfx::EdgeInsets OVLayoutState::containerMargins()
{
    // A left of -1 means not computed yet. The zeros stored next make every early return a cached
    // result too, and a computed left is never negative.
    if (cachedMargins_.left != -1) return cachedMargins_;
    cachedMargins_ = {};
    if (!containerView_) return cachedMargins_;
    const OVLayoutMarginProviderView* provider = nullptr;
    std::shared_ptr<ui::View> providerView;
    for (auto v = containerView_; v; v = v->superview()) {
        if ((provider = asMarginProvider(*v))) {
            providerView = v;
            break;
        }
    }
    if (!provider) return cachedMargins_;
    gfx::EdgeInsets m = provider->ovLayoutMargins();
    // Only a positive margin of the provider gives the container one: without any (a table no
    // wider than a phone's), the conversions below would only confirm the zeros.
    if (!(m.left > 0) && !(m.right > 0) && !(m.top > 0) && !(m.bottom > 0)) return cachedMargins_;
    gfx::Rect r = provider->ovLayoutMarginBounds().value_or(providerView->bounds());
    // Shrinks the provider's area by its margins, then expresses it in container coordinates. With
    // a provider 400 wide, side margins of 20 and a container from x 10 to 390, the area 20 to 380
    // becomes 10 to 370, which gives the container 10 on both sides.
    r = gfx::Rect(r.origin.x + m.left, r.origin.y + m.top, r.size.width - m.left - m.right,
                  r.size.height - m.top - m.bottom);
    r = providerView->convertRectToView(r, containerView_.get());
    r = adjustLayoutProviderRectForTableView(r);
    const gfx::Rect& b = containerView_->bounds();
    // A margin edge that falls outside the container leaves that side at zero, so the results are
    // never negative.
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
        // Only the cell's content view counts, so a view elsewhere in the cell doesn't match this
        // cell. The nearest match ends the walk.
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
        // x is the table's left edge seen from the cell's content. Content moved 80 to the left
        // gives x = 80, and a rectangle at 96 goes back to 16, so the margin travels with the
        // content. Content that is indented gives a negative x and changes nothing.
        double x = table->convertRectToView(table->bounds(), cellContent.get()).origin.x;
        if (x > 0) rect.origin.x -= x;
    } else if (headerFooter) {
        // Headers and footers are corrected in both directions, without the sign test used for
        // cells.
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

std::vector<std::pair<std::shared_ptr<ui::View>, OVLayoutRect*>> OVLayoutState::allViewsWithRects() const
{
    std::vector<std::pair<std::shared_ptr<ui::View>, OVLayoutRect*>> views;
    views.reserve(order_.size());
    for (auto* rect : order_) {
        // The shared pointer keeps the view alive for the caller, but the rect pointer is valid
        // only while this state still holds the rect.
        if (auto v = rect->view()) views.emplace_back(std::move(v), rect);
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
        // For siblings the walk ends at the first step, as their common superview is stops[0].
        // Unused stops are null and can't match, because v is not null here.
        if (v.get() == stops[0] || v.get() == stops[1] || v.get() == stops[2]) return false;
    }
    return false;
}

void OVLayoutState::offsetChildrenOfView(const ui::View* view, gfx::Point delta)
{
    for (auto* rect : order_) {
        auto v = rect->view();
        // The view itself is not moved, only what lies inside it; a null view moves nothing.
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
