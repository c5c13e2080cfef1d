/*
 * Loads, caches, checks and writes the playback settings of items. A request goes to the cache
 * first, then to the shared data, and falls back to defaults; whatever it finds is cached for that
 * item object. Payload members are checked one by one on reading, and those that could not be
 * taken as they stand are put aside in kept_ and laid over the fields again on writing. The same
 * facades are offered to items as service callbacks, so that item code can ask for an override or
 * a stream.
 */
#include "Source/media/OVItemSettings.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>

#include "Source/media/OVEncoding.h"

#include "Source/media/OVItemSettingsCache.h"
#include "Source/media/OVItemStreamSettings.h"
#include "Source/media/OVSharedDataManager.h"

namespace {

OVItemSettingsCache<OVItemSettings>& cache()
{
    // Created on first use and never deleted, so the observer's pointer to the cache stays valid
    // even while statics are destroyed at exit.
    static auto* instance = [] {
        auto* made = new OVItemSettingsCache<OVItemSettings>();
        made->startObserving();
        return made;
    }();
    return *instance;
}

// The item as its owners hold it; nullptr for an item made outside a shared_ptr.
std::shared_ptr<Orvane_OVItem> owned(const Orvane_OVItem& item)
{
    return std::static_pointer_cast<Orvane_OVItem>(
        std::const_pointer_cast<fnd::Object>(item.weak_from_this().lock()));
}

}  // namespace

std::shared_ptr<OVItemSettings> OVItemSettings::settingsForItem(const std::shared_ptr<Orvane_OVItem>& item)
{
    if (!item) return nullptr;
    if (auto cached = cache().find(item)) return cached;
    // Read outside the cache's lock; when two threads race for one item, the later insert wins.
    auto settings = OVSharedDataManager::instance()->itemSettingsForItem(item);
    // Defaults are cached as well, so an item with nothing stored does not cause a read on each
    // request.
    if (!settings) settings = std::make_shared<OVItemSettings>(item);
    cache().insert(item, settings);
    return settings;
}

bool OVItemSettings::isCachedForItem(const std::shared_ptr<Orvane_OVItem>& item)
{
    return item && cache().find(item) != nullptr;
}

void OVItemSettings::save()
{
    auto owner = item();
    // The item is held weakly; once it is gone there is nothing to store the settings under.
    if (!owner) return;
    OVSharedDataManager::instance()->saveItemSettings(*this);
    // This object stays cached because it holds what was just written. Other item objects with the
    // same identifier lose theirs and read the store again on their next request.
    if (auto id = owner->identifierForSettings()) removeItemSettingsForId(*id, this);
}

void OVItemSettings::removeItemSettingsForId(const std::string& settingsId, const OVItemSettings* except)
{
    cache().removeForId(settingsId, except);
}

void OVItemSettings::startObservingChanges() { cache().startObserving(); }

void OVItemSettings::installItemServices()
{
    // Starts from the services already set, so those not replaced here are kept.
    OVItemServices services = Orvane_OVItem::services();
    services.pixelAspectRatioOverride = [](const Orvane_OVItem& item) -> std::shared_ptr<OVFraction> {
        // For an item outside a shared_ptr, owned gives nullptr, settingsForItem then gives
        // nullptr too, and the answer is no override.
        auto settings = settingsForItem(owned(item));
        return settings ? settings->pixelAspectRatioOverride() : nullptr;
    };
    services.chosenAudioStream = [](const Orvane_OVItem& item) -> std::shared_ptr<OVMediaInfoStream> {
        auto settings = OVItemStreamSettings::streamSettingsForItem(owned(item));
        return settings ? settings->audioStream() : nullptr;
    };
    services.prefetchSettings = [](const Orvane_OVItem& item) {
        auto shared = owned(item);
        // The results are dropped on purpose: the calls are made to fill the caches.
        settingsForItem(shared);
        OVItemStreamSettings::streamSettingsForItem(shared);
    };
    Orvane_OVItem::setServices(std::move(services));
}

double OVItemSettings::delayWithinLimit(double seconds, double limit)
{
    // NaN needs its own test because clamp would pass it through. With a limit of 5, 7.5 becomes 5
    // and -9 becomes -5.
    return std::isnan(seconds) ? 0.0 : std::clamp(seconds, -limit, limit);
}

namespace {

// A term of a pixel-aspect-ratio override: a whole number from 1 to 2^31 - 1 (an integer, or a number without
// a fraction).
std::optional<int32_t> ratioTerm(const fnd::Value& v)
{
    // Signed and unsigned integers are read through their own accessors, so a large unsigned value
    // is compared without a sign change. A real counts when it is whole: 4.0 gives 4, 1.5 gives
    // nothing.
    if (v.isInteger() && !v.isUnsigned()) {
        const int64_t i = v.asInt();
        if (i >= 1 && i <= INT32_MAX) return int32_t(i);
    } else if (v.isInteger()) {
        if (v.asUInt() >= 1 && v.asUInt() <= uint64_t(INT32_MAX)) return int32_t(v.asUInt());
    } else if (v.isReal()) {
        const double d = v.asDouble();
        if (d >= 1 && d <= double(INT32_MAX) && std::floor(d) == d) return int32_t(d);
    }
    return std::nullopt;
}

bool isEncodingCode(const std::string& code)
{
    // The code is compared in upper case, so stored text in lower case is accepted too. The cast
    // keeps toupper defined for bytes above 127.
    std::string upper = code;
    for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
    const auto codes = OVEncoding::allEncodingCodes();
    return std::find(codes.begin(), codes.end(), upper) != codes.end();
}

}  // namespace

std::shared_ptr<OVItemSettings> OVItemSettings::fromPayload(const std::shared_ptr<Orvane_OVItem>& item,
                                                            const fnd::Value& payload)
{
    auto settings = std::make_shared<OVItemSettings>(item);
    OVItemSettings& s = *settings;
    // Keeps the stored member when the field holds it otherwise.
    auto keepUnless = [&](bool readAsStored, const char* key) {
        if (readAsStored) return;
        if (const fnd::Value* stored = payload.find(key)) s.kept_[key] = *stored;
    };
    // A missing or null flag is simply off. Text such as "yes" also reads as off, but is kept and
    // written back.
    auto flag = [&](bool& field, const char* key) {
        const fnd::Value& v = payload[key];
        field = v.isBool() && v.asBool();
        keepUnless(v.isBool() || v.isNull(), key);
    };
    flag(s.forceConversion_, kForceConversionKey);
    flag(s.forceHardSubtitles_, kForceHardSubtitlesKey);
    flag(s.forceDeinterlacing_, kForceDeinterlacingKey);

    const fnd::Value& gain = payload[kAudioGainKey];
    const double g = gain.isNumber() ? gain.asDouble() : 0.0;
    s.audioGain_ = std::isfinite(g) && g >= 0 ? g : 0.0;
    // Comparing with g catches each replaced number: a gain of -2 reads as 0 and differs, and NaN
    // differs from everything, so both are kept.
    keepUnless(gain.isNull() || (gain.isNumber() && s.audioGain_ == g), kAudioGainKey);

    // A stored audio offset of 7.5 is held at 5, differs from what was read, and is kept, so
    // payload writes 7.5 again until a setter gives a value other than 5.
    auto delay = [&](double& field, const char* key, double limit) {
        const fnd::Value& v = payload[key];
        const double d = v.isNumber() ? v.asDouble() : 0.0;
        field = delayWithinLimit(d, limit);
        keepUnless(v.isNull() || (v.isNumber() && field == d), key);
    };
    delay(s.audioOffset_, kAudioOffsetKey, kAudioOffsetLimit);
    delay(s.subtitleOffset_, kSubtitleOffsetKey, kSubtitleOffsetLimit);

    const fnd::Value& encoding = payload[kExternalSubtitlesEncodingKey];
    if (encoding.isString() && isEncodingCode(encoding.asString())) s.externalSubtitlesEncoding_ = encoding.asString();
    keepUnless(encoding.isNull() || s.externalSubtitlesEncoding_, kExternalSubtitlesEncodingKey);

    const fnd::Value& numerator = payload[kPixelAspectRatioNumeratorKey];
    const fnd::Value& denominator = payload[kPixelAspectRatioDenominatorKey];
    // The two terms count as a pair: if one is unusable there is no override, and whichever
    // members are present are both kept.
    const auto n = ratioTerm(numerator), d = ratioTerm(denominator);
    if (n && d) s.pixelAspectRatioOverride_ = OVFraction::fractionWithNumerator(*n, *d);
    const bool none = numerator.isNull() && denominator.isNull();
    keepUnless(none || s.pixelAspectRatioOverride_, kPixelAspectRatioNumeratorKey);
    keepUnless(none || s.pixelAspectRatioOverride_, kPixelAspectRatioDenominatorKey);
    return settings;
}

fnd::Value OVItemSettings::payload() const
{
    fnd::Value payload = fnd::Value::dictionary();
    payload[kForceConversionKey] = forceConversion_;
    payload[kForceHardSubtitlesKey] = forceHardSubtitles_;
    payload[kForceDeinterlacingKey] = forceDeinterlacing_;
    payload[kAudioGainKey] = audioGain_;
    payload[kAudioOffsetKey] = audioOffset_;
    payload[kSubtitleOffsetKey] = subtitleOffset_;
    payload[kExternalSubtitlesEncodingKey] =
        externalSubtitlesEncoding_ ? fnd::Value(*externalSubtitlesEncoding_) : fnd::Value();
    if (pixelAspectRatioOverride_) {
        payload[kPixelAspectRatioNumeratorKey] = pixelAspectRatioOverride_->numerator();
        payload[kPixelAspectRatioDenominatorKey] = pixelAspectRatioOverride_->denominator();
    }
    // Kept members go in last so that they replace the field values written above. A setter that
    // changes a field erases its keys from kept_, which lets the new value through.
    for (const auto& [key, value] : kept_) payload[std::string(key)] = value;
    return payload;
}
