#pragma once
// A player item: one asset being played. Each item runs its engine on a thread of its own while
// it lives (a kept one when one waits, MediaThreads.h), and its sound on a second one. The engine
// opens the input and reads its packets into one queue per kind of stream (pictures, sound,
// subtitles: PacketQueue.h), each bounded by its bytes and by the time it spans, reading on
// while the pictures' decoder has room and no packet, or the sound runs short of its lead and of
// packets, so that a sound interleaved far from its pictures is reached without decoding the
// pictures ahead (their packets wait). The engine decodes video to NV12
// buffers ahead of the play position (a few pictures, bounded by their number, bytes and span:
// PictureQueue.h; pictures already late when decoded are dropped unconverted and counted) and
// decodes the text subtitles of the stream; the sound's thread decodes the chosen audio stream
// about a second ahead into its stream on the audio output (AudioOutput.h; at rates other than 1
// through AudioTempo.h). The item keeps the play clock: while its sound is heard (rates 0.1...2,
// made faster or slower with its pitch kept), the item time of the sample being heard; otherwise
// the host clock and the rate. It seeks with tolerances, and posts status changes and the
// played-to-end notification on the main thread. A queue player drives items through setRate();
// outputs read pictures and subtitles from the item.
//
// Threads: the item's methods from any thread; the engine's state, its picture queue and its
// packet queues behind its one mutex, which no thread holds while it reads, seeks, decodes or
// converts. The engine's thread alone owns the input, the picture and subtitle decoders and
// pushes every packet; the sound's thread alone owns the sound's decoder and tempo filters and
// pops the sound's packets (each part a class in a file of its own, PlayerEngine.h beside them,
// saying which thread calls what); a seek counts up the engine's serial under the mutex, and the sound's thread drops
// what it decoded from before it. The device's callback reaches none of it (only the sound
// stream's lock-free ring).

#include "Platform/Foundation/DispatchQueue.h"
#include "Platform/Foundation/Error.h"
#include "Platform/Foundation/Object.h"
#include "Platform/Graphics/AttributedString.h"
#include "Platform/Media/Asset.h"
#include "Platform/Media/PlaybackStatistics.h"
#include "Platform/Media/PixelBuffer.h"
#include "Platform/Media/SubtitlePicture.h"
#include "Platform/Media/SubtitleSample.h"
#include "Platform/Media/Time.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace av {

constexpr const char* kPlayerItemDidPlayToEndTimeNotification = "PlayerItemDidPlayToEndTimeNotification";
constexpr const char* kAudioTimePitchAlgorithmSpectral = "Spectral";
constexpr const char* kAudioTimePitchAlgorithmTimeDomain = "TimeDomain";
constexpr const char* kAudioTimePitchAlgorithmVarispeed = "Varispeed";

enum class PlayerItemStatus { Unknown = 0, ReadyToPlay = 1, Failed = 2 };

// One rule of text-markup attributes for the subtitles drawn by the player.
struct TextStyleRule {
    double relativeFontSize = 100;  // percent
    std::optional<uint32_t> foregroundARGB;
    std::optional<uint32_t> characterBackgroundARGB;
    std::optional<uint32_t> backgroundARGB;
    std::string edgeStyle;  // "uniform", ...
    bool operator==(const TextStyleRule&) const = default;
};

struct PlayerItemTrack {
    AssetTrack assetTrack;
    bool enabled = true;
};

namespace detail {
struct Engine;
}

class PlayerItem;

// An output's delegate and the queue its calls run on (the main queue when none is given);
// set from any thread, called from the engine's.
template <class Delegate>
class OutputDelegateSlot {
public:
    void set(std::weak_ptr<Delegate> delegate, std::shared_ptr<fnd::DispatchQueue> queue)
    {
        std::lock_guard lock(mutex_);
        delegate_ = std::move(delegate);
        queue_ = std::move(queue);
    }
    std::shared_ptr<Delegate> delegate() const
    {
        std::lock_guard lock(mutex_);
        return delegate_.lock();
    }
    std::shared_ptr<fnd::DispatchQueue> queue() const
    {
        std::lock_guard lock(mutex_);
        return queue_;
    }
    // Runs `call` on the queue, if the delegate is still alive by then.
    void post(std::function<void(Delegate&)> call)
    {
        std::shared_ptr<fnd::DispatchQueue> queue;
        std::weak_ptr<Delegate> delegate;
        {
            std::lock_guard lock(mutex_);
            queue = queue_;
            delegate = delegate_;
        }
        auto block = [delegate, call = std::move(call)] {
            if (auto d = delegate.lock()) call(*d);
        };
        if (queue) queue->async(block);
        else fnd::DispatchQueue::main().async(block);
    }

private:
    mutable std::mutex mutex_;
    std::weak_ptr<Delegate> delegate_;
    std::shared_ptr<fnd::DispatchQueue> queue_;
};

class PlayerItemOutput : public fnd::Object {
public:
    const char* className() const override { return "AVPlayerItemOutput"; }

protected:
    friend class PlayerItem;
    friend struct detail::Engine;
    std::shared_ptr<detail::Engine> engine() const;
    void setEngine(const std::shared_ptr<detail::Engine>& engine);
    mutable std::mutex engineMutex_;
    std::weak_ptr<detail::Engine> engine_;
};

class VideoOutput;
class VideoOutputDelegate {
public:
    virtual ~VideoOutputDelegate() = default;
    virtual void outputMediaDataWillChange(VideoOutput&) {}
    virtual void outputSequenceWasFlushed(VideoOutput&) {}
};

// Pictures of the item as two-plane 4:2:0 video-range buffers (of two-byte samples for pictures of more than
// 8 bits bound for linear light: see PixelBuffer.h; each buffer states its own format). Reusable across items.
class VideoOutput : public PlayerItemOutput {
public:
    const char* className() const override { return "AVPlayerItemVideoOutput"; }
    uint32_t pixelFormatType() const { return kPixelFormat420YpCbCr8BiPlanarVideoRange; }

    // Invalid while not added to an item that is ready.
    Time itemTimeForHostTime(double hostTime) const;
    bool hasNewPixelBufferForItemTime(Time itemTime) const;
    // The newest picture due at `itemTime` that was not handed out yet (older ones are
    // skipped), or nullptr; `displayTime` gets its time. It counts as shown in the item's
    // statistics as it is handed out, unless the output counts its pictures itself (below).
    PixelBufferPtr copyPixelBufferForItemTime(Time itemTime, Time* displayTime = nullptr);
    // For a taker that knows when its pictures reach the screen: a picture handed out no longer
    // counts as shown, and the taker counts each one that does with countPictureShown.
    void setCountsPicturesWhenSeen(bool seen) { countsWhenSeen_ = seen; }
    bool countsPicturesWhenSeen() const { return countsWhenSeen_; }
    // One picture of `item` reached the screen (an output that counts its pictures when seen).
    static void countPictureShown(PlayerItem& item);
    // Such a taker drew the pictures it took of `item` (seen or not). Until it drew the first one
    // of a play or of a seek, the item's clock waits at that picture (a while at most): a screen
    // that takes long to get ready for its first picture passes over none of those after it.
    static void pictureDrawn(PlayerItem& item);

    void setDelegate(std::weak_ptr<VideoOutputDelegate> delegate, std::shared_ptr<fnd::DispatchQueue> queue);
    // The delegate while it lives (a player tells a delegate of its own kind that a seek ended).
    std::shared_ptr<VideoOutputDelegate> delegate() const { return delegate_.delegate(); }
    std::shared_ptr<fnd::DispatchQueue> delegateQueue() const { return delegate_.queue(); }
    // The next picture that arrives is announced with outputMediaDataWillChange (once).
    void requestNotificationOfMediaDataChangeWithAdvanceInterval(double interval);

    // Pictures that came due and were passed over without being pulled are dropped by one
    // process-wide periodic timer source on a serial queue with this label, made through the
    // library's import table when an output is first added to an item.
    static constexpr const char* kPruneQueueLabel = "FigVisualContext image auto prune queue";
    static constexpr double kPruneInterval = 0.25;
    // Passes of the prune timer that ran (each looks at every output in use).
    static uint64_t prunePasses();
    // Drops the queued pictures of this output's item that a later due picture has replaced.
    void pruneUnpulledImages();

private:
    friend struct detail::Engine;
    friend class PlayerItem;
    static void startPruning(const std::shared_ptr<VideoOutput>& output);
    void notify(std::function<void(VideoOutputDelegate&, VideoOutput&)> call);
    OutputDelegateSlot<VideoOutputDelegate> delegate_;
    std::atomic<bool> wantsNotice_{false};
    std::atomic<bool> countsWhenSeen_{false};
    double advanceInterval_ = 0;
};

class LegibleOutput;
class LegibleOutputPushDelegate {
public:
    virtual ~LegibleOutputPushDelegate() = default;
    // The cues showing from `itemTime` on; an empty list clears.
    virtual void legibleOutputDidOutputAttributedStrings(LegibleOutput&, const std::vector<gfx::AttributedString>&,
                                                         const std::vector<std::string>& /*nativeSamples*/, Time /*itemTime*/)
    {
    }
    virtual void outputSequenceWasFlushed(LegibleOutput&) {}
    // The picture subtitles showing from `itemTime` on (bitmaps of DVD, DVB or Blu-ray tracks), right after the
    // strings of the same change; an empty list clears.
    virtual void legibleOutputDidOutputPictures(LegibleOutput&, const std::vector<SubtitlePicture>& /*pictures*/,
                                                Time /*itemTime*/)
    {
    }
};

// Subtitle cues of the selected legible option as attributed strings, pushed at every change.
class LegibleOutput : public PlayerItemOutput {
public:
    const char* className() const override { return "AVPlayerItemLegibleOutput"; }
    // The delegate's calls run on `queue` (the main queue when none is given).
    void setDelegate(std::weak_ptr<LegibleOutputPushDelegate> delegate, std::shared_ptr<fnd::DispatchQueue> queue = nullptr);

private:
    friend struct detail::Engine;
    friend class PlayerItem;
    void push(std::vector<gfx::AttributedString> strings, std::vector<std::string> samples, Time itemTime,
              std::vector<SubtitlePicture> pictures = {});
    void flushed();
    OutputDelegateSlot<LegibleOutputPushDelegate> delegate_;
};

// What the engine takes before it decodes anything. The engine starts at once and, with the
// asset's input already open, has its first pictures within a millisecond: set after the item is
// made, these would miss them.
struct PlayerItemStart {
    double audioOffset = 0;  // see setAudioOffset()
    bool forceDeinterlacing = false;
};

class PlayerItem : public fnd::Object {
public:
    static constexpr double kDefaultTimeout = 30;
    // Starts loading at once.
    static std::shared_ptr<PlayerItem> withAsset(std::shared_ptr<Asset> asset, double timeout = kDefaultTimeout,
                                                 const PlayerItemStart& start = {});
    static std::shared_ptr<PlayerItem> withURL(const std::string& url, double timeout = kDefaultTimeout,
                                               const PlayerItemStart& start = {});
    ~PlayerItem() override;
    const char* className() const override { return "AVPlayerItem"; }

    std::shared_ptr<Asset> asset() const { return asset_; }
    // Observable, changing on the main thread: "status" (int); with the status ready,
    // "presentationSize" (gfx::Size) and "tracks" (std::vector<PlayerItemTrack>); and
    // "playbackLikelyToKeepUp" (bool).
    PlayerItemStatus status() const;
    fnd::ErrorPtr error() const;
    Time duration() const;
    gfx::Size presentationSize() const;
    // How the stored pictures are turned for display (the video stream's display matrix; the
    // identity without one), as the item's own opening read it: presentationSize is turned by it.
    AffineTransform preferredTransform() const;
    std::vector<PlayerItemTrack> tracks() const;
    // Switches one track (by its asset track's id) off or on again. The engine decodes no sound
    // of a disabled audio track, so the item plays silent; pictures and timing are unchanged.
    // Switching is not announced as a change of "tracks" (the list stays the same). Any thread.
    void setTrackEnabled(int trackID, bool enabled);
    // Audio frames decoded for the output so far: what could be heard.
    int64_t audioFramesDecoded() const;
    // Pictures converted to pixel buffers so far (pictures dropped on the way to a seek's
    // target are decoded but never converted).
    int64_t picturesConverted() const;
    // Pictures decoded after their time had passed while playing (the next one was due already):
    // dropped without being converted or shown.
    int64_t picturesDroppedLate() const;
    // Times the sound output ran short of this item's sound while it played (the engine fell
    // behind, or the stream has no sound for a while): what was heard as a break. The sound's end,
    // its track switched off and the moment before a new start's first sound are not counted.
    uint64_t soundUnderruns() const;
    // What the playing came to so far: pictures shown (handed to a video output), dropped late,
    // sound underruns, bytes read, stalls (playing, the item ran dry and stopped keeping up, not
    // while it sought) and the bitrate observed. Any thread.
    PlaybackStatistics statistics() const;
    // Writes statistics().logLine() to the program's log, the first time only: a queue player
    // calls it when the item ends or leaves it.
    void logStatisticsOnce() const;
    // The name the statistics go by (a title a person knows the item by); empty, or never set:
    // the last element of the URL's path. Any thread.
    void setStatisticsName(std::string name) { meter_->setName(std::move(name)); }
    // The packets read ahead of their decoding wait in one queue per kind of stream, each bounded
    // by its bytes and by the item time it spans: reading stops while one is at a bound.
    static constexpr size_t kMaxVideoPacketBytes = 64 * 1024 * 1024;
    static constexpr double kMaxVideoPacketSeconds = 12.0;
    static constexpr size_t kMaxSoundPacketBytes = 32 * 1024 * 1024;
    static constexpr double kMaxSoundPacketSeconds = 12.0;
    static constexpr size_t kMaxSubtitlePacketBytes = 8 * 1024 * 1024;
    static constexpr double kMaxSubtitlePacketSeconds = 12.0;
    // The most each queue held at once since the item started.
    struct PacketQueueLevels {
        size_t videoBytes = 0, soundBytes = 0, subtitleBytes = 0;
        double videoSeconds = 0, soundSeconds = 0;
    };
    PacketQueueLevels packetQueuePeaks() const;
    // Seconds the sound plays after its pictures (negative: before), within +-kMaxAudioOffset.
    // A change takes effect at once, where the listener is.
    static constexpr double kMaxAudioOffset = 10.0;
    double audioOffset() const;
    void setAudioOffset(double seconds);
    // Interlaced pictures are always deinterlaced (bwdif); forced, every picture is, whatever
    // the stream says. A change applies from the next picture decoded.
    bool forceDeinterlacing() const;
    void setForceDeinterlacing(bool force);
    // The gain of this item's sound, 0...1 (the queue player's volume and mute).
    float volume() const;
    void setVolume(float gain);
    bool isPlaybackLikelyToKeepUp() const;
    bool isPlaybackBufferFull() const;
    bool isPlaybackBufferEmpty() const;
    // Playing, every picture decoded has had its time and the item has waited on its input for
    // more for a moment (a read that data at hand would have answered long before). Its clock
    // stands at the next picture's time meanwhile (the sound paused), and
    // goes on from there once what comes fills the queue again: a stream that stalls passes over
    // nothing, while a decoder that falls behind still drops its late pictures. Any thread.
    bool isWaitingForData() const;
    // The time allowed without progress while loading (fnd::Clock seconds).
    double timeout() const { return timeout_; }

    // How the sound is made faster or slower (rates 0.1...2; at the others it is silent):
    // Varispeed moves the pitch with the speed, the others keep it. A change while the sound is
    // made for another rate than 1 takes effect where the listener is.
    std::string audioTimePitchAlgorithm() const;
    void setAudioTimePitchAlgorithm(std::string algorithm);

    std::optional<MediaSelectionGroup> mediaSelectionGroupForMediaCharacteristic(const std::string& characteristic) const;
    std::optional<MediaSelectionOption> selectedMediaOptionInMediaSelectionGroup(const MediaSelectionGroup& group) const;
    // nullopt switches the group off (subtitles none).
    void selectMediaOption(std::optional<MediaSelectionOption> option, const MediaSelectionGroup& group);

    // The sample the player's own subtitle layer shows at `itemTime`: the cues of the selected
    // legible option showing then, after the sample hook (SubtitleSample.h); none when no cue
    // shows or the hook drops the sample.
    std::optional<SubtitleSample> subtitleSampleAtTime(Time itemTime) const;
    // The picture subtitles of the selected legible option showing at an item time.
    std::vector<SubtitlePicture> subtitlePicturesAtTime(Time itemTime) const;

    std::vector<TextStyleRule> textStyleRules() const;
    void setTextStyleRules(std::vector<TextStyleRule> rules);

    std::vector<std::shared_ptr<PlayerItemOutput>> outputs() const;
    void addOutput(std::shared_ptr<PlayerItemOutput> output);
    void removeOutput(const std::shared_ptr<PlayerItemOutput>& output);

    bool canPlayFastForward() const { return true; }
    bool canPlaySlowReverse() const { return false; }
    bool canPlayFastReverse() const { return false; }
    bool canStepForward() const { return true; }
    bool canStepBackward() const;  // files: by seek and decode; HLS: no
    // Moves `count` pictures on (back when negative) from the one showing, by an accurate seek;
    // a step back where canStepBackward() says no, or before the item is ready, does nothing.
    void stepByCount(int64_t count);

    // The play clock. A queue player sets the rate (0 pauses).
    Time currentTime() const;
    double rate() const;
    void setRate(double rate);
    Time itemTimeForHostTime(double hostTime) const;

    // Exactly one completion per seek, on the main thread: true when the seek finished, false
    // when a later seek or step (or the item's end or failure) interrupted it, or was asked for
    // before the finish could be told.
    void seekToTime(Time time, Time toleranceBefore, Time toleranceAfter, std::function<void(bool)> completion = {});
    void seekToTime(Time time, std::function<void(bool)> completion = {})
    {
        seekToTime(time, Time::positiveInfinity(), Time::positiveInfinity(), std::move(completion));
    }
    void cancelPendingSeeks();

    // Stops the engine thread (the destructor does it too).
    void invalidate();

private:
    friend struct detail::Engine;
    friend class VideoOutput;
    PlayerItem(std::shared_ptr<Asset> asset, double timeout);
    void start(const PlayerItemStart& start);
    // A change of "playbackLikelyToKeepUp" to false counts as a stall while the item plays and
    // does not seek.
    void countStalls();
    bool stallWouldCount() const;

    std::shared_ptr<Asset> asset_;
    double timeout_;
    std::string pitchAlgorithm_ = kAudioTimePitchAlgorithmSpectral;
    std::shared_ptr<detail::Engine> engine_;
    std::shared_ptr<detail::PlaybackMeter> meter_ = std::make_shared<detail::PlaybackMeter>();
    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<PlayerItemOutput>> outputs_;
    std::vector<TextStyleRule> textStyleRules_;
};

}  // namespace av
