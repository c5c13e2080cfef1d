#pragma once
// Plays sound faster or slower: interleaved 16-bit frames at the output's format in, the same
// format out, `tempo` item seconds per second heard. Keeping the pitch (the default), through
// libavfilter's atempo (chained where the tempo is under one half, which one atempo does not
// reach); or, as a tape would, with the pitch moving with the speed (resampled).
//
// Threads: made, fed and read by one thread (the engine's); it holds no lock and shares nothing.

#include "Platform/Media/AudioOutput.h"

#include <cstdint>
#include <functional>
#include <vector>

struct AVFilterGraph;
struct AVFilterContext;
struct AVFrame;

namespace av {

class AudioTempo {
public:
    static constexpr double kMinTempo = 0.1;
    static constexpr double kMaxTempo = 2.0;

    explicit AudioTempo(AudioFormat format);
    ~AudioTempo();
    AudioTempo(const AudioTempo&) = delete;
    AudioTempo& operator=(const AudioTempo&) = delete;

    // Starts afresh (what was fed and not yet given out is dropped) at `tempo`, within
    // kMinTempo...kMaxTempo; false when the filters do not open.
    bool reset(double tempo, bool keepPitch);
    double tempo() const { return tempo_; }
    bool isOpen() const { return graph_ != nullptr; }

    // What comes out: frames and the item time of the first one.
    using Out = std::function<void(const int16_t* samples, size_t frames, double itemTime)>;
    // Feeds `frames` frames whose first one is at item time `itemTime`; the first feed after a
    // reset sets where the sound that comes out starts.
    void feed(const int16_t* samples, size_t frames, double itemTime, const Out& out);
    // The end of the sound: what the filters still hold comes out.
    void drain(const Out& out);

    // The atempo chain for `tempo`, e.g. "atempo=0.562341,atempo=0.562341" for 0.1.
    static std::string chainFor(double tempo);

private:
    void pull(const Out& out);
    void close();

    const AudioFormat format_;
    double tempo_ = 1;
    AVFilterGraph* graph_ = nullptr;
    AVFilterContext* source_ = nullptr;
    AVFilterContext* sink_ = nullptr;
    AVFrame* in_ = nullptr;
    AVFrame* out_ = nullptr;
    bool started_ = false;
    double startTime_ = 0;
    int64_t fed_ = 0, given_ = 0;
};

}  // namespace av
