/*
 * Picks the audio and subtitle stream for an item and keeps the pick per item object. A lookup
 * tries the in-memory cache, then the shared-data log, then an automatic choice from the preferred
 * languages, and caches the result. Choices are held as stream names and resolved against the
 * item's media info on each call, so they yield null once the item or stream is gone.
 */
#include "Source/media/OVItemStreamSettings.h"

#include "Platform/Foundation/Console.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Source/media/OVItemSettingsCache.h"
#include "Source/media/OVLanguage.h"
#include "Source/media/OVLanguageSettings.h"
#include "Source/media/OVMediaInfo.h"
#include "Source/media/OVPropertyKeys.h"
#include "Source/media/OVSharedDataManager.h"

namespace {

constexpr int32_t kStreamTypeAudio = 2;
constexpr int32_t kStreamTypeSubtitles = 4;  // selectable subtitles

OVItemSettingsCache<OVItemStreamSettings>& cache()
{
    // The static's initialiser runs once even if threads race here, and observing starts before
    // any caller gets the cache. The object is never deleted, so it stays usable during static
    // destruction.
    static auto* instance = [] {
        auto* made = new OVItemSettingsCache<OVItemStreamSettings>();
        made->startObserving();
        return made;
    }();
    return *instance;
}

std::shared_ptr<OVMediaInfoStream> streamNamed(const std::shared_ptr<Orvane_OVItem>& item,
                                               const std::optional<std::string>& name)
{
    if (!item || !name || !item->mediaInfo()) return nullptr;
    return item->mediaInfo()->streamWithName(*name);
}

// Servers name languages with two or three letters in any case ("eng", "EN"); the preferred
// languages hold the table's canonical codes. Both sides are compared by their canonical code.
bool speaks(const OVMediaInfoStream& stream, const std::string& canonicalLanguage)
{
    // A stream with a missing, non-text or empty language code matches no language.
    const OVValue* code = stream.property(kOVPropertyLanguageCode);
    if (!code || !code->isString() || code->asString().empty()) return false;
    return OVLanguage::languageCodeForCode(code->asString()) == canonicalLanguage;
}

std::shared_ptr<OVMediaInfoStream> firstInPreferredLanguage(
    const std::vector<std::shared_ptr<OVMediaInfoStream>>& candidates, const std::vector<std::string>& languages)
{
    // Language order outranks stream order: with German then English preferred and streams
    // English, German, the German one is returned.
    for (const std::string& language : languages) {
        const std::string canonical = OVLanguage::languageCodeForCode(language);
        for (const auto& stream : candidates)
            if (speaks(*stream, canonical)) return stream;
    }
    return nullptr;
}

}  // namespace

std::shared_ptr<OVMediaInfoStream> OVItemStreamSettings::audioStream() const
{
    return streamNamed(item(), audioStreamName_);
}

std::shared_ptr<OVMediaInfoStream> OVItemStreamSettings::subtitleStream() const
{
    return streamNamed(item(), subtitleStreamName_);
}

std::shared_ptr<OVItemStreamSettings> OVItemStreamSettings::automaticStreamSettings(
    const std::shared_ptr<Orvane_OVItem>& item, const OVLanguageSettings& languages)
{
    auto settings = std::make_shared<OVItemStreamSettings>(item);
    const auto& info = item ? item->mediaInfo() : nullptr;
    if (!info) return settings;
    const auto audioCandidates = info->streamsOfType(kStreamTypeAudio);
    const auto subtitleCandidates = info->streamsOfType(kStreamTypeSubtitles);
    const bool onlyIfDifferent = languages.onlySelectSubtitlesIfAudioLanguageIsDifferent();

    auto audio = firstInPreferredLanguage(audioCandidates, languages.preferredLanguages());
    // Taken before the fallback below, after which a non-null audio no longer proves a language
    // match.
    const bool audioMatched = audio != nullptr;
    if (!audio && !audioCandidates.empty()) audio = audioCandidates.front();

    std::shared_ptr<OVMediaInfoStream> subtitle;
    // With the option on, audio in any preferred language means no subtitles: if German and
    // English are preferred and only English audio exists, German subtitles stay off. French audio
    // alone would select them. Without a language match, the first subtitle stream is used only
    // when the option is off.
    if (!(onlyIfDifferent && (audioMatched || audioCandidates.empty()))) {
        subtitle = firstInPreferredLanguage(subtitleCandidates, languages.preferredLanguages());
        if (!subtitle && !onlyIfDifferent && !subtitleCandidates.empty()) subtitle = subtitleCandidates.front();
    }
    if (audio) settings->audioStreamName_ = audio->name();
    if (subtitle) settings->subtitleStreamName_ = subtitle->name();
    return settings;
}

std::shared_ptr<OVItemStreamSettings> OVItemStreamSettings::streamSettingsForItem(
    const std::shared_ptr<Orvane_OVItem>& item)
{
    if (!item) return nullptr;
    if (!item->mediaInfo()) {
        fnd::Console::log("Media Info missing for item!");
        return nullptr;
    }
    if (auto cached = cache().find(item)) return cached;
    // Read outside the cache's lock; when two threads race for one item, the later insert wins.
    auto settings = OVSharedDataManager::instance()->itemStreamSettingsForItem(item);
    if (settings) {
        // A stored name the media info no longer has is cleared here only; no new choice is made for it.
        if (settings->audioStreamName() && !settings->audioStream()) settings->setAudioStreamName(std::nullopt);
        if (settings->subtitleStreamName() && !settings->subtitleStream()) settings->setSubtitleStreamName(std::nullopt);
    } else {
        settings = automaticStreamSettings(item, *OVLanguageSettings::settings());
    }
    cache().insert(item, settings);
    return settings;
}

bool OVItemStreamSettings::isCachedForItem(const std::shared_ptr<Orvane_OVItem>& item)
{
    return item && item->mediaInfo() && cache().find(item) != nullptr;
}

void OVItemStreamSettings::save()
{
    // The item is held weakly, so nothing is written once it is gone; this reference keeps it
    // alive through both steps.
    auto owner = item();
    if (!owner) return;
    OVSharedDataManager::instance()->saveItemStreamSettings(*this);
    // Evicting after the write makes the next lookup for another item object with this identifier
    // read the new choice; evicting first could let the old one be cached again.
    if (auto id = owner->identifierForSettings()) removeItemStreamSettingsForId(*id, this);
}

void OVItemStreamSettings::removeItemStreamSettingsForId(const std::string& settingsId,
                                                         const OVItemStreamSettings* except)
{
    cache().removeForId(settingsId, except);
}

// The first cache() call already starts observing, so startObserving must tolerate being repeated.
void OVItemStreamSettings::startObservingChanges() { cache().startObserving(); }
