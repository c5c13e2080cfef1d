#pragma once
// What a scrubber's owner (the overlay, the footer mini player) does with the player around one
// scrub, in one place:
// - begin: the paused state from before the scrub is kept (a scrub that begins before the last one
//   settled keeps the earlier state), a playing player pauses, and no held seek counts yet;
// - hold: a finger resting over an item that plays from a local file seeks there accurately (a
//   streamed item shows the server's preview pictures instead);
// - release: the seek goes to the last preview picture's time when that lies within
//   kPreviewSnapDistance of the release (accurately), else to the release (fast); no seek when a
//   held seek already reached the target; the scrub settles when the seek has finished;
// - settle: nothing while the scrubber is dragged again (the new scrub owns the state) or when the
//   scrub has settled already (a cancel, another item): a late seek must not undo what the user
//   did with the paused state since; otherwise the paused state comes back and the owner's
//   settled hook runs;
// - cancel: the paused state comes back at once; the player stays where a held seek took it.
// Main thread only. Seek completions hold the session weakly.

#include <functional>
#include <memory>

class OVPlayer;

class OVScrubSession : public std::enable_shared_from_this<OVScrubSession> {
public:
    static constexpr double kPreviewSnapDistance = 20.0;

    struct Hooks {
        // The player the scrub drives (none: nothing to drive).
        std::function<std::shared_ptr<OVPlayer>()> player;
        // The scrubber is being dragged.
        std::function<bool()> tracking;
        // Pauses a playing player at the begin (empty: setPaused(true)).
        std::function<void(OVPlayer&)> pause;
        // After a release settled the scrub.
        std::function<void()> settled;

        // The player and the tracking of an owner with player() and scrubber(), held weakly.
        template <class Owner>
        static Hooks forOwner(const std::weak_ptr<Owner>& owner)
        {
            Hooks hooks;
            hooks.player = [owner]() -> std::shared_ptr<OVPlayer> {
                auto s = owner.lock();
                return s ? s->player() : nullptr;
            };
            hooks.tracking = [owner] {
                auto s = owner.lock();
                return s && s->scrubber() && s->scrubber()->tracking();
            };
            return hooks;
        }
    };
    static std::shared_ptr<OVScrubSession> make(Hooks hooks);
    explicit OVScrubSession(Hooks hooks);  // use make()

    void begin();
    void hold(float position);
    void release(float position);
    void cancel();
    // Forgets the scrub (another item came).
    void clear();

    bool scrubbing() const { return scrubbing_; }
    // The footer's stall nudge counts as scrubbing while its pause runs.
    void setScrubbing(bool scrubbing) { scrubbing_ = scrubbing; }
    bool pausedBeforeScrubbing() const { return pausedBeforeScrubbing_; }
    // NaN from each begin until a held seek of this scrub has finished.
    double lastHeldSeekPosition() const { return lastHeldSeekPosition_; }

    // Where a release at `position` seeks, given the last preview picture's time (negative: none).
    struct Target {
        double time;
        bool accurate;
    };
    static Target releaseTarget(double position, double lastPreviewTime);

private:
    std::shared_ptr<OVPlayer> player() const;
    void settle();

    Hooks hooks_;
    bool scrubbing_ = false;
    bool pausedBeforeScrubbing_ = false;
    double lastHeldSeekPosition_;
};
