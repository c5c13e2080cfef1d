/*
 * Wraps a text field in a bar and passes what happens in the field on to the bar's own delegate.
 * Delegate questions and editing events arrive through the bridge, which the bar owns; text
 * changes and cancel taps arrive as control actions that hold the bridge weakly. The text and
 * placeholder live in the field, so the bar keeps no copy to synchronize. The constructor cannot
 * attach the field as a subview, so attachParts does it later, from layout, textField() or
 * becomeFirstResponder.
 */
#include "Platform/UI/SearchBar.h"

#include "Platform/Graphics/Context.h"
#include "Platform/UI/Button.h"
#include "Platform/UI/ControlDrawing.h"

#include <algorithm>

namespace ui {

// The bar's field: a rounded box with a magnifier, the text starting after it.
struct SearchBar::Field : TextField {
    static constexpr double kGlassWidth = 26;
    bool minimal = false;

    // Text starts 26 points in, clear of the magnifier, and stops 7 short of the right edge: a
    // field 200 wide leaves 167 for text. Below 33 points the width becomes zero instead of
    // negative.
    gfx::Rect textRectForBounds(const gfx::Rect& b) const override
    {
        return {{b.origin.x + kGlassWidth, b.origin.y}, {std::max(0.0, b.size.width - kGlassWidth - 7), b.size.height}};
    }
    void drawRect(const gfx::Rect& rect) override
    {
        if (gfx::Context* c = gfx::Context::current()) {
            const gfx::Rect b = bounds();
            c->beginPath();
            c->addRoundedRect(b, std::min(5.0, b.size.height / 2));
            c->setFillColor(minimal ? detail::kPlaceholderGrey.withAlpha(0.12) : gfx::Color::whiteColor());
            c->fillPath();
            // The magnifier: a ring and a short handle towards the lower right.
            const gfx::Point o{b.minX() + 13, b.midY() - 1};
            c->save();
            c->beginPath();
            c->addEllipse({o.x - 5, o.y - 5, 10, 10});
            c->setLineWidth(1.5);
            c->setStrokeColor(detail::kPlaceholderGrey);
            c->strokePath();
            c->restore();
            // The handle begins about 5.4 points from the ring's centre (3.8 on each axis), within
            // the ring's stroke, so the two join without a gap.
            detail::strokeLine(*c, {o.x + 3.8, o.y + 3.8}, {o.x + 7, o.y + 7}, 1.8, detail::kPlaceholderGrey);
        }
        // The base class draws after the box is filled; in the other order the fill would cover
        // its output.
        TextField::drawRect(rect);
    }
};

// Turns the field's delegate questions and events into the search bar's.
struct SearchBar::FieldBridge : TextFieldDelegate {
    SearchBar* bar;  // the bar owns the bridge, which therefore never outlives it
    explicit FieldBridge(SearchBar* b) : bar(b) {}
    bool textFieldShouldBeginEditing(TextField&) override
    {
        auto d = bar->delegate();
        // Without a delegate, editing is allowed.
        return !d || d->searchBarShouldBeginEditing(*bar);
    }
    void textFieldDidBeginEditing(TextField&) override
    {
        if (auto d = bar->delegate()) d->searchBarTextDidBeginEditing(*bar);
    }
    void textFieldDidEndEditing(TextField&) override
    {
        if (auto d = bar->delegate()) d->searchBarTextDidEndEditing(*bar);
    }
    bool textFieldShouldReturn(TextField&) override
    {
        if (auto d = bar->delegate()) d->searchBarSearchButtonClicked(*bar);
        return true;
    }
};

// A zero height asks for the default size: an empty frame becomes 320 by 44, and one 200 wide
// becomes 200 by 44. A frame with a height is taken unchanged, even if its width is zero.
SearchBar::SearchBar(const gfx::Rect& frame)
    : View(frame.size.height == 0 ? gfx::Rect{frame.origin, {frame.size.width > 0 ? frame.size.width : 320, kHeight}} : frame)
{
    field_ = std::make_shared<Field>();
    bridge_ = std::make_shared<FieldBridge>(this);
    field_->setDelegate(bridge_);
    // The field's and the cancel button's actions reach the bar through the bridge, which dies
    // with the bar: a field or button kept longer by someone else never calls a bar that is gone.
    std::weak_ptr<FieldBridge> weak = bridge_;
    field_->addAction(
        [weak](Control&, const Event*) {
            auto bridge = weak.lock();
            if (!bridge) return;
            SearchBar& bar = *bridge->bar;
            if (auto d = bar.delegate()) d->searchBarTextDidChange(bar, bar.field_->text());
        },
        EditingChanged, "textChanged");
}

// textField() hands out shared ownership, so the field may outlive the bar; its delegate is
// cleared while both still exist.
SearchBar::~SearchBar() { field_->setDelegate({}); }

void SearchBar::attachParts()
{
    // There is no shared owner while the constructor runs, so the call does nothing then and a
    // later one attaches the field. Once attached, repeated calls have no effect.
    if (weak_from_this().expired()) return;
    if (field_->superview().get() != this) addSubview(field_);
}

const std::shared_ptr<TextField>& SearchBar::textField()
{
    attachParts();
    return field_;
}

const std::string& SearchBar::text() const { return field_->text(); }
void SearchBar::setText(const std::string& text) { field_->setText(text); }
const std::string& SearchBar::placeholder() const { return field_->placeholder(); }
void SearchBar::setPlaceholder(const std::string& placeholder) { field_->setPlaceholder(placeholder); }

void SearchBar::setSearchBarStyle(Style s)
{
    style_ = s;
    // The cast relies on the constructor being the one place that assigns field_, with a Field.
    static_cast<Field&>(*field_).minimal = s == Style::Minimal;
    field_->setNeedsDisplay();
    setBackgroundColor(s == Style::Minimal ? std::nullopt : std::optional<gfx::Color>(gfx::Color(0.79, 0.79, 0.81)));
}

void SearchBar::setShowsCancelButton(bool shows, bool animated)
{
    if (showsCancel_ == shows) return;
    showsCancel_ = shows;
    // The button is created on first showing and then kept. Hiding sets its alpha to zero and
    // layout gives its space back to the field.
    if (shows && !cancel_) {
        cancel_ = Button::withType(Button::Type::System);
        cancel_->setTitle(std::string("Cancel"));
        cancel_->sizeToFit();
        std::weak_ptr<FieldBridge> weak = bridge_;
        cancel_->addAction(
            [weak](Control&, const Event*) {
                if (auto bridge = weak.lock()) bridge->bar->tapCancelButton();
            },
            Control::TouchUpInside, "cancel");
    }
    if (cancel_ && shows && !weak_from_this().expired() && cancel_->superview().get() != this) addSubview(cancel_);
    // Layout is forced inside the closure so that the new frames are set within the animation
    // block along with the alpha, not in a later layout pass.
    auto apply = [&] {
        if (cancel_) cancel_->setAlpha(shows ? 1 : 0);
        setNeedsLayout();
        layoutIfNeeded();
    };
    if (animated && window())
        View::animate(0.25, apply);
    else
        apply();
}

void SearchBar::tapCancelButton()
{
    // The delegate may drop the last outside reference to the bar in this callback; the local one
    // keeps it alive until the call returns.
    auto keep = weak_from_this().lock();
    if (auto d = delegate()) d->searchBarCancelButtonClicked(*this);
}

bool SearchBar::becomeFirstResponder()
{
    attachParts();
    return field_->becomeFirstResponder();
}

bool SearchBar::resignFirstResponder() { return field_->resignFirstResponder(); }
bool SearchBar::isFirstResponder() const { return field_->isFirstResponder(); }

gfx::Size SearchBar::sizeThatFits(gfx::Size size) const
{
    return {size.width > 0 ? size.width : bounds().size.width, kHeight};
}

void SearchBar::layoutSubviews()
{
    View::layoutSubviews();
    attachParts();
    const gfx::Rect& b = bounds();
    // Space is handed out from the right edge inwards. In a bar 320 wide with a 50-point button,
    // the button starts at 262 and the field runs from 8 to 254, leaving 8 points between them.
    // Without the button the field runs to 312.
    double right = b.size.width - 8;
    if (cancel_ && showsCancel_) {
        gfx::Size s = cancel_->frame().size;
        cancel_->setFrame({{right - s.width, (b.size.height - s.height) / 2}, s});
        right -= s.width + 8;
    }
    field_->setFrame({{8, (b.size.height - 28) / 2}, {std::max(0.0, right - 8), 28}});
}

}  // namespace ui
