#pragma once
// Files with picture subtitles. The ffmpeg tool makes the video; its bitmap-subtitle encoders (DVD, DVB)
// take only bitmaps, which the tool cannot make from text, so the subtitle track is written here through
// those same encoders and the Matroska muxer: one cue, a white box with a black frame at a known place on the
// video's canvas, shown from kCueStart to kCueEnd. Blu-ray (PGS) subtitles have no encoder at all: a small
// Python writer makes their stream file (.sup) from the same box, and the tool muxes it with the video.

#include "Tests/Platform/Media/MediaTestSupport.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/mem.h>
}

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace media_test {

constexpr double kCueStart = 0.2, kCueEnd = 1.6;
// The box on the 320 × 180 canvas.
constexpr int kBoxX = 100, kBoxY = 120, kBoxW = 120, kBoxH = 30;

// The video (2 s of 320 × 180 test pattern, made by the tool) with a picture-subtitle track of `codec`
// (AV_CODEC_ID_DVD_SUBTITLE or AV_CODEC_ID_DVB_SUBTITLE); empty on failure.
inline std::string makeBitmapSubtitleFile(const std::string& name, AVCodecID codecId)
{
    const std::string video = makeWithFfmpeg(name + ".video.mkv", "-f lavfi -i testsrc2=size=320x180:rate=25 -t 2 "
                                                                  "-c:v libx264 -preset ultrafast -pix_fmt yuv420p");
    if (video.empty()) return {};
    const std::string out = madeMediaFolder() + "/" + name;
    AVFormatContext* in = nullptr;
    if (avformat_open_input(&in, video.c_str(), nullptr, nullptr) < 0) return {};
    avformat_find_stream_info(in, nullptr);
    AVFormatContext* mux = nullptr;
    avformat_alloc_output_context2(&mux, nullptr, "matroska", out.c_str());
    const AVCodec* codec = avcodec_find_encoder(codecId);
    AVCodecContext* enc = codec ? avcodec_alloc_context3(codec) : nullptr;
    bool ok = mux && enc && in->nb_streams == 1;
    AVStream* vs = ok ? avformat_new_stream(mux, nullptr) : nullptr;
    AVStream* ss = ok ? avformat_new_stream(mux, nullptr) : nullptr;
    if (vs && ss) {
        avcodec_parameters_copy(vs->codecpar, in->streams[0]->codecpar);
        vs->time_base = in->streams[0]->time_base;
        enc->width = 320;
        enc->height = 180;
        enc->time_base = AVRational{1, 1000};
        ok = avcodec_open2(enc, codec, nullptr) >= 0 && avcodec_parameters_from_context(ss->codecpar, enc) >= 0;
        ss->time_base = AVRational{1, 1000};
        ok = ok && avio_open(&mux->pb, out.c_str(), AVIO_FLAG_WRITE) >= 0 && avformat_write_header(mux, nullptr) >= 0;
    } else {
        ok = false;
    }
    if (ok) {
        // The cue: index 0 transparent, 1 white, 2 black, 3 unused.
        AVSubtitleRect rect{};
        rect.type = SUBTITLE_BITMAP;
        rect.x = kBoxX;
        rect.y = kBoxY;
        rect.w = kBoxW;
        rect.h = kBoxH;
        rect.nb_colors = 4;
        rect.linesize[0] = kBoxW;
        rect.data[0] = static_cast<uint8_t*>(av_malloc(size_t(kBoxW) * kBoxH));
        rect.data[1] = static_cast<uint8_t*>(av_mallocz(4 * 4));
        for (int y = 0; y < kBoxH; ++y)
            for (int x = 0; x < kBoxW; ++x)
                rect.data[0][y * kBoxW + x] = (x < 3 || y < 3 || x >= kBoxW - 3 || y >= kBoxH - 3) ? 2 : 1;
        const uint32_t palette[4] = {0x00000000u, 0xFFFFFFFFu, 0xFF000000u, 0xFF808080u};
        std::memcpy(rect.data[1], palette, sizeof palette);
        AVSubtitleRect* rects[1] = {&rect};
        AVSubtitle sub{};
        sub.format = 0;
        sub.start_display_time = 0;
        sub.end_display_time = uint32_t((kCueEnd - kCueStart) * 1000);
        sub.num_rects = 1;
        sub.rects = rects;
        sub.pts = int64_t(kCueStart * AV_TIME_BASE);
        std::vector<uint8_t> buf(1 << 20);
        const int size = avcodec_encode_subtitle(enc, buf.data(), int(buf.size()), &sub);
        av_free(rect.data[0]);
        av_free(rect.data[1]);
        ok = size > 0;
        // DVB pages end by the next page (their own time-out counts whole seconds): an empty one at the end, as
        // broadcasters send.
        std::vector<uint8_t> clear(1 << 16);
        int clearSize = 0;
        if (ok && codecId == AV_CODEC_ID_DVB_SUBTITLE) {
            AVSubtitle empty{};
            empty.end_display_time = 1000;
            empty.pts = int64_t(kCueEnd * AV_TIME_BASE);
            clearSize = avcodec_encode_subtitle(enc, clear.data(), int(clear.size()), &empty);
            ok = clearSize > 0;
        }
        auto writeSubtitle = [&](const std::vector<uint8_t>& bytes, int n, double at, double length) {
            AVPacket* sp = av_packet_alloc();
            av_new_packet(sp, n);
            std::memcpy(sp->data, bytes.data(), size_t(n));
            sp->stream_index = 1;
            sp->pts = sp->dts = int64_t(at * 1000);
            sp->duration = int64_t(length * 1000);
            const bool written = av_interleaved_write_frame(mux, sp) >= 0;
            av_packet_free(&sp);
            return written;
        };
        AVPacket* pkt = av_packet_alloc();
        bool subtitleWritten = false, clearWritten = clearSize == 0;
        while (ok && av_read_frame(in, pkt) >= 0) {
            const double t = pkt->pts != AV_NOPTS_VALUE ? pkt->pts * av_q2d(in->streams[0]->time_base) : 0;
            if (!subtitleWritten && t >= kCueStart) {
                ok = writeSubtitle(buf, size, kCueStart, kCueEnd - kCueStart);
                subtitleWritten = true;
            }
            if (!clearWritten && t >= kCueEnd) {
                ok = ok && writeSubtitle(clear, clearSize, kCueEnd, 0.04);
                clearWritten = true;
            }
            pkt->stream_index = 0;
            av_packet_rescale_ts(pkt, in->streams[0]->time_base, vs->time_base);
            ok = ok && av_interleaved_write_frame(mux, pkt) >= 0;
            av_packet_unref(pkt);
        }
        av_packet_free(&pkt);
        ok = ok && subtitleWritten && clearWritten && av_write_trailer(mux) >= 0;
    }
    avcodec_free_context(&enc);
    if (mux) {
        if (mux->pb) avio_closep(&mux->pb);
        avformat_free_context(mux);
    }
    avformat_close_input(&in);
    return ok ? out : std::string();
}

// A PGS stream file: one display set at `start` (presentation composition, window, palette, one object run-length
// coded as the format codes it, end) drawing the box, and one at `end` whose composition has no object, which
// clears it. Times in the segments' 90 kHz clock; palette entries are Y, Cr, Cb, alpha in video range.
inline constexpr const char* kPgsWriter = R"(import struct, sys

def segment(kind, payload, pts):
    t = int(round(pts * 90000))
    return b"PG" + struct.pack(">IIBH", t, t, kind, len(payload)) + payload

def rle_line(pixels):
    out = bytearray()
    i = 0
    while i < len(pixels):
        c = pixels[i]
        n = 1
        while i + n < len(pixels) and pixels[i + n] == c and n < 16383:
            n += 1
        if c != 0 and n <= 2:
            out += bytes([c]) * n
        elif c == 0:
            out += bytes([0, n]) if n < 64 else bytes([0, 0x40 | (n >> 8), n & 0xFF])
        else:
            out += bytes([0, 0x80 | n, c]) if n < 64 else bytes([0, 0xC0 | (n >> 8), n & 0xFF, c])
        i += n
    return bytes(out) + b"\x00\x00"

def main(path, vw, vh, x, y, w, h, start, end):
    def pcs(number, state, objects):
        head = struct.pack(">HHBHBBBB", vw, vh, 0x10, number, state, 0, 0, len(objects))
        return head + b"".join(struct.pack(">HBBHH", 0, 0, 0, ox, oy) for ox, oy in objects)
    wds = struct.pack(">BBHHHH", 1, 0, x, y, w, h)
    pds = struct.pack(">BB", 0, 0) + bytes([1, 235, 128, 128, 255, 2, 16, 128, 128, 255])
    rows = [[2 if (c < 3 or r < 3 or c >= w - 3 or r >= h - 3) else 1 for c in range(w)] for r in range(h)]
    data = b"".join(rle_line(row) for row in rows)
    ods = struct.pack(">HBB", 0, 0, 0xC0) + (len(data) + 4).to_bytes(3, "big") + struct.pack(">HH", w, h) + data
    out = segment(0x16, pcs(0, 0x80, [(x, y)]), start) + segment(0x17, wds, start) + segment(0x14, pds, start)
    out += segment(0x15, ods, start) + segment(0x80, b"", start)
    out += segment(0x16, pcs(1, 0x00, []), end) + segment(0x17, wds, end) + segment(0x80, b"", end)
    with open(path, "wb") as f:
        f.write(out)

a = sys.argv
main(a[1], *map(int, a[2:8]), float(a[8]), float(a[9]))
)";

// The same video with a PGS track of the box (white inside, a black frame of 3 pixels) from kCueStart to kCueEnd;
// empty on failure.
inline std::string makePgsSubtitleFile(const std::string& name)
{
    const std::string video = makeWithFfmpeg(name + ".video.mkv", "-f lavfi -i testsrc2=size=320x180:rate=25 -t 2 "
                                                                  "-c:v libx264 -preset ultrafast -pix_fmt yuv420p");
    if (video.empty()) return {};
    const std::string script = madeMediaFolder() + "/pgs_writer.py", sup = madeMediaFolder() + "/" + name + ".sup";
    std::ofstream(script) << kPgsWriter;
    const std::string write = "python3 '" + script + "' '" + sup + "' 320 180 " + std::to_string(kBoxX) + " " +
                              std::to_string(kBoxY) + " " + std::to_string(kBoxW) + " " + std::to_string(kBoxH) + " " +
                              std::to_string(kCueStart) + " " + std::to_string(kCueEnd);
    if (std::system(write.c_str()) != 0) return {};
    // The stream file's times are kept as written (the tool would otherwise start each input at 0).
    return makeWithFfmpeg(name, "-copyts -i '" + video + "' -i '" + sup + "' -c copy -map 0 -map 1");
}

}  // namespace media_test
