/*
 * Keeps a UTF-8 string, shows it through an inner label and draws the caret itself. Keyboard input
 * reaches replace, which asks the delegate, changes the text, refreshes the label and then reports
 * the change; setText skips the question and the reports. Becoming and resigning first responder
 * switch editing_, which gates typing and the caret, and show or hide the keyboard. The flag
 * gHandingOver links two fields during a change of focus, so the keyboard is not hidden in
 * between.
 */
#include "Platform/UI/TextField.h"

#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Graphics/Context.h"
#include "Platform/UI/Keyboard.h"
#include "Platform/UI/Label.h"

#include <algorithm>
#include <cmath>

namespace ui {

namespace {
// Set while one text input takes over from another: the keyboard stays.
bool gHandingOver = false;

// Counts the bytes that are not continuation bytes (10xxxxxx), which gives code points: "é" is C3
// A9 and counts as 1, so it gets one bullet.
size_t utf8Length(const std::string& s)
{
    size_t n = 0;
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}
}  // namespace

TextField::TextField(const gfx::Rect& frame) : Control(frame)
{
    label_ = std::make_shared<Label>();
    label_->setUserInteractionEnabled(false);
}

void TextField::setText(std::string text)
{
    text_ = std::move(text);
    refreshLabel();
}

void TextField::setTextColor(const gfx::Color& color)
{
    if (color == textColor_) return;
    textColor_ = color;
    refreshLabel();
}

void TextField::setPlaceholder(std::string placeholder)
{
    placeholder_ = std::move(placeholder);
    refreshLabel();
}

void TextField::setSecureTextEntry(bool v)
{
    secure_ = v;
    refreshLabel();
}

std::string TextField::displayedText() const
{
    if (text_.empty()) return placeholder_;
    if (!secure_) return text_;
    std::string bullets;
    for (size_t i = 0, n = utf8Length(text_); i < n; ++i) bullets += "\xE2\x80\xA2";
    return bullets;
}

void TextField::refreshLabel()
{
    label_->setText(displayedText());
    label_->setTextColor(text_.empty() ? gfx::Color(0.7, 0.7, 0.72) : textColor_);
    setNeedsLayout();
    // The caret follows the end of the text.
    if (editing_) setNeedsDisplay();
}

void TextField::layoutSubviews()
{
    Control::layoutSubviews();
    // The label is added here and not in the constructor, because weak_from_this is empty until a
    // shared_ptr owns the field.
    if (!weak_from_this().expired() && label_->superview().get() != this) addSubview(label_);
    label_->setFrame(textRectForBounds(bounds()));
}

gfx::Rect TextField::textRectForBounds(const gfx::Rect& b) const
{
    // A width of 100 gives text from 7 to 93; below 14 the width stays at 0 instead of going
    // negative.
    return {{b.origin.x + 7, b.origin.y}, {std::max(0.0, b.size.width - 14), b.size.height}};
}

gfx::Rect TextField::caretRect() const
{
    if (!editing_) return gfx::Rect::null();
    const gfx::Rect r = textRectForBounds(bounds());
    const double lineHeight = std::min(r.size.height, fontLineHeight(label_->font()));
    // While empty, the caret stands at the start, not after the placeholder. Secure text is
    // measured as its bullets.
    const double shown = text_.empty() ? 0 : measuredTextSize(displayedText(), label_->font()).width;
    // Keeps the 2-point caret inside the text area. In a field 100 wide, 50 points of text put it
    // at 57, and 200 points stop it at 91. The inner max covers an area narrower than the caret.
    const double x = std::min(r.minX() + shown, std::max(r.minX(), r.maxX() - 2));
    return {std::round(x), std::round(r.midY() - lineHeight / 2), 2, std::round(lineHeight)};
}

void TextField::drawRect(const gfx::Rect&)
{
    gfx::Context* c = gfx::Context::current();
    gfx::Rect caret = caretRect();
    if (!c || caret.isNull() || caret.size.height <= 0) return;
    c->setFillColor(tintColor());
    c->fillRect(caret);
}

gfx::Size TextField::intrinsicContentSize() const
{
    // The field asks for no width of its own. A line height of 17 gives 25, raised to 30; 24 gives
    // 32.
    return {kNoIntrinsicMetric, std::max(30.0, fontLineHeight(label_->font()) + 8)};
}

// --- editing ------------------------------------------------------------------------------------------------

bool TextField::becomeFirstResponder()
{
    if (editing_) return true;
    // Holds a shared field alive to the end of the call, even if a delegate or event handler
    // releases the last other reference.
    auto keep = weak_from_this().lock();
    if (auto d = delegate())
        if (!d->textFieldShouldBeginEditing(*this)) return false;
    // A text field that resigns during the next call sees this flag and leaves the keyboard up.
    gHandingOver = true;
    bool became = Control::becomeFirstResponder();
    gHandingOver = false;
    if (!became) {
        // An earlier field may have resigned under the flag without hiding the keyboard, so it is
        // hidden here unless a text field still has the focus.
        auto current = Responder::currentFirstResponder();
        if (!current || !dynamic_cast<TextField*>(current.get())) Keyboard::shared().hide();
        return false;
    }
    editing_ = true;
    setNeedsDisplay();
    // Cleared before the begin callbacks, so they already see the empty text.
    if (clearsOnBegin_) setText("");
    Keyboard::shared().show();
    if (auto d = delegate()) d->textFieldDidBeginEditing(*this);
    sendActionsForControlEvents(EditingDidBegin);
    return true;
}

bool TextField::canResignFirstResponder() const
{
    auto d = delegate();
    return !d || d->textFieldShouldEndEditing(const_cast<TextField&>(*this));
}

bool TextField::resignFirstResponder()
{
    auto keep = weak_from_this().lock();
    if (!Control::resignFirstResponder()) return false;
    if (editing_) {
        // Reset before the callbacks, so isEditing() is false inside them.
        editing_ = false;
        setNeedsDisplay();
        // The keyboard goes unless another text input is taking over.
        if (!gHandingOver) Keyboard::shared().hide();
        if (auto d = delegate()) d->textFieldDidEndEditing(*this);
        sendActionsForControlEvents(EditingDidEnd);
    }
    return true;
}

void TextField::endTracking(const Touch* touch, const Event* event)
{
    Control::endTracking(touch, event);
    if (isTouchInside() && !editing_) becomeFirstResponder();
}

void TextField::replace(size_t location, size_t length, const std::string& replacement)
{
    // Both values are byte counts. The location is clamped first so that the subtraction cannot
    // wrap: in 5 bytes, location 3 with length 10 becomes length 2. The delegate is asked about
    // the clamped range.
    if (location > text_.size()) location = text_.size();
    if (length > text_.size() - location) length = text_.size() - location;
    if (auto d = delegate())
        if (!d->textFieldShouldChangeCharacters(*this, location, length, replacement)) return;
    text_.replace(location, length, replacement);
    refreshLabel();
    sendActionsForControlEvents(EditingChanged);
    fnd::NotificationCenter::defaultCenter().post(kTextFieldTextDidChangeNotification, weak_from_this().lock());
}

void TextField::insertText(const std::string& text)
{
    if (!editing_ || text.empty()) return;
    auto keep = weak_from_this().lock();
    replace(text_.size(), 0, text);
}

void TextField::deleteBackward()
{
    if (!editing_ || text_.empty()) return;
    auto keep = weak_from_this().lock();
    // Steps back over continuation bytes to the character's first byte: in "aé" (61 C3 A9) start
    // goes from 2 to 1, and two bytes are removed.
    size_t start = text_.size() - 1;
    while (start > 0 && (static_cast<unsigned char>(text_[start]) & 0xC0) == 0x80) --start;
    replace(start, text_.size() - start, "");
}

void TextField::clearText()
{
    // Works without editing too, and asks textFieldShouldClear instead of the should-change
    // question.
    if (text_.empty()) return;
    auto keep = weak_from_this().lock();
    if (auto d = delegate())
        if (!d->textFieldShouldClear(*this)) return;
    text_.clear();
    refreshLabel();
    sendActionsForControlEvents(EditingChanged);
    fnd::NotificationCenter::defaultCenter().post(kTextFieldTextDidChangeNotification, weak_from_this().lock());
}

void TextField::returnKeyPressed()
{
    if (!editing_) return;
    auto keep = weak_from_this().lock();
    bool ok = true;
    // A yes only sends the event; nothing here resigns or inserts a line break.
    if (auto d = delegate()) ok = d->textFieldShouldReturn(*this);
    if (ok) sendActionsForControlEvents(EditingDidEndOnExit);
}

}  // namespace ui
