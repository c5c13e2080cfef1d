#include "Platform/UI/Button.h"

#include "Platform/UI/Constraint.h"

#include <algorithm>
#include <cmath>

namespace ui {

namespace {
const gfx::Font& defaultTitleFont()
{
    static const gfx::Font font = gfx::Font::systemFont(15);
    return font;
}
constexpr double kTitlePadding = 6;  // above and below the title line
}  // namespace

Button::Button(const gfx::Rect& frame, Type type) : Control(frame), type_(type) {}

std::shared_ptr<Button> Button::withType(Type type) { return std::make_shared<Button>(gfx::Rect{}, type); }

template <class T>
std::optional<T> Button::lookup(const std::map<unsigned, T>& table, unsigned state)
{
    auto it = table.find(state);
    if (it != table.end()) return it->second;
    it = table.find(StateNormal);
    if (it != table.end()) return it->second;
    return std::nullopt;
}

void Button::setTitle(std::optional<std::string> title, unsigned state)
{
    if (title)
        titles_[state] = *title;
    else
        titles_.erase(state);
    refreshTitle();
    invalidateIntrinsicContentSize();
}

std::optional<std::string> Button::titleForState(unsigned state) const { return lookup(titles_, state); }

void Button::setTitleColor(std::optional<gfx::Color> color, unsigned state)
{
    if (color)
        titleColors_[state] = *color;
    else
        titleColors_.erase(state);
    refreshTitle();
}

gfx::Color Button::titleColorForState(unsigned state) const
{
    if (auto c = lookup(titleColors_, state)) return *c;
    if (type_ == Type::Custom) return gfx::Color::whiteColor();
    if (state & StateDisabled) return gfx::Color::white(0.5, 0.35);
    gfx::Color tint = tintColor();
    if (state & StateHighlighted) return tint.withAlpha(tint.alpha * 0.2);
    return tint;
}

void Button::setImage(std::shared_ptr<const gfx::Image> image, unsigned state)
{
    if (image)
        images_[state] = std::move(image);
    else
        images_.erase(state);
    setNeedsLayout();
}

std::shared_ptr<const gfx::Image> Button::imageForState(unsigned state) const
{
    return lookup(images_, state).value_or(nullptr);
}

void Button::setBackgroundImage(std::shared_ptr<const gfx::Image> image, unsigned state)
{
    if (image)
        backgroundImages_[state] = std::move(image);
    else
        backgroundImages_.erase(state);
    setNeedsDisplay();
}

std::shared_ptr<const gfx::Image> Button::backgroundImageForState(unsigned state) const
{
    return lookup(backgroundImages_, state).value_or(nullptr);
}

bool Button::hasTitleForCurrentState() const
{
    auto t = currentTitle();
    return t && !t->empty();
}

const std::shared_ptr<Label>& Button::titleLabel()
{
    if (!titleLabel_) {
        titleLabel_ = std::make_shared<Label>();
        titleLabel_->setFont(defaultTitleFont());
        titleLabel_->setTextAlignment(TextAlignment::Center);
        // The label reports its size changes to the button, which lays it out itself.
        addSubview(titleLabel_);
        refreshTitle();
    }
    return titleLabel_;
}

void Button::refreshTitle()
{
    if (!titleLabel_) {
        if (!hasTitleForCurrentState()) return;
        titleLabel();  // makes it and comes back here
        return;
    }
    titleLabel_->setText(currentTitle().value_or(""));
    titleLabel_->setTextColor(currentTitleColor());
    titleLabel_->setHidden(!hasTitleForCurrentState());
    setNeedsLayout();
}

void Button::setContentEdgeInsets(const gfx::EdgeInsets& insets)
{
    contentEdgeInsets_ = insets;
    invalidateIntrinsicContentSize();
    setNeedsLayout();
}

gfx::Size Button::contentSize() const
{
    const gfx::Font& font = titleLabel_ ? titleLabel_->font() : defaultTitleFont();
    gfx::Size title = measuredTextSize(currentTitle().value_or(""), font);
    double lineHeight = std::ceil(fontLineHeight(font));
    return {title.width + contentEdgeInsets_.left + contentEdgeInsets_.right,
            lineHeight + 2 * kTitlePadding + contentEdgeInsets_.top + contentEdgeInsets_.bottom};
}

gfx::Size Button::sizeThatFits(gfx::Size) const { return contentSize(); }
gfx::Size Button::intrinsicContentSize() const { return contentSize(); }

void Button::invalidateIntrinsicContentSize()
{
    View::invalidateIntrinsicContentSize();
    setNeedsConstraintLayout(*this);
}

void Button::layoutSubviews()
{
    if (titleLabel_) {
        gfx::Rect content = bounds().inset(contentEdgeInsets_);
        gfx::Size title = titleLabel_->sizeThatFits(content.size);
        title.width = std::min(title.width, std::max(0.0, content.size.width));
        title.height = std::min(title.height, std::max(0.0, content.size.height));
        double x = content.origin.x + (content.size.width - title.width) / 2;
        switch (contentHorizontalAlignment()) {
        case HorizontalAlignment::Left: x = content.origin.x; break;
        case HorizontalAlignment::Right: x = content.origin.x + content.size.width - title.width; break;
        case HorizontalAlignment::Fill:
            x = content.origin.x;
            title.width = std::max(0.0, content.size.width);
            break;
        case HorizontalAlignment::Center: break;
        }
        double y = content.origin.y + (content.size.height - title.height) / 2;
        switch (contentVerticalAlignment()) {
        case VerticalAlignment::Top: y = content.origin.y; break;
        case VerticalAlignment::Bottom: y = content.origin.y + content.size.height - title.height; break;
        case VerticalAlignment::Fill:
            y = content.origin.y;
            title.height = std::max(0.0, content.size.height);
            break;
        case VerticalAlignment::Center: break;
        }
        titleLabel_->setFrame(gfx::Rect(x, y, title.width, title.height));
    }
    Control::layoutSubviews();
}

void Button::stateDidChange() { refreshTitle(); }
void Button::tintColorDidChange() { refreshTitle(); }

}  // namespace ui
