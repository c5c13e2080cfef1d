/*
 * Sends typed text and deletions to the first responder if it implements TextInput; the cast of a
 * null responder is null too, so both cases return false.
 */
#include "Platform/UI/TextInput.h"

#include "Platform/UI/Responder.h"

namespace ui {

bool typeIntoFirstResponder(const std::string& text)
{
    auto responder = Responder::currentFirstResponder();
    auto* input = dynamic_cast<TextInput*>(responder.get());
    if (!input) return false;
    input->insertText(text);
    return true;
}

bool deleteBackwardInFirstResponder()
{
    auto responder = Responder::currentFirstResponder();
    auto* input = dynamic_cast<TextInput*>(responder.get());
    if (!input) return false;
    input->deleteBackward();
    return true;
}

}  // namespace ui
