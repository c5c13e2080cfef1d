#include "Platform/Media/PlayerEngine.h"

#include "Platform/Media/HlsSubtitles.h"
#include "Platform/Media/PlaylistKeys.h"
#include "Platform/Media/SubtitleText.h"

namespace av {
namespace detail {

void Engine::fail(fnd::ErrorPtr e)
{
    std::function<void(bool)> c1, c2;
    PlayerItemStatus old;
    {
        std::lock_guard lock(mutex);
        if (status == PlayerItemStatus::Failed) return;
        old = status;
        status = PlayerItemStatus::Failed;
        error = e;
        if (pendingSeek) c1 = std::move(pendingSeek->completion);
        pendingSeek.reset();
        c2 = std::move(activeCompletion);
        resolving = false;
        pictures.clear();
        noteKeepUpLocked();
    }
    finishSeek(std::move(c1), false);
    finishSeek(std::move(c2), false);
    auto weak = item;
    onMain([weak, old] {
        if (auto it = weak.lock()) it->didChangeValueForKey("status", int(old), int(PlayerItemStatus::Failed));
    });
}

void Engine::loadRenditions(Input& fetcher)
{
    // A part named where none may be read refuses the whole stream, as the video's would.
    auto refused = [&] {
        auto why = fetcher.refusal();
        if (why) fail(why);
        return why != nullptr;
    };
    for (;;) {
        if (refused()) return;
        SubtitleRendition rendition;
        int track = -1;
        {
            std::unique_lock lock(mutex);
            cv.wait(lock, [&] {
                if (stop) return true;
                const int index = selectedLegible - kRenditionTrackBase;
                return index >= 0 && size_t(index) < renditions.size() && !renditionsLoaded.count(selectedLegible);
            });
            if (stop) return;
            track = selectedLegible;
            rendition = renditions[size_t(track - kRenditionTrackBase)];
            renditionsLoaded.insert(track);
        }
        // Through the stream's own hook: the same request options, and keys of the stream's
        // key scheme answered as the video's are.
        std::string playlist;
        if (!fetcher.fetchWhole(rendition.uri, kMaxPlaylistTextBytes, playlist)) continue;
        struct WipedKey {
            std::string url, bytes;
            ~WipedKey()
            {
                volatile char* v = bytes.data();
                for (size_t i = 0; i < bytes.size(); ++i) v[i] = 0;
            }
        } key;
        for (const auto& segment : mediaPlaylistEntries(playlist)) {
            if (cancel->load() || refused()) return;
            if (segment.cipher == SubtitleSegment::Cipher::Unsupported) continue;
            const bool encrypted = segment.cipher == SubtitleSegment::Cipher::Aes128;
            auto url = fetcher.resolvePart(rendition.uri, segment.uri);
            std::string text;
            if (!url || !fetcher.fetchWhole(*url, kMaxWebVttBytes + (encrypted ? 16 : 0), text)) continue;
            if (encrypted) {
                // A key of an in-process scheme was rewritten into a marker URL with the playlist.
                auto keyUrl = keyUrlFromMarker(segment.keyUri, keyMarkerPrefix()) ? std::optional(segment.keyUri)
                                                                                   : fetcher.resolvePart(rendition.uri, segment.keyUri);
                if (!keyUrl) continue;
                if (*keyUrl != key.url) {
                    key.url.clear();
                    if (!fetcher.fetchWhole(*keyUrl, 16, key.bytes) || key.bytes.size() != 16) continue;
                    key.url = *keyUrl;
                }
                auto clear = decryptAes128Segment(text, reinterpret_cast<const uint8_t*>(key.bytes.data()), segment.iv);
                if (!clear) continue;
                text = std::move(*clear);
            }
            const WebVttSegment vtt = parseWebVtt(text);
            // Cue times are the segment's own; its map ties one of them to a stream time (90 kHz,
            // 33 bits that wrap) from which the item's origin is taken.
            double shift = 0;
            if (vtt.mpegts) {
                constexpr int64_t kWrap = int64_t(1) << 33;
                int64_t delta = (*vtt.mpegts - std::llround(originSeconds * 90000)) % kWrap;
                if (delta >= kWrap / 2) delta -= kWrap;
                if (delta < -kWrap / 2) delta += kWrap;
                shift = double(delta) / 90000 - vtt.local;
            }
            std::lock_guard lock(mutex);
            for (const auto& cue : vtt.cues) {
                auto attributed = attributedStringFromAssEvent(webVttPayloadAsAssEvent(cue.text));
                if (attributed.empty()) continue;
                addCueLocked(track, cue.start + shift, cue.end + shift, std::move(attributed), cue.text);
            }
        }
    }
}

void Engine::flushOutputsLocked()
{
    for (auto& w : videoOutputs)
        if (auto o = w.lock()) o->notify([](VideoOutputDelegate& d, VideoOutput& out) { d.outputSequenceWasFlushed(out); });
    for (auto& w : legibleOutputs)
        if (auto o = w.lock()) o->flushed();
    shownCues.clear();
    cuesShownOnce = false;
}

void Engine::pushFrame(double time, PixelBufferPtr buffer, std::unique_lock<std::mutex>& lock)
{
    if (lastVideoTime >= 0 && time > lastVideoTime) frameDuration = std::min(1.0, time - lastVideoTime);
    lastVideoTime = std::max(lastVideoTime, time);
    // A seek was asked for: pictures from before it are not shown any more.
    if (pendingSeek) return;
    if (resolving) {
        if (beforeTargetLocked(time, frameDuration)) return;  // before the accurate target
        resolving = false;
        baseItem = resolveToFrame ? time : resolveTarget;
        baseHost = fnd::Clock::hostTime();
        if (sink) sink->reposition(baseItem, baseHost);
        auto c = std::move(activeCompletion);
        activeCompletion = nullptr;
        finishSeek(std::move(c), true);
    }
    pictures.push(time, std::move(buffer));
    // The notices go out once the lock is let go: the main thread they wake looks at the pictures
    // at once, and must not find the lock held by this thread (which may then have to wait for
    // the processor the main thread took before it lets go).
    auto keepUp = keepUpNoticeLocked();
    std::vector<std::shared_ptr<VideoOutput>> told;
    for (auto& w : videoOutputs)
        if (auto o = w.lock())
            if (o->wantsNotice_.exchange(false)) told.push_back(std::move(o));
    if (keepUp || !told.empty()) {
        lock.unlock();
        if (keepUp) onMain(std::move(keepUp));
        for (auto& o : told) o->notify([](VideoOutputDelegate& d, VideoOutput& out) { d.outputMediaDataWillChange(out); });
        told.clear();
        lock.lock();
    }
}

void Engine::updateCuesLocked(double now)
{
    if (legibleOutputs.empty()) return;
    std::vector<uint64_t> active;
    std::vector<gfx::AttributedString> strings;
    std::vector<std::string> natives;
    std::vector<SubtitlePicture> pictures;
    auto it = cues.find(selectedLegible);
    if (it != cues.end())
        for (auto& c : it->second)
            if (c.start <= now && now < c.end) {
                active.push_back(c.id);
                if (!c.picture.empty()) {
                    pictures.push_back(c.picture);
                    continue;
                }
                strings.push_back(c.text);
                natives.push_back(c.native);
            }
    if (active == shownCues && cuesShownOnce) return;
    if (!cuesShownOnce && active.empty()) {
        cuesShownOnce = true;
        return;
    }
    cuesShownOnce = true;
    shownCues = active;
    Time t = Time::withSeconds(now, 600);
    for (auto& w : legibleOutputs)
        if (auto o = w.lock()) o->push(strings, natives, t, pictures);
}

}  // namespace detail
}  // namespace av
