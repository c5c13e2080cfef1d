#pragma once
// The language table: stream language codes (two or three letters) to display names and canonical codes, and
// the device's system language.

#include <memory>
#include <string>
#include <vector>

#include "Source/media/OVLanguageRecord.h"

class OVLanguage {
public:
    // The rows in table order (built once, never changed).
    static const std::vector<std::shared_ptr<OVLanguageRecord>>& allLanguages();
    // The canonical code of every row, in table order.
    static std::vector<std::string> allLanguageCodes();
    // The name of the first row holding the upper-cased code; the code itself, unchanged, when none does.
    static std::string languageNameForCode(const std::string& code);
    // The canonical code of the first row holding the upper-cased code; the code itself when none does.
    static std::string languageCodeForCode(const std::string& code);
    // The first of the device's preferred languages, upper-cased, region kept ("EN-GB"). The preferred languages
    // are the user-defaults array "AppleLanguages" when set or registered; else they come from the locale of the
    // environment (LANGUAGE, then LC_ALL, LC_MESSAGES, LANG: "en_GB.UTF-8" -> "en-GB"); else "en".
    static std::string currentSystemLanguageCode();
};
