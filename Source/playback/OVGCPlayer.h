#pragma once
// The player facade's back end for a connected cast receiver (cast state 3): plays the facade's
// items one at a time on the receiver's media channel from its own small queue, choosing for each
// item the URL and content type the receiver can play (HLS, the Matroska pattern, a local file
// through the cast service's file server, or the direct URL), attaches WebVTT subtitles, follows
// the receiver's media status to learn when an item starts and ends, estimates the position
// between statuses (never past the duration), reports it every 0.5 s while playing and keeps the
// saved cast state current so that a restart can rejoin the session. Main thread only.

#include "Platform/Foundation/RunLoop.h"
#include "Platform/Media/Cast/MediaControlChannel.h"
#include "Source/playback/OVPlayer.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class OVGCPlayer : public OVCastBackEnd,
                   public OVGoogleCastDelegate,
                   public av::cast::MediaControlChannelDelegate {
public:
    static constexpr double kUpdateInterval = 0.5;

    static std::shared_ptr<OVGCPlayer> make();
    ~OVGCPlayer() override;
    const char* className() const override { return "OVGCPlayer"; }

    bool active() const override;
    void setDataSource(std::weak_ptr<OVGCPlayerDataSource> dataSource) override { dataSource_ = std::move(dataSource); }
    void setDelegate(std::weak_ptr<OVGCPlayerDelegate> delegate) override { delegate_ = std::move(delegate); }
    void setErrorHandler(std::weak_ptr<OVPlayerErrorHandler> errorHandler) override { errorHandler_ = std::move(errorHandler); }

    std::shared_ptr<OVPlayerItem> currentItem() const override { return currentItem_; }
    std::vector<std::shared_ptr<OVPlayerItem>> queuedItems() const override { return queue_; }
    bool buffering() const override;
    bool paused() const override;
    void setPaused(bool paused) override;
    float duration() const override;
    float currentTime() const override;
    bool postponePlaybackOfNextItem() const override { return postponePlayback_; }
    void setPostponePlaybackOfNextItem(bool postpone) override;
    void start() override;
    void advanceToNextItem() override;
    void addItem(const std::shared_ptr<OVPlayerItem>& item) override;
    void seekTo(float time, std::function<void(bool finished)> completion, bool accurate) override;
    std::optional<std::string> routeName() const override;
    void stop() override;
    void stopAndNotifyDelegate() override;

    void setCurrentItem(std::shared_ptr<OVPlayerItem> item);
    void playItem(const std::shared_ptr<OVPlayerItem>& item, double position);
    void currentItemPlaybackFinished();
    void persistState();
    // The media channel's status when it is of the media this player loaded last.
    std::optional<av::cast::MediaStatus> currentStatus() const;
    av::cast::MediaTextTrackStyle textTrackStyle() const;
    int64_t currentSessionId() const { return currentSessionId_; }

    // --- cast service
    void ovGoogleCastStateDidChange(OVGoogleCast*) override {}
    void ovGoogleCastDidRejoinApplication(OVGoogleCast*) override;
    // --- media channel
    void mediaControlChannelDidCompleteLoad(av::cast::MediaControlChannel&, int64_t sessionId) override;
    void mediaControlChannelDidFailToLoad(av::cast::MediaControlChannel&, const fnd::ErrorPtr& error) override;
    void mediaControlChannelDidUpdateStatus(av::cast::MediaControlChannel&) override;
    void mediaControlChannelRequestDidComplete(av::cast::MediaControlChannel&, int64_t requestId) override;

private:
    OVGCPlayer() = default;
    void setUp();
    void statusUpdated();
    void notifyDelegateUpdate();
    void scheduleDelegateUpdate();
    void unscheduleDelegateUpdate();
    void finishSeek(bool finished);
    void itemEnded(const std::shared_ptr<OVPlayerItem>& item);
    std::shared_ptr<av::cast::MediaControlChannel> channel() const;

    std::vector<std::shared_ptr<OVPlayerItem>> queue_;
    int64_t currentSessionId_ = 0;
    double lastStatusUpdateTime_ = 0;
    std::function<void(bool)> seekCompletionHandler_;
    int64_t seekRequestId_ = 0;
    int64_t statusRequestId_ = 0;
    bool postponePlayback_ = false;
    bool playbackFinishedWhilePostponed_ = false;
    bool pendingSubtitleLoad_ = false;
    int64_t pendingSubtitleLoadTrackId_ = 0;
    bool haveCalledDidStartPlayback_ = false;
    std::weak_ptr<OVPlayerErrorHandler> errorHandler_;
    std::weak_ptr<OVGCPlayerDataSource> dataSource_;
    std::weak_ptr<OVGCPlayerDelegate> delegate_;
    std::shared_ptr<OVPlayerItem> currentItem_;
    std::shared_ptr<fnd::PerformHandle> update_;
    std::vector<uint64_t> observers_;
};
