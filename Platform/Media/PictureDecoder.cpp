#include "Platform/Media/PictureDecoder.h"

namespace av {
namespace detail {

int PictureDecoder::drain(std::unique_lock<std::mutex>& lock)
{
    Engine& e = e_;
    for (;;) {
        if (e.stop || e.pendingSeek || e.pictures.full()) return 0;
        int64_t pts = AV_NOPTS_VALUE;
        decoder_->setForceDeinterlacing(e.forceDeinterlacing);
        lock.unlock();
        int st = decoder_->receiveFrame(pts);
        lock.lock();
        if (st < 0) return st;
        // The pictures themselves are the truth about their size (a server or a container may
        // describe them otherwise): the item's size follows the decoded stream.
        if (const gfx::Size size = decoder_->pictureSize(); size.width > 0 && !(size == e.info.presentationSize)) {
            const gfx::Size old = e.info.presentationSize;
            e.info.presentationSize = size;
            onMain([weak = e.item, old] {
                if (auto it = weak.lock()) it->didChangeValueForKey("presentationSize", old, it->presentationSize());
            });
        }
        if (pts == AV_NOPTS_VALUE) {
            decoder_->dropFrame();
            continue;
        }
        double time = seconds_(pts, ctx_->streams[stream_]->time_base);
        // A picture before an accurate seek's target is never shown: it is not converted.
        double duration = e.lastVideoTime >= 0 && time > e.lastVideoTime ? std::min(1.0, time - e.lastVideoTime) : e.frameDuration;
        if (e.pictureTimes.size() < Engine::kMaxPictureTimes) e.pictureTimes.emplace(time, -1.0);
        if (e.previousPicture >= 0 && time > e.previousPicture) {
            auto previous = e.pictureTimes.find(e.previousPicture);
            if (previous != e.pictureTimes.end()) previous->second = time;
        }
        e.previousPicture = time;
        if (e.resolving && e.beforeTargetLocked(time, duration)) {
            e.frameDuration = duration;
            e.lastVideoTime = std::max(e.lastVideoTime, time);
            decoder_->dropFrame();
            continue;
        }
        // Its time passed long ago while playing: not converted nor shown, so that a slow
        // picture costs no more than its decoding. (A decoder a moment behind still shows its
        // pictures, late.)
        if (!e.resolving && !e.pendingSeek && e.rate > 0 && e.lateInARow < kMaxLateInARow &&
            time + duration + kLateTolerance < e.tickLocked()) {
            ++e.picturesLate;
            ++e.lateInARow;
            e.frameDuration = duration;
            e.lastVideoTime = std::max(e.lastVideoTime, time);
            decoder_->dropFrame();
            continue;
        }
        e.lateInARow = 0;
        lock.unlock();
        auto buffer = decoder_->convertFrame();
        lock.lock();
        if (!buffer) return AVERROR(ENOMEM);
        ++e.picturesConverted;
        e.pushFrame(time, std::move(buffer), lock);
    }
}

}  // namespace detail
}  // namespace av
