// Per-item settings: the automatic stream choice from the preferred languages, the preferred languages in user
// defaults, and the per-item-object caches.

#include "Source/media/OVItemSettings.h"
#include "Source/media/OVItemStreamSettings.h"
#include "Source/media/OVLanguageSettings.h"
#include "Source/media/OVMediaInfo.h"
#include "Source/media/OVPropertyKeys.h"
#include "Source/media/OVSharedDataManager.h"
#include "Source/media/OVSharedDataStore.h"

#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/UserDefaults.h"
#include "Tests/Support/TestHelpers.h"

#include <gtest/gtest.h>

namespace {

// A video whose media info holds the streams given as (name, type, language code).
std::shared_ptr<Orvane_OVItem> videoWithStreams(std::vector<std::tuple<std::string, int32_t, std::string>> streams)
{
    auto info = std::make_shared<OVMediaInfo>();
    std::vector<std::shared_ptr<OVMediaInfoStream>> made;
    for (auto& [name, type, language] : streams) {
        auto stream = std::make_shared<OVMediaInfoStream>();
        stream->setName(name);
        stream->setType(type);
        auto properties = std::make_shared<OVDictionary>();
        (*properties)[kOVPropertyLanguageCode] = OVValue(language);
        stream->setProperties(properties);
        stream->setMediaInfo(info);
        made.push_back(stream);
    }
    // The info takes the list only after each stream has its properties and its link back to the
    // info, so the order given by the caller is the order in which the streams are searched.
    info->setStreams(made);
    auto item = std::make_shared<Orvane_OVItem>();
    // Items made here share the id "v-1", which the change notification further down names. A test
    // that needs an item of its own sets another id afterwards.
    item->setItemId(std::string("v-1"));
    item->setMediaInfo(info);
    return item;
}

std::shared_ptr<OVLanguageSettings> languages(std::vector<std::string> preferred, bool onlyIfDifferent)
{
    auto settings = std::make_shared<OVLanguageSettings>();
    settings->setPreferredLanguages(std::move(preferred));
    settings->setOnlySelectSubtitlesIfAudioLanguageIsDifferent(onlyIfDifferent);
    return settings;
}

constexpr int32_t kAudio = OVMediaInfoStream::kAudio;
constexpr int32_t kSubs = OVMediaInfoStream::kSubtitleList;

TEST(StreamChoice, AutomaticChoiceFollowsThePreferredLanguages)
{
    // The codes come as "fre", "ger", "de" and "ENG" on purpose, while the preferences below say
    // "DE" and "EN". They have to match by language, whatever their length or case.
    auto frenchGerman = videoWithStreams({{"a-fr", kAudio, "fre"}, {"a-de", kAudio, "ger"},
                                          {"s-de", kSubs, "de"}, {"s-en", kSubs, "ENG"}});
    // Neither the audio nor a subtitle stream is English here, so a preference for EN finds
    // nothing and the fallbacks show.
    auto noEnglishSubs = videoWithStreams({{"a-fr", kAudio, "fr"}, {"s-de", kSubs, "de"}, {"s-it", kSubs, "it"}});
    auto silent = videoWithStreams({{"s-en", kSubs, "en"}});
    struct Case {
        const char* what;
        std::shared_ptr<Orvane_OVItem> item;
        std::shared_ptr<OVLanguageSettings> languages;
        // An empty optional expects that no stream of that kind is chosen.
        std::optional<std::string> audio, subtitle;
    };
    // Audio takes the first preferred language that has a stream, else the first audio stream: EN
    // alone on the French and German item gives "a-fr". With the flag on, subtitles need an audio
    // stream in a language that is not preferred and a subtitle stream in one that is, so "a-de"
    // under DE gets none although "s-de" is there. With the flag off, a preferred subtitle stream
    // is taken, else the first one, which gives "s-de" for EN on the second item. In the last row
    // FR has no subtitles, so DE decides.
    const Case cases[] = {
        {"audio in a preferred language, flag on", frenchGerman, languages({"DE", "EN"}, true), "a-de", std::nullopt},
        {"audio not preferred, flag on", frenchGerman, languages({"EN"}, true), "a-fr", "s-en"},
        {"flag off, no preferred subtitles", noEnglishSubs, languages({"EN"}, false), "a-fr", "s-de"},
        {"flag on, no preferred subtitles", noEnglishSubs, languages({"EN"}, true), "a-fr", std::nullopt},
        {"no audio, flag on", silent, languages({"EN"}, true), std::nullopt, std::nullopt},
        {"no audio, flag off", silent, languages({"EN"}, false), std::nullopt, "s-en"},
        {"order of preference decides", frenchGerman, languages({"FR", "DE"}, false), "a-fr", "s-de"},
    };
    for (const Case& c : cases) {
        auto chosen = OVItemStreamSettings::automaticStreamSettings(c.item, *c.languages);
        EXPECT_EQ(chosen->audioStreamName(), c.audio) << c.what;
        EXPECT_EQ(chosen->subtitleStreamName(), c.subtitle) << c.what;
    }
}

TEST(StreamChoice, OneObjectPerItemUntilAChangeArrives)
{
    testing_support::ConsoleCapture console;
    // An item without media info has no streams to choose from: the answer is null and a message
    // goes to the console, which is why the capture is set up first.
    EXPECT_EQ(OVItemStreamSettings::streamSettingsForItem(std::make_shared<Orvane_OVItem>()), nullptr);
    EXPECT_TRUE(console.contains("Media Info missing for item!"));

    // The observer has to be in place before the post below, or nothing would drop the cached
    // object.
    OVItemStreamSettings::startObservingChanges();
    auto item = videoWithStreams({{"a-1", kAudio, "en"}});
    // Holding this pointer to the end keeps its address in use, so the last comparison cannot meet
    // a new object at the old address.
    auto first = OVItemStreamSettings::streamSettingsForItem(item);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(OVItemStreamSettings::streamSettingsForItem(item), first);
    EXPECT_EQ(first->audioStream()->name(), "a-1");

    fnd::Value::Dictionary info;
    info["OVSynchronizedSharedDataManagerItemIdKey"] = fnd::Value("v-1");
    // No run loop turn comes between the post and the check, so the cached object has to be
    // dropped during the post itself.
    fnd::NotificationCenter::defaultCenter().post("OVSynchronizedSharedDataManagerItemDidChangeNotification", nullptr,
                                                  fnd::Value(info));
    EXPECT_NE(OVItemStreamSettings::streamSettingsForItem(item), first);
}

TEST(StreamChoice, AStoredNameTheItemNoLongerHasIsCleared)
{
    OVSharedDataStore::resetInstanceForTesting();
    OVSharedDataManager::resetInstanceForTesting();
    OVItemStreamSettings::startObservingChanges();
    // Each call makes a new item object with the same item, connection and user ids. The cache
    // goes by object while the stored choice goes by these ids, so two objects can stand for one
    // download.
    auto download = [](std::vector<std::tuple<std::string, int32_t, std::string>> streams) {
        auto item = videoWithStreams(std::move(streams));
        item->setItemId(std::string("v-stored"));
        item->setDownloadConnectionId(std::string("connection-1"));
        item->setDownloadUserId(std::string("user-1"));
        return item;
    };
    auto before = download({{"a-1", kAudio, "en"}, {"a-2", kAudio, "de"}, {"s-1", kSubs, "en"}});
    auto chosen = OVItemStreamSettings::streamSettingsForItem(before);
    // "a-2" is second in the list, so finding it again below cannot come from the fallback to the
    // first audio stream.
    chosen->setAudioStreamName(std::string("a-2"));
    chosen->setSubtitleStreamName(std::string("s-1"));
    chosen->save();

    // The same file without its subtitle stream: the audio choice stays, the subtitle name is cleared.
    auto after = download({{"a-1", kAudio, "en"}, {"a-2", kAudio, "de"}});
    auto reread = OVItemStreamSettings::streamSettingsForItem(after);
    EXPECT_EQ(reread->audioStreamName(), "a-2");
    EXPECT_EQ(reread->subtitleStreamName(), std::nullopt);
    // Saving through the second object drops the first object's cache entry.
    reread->save();
    // The object that saves keeps its own cache entry. If its save dropped that too, this call
    // would build another object.
    EXPECT_EQ(OVItemStreamSettings::streamSettingsForItem(after), reread);
    EXPECT_NE(OVItemStreamSettings::streamSettingsForItem(before), chosen);
    OVSharedDataManager::resetInstanceForTesting();
}

TEST(LanguageSettings, StoredInUserDefaultsElseTheSystemLanguage)
{
    // With LANGUAGE and LC_ALL set to null, LANG is left to give the system language.
    testing_support::ScopedEnvironment language("LANGUAGE", nullptr);
    {
        testing_support::ScopedEnvironment lang("LANG", "de_DE.UTF-8");
        testing_support::ScopedEnvironment all("LC_ALL", nullptr);
        // "DE-DE" keeps its region and is not a code of the table: no preferred languages.
        EXPECT_TRUE(OVLanguageSettings::settings()->preferredLanguages().empty());
        // The list in user defaults goes before LANG, and "de" without a region is found in the
        // table and comes back as "DE". No settings are saved yet, so the flag is still false.
        fnd::UserDefaults::standard().set("AppleLanguages", fnd::Value(fnd::Value::Array{fnd::Value("de")}));
        EXPECT_EQ(OVLanguageSettings::settings()->preferredLanguages(), std::vector<std::string>{"DE"});
        EXPECT_FALSE(OVLanguageSettings::settings()->onlySelectSubtitlesIfAudioLanguageIsDifferent());
    }
    auto settings = OVLanguageSettings::settings();
    settings->setPreferredLanguages({"JA", "EN"});
    settings->setOnlySelectSubtitlesIfAudioLanguageIsDifferent(true);
    settings->save();
    const fnd::Value stored = fnd::UserDefaults::standard().object("languageSettings");
    // Exactly two keys are written, and the order of the languages is kept, as it ranks them.
    EXPECT_EQ(stored.asDictionary().size(), 2u);
    EXPECT_EQ(stored["preferredLanguages"][size_t(1)].asString(), "EN");
    EXPECT_TRUE(stored["onlySelectSubtitlesIfAudioLanguageIsDifferent"].asBool());
    // Each call to settings() reads the defaults again, as the change after setting AppleLanguages
    // showed. The saved list now wins over that entry, which still says "de".
    auto reread = OVLanguageSettings::settings();
    EXPECT_EQ(reread->preferredLanguages(), (std::vector<std::string>{"JA", "EN"}));
    EXPECT_TRUE(reread->onlySelectSubtitlesIfAudioLanguageIsDifferent());
}

}  // namespace
