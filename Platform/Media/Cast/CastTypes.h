#pragma once
// What the cast sender kit tells about receivers and media: devices, errors, the media
// information of a load and the media status a receiver reports.

#include "Platform/Foundation/Error.h"

#include <json/value.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace av::cast {

constexpr const char* kCastErrorDomain = "CastErrorDomain";
enum CastErrorCode : int64_t {
    kCastErrorNetwork = 1,              // refused, reset or ended connection
    kCastErrorTimeout = 2,              // the receiver stopped answering heartbeats
    kCastErrorCertificateChanged = 3,   // the receiver presents another certificate than before
    kCastErrorLaunchFailed = 4,         // the application could not be launched
    kCastErrorApplicationNotRunning = 5,// the session to join is not there
    kCastErrorApplicationStopped = 6,   // the receiver stopped the application
    kCastErrorInvalidRequest = 7,       // the receiver refused a request
    kCastErrorLoadFailed = 8,           // the receiver could not load the media
    kCastErrorCancelled = 9,            // the request ended with the connection
    kCastErrorProtocol = 10,            // a message over the size cap
    kCastErrorNotConnected = 11,
};
fnd::ErrorPtr makeCastError(CastErrorCode code, std::string description);

struct Device {
    std::string deviceId;      // TXT "id"
    std::string friendlyName;  // TXT "fn"
    std::string modelName;     // TXT "md"
    std::string serviceName;   // the DNS-SD instance
    std::string ipAddress;
    uint16_t servicePort = 0;
    bool operator==(const Device&) const = default;
};

constexpr const char* kMetadataTitle = "com.google.cast.metadata.TITLE";

struct MediaMetadata {
    int metadataType = 0;  // generic
    std::string title;
};

struct MediaTextTrackStyle {
    double fontScale = 1.0;
    std::string foregroundColor;  // "#RRGGBBAA"
};

struct MediaTrack {
    int64_t trackId = 0;
    std::string contentId;
    std::string contentType;  // "text/vtt"
    int type = 1;             // text
    int subtype = 1;          // subtitles
    std::string name;
    std::string language;
    Json::Value customData;
};

struct MediaInformation {
    std::string contentId;
    int streamType = 1;  // buffered
    std::string contentType;
    MediaMetadata metadata;
    double streamDuration = 0;
    std::vector<MediaTrack> tracks;
    std::optional<MediaTextTrackStyle> textTrackStyle;
    Json::Value customData;
};

enum PlayerState : int { kPlayerStateUnknown = 0, kPlayerStateIdle = 1, kPlayerStatePlaying = 2, kPlayerStatePaused = 3,
                         kPlayerStateBuffering = 4 };
enum IdleReason : int { kIdleReasonNone = 0, kIdleReasonFinished = 1, kIdleReasonCancelled = 2,
                        kIdleReasonInterrupted = 3, kIdleReasonError = 4 };

struct MediaStatus {
    int64_t mediaSessionId = 0;
    int playerState = kPlayerStateUnknown;
    int idleReason = kIdleReasonNone;
    double streamPosition = 0;
    double playbackRate = 1;
    double volume = 1;
    bool muted = false;
    std::vector<int64_t> activeTrackIds;
    std::optional<MediaInformation> mediaInformation;
    double streamDuration() const { return mediaInformation ? mediaInformation->streamDuration : 0; }
};

// The JSON forms of the media namespace, read member by member: a member of the wrong type
// reads as absent (its default), and never discards the rest of the record.
Json::Value mediaInformationToJson(const MediaInformation& info);
MediaInformation mediaInformationFromJson(const Json::Value& json);
// A status entry; nothing when it is not an object or has no media session id.
std::optional<MediaStatus> mediaStatusFromJson(const Json::Value& json);
int playerStateFromString(const std::string& state);
int idleReasonFromString(const std::string& reason);

}  // namespace av::cast
