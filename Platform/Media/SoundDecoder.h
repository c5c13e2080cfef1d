#pragma once

#include "Platform/Media/PlayerEngine.h"

#include <deque>
#include <functional>
#include <map>
#include <vector>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

namespace av {
namespace detail {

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

}  // namespace detail
}  // namespace av
