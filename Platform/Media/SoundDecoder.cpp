#include "Platform/Media/SoundDecoder.h"

#include <numeric>

namespace av {
namespace detail {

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

}  // namespace detail
}  // namespace av
