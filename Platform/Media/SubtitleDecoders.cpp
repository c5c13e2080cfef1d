/*
 * Turns packets of muxed subtitle streams into timed cues of the engine. Each packet is decoded
 * and its rectangles are read as text and as a picture before the engine's mutex is taken, so the
 * lock covers only the ending and adding of cues. A picture wins when both come out.
 */
#include "Platform/Media/SubtitleDecoders.h"

#include "Platform/Media/SubtitleText.h"

namespace av {
namespace detail {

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
        // Display times are milliseconds after the packet's time, and UINT32_MAX means no stated
        // end, so the packet's duration stands in. Start 10 with an end of 2500 gives 12.5.
        double e0 = sub.end_display_time > sub.start_display_time && sub.end_display_time != UINT32_MAX
                        ? start + sub.end_display_time / 1000.0
                        : start + length;
        if (e0 <= s0) e0 = s0 + 5;
        SubtitlePicture picture = detail::subtitlePictureOf(sub, *it->second, *ctx_);
        avsubtitle_free(&sub);
        std::lock_guard g(e_.mutex);
        const AVCodecDescriptor* d = avcodec_descriptor_get(it->second->codec_id);
        // Comes before the new cue is added, and runs even for an empty picture, since such an
        // event can serve just to clear the screen.
        if (d && (d->props & AV_CODEC_PROP_BITMAP_SUB)) e_.endOpenPicturesLocked(track, s0);
        if (!picture.empty())
            e_.addPictureCueLocked(track, s0, e0, std::move(picture));
        else if (!text.empty())
            e_.addCueLocked(track, s0, e0, std::move(text), std::move(native));
    }
    return true;
}

}  // namespace detail
}  // namespace av
