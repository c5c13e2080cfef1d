#pragma once
// A player of a queue of items: the first item is the current one and plays at the player's
// rate, the others wait behind it (each item opens and decodes its first pictures as soon as
// it is made, so the next one is ready when its turn comes). At the end of the current item
// the player advances, pauses or does nothing. Seeks go to the current item, with exactly one
// completion each. External playback follows the audio session's route (AudioSession.h). An item's
// statistics (PlaybackStatistics.h) go to the program's log once, when it plays to its end or stops
// being the current item (replaced, removed, or the player goes).
//
// Threads: the queue, the rate and the flags are changed on the main thread (a call from
// another thread is moved there, not waited for); reads are safe from any thread. Observable
// keys change on the main thread:
//   "currentItem"            old/new std::shared_ptr<PlayerItem> (null: none)
//   "rate"                   old/new float (as rate() reads them, through the rate-read hook)
//   "externalPlaybackActive" old/new bool

#include "Platform/Foundation/Object.h"
#include "Platform/Media/PlayerItem.h"
#include "Platform/Media/Time.h"

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace av {

constexpr const char* kQueuePlayerCurrentItemKey = "currentItem";
constexpr const char* kQueuePlayerRateKey = "rate";
constexpr const char* kQueuePlayerExternalPlaybackActiveKey = "externalPlaybackActive";

enum class PlayerActionAtItemEnd { Advance = 0, Pause = 1, None = 2 };

class QueuePlayer : public fnd::Object {
public:
    // The slowest and fastest forward rates (slow motion down to a tenth, as the picture pane offers,
    // and trick modes). A positive rate is kept within them; a negative one is refused (no item plays
    // backwards: see the items' canPlaySlowReverse / canPlayFastReverse). The sound is heard, its pitch
    // kept, down to the slowest rate.
    static constexpr float kMinimumRate = 0.1f;
    static constexpr float kMaximumRate = 4.0f;

    // Consulted by every rate read of every player (observers included): given the player and
    // its real rate, it answers the rate to report. Process-wide; an empty hook removes it.
    using RateReadHook = std::function<float(const QueuePlayer& player, float realRate)>;
    static void setRateReadHook(RateReadHook hook);

    static std::shared_ptr<QueuePlayer> make(std::vector<std::shared_ptr<PlayerItem>> items = {});
    ~QueuePlayer() override;
    const char* className() const override { return "AVQueuePlayer"; }

    // --- the queue ---
    // The current item first, then the waiting ones in order.
    std::vector<std::shared_ptr<PlayerItem>> items() const;
    // No for none, for an item already in this queue, or for an `after` item that is not in it.
    bool canInsertItem(const std::shared_ptr<PlayerItem>& item, const std::shared_ptr<PlayerItem>& after) const;
    // Inserts after `after` (null: at the end). Into an empty queue the item becomes current.
    void insertItem(std::shared_ptr<PlayerItem> item, const std::shared_ptr<PlayerItem>& after = nullptr);
    // Removing the current item advances to the next one.
    void removeItem(const std::shared_ptr<PlayerItem>& item);
    void removeAllItems();
    void advanceToNextItem();
    // `item` takes the current item's place; none empties the queue.
    void replaceCurrentItemWithPlayerItem(std::shared_ptr<PlayerItem> item);
    std::shared_ptr<PlayerItem> currentItem() const;

    // --- playback ---
    // 0 = paused. Passes through the rate-read hook.
    float rate() const;
    void setRate(float rate);
    void play() { setRate(1.0f); }
    void pause() { setRate(0.0f); }
    // The current item's time; invalid without one.
    Time currentTime() const;

    PlayerActionAtItemEnd actionAtItemEnd() const;
    void setActionAtItemEnd(PlayerActionAtItemEnd action);

    // Seeks the current item. The completion runs once, on the main thread: true when the seek
    // finished; false when a later seek or a change of the current item interrupted it, or when
    // there is no current item.
    void seekToTime(Time time, Time toleranceBefore, Time toleranceAfter, std::function<void(bool)> completion = {});
    // To the nearest key frame.
    void seekToTime(Time time, std::function<void(bool)> completion = {});
    void cancelPendingSeeks();

    // Applied to the current item's sound (and to each item that becomes current); volume
    // within 0...1.
    bool isMuted() const;
    void setMuted(bool muted);
    float volume() const;
    void setVolume(float volume);

    // --- external playback ---
    // Allowed by default: a picked wireless route makes external playback active.
    bool allowsExternalPlayback() const;
    void setAllowsExternalPlayback(bool allows);
    // Off by default: with it (and external playback allowed) an HDMI route makes external
    // playback active too.
    bool usesExternalPlaybackWhileExternalScreenIsActive() const;
    void setUsesExternalPlaybackWhileExternalScreenIsActive(bool uses);
    bool isExternalPlaybackActive() const;

private:
    QueuePlayer();
    struct State;
    std::unique_ptr<State> state_;

    void start(std::vector<std::shared_ptr<PlayerItem>> items);
    bool onMainOrMoved(std::function<void(QueuePlayer&)> call);
    void setCurrent(std::shared_ptr<PlayerItem> item);
    void applyRateToCurrent();
    void announceRate(float realOld);
    void itemDidPlayToEnd(const std::shared_ptr<PlayerItem>& item);
    void updateExternalPlayback();
    float hookedRate(float real) const;
};

}  // namespace av
