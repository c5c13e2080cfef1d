#pragma once
// A one-line text input. Becoming first responder (a tap, or from code) shows the keyboard and
// starts editing; resigning hides it. Typed text arrives through insertText and deleteBackward
// (what the keyboard sends), goes past the delegate's should-change question, and is reported as
// an editing-changed event and a notice; the return key asks the delegate's should-return.
// Secure entry keeps the text but shows bullets. Main-thread only.
// The text (in its text colour, or the placeholder in grey) is drawn by a label inside
// textRectForBounds; while editing, a caret in the tint colour stands after the last character.

#include "Platform/Graphics/Color.h"
#include "Platform/UI/Control.h"
#include "Platform/UI/TextInput.h"

#include <memory>
#include <optional>
#include <string>

namespace ui {

class Label;
class TextField;

// Editing events (in addition to Control's).
enum TextEditingEvents : unsigned {
    EditingDidBegin = 1u << 16,
    EditingChanged = 1u << 17,
    EditingDidEnd = 1u << 18,
    EditingDidEndOnExit = 1u << 19,
};

// Posted with the field as object after its text changed by typing.
constexpr const char* kTextFieldTextDidChangeNotification = "TextFieldTextDidChangeNotification";

// Every method is optional.
class TextFieldDelegate {
public:
    virtual ~TextFieldDelegate() = default;
    virtual bool textFieldShouldBeginEditing(TextField& field)
    {
        (void)field;
        return true;
    }
    virtual void textFieldDidBeginEditing(TextField& field) { (void)field; }
    virtual bool textFieldShouldEndEditing(TextField& field)
    {
        (void)field;
        return true;
    }
    virtual void textFieldDidEndEditing(TextField& field) { (void)field; }
    // The bytes [location, location + length) of the text are to become `replacement`.
    virtual bool textFieldShouldChangeCharacters(TextField& field, size_t location, size_t length,
                                                 const std::string& replacement)
    {
        (void)field, (void)location, (void)length, (void)replacement;
        return true;
    }
    virtual bool textFieldShouldClear(TextField& field)
    {
        (void)field;
        return true;
    }
    virtual bool textFieldShouldReturn(TextField& field)
    {
        (void)field;
        return true;
    }
};

class TextField : public Control, public TextInput {
public:
    explicit TextField(const gfx::Rect& frame = {});
    const char* className() const override { return "TextField"; }

    const std::string& text() const { return text_; }
    // From code: no events.
    void setText(std::string text);
    const std::string& placeholder() const { return placeholder_; }
    void setPlaceholder(std::string placeholder);
    bool isSecureTextEntry() const { return secure_; }
    void setSecureTextEntry(bool v);
    // The colour of the typed text: black unless set (the stylesheet's text-color sets it for a
    // field on a dark background). The placeholder keeps its grey.
    const gfx::Color& textColor() const { return textColor_; }
    void setTextColor(const gfx::Color& color);
    // What is shown: the text (bullets when secure), or the placeholder while empty.
    std::string displayedText() const;
    std::shared_ptr<TextFieldDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<TextFieldDelegate> d) { delegate_ = std::move(d); }
    bool isEditing() const { return editing_; }
    bool clearsOnBeginEditing() const { return clearsOnBegin_; }
    void setClearsOnBeginEditing(bool v) { clearsOnBegin_ = v; }

    // --- the keyboard's side ---------------------------------------------------------------------------
    void insertText(const std::string& text) override;
    void deleteBackward() override;  // removes the last character (UTF-8 aware)
    void clearText();       // the clear button
    void returnKeyPressed();

    bool canBecomeFirstResponder() const override { return isEnabled(); }
    bool becomeFirstResponder() override;
    bool canResignFirstResponder() const override;
    bool resignFirstResponder() override;
    void endTracking(const Touch* touch, const Event* event) override;
    gfx::Size intrinsicContentSize() const override;
    void layoutSubviews() override;
    // Where the text goes inside `bounds` (7 points in from each side by default).
    virtual gfx::Rect textRectForBounds(const gfx::Rect& bounds) const;
    // The caret's rectangle while editing (a null rectangle otherwise), in bounds coordinates.
    gfx::Rect caretRect() const;
    bool drawsContent() const override { return true; }
    void drawRect(const gfx::Rect& rect) override;
    void tintColorDidChange() override { setNeedsDisplay(); }

private:
    void replace(size_t location, size_t length, const std::string& replacement);
    void refreshLabel();

    std::string text_;
    std::string placeholder_;
    bool secure_ = false;
    bool editing_ = false;
    bool clearsOnBegin_ = false;
    gfx::Color textColor_ = gfx::Color::black();
    std::weak_ptr<TextFieldDelegate> delegate_;
    std::shared_ptr<Label> label_;
};

}  // namespace ui
