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

#include <SDL2/SDL_audio.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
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

    // Appends `frames` frames whose first one belongs at item time `itemTime`. Behind sound
    // still waiting, it joins that sound when its stamp is within a tenth of a second of the
    // waiting sound's end (a drift beyond 20 ms is taken up by stretching it slightly); otherwise,
    // and when nothing waits, a gap before it is filled with silence and a part already passed
    // (or overlapping what is queued) is cut, so that it plays at its own time.
    void push(const int16_t* samples, size_t frames, double itemTime);
    // Drops everything queued; the clock has no position until the next reposition().
    void reset();
    // The sound continues from item time `itemTime` at host time `hostTime`: queued sound
    // before it is dropped and a gap after it is silence.
    void reposition(double itemTime, double hostTime);
    // Only playing streams are taken from (the others keep what they hold and their clock stops).
    void setPlaying(bool playing, double hostTime);
    // 0...1 (volume times mute), applied to the samples as the output takes them.
    void setGain(float gain);
    float gain() const;

    // The item time of the sound heard at `hostTime`; NaN without a position or once the
    // device has played everything (the sound ended or could not keep up).
    double clock(double hostTime);
    size_t queuedFrames() const;
    bool isPlaying() const;

private:
    friend class AudioOutput;
    AudioStream(std::shared_ptr<AudioOutput> output, AudioFormat format);
    // Output side: takes up to `frames` frames into `mix` (added, saturated); the rest of a
    // short stream is silence. Returns the real frames taken.
    size_t take(int32_t* mix, size_t frames, double hostTime, std::vector<int16_t>* record);
    void takeUntilLocked(double itemTime, std::vector<int16_t>* record);
    void setPlayingLocked(bool playing, double hostTime);
    void giveBackUnheardLocked();
    double queueEndLocked() const;
    double deviceHeardLocked(double hostTime) const;
    void dropFrontLocked(size_t frames, std::vector<int16_t>* record, int32_t* mix);

    struct Chunk {
        std::vector<int16_t> samples;
        size_t offset = 0;  // frames already taken
        double time = 0;    // item time of the first frame (not of offset)
    };

    std::weak_ptr<AudioOutput> output_;
    const AudioFormat format_;
    const bool null_;
    const double speed_;
    const double latency_;
    mutable std::mutex mutex_;
    std::deque<Chunk> chunks_;
    std::vector<int16_t> handed_;  // device: the latest samples handed over, interleaved
    size_t queued_ = 0;
    bool positioned_ = false;
    bool playing_ = false;
    float gain_ = 1;
    // The item time up to which the output has taken sound.
    double takenEnd_ = 0;
    // Null output: the virtual play position `position_` at host time `anchorHost_`.
    double position_ = 0, anchorHost_ = 0;
    // Device: the host time of the last hand-over and how long a buffer lasts.
    double handHost_ = -1, bufferSeconds_ = 0, lastHanded_ = 0;
};

class AudioOutput : public std::enable_shared_from_this<AudioOutput> {
public:
    // The process's output, chosen at first use (see above).
    static std::shared_ptr<AudioOutput> shared();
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
    std::vector<int32_t> mix_;
};

}  // namespace av
