// Picture subtitles from media files: a packet of a DVD, DVB or Blu-ray subtitle track (the first byte picks
// the decoder) decoded by libavcodec, its bitmaps taken and composed on their canvas. The parts stay within
// their cap and the composed picture has the canvas's size.
// fuzz-link: platform_media
#include "Platform/Media/SubtitlePicture.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
}

#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    av_log_set_level(AV_LOG_QUIET);
    const AVCodecID ids[] = {AV_CODEC_ID_DVD_SUBTITLE, AV_CODEC_ID_DVB_SUBTITLE, AV_CODEC_ID_HDMV_PGS_SUBTITLE};
    const AVCodec* codec = avcodec_find_decoder(ids[data[0] % 3]);
    if (!codec) return 0;
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    if (!ctx) return 0;
    ctx->width = 320;
    ctx->height = 180;
    ctx->pkt_timebase = AVRational{1, 1000};
    if (avcodec_open2(ctx, codec, nullptr) >= 0) {
        AVPacket* pkt = av_packet_alloc();
        if (pkt && av_new_packet(pkt, int(size - 1)) >= 0) {
            std::memcpy(pkt->data, data + 1, size - 1);
            pkt->pts = 0;
            AVSubtitle sub{};
            int got = 0;
            if (avcodec_decode_subtitle2(ctx, &sub, &got, pkt) >= 0 && got) {
                const auto picture = av::detail::subtitlePictureOf(sub, ctx->width, ctx->height);
                if (picture.parts.size() > av::kMaxSubtitlePictureParts) std::abort();
                if (auto composed = av::composedSubtitlePicture({picture}))
                    if (composed->pixelWidth() != 320 || composed->pixelHeight() != 180) std::abort();
                avsubtitle_free(&sub);
            }
        }
        av_packet_free(&pkt);
    }
    avcodec_free_context(&ctx);
    return 0;
}
