#pragma once
// Where the sound of the player items goes: the machine's default output device through SDL's
// audio subsystem, or a null output for tests and machines without a device. The output is
// chosen once, at first use: the null one when $VESPARO_AUDIO_OUTPUT is "null" or
// $SDL_AUDIODRIVER is "dummy", or when no device opens; else the device.
//
// Every player item owns one AudioStream on the output. Its engine pushes converted samples
// (signed 16-bit, interleaved, at the output's rate and channel count) stamped with the item
// time they belong to; the output takes them as the device plays, mixing the streams that
// play. The stream's clock tells the item time of the sound being heard: what the device
// actually took, less its latency. The null output "plays" at the pace of fnd::Clock (times a
// speed factor a test may set, to stand for a device whose crystal runs apart from the host's),
// so that the manual clock drives it; it can record every sample it took.
//
// Threads. A stream has one producer side, guarded by the stream's mutex: the item's engine
// (push, reset, reposition, setRate), the item's setters (setPlaying, setGain) and whoever reads
// the clock. The device's callback (SDL's audio thread) is the consumer: it never takes a lock,
// never allocates and never waits for the engine. Samples pass through a lock-free ring
// (AudioRing.h); what the callback handed over last is published through a sequence counter. A
// change that moves the play position (reset, reposition, pause, a new rate, growing the ring)
// holds the stream: the callback passes a held stream over (its buffer gets no sound from it
// for that once) and the producer waits only for a callback already inside the stream to
// leave. The streams the callback mixes sit in a fixed table of slots; a stream that goes
// waits for the callback running at that moment to finish. The device keeper (a thread of its
// own) and the null output's pump (the engines' threads, one at a time) take the stream's
// mutex like the producer.

#include "Platform/Media/AudioRing.h"

#include <SDL2/SDL_audio.h>

#include <array>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace av {

struct AudioFormat {
    int sampleRate = 48000;
    int channels = 2;
    bool operator==(const AudioFormat&) const = default;
};

class AudioOutput;

class AudioStream {
public:
    ~AudioStream();
    AudioStream(const AudioStream&) = delete;
    AudioStream& operator=(const AudioStream&) = delete;

    const AudioFormat& format() const { return format_; }

    // Appends `frames` frames whose first one belongs at item time `itemTime` (each frame lasts
    // rate() / sample rate of item time). Behind sound still waiting, it joins that sound when its
    // stamp is within a tenth of a second of the waiting sound's end (a drift beyond 20 ms is taken
    // up by stretching it slightly); otherwise, and when nothing waits, a gap before it is filled
    // with silence and a part already passed (or overlapping what is queued) is cut, so that it
    // plays at its own time.
    void push(const int16_t* samples, size_t frames, double itemTime);
    // Drops everything queued; the clock has no position until the next reposition().
    void reset();
    // The sound continues from item time `itemTime` at host time `hostTime`: queued sound
    // before it is dropped and a gap after it is silence.
    void reposition(double itemTime, double hostTime);
    // Only playing streams are taken from (the others keep what they hold and their clock stops).
    void setPlaying(bool playing, double hostTime);
    // Item seconds per second heard (the sound pushed from now on is made for it). The sound
    // queued for the old rate ends with a short fade where the listener is, and the clock goes
    // on from there at the new rate.
    void setRate(double rate, double hostTime);
    double rate() const;
    // 0...1 (volume times mute), applied to the samples as the output takes them.
    void setGain(float gain);
    float gain() const;

    // The item time of the sound heard at `hostTime`; NaN without a position or once the
    // device has played everything (the sound ended or could not keep up).
    double clock(double hostTime);
    size_t queuedFrames() const;
    bool isPlaying() const;
    // No more sound follows what was pushed (the stream's end, or its track switched off): running
    // out of it is no underrun. The next push or reset takes it back.
    void finish();
    // Underruns so far: times the output, taking from this stream while it played, found less
    // sound than it was due. A run of short takes counts once, and only after a whole take since
    // the sound last started from a position (the moments before the first sound arrives are no
    // underrun), nor after finish().
    uint64_t underruns() const { return underruns_.load(std::memory_order_relaxed); }

    // At most this much sound waits in one stream (the engine decodes about one second ahead).
    static constexpr double kMaxQueuedSeconds = 8.0;
    // The fade that ends the sound queued for an old rate.
    static constexpr double kRateFadeSeconds = 0.005;

private:
    friend class AudioOutput;
    AudioStream(std::shared_ptr<AudioOutput> output, AudioFormat format);
    // The device's callback: adds up to `frames` frames into `mix` (saturated later); returns the
    // real frames taken. Lock-free.
    size_t takeForDevice(int32_t* mix, size_t frames, double hostTime);
    // The null output's pump: takes what is due by `hostTime`.
    void takeForNull(double hostTime, std::vector<int16_t>* record);
    void takeUntilLocked(double itemTime, std::vector<int16_t>* record);
    void setPlayingLocked(bool playing, double hostTime);
    void giveBackUnheardLocked();
    double deviceHeardLocked(double hostTime) const;
    double clockLocked(double hostTime) const;
    // Item time of ring frame `index`.
    double timeOf(uint64_t index) const
    {
        return baseTime_ + (double(int64_t(index - baseIndex_)) * rate_) / format_.sampleRate;
    }
    size_t framesFor(double seconds) const;
    void rebase(uint64_t index, double time)
    {
        baseIndex_ = index;
        baseTime_ = time;
    }
    // Room for `frames` queued frames (up to the cap), made outside the hold.
    void ensureRoomLocked(size_t frames);

    // The producer stops the callback's reading of this stream for a moment.
    class Hold {
    public:
        explicit Hold(AudioStream& stream);
        ~Hold();
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;

    private:
        AudioStream& stream_;
    };

    struct Handed {
        uint64_t read = 0;         // the ring's read position after the hand-over
        double host = -1;          // when it was made (-1: none since the last position)
        uint64_t frames = 0;       // how many frames it held
    };
    Handed handedSnapshot() const;

    std::weak_ptr<AudioOutput> output_;
    const AudioFormat format_;
    const bool null_;
    const double speed_;
    const double latency_;
    mutable std::mutex mutex_;
    AudioRing ring_;
    std::atomic<bool> hold_{false}, busy_{false};
    // Written by the producer while it holds the stream (the callback reads them unheld).
    bool positioned_ = false;
    bool playing_ = false;
    double rate_ = 1;
    // Ring frame `baseIndex_` is item time `baseTime_` (written unheld only while not positioned).
    uint64_t baseIndex_ = 0;
    double baseTime_ = 0;
    // The play position `position_` at host time `anchorHost_`.
    double position_ = 0, anchorHost_ = 0;
    size_t fadeInLeft_ = 0;  // frames of the next pushes that fade in (after a new rate)
    std::atomic<float> gain_{1};
    // The callback's last hand-over, behind a sequence counter (odd while it is written).
    std::atomic<uint64_t> handSeq_{0};
    std::atomic<double> handHost_{-1};
    std::atomic<uint64_t> handFrames_{0};
    // Frames handed over since the last position (what a pause may give back).
    std::atomic<uint64_t> handedSincePosition_{0};
    // The taking side's: the last take was whole (set by the takes, cleared by the producer while
    // it holds the stream); the producer's: no more sound comes.
    std::atomic<bool> flowing_{false}, finished_{false};
    std::atomic<uint64_t> underruns_{0};
    // A take that found `queued` of the `due` frames.
    void noteTake(size_t queued, size_t due)
    {
        if (due == 0) return;
        if (queued >= due) {
            flowing_.store(true, std::memory_order_relaxed);
        } else if (flowing_.exchange(false, std::memory_order_relaxed) && !finished_.load(std::memory_order_relaxed)) {
            underruns_.fetch_add(1, std::memory_order_relaxed);
        }
    }
};

class AudioOutput : public std::enable_shared_from_this<AudioOutput> {
public:
    // The process's output, chosen at first use (see above).
    static std::shared_ptr<AudioOutput> shared();
    // The shared output once chosen; null before, without choosing (or opening) it.
    static std::shared_ptr<AudioOutput> sharedIfChosen();
    // A null output of the given format (`speed`: device seconds per host second), made the
    // shared one; recording keeps every sample taken. For tests.
    static std::shared_ptr<AudioOutput> installNullForTesting(AudioFormat format = {}, double speed = 1.0,
                                                              bool record = false);
    // A device output with SDL's driver `driver` (e.g. "disk"), made the shared one; null when
    // it does not open. For tests.
    static std::shared_ptr<AudioOutput> installDeviceForTesting(const std::string& driver);
    static void resetForTesting();
    ~AudioOutput();

    bool isNull() const { return null_; }
    const AudioFormat& format() const { return format_; }
    // Seconds between a sample's hand-over and its being heard.
    double latency() const { return latency_; }
    // The device's name ("Null" for the null output).
    const std::string& deviceName() const { return name_; }

    std::shared_ptr<AudioStream> makeStream();

    // Device: whether the SDL device is open. It is closed while no stream plays (at once when
    // there is none, kReleaseDelay seconds after the last one paused), so that no silence is
    // written and other programs may use it; a stream that plays opens it again.
    bool isDeviceOpen() const { return deviceOpen_.load(); }
    static constexpr double kReleaseDelay = 3.0;

    // Null output: takes what is due by now from every playing stream.
    void pump();
    // Null output with recording: the samples taken so far (interleaved), their number of
    // frames, and forgetting them.
    std::vector<int16_t> recorded() const;
    size_t recordedFrames() const;
    void clearRecorded();
    // Frames waiting in all streams.
    size_t queuedFrames();

private:
    AudioOutput(bool null, AudioFormat format, double speed, double latency, std::string name);
    static std::shared_ptr<AudioOutput> openDevice(const char* driver);
    static void deviceCallback(void* opaque, uint8_t* bytes, int length);
    void remove(AudioStream* stream);
    std::vector<std::shared_ptr<AudioStream>> playing();
    // The callback's table of streams; a stream that finds no free slot is not heard.
    static constexpr size_t kMaxDeviceStreams = 64;
    std::array<std::atomic<AudioStream*>, kMaxDeviceStreams> slots_{};
    // Odd while the callback runs.
    std::atomic<uint64_t> callbackSeq_{0};
    // A stream started or stopped playing, or went: the device keeper looks again.
    void streamsChanged();
    void keepDevice();
    bool reopenDevice();

    friend class AudioStream;
    const bool null_;
    const AudioFormat format_;
    const double speed_;
    double latency_;
    double bufferSeconds_ = 0;
    std::string name_;
    bool record_ = false;
    uint32_t device_ = 0;
    std::atomic<bool> deviceOpen_{false};
    SDL_AudioSpec spec_{};  // what the device was opened with, to open it again the same
    bool sdlInit_ = false;
    // The device keeper: a thread that closes the device once nothing plays and opens it again.
    std::thread keeper_;
    std::mutex keeperMutex_;
    std::condition_variable keeperWake_;
    bool keeperChanged_ = false, keeperStop_ = false;
    mutable std::mutex mutex_;
    std::mutex pumpMutex_;
    std::vector<std::weak_ptr<AudioStream>> streams_;
    std::vector<int16_t> recorded_;
    std::vector<int32_t> mix_;  // the callback's, sized when the device opens
};

}  // namespace av
