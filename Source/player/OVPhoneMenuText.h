#pragma once
// What the phone menu's rows share: server text made safe to show, their "Back" button and the
// detail row's information button.
// Main thread only.

#include "Platform/Graphics/AttributedString.h"

#include <memory>
#include <string>
#include <string_view>

namespace ui {
class Button;
}

// The text as plain UTF-8: every invalid sequence (a maximal ill-formed part) becomes U+FFFD.
std::string ovPlainMenuText(std::string_view text);
// The same for every run; the runs keep their attributes.
gfx::AttributedString ovPlainMenuText(const gfx::AttributedString& text);
// The same text, runs and fonts and colours of the runs.
bool ovSameMenuText(const gfx::AttributedString& a, const gfx::AttributedString& b);
// A system button titled "Back" with the navigation arrow, its content on the left, stylesheet
// class "back", taking touches exclusively.
std::shared_ptr<ui::Button> ovMakePhoneMenuBackButton();
// The light information button: a white ring with an "i", 22 x 22 points.
std::shared_ptr<ui::Button> ovMakePhoneMenuInfoButton();
