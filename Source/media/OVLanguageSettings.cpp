/*
 * Loads and saves the language preferences in user defaults. Reading prefers a stored value and
 * otherwise builds defaults from the system language, without writing them. Objects are
 * independent, so changes reach later readers only after save().
 */
#include "Source/media/OVLanguageSettings.h"

#include <algorithm>

#include "Platform/Foundation/UserDefaults.h"
#include "Source/media/OVLanguage.h"

namespace {
// Both reading and saving use these keys; changing one loses what is already stored under it.
constexpr const char* kPreferredLanguagesKey = "preferredLanguages";
constexpr const char* kOnlySelectSubtitlesKey = "onlySelectSubtitlesIfAudioLanguageIsDifferent";
}  // namespace

std::shared_ptr<OVLanguageSettings> OVLanguageSettings::settings()
{
    auto settings = std::make_shared<OVLanguageSettings>();
    const fnd::Value stored = fnd::UserDefaults::standard().object(kOVLanguageSettingsDefaultsKey);
    // A stored but empty list counts as a choice, and the system language isn't added again.
    if (!stored.isNull()) {
        // A stored value of another shape reads as no languages and the flag off; entries that
        // are not texts are skipped.
        for (const fnd::Value& code : stored[kPreferredLanguagesKey].asArray())
            if (code.isString()) settings->preferredLanguages_.push_back(code.asString());
        settings->onlySelectSubtitles_ = stored[kOnlySelectSubtitlesKey].asBool();
        return settings;
    }
    const std::string system = OVLanguage::currentSystemLanguageCode();
    const std::vector<std::string> codes = OVLanguage::allLanguageCodes();
    // Whole codes are compared: "EN" is added, while "EN-GB" leaves the list empty.
    if (std::find(codes.begin(), codes.end(), system) != codes.end()) settings->preferredLanguages_.push_back(system);
    return settings;
}

void OVLanguageSettings::save() const
{
    fnd::Value::Array languages;
    for (const std::string& code : preferredLanguages_) languages.emplace_back(code);
    fnd::Value::Dictionary stored;
    stored[kPreferredLanguagesKey] = fnd::Value(std::move(languages));
    stored[kOnlySelectSubtitlesKey] = fnd::Value(onlySelectSubtitles_);
    fnd::UserDefaults::standard().set(kOVLanguageSettingsDefaultsKey, fnd::Value(std::move(stored)));
}
