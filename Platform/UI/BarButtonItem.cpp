/*
 * Keeps a bar item's title, image, enabled flag and per-state text attributes, and mirrors them
 * into a button made when a view is first asked for. Until then the setters only store values;
 * view() then applies them all at once. A tap goes from the button through a weak reference to
 * trigger(), which runs the action. An item with a custom view hands that out and makes no button.
 */
#include "Platform/UI/BarButtonItem.h"

#include "Platform/UI/Button.h"

namespace ui {

namespace {
const char* systemTitle(BarButtonItem::SystemItem item)
{
    switch (item) {
    case BarButtonItem::SystemItem::Done: return "Done";
    case BarButtonItem::SystemItem::Cancel: return "Cancel";
    case BarButtonItem::SystemItem::Edit: return "Edit";
    case BarButtonItem::SystemItem::Save: return "Save";
    case BarButtonItem::SystemItem::Add: return "+";
    default: return "";
    }
}
}  // namespace

BarButtonItem::BarButtonItem(std::string title, Style style, Action action)
    : title_(std::move(title)), style_(style), action_(std::move(action))
{
}

BarButtonItem::BarButtonItem(std::shared_ptr<const gfx::Image> image, Style style, Action action)
    : image_(std::move(image)), style_(style), action_(std::move(action))
{
}

BarButtonItem::BarButtonItem(SystemItem systemItem, Action action)
    : title_(std::string(systemTitle(systemItem))),
      style_(systemItem == SystemItem::Done ? Style::Done : Style::Plain),
      systemItem_(systemItem),
      action_(std::move(action))
{
}

BarButtonItem::BarButtonItem(std::shared_ptr<View> customView) : customView_(std::move(customView)) {}

void BarButtonItem::setTitle(std::optional<std::string> title)
{
    title_ = std::move(title);
    refreshButton();
}

void BarButtonItem::setImage(std::shared_ptr<const gfx::Image> image)
{
    image_ = std::move(image);
    refreshButton();
}

void BarButtonItem::setEnabled(bool enabled)
{
    enabled_ = enabled;
    refreshButton();
}

void BarButtonItem::setTitleTextAttributes(TextAttributes attributes, unsigned state)
{
    textAttributes_[state] = std::move(attributes);
    refreshButton();
}

std::optional<BarButtonItem::TextAttributes> BarButtonItem::titleTextAttributes(unsigned state) const
{
    auto it = textAttributes_.find(state);
    if (it == textAttributes_.end()) return std::nullopt;
    return it->second;
}

void BarButtonItem::trigger()
{
    if (!enabled_ || !action_) return;
    // Holds the item, when it has a shared owner, so an action that drops the last outside
    // reference does not destroy it midway.
    auto keep = weak_from_this().lock();
    // A copy, because the action may call setAction and would otherwise replace the function being
    // executed.
    auto action = action_;
    action(*this);
}

std::shared_ptr<View> BarButtonItem::view()
{
    if (customView_) return customView_;
    if (!button_) {
        button_ = Button::withType(Button::Type::System);
        // The item owns the button and the button owns this closure, so a strong capture would
        // form a cycle.
        std::weak_ptr<fnd::Object> weak = weak_from_this();
        button_->addAction(
            [weak](Control&, const Event*) {
                if (auto self = std::dynamic_pointer_cast<BarButtonItem>(weak.lock())) self->trigger();
            },
            Control::TouchUpInside);
        refreshButton();
    }
    return button_;
}

void BarButtonItem::refreshButton()
{
    if (!button_) return;
    button_->setTitle(title_);
    button_->setImage(image_);
    button_->setEnabled(enabled_);
    for (auto& [state, attributes] : textAttributes_) {
        if (attributes.color) button_->setTitleColor(attributes.color, state);
        // The button has one title label, so only the normal state's font applies.
        if (attributes.font && state == Control::StateNormal) button_->titleLabel()->setFont(*attributes.font);
    }
    button_->sizeToFit();
    gfx::Rect f = button_->frame();
    // A width above 0 replaces the fitted one, and either is raised to at least 30: 20 gives 30,
    // while 0 with a fitted 52 gives 52.
    f.size.width = std::max(width_ > 0 ? width_ : f.size.width, 30.0);
    f.size.height = 30;
    button_->setFrame(f);
}

}  // namespace ui
