/*
 * Sends media commands to the receiver as JSON messages and pairs the answers with them by request
 * id. The public command methods build a message body and hand it to one shared sender, which
 * stamps the id and records it with its kind in pending_. An incoming answer takes its id out of
 * that table, then updates the cached status or reports a failure to the delegate. The cached
 * status in turn supplies the media session id for playback and track commands, so these work only
 * after a status with media has arrived.
 */
#include "Platform/Media/Cast/MediaControlChannel.h"

#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/Console.h"

#include <algorithm>

namespace av::cast {

template <class F>
void MediaControlChannel::tell(F&& call)
{
    // The delegate is held weakly: the lock keeps it alive for this one call, and a callback with
    // no living delegate is dropped.
    if (auto delegate = delegate_.lock()) call(*delegate);
}

int64_t MediaControlChannel::request(const std::string& kind, Json::Value message, bool needsMedia, const char* type)
{
    if (!isConnected()) return 0;
    if (needsMedia) {
        // Without a status there is no session to address, so the command returns 0 before an id
        // is used up.
        if (!status_) return 0;
        message["mediaSessionId"] = Json::Int64(status_->mediaSessionId);
    }
    const int64_t id = generateRequestId();
    message["type"] = type ? std::string(type) : kind;
    message["requestId"] = Json::Int64(id);
    // A newer request of the same kind replaces the one still waiting.
    std::vector<int64_t> replaced;
    // The ids are gathered first and erased afterwards, because erasing inside this loop would
    // invalidate its iterator.
    for (auto& [pendingId, pendingKind] : pending_)
        if (pendingKind == kind) replaced.push_back(pendingId);
    for (int64_t r : replaced) pending_.erase(r);
    // Recorded before the send, so that the id is already known should an answer arrive during it.
    pending_[id] = kind;
    if (!sendTextMessage(message)) {
        pending_.erase(id);
        return 0;
    }
    for (int64_t r : replaced) tell([&](MediaControlChannelDelegate& d) { d.mediaControlChannelDidReplaceRequest(*this, r); });
    return id;
}

int64_t MediaControlChannel::loadMedia(const MediaInformation& media, bool autoplay, double playPosition,
                                       const std::optional<std::vector<int64_t>>& activeTrackIds,
                                       const Json::Value& customData)
{
    Json::Value m;
    m["media"] = mediaInformationToJson(media);
    m["autoplay"] = autoplay;
    m["currentTime"] = playPosition;
    // An absent list leaves the field out, whereas an empty one is sent as an empty array.
    if (activeTrackIds) {
        Json::Value ids(Json::arrayValue);
        for (int64_t id : *activeTrackIds) ids.append(Json::Int64(id));
        m["activeTrackIds"] = ids;
    }
    if (!customData.isNull()) m["customData"] = customData;
    // A load needs no current session, so it works while status_ is still empty.
    return request("LOAD", m, false);
}

int64_t MediaControlChannel::play() { return request("PLAY", Json::Value(Json::objectValue)); }
int64_t MediaControlChannel::pause() { return request("PAUSE", Json::Value(Json::objectValue)); }
int64_t MediaControlChannel::stop() { return request("STOP", Json::Value(Json::objectValue)); }

int64_t MediaControlChannel::seekToTimeInterval(double position)
{
    Json::Value m;
    // Only the lower bound is enforced here: -5 is sent as 0, and a position past the end goes out
    // unchanged.
    m["currentTime"] = std::max(0.0, position);
    return request("SEEK", m);
}

// Allowed without a session, so it can fetch the first status that the other commands depend on.
int64_t MediaControlChannel::requestStatus() { return request("GET_STATUS", Json::Value(Json::objectValue), false); }

int64_t MediaControlChannel::setActiveTrackIds(const std::vector<int64_t>& activeTrackIds)
{
    Json::Value m;
    Json::Value ids(Json::arrayValue);
    for (int64_t id : activeTrackIds) ids.append(Json::Int64(id));
    m["activeTrackIds"] = ids;
    return request("EDIT_TRACKS_INFO", m);
}

int64_t MediaControlChannel::setTextTrackStyle(const MediaTextTrackStyle& style)
{
    Json::Value m;
    m["textTrackStyle"]["fontScale"] = style.fontScale;
    m["textTrackStyle"]["foregroundColor"] = style.foregroundColor;
    // Its own kind, so that it does not replace a track change sent just before.
    return request("EDIT_TRACKS_INFO_STYLE", m, true, "EDIT_TRACKS_INFO");
}

// Extrapolates from the last status. With position 30, rate 1 and 5 seconds elapsed the result is
// 35, or 33 if the duration is 33.
double MediaControlChannel::approximateStreamPosition() const
{
    if (!status_) return 0;
    double position = status_->streamPosition;
    if (status_->playerState == kPlayerStatePlaying)
        position += std::max(0.0, fnd::Clock::hostTime() - statusHostTime_) * status_->playbackRate;
    const double duration = status_->streamDuration();
    // A duration of zero or less sets no upper limit.
    if (duration > 0) position = std::min(position, duration);
    return std::max(0.0, position);
}

// Only the first entry of the list is used. An empty list is valid and means that no media is
// left, while a malformed one leaves the cached status as it was.
bool MediaControlChannel::applyStatusList(const Json::Value& list)
{
    if (!list.isArray()) return false;
    if (list.empty()) {
        status_.reset();
        return true;
    }
    std::optional<MediaStatus> next = mediaStatusFromJson(list[0]);
    if (!next) return false;
    // A status without media keeps the media already known for that session.
    if (!next->mediaInformation && status_ && status_->mediaSessionId == next->mediaSessionId)
        next->mediaInformation = status_->mediaInformation;
    status_ = std::move(next);
    // Must be set together with status_, since approximateStreamPosition() measures the elapsed
    // time from it.
    statusHostTime_ = fnd::Clock::hostTime();
    return true;
}

void MediaControlChannel::didReceiveTextMessage(const Json::Value& message)
{
    const Json::Value& typeValue = message["type"];
    if (!typeValue.isString()) return;
    const std::string type = typeValue.asString();
    const Json::Value& idValue = message["requestId"];
    // A missing or non-integer id becomes 0, which marks a message that answers no request.
    const int64_t requestId = idValue.isInt64() ? idValue.asInt64() : 0;
    auto pending = requestId ? pending_.find(requestId) : pending_.end();
    const bool ours = pending != pending_.end();
    const std::string kind = ours ? pending->second : std::string();
    // The kind was copied because erasing ends the iterator. Erasing before any callback also
    // means that a command issued by the delegate does not find this request still waiting.
    if (ours) pending_.erase(pending);
    auto self = shared_from_this();  // a delegate may drop the channel

    if (type == "MEDIA_STATUS") {
        // Both values must be taken before applyStatusList() overwrites the status they describe.
        const bool hadMedia = status_ && status_->mediaInformation;
        const int64_t before = status_ ? status_->mediaSessionId : 0;
        if (!applyStatusList(message["status"])) {
            fnd::Console::log("cast: a malformed media status was ignored");
            if (ours) {
                auto error = makeCastError(kCastErrorProtocol, "The receiver answered with a malformed status");
                tell([&](MediaControlChannelDelegate& d) { d.mediaControlChannelRequestDidFail(*this, requestId, error); });
            }
            return;
        }
        if (ours && kind == "LOAD") {
            const int64_t session = status_ ? status_->mediaSessionId : 0;
            tell([&](MediaControlChannelDelegate& d) { d.mediaControlChannelDidCompleteLoad(*this, session); });
        }
        // Metadata is announced when media first appears or the session changes, for example from
        // 3 to 4, but not on each position update.
        if (status_ && status_->mediaInformation && (!hadMedia || status_->mediaSessionId != before))
            tell([&](MediaControlChannelDelegate& d) { d.mediaControlChannelDidUpdateMetadata(*this); });
        tell([&](MediaControlChannelDelegate& d) { d.mediaControlChannelDidUpdateStatus(*this); });
        if (ours) tell([&](MediaControlChannelDelegate& d) { d.mediaControlChannelRequestDidComplete(*this, requestId); });
        return;
    }
    if (type == "LOAD_FAILED" || type == "LOAD_CANCELLED" || type == "INVALID_REQUEST" || type == "INVALID_PLAYER_STATE") {
        // An error for an id no longer in pending_, such as a replaced request, is dropped.
        if (!ours) return;
        const Json::Value& reasonValue = message["reason"];
        const std::string reason = reasonValue.isString() ? reasonValue.asString() : type;
        // A failed load is reported twice, first as a load failure and then as the failure of its
        // request id.
        if (kind == "LOAD") {
            auto error = makeCastError(kCastErrorLoadFailed, "The receiver could not load the media (" + reason + ")");
            tell([&](MediaControlChannelDelegate& d) { d.mediaControlChannelDidFailToLoad(*this, error); });
            tell([&](MediaControlChannelDelegate& d) { d.mediaControlChannelRequestDidFail(*this, requestId, error); });
        } else {
            auto error = makeCastError(kCastErrorInvalidRequest, "The receiver refused the request (" + reason + ")");
            tell([&](MediaControlChannelDelegate& d) { d.mediaControlChannelRequestDidFail(*this, requestId, error); });
        }
    }
}

// A session id from an earlier connection must not be reused, so commands that need media return 0
// until a new status comes.
void MediaControlChannel::didConnect() { status_.reset(); }

void MediaControlChannel::didDisconnect()
{
    auto self = shared_from_this();
    // The table is moved out first, so a delegate that reacts with a new request cannot change the
    // map being walked.
    auto pending = std::move(pending_);
    pending_.clear();
    for (auto& [id, kind] : pending)
        tell([&](MediaControlChannelDelegate& d) { d.mediaControlChannelDidCancelRequest(*this, id); });
}

}  // namespace av::cast
