#pragma once
// Appending to attributed text.

#include "Platform/Graphics/AttributedString.h"

#include <string_view>

// Appends the text without attributes.
void ovAppendString(gfx::AttributedString& target, std::string_view text);
// Appends the text with exactly these attributes.
void ovAppendString(gfx::AttributedString& target, std::string_view text, const gfx::TextAttributes& attributes);
