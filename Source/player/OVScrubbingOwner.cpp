/*
 * Passes scrubber reports to the session, the owner's hooks and the preview request in a fixed
 * order; the session is made when a report first needs it, not by a query.
 */
#include "Source/player/OVScrubbingOwner.h"

#include <limits>

double OVScrubbingOwner::lastHeldSeekPosition() const
{
    return scrub_ ? scrub_->lastHeldSeekPosition() : std::numeric_limits<double>::quiet_NaN();
}

OVScrubSession& OVScrubbingOwner::scrubSession()
{
    // makeScrubSession() must not return null, because the result is dereferenced at once.
    if (!scrub_) scrub_ = makeScrubSession();
    return *scrub_;
}

void OVScrubbingOwner::ovScrubberScrubbingDidBegin(OVScrubber& scrubber)
{
    if (!acceptsScrubbing()) return;
    scrubSession().begin();
    scrubbingDidBegin();
    updateScrubbingForPosition(scrubber.position());
}

void OVScrubbingOwner::ovScrubberDidMoveToPosition(OVScrubber&, float position)
{
    scrubberDidMove(position);
    updateScrubbingForPosition(position);
}

void OVScrubbingOwner::ovScrubberWasHeldAtPosition(OVScrubber&, float position) { scrubSession().hold(position); }

void OVScrubbingOwner::ovScrubberReleasedAtPosition(OVScrubber&, float position)
{
    if (!acceptsScrubbing()) return;
    scrubSession().release(position);
    scrubbingDidEnd();
}

void OVScrubbingOwner::ovScrubberCancelledAndReturnedToPosition(OVScrubber&, float)
{
    // Not gated by acceptsScrubbing(), so a cancel may be what makes the session.
    scrubSession().cancel();
    scrubbingWasCancelled();
}
