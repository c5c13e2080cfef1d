/*
 * Resolves title, colour and images for the current control state and shows them through a label
 * and two image views made only when needed. Setters and state changes run refreshTitle or
 * refreshImages, which push the resolved values into those subviews and request layout. Measuring
 * (titleSize, contentSize) and placing (layoutSubviews) share one model: image and title are
 * slots, each its content plus its own insets, set side by side.
 */
#include "Platform/UI/Button.h"

#include "Platform/Graphics/Image.h"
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

// The state is matched as a whole combination, not bit by bit: highlighted plus selected finds
// only an entry stored under exactly that value, then the normal one, never the entry for
// highlighted alone.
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
    // Tested before highlighted, so a state with both bits gets the grey.
    if (state & StateDisabled) return gfx::Color::white(0.5, 0.35);
    gfx::Color tint = tintColor();
    // The fade scales the tint's own alpha: 1 becomes 0.2, and 0.5 becomes 0.1.
    if (state & StateHighlighted) return tint.withAlpha(tint.alpha * 0.2);
    return tint;
}

void Button::setImage(std::shared_ptr<const gfx::Image> image, unsigned state)
{
    if (image)
        images_[state] = std::move(image);
    else
        images_.erase(state);
    refreshImages();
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
    refreshImages();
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
        // titleLabel_ is already set here, so refreshTitle fills the label instead of calling back
        // into this method.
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

const std::shared_ptr<ImageView>& Button::imageView()
{
    if (!imageView_) {
        imageView_ = std::make_shared<ImageView>();
        imageView_->setContentMode(ContentMode::Center);
        // Above the background, below the title.
        insertSubview(imageView_, backgroundView_ ? 1 : 0);
        imageView_->setHidden(true);
    }
    return imageView_;
}

void Button::refreshImages()
{
    auto image = currentImage();
    // Once the view exists it is also updated when the image goes away, so the old picture is
    // cleared and hidden.
    if (image || imageView_) {
        imageView()->setImage(image);
        imageView_->setHidden(!image);
    }
    auto background = currentBackgroundImage();
    if (background && !backgroundView_) {
        backgroundView_ = std::make_shared<ImageView>();
        backgroundView_->setContentMode(ContentMode::ScaleToFill);
        // Index 0 puts it beneath an image view or label added earlier.
        insertSubview(backgroundView_, 0);
    }
    if (backgroundView_) {
        backgroundView_->setImage(background);
        backgroundView_->setHidden(!background);
    }
    invalidateIntrinsicContentSize();
    setNeedsLayout();
}

void Button::setContentEdgeInsets(const gfx::EdgeInsets& insets)
{
    if (insets == contentEdgeInsets_) return;
    contentEdgeInsets_ = insets;
    invalidateIntrinsicContentSize();
    setNeedsLayout();
}

void Button::setTitleEdgeInsets(const gfx::EdgeInsets& insets)
{
    if (insets == titleEdgeInsets_) return;
    titleEdgeInsets_ = insets;
    invalidateIntrinsicContentSize();
    setNeedsLayout();
}

void Button::setImageEdgeInsets(const gfx::EdgeInsets& insets)
{
    if (insets == imageEdgeInsets_) return;
    imageEdgeInsets_ = insets;
    invalidateIntrinsicContentSize();
    setNeedsLayout();
}

namespace {
gfx::Size outset(gfx::Size s, const gfx::EdgeInsets& i) { return {s.width + i.left + i.right, s.height + i.top + i.bottom}; }
}  // namespace

// The title's slot: its text and line (with the padding) when there is a title, or when there is
// no image either (an empty button keeps the height of a title line).
gfx::Size Button::titleSize() const
{
    const std::optional<std::string> current = currentTitle();
    const bool titled = current && !current->empty();
    // With an image and no title there is no title slot at all, so the title insets do not count
    // either.
    if (!titled && currentImage()) return {};
    const gfx::Font& font = titleLabel_ ? titleLabel_->font() : defaultTitleFont();
    const std::string text = current.value_or("");
    TitleMeasure& m = titleMeasure_;
    // The cached measure holds only while text and font both match, so a font set directly on the
    // label is noticed at the next call.
    if (!m.valid || m.text != text || !(m.font == font))
        m = {true, text, font, measuredTextSize(text, font), std::ceil(fontLineHeight(font))};
    // A line height of 18 gives a slot of 18 + 2 * 6 = 30 before the insets; an empty button gets
    // the same height with zero text width.
    return outset({titled ? m.size.width : 0, m.lineHeight + 2 * kTitlePadding}, titleEdgeInsets_);
}

gfx::Size Button::contentSize() const
{
    gfx::Size title = titleSize();
    gfx::Size image = currentImage() ? outset(currentImage()->size(), imageEdgeInsets_) : gfx::Size{};
    // Widths add up while the taller slot sets the height: a 20 x 20 image slot beside a 50 x 30
    // title slot gives 70 x 30, plus the content insets.
    gfx::Size s = outset({image.width + title.width, std::max(image.height, title.height)}, contentEdgeInsets_);
    // Compared after the content insets are added, so the background image is a minimum for the
    // whole button.
    if (auto bg = currentBackgroundImage()) {
        s.width = std::max(s.width, bg->size().width);
        s.height = std::max(s.height, bg->size().height);
    }
    return s;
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
    if (backgroundView_) backgroundView_->setFrame(bounds());
    const gfx::Rect content = bounds().inset(contentEdgeInsets_);
    const auto image = currentImage();
    const bool titled = titleLabel_ && hasTitleForCurrentState();
    // The two slots (content plus its own insets), side by side.
    gfx::Size imageSlot = image ? outset(image->size(), imageEdgeInsets_) : gfx::Size{};
    gfx::Size titleSlot;
    if (titled) {
        // The space left to the title's text, kept from going negative in a narrow button: content
        // 100 wide, an image slot of 30 and title insets of 5 + 5 leave 60.
        gfx::Size room{std::max(0.0, content.size.width - imageSlot.width - titleEdgeInsets_.left - titleEdgeInsets_.right),
                       std::max(0.0, content.size.height - titleEdgeInsets_.top - titleEdgeInsets_.bottom)};
        gfx::Size t = titleLabel_->sizeThatFits(room);
        titleSlot = outset({std::min(t.width, room.width), std::min(t.height, room.height)}, titleEdgeInsets_);
    }
    const double pair = imageSlot.width + titleSlot.width;
    // Centred unless the alignment says otherwise; a pair wider than the content starts left of it
    // and overflows equally on both sides.
    double x = content.origin.x + (content.size.width - pair) / 2;
    switch (contentHorizontalAlignment()) {
    case HorizontalAlignment::Left: x = content.origin.x; break;
    case HorizontalAlignment::Right: x = content.maxX() - pair; break;
    case HorizontalAlignment::Fill:
        x = content.origin.x;
        // The title takes what the image leaves.
        if (titled) titleSlot.width = std::max(0.0, content.size.width - imageSlot.width);
        break;
    case HorizontalAlignment::Center: break;
    }
    // Finds a slot's top edge, each slot on its own, so an image and a title of different heights
    // are both centred. Fill also stretches the slot through the reference, so this must run
    // before place reads the height.
    auto top = [&](gfx::Size& slot) {
        switch (contentVerticalAlignment()) {
        case VerticalAlignment::Top: return content.origin.y;
        case VerticalAlignment::Bottom: return content.maxY() - slot.height;
        case VerticalAlignment::Fill: slot.height = std::max(0.0, content.size.height); return content.origin.y;
        case VerticalAlignment::Center: break;
        }
        return content.origin.y + (content.size.height - slot.height) / 2;
    };
    // Undoes outset: a 60 x 40 slot at x 10 with a left inset of 5 and no others gives a frame at
    // x 15, 55 wide.
    auto place = [](gfx::Point at, gfx::Size slot, const gfx::EdgeInsets& i) {
        return gfx::Rect(at.x + i.left, at.y + i.top, std::max(0.0, slot.width - i.left - i.right),
                         std::max(0.0, slot.height - i.top - i.bottom));
    };
    if (imageView_) {
        double y = top(imageSlot);
        imageView_->setFrame(image ? place({x, y}, imageSlot, imageEdgeInsets_) : gfx::Rect{});
    }
    if (titleLabel_) {
        double y = top(titleSlot);
        // The title follows the image slot, whose width is 0 without an image, so a lone title
        // starts at x.
        titleLabel_->setFrame(titled ? place({x + imageSlot.width, y}, titleSlot, titleEdgeInsets_) : gfx::Rect{});
    }
    Control::layoutSubviews();
}

void Button::stateDidChange()
{
    // The new state may select a title of another width; refreshTitle does not invalidate the
    // content size, but refreshImages does so even when no image is set.
    refreshTitle();
    refreshImages();
}
// The tint is used here only by titleColorForState, so the images need no refresh.
void Button::tintColorDidChange() { refreshTitle(); }

}  // namespace ui
