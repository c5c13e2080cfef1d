#pragma once
// The wrapper around the platform's queue player that the player facade drives. It loads each
// playback record into a platform item, decides when a record may join the platform queue and
// when it must wait (one platform player per run of records of one type), follows the platform
// player's current item and reports starts and ends to its data source exactly once each, applies
// pause and the chosen speed, ticks once a second (last position, track choice, start-position
// check), seeks with the distance-dependent tolerance, runs the trick modes, applies the chosen
// audio and subtitle streams and the subtitle style, follows external playback and obeys the
// remote-control commands. Main thread only.

#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/Object.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Graphics/Geometry.h"
#include "Platform/Media/PlayerItem.h"
#include "Platform/Media/QueuePlayer.h"
#include "Platform/Media/Time.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class OVAVPlayer;
class OVAVPlayerSeek;
class OVExternalScreenRoute;
class OVMediaInfo;
class OVMediaInfoStream;
class OVPlayerErrorHandler;
class OVPlayerItem;

class OVAVPlayerDataSource {
public:
    virtual ~OVAVPlayerDataSource() = default;
    virtual void ovAVPlayerRequestsNextItem(OVAVPlayer& player) = 0;
    virtual void ovAVPlayerDidStartPlaybackForItem(OVAVPlayer& player, const std::shared_ptr<OVPlayerItem>& item) = 0;
    virtual void ovAVPlayerDidEndPlaybackForItem(OVAVPlayer& player, const std::shared_ptr<OVPlayerItem>& item) = 0;
    virtual void ovAVPlayerUpdateLastPosition(OVAVPlayer& player, float position,
                                              const std::shared_ptr<OVPlayerItem>& item) = 0;
    virtual bool ovAVPlayerItemNeedsSegmentPrepare(OVAVPlayer& player, const std::shared_ptr<OVPlayerItem>& item) = 0;
    // `done` runs (on the main thread) once the server has the segment at `position` ready.
    virtual void ovAVPlayerPrepareSegmentAtPosition(OVAVPlayer& player, float position,
                                                    const std::shared_ptr<OVPlayerItem>& item,
                                                    std::function<void()> done) = 0;
    virtual void ovAVPlayerDidStop(OVAVPlayer& player) = 0;
};

class OVAVPlayerDelegate {
public:
    virtual ~OVAVPlayerDelegate() = default;
    virtual void ovAVPlayerDelegateDidStop(OVAVPlayer& player) = 0;
    virtual void ovAVPlayerDelegateUpdateUserInterface(OVAVPlayer& player) = 0;
    virtual void ovAVPlayerDelegateShowControls(OVAVPlayer& player) = 0;
};

// A video output's delegate that may want to know when a seek of the wrapper has finished: the
// notice reaches it on the output's delegate queue, after the output's own notices of that seek.
class OVAVPlayerItemOutputPullDelegate : public av::VideoOutputDelegate {
public:
    virtual void ovAVPlayerSeekHasFinished(bool finished) { (void)finished; }
};

// The text style of the subtitles the platform draws (one rule of text-markup attributes).
using OVSubtitleStyle = av::TextStyleRule;

class OVAVPlayer : public fnd::Object {
public:
    static constexpr const char* kErrorCouldNotLoadItem = "Couldn't load item for playback";

    // Made through make(): the wrapper observes notifications and ticks for its whole life.
    static std::shared_ptr<OVAVPlayer> make();
    ~OVAVPlayer() override;
    const char* className() const override { return "OVAVPlayer"; }

    void setErrorHandler(std::weak_ptr<OVPlayerErrorHandler> v) { errorHandler_ = std::move(v); }
    void setDataSource(std::weak_ptr<OVAVPlayerDataSource> v) { dataSource_ = std::move(v); }
    void setDelegate(std::weak_ptr<OVAVPlayerDelegate> v) { delegate_ = std::move(v); }

    // --- items and playback ---
    void addItem(const std::shared_ptr<OVPlayerItem>& item);
    void advanceToNextItem();
    void start();
    void stop();
    void stopAndNotifyDelegate();

    const std::vector<std::shared_ptr<OVPlayerItem>>& queuedItems() const { return queuedItems_; }
    const std::vector<std::shared_ptr<OVPlayerItem>>& itemsWaitingForDifferentType() const
    {
        return itemsWaitingForDifferentType_;
    }
    const std::shared_ptr<OVPlayerItem>& currentItem() const { return currentItem_; }
    const std::shared_ptr<av::QueuePlayer>& currentPlayer() const { return currentPlayer_; }
    int32_t itemType() const { return itemType_; }
    gfx::Size presentationSize() const { return presentationSize_; }
    bool preparingSegment() const { return preparingSegment_; }
    bool didPlayToItemEnd() const { return didPlayToItemEnd_; }

    bool paused() const;
    void setPaused(bool paused);
    float playbackRate() const { return playbackRate_; }
    void setPlaybackRate(float rate);
    bool postponePlaybackOfNextItem() const { return postponePlaybackOfNextItem_; }
    void setPostponePlaybackOfNextItem(bool postpone);

    bool buffering() const;
    float duration() const;
    float currentTime() const;

    // --- seeking and trick modes ---
    void seekTo(float time, std::function<void(bool finished)> completionHandler, bool accurate);
    bool canSeekDuringScrubbing();
    const std::shared_ptr<OVAVPlayerSeek>& currentSeek() const { return currentSeek_; }
    void checkInitialSeekTime();
    bool initialSeekCorrectionInProgress() const { return initialSeekCorrectionInProgress_; }
    void beginTrickModeWithSpeed(int32_t direction, int32_t speed);
    void beginTrickMode(int32_t direction);
    void fastModeGoFaster();
    void trickModeUpdate();
    void endTrickMode();
    bool trickModeActive() const { return tmActive_; }
    float trickModeIncrementTime() const { return tmIncrementTime_; }
    bool canStepByFrames() const;
    void stepByFrames(int32_t count);

    // --- media selection, subtitles, external playback ---
    bool externalPlaybackActive() const { return externalPlaybackActive_; }
    bool externalPlaybackThroughHDMI() const;
    void externalPlaybackChanged();
    void checkMediaSelection(const std::shared_ptr<OVPlayerItem>& item);
    static std::vector<std::shared_ptr<OVMediaInfoStream>> supportedSubtitleStreams(const OVMediaInfo& mediaInfo);
    static std::vector<av::MediaSelectionOption> filteredOptionsForGroup(const av::MediaSelectionGroup& group);
    // The style made for the last item styled; none before any.
    static std::optional<OVSubtitleStyle> subtitleStyleForCurrentItem();
    static void resetSubtitleStyleForTesting();
    void updateSubtitleStyleForItem(const std::shared_ptr<OVPlayerItem>& item);
    // The name of the external route in use (wireless, HDMI or car); none for the device's own.
    static std::optional<std::string> routeName();

    // The once-a-second work (also run by tests between clock steps).
    void periodicObserver();
    void requestUpdateUserInterface();

protected:
    OVAVPlayer();
    void setUp();
    // The platform player's time and seek; the wrapper reaches the platform player's clock only
    // through these two.
    virtual av::Time platformCurrentTime() const;
    virtual void seekPlatformPlayer(av::Time target, av::Time toleranceBefore, av::Time toleranceAfter,
                                    std::function<void(bool)> completion);

private:
    friend class OVAVPlayerSeek;
    bool externalPlaybackActiveOfPlayer() const;
    void checkIdleTimer();
    void configureExternalPlayback();
    void setPlayerRate(float rate);
    void createPlayer();
    av::PlayerActionAtItemEnd actionAtItemEnd() const;
    void destroyPlayer();
    void remoteControlEventNotification(const fnd::Notification& notification);
    void updatePresentationSizeFrom(const std::shared_ptr<OVPlayerItem>& item);
    void playerCurrentItemChangedFrom(const std::shared_ptr<av::PlayerItem>& from,
                                      const std::shared_ptr<av::PlayerItem>& to);
    void didPlayToItemEnd(const fnd::Notification& notification);
    void addItemFailed(const std::shared_ptr<OVPlayerItem>& item, const std::string& message);
    void addItemInternal(const std::shared_ptr<OVPlayerItem>& item);
    void assetDidLoad(const std::shared_ptr<OVPlayerItem>& item, const std::shared_ptr<av::Asset>& asset,
                      uint64_t generation);
    void finishLoad(const std::shared_ptr<OVPlayerItem>& item, std::string failure);
    void observePlatformItem(const std::shared_ptr<OVPlayerItem>& item);
    void platformItemTracksChanged(const std::shared_ptr<OVPlayerItem>& item);
    void globalSettingsDidChange();
    void setCurrentItem(std::shared_ptr<OVPlayerItem> item);
    void setCurrentPlayer(std::shared_ptr<av::QueuePlayer> player);
    void setPresentationSize(gfx::Size size);
    void setExternalPlaybackActive(bool active);
    void setCurrentSeek(std::shared_ptr<OVAVPlayerSeek> seek);
    void updateDelegateInterface();
    void showControls();
    void cancelTrickModeTimers();
    void scheduleSpeedUps();
    void armTick();
    std::shared_ptr<OVAVPlayer> self() { return std::static_pointer_cast<OVAVPlayer>(shared_from_this()); }

    int32_t itemType_ = 0;
    float previousPlayerRate_ = 1.0f;
    std::vector<std::shared_ptr<OVPlayerItem>> queuedItems_;
    std::vector<std::shared_ptr<OVPlayerItem>> itemsWaitingForDifferentType_;
    // Records being prepared or loaded (handed to addItem, not yet queued). A stop ends them and
    // raises the generation, so a load that finishes afterwards is dropped.
    std::vector<std::shared_ptr<OVPlayerItem>> pendingItems_;
    // Loads that finished (an empty text: loaded) while an earlier record was still loading: records
    // join the platform queue in the order they were added, whichever load ends first.
    std::map<const OVPlayerItem*, std::string> finishedLoads_;
    uint64_t generation_ = 0;
    bool stoppingOnRequest_ = false;
    std::optional<std::vector<float>> ignoreCurrentTimeNotificationForTimes_;
    bool tmActive_ = false;
    bool tmWasPaused_ = false;
    int32_t tmDirection_ = 0;
    float tmIncrementTime_ = 0;
    float tmCurrentTime_ = -1;
    bool preparingSegment_ = false;
    bool initialSeekCorrectionInProgress_ = false;
    // Host time at which the current item became current (negative: none yet).
    double currentItemStartedAt_ = -1;
    bool didPlayToItemEnd_ = false;
    float playbackRate_ = 1.0f;
    bool idleTimerDisabled_ = false;
    bool externalPlaybackActive_ = false;
    bool postponePlaybackOfNextItem_ = false;
    std::weak_ptr<OVPlayerErrorHandler> errorHandler_;
    std::weak_ptr<OVAVPlayerDataSource> dataSource_;
    std::weak_ptr<OVAVPlayerDelegate> delegate_;
    std::shared_ptr<OVAVPlayerSeek> currentSeek_;
    std::shared_ptr<OVPlayerItem> currentItem_;
    std::shared_ptr<av::QueuePlayer> currentPlayer_;
    gfx::Size presentationSize_;

    std::vector<fnd::NotificationCenter::Token> notificationTokens_;
    std::shared_ptr<OVExternalScreenRoute> screenRoute_;
    std::shared_ptr<fnd::PerformHandle> tick_;
    std::vector<std::shared_ptr<fnd::PerformHandle>> trickModeTimers_;
};
