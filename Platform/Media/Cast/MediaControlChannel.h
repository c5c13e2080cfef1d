#pragma once
// The media namespace of the running receiver application: load, play, pause, seek, stop,
// status requests and text tracks, with the receiver's media status. Each request has an id;
// its answer completes it (a MEDIA_STATUS with the same id) or fails it (LOAD_FAILED,
// INVALID_REQUEST); a newer request of the same kind replaces a pending one; the end of the
// connection cancels what is pending. So at most one request of each kind waits. Main thread only.

#include "Platform/Media/Cast/CastTypes.h"
#include "Platform/Media/Cast/DeviceManager.h"

#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace av::cast {

class MediaControlChannel;

class MediaControlChannelDelegate {
public:
    virtual ~MediaControlChannelDelegate() = default;
    virtual void mediaControlChannelDidCompleteLoad(MediaControlChannel&, int64_t sessionId) { (void)sessionId; }
    virtual void mediaControlChannelDidFailToLoad(MediaControlChannel&, const fnd::ErrorPtr&) {}
    virtual void mediaControlChannelDidUpdateStatus(MediaControlChannel&) {}
    virtual void mediaControlChannelDidUpdateMetadata(MediaControlChannel&) {}
    virtual void mediaControlChannelRequestDidComplete(MediaControlChannel&, int64_t requestId) { (void)requestId; }
    virtual void mediaControlChannelDidReplaceRequest(MediaControlChannel&, int64_t requestId) { (void)requestId; }
    virtual void mediaControlChannelDidCancelRequest(MediaControlChannel&, int64_t requestId) { (void)requestId; }
    virtual void mediaControlChannelRequestDidFail(MediaControlChannel&, int64_t requestId, const fnd::ErrorPtr&)
    {
        (void)requestId;
    }
};

class MediaControlChannel : public Channel {
public:
    MediaControlChannel() : Channel(kMediaNamespace) {}
    void setDelegate(std::weak_ptr<MediaControlChannelDelegate> delegate) { delegate_ = std::move(delegate); }

    // Request ids; 0 when not connected (or without media where one is needed).
    int64_t loadMedia(const MediaInformation& media, bool autoplay, double playPosition,
                      const std::optional<std::vector<int64_t>>& activeTrackIds, const Json::Value& customData);
    int64_t play();
    int64_t pause();
    int64_t stop();
    int64_t seekToTimeInterval(double position);
    int64_t requestStatus();
    int64_t setActiveTrackIds(const std::vector<int64_t>& activeTrackIds);
    int64_t setTextTrackStyle(const MediaTextTrackStyle& style);

    // The last status of the receiver's media; none without media.
    const std::optional<MediaStatus>& mediaStatus() const { return status_; }
    // The position now: the last status's, moved on by the time since it came while playing,
    // never past the duration.
    double approximateStreamPosition() const;

    void didReceiveTextMessage(const Json::Value& message) override;
    void didConnect() override;
    void didDisconnect() override;
    // The same media session goes on: its last status stays until the receiver sends a new one.
    void didResume() override {}

    size_t pendingRequestCount() const { return pending_.size(); }

private:
    // `kind` groups requests for replacement; the message's type is `type`, or the kind.
    int64_t request(const std::string& kind, Json::Value message, bool needsMedia = true, const char* type = nullptr);
    // False when `list` is not a status list (the message is then ignored).
    bool applyStatusList(const Json::Value& list);
    template <class F> void tell(F&& call);

    std::weak_ptr<MediaControlChannelDelegate> delegate_;
    std::optional<MediaStatus> status_;
    double statusHostTime_ = 0;
    std::map<int64_t, std::string> pending_;  // request id -> kind ("LOAD", "SEEK" ...)
};

}  // namespace av::cast
