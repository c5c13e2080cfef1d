/*
 * Turns a stack of navigation items into the views a bar shows. A push, a pop, a new stack or a
 * change to a shown item ends in transition(), which builds fresh Content from the top two items,
 * swaps it with the old views and has placeContent() set the frames. Layout runs placeContent()
 * again on the same Content, so the frames follow the bar's size. The background is kept apart
 * from this: the appearance setters recompute its fill, and layout stretches it.
 */
#include "Platform/UI/NavigationBar.h"

#include "Platform/UI/Button.h"
#include "Platform/UI/Label.h"

#include <algorithm>

namespace ui {

namespace {
constexpr double kSideMargin = 8;
constexpr double kItemSpacing = 8;
}  // namespace

std::vector<std::shared_ptr<View>> NavigationBar::Content::all() const
{
    std::vector<std::shared_ptr<View>> out;
    if (title) out.push_back(title);
    if (back) out.push_back(back);
    out.insert(out.end(), left.begin(), left.end());
    out.insert(out.end(), right.begin(), right.end());
    return out;
}

// The default 320 x 44 replaces a frame only when width and height are both zero; a size of {0,
// 44} is kept as given.
NavigationBar::NavigationBar(const gfx::Rect& frame)
    : View(frame.size.width == 0 && frame.size.height == 0 ? gfx::Rect{frame.origin, {320, kHeight}} : frame)
{
    background_ = std::make_shared<View>();
    background_->setUserInteractionEnabled(false);
    applyAppearance();
}

NavigationBar::~NavigationBar()
{
    // Items can outlive the bar and point back to it with a raw pointer, so that is cleared here,
    // unless another bar has claimed the item since.
    for (auto& item : items_)
        if (item->bar_ == this) item->bar_ = nullptr;
}

void NavigationBar::attachBackground()
{
    // The weak pointer is expired while the constructor runs, so attaching waits for a later
    // transition, layout or move to a superview. Index 0 puts the background behind the content.
    if (weak_from_this().expired()) return;
    if (background_->superview().get() != this) insertSubview(background_, 0);
}

void NavigationBar::didMoveToSuperview()
{
    attachBackground();
    View::didMoveToSuperview();
}

// --- items -----------------------------------------------------------------------------------------------

bool NavigationBar::pushItem(const std::shared_ptr<NavigationItem>& item, bool animated)
{
    if (!item || std::find(items_.begin(), items_.end(), item) != items_.end()) return false;
    // Holds the bar alive through the delegate calls, which could drop the last outside reference
    // to it.
    auto keep = weak_from_this().lock();
    if (auto d = delegate())
        if (!d->shouldPushItem(*this, *item)) return false;
    items_.push_back(item);
    item->bar_ = this;
    transition(animated, +1);
    if (auto d = delegate()) d->didPushItem(*this, *item);
    return true;
}

std::shared_ptr<NavigationItem> NavigationBar::popItem(bool animated)
{
    if (items_.empty()) return nullptr;
    auto keep = weak_from_this().lock();
    auto top = items_.back();
    if (auto d = delegate())
        if (!d->shouldPopItem(*this, *top)) return nullptr;
    // The delegate may have changed the stack meanwhile.
    auto it = std::find(items_.begin(), items_.end(), top);
    // If the delegate has already taken the item off, the pop ends here without a didPopItem.
    if (it == items_.end()) return nullptr;
    // Erased where it was found, not from the end, since the delegate may have pushed another item
    // above it.
    items_.erase(it);
    if (top->bar_ == this) top->bar_ = nullptr;
    transition(animated, -1);
    if (auto d = delegate()) d->didPopItem(*this, *top);
    return top;
}

void NavigationBar::setItems(std::vector<std::shared_ptr<NavigationItem>> items, bool animated)
{
    auto oldTop = topItem();
    // Old items are released before the new ones are claimed, so an item in both stacks keeps its
    // bar. The delegate is not asked, and entries must not be null.
    for (auto& item : items_)
        if (item->bar_ == this) item->bar_ = nullptr;
    items_ = std::move(items);
    for (auto& item : items_) item->bar_ = this;
    auto newTop = topItem();
    int direction = 0;
    // An old top that is still in the stack was covered, which looks like a push: [A, B] to [A, B,
    // C] gives +1. One that is gone looks like a pop: [A, B] to [A] gives -1.
    if (newTop != oldTop) direction = std::find(items_.begin(), items_.end(), oldTop) != items_.end() ? +1 : -1;
    transition(animated && newTop != oldTop, direction);
}

void NavigationBar::itemDidChange(NavigationItem& item, bool animated)
{
    auto top = topItem();
    auto back = backItem();
    // The item below the top counts too, as it titles the back button; deeper items show nothing.
    if (top.get() != &item && back.get() != &item) return;
    transition(animated, 0);
}

void NavigationBar::tapBackButton()
{
    if (content_.back && content_.back->isEnabled()) content_.back->sendActionsForControlEvents(Control::TouchUpInside);
}

// --- content -----------------------------------------------------------------------------------------------

NavigationBar::Content NavigationBar::buildContent()
{
    Content c;
    auto top = topItem();
    if (!top) return c;
    if (top->titleView()) {
        c.title = top->titleView();
    } else {
        auto label = std::make_shared<Label>();
        label->setText(top->title());
        label->setTextAlignment(TextAlignment::Center);
        label->setFont(titleAttributes_.font ? *titleAttributes_.font : gfx::Font::boldSystemFont(17));
        if (titleAttributes_.color)
            label->setTextColor(*titleAttributes_.color);
        else if (barStyle_ != BarStyle::Default)
            label->setTextColor(gfx::Color::whiteColor());
        c.title = label;
    }
    auto back = backItem();
    bool showBack = back && !top->hidesBackButton() && (top->leftBarButtonItems().empty() || top->leftItemsSupplementBackButton());
    if (showBack) {
        // The title set for the back button wins, then the lower item's own title, then "Back".
        std::string title = back->backBarButtonItem() && back->backBarButtonItem()->title()
                                ? *back->backBarButtonItem()->title()
                                : (back->title().empty() ? std::string("Back") : back->title());
        auto button = Button::withType(Button::Type::System);
        button->setTitle(title);
        button->sizeToFit();
        // The bar owns the button and the button owns this action, so a strong pointer would be a
        // cycle that keeps the bar alive.
        std::weak_ptr<fnd::Object> weak = weak_from_this();
        button->addAction(
            [weak](Control&, const Event*) {
                if (auto self = std::dynamic_pointer_cast<NavigationBar>(weak.lock())) self->popItem(true);
            },
            Control::TouchUpInside, "back");
        c.back = button;
    }
    for (auto& item : top->leftBarButtonItems())
        if (auto v = item->view()) c.left.push_back(v);
    for (auto& item : top->rightBarButtonItems())
        if (auto v = item->view()) c.right.push_back(v);
    return c;
}

// Fills the bar from both edges inwards and gives the title what is left. On a 320 wide bar with
// right items 40 and 30 wide, the first sits at x 272 and the second at 234, leaving 8 to 226 for
// the title. A title 200 wide would be centred at 60 but is moved to 26, so that it ends at 226.
void NavigationBar::placeContent(const Content& c)
{
    const gfx::Rect& b = bounds();
    double h = b.size.height;
    auto centred = [&](View& v, double x) {
        gfx::Size s = v.frame().size;
        if (s.width <= 0 || s.height <= 0) s = v.sizeThatFits({b.size.width, h});
        s.height = std::min(s.height > 0 ? s.height : 30.0, h);
        v.setFrame({{x, (h - s.height) / 2}, s});
        return s.width;
    };
    double left = kSideMargin;
    if (c.back) left += centred(*c.back, left) + kItemSpacing;
    for (auto& v : c.left) left += centred(*v, left) + kItemSpacing;
    double right = b.size.width - kSideMargin;
    for (auto& v : c.right) {
        double w = v->frame().width() > 0 ? v->frame().width() : v->sizeThatFits({b.size.width, h}).width;
        right -= w;
        centred(*v, right);
        right -= kItemSpacing;
    }
    if (c.title) {
        gfx::Size s = c.title->frame().size;
        // A label is measured anew each time, so a title squeezed earlier can widen again; a
        // custom title view keeps its frame's size.
        if (dynamic_cast<Label*>(c.title.get())) s = c.title->sizeThatFits({b.size.width, h});
        double space = std::max(0.0, right - left);
        s.width = std::min(s.width, space);
        s.height = std::min(s.height > 0 ? s.height : h, h);
        // Centred on the bar when it fits, else in the space between the side items.
        double x = (b.size.width - s.width) / 2;
        // The inner max keeps the upper bound from falling below the lower one when the side items
        // overlap, which std::clamp does not allow.
        x = std::clamp(x, left, std::max(left, right - s.width));
        c.title->setFrame({{x, (h - s.height) / 2}, s});
    }
}

void NavigationBar::transition(bool animated, int direction)
{
    attachBackground();
    Content old = content_;
    const auto oldViews = old.all();
    content_ = buildContent();
    // Views the old and the new content share (a bar button item on both levels) stay.
    auto shared = [&](const std::shared_ptr<View>& v) {
        auto now = content_.all();
        return std::find(now.begin(), now.end(), v) != now.end();
    };
    if (!animated || !window()) {
        for (auto& v : oldViews)
            if (!shared(v)) v->removeFromSuperview();
        for (auto& v : content_.all()) addSubview(v);
        placeContent(content_);
        return;
    }
    // On a 320 wide bar a push starts new views 160 to the right and sends old ones 160 to the
    // left; a pop mirrors this, and 0 only fades.
    double shift = bounds().size.width / 2 * (direction == 0 ? 0 : direction);
    // Sets the starting state outside the animation. Views already shown take their new place at
    // once and neither slide nor fade in.
    View::performWithoutAnimation([&] {
        for (auto& v : content_.all()) {
            addSubview(v);
        }
        placeContent(content_);
        for (auto& v : content_.all()) {
            if (std::find(oldViews.begin(), oldViews.end(), v) != oldViews.end()) continue;
            gfx::Point c = v->center();
            v->setCenter({c.x + shift, c.y});
            v->setAlpha(0);
        }
    });
    std::vector<std::shared_ptr<View>> leaving;
    for (auto& v : oldViews)
        if (!shared(v)) leaving.push_back(v);
    // The animation block captures locals by reference, so it must run before animate() returns;
    // the completion runs later and holds its own copies, including a strong pointer to the bar.
    View::animate(
        kTransitionDuration, 0, 0,
        [&] {
            placeContent(content_);
            for (auto& v : content_.all()) v->setAlpha(1);
            for (auto& v : leaving) {
                gfx::Point c = v->center();
                v->setCenter({c.x - shift, c.y});
                v->setAlpha(0);
            }
        },
        [leaving, self = std::static_pointer_cast<NavigationBar>(std::static_pointer_cast<View>(shared_from_this()))](bool) {
            for (auto& v : leaving) {
                // A later transition may have brought a leaving view back, so the content is
                // looked up again before removing it. Alpha returns to 1 because an item's view
                // can be shown again.
                auto now = self->content_.all();
                if (std::find(now.begin(), now.end(), v) == now.end() && v->superview().get() == self.get())
                    v->removeFromSuperview();
                v->setAlpha(1);
            }
        });
}

// --- appearance ----------------------------------------------------------------------------------------------

void NavigationBar::applyAppearance()
{
    std::optional<gfx::Color> fill;
    if (barTint_) fill = barTint_;
    else if (barStyle_ == BarStyle::Default) fill = gfx::Color(0.97, 0.97, 0.97, translucent_ ? 0.85 : 1);
    else fill = gfx::Color(0, 0, 0, translucent_ || barStyle_ == BarStyle::BlackTranslucent ? 0.7 : 1);
    // An image for the default metrics suppresses even a tint. count() comes first because
    // operator[] would insert an empty entry.
    if (backgroundImages_.count(BarMetrics::Default) && backgroundImages_[BarMetrics::Default]) fill.reset();
    background_->setBackgroundColor(fill);
    setNeedsLayout();
}

void NavigationBar::setBarStyle(BarStyle s)
{
    barStyle_ = s;
    if (s == BarStyle::BlackTranslucent) translucent_ = true;
    applyAppearance();
    // The title colour is chosen in buildContent() from the style, so the content has to be
    // rebuilt.
    transition(false, 0);
}

void NavigationBar::setTranslucent(bool v)
{
    translucent_ = v;
    applyAppearance();
}

void NavigationBar::setBarTintColor(std::optional<gfx::Color> c)
{
    barTint_ = c;
    applyAppearance();
}

std::shared_ptr<const gfx::Image> NavigationBar::backgroundImage(BarMetrics metrics) const
{
    auto it = backgroundImages_.find(metrics);
    return it == backgroundImages_.end() ? nullptr : it->second;
}

void NavigationBar::setBackgroundImage(std::shared_ptr<const gfx::Image> image, BarMetrics metrics)
{
    // A null image is stored as such and counts as none, which brings the fill back.
    backgroundImages_[metrics] = std::move(image);
    applyAppearance();
}

void NavigationBar::setDelegate(std::weak_ptr<NavigationBarDelegate> delegate)
{
    delegate_ = std::move(delegate);
    askDelegateForPosition();
}

void NavigationBar::askDelegateForPosition()
{
    auto d = delegate();
    if (!d) return;
    BarPosition p = d->positionForBar(*this);
    // Layout calls this, so another layout is requested only when the position really changes.
    if (p == BarPosition::Any || p == barPosition_) return;
    barPosition_ = p;
    setNeedsLayout();
}

void NavigationBar::setBarPosition(BarPosition p)
{
    // Lasts only until the next layout if the delegate answers with a position other than Any.
    barPosition_ = p;
    setNeedsLayout();
}

void NavigationBar::setUsesCompactMetrics(bool v)
{
    compact_ = v;
    invalidateIntrinsicContentSize();
    setNeedsLayout();
}

void NavigationBar::setTitleTextAttributes(BarButtonItem::TextAttributes attributes)
{
    titleAttributes_ = std::move(attributes);
    transition(false, 0);
}

gfx::Size NavigationBar::sizeThatFits(gfx::Size size) const
{
    return {size.width > 0 ? size.width : bounds().size.width, compact_ ? kCompactHeight : kHeight};
}

void NavigationBar::layoutSubviews()
{
    View::layoutSubviews();
    // Asked before the extension is worked out, so a new answer applies in this pass. A
    // top-attached 320 x 44 bar gets a background 64 high starting at y -20.
    askDelegateForPosition();
    attachBackground();
    gfx::Rect b = bounds();
    double above = barPosition_ == BarPosition::TopAttached ? kTopAttachedExtension : 0;
    background_->setFrame({{0, -above}, {b.size.width, b.size.height + above}});
    placeContent(content_);
}

}  // namespace ui
