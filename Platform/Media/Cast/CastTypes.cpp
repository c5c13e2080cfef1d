/*
 * Writes media information as JSON and reads media information and status entries back. Reading
 * goes through a few helpers that check for an object and the wanted type before they take a
 * value, so a missing or mistyped member gives a default instead of a jsoncpp exception. A status
 * entry is read with the same helpers and passes its nested media object to
 * mediaInformationFromJson(). The functions share nothing but one constant null value.
 */
#include "Platform/Media/Cast/CastTypes.h"

namespace av::cast {

fnd::ErrorPtr makeCastError(CastErrorCode code, std::string description)
{
    return fnd::Error::make(kCastErrorDomain, code, std::move(description));
}

namespace {

// find() takes the key as a begin and an end pointer and gives null for an absent member, without
// adding it as a non-const operator[] would.
std::string stringOf(const Json::Value& v, const char* key)
{
    const Json::Value* m = v.isObject() ? v.find(key, key + std::char_traits<char>::length(key)) : nullptr;
    return m && m->isString() ? m->asString() : std::string();
}

double numberOf(const Json::Value& v, const char* key, double fallback = 0)
{
    const Json::Value* m = v.isObject() ? v.find(key, key + std::char_traits<char>::length(key)) : nullptr;
    return m && m->isNumeric() ? m->asDouble() : fallback;
}

int64_t integerOf(const Json::Value& v, const char* key, int64_t fallback = 0)
{
    const Json::Value* m = v.isObject() ? v.find(key, key + std::char_traits<char>::length(key)) : nullptr;
    if (!m) return fallback;
    if (m->isInt64()) return m->asInt64();
    // Only values above the signed range get here, since isInt64() came first.
    if (m->isUInt64()) return fallback;
    if (m->isDouble()) {
        const double d = m->asDouble();
        // Fractions are cut off (3.7 gives 3). The bounds stay inside int64_t, whose limit is near
        // 9.22e18, as casting a larger double is undefined.
        if (d >= -9.0e18 && d <= 9.0e18) return int64_t(d);
    }
    return fallback;
}

// Gives a reference into `v` or to the shared null, so the result must not outlive `v`. As the
// helpers accept a null value, lookups can be chained without checks.
const Json::Value& member(const Json::Value& v, const char* key)
{
    static const Json::Value null;
    const Json::Value* m = v.isObject() ? v.find(key, key + std::char_traits<char>::length(key)) : nullptr;
    return m ? *m : null;
}

}  // namespace

Json::Value mediaInformationToJson(const MediaInformation& info)
{
    Json::Value m(Json::objectValue);
    m["contentId"] = info.contentId;
    m["streamType"] = info.streamType == 1 ? "BUFFERED" : info.streamType == 2 ? "LIVE" : "NONE";
    m["contentType"] = info.contentType;
    Json::Value metadata(Json::objectValue);
    metadata["metadataType"] = info.metadata.metadataType;
    metadata["title"] = info.metadata.title;
    m["metadata"] = metadata;
    m["duration"] = info.streamDuration;
    if (!info.tracks.empty()) {
        Json::Value tracks(Json::arrayValue);
        for (const MediaTrack& t : info.tracks) {
            Json::Value track(Json::objectValue);
            track["trackId"] = Json::Int64(t.trackId);
            track["type"] = t.type == 1 ? "TEXT" : t.type == 2 ? "AUDIO" : "VIDEO";
            track["subtype"] = t.subtype == 1 ? "SUBTITLES" : "CAPTIONS";
            track["trackContentId"] = t.contentId;
            track["trackContentType"] = t.contentType;
            track["name"] = t.name;
            track["language"] = t.language;
            // Null custom data is left out, so the receiver sees no member instead of a null one.
            if (!t.customData.isNull()) track["customData"] = t.customData;
            tracks.append(track);
        }
        m["tracks"] = tracks;
    }
    if (info.textTrackStyle) {
        // Indexing the absent member makes it an object.
        m["textTrackStyle"]["fontScale"] = info.textTrackStyle->fontScale;
        m["textTrackStyle"]["foregroundColor"] = info.textTrackStyle->foregroundColor;
    }
    if (!info.customData.isNull()) m["customData"] = info.customData;
    return m;
}

MediaInformation mediaInformationFromJson(const Json::Value& json)
{
    MediaInformation info;
    info.contentId = stringOf(json, "contentId");
    const std::string streamType = stringOf(json, "streamType");
    // Absent or unknown text counts as buffered, the field's own default.
    info.streamType = streamType == "LIVE" ? 2 : streamType == "NONE" ? 0 : 1;
    info.contentType = stringOf(json, "contentType");
    const Json::Value& metadata = member(json, "metadata");
    info.metadata.metadataType = int(integerOf(metadata, "metadataType"));
    info.metadata.title = stringOf(metadata, "title");
    info.streamDuration = numberOf(json, "duration");
    const Json::Value& tracks = member(json, "tracks");
    if (tracks.isArray()) {
        for (const Json::Value& t : tracks) {
            // One bad entry is skipped and the rest of the list is kept.
            if (!t.isObject()) continue;
            MediaTrack track;
            track.trackId = integerOf(t, "trackId");
            const std::string type = stringOf(t, "type");
            // Unknown text gives 0, not the field's default of 1.
            track.type = type == "TEXT" ? 1 : type == "AUDIO" ? 2 : type == "VIDEO" ? 3 : 0;
            track.subtype = stringOf(t, "subtype") == "SUBTITLES" ? 1 : 0;
            track.contentId = stringOf(t, "trackContentId");
            track.contentType = stringOf(t, "trackContentType");
            track.name = stringOf(t, "name");
            track.language = stringOf(t, "language");
            track.customData = member(t, "customData");
            info.tracks.push_back(std::move(track));
        }
    }
    info.customData = member(json, "customData");
    return info;
}

// The match is exact: lower-case, empty or unlisted names give Unknown.
int playerStateFromString(const std::string& state)
{
    if (state == "IDLE") return kPlayerStateIdle;
    if (state == "PLAYING") return kPlayerStatePlaying;
    if (state == "PAUSED") return kPlayerStatePaused;
    if (state == "BUFFERING") return kPlayerStateBuffering;
    return kPlayerStateUnknown;
}

int idleReasonFromString(const std::string& reason)
{
    if (reason == "FINISHED") return kIdleReasonFinished;
    if (reason == "CANCELLED") return kIdleReasonCancelled;
    if (reason == "INTERRUPTED") return kIdleReasonInterrupted;
    if (reason == "ERROR") return kIdleReasonError;
    return kIdleReasonNone;
}

std::optional<MediaStatus> mediaStatusFromJson(const Json::Value& json)
{
    if (!json.isObject()) return std::nullopt;
    // The fallback of -1 tells a missing id from the accepted id 0.
    const int64_t id = integerOf(json, "mediaSessionId", -1);
    if (id < 0) return std::nullopt;
    MediaStatus status;
    status.mediaSessionId = id;
    status.playerState = playerStateFromString(stringOf(json, "playerState"));
    status.idleReason = idleReasonFromString(stringOf(json, "idleReason"));
    status.streamPosition = std::max(0.0, numberOf(json, "currentTime"));
    status.playbackRate = numberOf(json, "playbackRate", 1);
    const Json::Value& volume = member(json, "volume");
    // With no volume object `volume` is the shared null, so the level falls back to 1 and muted to
    // false.
    status.volume = numberOf(volume, "level", 1);
    const Json::Value& muted = member(volume, "muted");
    status.muted = muted.isBool() && muted.asBool();
    const Json::Value& tracks = member(json, "activeTrackIds");
    if (tracks.isArray()) {
        // Entries that are not integers are dropped: [1, "2", 3] gives 1 and 3.
        for (const Json::Value& t : tracks)
            if (t.isInt64()) status.activeTrackIds.push_back(t.asInt64());
    }
    const Json::Value& media = member(json, "media");
    // Without a media object mediaInformation stays unset, which callers can tell from one with
    // empty fields.
    if (media.isObject()) status.mediaInformation = mediaInformationFromJson(media);
    return status;
}

}  // namespace av::cast
