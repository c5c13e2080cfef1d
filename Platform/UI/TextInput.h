#pragma once
// What a responder that takes typed text implements (a text field). The keyboard of a desktop
// window and the automation channel type into the first responder through it.

#include <string>

namespace ui {

class TextInput {
public:
    virtual ~TextInput() = default;
    virtual void insertText(const std::string& text) = 0;
    virtual void deleteBackward() = 0;
};

// To the current first responder when it takes text; false when none does.
bool typeIntoFirstResponder(const std::string& text);
bool deleteBackwardInFirstResponder();

}  // namespace ui
