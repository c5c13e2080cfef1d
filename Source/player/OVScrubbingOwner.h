#pragma once
// What a scrubber's owner (the overlay, the footer mini player) does with each report of its
// scrubber, in one place: a begin, a hold, a release and a cancel go to the owner's scrub session
// (OVScrubSession, made on first use), and a begin and every move ask the owner for a preview
// picture of the position. The owner adds its own part through the hooks (hints, the time labels,
// hiding its controls) and may refuse begins and releases (the footer without a player).
// Main thread only.

#include "Source/player/OVScrubSession.h"
#include "Source/player/OVScrubber.h"

#include <memory>

class OVScrubbingOwner : public OVScrubberDelegate {
public:
    void ovScrubberScrubbingDidBegin(OVScrubber& scrubber) override;
    void ovScrubberDidMoveToPosition(OVScrubber& scrubber, float position) override;
    void ovScrubberWasHeldAtPosition(OVScrubber& scrubber, float position) override;
    void ovScrubberReleasedAtPosition(OVScrubber& scrubber, float position) override;
    void ovScrubberCancelledAndReturnedToPosition(OVScrubber& scrubber, float position) override;
    // Asks the scrubbing preview for a picture of the current item at `position` seconds.
    virtual void updateScrubbingForPosition(float position) = 0;

    // --- the scrub's state ---
    bool scrubbing() const { return scrub_ && scrub_->scrubbing(); }
    bool pausedBeforeScrubbing() const { return scrub_ && scrub_->pausedBeforeScrubbing(); }
    // NaN from each scrub's begin until a seek made while the finger rested has finished.
    double lastHeldSeekPosition() const;

protected:
    // The session, made by the owner on first use.
    OVScrubSession& scrubSession();
    virtual std::shared_ptr<OVScrubSession> makeScrubSession() = 0;
    // Forgets the scrub (another item came); no session is made for it.
    void forgetScrub()
    {
        if (scrub_) scrub_->clear();
    }

    // --- the owner's part ---
    // A begin or a release reaches the session.
    virtual bool acceptsScrubbing() const { return true; }
    // After the session's begin, before the first preview.
    virtual void scrubbingDidBegin() {}
    // Before the move's preview.
    virtual void scrubberDidMove(float /*position*/) {}
    // After the session's release.
    virtual void scrubbingDidEnd() {}
    // After the session's cancel.
    virtual void scrubbingWasCancelled() {}

private:
    std::shared_ptr<OVScrubSession> scrub_;
};
