/*
 * Builds the messages for starting, stopping and reordering conversions and translates between
 * them and JSON values. A start request is filled from an item: gather collects the choices, then
 * the download profile supplies the video and audio profiles. Its JSONize and deJSONize share the
 * same keys, so a key changed in one must be changed in the other.
 */
#include "Source/media/OVConversionInitRequest.h"

#include "Source/media/OVConversionProfileManager.h"
#include "Source/media/OVConversionState.h"
#include "Source/media/OVRequestForms.h"
#include "Source/media/Orvane_OVItem.h"

using namespace ov_request_forms;

std::shared_ptr<OVConversionInitRequest> OVConversionInitRequest::requestForItem(
    const std::shared_ptr<Orvane_OVItem>& item)
{
    auto r = std::make_shared<OVConversionInitRequest>();
    // Without an item the caller still gets a request, holding its default values.
    if (!item) return r;
    Gathered g = gather(item, OVConversionProfileManager::kModeDownload);
    r->itemId = item->itemId();
    r->keepVideo = g.keepVideo;
    r->keepAudio = g.keepAudio;
    r->assignChoices(g);
    // Uses the same mode as gather above, so choices and profiles belong to one purpose.
    auto profile =
        OVConversionProfileManager::instance()->profileForMode(OVConversionProfileManager::kModeDownload, item->mediaInfo());
    if (profile) {
        // Calling back() on an empty list is undefined, hence the test. The last entry is taken:
        // from [a, b] the request gets b.
        if (!profile->videoProfiles().empty()) r->videoProfile = profile->videoProfiles().back();
        // Alternative audio profiles take precedence; the main ones, which may be absent as well
        // as empty, are consulted when there are none.
        if (!profile->alternativeAudioProfiles().empty())
            r->audioProfile = profile->alternativeAudioProfiles().back();
        else if (profile->mainAudioProfiles() && !profile->mainAudioProfiles()->empty())
            r->audioProfile = profile->mainAudioProfiles()->back();
    }
    return r;
}

fnd::Value OVConversionInitRequest::JSONize() const
{
    fnd::Value::Dictionary d;
    // A missing item id leaves its key out, unlike the hash and the profiles, whose keys are
    // written regardless.
    if (itemId) d["itemId"] = fnd::Value(*itemId);
    d["resourceHash"] = textOrNull(resourceHash);
    d["keepAudio"] = fnd::Value(keepAudio);
    d["keepVideo"] = fnd::Value(keepVideo);
    writeChoices(d);
    d["videoProfile"] = textOrNull(videoProfile);
    d["audioProfile"] = textOrNull(audioProfile);
    return fnd::Value(std::move(d));
}

std::shared_ptr<OVConversionInitRequest> OVConversionInitRequest::deJSONize(const fnd::Value& dictionary)
{
    if (!dictionary.isDictionary()) return nullptr;
    const auto& d = dictionary.asDictionary();
    auto r = std::make_shared<OVConversionInitRequest>();
    r->itemId = text(d, "itemId");
    r->resourceHash = text(d, "resourceHash");
    r->keepAudio = flag(d, "keepAudio");
    r->keepVideo = flag(d, "keepVideo");
    r->readChoices(d, /*positiveOverrideOnly=*/false);
    r->videoProfile = text(d, "videoProfile");
    r->audioProfile = text(d, "audioProfile");
    return r;
}

std::shared_ptr<OVConversionInitResponse> OVConversionInitResponse::deJSONize(const fnd::Value& result)
{
    if (!result.isDictionary()) return nullptr;
    const auto& d = result.asDictionary();
    auto r = std::make_shared<OVConversionInitResponse>();
    r->targetItemId = text(d, "targetItemId");
    r->targetFileName = text(d, "targetFileName");
    r->managerStateVersion = integer(d, "managerStateVersion");
    return r;
}

std::shared_ptr<OVConversionStopRequest> OVConversionStopRequest::requestForItem(
    const std::shared_ptr<OVConversionStateItem>& item, bool keep)
{
    auto r = std::make_shared<OVConversionStopRequest>();
    // A null item still gives a request, with targetItemId as constructed.
    if (item) r->targetItemId = item->targetItemId;
    r->keep = keep;
    return r;
}

fnd::Value OVConversionStopRequest::JSONize() const
{
    return fnd::Value(fnd::Value::Dictionary{{"targetItemId", textOrNull(targetItemId)}, {"keep", fnd::Value(keep)}});
}

std::shared_ptr<OVConversionQueueReorderRequest> OVConversionQueueReorderRequest::requestForQueue(
    const std::vector<std::shared_ptr<OVConversionStateItem>>& queue)
{
    std::vector<std::string> ids;
    // Null items and items without an id are skipped while the rest keep their order: ids a, none,
    // c become [a, c].
    for (const auto& item : queue)
        if (item && item->targetItemId) ids.push_back(*item->targetItemId);
    return requestForTargetItemIds(std::move(ids));
}

std::shared_ptr<OVConversionQueueReorderRequest> OVConversionQueueReorderRequest::requestForTargetItemIds(
    std::vector<std::string> ids)
{
    auto r = std::make_shared<OVConversionQueueReorderRequest>();
    r->targetItemIds = std::move(ids);
    return r;
}

fnd::Value OVConversionQueueReorderRequest::JSONize() const
{
    return fnd::Value(fnd::Value::Dictionary{{"targetItemIds", textsOrNull(targetItemIds)}});
}
