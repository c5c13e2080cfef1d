#include "Source/player/OVScrubSession.h"

#include "Source/media/Orvane_OVItem.h"
#include "Source/playback/OVPlayer.h"
#include "Source/playback/OVPlayerItem.h"
#include "Source/player/OVScrubbingPreview.h"

#include <cmath>
#include <limits>

std::shared_ptr<OVScrubSession> OVScrubSession::make(Hooks hooks) { return std::make_shared<OVScrubSession>(std::move(hooks)); }

OVScrubSession::OVScrubSession(Hooks hooks)
    : hooks_(std::move(hooks)), lastHeldSeekPosition_(std::numeric_limits<double>::quiet_NaN())
{
}

std::shared_ptr<OVPlayer> OVScrubSession::player() const { return hooks_.player ? hooks_.player() : nullptr; }

OVScrubSession::Target OVScrubSession::releaseTarget(double position, double lastPreviewTime)
{
    if (lastPreviewTime >= 0 && std::fabs(lastPreviewTime - position) < kPreviewSnapDistance) return {lastPreviewTime, true};
    return {position, false};
}

void OVScrubSession::begin()
{
    auto p = player();
    // A scrub that begins before the previous one settled keeps the state from before both.
    if (!scrubbing_) pausedBeforeScrubbing_ = !p || p->paused();
    scrubbing_ = true;
    if (p && !p->paused()) {
        if (hooks_.pause) hooks_.pause(*p);
        else p->setPaused(true);
    }
    lastHeldSeekPosition_ = std::numeric_limits<double>::quiet_NaN();
}

void OVScrubSession::hold(float position)
{
    auto p = player();
    if (!p || !p->canSeekDuringScrubbing()) return;
    // A streamed item shows the server's pictures instead: seeking it while the finger rests would
    // only make the server convert from there.
    auto playerItem = p->currentItem();
    auto item = playerItem ? playerItem->item() : nullptr;
    if (!item || !item->local()) return;
    std::weak_ptr<OVScrubSession> weak = weak_from_this();
    p->seekTo(
        position,
        [weak, position](bool finished) {
            if (!finished) return;
            if (auto s = weak.lock()) s->lastHeldSeekPosition_ = position;
        },
        true);
}

void OVScrubSession::release(float position)
{
    auto preview = OVScrubbingPreview::instance();
    // Playback resumes at the picture the user last saw, when that lies near the release.
    const Target target = releaseTarget(position, preview->lastSnapshotTimestamp());
    preview->scrubbingDidStop();
    auto p = player();
    if (lastHeldSeekPosition_ == target.time || !p) {
        settle();
        return;
    }
    std::weak_ptr<OVScrubSession> weak = weak_from_this();
    // A seek that did not finish (another seek took over) leaves the scrub for the next release or
    // cancel to settle.
    p->seekTo(
        float(target.time),
        [weak](bool finished) {
            if (!finished) return;
            if (auto s = weak.lock()) s->settle();
        },
        target.accurate);
}

void OVScrubSession::settle()
{
    if (hooks_.tracking && hooks_.tracking()) return;
    if (!scrubbing_) return;
    auto p = player();
    if (p && p->paused() != pausedBeforeScrubbing_) p->setPaused(pausedBeforeScrubbing_);
    scrubbing_ = false;
    if (hooks_.settled) hooks_.settled();
}

void OVScrubSession::cancel()
{
    OVScrubbingPreview::instance()->scrubbingDidStop();
    if (auto p = player()) p->setPaused(pausedBeforeScrubbing_);
    scrubbing_ = false;
}

void OVScrubSession::clear()
{
    scrubbing_ = false;
    pausedBeforeScrubbing_ = false;
}
