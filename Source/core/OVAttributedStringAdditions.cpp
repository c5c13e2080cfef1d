/*
 * Both forms change the target in place through its own append method.
 */
#include "Source/core/OVAttributedStringAdditions.h"

void ovAppendString(gfx::AttributedString& target, std::string_view text) { target.append(text); }

void ovAppendString(gfx::AttributedString& target, std::string_view text, const gfx::TextAttributes& attributes)
{
    target.append(text, attributes);
}
