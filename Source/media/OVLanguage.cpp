/*
 * Looks up languages by code in a fixed table and works out the system language. Lookups by name
 * or canonical code share findRecord, which upper-cases its input and takes the first row that has
 * it. The system language comes from user defaults or, failing that, from environment variables,
 * and is upper-cased but not looked up in the table.
 */
#include "Source/media/OVLanguage.h"

#include "Platform/Foundation/UserDefaults.h"

#include <cctype>
#include <cstdlib>

namespace {

std::string upper(std::string s)
{
    // toupper is undefined for negative values, which a plain char can hold, hence the cast.
    for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// The result points into the static table, so it stays valid after the call. Codes are compared
// whole: "eng" finds English, "en-GB" finds nothing.
const std::shared_ptr<OVLanguageRecord>* findRecord(const std::string& code)
{
    std::string wanted = upper(code);
    for (auto& record : OVLanguage::allLanguages())
        for (auto& c : record->codes())
            if (c == wanted) return &record;
    return nullptr;
}

// "en_GB.UTF-8@euro" -> "en-GB"; "" for the C and POSIX locales.
std::string languageFromLocale(std::string locale)
{
    locale = locale.substr(0, locale.find_first_of(".@"));
    if (locale.empty() || locale == "C" || locale == "POSIX") return {};
    for (char& c : locale)
        if (c == '_') c = '-';
    return locale;
}

// The first usable entry wins. LANGUAGE is a colon-separated list, so "C:de_DE" skips the first
// piece and gives "de-DE".
std::string environmentLanguage()
{
    if (const char* list = std::getenv("LANGUAGE")) {
        std::string all = list;
        size_t start = 0;
        // Start may equal the length, after a trailing colon or for an empty list. That piece is
        // empty and ends the loop.
        while (start <= all.size()) {
            size_t end = all.find(':', start);
            std::string one = languageFromLocale(all.substr(start, end == std::string::npos ? end : end - start));
            if (!one.empty()) return one;
            if (end == std::string::npos) break;
            start = end + 1;
        }
    }
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        std::string one = value ? languageFromLocale(value) : std::string();
        if (!one.empty()) return one;
    }
    return "en";
}

}  // namespace

const std::vector<std::shared_ptr<OVLanguageRecord>>& OVLanguage::allLanguages()
{
    // Built on first use, and the language makes this initialization thread-safe. The records are
    // shared and have setters, so changing one would change later lookups for every caller.
    static const std::vector<std::shared_ptr<OVLanguageRecord>> table = [] {
        std::vector<std::shared_ptr<OVLanguageRecord>> t;
        auto add = [&](const char* name, std::vector<std::string> codes) {
            t.push_back(OVLanguageRecord::recordWithName(name, std::move(codes)));
        };
        // Each row needs at least one code, in upper case, because lookups compare with
        // upper-cased input and front() is taken as the canonical one: "ger" finds this table's
        // German row and yields "DE".
        add("Arabic", {"AR", "ARA"});
        add("Bulgarian", {"BG", "BUL"});
        add("Chinese", {"ZH", "CHI", "ZHO"});
        add("Czech", {"CS", "CZE", "CZ"});
        add("Danish", {"DA", "DAN", "DK"});
        add("Dutch", {"NL", "DUT", "NLD"});
        add("English", {"EN", "ENG"});
        add("Finnish", {"FI", "FIN"});
        add("French", {"FR", "FRE", "FRA"});
        add("German", {"DE", "GER"});
        add("Greek", {"EL", "GRE", "ELL"});
        add("Hebrew", {"HE", "HEB"});
        add("Hungarian", {"HU", "HUN"});
        add("Italian", {"IT", "ITA"});
        add("Japanese", {"JA", "JPN", "JP"});
        add("Korean", {"KO", "KOR", "KR"});
        add("Macedonian", {"MK", "MAC"});
        add("Norwegian", {"NO", "NOR"});
        add("Polish", {"PL", "POL"});
        add("Portuguese", {"PT", "POR"});
        add("Russian", {"RU", "RUS"});
        add("Romanian", {"RO", "ROM", "RUM"});
        add("Slovak", {"SK", "SLO"});
        add("Spanish", {"ES", "SPA"});
        add("Sweden", {"SV", "SWE"});
        add("Turkish", {"TR", "TUR"});
        add("Estonian", {"ET", "EST"});
        add("Icelandic", {"IS", "ISL", "ICE"});
        add("Latvian", {"LV", "LAV"});
        add("Lithuanian", {"LT", "LIT"});
        add("Ukrainian", {"UK", "UKR"});
        return t;
    }();
    return table;
}

std::vector<std::string> OVLanguage::allLanguageCodes()
{
    std::vector<std::string> codes;
    for (auto& record : allLanguages()) codes.push_back(record->codes().front());
    return codes;
}

std::string OVLanguage::languageNameForCode(const std::string& code)
{
    auto record = findRecord(code);
    return record ? (*record)->name() : code;
}

std::string OVLanguage::languageCodeForCode(const std::string& code)
{
    auto record = findRecord(code);
    return record ? (*record)->codes().front() : code;
}

std::string OVLanguage::currentSystemLanguageCode()
{
    fnd::Value preferred = fnd::UserDefaults::standard().object("AppleLanguages");
    fnd::Text first = preferred[size_t(0)].asString();
    // Without a usable first preference the environment decides, and it ends in "en", so the
    // result is not empty.
    return upper(first.empty() ? environmentLanguage() : first);
}
