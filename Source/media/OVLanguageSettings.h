#pragma once
// The user's preferred languages for audio and subtitles, most preferred first (codes of the
// language table), and whether subtitles are chosen automatically only when the audio is not in a
// preferred language. Kept in user defaults under "languageSettings", on the device only.

#include <memory>
#include <string>
#include <vector>

#include "Platform/Foundation/Object.h"

constexpr const char* kOVLanguageSettingsDefaultsKey = "languageSettings";

class OVLanguageSettings : public fnd::Object {
public:
    const char* className() const override { return "OVLanguageSettings"; }

    // A new object on every call: the stored settings, else the system language (when the
    // language table has it) and the flag off.
    static std::shared_ptr<OVLanguageSettings> settings();
    // Writes both keys back.
    void save() const;

    std::vector<std::string>& preferredLanguages() { return preferredLanguages_; }
    const std::vector<std::string>& preferredLanguages() const { return preferredLanguages_; }
    void setPreferredLanguages(std::vector<std::string> v) { preferredLanguages_ = std::move(v); }
    bool onlySelectSubtitlesIfAudioLanguageIsDifferent() const { return onlySelectSubtitles_; }
    void setOnlySelectSubtitlesIfAudioLanguageIsDifferent(bool v) { onlySelectSubtitles_ = v; }

private:
    std::vector<std::string> preferredLanguages_;
    bool onlySelectSubtitles_ = false;
};
