/*
 * Collects what a playback or conversion request has to say about an item, and moves those values
 * to and from a JSON dictionary. gather() does the collecting: it asks the item's settings, its
 * stream settings, the global settings and the conversion rules, and settles which of them wins.
 * writeChoices() and readChoices() do the moving through small readers that turn a missing member
 * into a default instead of an error. Both spell the same keys, so a key changed in one has to be
 * changed in the other.
 */
#include "Source/media/OVRequestForms.h"

#include <algorithm>

#include "Source/media/OVConversionRuleManager.h"
#include "Source/media/OVEncoding.h"
#include "Source/media/OVFraction.h"
#include "Source/media/OVGlobalSettings.h"
#include "Source/media/OVItemSettings.h"
#include "Source/media/OVItemStreamSettings.h"
#include "Source/media/OVMediaInfo.h"
#include "Source/media/OVMediaInfoStream.h"
#include "Source/media/OVPropertyKeys.h"
#include "Source/media/Orvane_OVItem.h"

namespace ov_request_forms {

// The item must not be null, since its media info is asked for at once. The media info, the stream
// settings and the item settings may each be absent; what depends on them then keeps the default
// it has in Gathered.
Gathered gather(const std::shared_ptr<Orvane_OVItem>& item, int32_t mode)
{
    Gathered g;
    g.mode = mode;
    auto streams = OVItemStreamSettings::streamSettingsForItem(item);
    auto settings = OVItemSettings::settingsForItem(item);
    auto global = OVGlobalSettings::settings();
    auto rules = OVConversionRuleManager::instance();
    auto video = item->mediaInfo() ? item->mediaInfo()->videoStream() : nullptr;
    // The audio stream is the chosen one from the stream settings, while the video stream comes
    // from the media info. Without stream settings there is no audio stream, and keepAudio stays
    // false.
    auto audio = streams ? streams->audioStream() : nullptr;
    g.keepVideo = video && rules->canKeepStream(video, settings, streams, mode, nullptr);
    g.keepAudio = audio && rules->canKeepStream(audio, settings, streams, mode, nullptr);
    g.allowSoftSubtitles = rules->canUseSoftSubtitles(settings, streams);
    // The names are filled in whether or not the rules let the stream be kept; keepVideo and
    // keepAudio carry that decision separately.
    if (video) g.videoStreamName = video->name();
    if (streams) g.audioStreamName = streams->audioStreamName();
    if (auto subtitle = streams ? streams->subtitleStream() : nullptr)
        if (auto v = subtitle->property(kOVPropertySubtitleReference); v && v->isString()) g.subtitleReference = v->asString();
    // An item can raise the global gain but not lower it: 3 for the item and 6 globally give 6,
    // while 9 for the item gives 9. Without item settings 0 takes the item's place, so the result
    // is then at least 0.
    g.audioGain = std::max(settings ? settings->audioGain() : 0.0, global->audioGain());
    if (settings) {
        // The delays as the sync pane offers them, whatever the shared data brought in (a stored delay reaches
        // the request whether or not the pane was ever applied).
        g.audioOffset = OVItemSettings::delayWithinLimit(settings->audioOffset(), OVItemSettings::kAudioOffsetLimit);
        g.subtitleOffset =
            OVItemSettings::delayWithinLimit(settings->subtitleOffset(), OVItemSettings::kSubtitleOffsetLimit);
        g.pixelAspectRatioOverride = settings->pixelAspectRatioOverride();
        g.forceDeinterlacing = settings->forceDeinterlacing();
    }
    g.subtitleColor = global->subtitleColorAsString();
    g.subtitleScaleAdjustment = global->hardSubtitleScaleAdjustment();
    // The item's own encoding goes before the global one, and only the winner is compared with the
    // autodetect code. An item set to autodetect thus sends no encoding even when the global
    // setting names one.
    std::string encoding = settings && settings->externalSubtitlesEncoding() ? *settings->externalSubtitlesEncoding()
                                                                              : global->externalSubtitlesEncoding();
    if (encoding != OVEncoding::encodingCodeForAutodetect()) g.externalSubtitlesEncoding = encoding;
    g.allowSurroundSound = global->allowSurroundSound();
    return g;
}

// The result points into the dictionary, so it must not be used after the dictionary is gone. Null
// means that the key is absent; a key that holds a JSON null gives a pointer to that null value.
const fnd::Value* member(const fnd::Value::Dictionary& d, const char* key)
{
    auto it = d.find(key);
    return it != d.end() ? &it->second : nullptr;
}

std::optional<std::string> text(const fnd::Value::Dictionary& d, const char* key)
{
    const fnd::Value* v = member(d, key);
    return v && v->isString() ? std::optional<std::string>(v->asString()) : std::nullopt;
}

// No array gives no value, an empty array an empty list. Elements that are not strings are
// skipped, so ["a", 1, "b"] reads as two texts and positions no longer match the array.
std::optional<std::vector<std::string>> texts(const fnd::Value::Dictionary& d, const char* key)
{
    const fnd::Value* v = member(d, key);
    if (!v || !v->isArray()) return std::nullopt;
    std::vector<std::string> out;
    for (const auto& e : v->asArray())
        if (e.isString()) out.push_back(e.asString());
    return out;
}

bool flag(const fnd::Value::Dictionary& d, const char* key)
{
    const fnd::Value* v = member(d, key);
    return v && v->asBool();
}

// A missing member and a stored 0 look the same here, as they do in integer(); a caller that has
// to tell them apart needs member().
double number(const fnd::Value::Dictionary& d, const char* key)
{
    const fnd::Value* v = member(d, key);
    return v ? v->asDouble() : 0;
}

int64_t integer(const fnd::Value::Dictionary& d, const char* key)
{
    const fnd::Value* v = member(d, key);
    return v ? v->asInt() : 0;
}

fnd::Value textOrNull(const std::optional<std::string>& v)
{
    return v ? fnd::Value(*v) : fnd::Value();
}

// Keeps the distinction that texts() makes on reading: no value becomes null, an empty list
// becomes an empty array.
fnd::Value textsOrNull(const std::optional<std::vector<std::string>>& v)
{
    if (!v) return fnd::Value();
    fnd::Value::Array a;
    for (const auto& s : *v) a.emplace_back(s);
    return fnd::Value(std::move(a));
}

void StreamChoices::writeChoices(fnd::Value::Dictionary& d) const
{
    d["videoStreamName"] = textOrNull(videoStreamName);
    d["audioStreamName"] = textOrNull(audioStreamName);
    d["subtitleReference"] = textOrNull(subtitleReference);
    d["allowSoftSubtitles"] = fnd::Value(allowSoftSubtitles);
    d["audioGain"] = fnd::Value(audioGain);
    d["audioOffset"] = fnd::Value(audioOffset);
    d["subtitleOffset"] = fnd::Value(subtitleOffset);
    d["subtitleScaleAdjustment"] = fnd::Value(subtitleScaleAdjustment);
    // Unlike the other texts, an absent colour leaves its key out instead of writing null. text()
    // reads both as no value.
    if (subtitleColor) d["subtitleColor"] = fnd::Value(*subtitleColor);
    writeOverride(d, pixelAspectRatioOverride);
    d["externalSubtitlesEncoding"] = textOrNull(externalSubtitlesEncoding);
    d["forceDeinterlacing"] = fnd::Value(forceDeinterlacing);
}

// Assigns every member of StreamChoices, so nothing from before the call survives in the object.
void StreamChoices::readChoices(const fnd::Value::Dictionary& d, bool positiveOverrideOnly)
{
    videoStreamName = text(d, "videoStreamName");
    audioStreamName = text(d, "audioStreamName");
    subtitleReference = text(d, "subtitleReference");
    allowSoftSubtitles = flag(d, "allowSoftSubtitles");
    audioGain = number(d, "audioGain");
    audioOffset = number(d, "audioOffset");
    subtitleOffset = number(d, "subtitleOffset");
    subtitleScaleAdjustment = number(d, "subtitleScaleAdjustment");
    subtitleColor = text(d, "subtitleColor");
    pixelAspectRatioOverride = readOverride(d, positiveOverrideOnly);
    externalSubtitlesEncoding = text(d, "externalSubtitlesEncoding");
    forceDeinterlacing = flag(d, "forceDeinterlacing");
}

// The two numbers go in as a pair or not at all, because readOverride() treats one without the
// other as no override.
void writeOverride(fnd::Value::Dictionary& d, const std::shared_ptr<OVFraction>& override)
{
    if (!override || override->numerator() < 1 || override->denominator() < 1) return;
    d["pixelAspectRatioOverrideNumerator"] = fnd::Value(override->numerator());
    d["pixelAspectRatioOverrideDenominator"] = fnd::Value(override->denominator());
}

std::shared_ptr<OVFraction> readOverride(const fnd::Value::Dictionary& d, bool positiveOnly)
{
    const fnd::Value* n = member(d, "pixelAspectRatioOverrideNumerator");
    const fnd::Value* m = member(d, "pixelAspectRatioOverrideDenominator");
    if (!n || !m || !n->isNumber() || !m->isNumber()) return nullptr;
    int64_t numerator = n->asInt(), denominator = m->asInt();
    // The range is tested on the 64-bit values, before they are narrowed below. Otherwise
    // 4294967297 would turn into 1 and pass for a valid numerator.
    if (numerator < INT32_MIN || numerator > INT32_MAX || denominator < INT32_MIN || denominator > INT32_MAX)
        return nullptr;
    // With positiveOnly, -16/9 is refused; without it the fraction is read as it stands, and only
    // a 0 on either side is refused.
    if (positiveOnly ? (numerator <= 0 || denominator <= 0) : (numerator == 0 || denominator == 0)) return nullptr;
    return std::make_shared<OVFraction>(int32_t(numerator), int32_t(denominator));
}

}  // namespace ov_request_forms
