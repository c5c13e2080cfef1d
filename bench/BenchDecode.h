// The references' decoding loop, as the FFmpeg examples write it: every packet of one stream read and
// sent to the decoder, every picture it gives received, and the decoder drained at the end.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <cstdint>

namespace bench_support {

// Calls `picture` with each decoded frame of stream `stream` (the frame is unreferenced after the
// call); answers how many there were.
template <class OnPicture>
int64_t decodeStream(AVFormatContext* input, int stream, AVCodecContext* codec, AVPacket* packet, AVFrame* frame,
                     OnPicture&& picture)
{
    int64_t pictures = 0;
    auto drain = [&] {
        while (avcodec_receive_frame(codec, frame) >= 0) {
            picture(*frame);
            av_frame_unref(frame);
            ++pictures;
        }
    };
    while (av_read_frame(input, packet) >= 0) {
        if (packet->stream_index == stream) {
            avcodec_send_packet(codec, packet);
            drain();
        }
        av_packet_unref(packet);
    }
    avcodec_send_packet(codec, nullptr);
    drain();
    return pictures;
}

}  // namespace bench_support
