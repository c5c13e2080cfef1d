/*
 * Describes one stream of a video file: its JSON form, and the texts shown for its language, codec
 * and bitrate. The display methods work from the property dictionary through textProperty and
 * appendBitrate, which put an empty text or a question mark in place of missing values, so a
 * stream with few properties still gets a description. The stream's type decides which of the
 * descriptions apply.
 */
#include "Source/media/OVMediaInfoStream.h"

#include "Source/media/OVCodecUtil.h"
#include "Source/media/OVJSONization.h"
#include "Source/media/OVLanguage.h"
#include "Source/media/OVPropertyKeys.h"

#include <cmath>

fnd::Value OVMediaInfoStream::JSONize() const
{
    fnd::Value v = fnd::Value::dictionary();
    v["name"] = ovJSONString(name_);
    // Written as unsigned 32 bits, so a negative type becomes a large positive number; deJSONize
    // narrows it back.
    v["type"] = uint64_t(uint32_t(type_));
    v["properties"] = properties_ ? ovJSONize(*properties_) : fnd::Value();
    return v;
}

std::shared_ptr<OVMediaInfoStream> OVMediaInfoStream::deJSONize(const fnd::Value& json, fnd::ErrorPtr* error)
{
    if (!json.isDictionary()) {
        ovSetJSONError(error, "stream: not a dictionary");
        return nullptr;
    }
    auto stream = std::make_shared<OVMediaInfoStream>();
    int64_t type = 0;
    if (!ovReadOptionalString(json, "name", stream->name_, error, "stream") ||
        !ovReadInteger(json, "type", 0, type, error, "stream") ||
        !ovReadProperties(json, "properties", stream->properties_, error, "stream"))
        return nullptr;
    stream->type_ = int32_t(type);
    return stream;
}

// A missing property and an empty text look the same to callers; displayLanguage reads the code
// directly because it has to tell them apart.
std::string OVMediaInfoStream::textProperty(const char* key) const
{
    const OVValue* v = property(key);
    return v ? v->asString() : std::string();
}

std::optional<std::string> OVMediaInfoStream::displayLanguage() const
{
    std::optional<std::string> code;
    if (const OVValue* v = property(kOVPropertyLanguageCode); v && v->isString()) code = v->asString();
    if (code && !code->empty()) {
        std::string name = OVLanguage::languageNameForCode(*code);
        // A name equal to the code says nothing more than the code, so the server's name gets its
        // chance first.
        if (name != *code) return name;
    }
    std::string serverName = textProperty(kOVPropertyLanguageName);
    if (!serverName.empty()) return serverName;
    // Reached with a code the table has no other name for, with an empty code, which is returned
    // as an empty text, or with no value at all.
    return code;
}

bool OVMediaInfoStream::dvdSubtitles() const
{
    // Both subtitle types are accepted, since a stream may come from a subtitle list as well as
    // from a media info.
    if (type_ != kSubtitle && type_ != kSubtitleList) return false;
    std::string mime = textProperty(kOVPropertyMimeType);
    return mime == "subpicture/x-dvd" || mime == "subpicture/x-pgs";
}

void OVMediaInfoStream::appendBitrate(std::string& text) const
{
    const OVValue* v = property(kOVPropertyAverageBitrate);
    int64_t b = v ? v->asInt() : 0;
    // Missing, zero and negative rates all count as unknown. Others are rounded to the nearest
    // thousand: 127999 gives "128 kbit/s", and 499 gives "0 kbit/s".
    if (b <= 0)
        text += ", ? kbit/s";
    else
        text += ", " + std::to_string(std::llround(double(b) / 1000.0)) + " kbit/s";
}

std::optional<std::string> OVMediaInfoStream::videoDescriptionWithBitrate(bool bitrate, bool profile) const
{
    if (type_ != kVideo) return std::nullopt;
    std::string text;
    // The profile and level are spelled out only on request and only for H.264; any other video
    // falls back to the short codec description, which may be empty.
    if (profile && textProperty(kOVPropertyMimeType) == "video/x-h264") {
        text = "H.264 " +
               OVCodecUtil::h264ProfileDisplayName(OVCodecUtil::h264ProfileFromId(textProperty(kOVPropertyProfile)),
                                                   true) +
               " " + OVCodecUtil::h264LevelDisplayName(OVCodecUtil::h264LevelFromId(textProperty(kOVPropertyLevel)));
    } else {
        text = textProperty(kOVPropertyCodecDescriptionShort);
    }
    if (bitrate) appendBitrate(text);
    return text;
}

std::optional<std::string> OVMediaInfoStream::audioDescriptionWithBitrate(bool bitrate) const
{
    if (type_ != kAudio) return std::nullopt;
    const OVValue* v = property(kOVPropertyChannels);
    int64_t channels = v ? v->asInt() : 0;
    std::string text;
    // Each text ends in a space because the codec description follows directly. A missing channel
    // count is 0 and takes the default branch, giving "0 channels ".
    switch (channels) {
    case 1: text = "Mono "; break;
    case 2: text = "Stereo "; break;
    case 6: text = "5.1 "; break;
    case 9: text = "7.1 "; break;
    default: text = std::to_string(int32_t(channels)) + " channels "; break;
    }
    text += textProperty(kOVPropertyCodecDescriptionShort);
    if (bitrate) appendBitrate(text);
    return text;
}

std::string OVMediaInfoStream::description() const
{
    return "Stream " + name_.value_or("(none)") + " (" + std::to_string(type_) + ") - " +
           (properties_ ? ovDescription(*properties_) : std::string("(none)"));
}
