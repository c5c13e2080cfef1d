/*
 * Changes the speed of interleaved 16-bit sound by running it through a libavfilter graph,
 * described as a text chain between a buffer source and a buffer sink. A successful reset() must
 * come first: it builds the graph and clears the frame counts, and without a graph feed() and
 * drain() do nothing. Both push into the source and then empty the sink with pull(), which passes
 * each block on with an item time worked out from the frames given out so far.
 */
#include "Platform/Media/AudioTempo.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
}

namespace av {

AudioTempo::AudioTempo(AudioFormat format) : format_(format) {}

AudioTempo::~AudioTempo() { close(); }

void AudioTempo::close()
{
    // The free calls null the pointers they are given, so closing twice is allowed. The graph owns
    // the source and the sink, which are therefore only forgotten.
    avfilter_graph_free(&graph_);
    source_ = sink_ = nullptr;
    av_frame_free(&in_);
    av_frame_free(&out_);
}

std::string AudioTempo::chainFor(double tempo)
{
    // One atempo takes 0.5...100; below a half, equal steps that multiply to the tempo.
    int steps = 1;
    while (std::pow(0.5, steps) > tempo + 1e-9) ++steps;
    // For 0.3 the loop stops at two steps, as 0.5 > 0.3 but 0.25 is not, and each step is the
    // square root, 0.547723.
    const double each = std::pow(tempo, 1.0 / steps);
    std::string chain;
    for (int i = 0; i < steps; ++i) {
        char part[48];
        std::snprintf(part, sizeof part, "%satempo=%.6f", i ? "," : "", each);
        chain += part;
    }
    return chain;
}

bool AudioTempo::reset(double tempo, bool keepPitch)
{
    close();
    tempo_ = std::clamp(tempo, kMinTempo, kMaxTempo);
    started_ = false;
    fed_ = given_ = 0;
    graph_ = avfilter_graph_alloc();
    in_ = av_frame_alloc();
    out_ = av_frame_alloc();
    if (!graph_ || !in_ || !out_) {
        close();
        return false;
    }
    graph_->nb_threads = 1;
    AVChannelLayout layout{};
    av_channel_layout_default(&layout, format_.channels);
    char layoutName[64] = {};
    av_channel_layout_describe(&layout, layoutName, sizeof layoutName);
    av_channel_layout_uninit(&layout);
    char args[160];
    // A time base of one frame lets feed() use its running frame count as the timestamp.
    std::snprintf(args, sizeof args, "sample_rate=%d:sample_fmt=s16:channel_layout=%s:time_base=1/%d", format_.sampleRate,
                  layoutName, format_.sampleRate);
    char tail[160];
    std::snprintf(tail, sizeof tail, "aformat=sample_fmts=s16:sample_rates=%d:channel_layouts=%s", format_.sampleRate,
                  layoutName);
    std::string chain;
    if (keepPitch) {
        chain = chainFor(tempo_);
    } else {
        char speed[96];
        // At 48000 Hz and tempo 0.5 the frames are relabelled as 24000 Hz and resampled back to
        // 48000: twice the frames, an octave lower.
        std::snprintf(speed, sizeof speed, "asetrate=%d,aresample=%d", int(std::lround(format_.sampleRate * tempo_)),
                      format_.sampleRate);
        chain = speed;
    }
    // The tail fixes format, rate and layout, so pull() can read the result as interleaved 16-bit
    // samples.
    chain += std::string(",") + tail;
    AVFilterInOut* outputs = avfilter_inout_alloc();
    AVFilterInOut* inputs = avfilter_inout_alloc();
    bool ok = outputs && inputs &&
              avfilter_graph_create_filter(&source_, avfilter_get_by_name("abuffer"), "in", args, nullptr, graph_) >= 0 &&
              avfilter_graph_create_filter(&sink_, avfilter_get_by_name("abuffersink"), "out", nullptr, nullptr, graph_) >= 0;
    if (ok) {
        outputs->name = av_strdup("in");
        outputs->filter_ctx = source_;
        outputs->pad_idx = 0;
        outputs->next = nullptr;
        inputs->name = av_strdup("out");
        inputs->filter_ctx = sink_;
        inputs->pad_idx = 0;
        inputs->next = nullptr;
        // Parsing updates both lists, so the frees below take what is left, after a failure too.
        ok = avfilter_graph_parse_ptr(graph_, chain.c_str(), &inputs, &outputs, nullptr) >= 0 &&
             avfilter_graph_config(graph_, nullptr) >= 0;
    }
    avfilter_inout_free(&inputs);
    avfilter_inout_free(&outputs);
    if (!ok) close();
    return ok;
}

void AudioTempo::feed(const int16_t* samples, size_t frames, double itemTime, const Out& out)
{
    if (!graph_ || !samples || frames == 0) return;
    if (!started_) {
        started_ = true;
        startTime_ = itemTime;
    }
    av_frame_unref(in_);
    in_->format = AV_SAMPLE_FMT_S16;
    in_->sample_rate = format_.sampleRate;
    av_channel_layout_default(&in_->ch_layout, format_.channels);
    in_->nb_samples = int(frames);
    in_->pts = fed_;
    if (av_frame_get_buffer(in_, 0) < 0) return;
    std::memcpy(in_->data[0], samples, frames * size_t(format_.channels) * sizeof(int16_t));
    fed_ += int64_t(frames);
    if (av_buffersrc_add_frame_flags(source_, in_, AV_BUFFERSRC_FLAG_KEEP_REF) < 0) return;
    pull(out);
}

void AudioTempo::drain(const Out& out)
{
    if (!graph_) return;
    // A null frame marks the end of the stream, which makes the filters flush.
    if (av_buffersrc_add_frame_flags(source_, nullptr, 0) < 0) return;
    pull(out);
}

void AudioTempo::pull(const Out& out)
{
    for (;;) {
        av_frame_unref(out_);
        if (av_buffersink_get_frame(sink_, out_) < 0) return;
        const size_t n = size_t(std::max(0, out_->nb_samples));
        if (n == 0) continue;
        // The filters give out sound in order and without gaps: its item time is where the sound
        // fed first started plus the item time of what came out before it.
        const double at = startTime_ + double(given_) * tempo_ / format_.sampleRate;
        // Added after `at` is worked out, so the first block starts at startTime_. With 48000
        // frames given at 48000 Hz and tempo 0.5, the next block is at startTime_ + 0.5.
        given_ += int64_t(n);
        out(reinterpret_cast<const int16_t*>(out_->data[0]), n, at);
    }
}

}  // namespace av
