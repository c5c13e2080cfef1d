/*
 * Builds the arguments for starting playback of an item, converts them to and from JSON, and reads
 * the server's answer. requestForItem gathers the item's choices for the current network mode,
 * then combines the conversion profile of that mode with the wish to keep the original video or
 * audio. The stream choices shared through the base class are written and read by its own methods,
 * the remaining members here.
 */
#include "Source/media/OVPlaybackInitRequest.h"

#include <algorithm>

#include "Source/core/OVDataAdditions.h"
#include "Source/media/OVConversionProfileManager.h"
#include "Source/media/OVConversionRuleManager.h"
#include "Source/media/OVEncoding.h"
#include "Source/media/OVFraction.h"
#include "Source/media/OVGlobalSettings.h"
#include "Source/media/OVItemSettings.h"
#include "Source/media/OVItemStreamSettings.h"
#include "Source/media/OVMediaInfo.h"
#include "Source/media/OVMediaInfoStream.h"
#include "Source/media/OVPropertyKeys.h"
#include "Source/media/OVRequestForms.h"
#include "Source/media/Orvane_OVItem.h"

using namespace ov_request_forms;

std::shared_ptr<OVPlaybackInitRequest> OVPlaybackInitRequest::requestForItem(const std::shared_ptr<Orvane_OVItem>& item)
{
    auto request = std::make_shared<OVPlaybackInitRequest>();
    // Without an item the caller gets a request with default values, not nullptr.
    if (!item) return request;
    Gathered g = gather(item, OVConversionRuleManager::instance()->currentNetworkMode());
    request->itemId = item->itemId();
    request->assignChoices(g);
    request->allowSurroundSound = g.allowSurroundSound;
    request->encrypted = g.mode != 0;

    // The mode gathered with the choices picks the profile, so both describe the same network
    // situation. There may be no profile; the video and alternative audio lists are then empty or
    // hold just "passthrough", and mainAudioProfiles stays without a value.
    auto profile = OVConversionProfileManager::instance()->profileForMode(g.mode, item->mediaInfo());
    std::vector<std::string> video = profile ? profile->videoProfiles() : std::vector<std::string>{};
    // Above mode 1 the original video is one more choice after the converted ones; otherwise it
    // replaces them. With profiles {a, b} and keepVideo set, mode 2 gives {a, b, passthrough} and
    // mode 1 gives {passthrough}. Without keepVideo the profile's list stays as it is.
    if (g.mode > 1) {
        if (g.keepVideo) video.push_back("passthrough");
    } else if (g.keepVideo) {
        video = {"passthrough"};
    }
    request->videoProfiles = std::move(video);
    // Unlike video, kept audio replaces the profile's alternatives in every mode.
    if (g.keepAudio)
        request->alternativeAudioProfiles = std::vector<std::string>{"passthrough"};
    else
        request->alternativeAudioProfiles = profile ? profile->alternativeAudioProfiles() : std::vector<std::string>{};
    if (profile && profile->mainAudioProfiles()) request->mainAudioProfiles = *profile->mainAudioProfiles();
    return request;
}

fnd::Value OVPlaybackInitRequest::JSONize() const
{
    fnd::Value::Dictionary d;
    // The id is left out altogether when there is none, whereas the lists below always get a
    // member.
    if (itemId) d["itemId"] = fnd::Value(*itemId);
    writeChoices(d);
    d["videoProfiles"] = textsOrNull(videoProfiles);
    d["alternativeAudioProfiles"] = textsOrNull(alternativeAudioProfiles);
    d["mainAudioProfiles"] = textsOrNull(mainAudioProfiles);
    d["keepPlaybackIds"] = textsOrNull(keepPlaybackIds);
    d["encrypted"] = fnd::Value(encrypted);
    d["allowSurroundSound"] = fnd::Value(allowSurroundSound);
    return fnd::Value(std::move(d));
}

std::shared_ptr<OVPlaybackInitRequest> OVPlaybackInitRequest::deJSONize(const fnd::Value& dictionary)
{
    // Only a value that is not a dictionary makes the whole request unreadable.
    if (!dictionary.isDictionary()) return nullptr;
    auto r = std::make_shared<OVPlaybackInitRequest>();
    const auto& d = dictionary.asDictionary();
    r->itemId = text(d, "itemId");
    r->readChoices(d, /*positiveOverrideOnly=*/true);
    r->videoProfiles = texts(d, "videoProfiles");
    r->alternativeAudioProfiles = texts(d, "alternativeAudioProfiles");
    r->mainAudioProfiles = texts(d, "mainAudioProfiles");
    r->keepPlaybackIds = texts(d, "keepPlaybackIds");
    r->encrypted = flag(d, "encrypted");
    r->allowSurroundSound = flag(d, "allowSurroundSound");
    return r;
}

std::shared_ptr<OVPlaybackInitResponse> OVPlaybackInitResponse::deJSONize(const fnd::Value& result)
{
    if (!result.isDictionary()) return nullptr;
    auto r = std::make_shared<OVPlaybackInitResponse>();
    const auto& d = result.asDictionary();
    r->playbackId = text(d, "playbackId");
    r->playbackURL = text(d, "playbackURL");
    r->encryptionKeyPath = text(d, "encryptionKeyPath");
    // The key arrives as Base64 text and is kept decoded; without the member encryptionKey stays
    // without a value.
    if (auto key = text(d, "encryptionKey")) r->encryptionKey = ovDataFromBase64String(*key);
    r->segmentLength = number(d, "segmentLength");
    // The two patterns sit two dictionaries deep, at simplePlayback.regularURLPattern. If either
    // level is absent or of another kind, both patterns stay without a value and the rest of the
    // response is still returned.
    if (const fnd::Value* simple = member(d, "simplePlayback"); simple && simple->isDictionary()) {
        if (const fnd::Value* pattern = member(simple->asDictionary(), "regularURLPattern");
            pattern && pattern->isDictionary()) {
            r->simpleURLPatternMainContent = text(pattern->asDictionary(), "mainContent");
            r->simpleURLPatternSubtitles = text(pattern->asDictionary(), "subtitles");
        }
    }
    return r;
}
