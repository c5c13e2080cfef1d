#pragma once
// The one player object the playback manager and the player screens talk to. Behind it stand the
// platform queue-player wrapper and a cast back end; every transport call and query goes to the
// cast back end while it answers `active`, otherwise to the platform wrapper. The facade mirrors
// five observable keys ("externalPlaybackActive", "currentItem", "currentPlayer", "playbackRate",
// "presentationSize"), always changed on the main thread, passes on only the active back end's
// callbacks, and when casting starts or ends switches the mirrored state and asks its delegate to
// restart playback on the other back end.

#include "Platform/Foundation/Object.h"
#include "Platform/Graphics/Geometry.h"
#include "Source/core/OVExecution.h"
#include "Source/playback/OVAVPlayer.h"
#include "Source/playback/OVPlayerErrorHandler.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace av {
class QueuePlayer;
}
class OVGoogleCast;
class OVPlayer;
class OVPlayerItem;
class OVCastBackEnd;

// What the facade asks of the playback manager.
class OVPlayerDataSource {
public:
    virtual ~OVPlayerDataSource() = default;
    virtual void ovPlayerRequestsNextItem(OVPlayer& player) = 0;
    virtual void ovPlayerRequestsSkipItem(OVPlayer& player) = 0;
    virtual void ovPlayerDidStartPlaybackForItem(OVPlayer& player, const std::shared_ptr<OVPlayerItem>& item) = 0;
    virtual void ovPlayerDidEndPlaybackForItem(OVPlayer& player, const std::shared_ptr<OVPlayerItem>& item) = 0;
    virtual void ovPlayerUpdateLastPosition(OVPlayer& player, float position,
                                            const std::shared_ptr<OVPlayerItem>& item) = 0;
    virtual bool ovPlayerItemNeedsSegmentPrepare(OVPlayer& player, const std::shared_ptr<OVPlayerItem>& item) = 0;
    virtual void ovPlayerPrepareSegmentAtPosition(OVPlayer& player, float position,
                                                  const std::shared_ptr<OVPlayerItem>& item,
                                                  std::function<void()> done) = 0;
    virtual void ovPlayerDidStop(OVPlayer& player) = 0;
};

// What the facade tells the player screen.
class OVPlayerDelegate {
public:
    virtual ~OVPlayerDelegate() = default;
    virtual void ovPlayerDidStop(OVPlayer& player) = 0;               // playback has stopped; the screen closes
    virtual void ovPlayerUpdateUserInterface(OVPlayer& player) = 0;   // position, state or item changed
    virtual void ovPlayerShowControls(OVPlayer& player) = 0;          // a remote-control command arrived
    virtual void ovPlayerRequestsRestart(OVPlayer& player) = 0;       // the active back end changed
};

// What a cast back end asks of the facade.
class OVGCPlayerDataSource {
public:
    virtual ~OVGCPlayerDataSource() = default;
    virtual void ovGCPlayerRequestsNextItem(OVCastBackEnd& player) = 0;
    virtual void ovGCPlayerRequestsSkipItem(OVCastBackEnd& player) = 0;
    virtual void ovGCPlayerDidStartPlaybackForItem(OVCastBackEnd& player, const std::shared_ptr<OVPlayerItem>& item) = 0;
    virtual void ovGCPlayerDidEndPlaybackForItem(OVCastBackEnd& player, const std::shared_ptr<OVPlayerItem>& item) = 0;
    virtual void ovGCPlayerUpdateLastPosition(OVCastBackEnd& player, float position,
                                              const std::shared_ptr<OVPlayerItem>& item) = 0;
    virtual void ovGCPlayerDidStop(OVCastBackEnd& player) = 0;
};

// What a cast back end tells the facade for the screen.
class OVGCPlayerDelegate {
public:
    virtual ~OVGCPlayerDelegate() = default;
    virtual void ovGCPlayerDelegateDidStop(OVCastBackEnd& player) = 0;
    virtual void ovGCPlayerUpdateUserInterface(OVCastBackEnd& player) = 0;
    virtual void ovGCPlayerRequestsRestart(OVCastBackEnd& player) = 0;
};

// The cast service's notice of a state change (no receiver, available, connecting, connected).
class OVGoogleCastDelegate {
public:
    virtual ~OVGoogleCastDelegate() = default;
    virtual void ovGoogleCastStateDidChange(OVGoogleCast* cast) = 0;
    virtual void ovGoogleCastVolumeDidChange(OVGoogleCast* cast) { (void)cast; }
    virtual void ovGoogleCastDidRejoinApplication(OVGoogleCast* cast) { (void)cast; }
};

// The small interface of the cast back end: what the facade forwards to it while it answers
// `active`. Its "currentItem" key is observed; a change may come on any thread.
class OVCastBackEnd : public fnd::Object {
public:
    virtual bool active() const = 0;
    virtual void setDataSource(std::weak_ptr<OVGCPlayerDataSource> dataSource) = 0;
    virtual void setDelegate(std::weak_ptr<OVGCPlayerDelegate> delegate) = 0;
    virtual void setErrorHandler(std::weak_ptr<OVPlayerErrorHandler> errorHandler) = 0;

    virtual std::shared_ptr<OVPlayerItem> currentItem() const = 0;
    virtual std::vector<std::shared_ptr<OVPlayerItem>> queuedItems() const = 0;
    virtual bool buffering() const = 0;
    virtual bool paused() const = 0;
    virtual void setPaused(bool paused) = 0;
    virtual float duration() const = 0;
    virtual float currentTime() const = 0;
    virtual bool postponePlaybackOfNextItem() const = 0;
    virtual void setPostponePlaybackOfNextItem(bool postpone) = 0;
    virtual void start() = 0;
    virtual void advanceToNextItem() = 0;
    virtual void addItem(const std::shared_ptr<OVPlayerItem>& item) = 0;
    virtual void seekTo(float time, std::function<void(bool finished)> completion, bool accurate) = 0;
    virtual std::optional<std::string> routeName() const = 0;  // the receiver's name
    virtual void stop() = 0;
    virtual void stopAndNotifyDelegate() = 0;
};

// The cast back end while none exists: never active, does nothing.
class OVInactiveCastBackEnd : public OVCastBackEnd {
public:
    const char* className() const override { return "OVInactiveCastBackEnd"; }
    bool active() const override { return false; }
    void setDataSource(std::weak_ptr<OVGCPlayerDataSource>) override {}
    void setDelegate(std::weak_ptr<OVGCPlayerDelegate>) override {}
    void setErrorHandler(std::weak_ptr<OVPlayerErrorHandler>) override {}
    std::shared_ptr<OVPlayerItem> currentItem() const override { return nullptr; }
    std::vector<std::shared_ptr<OVPlayerItem>> queuedItems() const override { return {}; }
    bool buffering() const override { return false; }
    bool paused() const override { return false; }
    void setPaused(bool) override {}
    float duration() const override { return 0; }
    float currentTime() const override { return 0; }
    bool postponePlaybackOfNextItem() const override { return false; }
    void setPostponePlaybackOfNextItem(bool) override {}
    void start() override {}
    void advanceToNextItem() override {}
    void addItem(const std::shared_ptr<OVPlayerItem>&) override {}
    void seekTo(float, std::function<void(bool)>, bool) override {}
    std::optional<std::string> routeName() const override { return std::nullopt; }
    void stop() override {}
    void stopAndNotifyDelegate() override {}
};

class OVPlayer : public fnd::Object,
                 public OVAVPlayerDataSource,
                 public OVAVPlayerDelegate,
                 public OVPlayerErrorHandler,
                 public OVGCPlayerDataSource,
                 public OVGCPlayerDelegate,
                 public OVGoogleCastDelegate {
public:
    // Makes the platform back end (OVAVPlayer::make()) and takes the cast back end; none gives a
    // back end that is never active. Main thread.
    static std::shared_ptr<OVPlayer> make(std::shared_ptr<OVCastBackEnd> castBackEnd = nullptr);
    ~OVPlayer() override;
    const char* className() const override { return "OVPlayer"; }

    void setDataSource(std::weak_ptr<OVPlayerDataSource> v) { dataSource_ = std::move(v); }
    void setDelegate(std::weak_ptr<OVPlayerDelegate> v) { delegate_ = std::move(v); }
    void setErrorHandler(std::weak_ptr<OVPlayerErrorHandler> v) { errorHandler_ = std::move(v); }

    const std::shared_ptr<OVAVPlayer>& avPlayer() const { return avPlayer_; }
    const std::shared_ptr<OVCastBackEnd>& gcPlayer() const { return gcPlayer_; }

    // --- mirrored, observable ---
    bool externalPlaybackActive() const { return externalPlaybackActive_; }
    const std::shared_ptr<OVPlayerItem>& currentItem() const { return currentItem_; }
    const std::shared_ptr<av::QueuePlayer>& currentPlayer() const { return currentPlayer_; }
    float playbackRate() const { return playbackRate_; }
    gfx::Size presentationSize() const { return presentationSize_; }
    // Stores the rate and hands it to the platform back end when that one's differs; the cast
    // back end never receives a rate.
    void setPlaybackRate(float rate);

    // --- switching ---
    void ovGoogleCastStateDidChange(OVGoogleCast* cast) override;

    // --- transport and queries (to the active back end) ---
    std::vector<std::shared_ptr<OVPlayerItem>> queuedItems() const;
    bool buffering() const;
    bool paused() const;
    void setPaused(bool paused);
    float duration() const;
    float currentTime() const;
    bool postponePlaybackOfNextItem() const;
    void setPostponePlaybackOfNextItem(bool postpone);
    void start();
    void advanceToNextItem();
    void addItem(const std::shared_ptr<OVPlayerItem>& item);
    void seekTo(float time, std::function<void(bool finished)> completionHandler, bool accurate);
    std::optional<std::string> routeName() const;
    bool externalPlaybackThroughHDMI() const;
    bool canSeekDuringScrubbing() const;
    bool supportsTrickMode() const;
    void beginTrickMode(int32_t direction);
    void beginTrickModeWithSpeed(int32_t direction, int32_t speed);
    void endTrickMode();
    bool trickModeActive() const;
    bool canStepByFrames() const;
    void stepByFrames(int32_t count);
    // Both back ends, the platform one first.
    void stop();
    void stopAndNotifyDelegate();

    // --- platform back end callbacks ---
    void ovAVPlayerRequestsNextItem(OVAVPlayer& player) override;
    void ovAVPlayerDidStartPlaybackForItem(OVAVPlayer& player, const std::shared_ptr<OVPlayerItem>& item) override;
    void ovAVPlayerDidEndPlaybackForItem(OVAVPlayer& player, const std::shared_ptr<OVPlayerItem>& item) override;
    void ovAVPlayerUpdateLastPosition(OVAVPlayer& player, float position,
                                      const std::shared_ptr<OVPlayerItem>& item) override;
    bool ovAVPlayerItemNeedsSegmentPrepare(OVAVPlayer& player, const std::shared_ptr<OVPlayerItem>& item) override;
    void ovAVPlayerPrepareSegmentAtPosition(OVAVPlayer& player, float position,
                                            const std::shared_ptr<OVPlayerItem>& item,
                                            std::function<void()> done) override;
    void ovAVPlayerDidStop(OVAVPlayer& player) override;
    void ovAVPlayerDelegateDidStop(OVAVPlayer& player) override;
    void ovAVPlayerDelegateUpdateUserInterface(OVAVPlayer& player) override;
    void ovAVPlayerDelegateShowControls(OVAVPlayer& player) override;

    // --- either back end ---
    void reportError(const std::string& message, const std::shared_ptr<OVPlayerItem>& item,
                     std::function<void()> continuation) override;

    // --- cast back end callbacks ---
    void ovGCPlayerRequestsNextItem(OVCastBackEnd& player) override;
    void ovGCPlayerRequestsSkipItem(OVCastBackEnd& player) override;
    void ovGCPlayerDidStartPlaybackForItem(OVCastBackEnd& player, const std::shared_ptr<OVPlayerItem>& item) override;
    void ovGCPlayerDidEndPlaybackForItem(OVCastBackEnd& player, const std::shared_ptr<OVPlayerItem>& item) override;
    void ovGCPlayerUpdateLastPosition(OVCastBackEnd& player, float position,
                                      const std::shared_ptr<OVPlayerItem>& item) override;
    void ovGCPlayerDidStop(OVCastBackEnd& player) override;
    void ovGCPlayerDelegateDidStop(OVCastBackEnd& player) override;
    void ovGCPlayerUpdateUserInterface(OVCastBackEnd& player) override;
    void ovGCPlayerRequestsRestart(OVCastBackEnd& player) override;

private:
    OVPlayer() = default;
    void setUp(std::shared_ptr<OVCastBackEnd> castBackEnd);
    bool casting() const;
    void setExternalPlaybackActive(bool v);
    void setCurrentItem(std::shared_ptr<OVPlayerItem> v);
    void setCurrentPlayer(std::shared_ptr<av::QueuePlayer> v);
    void setPresentationSize(gfx::Size v);
    // Runs `change` on the main thread: at once there, else handed over.
    static void onMain(std::function<void()> change);

    std::shared_ptr<OVAVPlayer> avPlayer_;
    OVToken presentationSizeTokenAV_ = 0, currentItemTokenAV_ = 0, currentPlayerTokenAV_ = 0,
            playbackRateTokenAV_ = 0, externalPlaybackActiveTokenAV_ = 0;
    std::shared_ptr<OVCastBackEnd> gcPlayer_;
    bool gcActive_ = false;
    OVToken currentItemTokenGC_ = 0;
    bool externalPlaybackActive_ = false;
    std::weak_ptr<OVPlayerErrorHandler> errorHandler_;
    std::weak_ptr<OVPlayerDataSource> dataSource_;
    std::weak_ptr<OVPlayerDelegate> delegate_;
    std::shared_ptr<OVPlayerItem> currentItem_;
    std::shared_ptr<av::QueuePlayer> currentPlayer_;
    float playbackRate_ = 1.0f;
    gfx::Size presentationSize_;
};
