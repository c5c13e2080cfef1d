#pragma once
// The text of the phone menu's rows: server text made safe to show, and the comparison of two
// styled texts.

#include "Platform/Graphics/AttributedString.h"

#include <string>
#include <string_view>

// The text as plain UTF-8: every invalid sequence (a maximal ill-formed part) becomes U+FFFD.
std::string ovPlainMenuText(std::string_view text);
// The same for every run; the runs keep their attributes.
gfx::AttributedString ovPlainMenuText(const gfx::AttributedString& text);
// The same text, runs and fonts and colours of the runs.
bool ovSameMenuText(const gfx::AttributedString& a, const gfx::AttributedString& b);
