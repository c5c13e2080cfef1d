/*
 * Lays out bar items in one row from left to right, centred vertically. setItems builds views_ in
 * step with items_, and layoutSubviews walks both by index, first to add up the fixed widths, then
 * to place the views with the leftover width shared among the flexible spaces.
 */
#include "Platform/UI/Toolbar.h"

namespace ui {

namespace {
constexpr double kMargin = 8;
constexpr double kSpacing = 8;
}  // namespace

// A frame of height 0 gets the standard height, and a width of 320 if it has none; other frames
// are taken as given.
Toolbar::Toolbar(const gfx::Rect& frame)
    : View(frame.size.height == 0 ? gfx::Rect{frame.origin, {frame.size.width > 0 ? frame.size.width : 320, kHeight}} : frame)
{
    setBackgroundColor(gfx::Color(0.97, 0.97, 0.97, 0.85));
}

void Toolbar::setBarTintColor(std::optional<gfx::Color> c)
{
    barTint_ = c;
    setBackgroundColor(c ? c : std::optional<gfx::Color>(gfx::Color(0.97, 0.97, 0.97, 0.85)));
}

void Toolbar::setItems(std::vector<std::shared_ptr<BarButtonItem>> items, bool animated)
{
    (void)animated;
    for (auto& v : views_) v->removeFromSuperview();
    views_.clear();
    items_ = std::move(items);
    for (auto& item : items_) {
        auto sys = item->systemItem();
        bool space = sys && (*sys == BarButtonItem::SystemItem::FlexibleSpace || *sys == BarButtonItem::SystemItem::FixedSpace);
        auto v = space ? nullptr : item->view();
        // Spaces and items without a view get an unattached empty view, so that views_[i] still
        // matches items_[i].
        views_.push_back(v ? v : std::make_shared<View>());
        if (v) addSubview(v);
    }
    setNeedsLayout();
}

gfx::Size Toolbar::sizeThatFits(gfx::Size size) const
{
    return {size.width > 0 ? size.width : bounds().size.width, kHeight};
}

void Toolbar::layoutSubviews()
{
    View::layoutSubviews();
    const gfx::Rect& b = bounds();
    double used = 0;
    int flexible = 0;
    for (size_t i = 0; i < items_.size(); ++i) {
        auto sys = items_[i]->systemItem();
        if (sys && *sys == BarButtonItem::SystemItem::FlexibleSpace) {
            ++flexible;
            continue;
        }
        double w = sys && *sys == BarButtonItem::SystemItem::FixedSpace ? items_[i]->width() : views_[i]->frame().width();
        used += w;
    }
    double gaps = items_.empty() ? 0 : kSpacing * static_cast<double>(items_.size() - 1);
    // With width 320 and two 40-point buttons around one flexible space, 320 - 16 - 80 - 16 leaves
    // 208. The buttons start at 8 and 272, and the second ends at 312, the right margin. Overfull
    // bars get 0.
    double flex = flexible ? std::max(0.0, b.size.width - 2 * kMargin - used - gaps) / flexible : 0;
    double x = kMargin;
    for (size_t i = 0; i < items_.size(); ++i) {
        auto sys = items_[i]->systemItem();
        if (sys && *sys == BarButtonItem::SystemItem::FlexibleSpace) {
            x += flex + kSpacing;
            continue;
        }
        if (sys && *sys == BarButtonItem::SystemItem::FixedSpace) {
            x += items_[i]->width() + kSpacing;
            continue;
        }
        auto& v = views_[i];
        gfx::Size s = v->frame().size;
        v->setFrame({{x, (b.size.height - s.height) / 2}, s});
        x += s.width + kSpacing;
    }
}

}  // namespace ui
