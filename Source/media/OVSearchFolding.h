#pragma once
// Text as the folder search and the name sort compare it.
//
// Search folding ignores case, diacritics and character width: the text is decomposed with the
// compatibility forms (a full-width "Ａ" becomes "A", "é" becomes "e" and a combining accent), the
// non-spacing marks are dropped, and the rest is case-folded. A search then is a plain substring
// test between two folded texts, so a folder's names are folded once and every keystroke folds
// only what was typed.
//
// The sort key folds case alone, character by character and without a locale: two names compare
// case-insensitively when their keys compare byte by byte (UTF-8 keeps the code-point order).
//
// Any thread. Text that is not valid UTF-8 is read with replacement characters.

#include <string>
#include <string_view>

std::string ovFoldForSearch(std::string_view utf8);
std::string ovCaseInsensitiveSortKey(std::string_view utf8);

// Whether the folded needle occurs in the folded haystack; an empty needle occurs everywhere.
inline bool ovFoldedTextContains(std::string_view foldedHaystack, std::string_view foldedNeedle)
{
    return foldedHaystack.find(foldedNeedle) != std::string_view::npos;
}
