#pragma once
// The engine of a player item (PlayerItem.h): the play clock, the seeks, the published state, the
// packet queues and the picture queue behind one mutex, and the limits its parts share. The parts
// that do the work each have a file of their own (Demuxer.h, PictureDecoder.h, SoundDecoder.h,
// SubtitleDecoders.h, each saying which thread calls what); the engine's loop that drives them,
// run() and runSound(), is in PlayerItem.cpp.

#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Media/AudioOutput.h"
#include "Platform/Media/AudioTempo.h"
#include "Platform/Media/MediaInput.h"
#include "Platform/Media/PacketQueue.h"
#include "Platform/Media/PictureQueue.h"
#include "Platform/Media/PlayerItem.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <map>
#include <set>
#include <thread>

namespace av {

namespace detail {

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
// A read of the input that has not come back after this long (real seconds: what the thread
// waits, whatever clock plays) waits for data the input does not have yet; a read of data at
// hand never takes that long, so a decoder that falls behind still drops late pictures.
constexpr double kStalledReadSeconds = 0.2;
// The pictures are waited for only while the clock is at most this far past the next one's time
// (seen late, a stall still is): further on, the pictures have ended and the sound plays on alone.
constexpr double kMaxStallLag = 1.0;
// The clock waits at the first picture of a play (or of a seek) until an output has taken it: an
// output may take its time to get ready for the first picture it draws, and the pictures due
// meanwhile would be passed over. Not longer than this (host seconds), so that an output that
// never takes a picture does not stop the play for good.
constexpr double kMaxFirstPictureWait = 2.0;

inline double steadySeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The rates at which the sound is heard (made faster or slower); at the others it is silent.
inline bool soundHeardAt(double rate) { return rate >= AudioTempo::kMinTempo && rate <= AudioTempo::kMaxTempo; }

inline void onMain(std::function<void()> block) { fnd::RunLoop::main().perform(std::move(block), {fnd::kCommonRunLoopModes}); }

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
    // Waiting for data: playing, every picture decoded has had its time and the engine has waited
    // on the input for more for kStalledReadSeconds. The clock then stands at the next picture's
    // time (held, the sound paused) until what comes fills the queue again, so that a stalled
    // stream goes on where it stopped instead of passing over, as late, every picture that was due
    // while it waited.
    bool awaitingInput = false;  // the engine's thread is in a read of the input ...
    double readSince = 0;        // ... since then (steadySeconds())
    bool held = false;           // the clock stands at baseItem
    bool heldForFirst = false;   // ... for an output to take the first picture, not for data
    bool firstGivenUp = false;   // the first picture was waited for as long as it is (until a seek)
    bool firstDrawn = false;     // a screen drew a picture since the start or the last seek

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
        if (held) return std::clamp(baseItem, 0.0, endLocked());
        double t = runningClockLocked(host);
        // Until someone notes the hold, the clock already stands where it will be held.
        if (firstPictureOwedLocked(t)) t = std::min(t, firstPictureLocked());
        else if (starvingLocked(t)) t = std::min(t, holdPointLocked());
        return std::clamp(t, 0.0, endLocked());
    }
    // The clock as it runs, before any hold.
    double runningClockLocked(double host) const
    {
        double t = audioClockLocked(host);
        if (std::isnan(t)) t = baseItem + (host - baseHost) * rate;
        return t;
    }
    // The time of the picture after the last one decoded.
    double holdPointLocked() const { return lastVideoTime + frameDuration; }
    // Playing, the engine waits on the input for data it does not have, with pictures decoded
    // before (the clock, running, at `running`): once the clock reaches the next picture's time, it
    // waits there.
    bool starvingLocked(double running) const
    {
        return awaitingInput && hasVideo && lastVideoTime >= 0 && rate > 0 && status == PlayerItemStatus::ReadyToPlay &&
               !resolving && !pendingSeek && !eof && !inputEnded && running <= holdPointLocked() + kMaxStallLag &&
               steadySeconds() - readSince >= kStalledReadSeconds;
    }
    // The time of the first picture since the start or the last seek: the one a screen took, else
    // the one it is to take (-1: none yet).
    double firstPictureLocked() const
    {
        if (lastHandedOut >= 0) return lastHandedOut;
        return pictures.empty() ? -1 : pictures.front().time;
    }
    // Playing, the first picture since the start or the last seek is there and due (the clock,
    // running, at `running`, not yet far past it), and a screen (an output that knows when its
    // pictures are drawn) has not yet drawn it.
    bool firstPictureOwedLocked(double running) const
    {
        if (firstGivenUp || firstDrawn || !hasVideo || rate <= 0 || status != PlayerItemStatus::ReadyToPlay ||
            resolving || pendingSeek)
            return false;
        const double first = firstPictureLocked();
        if (first < 0 || running < first - 1e-6 || running > first + kMaxFirstPictureWait) return false;
        return screenAttachedLocked();
    }
    bool screenAttachedLocked() const;
    // Whether the item waits for data (isWaitingForData()).
    bool waitingForDataLocked(double host) const
    {
        if (held) return !heldForFirst;
        const double running = runningClockLocked(host);
        return starvingLocked(running) && running >= holdPointLocked() - 1e-6;
    }
    // Enters the hold once the clock has reached the next picture's time while the engine
    // starves, and leaves it once a picture past that time came and the queue is full again, or
    // the input answers again with the sound a lead ahead (the pictures may have ended), or
    // nothing more is waited for (paused, a seek, the end, a failure). The same hold keeps the
    // clock at the first picture of a play or a seek until a screen drew it. Called whenever the
    // clock or the queue is looked at, so that a thread blocked in a read of the input holds no
    // change up.
    void updateHoldLocked(double host)
    {
        if (!held && firstPictureOwedLocked(runningClockLocked(host))) {
            holdAtLocked(firstPictureLocked(), host);
            heldForFirst = true;
            return;
        }
        if (held && heldForFirst) {
            // Until a screen drew the first picture, or for as long as that is waited for; the
            // clock then runs on from the first picture.
            const bool waitsNoMore = rate <= 0 || status != PlayerItemStatus::ReadyToPlay || resolving || pendingSeek ||
                                     !screenAttachedLocked();
            const bool taken = firstDrawn;
            const bool tooLong = host - baseHost >= kMaxFirstPictureWait;
            if (!waitsNoMore && !taken && !tooLong) return;
            if (tooLong && !taken) firstGivenUp = true;
            releaseHoldLocked(host);
            return;
        }
        if (!held) {
            if (!waitingForDataLocked(host)) return;
            // At the next picture's time, even where the clock ran on past it while the read had not
            // yet waited long enough to tell: a screen shows the newest picture due, and would pass
            // over those the clock stood beyond.
            holdAtLocked(holdPointLocked(), host);
            return;
        }
        const bool waitsNoMore = rate <= 0 || status != PlayerItemStatus::ReadyToPlay || resolving || pendingSeek ||
                                 eof || inputEnded;
        const bool picturesCame = lastVideoTime >= baseItem - 1e-6 && fillLocked(baseItem) == Fill::Full;
        const bool soundCame = !awaitingInput && decodedAudio >= 0 && soundAheadLocked(baseItem);
        if (!waitsNoMore && !picturesCame && !soundCame) return;
        releaseHoldLocked(host);
    }
    void holdAtLocked(double at, double host)
    {
        held = true;
        heldForFirst = false;
        baseItem = std::clamp(at, 0.0, endLocked());
        baseHost = host;
        // The sound waits with the pictures (keeping what it holds, unheard).
        if (sink && sinkPlaying) {
            sink->setPlaying(false, host);
            sinkPlaying = false;
        }
    }
    void releaseHoldLocked(double host)
    {
        held = false;
        heldForFirst = false;
        baseHost = host;
        if (sink && !sinkPlaying && soundHeardAt(rate)) {
            if (!resolving && status == PlayerItemStatus::ReadyToPlay) sink->reposition(baseItem, host);
            sink->setPlaying(true, host);
            sinkPlaying = true;
        }
    }
    double nowLocked() const { return clockLocked(fnd::Clock::hostTime()); }
    // The engine thread's look at the clock: the null output takes what is due, and the host
    // clock is kept on the sound's, so that it carries on smoothly where the sound stops.
    double tickLocked()
    {
        double host = fnd::Clock::hostTime();
        if (output && output->isNull()) output->pump();
        updateHoldLocked(host);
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
        updateHoldLocked(host);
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

}  // namespace detail
}  // namespace av
