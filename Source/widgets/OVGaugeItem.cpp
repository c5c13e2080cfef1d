/*
 * Builds a mark from plain views and lays it out from the top down: the number is measured first,
 * and the main tick fills what remains below it. Colours and text are kept in fields as well as in
 * the views, so the setters also work when the views are absent, as after clear.
 */
#include "Source/widgets/OVGaugeItem.h"

#include "Platform/UI/Label.h"
#include "Platform/UI/Layer.h"
#include "Platform/UI/Styler.h"
#include "Source/core/OVStyleProperties.h"

#include <mutex>

namespace {
void registerStyleProperties()
{
    static std::once_flag once;
    // Each construction comes through here, but the two properties are registered once per
    // process, before the first mark can be styled.
    std::call_once(once, [] {
        ovRegisterColorStyle("OVGaugeItem", "itemColor", &OVGaugeItem::setItemColor);
        ovRegisterColorStyle("OVGaugeItem", "subItemColor", &OVGaugeItem::setSubItemColor);
    });
}
}  // namespace

std::shared_ptr<OVGaugeItem> OVGaugeItem::make(const gfx::Rect& frame)
{
    auto item = std::make_shared<OVGaugeItem>(Key{}, frame);
    item->setUp();
    return item;
}

OVGaugeItem::OVGaugeItem(Key, const gfx::Rect& frame) : ui::View(frame) { registerStyleProperties(); }

void OVGaugeItem::setUp()
{
    // Everything of a mark lies inside it; clipping keeps the dimmed number's compositing to
    // the mark's own area.
    setClipsToBounds(true);
    const double w = bounds().size.width, h = bounds().size.height;
    item_ = makeTick(2, itemColor_);
    addSubview(item_);
    label_ = std::make_shared<ui::Label>(gfx::Rect{0, 0, w, 0.8 * h});
    ui::style::setStyleClass(*label_, "gaugeLabel");
    label_->setFont(gfx::Font::boldSystemFont(14));
    label_->setNumberOfLines(0);
    label_->setTextAlignment(ui::TextAlignment::Center);
    label_->setCenter({item_->center().x, 0});
    addSubview(label_);
}

std::shared_ptr<ui::View> OVGaugeItem::makeTick(double width, const gfx::Color& color) const
{
    // Made with no height; layoutSubviews gives the main tick its frame and setSubItemsPosition
    // the sub-ticks theirs.
    auto tick = std::make_shared<ui::View>(gfx::Rect{0, 0, width, 0});
    tick->layer()->setCornerRadius(2);
    tick->layer()->setShadowColor(gfx::Color(0, 0, 0, 1));
    tick->layer()->setShadowRadius(2);
    tick->setBackgroundColor(color);
    return tick;
}

void OVGaugeItem::placeLabel()
{
    if (!label_) return;
    const gfx::Size s = labelSize_.sizeFor(*label_, bounds().size);
    label_->setFrame({bounds().size.width / 2 - s.width / 2, 0, s.width, s.height});
}

void OVGaugeItem::setText(const std::string& text)
{
    // The label's own text is compared too, so a label changed from outside is still brought back
    // to the wanted text.
    if (text == text_ && label_ && label_->text() == text) return;
    text_ = text;
    if (!label_) return;
    label_->setText(text);
    placeLabel();
}

void OVGaugeItem::setTextAlpha(double alpha)
{
    // Fades the number alone; the ticks keep their strength.
    textAlpha_ = alpha;
    if (label_) label_->setAlpha(alpha);
}

void OVGaugeItem::setItemColor(const gfx::Color& color)
{
    itemColor_ = color;
    if (item_) item_->setBackgroundColor(color);
}

void OVGaugeItem::setSubItemColor(const gfx::Color& color)
{
    subItemColor_ = color;
    for (auto& s : subItems_) s->setBackgroundColor(color);
}

void OVGaugeItem::setNumSubitems(int n)
{
    if (n == numSubItems_) return;
    for (auto& s : subItems_) s->removeFromSuperview();
    subItems_.clear();
    numSubItems_ = n;
    for (int i = 0; i < n; ++i) {
        auto tick = makeTick(1, subItemColor_);
        subItems_.push_back(tick);
        addSubview(tick);
    }
    setSubItemsPosition();
}

// Skips 0, where the main tick stands. With 4 sub-ticks and a width of 100 their centres fall at
// 10, 30, 70 and 90; the next mark's first is at 110, so the spacing of 20 runs on across the
// border between marks.
void OVGaugeItem::setSubItemsPosition()
{
    const int n = numSubItems_;
    // The count and the views can differ, after setNumSubItems or clear; nothing is moved then.
    if (n < 0 || subItems_.size() != static_cast<size_t>(n)) return;
    const double w = bounds().size.width, h = bounds().size.height;
    size_t next = 0;
    for (int i = -(n / 2); i <= n / 2 && next < subItems_.size(); ++i) {
        if (i == 0) continue;
        subItems_[next++]->setFrame({w / (n + 1) * i + w / 2 - 0.5, h - h / 4 - 8, 1, h / 4});
    }
}

void OVGaugeItem::clear()
{
    if (item_) item_->removeFromSuperview();
    if (label_) label_->removeFromSuperview();
    for (auto& s : subItems_) s->removeFromSuperview();
    subItems_.clear();
    item_.reset();
    label_.reset();
}

void OVGaugeItem::layoutSubviews()
{
    ui::View::layoutSubviews();
    placeLabel();
    if (item_) {
        // The number must be placed before this, since the main tick starts at its lower edge.
        // Both kinds of tick end 8 above the bottom.
        const double labelBottom = label_ ? label_->frame().maxY() : 0;
        item_->setFrame({bounds().size.width / 2 - 1, labelBottom, 2, bounds().size.height - 8 - labelBottom});
    }
    setSubItemsPosition();
}
