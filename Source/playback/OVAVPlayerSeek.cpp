/*
 * Carries one seek from request to answer. perform() picks the tolerance and hands the target to
 * the wrapper's platform seek; the platform's answer comes back through completed(), which calls
 * the handler, clears the wrapper's current seek and passes the result to the video outputs. A
 * change in the track list can swap this object for a new one that takes over the handler. The
 * cancelled flag then silences the old object's late answer.
 */
#include "Source/playback/OVAVPlayerSeek.h"

#include "Platform/Foundation/DispatchQueue.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Media/PlayerItem.h"
#include "Platform/Media/Time.h"
#include "Source/playback/OVAVPlayer.h"
#include "Source/playback/OVPlayerItem.h"

#include <cmath>

OVAVPlayerSeek::OVAVPlayerSeek(std::weak_ptr<OVAVPlayer> player, CompletionHandler completionHandler, float time,
                               bool accurate)
    : player_(std::move(player)), completionHandler_(std::move(completionHandler)), time_(time), accurate_(accurate)
{
}

OVAVPlayerSeek::~OVAVPlayerSeek()
{
    // A seek that never completed still owes its caller an answer.
    if (completionHandler_) {
        auto handler = std::move(completionHandler_);
        completionHandler_ = nullptr;
        handler(false);
    }
}

void OVAVPlayerSeek::perform()
{
    auto player = player_.lock();
    if (!player) {
        completed(false);
        return;
    }
    av::Time now = player->platformCurrentTime();
    float current = now.isNumeric() ? float(now.seconds()) : 0.0f;
    // A clock without a numeric time counts as 0. At 100 s, a jump to 300 s covers 200 s and is
    // exact; a jump to 400 s covers 300 s and gets infinite tolerance unless accuracy was asked.
    bool exact = accurate_ || std::fabs(time_ - current) < kExactSeekDistance;
    av::Time tolerance = exact ? av::Time::zero() : av::Time::positiveInfinity();
    // The completion keeps this seek alive until the platform answers, even when it was replaced.
    auto self = std::static_pointer_cast<OVAVPlayerSeek>(shared_from_this());
    player->seekPlatformPlayer(av::Time::seekTarget(time_), tolerance, tolerance,
                               [self](bool finished) { self->completed(finished); });
}

void OVAVPlayerSeek::completed(bool finished)
{
    if (cancelled_) return;
    if (completionHandler_) {
        // The member is emptied before the call, so the destructor finds nothing left to answer.
        auto handler = std::move(completionHandler_);
        completionHandler_ = nullptr;
        handler(finished);
    }
    auto player = player_.lock();
    if (!player) return;
    if (player->paused()) player->requestUpdateUserInterface();
    // A newer seek may already be the wrapper's current one and must stay.
    if (player->currentSeek_.get() == this) player->setCurrentSeek(nullptr);
    tellVideoOutputs(*player, finished);
}

void OVAVPlayerSeek::tellVideoOutputs(OVAVPlayer& player, bool finished)
{
    auto record = player.currentItem();
    auto platformItem = record ? record->playerItem() : nullptr;
    if (!platformItem) return;
    for (const auto& output : platformItem->outputs()) {
        auto video = std::dynamic_pointer_cast<av::VideoOutput>(output);
        if (!video) continue;
        std::weak_ptr<OVAVPlayerItemOutputPullDelegate> delegate =
            std::dynamic_pointer_cast<OVAVPlayerItemOutputPullDelegate>(video->delegate());
        if (delegate.expired()) continue;
        // On the queue of the output's other delegate calls, so the notice follows the flush of
        // the same seek there.
        auto notice = [delegate, finished] {
            if (auto d = delegate.lock()) d->ovAVPlayerSeekHasFinished(finished);
        };
        if (auto queue = video->delegateQueue()) queue->async(notice);
        else fnd::DispatchQueue::main().async(notice);
    }
}

void OVAVPlayerSeek::playerItemUpdateLoadedTrackCount(int32_t count)
{
    auto player = player_.lock();
    if (player && count == lastTrackCount_ && !ignoreTrackCount_ && player->currentItem() &&
        player->currentItem()->itemType() == OVPlayerItem::kItemTypeConvertedStream) {
        // The track list of a converted stream has settled: issue the seek once more, not accurate.
        std::weak_ptr<OVAVPlayerSeek> weakSelf = std::static_pointer_cast<OVAVPlayerSeek>(shared_from_this());
        std::weak_ptr<OVAVPlayer> weakPlayer = player;
        // Further equal counts may queue more of these timers; the first to run replaces the
        // current seek, and the rest then fail the check below.
        fnd::RunLoop::main().performAfter(1.0, [weakSelf, weakPlayer] {
            auto self = weakSelf.lock();
            auto p = weakPlayer.lock();
            if (!self || !p || p->currentSeek().get() != self.get()) return;
            // From here the platform's answer to the old seek is ignored. The handler passes to
            // the replacement, and clearing it here keeps the destructor from also answering NO.
            self->cancelled_ = true;
            auto replacement = std::make_shared<OVAVPlayerSeek>(weakPlayer, self->completionHandler_, self->time_, false);
            p->setCurrentSeek(replacement);
            replacement->ignoreTrackCount_ = true;
            self->completionHandler_ = nullptr;
            replacement->perform();
        });
        return;
    }
    lastTrackCount_ = count;
}
