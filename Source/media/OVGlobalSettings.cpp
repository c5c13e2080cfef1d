#include "Source/media/OVGlobalSettings.h"

#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/UserDefaults.h"
#include "Source/media/OVEncoding.h"

namespace {

const fnd::Value* member(const fnd::Value::Dictionary& d, const char* key)
{
    auto it = d.find(key);
    return it != d.end() ? &it->second : nullptr;
}

void readBool(const fnd::Value::Dictionary& d, const char* key, bool& field)
{
    if (auto v = member(d, key); v && (v->isBool() || v->isNumber())) field = v->asBool();
}

void readFloat(const fnd::Value::Dictionary& d, const char* key, float& field)
{
    if (auto v = member(d, key); v && v->isNumber()) field = float(v->asDouble());
}

}  // namespace

std::shared_ptr<OVGlobalSettings> OVGlobalSettings::settings()
{
    return fromDictionary(fnd::UserDefaults::standard().object(kOVGlobalVideoSettingsKey));
}

std::shared_ptr<OVGlobalSettings> OVGlobalSettings::fromDictionary(const fnd::Value& dictionary)
{
    auto s = std::make_shared<OVGlobalSettings>();
    s->externalSubtitlesEncoding_ = OVEncoding::encodingCodeForAutodetect();
    const auto& d = dictionary.asDictionary();
    if (auto v = member(d, "audioGain"); v && v->isNumber()) s->audioGain_ = v->asDouble();
    if (auto v = member(d, "externalSubtitlesEncoding"); v && v->isString()) s->externalSubtitlesEncoding_ = v->asString();
    readBool(d, "autoPlayNextVideo", s->autoPlayNextVideo_);
    readBool(d, "forcePlayerToLandscape", s->forcePlayerToLandscape_);
    readBool(d, "forceHardSubtitles", s->forceHardSubtitles_);
    readFloat(d, "subtitleScaleAdjustment", s->subtitleScaleAdjustment_);
    readFloat(d, "hardSubtitleScaleAdjustment", s->hardSubtitleScaleAdjustment_);
    if (auto v = member(d, "subtitleColor"); v && v->isNumber()) s->subtitleColor_ = uint64_t(v->asInt());
    readFloat(d, "swipeLeftSkipTime", s->swipeLeftSkipTime_);
    readFloat(d, "swipeRightSkipTime", s->swipeRightSkipTime_);
    readBool(d, "deleteConvertedFilesAfterDownload", s->deleteConvertedFilesAfterDownload_);
    readBool(d, "allowSurroundSound", s->allowSurroundSound_);
    // The player always waits for the play button; a stored choice never takes effect.
    s->requireTapToPlay_ = true;
    return s;
}

fnd::Value OVGlobalSettings::toDictionary() const
{
    fnd::Value::Dictionary d;
    d["audioGain"] = fnd::Value(audioGain_);
    d["externalSubtitlesEncoding"] = fnd::Value(externalSubtitlesEncoding_);
    d["autoPlayNextVideo"] = fnd::Value(autoPlayNextVideo_);
    d["forcePlayerToLandscape"] = fnd::Value(forcePlayerToLandscape_);
    d["forceHardSubtitles"] = fnd::Value(forceHardSubtitles_);
    d["subtitleScaleAdjustment"] = fnd::Value(double(subtitleScaleAdjustment_));
    d["hardSubtitleScaleAdjustment"] = fnd::Value(double(hardSubtitleScaleAdjustment_));
    d["subtitleColor"] = fnd::Value(subtitleColor_);
    d["requireTapToPlay"] = fnd::Value(requireTapToPlay_);
    d["swipeLeftSkipTime"] = fnd::Value(double(swipeLeftSkipTime_));
    d["swipeRightSkipTime"] = fnd::Value(double(swipeRightSkipTime_));
    d["deleteConvertedFilesAfterDownload"] = fnd::Value(deleteConvertedFilesAfterDownload_);
    d["allowSurroundSound"] = fnd::Value(allowSurroundSound_);
    return fnd::Value(std::move(d));
}

void OVGlobalSettings::save() const
{
    fnd::UserDefaults::standard().set(kOVGlobalVideoSettingsKey, toDictionary());
    fnd::NotificationCenter::defaultCenter().post(OVGlobalSettingsDidChangeNotification);
}

void OVGlobalSettings::reset()
{
    fnd::UserDefaults::standard().remove(kOVGlobalVideoSettingsKey);
}

std::optional<std::string> OVGlobalSettings::subtitleColorAsString() const
{
    if (subtitleColor_ == 0) return "#FFFFFF";
    if (subtitleColor_ == 1) return "#FFFF33";
    return std::nullopt;
}

std::optional<gfx::Color> OVGlobalSettings::subtitleColorAsUIColor() const
{
    if (subtitleColor_ == 0) return gfx::Color(1, 1, 1, 1);
    if (subtitleColor_ == 1) return gfx::Color(1, 1, 0.2, 1);
    return std::nullopt;
}

std::array<double, 4> OVGlobalSettings::subtitleColorAsComponents() const
{
    if (subtitleColor_ == 0) return {1, 1, 1, 1};
    return {1, 1, 1, 0.2};
}
