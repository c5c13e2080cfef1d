#include "Platform/Media/PlayerItem.h"

#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/Console.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Media/AudioOutput.h"
#include "Platform/Media/AudioTempo.h"
#include "Platform/Media/MediaInput.h"
#include "Platform/Media/MediaThreads.h"
#include "Platform/Media/PacketQueue.h"
#include "Platform/Media/PictureQueue.h"
#include "Platform/Media/PlaylistKeys.h"
#include "Platform/Media/SubtitleText.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <map>
#include <numeric>
#include <set>
#include <thread>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

namespace av {

namespace detail {

namespace {
constexpr double kAudioLead = 1.0;       // seconds of audio decoded ahead of the clock
// The packets read ahead of their decoding wait in one queue per kind of stream, each bounded by
// its bytes and by the time it spans (never by what they decode to). Reading goes on for the
// pictures' decoder when it has room and no packet, and for the sound while its packets, decoded
// or waiting, reach less than the sound's lead ahead of the listener (kAudioMinLead while the
// pictures' queue is full: the engine does not wait on the input then but for the picture
// queue to have room, and that little lead is read for at once): a sound interleaved far from
// its pictures is reached by reading on through the pictures' packets (and the other way round),
// up to the bounds; a sound set earlier or later than its pictures (kMaxAudioOffset) is read that
// much further ahead.
constexpr double kAudioMinLead = 0.5;
constexpr size_t kMaxVideoPacketBytes = PlayerItem::kMaxVideoPacketBytes;
constexpr double kMaxVideoPacketSeconds = PlayerItem::kMaxVideoPacketSeconds;
constexpr size_t kMaxSoundPacketBytes = PlayerItem::kMaxSoundPacketBytes;
constexpr double kMaxSoundPacketSeconds = PlayerItem::kMaxSoundPacketSeconds;
constexpr size_t kMaxSubtitlePacketBytes = PlayerItem::kMaxSubtitlePacketBytes;
constexpr double kMaxSubtitlePacketSeconds = PlayerItem::kMaxSubtitlePacketSeconds;
constexpr double kPollInterval = 0.01;   // real seconds between looks at the clock while waiting
constexpr double kKeepUpEmptyHold = 1.0;  // host seconds the buffer stays empty before "not keeping up"
constexpr size_t kMaxCuesPerTrack = 20000;
constexpr size_t kMaxPlaylistTextBytes = 4 * 1024 * 1024;
// Packets of every audio stream are kept this long behind the read position, so that a change
// of language or of the audio offset starts the new sound where the listener is without a seek.
constexpr double kAudioHistorySeconds = 4.0;
constexpr size_t kMaxHistoryPackets = 4000;
constexpr size_t kMaxHeldAudioPackets = 64;
// Pictures whose time has passed when they are decoded are dropped unconverted, but never more
// than this many in a row: under a load that makes every picture late, one in so many still shows.
constexpr int kMaxLateInARow = 12;
// How far behind its end the clock must be for a picture to count as late.
constexpr double kLateTolerance = 0.25;

// The rates at which the sound is heard (made faster or slower); at the others it is silent.
bool soundHeardAt(double rate) { return rate >= AudioTempo::kMinTempo && rate <= AudioTempo::kMaxTempo; }

void onMain(std::function<void()> block) { fnd::RunLoop::main().perform(std::move(block), {fnd::kCommonRunLoopModes}); }
}  // namespace

struct Cue {
    uint64_t id;
    double start, end;
    gfx::AttributedString text;
    std::string native;
    SubtitlePicture picture;  // the bitmaps of a picture subtitle (none for text)
};

class SoundDecoder;

struct SeekRequest {
    double target = 0;
    bool exact = false;          // the target is a picture's own time (a step)
    bool landOnPicture = false;  // the clock starts at the first picture kept (a step forward)
    double tolBefore = 0, tolAfter = 0;  // infinity: the nearest key frame
    std::function<void(bool)> completion;
};

// The item's engine: the play clock, the seeks, the published state, the packet queues and the
// picture queue, behind its one mutex. Its thread (run()) owns the parts that do the work, each a
// class below with its own rules: the Demuxer reads the input into the packet queues, the
// PictureDecoder and the SubtitleDecoders decode their queues' packets into the picture queue and
// the cues; the sound's thread (runSound()) owns the SoundDecoder, which decodes the sound's queue
// into the sound stream. The item's methods and the outputs take the mutex from any thread; the
// engine's and the sound's threads let go of it whenever they read, seek, decode or convert, and
// wait on its condition (with a short timeout, as the clock moves without notice).
struct Engine : std::enable_shared_from_this<Engine> {
    std::weak_ptr<PlayerItem> item;
    std::string url;
    std::shared_ptr<Probe> probe;  // the asset's input and decoders, when the asset was loaded
    double timeout = 30;

    mutable std::mutex mutex;
    std::condition_variable cv;
    bool stop = false;

    // Published state (guarded by mutex).
    PlayerItemStatus status = PlayerItemStatus::Unknown;
    fnd::ErrorPtr error;
    AssetInfo info;
    bool isHls = false;
    int selectedAudio = -1;  // the option chosen
    int decodedAudio = -1;   // the stream being decoded (what tracks() reports)
    int selectedLegible = -1;
    std::set<int> disabledTracks;
    int64_t audioFramesDecoded = 0;
    int64_t picturesConverted = 0;
    int64_t picturesLate = 0;  // decoded after their time had passed: not converted
    int lateInARow = 0;

    // The sound: the item's stream on the audio output, the offset (seconds the sound plays
    // after its pictures), the gain and whether the sound is heard (rate 1).
    std::shared_ptr<AudioOutput> output;
    std::shared_ptr<AudioStream> sink;
    double audioOffset = 0;
    bool forceDeinterlacing = false;
    bool audioRestart = false;  // the offset changed: the sound starts again where it is
    bool sinkPlaying = false;
    // The rate the sound is made for (kept while paused) and how: pitch kept or not. A change
    // starts the sound again from the recent packets where the listener is.
    double soundRate = 1;
    bool keepPitch = true;
    bool tempoRestart = false;

    // The clock.
    double baseItem = 0, baseHost = 0, rate = 0;
    double endTime = -1;  // known at the end of the stream

    // Seeking.
    std::optional<SeekRequest> pendingSeek;     // not yet taken by the engine
    std::function<void(bool)> activeCompletion;  // taken, waiting for its first picture
    uint64_t seekGeneration = 0;                 // seeks and steps asked for so far
    bool resolving = false;
    double resolveTarget = 0, resolveDropBefore = 0;
    bool resolveExact = false;
    // The times of the pictures decoded so far (a file's pictures need not be evenly spaced):
    // steps go from one to the next. Each time maps to the time of the picture decoded right
    // after it (-1 while not known): two known pictures are neighbours only when the decoder gave
    // them one after the other, so a step never jumps over pictures nobody decoded (after a seek
    // the pictures before its key frame are missing, not absent).
    std::map<double, double> pictureTimes;
    double previousPicture = -1;  // the last picture the decoder gave since the last seek
    static constexpr size_t kMaxPictureTimes = 100000;
    bool resolveToFrame = false;  // key-frame seek: the clock starts at the first picture

    PictureQueue pictures;  // converted, waiting to be shown
    // The packets read and not yet decoded, one queue per kind of stream: the pictures', the
    // sound's (every audio stream's: the one heard is decoded, the others remembered for a change
    // of language) and the subtitles'. The engine's thread pushes them and pops the pictures' and
    // the subtitles'; the sound's thread pops the sound's.
    PacketQueue videoPackets{kMaxVideoPacketBytes, kMaxVideoPacketSeconds};
    PacketQueue soundPackets{kMaxSoundPacketBytes, kMaxSoundPacketSeconds};
    PacketQueue subtitlePackets{kMaxSubtitlePacketBytes, kMaxSubtitlePacketSeconds};
    // The most the queues held since the item started, in bytes (for the queue levels).
    PlayerItem::PacketQueueLevels packetLevels;
    // Counts the seeks the engine took: sound decoded from packets read before the latest one is
    // never pushed, and the sound's thread starts its decoder afresh when it changes.
    uint64_t serial = 0;
    bool inputEnded = false;    // the input's end was read (since the last seek)
    double soundPacketsEnd = -1;  // the end of the heard stream's packets read (since the last seek)
    bool soundDrained = false;  // ... and the sound has given all it held since
    bool soundStop = false;     // the engine's run has ended: the sound's thread ends
    double lastVideoTime = -1, frameDuration = 0.04;
    double audioEnd = -1;
    bool eof = false, endPosted = false;
    bool hasVideo = false;
    double lastHandedOut = -1;  // the time of the newest picture an output took
    bool keepUpShown = false;  // "playbackLikelyToKeepUp" as last announced
    // Its announcements are numbered when made, so that one posted late (after the lock was let
    // go) never lands after a newer one: the main thread passes over those older than the last.
    uint64_t keepUpMade = 0;
    std::atomic<uint64_t> keepUpDelivered{0};
    double emptySince = NAN;   // host time since which the buffer has been empty

    std::map<int, std::vector<Cue>> cues;
    uint64_t nextCueId = 1;
    std::vector<uint64_t> shownCues;
    bool cuesShownOnce = false;

    std::vector<std::weak_ptr<VideoOutput>> videoOutputs;
    std::vector<std::weak_ptr<LegibleOutput>> legibleOutputs;

    std::shared_ptr<MediaJob> job;  // the engine's run
    // The WebVTT renditions of an HLS master: loaded by a thread of their own when chosen.
    std::vector<SubtitleRendition> renditions;
    std::set<int> renditionsLoaded;
    double originSeconds = 0;
    std::thread subtitleThread;
    std::shared_ptr<std::atomic<bool>> cancel = std::make_shared<std::atomic<bool>>(false);

    double endLocked() const
    {
        double end = info.duration.isNumeric() ? info.duration.seconds() : INFINITY;
        if (endTime >= 0) end = std::min(end, endTime);
        return std::max(0.0, end);
    }
    // While the sound plays, the pictures follow it: the item time of the sample being heard.
    // NaN when the sound does not lead (paused, another rate, no or a switched-off track, the
    // sound ended or fell behind).
    double audioClockLocked(double host) const
    {
        if (resolving || !sink || !sinkPlaying || decodedAudio < 0 || disabledTracks.count(decodedAudio)) return NAN;
        return sink->clock(host);
    }
    double clockLocked(double host) const
    {
        if (resolving) return resolveTarget;
        double t = audioClockLocked(host);
        if (std::isnan(t)) t = baseItem + (host - baseHost) * rate;
        return std::clamp(t, 0.0, endLocked());
    }
    double nowLocked() const { return clockLocked(fnd::Clock::hostTime()); }
    // The engine thread's look at the clock: the null output takes what is due, and the host
    // clock is kept on the sound's, so that it carries on smoothly where the sound stops.
    double tickLocked()
    {
        double host = fnd::Clock::hostTime();
        if (output && output->isNull()) output->pump();
        double a = audioClockLocked(host);
        if (!std::isnan(a)) {
            baseItem = std::clamp(a, 0.0, endLocked());
            baseHost = host;
        }
        return clockLocked(host);
    }
    // The sound continues from the clock's present position (after a seek, a rate change).
    void repositionSinkLocked()
    {
        if (!sink) return;
        double host = fnd::Clock::hostTime();
        sink->reposition(clockLocked(host), host);
    }

    // How much is decoded ahead: nothing to show (empty), as much as the engine reads ahead (a
    // whole queue of pictures, or pictures and the sound's lead: full), or in between.
    enum class Fill { Empty, Between, Full };
    Fill fillLocked(double now) const
    {
        if (eof) return Fill::Full;
        const bool soundAhead = decodedAudio >= 0 && audioEnd >= now + kAudioLead * leadScaleLocked() / 2;
        if (hasVideo) {
            if (pictures.empty()) return Fill::Empty;
            return pictures.full() || soundAhead ? Fill::Full : Fill::Between;
        }
        if (audioEnd < now) return Fill::Empty;
        return soundAhead ? Fill::Full : Fill::Between;
    }
    // "playbackLikelyToKeepUp" with hysteresis: it becomes true once the buffer is full and false
    // only once the buffer has stayed empty for kKeepUpEmptyHold (host clock), so a queue that
    // empties for a moment (a picture taken just before the next is decoded, a quick seek) does
    // not flip it. Announced on the main thread when it changes. Called by the engine, the outputs
    // and the getter, so that a change is seen while the engine waits on the network.
    // The sound is decoded ahead by item seconds; slowed down, those last longer, so it is
    // decoded ahead by less (the stream holds a few seconds at most).
    double leadScaleLocked() const { return std::min(1.0, soundRate); }
    void noteKeepUpLocked()
    {
        if (auto notice = keepUpNoticeLocked()) onMain(std::move(notice));
    }
    // The same, giving the notice to post (empty when nothing changed) instead of posting it.
    std::function<void()> keepUpNoticeLocked()
    {
        bool now = keepUpShown;
        double host = fnd::Clock::hostTime();
        if (status != PlayerItemStatus::ReadyToPlay) {
            now = false;
            emptySince = NAN;
        } else {
            switch (fillLocked(clockLocked(host))) {
            case Fill::Full:
                now = true;
                emptySince = NAN;
                break;
            case Fill::Between: emptySince = NAN; break;
            case Fill::Empty:
                if (std::isnan(emptySince)) emptySince = host;
                if (host - emptySince >= kKeepUpEmptyHold) now = false;
                break;
            }
        }
        if (now == keepUpShown) return {};
        keepUpShown = now;
        return [weak = item, self = weak_from_this(), now, number = ++keepUpMade] {
            auto engine = self.lock();
            if (!engine || number <= engine->keepUpDelivered.load()) return;
            engine->keepUpDelivered = number;
            if (auto it = weak.lock()) it->didChangeValueForKey("playbackLikelyToKeepUp", !now, now);
        };
    }

    // The queued sound is dropped at once; the clock stays where it is until the engine starts
    // the sound again.
    void silenceForRestartLocked()
    {
        if (!sink || resolving) return;
        double host = fnd::Clock::hostTime();
        double t = clockLocked(host);
        baseItem = t;
        baseHost = host;
        sink->reset();
        sink->reposition(t, host);
    }
    // A picture the accurate seek passes over: one that ends before the target (a step's target
    // is a picture's own time, so only earlier pictures go).
    bool beforeTargetLocked(double time, double duration) const
    {
        return resolveExact ? time < resolveDropBefore - 1e-6 : time + duration / 2 < resolveDropBefore;
    }
    void notePacketLevelsLocked()
    {
        packetLevels.videoBytes = std::max(packetLevels.videoBytes, videoPackets.bytes());
        packetLevels.soundBytes = std::max(packetLevels.soundBytes, soundPackets.bytes());
        packetLevels.subtitleBytes = std::max(packetLevels.subtitleBytes, subtitlePackets.bytes());
        packetLevels.videoSeconds = std::max(packetLevels.videoSeconds, videoPackets.span());
        packetLevels.soundSeconds = std::max(packetLevels.soundSeconds, soundPackets.span());
    }

    // The sound is decoded ahead of the listener by the lead (it is heard `audioOffset` after its
    // own time); while a seek resolves it is decoded on.
    bool soundAheadLocked(double now) const
    {
        return !resolving && audioEnd + audioOffset > now + kAudioLead * leadScaleLocked();
    }
    bool packetQueueFullLocked() const { return videoPackets.full() || soundPackets.full() || subtitlePackets.full(); }
    // The sound read so far, decoded or waiting, reaches less than `lead` ahead of the listener.
    // (With no packet waiting, what was made of them: the tempo's filters hold some sound back.)
    bool soundShortLocked(double now, double lead) const
    {
        const double reach = soundPackets.empty() ? audioEnd : std::max(audioEnd, soundPacketsEnd);
        return decodedAudio >= 0 && !resolving && reach + audioOffset < now + lead * leadScaleLocked();
    }
    // Whether the demuxer reads on. Never while a queue is at its bound; else when the pictures'
    // decoder has room and no packet (it decodes what waits before anything more is read, so that
    // a read that waits on the network seldom holds up pictures that could be shown), or when the
    // sound read so far reaches too little ahead: the pictures' packets then wait in their queue,
    // however far the sound lies from them.
    bool wantsPacketsLocked(bool video, double now) const
    {
        if (packetQueueFullLocked()) return false;
        if (video && videoPackets.empty() && !pictures.full()) return true;
        return soundShortLocked(now, video && pictures.full() ? kAudioMinLead : kAudioLead);
    }
    void run();
    void runSound(SoundDecoder& sound, bool video);
    void loadRenditions(Input& fetcher);
    // Keeps a cue unless the very same one (times and text) is kept already: a cue repeated in
    // the next segment, or read again after a seek. Cues that only share their start are all kept.
    void addCueLocked(int track, double start, double end, gfx::AttributedString text, std::string native,
                      SubtitlePicture picture = {})
    {
        auto& list = cues[track];
        if (list.size() >= kMaxCuesPerTrack) return;
        // (A picture cue's end may have been cut by the page after it: it is the same by its start and bitmaps.)
        for (const auto& c : list)
            if (std::abs(c.start - start) < 1e-3 && (std::abs(c.end - end) < 1e-3 || !picture.empty()) &&
                c.native == native)
                return;
        list.push_back({nextCueId++, start, end, std::move(text), std::move(native), std::move(picture)});
    }
    // A picture cue, within the track's memory for pictures: the earliest kept ones go to make room.
    void addPictureCueLocked(int track, double start, double end, SubtitlePicture picture)
    {
        auto& list = cues[track];
        std::vector<size_t> kept;
        for (const auto& c : list)
            if (!c.picture.empty()) kept.push_back(c.picture.bytes());
        size_t drop = detail::subtitlePicturesToDrop(kept, picture.bytes(), kMaxSubtitlePictureBytesPerTrack);
        for (auto c = list.begin(); c != list.end() && drop > 0;)
            if (!c->picture.empty()) {
                c = list.erase(c);
                --drop;
            } else {
                ++c;
            }
        std::string key = detail::subtitlePictureKey(picture);
        addCueLocked(track, start, end, {}, std::move(key), std::move(picture));
    }
    // A picture subtitle without a stated end lasts until the track's next subtitle, shown or empty.
    void endOpenPicturesLocked(int track, double at)
    {
        for (auto& c : cues[track])
            if (!c.picture.empty() && c.start < at && at < c.end) c.end = at;
    }
    void fail(fnd::ErrorPtr e);
    void finishSeek(std::function<void(bool)> completion, bool finished)
    {
        if (completion) onMain([completion, finished] { completion(finished); });
    }
    void pushFrame(double time, PixelBufferPtr buffer, std::unique_lock<std::mutex>& lock);
    void updateCuesLocked(double now);
    void flushOutputsLocked();
};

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

// The sound of the item: one audio stream's decoder, converter and tempo filters, from its packets
// to the item's stream on the audio output. It keeps the recent packets of every audio stream, so
// that a new language, offset or rate starts again where the listener is without a seek.
//
// Threads: the sound's thread (Engine::runSound) alone calls every method, never holding the
// engine's mutex; the methods take that mutex themselves for the engine's shared state (the
// offset, the rate, how far the sound reaches, the tracks switched off, the sound stream's
// producer side), and push nothing decoded from packets read before the latest seek (serial()).
// The device's side of the stream is reached only through the stream's lock-free ring.
class SoundDecoder {
public:
    // `seconds` maps a stream time stamp to item seconds.
    using Seconds = std::function<double(int64_t, AVRational)>;
    SoundDecoder(Engine& engine, AVFormatContext* ctx, int stream, AVCodecContext* decoder, Seconds seconds)
        : e_(engine),
          stream_(stream),
          decoder_(decoder),
          seconds_(std::move(seconds)),
          format_(engine.sink ? engine.sink->format() : AudioFormat{}),
          tempo_(format_),
          frame_(av_frame_alloc())
    {
        // The streams as opened: the engine's thread reads on meanwhile, which may add streams.
        for (unsigned i = 0; i < ctx->nb_streams; ++i) {
            streams_.push_back(ctx->streams[i]);
            audio_.push_back(isDecodableAudio(ctx, int(i)));
        }
    }
    ~SoundDecoder()
    {
        clearHistory();
        swr_free(&swr_);
        av_channel_layout_uninit(&swrLayout_);
        avcodec_free_context(&decoder_);
        av_frame_free(&frame_);
    }
    SoundDecoder(const SoundDecoder&) = delete;
    SoundDecoder& operator=(const SoundDecoder&) = delete;

    // The stream decoded (-1: none).
    int stream() const { return stream_; }
    bool isAudio(int index) const { return index >= 0 && size_t(index) < audio_.size() && audio_[size_t(index)]; }
    // The engine's seek count the packets decoded now were read under.
    uint64_t serial() const { return serial_; }

    // A packet of an audio stream: remembered, and the decoded stream's decoded.
    void take(AVPacket* pkt);
    // The input's end: whatever the decoder and the filters hold back.
    void drainAtEnd();
    // The engine sought (to its seek count `serial`): nothing decoded or remembered so far carries on.
    void flushForSeek(uint64_t serial);
    // Starts the sound again with stream `next` (the same or another language): false when its
    // decoder does not open. `changed` tells whether the stream changed.
    bool restartWith(int next, bool& changed);
    // Decodes the remembered packets of the stream from shortly before item time `now` (heard
    // `offset` later).
    void replayFrom(double now, double offset);

private:
    bool ensureOpen();
    void drain();
    void toSink(AVFrame* f, double t, double offset);
    void toStream(const int16_t* samples, size_t frames, double at);
    void remember(const AVPacket* p);
    void clearHistory()
    {
        for (auto& [i, list] : history_)
            for (auto* p : list) av_packet_free(&p);
        history_.clear();
    }
    void resetConverter()
    {
        swr_free(&swr_);
        tempoFresh_ = false;
        next_ = NAN;
    }

    Engine& e_;
    std::vector<AVStream*> streams_;
    std::vector<bool> audio_;
    int stream_;
    AVCodecContext* decoder_;
    const Seconds seconds_;
    const AudioFormat format_;
    std::map<int, std::deque<AVPacket*>> history_;
    uint64_t serial_ = 0;
    bool skipped_ = false;  // packets of the track switched off were passed over
    SwrContext* swr_ = nullptr;
    AVChannelLayout swrLayout_{};
    int swrRate_ = 0, swrFormat_ = -1, swrSkip_ = 0;
    std::vector<int16_t> pcm_;
    // The sound at another rate than 1 (made afresh at every new start of the sound).
    AudioTempo tempo_;
    double tempoRate_ = 1;
    bool tempoPitch_ = true, tempoFresh_ = false;
    // What comes out of the tempo's filters (which hold some sound back) is how far the sound
    // reaches.
    double tempoOffset_ = 0;
    double next_ = NAN;  // the time the next decoded sound follows on at
    AVFrame* frame_;
};

// Sound made before a new rate or offset asked for it to start again is not pushed: the start
// again makes it anew (checked and pushed under the engine's lock, which the change takes).
void SoundDecoder::toStream(const int16_t* samples, size_t frames, double at)
{
    std::lock_guard g(e_.mutex);
    if (e_.serial != serial_ || e_.audioRestart || e_.tempoRestart || e_.soundRate != tempoRate_) return;
    e_.sink->push(samples, frames, at);
    e_.audioEnd = std::max(e_.audioEnd, at - tempoOffset_ + double(frames) * tempoRate_ / format_.sampleRate);
}

// Decoded sound becomes the output's format (rate, channels: a down-mix where it has fewer)
// and goes to the item's stream at its time plus the offset.
void SoundDecoder::toSink(AVFrame* f, double t, double offset)
{
    auto& sink = e_.sink;
    if (!sink || f->nb_samples <= 0 || f->sample_rate <= 0) return;
    AVChannelLayout in{};
    if (f->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || f->ch_layout.nb_channels <= 0)
        av_channel_layout_default(&in, std::max(1, f->ch_layout.nb_channels));
    else if (av_channel_layout_copy(&in, &f->ch_layout) < 0)
        return;
    if (!swr_ || swrRate_ != f->sample_rate || swrFormat_ != f->format || av_channel_layout_compare(&swrLayout_, &in) != 0) {
        swr_free(&swr_);
        AVChannelLayout out{};
        av_channel_layout_default(&out, format_.channels);
        if (swr_alloc_set_opts2(&swr_, &out, AV_SAMPLE_FMT_S16, format_.sampleRate, &in, AVSampleFormat(f->format),
                                f->sample_rate, 0, nullptr) < 0 ||
            swr_init(swr_) < 0)
            swr_free(&swr_);
        av_channel_layout_uninit(&out);
        av_channel_layout_uninit(&swrLayout_);
        av_channel_layout_copy(&swrLayout_, &in);
        swrRate_ = f->sample_rate;
        swrFormat_ = f->format;
        // A converter started within the stream starts on an input sample that falls on an
        // output sample, as it would have had it run from the start: otherwise the output is
        // a fraction of a sample away from what the same stream gives played from the start.
        int64_t g = std::gcd(int64_t(f->sample_rate), int64_t(format_.sampleRate));
        int64_t step = int64_t(f->sample_rate) / g;
        int64_t first = std::llround(t * f->sample_rate);
        swrSkip_ = int((step - ((first % step) + step) % step) % step);
    }
    av_channel_layout_uninit(&in);
    if (!swr_) return;
    int skip = std::min(swrSkip_, f->nb_samples);
    swrSkip_ -= skip;
    int count = f->nb_samples - skip;
    if (count <= 0) return;
    const uint8_t* planes[AV_NUM_DATA_POINTERS] = {};
    {
        const int bps = av_get_bytes_per_sample(AVSampleFormat(f->format));
        const bool planar = av_sample_fmt_is_planar(AVSampleFormat(f->format));
        const int nbPlanes = planar ? f->ch_layout.nb_channels : 1;
        if (nbPlanes > AV_NUM_DATA_POINTERS) return;
        const size_t advance = size_t(skip) * size_t(bps) * size_t(planar ? 1 : f->ch_layout.nb_channels);
        for (int p = 0; p < nbPlanes; ++p) planes[p] = f->extended_data[p] + advance;
    }
    t += double(skip) / f->sample_rate;
    int capacity = swr_get_out_samples(swr_, count);
    if (capacity <= 0) return;
    pcm_.resize(size_t(capacity) * size_t(format_.channels));
    uint8_t* out[1] = {reinterpret_cast<uint8_t*>(pcm_.data())};
    int n = swr_convert(swr_, out, capacity, planes, count);
    if (n <= 0) return;
    // The converter holds some input back: what comes out ends that much before the input.
    double inEnd = t + double(count) / f->sample_rate;
    double start = inEnd - double(swr_get_delay(swr_, format_.sampleRate) + n) / format_.sampleRate;
    double rate;
    bool pitch;
    {
        std::lock_guard g(e_.mutex);
        if (e_.serial != serial_ || e_.audioRestart || e_.tempoRestart) return;
        rate = e_.soundRate;
        pitch = e_.keepPitch;
        if (rate == 1.0) {
            sink->push(pcm_.data(), size_t(n), start + offset);
            return;
        }
    }
    if (!tempoFresh_ || rate != tempoRate_ || pitch != tempoPitch_ || !tempo_.isOpen()) {
        tempo_.reset(rate, pitch);
        tempoRate_ = rate;
        tempoPitch_ = pitch;
        tempoFresh_ = true;
    }
    tempoOffset_ = offset;
    tempo_.feed(pcm_.data(), size_t(n), start + offset,
                [this](const int16_t* samples, size_t frames, double at) { toStream(samples, frames, at); });
}

void SoundDecoder::drain()
{
    double offset;
    {
        std::lock_guard lock(e_.mutex);
        offset = e_.audioOffset;
    }
    while (avcodec_receive_frame(decoder_, frame_) >= 0) {
        {
            std::lock_guard lock(e_.mutex);
            ++e_.audioFramesDecoded;
        }
        double t = NAN;
        if (frame_->best_effort_timestamp != AV_NOPTS_VALUE) t = seconds_(frame_->best_effort_timestamp, streams_[stream_]->time_base);
        else t = next_;
        if (!std::isnan(t) && frame_->sample_rate > 0) {
            next_ = t + double(frame_->nb_samples) / frame_->sample_rate;
            {
                std::lock_guard lock(e_.mutex);
                if (e_.serial != serial_) {
                    av_frame_unref(frame_);
                    continue;
                }
                if (e_.soundRate == 1.0 || !e_.sink) e_.audioEnd = std::max(e_.audioEnd, next_);
                e_.noteKeepUpLocked();
            }
            toSink(frame_, t, offset);
        }
        av_frame_unref(frame_);
    }
}

// The decoder, opened when first needed (after the first picture). One that does not open leaves
// the item without sound, as when it failed before the item was ready: the tracks tell so.
bool SoundDecoder::ensureOpen()
{
    if (decoder_ || stream_ < 0) return decoder_ != nullptr;
    decoder_ = openAudioDecoder(streams_[stream_]);
    if (decoder_) return true;
    {
        std::lock_guard g(e_.mutex);
        if (e_.decodedAudio == stream_) e_.decodedAudio = -1;
        if (e_.selectedAudio == stream_) e_.selectedAudio = -1;
    }
    stream_ = -1;
    onMain([weak = e_.item] {
        if (auto it = weak.lock()) it->didChangeValueForKey("tracks", std::vector<PlayerItemTrack>{}, it->tracks());
    });
    return false;
}

void SoundDecoder::remember(const AVPacket* p)
{
    if (p->pts == AV_NOPTS_VALUE || !isAudio(p->stream_index)) return;
    auto& list = history_[p->stream_index];
    if (AVPacket* copy = av_packet_clone(p)) list.push_back(copy);
    AVRational tb = streams_[p->stream_index]->time_base;
    while (list.size() > kMaxHistoryPackets ||
           (list.size() > 1 && av_q2d(tb) * double(list.back()->pts - list.front()->pts) > kAudioHistorySeconds)) {
        av_packet_free(&list.front());
        list.pop_front();
    }
}

void SoundDecoder::take(AVPacket* pkt)
{
    remember(pkt);
    if (pkt->stream_index != stream_) return;
    bool enabled;
    {
        std::lock_guard g(e_.mutex);
        enabled = !e_.disabledTracks.count(stream_);
        if (!enabled && pkt->pts != AV_NOPTS_VALUE && e_.serial == serial_) {
            // A disabled track is not decoded and the sink gets nothing from it; its
            // packets still tell how far the sound would reach, so timing stays as it was.
            AVRational tb = streams_[stream_]->time_base;
            double end = seconds_(pkt->pts, tb) + (pkt->duration > 0 ? av_q2d(tb) * double(pkt->duration) : 0);
            e_.audioEnd = std::max(e_.audioEnd, end);
            e_.noteKeepUpLocked();
        }
    }
    if (enabled) {
        if (ensureOpen()) {
            if (skipped_) avcodec_flush_buffers(decoder_);
            skipped_ = false;
            avcodec_send_packet(decoder_, pkt);
            drain();
        }
    } else {
        skipped_ = true;
    }
}

void SoundDecoder::drainAtEnd()
{
    if (!decoder_) return;
    avcodec_send_packet(decoder_, nullptr);
    drain();
    if (tempoFresh_ && e_.sink)
        tempo_.drain([this](const int16_t* samples, size_t frames, double at) { toStream(samples, frames, at); });
}

void SoundDecoder::flushForSeek(uint64_t serial)
{
    serial_ = serial;
    if (decoder_) avcodec_flush_buffers(decoder_);
    resetConverter();
    clearHistory();
}

bool SoundDecoder::restartWith(int next, bool& changed)
{
    AVCodecContext* decoder = next == stream_ && decoder_ ? decoder_ : openAudioDecoder(streams_[next]);
    if (!decoder) return false;
    changed = next != stream_;
    if (changed) avcodec_free_context(&decoder_);
    else avcodec_flush_buffers(decoder);
    decoder_ = decoder;
    stream_ = next;
    resetConverter();
    return true;
}

void SoundDecoder::replayFrom(double now, double offset)
{
    AVRational tb = streams_[stream_]->time_base;
    // From a little earlier, so that the decoder has settled by the listener's time.
    for (AVPacket* p : history_[stream_]) {
        if (seconds_(p->pts, tb) + offset + av_q2d(tb) * double(p->duration) < now - 0.3) continue;
        if (avcodec_send_packet(decoder_, p) >= 0) drain();
    }
}

// The pictures of the item: the video stream's decoder, from its packets to the engine's picture
// queue. A picture before an accurate seek's target, or whose time passed long ago while playing,
// is dropped unconverted; every picture's time is noted for the steps.
//
// Threads: the engine's thread alone makes it and calls every method: send() and flush() without
// the engine's mutex, drain() with it held (through the lock it is given, let go of around the
// decoding and the conversion, so that the outputs take pictures meanwhile). It never waits for
// room in the picture queue: drain() returns, and the engine reads on meanwhile.
class PictureDecoder {
public:
    using Seconds = std::function<double(int64_t, AVRational)>;
    PictureDecoder(Engine& engine, AVFormatContext* ctx, int stream, std::unique_ptr<VideoDecoder> decoder, Seconds seconds)
        : e_(engine), ctx_(ctx), stream_(stream), decoder_(std::move(decoder)), seconds_(std::move(seconds))
    {
    }
    bool isOpen() const { return decoder_ != nullptr; }
    // 0 or an AVERROR; nullptr drains.
    int send(const AVPacket* packet) { return decoder_->send(packet); }
    void flush()
    {
        if (decoder_) decoder_->flush();
    }
    // Takes the pictures the decoder has while the picture queue has room: the status that ended
    // it (AVERROR(EAGAIN): it wants a packet; AVERROR_EOF: it gave its last picture; 0: the queue
    // is full, or a stop or a seek was asked for).
    int drain(std::unique_lock<std::mutex>& lock);

private:
    Engine& e_;
    AVFormatContext* const ctx_;
    const int stream_;
    std::unique_ptr<VideoDecoder> decoder_;
    const Seconds seconds_;
};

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

// The item's input as packets: read one at a time in the file's order, and sought. It tells how
// far the packets read so far reach, and maps their time stamps to item time.
//
// Threads: the engine's thread alone, never holding the engine's mutex (reading and seeking wait
// on the network; the item's invalidation cancels them through the input).
class Demuxer {
public:
    explicit Demuxer(Input& input) : input_(input), ctx_(input.ctx()), origin_(input.origin()) {}

    AVFormatContext* ctx() const { return ctx_; }
    double seconds(int64_t pts, AVRational tb) const
    {
        return double(av_rescale_q(pts, tb, AVRational{1, AV_TIME_BASE}) - origin_) / AV_TIME_BASE;
    }
    // The end of the furthest packet read, of any stream (-1: none yet).
    double readEnd() const { return readEnd_; }

    enum class Read { Packet, End, Failed };
    // The next packet into `pkt`; Failed with `failure` set when the input failed, timed out or
    // ended early.
    Read read(AVPacket* pkt, fnd::ErrorPtr& failure)
    {
        input_.arm();
        int r = av_read_frame(ctx_, pkt);
        if (input_.hasHookFailure() || input_.hasTimedOut()) {
            failure = input_.failure(r, kMediaErrorCannotOpen, "Reading failed");
            av_packet_unref(pkt);
            return Read::Failed;
        }
        if (r == AVERROR_EOF || (r < 0 && ctx_->pb && avio_feof(ctx_->pb) && r != AVERROR_EXIT)) {
            if (r != AVERROR_EOF && r < 0) {
                failure = input_.failure(r, kMediaErrorTruncated, "The media ends early");
                return Read::Failed;
            }
            return Read::End;
        }
        if (r < 0) {
            failure = input_.failure(r, kMediaErrorDecodeFailed, "Reading failed");
            return Read::Failed;
        }
        if (pkt->pts != AV_NOPTS_VALUE && unsigned(pkt->stream_index) < ctx_->nb_streams) {
            AVRational tb = ctx_->streams[pkt->stream_index]->time_base;
            readEnd_ = std::max(readEnd_, seconds(pkt->pts, tb) + (pkt->duration > 0 ? av_q2d(tb) * double(pkt->duration) : 0));
        }
        return Read::Packet;
    }
    // Key-frame seeks (`nearest`) take the nearest key frame; the others start at a key frame at
    // or before the target, to decode on to it. False with `failure` set when the stream's own
    // hook failed.
    bool seek(double target, bool nearest, fnd::ErrorPtr& failure)
    {
        const int64_t ts = origin_ + int64_t(target * AV_TIME_BASE);
        const int64_t minTs = INT64_MIN;
        const int64_t maxTs = nearest ? INT64_MAX : ts;
        input_.arm();
        int r = avformat_seek_file(ctx_, -1, minTs, ts, maxTs, 0);
        if (r < 0) r = avformat_seek_file(ctx_, -1, INT64_MIN, ts, INT64_MAX, 0);
        if (r < 0 && input_.hasHookFailure()) {
            failure = input_.failure(r, kMediaErrorCannotOpen, "Seeking failed");
            return false;
        }
        return true;
    }

private:
    Input& input_;
    AVFormatContext* const ctx_;
    const int64_t origin_;
    double readEnd_ = -1;
};

// The text and picture subtitles muxed with the item: their decoders, from packets to the
// engine's cues.
//
// Threads: the engine's thread alone, without the engine's mutex (taken to add the cues).
class SubtitleDecoders {
public:
    using Seconds = std::function<double(int64_t, AVRational)>;
    SubtitleDecoders(Engine& engine, AVFormatContext* ctx, std::map<int, AVCodecContext*> decoders, Seconds seconds)
        : e_(engine), ctx_(ctx), decoders_(std::move(decoders)), seconds_(std::move(seconds))
    {
    }
    ~SubtitleDecoders()
    {
        for (auto& [i, c] : decoders_) avcodec_free_context(&c);
    }
    SubtitleDecoders(const SubtitleDecoders&) = delete;
    SubtitleDecoders& operator=(const SubtitleDecoders&) = delete;

    bool decodes(int stream) const { return decoders_.count(stream) != 0; }
    // Decodes a packet of a subtitle stream into cues; false when its stream has no decoder.
    bool take(AVPacket* pkt);

private:
    Engine& e_;
    AVFormatContext* const ctx_;
    std::map<int, AVCodecContext*> decoders_;
    const Seconds seconds_;
};

bool SubtitleDecoders::take(AVPacket* pkt)
{
    auto it = decoders_.find(pkt->stream_index);
    if (it == decoders_.end()) return false;
    AVSubtitle sub;
    int got = 0;
    AVRational tb = ctx_->streams[pkt->stream_index]->time_base;
    double start = pkt->pts != AV_NOPTS_VALUE ? seconds_(pkt->pts, tb) : 0;
    double length = pkt->duration > 0 ? double(av_rescale_q(pkt->duration, tb, AVRational{1, AV_TIME_BASE})) / AV_TIME_BASE : 0;
    int track = pkt->stream_index;
    if (avcodec_decode_subtitle2(it->second, &sub, &got, pkt) >= 0 && got) {
        gfx::AttributedString text;
        std::string native;
        for (unsigned i = 0; i < sub.num_rects; ++i) {
            if (!sub.rects[i]->ass) continue;
            auto part = attributedStringFromAssEvent(sub.rects[i]->ass);
            if (part.empty()) continue;
            if (!text.empty()) text.append("\n");
            text.append(part);
            native += sub.rects[i]->ass;
        }
        double s0 = start + sub.start_display_time / 1000.0;
        double e0 = sub.end_display_time > sub.start_display_time && sub.end_display_time != UINT32_MAX
                        ? start + sub.end_display_time / 1000.0
                        : start + length;
        if (e0 <= s0) e0 = s0 + 5;
        SubtitlePicture picture = detail::subtitlePictureOf(sub, *it->second, *ctx_);
        avsubtitle_free(&sub);
        std::lock_guard g(e_.mutex);
        const AVCodecDescriptor* d = avcodec_descriptor_get(it->second->codec_id);
        if (d && (d->props & AV_CODEC_PROP_BITMAP_SUB)) e_.endOpenPicturesLocked(track, s0);
        if (!picture.empty())
            e_.addPictureCueLocked(track, s0, e0, std::move(picture));
        else if (!text.empty())
            e_.addCueLocked(track, s0, e0, std::move(text), std::move(native));
    }
    return true;
}

void Engine::run()
{
    fnd::ErrorPtr openError;
    // The item's invalidation cancels the open and every later read.
    std::unique_ptr<Input> input;
    std::unique_ptr<StreamDecoders> decoders;
    if (probe) {
        input = std::move(probe->input);
        decoders = std::move(probe->decoders);
        probe.reset();
    }
    if (input) {
        input->rebind(cancel, timeout);
    } else {
        decoders.reset();
        input = Input::open(url, timeout, cancel, openError);
    }
    if (!input) {
        if (cancel->load()) return;
        fail(openError);
        return;
    }
    AVFormatContext* ctx = input->ctx();
    AssetInfo described = input->describe();
    if (!decoders) decoders = openStreamDecoders(ctx);
    int video = decoders->video;
    const int audio = decoders->audio;
    AVCodecContext* adec = std::exchange(decoders->audioDecoder, nullptr);
    Demuxer demuxer(*input);
    auto seconds = [&demuxer](int64_t pts, AVRational tb) { return demuxer.seconds(pts, tb); };
    SoundDecoder sound(*this, ctx, audio, adec, seconds);
    PictureDecoder pictureDecoder(*this, ctx, video, std::move(decoders->videoDecoder), seconds);
    SubtitleDecoders subtitles(*this, ctx, std::move(decoders->subtitleDecoders), seconds);
    decoders.reset();
    auto cleanup = [&] {
        std::lock_guard lock(mutex);
        videoPackets.clear();
        soundPackets.clear();
        subtitlePackets.clear();
    };
    if (video < 0 && audio < 0) {
        cleanup();
        fail(mediaError(kMediaErrorNoPlayableStreams, "The media has no stream that can be played."));
        return;
    }
    {
        std::lock_guard lock(mutex);
        info = described;
        renditions = input->subtitleRenditions();
        originSeconds = double(input->origin()) / AV_TIME_BASE;
        if (!renditions.empty() && !stop) {
            auto self = shared_from_this();
            std::shared_ptr<Input> fetcher = input->companion(cancel, timeout);
            if (fetcher) subtitleThread = std::thread([self, fetcher] {
                try {
                    self->loadRenditions(*fetcher);
                } catch (const std::exception&) {
                    // The subtitles stay as far as they came; the item plays on.
                }
            });
        }
        isHls = std::string(ctx->iformat->name) == "hls";
        selectedAudio = audio;
        decodedAudio = audio;
        hasVideo = video >= 0;
        status = PlayerItemStatus::ReadyToPlay;
        baseHost = fnd::Clock::hostTime();
        if (sink) sink->reposition(baseItem, baseHost);
    }
    onMain([weak = item] {
        auto it = weak.lock();
        if (!it) return;
        it->didChangeValueForKey("status", int(PlayerItemStatus::Unknown), int(PlayerItemStatus::ReadyToPlay));
        // What opening told becomes visible with the status.
        it->didChangeValueForKey("presentationSize", gfx::Size{}, it->presentationSize());
        it->didChangeValueForKey("tracks", std::vector<PlayerItemTrack>{}, it->tracks());
    });

    // The sound is decoded on a thread of its own from its packet queue, so that a slow picture
    // never holds it up; it ends with this run. With pictures, the thread starts once its packets
    // would no longer be held (the first picture is out, the held packets reached their bound or
    // the input ended): starting a thread takes a while on a busy machine, and the first picture
    // waited for it.
    const bool withSound = audio >= 0;
    std::thread soundThread;
    {
        std::lock_guard lock(mutex);
        soundStop = false;
        soundDrained = !withSound;
    }
    auto startSound = [&] {
        soundThread = std::thread([this, &sound, video] {
            try {
                runSound(sound, video >= 0);
            } catch (const std::exception& e) {
                fail(mediaError(kMediaErrorDecodeFailed, std::string("Playback failed: ") + e.what()));
            }
        });
    };
    // Whether the sound's thread would hold its packets (as runSound() does); under the lock.
    auto soundHeldLocked = [&] {
        return video >= 0 && lastVideoTime < 0 && !inputEnded && soundPackets.size() < kMaxHeldAudioPackets;
    };
    // Ended before the input closes (and, whatever ends the run, before the decoder goes).
    struct SoundThreadEnd {
        Engine& e;
        std::thread& thread;
        void end()
        {
            if (!thread.joinable()) return;
            {
                std::lock_guard lock(e.mutex);
                e.soundStop = true;
            }
            e.cv.notify_all();
            thread.join();
        }
        ~SoundThreadEnd() { end(); }
    } soundThreadEnd{*this, soundThread};

    AVPacket* pkt = av_packet_alloc();
    fnd::ErrorPtr failure;
    const bool durationStated = input->durationStated();
    bool videoFlushed = false, videoDone = video < 0 || !pictureDecoder.isOpen();

    while (true) {
        std::unique_lock lock(mutex);
        if (stop) break;
        if (withSound && !soundThread.joinable() && !soundHeldLocked()) {
            lock.unlock();
            startSound();
            continue;
        }
        if (pendingSeek) {
            SeekRequest rq = std::move(*pendingSeek);
            pendingSeek.reset();
            auto old = std::move(activeCompletion);
            activeCompletion = nullptr;
            finishSeek(std::move(old), false);
            bool toFrame = std::isinf(rq.tolBefore);
            pictures.clear();
            flushOutputsLocked();
            if (sink) sink->reset();
            eof = false;
            endPosted = false;
            endTime = -1;
            audioEnd = -1;
            lastVideoTime = -1;
            lastHandedOut = -1;
            previousPicture = -1;
            // Nothing read before the seek is decoded after it; the sound's thread starts its
            // decoder afresh at the new count.
            videoPackets.clear();
            soundPackets.clear();
            subtitlePackets.clear();
            ++serial;
            inputEnded = false;
            soundPacketsEnd = -1;
            soundDrained = !withSound;
            videoFlushed = false;
            videoDone = video < 0 || !pictureDecoder.isOpen();
            // The clock reads the target from here on: while the file seeks unlocked, a reader
            // (the current time, a step) must not see the old position with the pictures gone.
            resolveTarget = std::max(0.0, rq.target);
            resolveDropBefore = toFrame ? -INFINITY : resolveTarget - rq.tolBefore;
            resolveExact = rq.exact && !toFrame;
            resolveToFrame = toFrame || rq.landOnPicture;
            resolving = true;
            noteKeepUpLocked();
            lock.unlock();
            cv.notify_all();
            fnd::ErrorPtr seekFailure;
            const bool sought = demuxer.seek(rq.target, toFrame, seekFailure);
            pictureDecoder.flush();
            lock.lock();
            if (!sought) {
                failure = seekFailure;
                break;
            }
            activeCompletion = std::move(rq.completion);
            if (video < 0) {
                // Without pictures the clock moves to the target at once.
                resolving = false;
                baseItem = resolveTarget;
                baseHost = fnd::Clock::hostTime();
                if (sink) sink->reposition(baseItem, baseHost);
                finishSeek(std::move(activeCompletion), true);
                activeCompletion = nullptr;
            }
            continue;
        }
        double now = tickLocked();
        noteKeepUpLocked();
        pictures.dropDue(now);
        updateCuesLocked(now);
        if (eof) {
            double end = std::max(lastVideoTime + (lastVideoTime >= 0 ? frameDuration : 0), audioEnd);
            if (endTime < 0) {
                endTime = std::max(0.0, end);
                if (info.duration.isNumeric()) endTime = std::min(endTime, info.duration.seconds());
            }
            if (resolving) {
                resolving = false;
                baseItem = std::min(resolveTarget, endTime);
                baseHost = fnd::Clock::hostTime();
                if (sink) sink->reposition(baseItem, baseHost);
                finishSeek(std::move(activeCompletion), true);
                activeCompletion = nullptr;
            }
            if (!endPosted && rate > 0 && nowLocked() >= endTime - 1e-6) {
                endPosted = true;
                onMain([weak = item] {
                    if (auto it = weak.lock())
                        fnd::NotificationCenter::defaultCenter().post(kPlayerItemDidPlayToEndTimeNotification, it);
                });
            }
            cv.wait_for(lock, std::chrono::duration<double>(kPollInterval));
            continue;
        }
        // The subtitles read are decoded at once (their cues are kept ahead of their time).
        if (AVPacket* next = subtitlePackets.pop()) {
            lock.unlock();
            subtitles.take(next);
            av_packet_free(&next);
            continue;
        }
        // A sound running short is read for before any picture is decoded: pictures slower to
        // decode than they play (dropped late then) must not hold up the reading of the sound.
        // Not before the first picture: the sound's thread holds its packets until then, and
        // reading half a second of sound first only keeps the picture waiting.
        const bool soundFirst = lastVideoTime >= 0 && !inputEnded && !packetQueueFullLocked() &&
                                soundShortLocked(now, kAudioMinLead);
        // The pictures, while their queue has room: what the decoder has, then the next packet.
        if (!videoDone && !pictures.full() && !soundFirst) {
            const int st = pictureDecoder.drain(lock);
            if (st == AVERROR_EOF) {
                videoDone = true;
                continue;
            }
            if (st == AVERROR(ENOMEM)) {
                failure = mediaError(kMediaErrorDecodeFailed, "The video could not be decoded (" + avErrorText(st) + ").");
                break;
            }
            if (stop || pendingSeek) continue;
            if (!pictures.full()) {
                if (AVPacket* next = videoPackets.pop()) {
                    lock.unlock();
                    const int sent = pictureDecoder.send(next);
                    av_packet_free(&next);
                    if (sent < 0 && sent != AVERROR(EAGAIN) && sent != AVERROR_INVALIDDATA) {
                        lock.lock();
                        failure = mediaError(kMediaErrorDecodeFailed, "The video could not be decoded (" + avErrorText(sent) + ").");
                        break;
                    }
                    continue;
                }
                if (inputEnded && !videoFlushed) {
                    videoFlushed = true;
                    lock.unlock();
                    pictureDecoder.send(nullptr);
                    continue;
                }
                if (inputEnded) videoDone = true;  // a decoder that gives no end after its flush
            }
        }
        if (inputEnded) {
            // Every queue drained and every decoder emptied: the sound has all there is (its
            // running out is its end), and the end of the item is known.
            if (videoDone && soundDrained && videoPackets.empty() && subtitlePackets.empty()) {
                eof = true;
                noteKeepUpLocked();
                continue;
            }
            cv.wait_for(lock, std::chrono::duration<double>(kPollInterval));
            continue;
        }
        if (!wantsPacketsLocked(!videoDone, now)) {
            cv.wait_for(lock, std::chrono::duration<double>(kPollInterval));
            continue;
        }
        lock.unlock();

        const Demuxer::Read read = demuxer.read(pkt, failure);
        if (read == Demuxer::Read::Failed) {
            lock.lock();
            break;
        }
        if (read == Demuxer::Read::End) {
            lock.lock();
            // Ending before the duration means the input stopped early only where the container
            // states its duration: an estimate (from a transport stream's rate or time stamps)
            // may reach past every stream that is played. A playlist's durations are only what
            // its writer said of each segment (a converting server says what it means to make);
            // a segment that did not come whole has failed the item already, so the playlist's
            // end is the media's real end.
            double reached = std::max({lastVideoTime + frameDuration, audioEnd, demuxer.readEnd()});
            if (durationStated && !isHls && info.duration.isNumeric() && reached + 1.0 < info.duration.seconds()) {
                failure = mediaError(kMediaErrorTruncated, "The media ends before its stated duration.");
                break;
            }
            inputEnded = true;
            lock.unlock();
            cv.notify_all();
            continue;
        }
        // Into its stream's queue, stamped with its item time (in decoding order where known).
        const int index = pkt->stream_index;
        PacketQueue* queue = nullptr;
        if (index == video) queue = pictureDecoder.isOpen() ? &videoPackets : nullptr;
        else if (withSound && sound.isAudio(index)) queue = &soundPackets;
        else if (subtitles.decodes(index)) queue = &subtitlePackets;
        if (!queue) {
            av_packet_unref(pkt);
            continue;
        }
        const int64_t at = pkt->dts != AV_NOPTS_VALUE ? pkt->dts : pkt->pts;
        const double t = at != AV_NOPTS_VALUE ? seconds(at, ctx->streams[index]->time_base) : demuxer.readEnd();
        lock.lock();
        if (index == decodedAudio && pkt->pts != AV_NOPTS_VALUE) {
            const AVRational tb = ctx->streams[index]->time_base;
            soundPacketsEnd = std::max(soundPacketsEnd, seconds(pkt->pts, tb) + (pkt->duration > 0 ? av_q2d(tb) * double(pkt->duration) : 0));
        }
        const bool kept = queue->push(pkt, t);
        notePacketLevelsLocked();
        lock.unlock();
        av_packet_unref(pkt);
        if (!kept) {
            lock.lock();
            failure = mediaError(kMediaErrorDecodeFailed, "The media could not be read (out of memory).");
            break;
        }
        if (queue == &soundPackets) cv.notify_all();
    }
    av_packet_free(&pkt);
    soundThreadEnd.end();
    cleanup();
    input.reset();
    if (failure && !cancel->load()) fail(failure);
}

// The sound's thread: decodes the sound's packets ahead of the listener by the lead, starts the
// sound again where the listener is for a new language, offset or rate, and flushes the decoder
// after each seek. Before the first picture is out (`video`), the packets wait (at most
// kMaxHeldAudioPackets of them), so that the pictures come first.
void Engine::runSound(SoundDecoder& sound, bool video)
{
    std::unique_lock lock(mutex);
    while (!soundStop && !stop) {
        if (sound.serial() != serial) {
            const uint64_t now = serial;
            lock.unlock();
            sound.flushForSeek(now);
            lock.lock();
            continue;
        }
        const double now = tickLocked();
        if (!resolving && ((selectedAudio != sound.stream() && sound.isAudio(selectedAudio)) || audioRestart || tempoRestart)) {
            // Another language, the offset or the rate changed: the sound starts again from the
            // recent packets, where the listener is; the pictures carry on untouched.
            const int audio = sound.stream();
            int next = sound.isAudio(selectedAudio) ? selectedAudio : audio;
            // A new rate alone keeps what the stream faded out for the join.
            const bool onlyRate = tempoRestart && !audioRestart && next == audio;
            audioRestart = false;
            tempoRestart = false;
            if (next < 0) continue;  // no sound to start again
            double host = fnd::Clock::hostTime();
            lock.unlock();
            bool changed = false;
            if (!sound.restartWith(next, changed)) {
                lock.lock();
                selectedAudio = audio;
                continue;
            }
            lock.lock();
            decodedAudio = next;
            audioEnd = -1;
            if (sink && !onlyRate) {
                sink->reset();
                sink->reposition(now, host);
            }
            bool enabled = !disabledTracks.count(next);
            double offset = audioOffset;
            lock.unlock();
            if (enabled) sound.replayFrom(now, offset);
            if (changed)
                onMain([weak = item] {
                    if (auto it = weak.lock()) it->didChangeValueForKey("tracks", std::vector<PlayerItemTrack>{}, it->tracks());
                });
            lock.lock();
            continue;
        }
        const bool held = video && lastVideoTime < 0 && !inputEnded && soundPackets.size() < kMaxHeldAudioPackets;
        const bool ahead = sound.stream() >= 0 && soundAheadLocked(now);
        if (!held && !ahead) {
            if (AVPacket* next = soundPackets.pop()) {
                lock.unlock();
                sound.take(next);
                av_packet_free(&next);
                lock.lock();
                cv.notify_all();  // room in the queue: the reading may go on
                continue;
            }
        }
        if (inputEnded && soundPackets.empty() && !soundDrained) {
            const uint64_t at = serial;
            lock.unlock();
            sound.drainAtEnd();
            lock.lock();
            if (at == serial) {
                if (sink) sink->finish();
                soundDrained = true;
                noteKeepUpLocked();
            }
            continue;
        }
        cv.wait_for(lock, std::chrono::duration<double>(kPollInterval));
    }
}
}  // namespace detail

// --- outputs ---------------------------------------------------------------------------

std::shared_ptr<detail::Engine> PlayerItemOutput::engine() const
{
    std::lock_guard lock(engineMutex_);
    return engine_.lock();
}

void PlayerItemOutput::setEngine(const std::shared_ptr<detail::Engine>& engine)
{
    std::lock_guard lock(engineMutex_);
    engine_ = engine;
}

Time VideoOutput::itemTimeForHostTime(double hostTime) const
{
    auto e = engine();
    if (!e) return Time::invalid();
    std::lock_guard lock(e->mutex);
    if (e->status != PlayerItemStatus::ReadyToPlay) return Time::invalid();
    return Time::withSeconds(e->clockLocked(hostTime), 90000);
}

bool VideoOutput::hasNewPixelBufferForItemTime(Time itemTime) const
{
    auto e = engine();
    if (!e || !itemTime.isNumeric()) return false;
    std::lock_guard lock(e->mutex);
    e->noteKeepUpLocked();
    return !e->pictures.empty() && e->pictures.front().time <= itemTime.seconds() + 1e-6;
}

PixelBufferPtr VideoOutput::copyPixelBufferForItemTime(Time itemTime, Time* displayTime)
{
    auto e = engine();
    if (!e || !itemTime.isNumeric()) return nullptr;
    PixelBufferPtr out;
    {
        std::lock_guard lock(e->mutex);
        double t = itemTime.seconds() + 1e-6;
        while (!e->pictures.empty() && e->pictures.front().time <= t) {
            out = e->pictures.front().buffer;
            if (displayTime) *displayTime = Time::withSeconds(e->pictures.front().time, 90000);
            e->lastHandedOut = e->pictures.front().time;
            e->pictures.popFront();
        }
        e->noteKeepUpLocked();
    }
    e->cv.notify_all();
    if (out)
        if (auto item = e->item.lock()) item->meter_->pictureShown();
    return out;
}

void VideoOutput::pruneUnpulledImages()
{
    auto e = engine();
    if (!e) return;
    {
        std::lock_guard lock(e->mutex);
        if (e->status != PlayerItemStatus::ReadyToPlay || e->resolving) return;
        const double now = e->nowLocked() + 1e-6;
        if (!e->pictures.dropDue(now)) return;
    }
    e->cv.notify_all();
}

void VideoOutput::setDelegate(std::weak_ptr<VideoOutputDelegate> delegate, std::shared_ptr<fnd::DispatchQueue> queue)
{
    delegate_.set(std::move(delegate), std::move(queue));
}

void VideoOutput::requestNotificationOfMediaDataChangeWithAdvanceInterval(double interval)
{
    advanceInterval_ = interval;
    // Pictures already waiting are announced at once: a paused item with a full queue would
    // push no new picture to announce.
    if (auto e = engine()) {
        std::lock_guard lock(e->mutex);
        if (!e->pictures.empty()) {
            wantsNotice_ = false;
            notify([](VideoOutputDelegate& d, VideoOutput& out) { d.outputMediaDataWillChange(out); });
            return;
        }
    }
    wantsNotice_ = true;
}

void VideoOutput::notify(std::function<void(VideoOutputDelegate&, VideoOutput&)> call)
{
    auto self = std::static_pointer_cast<VideoOutput>(shared_from_this());
    delegate_.post([self, call = std::move(call)](VideoOutputDelegate& d) { call(d, *self); });
}

void LegibleOutput::setDelegate(std::weak_ptr<LegibleOutputPushDelegate> delegate, std::shared_ptr<fnd::DispatchQueue> queue)
{
    delegate_.set(std::move(delegate), std::move(queue));
}

void LegibleOutput::push(std::vector<gfx::AttributedString> strings, std::vector<std::string> samples, Time itemTime,
                         std::vector<SubtitlePicture> pictures)
{
    auto self = std::static_pointer_cast<LegibleOutput>(shared_from_this());
    delegate_.post([self, strings = std::move(strings), samples = std::move(samples), itemTime,
                    pictures = std::move(pictures)](LegibleOutputPushDelegate& d) {
        d.legibleOutputDidOutputAttributedStrings(*self, strings, samples, itemTime);
        d.legibleOutputDidOutputPictures(*self, pictures, itemTime);
    });
}

void LegibleOutput::flushed()
{
    auto self = std::static_pointer_cast<LegibleOutput>(shared_from_this());
    delegate_.post([self](LegibleOutputPushDelegate& d) { d.outputSequenceWasFlushed(*self); });
}

// --- the item ----------------------------------------------------------------------------

std::shared_ptr<PlayerItem> PlayerItem::withAsset(std::shared_ptr<Asset> asset, double timeout, const PlayerItemStart& start)
{
    std::shared_ptr<PlayerItem> item(new PlayerItem(std::move(asset), timeout));
    item->start(start);
    return item;
}

std::shared_ptr<PlayerItem> PlayerItem::withURL(const std::string& url, double timeout, const PlayerItemStart& start)
{
    return withAsset(std::make_shared<Asset>(url), timeout, start);
}

PlayerItem::PlayerItem(std::shared_ptr<Asset> asset, double timeout) : asset_(std::move(asset)), timeout_(timeout) {}

void PlayerItem::start(const PlayerItemStart& start)
{
    engine_ = std::make_shared<detail::Engine>();
    if (std::isfinite(start.audioOffset)) engine_->audioOffset = std::clamp(start.audioOffset, -kMaxAudioOffset, kMaxAudioOffset);
    engine_->forceDeinterlacing = start.forceDeinterlacing;
    engine_->item = std::static_pointer_cast<PlayerItem>(shared_from_this());
    engine_->url = asset_->url();
    engine_->timeout = timeout_;
    // The input the asset's load opened is read on, not opened again, with the decoders the load
    // opened after it reported.
    engine_->probe = asset_->takeProbe();
    engine_->output = AudioOutput::shared();
    engine_->sink = engine_->output->makeStream();
    auto engine = engine_;
    countStalls();
    auto run = [engine, meter = meter_] {
        // The input opened or taken over by the engine counts its bytes into the item's meter.
        detail::PlaybackMeterScope metered(meter);
        try {
            engine->run();
        } catch (const std::exception& e) {
            engine->fail(detail::mediaError(kMediaErrorDecodeFailed, std::string("Playback failed: ") + e.what()));
        }
    };
    // While the load's thread is still opening the decoders, the engine follows on that thread:
    // no other thread is woken, and this one goes on with its own work undisturbed.
    engine_->job = engine_->probe ? detail::startMediaJobAfter(engine_->probe->job.lock(), std::move(run))
                                  : detail::startMediaJob(std::move(run));
}

PlayerItem::~PlayerItem() { invalidate(); }

void PlayerItem::invalidate()
{
    if (!engine_) return;
    {
        std::lock_guard lock(engine_->mutex);
        engine_->stop = true;
    }
    engine_->cancel->store(true);
    engine_->cv.notify_all();
    if (engine_->job && !engine_->job->isRunningOnThisThread()) engine_->job->wait();
    // Started by the engine thread (which has ended, or is this one); it ends at the stop.
    if (engine_->subtitleThread.joinable()) {
        if (engine_->subtitleThread.get_id() == std::this_thread::get_id()) engine_->subtitleThread.detach();
        else engine_->subtitleThread.join();
    }
    // A seek the stopped engine will never finish still gets its one completion.
    cancelPendingSeeks();
}

PlayerItemStatus PlayerItem::status() const
{
    std::lock_guard lock(engine_->mutex);
    return engine_->status;
}

fnd::ErrorPtr PlayerItem::error() const
{
    std::lock_guard lock(engine_->mutex);
    return engine_->error;
}

Time PlayerItem::duration() const
{
    std::lock_guard lock(engine_->mutex);
    return engine_->status == PlayerItemStatus::ReadyToPlay ? engine_->info.duration : Time::invalid();
}

gfx::Size PlayerItem::presentationSize() const
{
    std::lock_guard lock(engine_->mutex);
    return engine_->info.presentationSize;
}

std::vector<PlayerItemTrack> PlayerItem::tracks() const
{
    std::lock_guard lock(engine_->mutex);
    std::vector<PlayerItemTrack> out;
    for (auto& t : engine_->info.tracks) {
        bool enabled = t.mediaType == kMediaTypeVideo || t.trackID == engine_->decodedAudio ||
                       t.trackID == engine_->selectedLegible;
        out.push_back({t, enabled && !engine_->disabledTracks.count(t.trackID)});
    }
    return out;
}

bool PlayerItem::isPlaybackLikelyToKeepUp() const
{
    std::lock_guard lock(engine_->mutex);
    engine_->noteKeepUpLocked();
    return engine_->keepUpShown;
}

bool PlayerItem::isPlaybackBufferFull() const
{
    std::lock_guard lock(engine_->mutex);
    return engine_->pictures.full() || engine_->eof;
}

bool PlayerItem::isPlaybackBufferEmpty() const
{
    std::lock_guard lock(engine_->mutex);
    return engine_->pictures.empty() && !engine_->eof;
}

bool PlayerItem::canStepBackward() const
{
    std::lock_guard lock(engine_->mutex);
    return !engine_->isHls;
}

void PlayerItem::stepByCount(int64_t count)
{
    double target;
    std::function<void(bool)> interrupted;
    {
        std::lock_guard lock(engine_->mutex);
        if (count == 0 || engine_->status != PlayerItemStatus::ReadyToPlay || (count < 0 && engine_->isHls)) return;
        double from = engine_->pendingSeek ? engine_->pendingSeek->target : engine_->nowLocked();
        double end = engine_->info.duration.isNumeric() ? engine_->info.duration.seconds() : INFINITY;
        if (engine_->endTime >= 0) end = std::min(end, engine_->endTime);
        // Step from the start of the picture showing: the newest one due that an output took
        // or that waits to be taken.
        double showing = -1;
        if (engine_->lastHandedOut >= 0 && engine_->lastHandedOut <= from + 1e-6) showing = engine_->lastHandedOut;
        if (!engine_->pictures.empty() && engine_->pictures.front().time <= from + 1e-6)
            showing = std::max(showing, engine_->pictures.front().time);
        if (showing >= 0 && !engine_->pendingSeek) from = showing;
        // From picture to picture by their own times where they are known; beyond them by the
        // last picture's duration.
        const auto& times = engine_->pictureTimes;
        double at = from;
        int64_t left = count;
        auto near = [](double a, double b) { return std::fabs(a - b) <= 1e-6; };
        // The known picture at or before `from` (the one showing).
        auto showingIt = times.upper_bound(from + 1e-6);
        showingIt = showingIt == times.begin() ? times.end() : std::prev(showingIt);
        if (count > 0) {
            // Forward by the links; the first step also from between two linked pictures.
            auto it = showingIt;
            while (left > 0 && it != times.end() && it->second >= 0) {
                auto next = times.find(it->second);
                if (next == times.end()) break;
                at = next->first;
                --left;
                it = next;
            }
        } else if (showingIt != times.end()) {
            // Back to the showing picture when `from` lies past it, then by the links.
            auto it = showingIt;
            if (!near(it->first, from) && (it->second < 0 || it->second > from - 1e-6)) {
                at = it->first;
                ++left;
            }
            while (left < 0 && it != times.begin()) {
                auto previous = std::prev(it);
                if (previous->second < 0 || !near(previous->second, it->first)) break;
                at = previous->first;
                ++left;
                it = previous;
            }
        }
        detail::SeekRequest rq;
        if (left > 0) {
            // The next picture is not decoded yet: the first one after where the steps reach.
            target = std::min(at + double(left - 1) * engine_->frameDuration + 1e-3, std::max(0.0, end - 1e-3));
            rq.landOnPicture = true;
        } else {
            target = std::clamp(at + double(left) * engine_->frameDuration, 0.0, std::max(0.0, end - engine_->frameDuration));
        }
        ++engine_->seekGeneration;
        rq.target = target;
        rq.exact = left >= 0;
        rq.tolBefore = rq.tolAfter = 0;
        if (engine_->pendingSeek) interrupted = std::move(engine_->pendingSeek->completion);
        engine_->pendingSeek = std::move(rq);
        engine_->pictures.clear();
        engine_->noteKeepUpLocked();
    }
    engine_->finishSeek(std::move(interrupted), false);
    engine_->cv.notify_all();
}

std::optional<MediaSelectionGroup> PlayerItem::mediaSelectionGroupForMediaCharacteristic(const std::string& characteristic) const
{
    std::lock_guard lock(engine_->mutex);
    for (auto& g : engine_->info.groups)
        if (g.characteristic == characteristic) return g;
    return std::nullopt;
}

std::optional<MediaSelectionOption> PlayerItem::selectedMediaOptionInMediaSelectionGroup(const MediaSelectionGroup& group) const
{
    std::lock_guard lock(engine_->mutex);
    int selected = group.characteristic == kMediaCharacteristicAudible ? engine_->selectedAudio : engine_->selectedLegible;
    for (auto& o : group.options)
        if (o.trackID == selected) return o;
    return std::nullopt;
}

void PlayerItem::selectMediaOption(std::optional<MediaSelectionOption> option, const MediaSelectionGroup& group)
{
    {
        std::lock_guard lock(engine_->mutex);
        if (group.characteristic == kMediaCharacteristicLegible) {
            engine_->selectedLegible = option ? option->trackID : -1;
            engine_->shownCues.clear();
            engine_->cuesShownOnce = false;
            // Cues are pushed again from the new selection.
            engine_->cuesShownOnce = true;
        } else if (group.characteristic == kMediaCharacteristicAudible && option) {
            // The engine switches to it where the listener is (tracks() then reports it); the
            // other language stops at once.
            if (engine_->selectedAudio != option->trackID && engine_->status == PlayerItemStatus::ReadyToPlay)
                engine_->silenceForRestartLocked();
            engine_->selectedAudio = option->trackID;
            // Choosing a sound plays it, even after its track was switched off.
            engine_->disabledTracks.erase(option->trackID);
        }
    }
    engine_->cv.notify_all();
}

void PlayerItem::setTrackEnabled(int trackID, bool enabled)
{
    {
        std::lock_guard lock(engine_->mutex);
        if (enabled) engine_->disabledTracks.erase(trackID);
        else engine_->disabledTracks.insert(trackID);
        // The sound switched off plays out what is queued, and then nothing: no underrun.
        if (!enabled && trackID == engine_->decodedAudio && engine_->sink) engine_->sink->finish();
    }
    engine_->cv.notify_all();
}

int64_t PlayerItem::audioFramesDecoded() const
{
    std::lock_guard lock(engine_->mutex);
    return engine_->audioFramesDecoded;
}

int64_t PlayerItem::picturesConverted() const
{
    std::lock_guard lock(engine_->mutex);
    return engine_->picturesConverted;
}

int64_t PlayerItem::picturesDroppedLate() const
{
    std::lock_guard lock(engine_->mutex);
    return engine_->picturesLate;
}

PlayerItem::PacketQueueLevels PlayerItem::packetQueuePeaks() const
{
    std::lock_guard lock(engine_->mutex);
    return engine_->packetLevels;
}

uint64_t PlayerItem::soundUnderruns() const { return engine_->sink ? engine_->sink->underruns() : 0; }

std::string PlayerItem::audioTimePitchAlgorithm() const
{
    std::lock_guard lock(mutex_);
    return pitchAlgorithm_;
}

void PlayerItem::setAudioTimePitchAlgorithm(std::string algorithm)
{
    const bool keep = algorithm != kAudioTimePitchAlgorithmVarispeed;
    {
        std::lock_guard lock(mutex_);
        pitchAlgorithm_ = std::move(algorithm);
    }
    {
        std::lock_guard lock(engine_->mutex);
        if (engine_->keepPitch == keep) return;
        engine_->keepPitch = keep;
        if (engine_->soundRate != 1.0 && engine_->status == PlayerItemStatus::ReadyToPlay) engine_->tempoRestart = true;
    }
    engine_->cv.notify_all();
}

bool PlayerItem::forceDeinterlacing() const
{
    std::lock_guard lock(engine_->mutex);
    return engine_->forceDeinterlacing;
}

void PlayerItem::setForceDeinterlacing(bool force)
{
    std::lock_guard lock(engine_->mutex);
    engine_->forceDeinterlacing = force;
}

double PlayerItem::audioOffset() const
{
    std::lock_guard lock(engine_->mutex);
    return engine_->audioOffset;
}

void PlayerItem::setAudioOffset(double seconds)
{
    if (!std::isfinite(seconds)) return;
    seconds = std::clamp(seconds, -kMaxAudioOffset, kMaxAudioOffset);
    {
        std::lock_guard lock(engine_->mutex);
        if (engine_->audioOffset == seconds) return;
        engine_->audioOffset = seconds;
        engine_->audioRestart = engine_->status == PlayerItemStatus::ReadyToPlay;
        if (engine_->audioRestart) engine_->silenceForRestartLocked();
    }
    engine_->cv.notify_all();
}

void PlayerItem::setVolume(float gain)
{
    if (engine_->sink) engine_->sink->setGain(gain);
}

float PlayerItem::volume() const { return engine_->sink ? engine_->sink->gain() : 1.0f; }

std::optional<SubtitleSample> PlayerItem::subtitleSampleAtTime(Time itemTime) const
{
    if (!itemTime.isNumeric()) return std::nullopt;
    SubtitleSample sample;
    {
        std::lock_guard lock(engine_->mutex);
        int track = engine_->selectedLegible;
        auto it = engine_->cues.find(track);
        if (it == engine_->cues.end()) return std::nullopt;
        double t = itemTime.seconds();
        for (const auto& cue : it->second)
            if (cue.start <= t && t < cue.end && cue.picture.empty()) sample.content.push_back(cue.text);
        if (sample.content.empty()) return std::nullopt;
        sample.format = kSubtitleFormatWebVTT;
        for (const auto& info : engine_->info.tracks)
            if (info.trackID == track && info.codecName == "mov_text") sample.format = kSubtitleFormat3GPPText;
    }
    return subtitleSampleForDisplay(sample);
}

std::vector<SubtitlePicture> PlayerItem::subtitlePicturesAtTime(Time itemTime) const
{
    std::vector<SubtitlePicture> pictures;
    if (!itemTime.isNumeric()) return pictures;
    std::lock_guard lock(engine_->mutex);
    auto it = engine_->cues.find(engine_->selectedLegible);
    if (it == engine_->cues.end()) return pictures;
    const double t = itemTime.seconds();
    for (const auto& cue : it->second)
        if (cue.start <= t && t < cue.end && !cue.picture.empty()) pictures.push_back(cue.picture);
    return pictures;
}

std::vector<TextStyleRule> PlayerItem::textStyleRules() const
{
    std::lock_guard lock(mutex_);
    return textStyleRules_;
}

void PlayerItem::setTextStyleRules(std::vector<TextStyleRule> rules)
{
    std::lock_guard lock(mutex_);
    textStyleRules_ = std::move(rules);
}

std::vector<std::shared_ptr<PlayerItemOutput>> PlayerItem::outputs() const
{
    std::lock_guard lock(mutex_);
    return outputs_;
}

void PlayerItem::addOutput(std::shared_ptr<PlayerItemOutput> output)
{
    if (!output) return;
    {
        std::lock_guard lock(mutex_);
        if (std::find(outputs_.begin(), outputs_.end(), output) != outputs_.end()) return;
        outputs_.push_back(output);
    }
    output->setEngine(engine_);
    auto video = std::dynamic_pointer_cast<VideoOutput>(output);
    {
        std::lock_guard lock(engine_->mutex);
        if (video) engine_->videoOutputs.push_back(video);
        if (auto l = std::dynamic_pointer_cast<LegibleOutput>(output)) {
            engine_->legibleOutputs.push_back(l);
            engine_->shownCues.clear();
            engine_->cuesShownOnce = false;
        }
    }
    // Outside the engine's lock: the prune timer's ticks take that lock under the locks of whatever
    // stands in front of the timer, so making the timer under it would invert that order.
    if (video) VideoOutput::startPruning(video);
}

void PlayerItem::removeOutput(const std::shared_ptr<PlayerItemOutput>& output)
{
    {
        std::lock_guard lock(mutex_);
        auto it = std::find(outputs_.begin(), outputs_.end(), output);
        if (it == outputs_.end()) return;
        outputs_.erase(it);
    }
    output->setEngine(nullptr);
    std::lock_guard lock(engine_->mutex);
    auto drop = [&](auto& list) {
        list.erase(std::remove_if(list.begin(), list.end(),
                                  [&](auto& w) {
                                      auto p = w.lock();
                                      return !p || p == output;
                                  }),
                   list.end());
    };
    drop(engine_->videoOutputs);
    drop(engine_->legibleOutputs);
}

Time PlayerItem::currentTime() const
{
    std::lock_guard lock(engine_->mutex);
    if (engine_->status == PlayerItemStatus::Failed) return Time::invalid();
    if (engine_->pendingSeek) return Time::withSeconds(engine_->pendingSeek->target, 600);
    return Time::withSeconds(engine_->nowLocked(), 600);
}

double PlayerItem::rate() const
{
    std::lock_guard lock(engine_->mutex);
    return engine_->rate;
}

void PlayerItem::setRate(double rate)
{
    {
        std::lock_guard lock(engine_->mutex);
        double host = fnd::Clock::hostTime();
        engine_->baseItem = engine_->clockLocked(host);
        engine_->baseHost = host;
        engine_->rate = std::max(0.0, rate);
        // Sound is heard at rates from a tenth to twice the normal one, its pitch kept; at the
        // others the pictures keep the host clock from where the sound was, and the sound takes
        // up again from the pictures' time.
        bool heard = detail::soundHeardAt(engine_->rate);
        if (engine_->sink && heard && engine_->rate != engine_->soundRate) {
            // The sound queued for the old rate fades out where the listener is; the new one is
            // made from the recent packets from there on.
            engine_->sink->setRate(engine_->rate, host);
            engine_->soundRate = engine_->rate;
            if (engine_->status == PlayerItemStatus::ReadyToPlay) engine_->tempoRestart = true;
        }
        if (engine_->sink && heard != engine_->sinkPlaying) {
            if (heard && !engine_->resolving && engine_->status == PlayerItemStatus::ReadyToPlay)
                engine_->sink->reposition(engine_->baseItem, host);
            engine_->sink->setPlaying(heard, host);
            engine_->sinkPlaying = heard;
        }
    }
    engine_->cv.notify_all();
}

Time PlayerItem::itemTimeForHostTime(double hostTime) const
{
    std::lock_guard lock(engine_->mutex);
    return Time::withSeconds(engine_->clockLocked(hostTime), 90000);
}

void PlayerItem::seekToTime(Time time, Time toleranceBefore, Time toleranceAfter, std::function<void(bool)> completion)
{
    std::function<void(bool)> interrupted;
    bool reject = false;
    {
        std::lock_guard lock(engine_->mutex);
        if (engine_->status == PlayerItemStatus::Failed || !time.isNumeric()) {
            reject = true;
        } else {
            if (engine_->pendingSeek) interrupted = std::move(engine_->pendingSeek->completion);
            detail::SeekRequest rq;
            rq.target = time.seconds();
            auto tol = [](Time t) { return t.isPositiveInfinity() || !t.isValid() ? INFINITY : std::max(0.0, t.seconds()); };
            rq.tolBefore = tol(toleranceBefore);
            rq.tolAfter = tol(toleranceAfter);
            // Completions are told on the main thread. A seek that landed but was asked to move on
            // before it could be told was replaced as far as the caller can know: it answers
            // unfinished, whether or not the engine got to it before the next one came.
            const uint64_t generation = ++engine_->seekGeneration;
            if (completion)
                rq.completion = [completion = std::move(completion), weak = std::weak_ptr<detail::Engine>(engine_),
                                 generation](bool finished) {
                    if (finished)
                        if (auto engine = weak.lock()) {
                            std::lock_guard lock(engine->mutex);
                            finished = engine->seekGeneration == generation;
                        }
                    completion(finished);
                };
            engine_->pendingSeek = std::move(rq);
            // The pictures decoded so far are not shown any more.
            engine_->pictures.clear();
            engine_->noteKeepUpLocked();
        }
    }
    if (reject) {
        if (completion) detail::onMain([completion] { completion(false); });
        return;
    }
    engine_->finishSeek(std::move(interrupted), false);
    engine_->cv.notify_all();
}

void PlayerItem::cancelPendingSeeks()
{
    std::function<void(bool)> a, b;
    {
        std::lock_guard lock(engine_->mutex);
        if (engine_->pendingSeek) a = std::move(engine_->pendingSeek->completion);
        engine_->pendingSeek.reset();
        b = std::move(engine_->activeCompletion);
        engine_->activeCompletion = nullptr;
    }
    engine_->finishSeek(std::move(a), false);
    engine_->finishSeek(std::move(b), false);
}

// --- the item's statistics -------------------------------------------------------------------

PlaybackStatistics PlayerItem::statistics() const
{
    PlaybackStatistics out;
    out.name = meter_->name();
    if (out.name.empty()) out.name = PlaybackStatistics::nameOfURL(asset_->url());
    out.picturesShown = meter_->picturesShown();
    out.picturesDroppedLate = picturesDroppedLate();
    out.soundUnderruns = soundUnderruns();
    out.bytesRead = meter_->bytesRead();
    out.stalls = meter_->stalls();
    out.observedBitrate = meter_->observedBitrate();
    return out;
}

void PlayerItem::logStatisticsOnce() const
{
    if (meter_->markLogged()) fnd::Console::log(statistics().logLine());
}

void PlayerItem::countStalls()
{
    auto meter = std::weak_ptr(meter_);
    addObserver("playbackLikelyToKeepUp", [meter](fnd::Object* object, const fnd::Change& change) {
        const bool* keepingUp = std::any_cast<bool>(&change.newValue);
        if (!keepingUp || *keepingUp) return;
        auto m = meter.lock();
        if (m && static_cast<PlayerItem*>(object)->stallWouldCount()) m->stalled();
    });
}

bool PlayerItem::stallWouldCount() const
{
    std::lock_guard lock(engine_->mutex);
    return engine_->status == PlayerItemStatus::ReadyToPlay && engine_->rate != 0 && !engine_->eof &&
           !engine_->pendingSeek && !engine_->resolving && !engine_->activeCompletion;
}

}  // namespace av
