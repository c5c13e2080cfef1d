/*
 * Builds one item in memory, with a single media info and three streams, and separately clears the
 * stored conversion settings. The constructor of Video fills the streams, links them to the info
 * and the info to the item, then makes the stream choice through the facade looked up from that
 * item. A test then varies the result through the facades or through set. resetConversionSettings
 * touches no Video, so a test that needs both a fresh item and clean settings has to make the one
 * and call the other.
 */
#pragma once
// An item as the server describes it, with the per-item settings and stream choice of its settings facades;
// the stored conversion settings reset between tests.

#include "Platform/Foundation/UserDefaults.h"
#include "Source/media/OVConversionProfileManager.h"
#include "Source/media/OVConversionRuleManager.h"
#include "Source/media/OVFraction.h"
#include "Source/media/OVGlobalSettings.h"
#include "Source/media/OVItemSettings.h"
#include "Source/media/OVItemStreamSettings.h"
#include "Source/media/OVMediaInfo.h"
#include "Source/media/OVMediaInfoStream.h"
#include "Source/media/OVPropertyKeys.h"
#include "Source/media/Orvane_OVItem.h"

namespace media_test {

// A 1280x720 H.264 High video with stereo 48 kHz AAC in an MP4 file, as the server describes it.
struct Video {
    // The members are shared pointers, so copying a Video gives a second handle on the same item,
    // info and streams, not an independent fixture.
    std::shared_ptr<Orvane_OVItem> item = std::make_shared<Orvane_OVItem>();
    std::shared_ptr<OVMediaInfo> info = std::make_shared<OVMediaInfo>();
    std::shared_ptr<OVMediaInfoStream> video = std::make_shared<OVMediaInfoStream>();
    std::shared_ptr<OVMediaInfoStream> audio = std::make_shared<OVMediaInfoStream>();
    std::shared_ptr<OVMediaInfoStream> subtitle = std::make_shared<OVMediaInfoStream>();

    Video()
    {
        // The file's bitrate is more than its streams add up to: 600000 for video and 96000 for
        // audio make 696000, which leaves 104000 of the 800000 unassigned.
        info->setProperties(std::make_shared<OVDictionary>(OVDictionary{
            {kOVPropertyMimeType, OVValue("video/quicktime")}, {kOVPropertyAverageBitrate, OVValue(800000)}}));
        video->setName(std::string("v"));
        video->setType(OVMediaInfoStream::kVideo);
        video->setProperties(std::make_shared<OVDictionary>(OVDictionary{
            {kOVPropertyMimeType, OVValue("video/x-h264")},
            {kOVPropertyWidth, OVValue(1280)},
            {kOVPropertyHeight, OVValue(720)},
            {kOVPropertyFramerate, OVValue(std::make_shared<OVFraction>(25, 1))},
            {kOVPropertyProfile, OVValue("high")},  // the server's text forms
            {kOVPropertyLevel, OVValue("3.2")},
            {kOVPropertyNumRefFrames, OVValue(4)},
            {kOVPropertyIDRFramePresent, OVValue(true)},
            {kOVPropertyAverageBitrate, OVValue(600000)}}));
        audio->setName(std::string("a"));
        audio->setType(OVMediaInfoStream::kAudio);
        // The type audio/mpeg alone does not say AAC; version 4 beside it does.
        audio->setProperties(std::make_shared<OVDictionary>(OVDictionary{
            {kOVPropertyMimeType, OVValue("audio/mpeg")},
            {kOVPropertyMpegVersion, OVValue(4)},
            {kOVPropertyChannels, OVValue(2)},
            {kOVPropertySampleRate, OVValue(48000)},
            {kOVPropertyAverageBitrate, OVValue(96000)}}));
        subtitle->setName(std::string("s"));
        subtitle->setType(OVMediaInfoStream::kSubtitle);
        subtitle->setProperties(std::make_shared<OVDictionary>(OVDictionary{{kOVPropertyMimeType, OVValue("text/x-raw")}}));
        // The list copies the pointers, not the streams, so the loop links the members themselves
        // back to the info.
        for (auto& s : {video, audio, subtitle}) s->setMediaInfo(info);
        info->setStreams({video, audio, subtitle});
        item->setItemId(std::string("item-1"));
        item->setMediaInfo(info);
        streams()->setAudioStreamName(std::string("a"));
        // The subtitle stream stays listed in the info, but none is chosen until a test names one.
        streams()->setSubtitleStreamName(std::nullopt);
    }
    std::shared_ptr<OVItemSettings> settings() const { return OVItemSettings::settingsForItem(item); }
    std::shared_ptr<OVItemStreamSettings> streams() const { return OVItemStreamSettings::streamSettingsForItem(item); }
    // Replaces the value under the key or adds it, leaving the other properties alone; the stream
    // must already have a dictionary, since the pointer is dereferenced unchecked.
    static void set(const std::shared_ptr<OVMediaInfoStream>& s, const char* key, OVValue v)
    {
        (*s->properties())[key] = std::move(v);
    }
};

// The stored conversion rules, global video settings, chosen profiles and track-keeping policies removed,
// and the rule and profile managers made afresh.
inline void resetConversionSettings()
{
    auto& defaults = fnd::UserDefaults::standard();
    for (const char* key : {kOVConversionRulesKey, kOVGlobalVideoSettingsKey, kOVSelectedConversionProfilesKey,
                            kOVSelectedTrackKeepingPoliciesKey})
        defaults.remove(key);
    // The managers go after the stored values, so one made from here on cannot pick up the removed
    // settings.
    OVConversionRuleManager::resetInstanceForTesting();
    OVConversionProfileManager::resetInstanceForTesting();
}

}  // namespace media_test
