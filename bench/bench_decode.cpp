// Decoding a 10 s 1280 x 720 H.264 clip to NV12 pixel buffers, and 100 accurate seeks to random
// points of the 400 s clip, each against the libraries' own loop doing the same work in process:
// libavformat + libavcodec (same thread count) + libswscale to NV12, and avformat_seek_file
// followed by decoding on to the target and converting the picture there.

#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Media/AudioOutput.h"
#include "Platform/Media/MediaInput.h"
#include "Platform/Media/PlayerItem.h"
#include "bench/BenchDecode.h"
#include "bench/BenchHome.h"

#include <benchmark/benchmark.h>

#include <algorithm>

extern "C" {
#include <libavutil/opt.h>
}

extern "C" {
#include <libavutil/imgutils.h>
}

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

// The benchmarks come in pairs that do the same work, once through the engine's decoder or player
// item and once through the libraries directly. In the decoding pairs packets go from the demuxer
// to a decoder, whose pictures end up as NV12; the seeking pair looks for the same list of
// targets, and the conversion pair skips decoding and starts from one synthetic picture. Reference
// carries the library side of the decoding, seeking and playing pairs. A pair is comparable only
// while both halves share their input, their thread setting and what lies inside the timed loop.
// This thread count serves both halves of the plain decoding pair.
constexpr int kThreads = 2;
const std::string kClip = std::string(OV_TEST_MEDIA_DIR) + "/Bench/HD 720p.mp4";
const std::string kLong = std::string(OV_TEST_MEDIA_DIR) + "/Seeking/Long.mp4";
constexpr int kSeeks = 100;

void BM_DecodeToNV12(benchmark::State& state)
{
    int64_t frames = 0;
    for (auto _ : state) {
        fnd::ErrorPtr error;
        // Opening the file and creating the decoder are inside the timed loop, as they are in the
        // baseline, where each iteration constructs a Reference.
        auto input = av::detail::Input::open(kClip, 60, nullptr, error);
        if (!input) {
            // SkipWithError does not leave the loop by itself, so the return has to follow it.
            state.SkipWithError("the clip could not be opened");
            return;
        }
        AVFormatContext* ctx = input->ctx();
        int video = av_find_best_stream(ctx, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        // Declared after the input, the decoder is destroyed before it, and so never outlives the
        // stream it was built from.
        av::detail::VideoDecoder decoder(ctx->streams[video], kThreads);
        AVPacket* pkt = av_packet_alloc();
        // One packet may yield no picture or several, since decoders hold pictures back for
        // reordering and threading. The loop therefore takes pictures until none comes, whatever
        // the status says.
        auto drain = [&] {
            for (;;) {
                int64_t pts;
                int status;
                auto buffer = decoder.receive(pts, status);
                if (!buffer) break;
                benchmark::DoNotOptimize(buffer->baseAddressOfPlane(1));
                ++frames;
            }
        };
        while (av_read_frame(ctx, pkt) >= 0) {
            if (pkt->stream_index == video) {
                decoder.send(pkt);
                drain();
            }
            // Packets of other streams need releasing too, since av_read_frame hands over a new
            // reference each time.
            av_packet_unref(pkt);
        }
        // A null packet tells the decoder that the input has ended. Without it and the second
        // drain, the pictures still held back would be missing from the count.
        decoder.send(nullptr);
        drain();
        av_packet_free(&pkt);
    }
    // The average per iteration should equal the baseline's counter, which shows that both decoded
    // the same pictures.
    state.counters["frames"] = double(frames) / double(state.iterations());
}
// Decoding runs partly on worker threads, whose work the main thread's processor time would leave
// out, so wall time is reported.
BENCHMARK(BM_DecodeToNV12)->Unit(benchmark::kMillisecond)->UseRealTime();

// The libraries alone: one decoder with the same threads, every picture scaled into an NV12
// picture by libswscale.
struct Reference {
    // These start as null and the constructor fills them in step by step, so an early return
    // leaves a state that the destructor can still release.
    AVFormatContext* ctx = nullptr;
    AVCodecContext* codec = nullptr;
    AVFrame* frame = av_frame_alloc();
    AVFrame* nv12 = av_frame_alloc();
    SwsContext* sws = nullptr;
    AVPacket* pkt = av_packet_alloc();
    int video = -1;

    // Failure is reported only through ok(): whichever step fails, codec is null at the end. A
    // thread count of 0 lets libavcodec choose.
    explicit Reference(const std::string& path, int threads = kThreads)
    {
        if (avformat_open_input(&ctx, path.c_str(), nullptr, nullptr) < 0 || avformat_find_stream_info(ctx, nullptr) < 0)
            return;
        video = av_find_best_stream(ctx, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        if (video < 0) return;
        const AVCodec* decoder = avcodec_find_decoder(ctx->streams[video]->codecpar->codec_id);
        codec = avcodec_alloc_context3(decoder);
        // The stream's parameters and the thread settings have to be in place before
        // avcodec_open2, which sets up the decoder from them.
        avcodec_parameters_to_context(codec, ctx->streams[video]->codecpar);
        codec->thread_count = threads;
        codec->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
        // Freeing also sets the pointer to null, which is what makes ok() answer false. An unknown
        // codec ends here as well, because opening without a decoder fails.
        if (avcodec_open2(codec, decoder, nullptr) < 0) avcodec_free_context(&codec);
    }
    ~Reference()
    {
        avcodec_free_context(&codec);
        avformat_close_input(&ctx);
        av_frame_free(&frame);
        av_frame_free(&nv12);
        av_packet_free(&pkt);
        sws_freeContext(sws);
    }
    bool ok() const { return codec != nullptr; }
    // Converts the decoded picture to NV12.
    void convert()
    {
        // The target picture is allocated for the first picture, when its size is still 0 x 0, and
        // again only if the size changes. The unref resets the format and size, so they must be
        // set after it and before the buffer is requested.
        if (nv12->width != frame->width || nv12->height != frame->height) {
            av_frame_unref(nv12);
            nv12->format = AV_PIX_FMT_NV12;
            nv12->width = frame->width;
            nv12->height = frame->height;
            av_frame_get_buffer(nv12, 64);
        }
        // The same context comes back while size and format stay the same; otherwise the old one
        // is freed and a new one returned, so the result must replace the member.
        sws = sws_getCachedContext(sws, frame->width, frame->height, AVPixelFormat(frame->format), frame->width,
                                   frame->height, AV_PIX_FMT_NV12, SWS_BILINEAR, nullptr, nullptr, nullptr);
        sws_scale(sws, frame->data, frame->linesize, 0, frame->height, nv12->data, nv12->linesize);
        benchmark::DoNotOptimize(nv12->data[1]);
    }
    // Reads the whole file, decoding and converting every picture of the video stream; answers
    // how many pictures there were.
    int64_t decodeAll()
    {
        // The callback ignores its argument because convert() reads the member frame, which is the
        // one passed in here. Nothing rewinds the file, so a second call would start at its end.
        return bench_support::decodeStream(ctx, video, codec, pkt, frame, [this](AVFrame&) { convert(); });
    }
};

void BM_DecodeToNV12_Baseline(benchmark::State& state)
{
    int64_t frames = 0;
    for (auto _ : state) {
        Reference r(kClip);
        if (!r.ok()) {
            state.SkipWithError("the clip could not be opened");
            return;
        }
        frames += r.decodeAll();
    }
    state.counters["frames"] = double(frames) / double(state.iterations());
}
BENCHMARK(BM_DecodeToNV12_Baseline)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same random targets for both, on whole pictures of the 5 fps clip.
std::vector<double> seekTargets()
{
    // The fixed seed gives every call the same list, so both seek benchmarks visit the same
    // targets in the same order.
    std::mt19937 random(7);
    // The 400 s hold pictures 0 to 1999, and the range stops at 1998, one short of the last.
    // Picture 1234 becomes 1234 / 5 = 246.8 s.
    std::uniform_int_distribution<int> picture(0, 400 * 5 - 2);
    std::vector<double> out;
    for (int i = 0; i < kSeeks; ++i) out.push_back(picture(random) / 5.0);
    return out;
}

void BM_Seek(benchmark::State& state)
{
    bench_support::home();
    av::AudioOutput::installNullForTesting();  // no sound device for a benchmark
    const auto targets = seekTargets();
    auto item = av::PlayerItem::withURL(kLong);
    // The item becomes ready while the main run loop runs, so the loop is driven here until the
    // status is known. This is done before timing starts.
    if (!fnd::RunLoop::main().runUntil([&] { return item->status() != av::PlayerItemStatus::Unknown; }, 30) ||
        item->status() != av::PlayerItemStatus::ReadyToPlay) {
        state.SkipWithError("the clip could not be opened");
        return;
    }
    auto out = std::make_shared<av::VideoOutput>();
    item->addOutput(out);
    for (auto _ : state) {
        for (double t : targets) {
            bool done = false;
            // The two zero tolerances ask for the exact time. A scale of 600 suits the 5 fps clip,
            // as one picture lasts 120 units.
            item->seekToTime(av::Time::withSeconds(t, 600), av::Time::zero(), av::Time::zero(), [&](bool) { done = true; });
            av::Time at = av::Time::withSeconds(t, 600);
            // The end of the seek and the arrival of its picture are separate events, and the seek
            // counts as finished only when both have happened. The callback writes to a local of
            // this pass, which is another reason to wait for it.
            fnd::RunLoop::main().runUntil([&] { return done && out->hasNewPixelBufferForItemTime(at); }, 30);
            auto picture = out->copyPixelBufferForItemTime(at);
            benchmark::DoNotOptimize(picture);
        }
    }
    // The reported time covers all 100 seeks of an iteration, so a single seek takes a hundredth
    // of it.
    state.counters["seeks"] = kSeeks;
}
BENCHMARK(BM_Seek)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Seek_Baseline(benchmark::State& state)
{
    const auto targets = seekTargets();
    Reference r(kLong, 0);  // the engine's decoder picks its threads too
    if (!r.ok()) {
        state.SkipWithError("the clip could not be opened");
        return;
    }
    AVRational tb = r.ctx->streams[r.video]->time_base;
    for (auto _ : state) {
        for (double t : targets) {
            int64_t ts = int64_t(t * AV_TIME_BASE);
            // With stream index -1 the times are in microseconds. Making the target the upper
            // limit lands on a point at or before it, from which decoding can move forward.
            avformat_seek_file(r.ctx, -1, INT64_MIN, ts, ts, 0);
            // Pictures and references from before the jump must go, or they could be taken for
            // pictures of the new position.
            avcodec_flush_buffers(r.codec);
            // Picture timestamps use the stream's own time base. With 1/10240, for example, 246.8
            // s becomes 2527232. The comparison below allows one tick less, to absorb the rounding
            // of the two conversions.
            int64_t target = av_rescale_q(ts, AVRational{1, AV_TIME_BASE}, tb);
            bool found = false;
            while (!found && av_read_frame(r.ctx, r.pkt) >= 0) {
                if (r.pkt->stream_index == r.video) {
                    avcodec_send_packet(r.codec, r.pkt);
                    while (!found && avcodec_receive_frame(r.codec, r.frame) >= 0) {
                        // Pictures before the target are decoded, not converted.
                        if (r.frame->best_effort_timestamp >= target - 1) {
                            // The conversion must come before the unref below, which releases the
                            // picture's data. Setting found ends both loops, yet the packet is
                            // still released on the way out.
                            r.convert();
                            found = true;
                        }
                        av_frame_unref(r.frame);
                    }
                }
                av_packet_unref(r.pkt);
            }
        }
    }
    state.counters["seeks"] = kSeeks;
}
BENCHMARK(BM_Seek_Baseline)->Unit(benchmark::kMillisecond)->UseRealTime();

// A 10-bit 4:2:0 BT.2020 1080p picture with ramps in every plane.
AVFrame* tenBitPicture()
{
    AVFrame* f = av_frame_alloc();
    f->format = AV_PIX_FMT_YUV420P10LE;
    f->width = 1920;
    f->height = 1080;
    f->colorspace = AVCOL_SPC_BT2020_NCL;
    f->color_range = AVCOL_RANGE_MPEG;
    // Freeing sets the pointer to null, so the next line catches the failure and the caller gets
    // null. Otherwise the caller owns the picture.
    if (av_frame_get_buffer(f, 0) < 0) av_frame_free(&f);
    if (!f) return nullptr;
    for (int p = 0; p < 3; ++p) {
        const int w = p ? f->width / 2 : f->width, h = p ? f->height / 2 : f->height;
        for (int y = 0; y < h; ++y) {
            // The line size is in bytes, so the row offset is added before the cast to 16-bit
            // samples.
            auto* row = reinterpret_cast<uint16_t*>(f->data[p] + ptrdiff_t(y) * f->linesize[p]);
            // Values stay within 64 to 939, inside the 10-bit limited range. The slope grows with
            // the plane: in plane 1, x = 100 and y = 10 give 64 + 210 = 274.
            for (int x = 0; x < w; ++x) row[x] = uint16_t(64 + (x * (p + 1) + y) % 876);
        }
    }
    return f;
}

// hardware_concurrency may answer 0 when the count is unknown, which the clamp turns into 1.
int conversionThreads() { return std::clamp(int(std::thread::hardware_concurrency()), 1, av::detail::kMaxConversionBands); }

// The engine's conversion of a 10-bit picture to an NV12 pixel buffer (on its threads).
void BM_Convert10BitToNV12(benchmark::State& state)
{
    AVFrame* picture = tenBitPicture();
    fnd::ErrorPtr error;
    auto input = av::detail::Input::open(kClip, 60, nullptr, error);
    if (!picture || !input) {
        state.SkipWithError("no picture or decoder");
        av_frame_free(&picture);
        return;
    }
    int video = av_find_best_stream(input->ctx(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    // The clip only supplies a stream to build the decoder from: no packet is sent to it, and the
    // picture to convert is the synthetic one.
    av::detail::VideoDecoder decoder(input->ctx()->streams[video], 1);
    for (auto _ : state) {
        auto buffer = decoder.convertPicture(picture);
        benchmark::DoNotOptimize(buffer->baseAddressOfPlane(1));
    }
    state.counters["threads"] = conversionThreads();
    av_frame_free(&picture);
}
BENCHMARK(BM_Convert10BitToNV12)->Unit(benchmark::kMillisecond)->UseRealTime();

// libswscale alone on the same number of threads, into one NV12 picture.
void BM_Convert10BitToNV12_Baseline(benchmark::State& state)
{
    AVFrame* picture = tenBitPicture();
    AVFrame* out = av_frame_alloc();
    // The context is built from options because the thread count is one of them, and they all have
    // to be set before sws_init_context.
    SwsContext* sws = sws_alloc_context();
    av_opt_set_int(sws, "srcw", 1920, 0);
    av_opt_set_int(sws, "srch", 1080, 0);
    av_opt_set_int(sws, "src_format", AV_PIX_FMT_YUV420P10LE, 0);
    av_opt_set_int(sws, "dstw", 1920, 0);
    av_opt_set_int(sws, "dsth", 1080, 0);
    av_opt_set_int(sws, "dst_format", AV_PIX_FMT_NV12, 0);
    av_opt_set_int(sws, "sws_flags", SWS_BILINEAR, 0);
    av_opt_set_int(sws, "threads", conversionThreads(), 0);
    out->format = AV_PIX_FMT_NV12;
    out->width = 1920;
    out->height = 1080;
    if (!picture || !out || sws_init_context(sws, nullptr, nullptr) < 0 || av_frame_get_buffer(out, 0) < 0) {
        state.SkipWithError("libswscale could not be set up");
    } else {
        for (auto _ : state) {
            // This call, unlike sws_scale, spreads the picture over the context's threads. It
            // writes into the buffer allocated above, so the loop measures no allocation.
            sws_scale_frame(sws, out, picture);
            benchmark::DoNotOptimize(out->data[1]);
        }
    }
    state.counters["threads"] = conversionThreads();
    sws_freeContext(sws);
    av_frame_free(&out);
    av_frame_free(&picture);
}
BENCHMARK(BM_Convert10BitToNV12_Baseline)->Unit(benchmark::kMillisecond)->UseRealTime();

// A 4K HEVC Main 10 film with sound (3840 x 2160, 10-bit, 30 fps, 4 s), made once by the ffmpeg
// tool, played in real time by an item whose pictures are pulled as a display pulls them, against
// the libraries decoding and converting every picture of the same file. Both measure the process's
// processor time; the counters tell the peak resident memory of the run (MB) and, for the item,
// the pictures it dropped as late and the sound's underruns.
const std::string& hevcFilm()
{
    // The static runs the encoder on the first call only and keeps the result for the process,
    // even a failure, which is kept as an empty path. Callers therefore ask for the film before
    // their timed loop.
    static const std::string path = [] {
        const std::string file = bench_support::home().path + "/4K HEVC Main 10.mp4";
        const std::string command =
            "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=3840x2160:rate=30:duration=4 "
            "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=4 -c:v libx265 -preset ultrafast "
            "-x265-params log-level=error -pix_fmt yuv420p10le -c:a aac -shortest '" + file + "'";
        return std::system(command.c_str()) == 0 ? file : std::string();
    }();
    return path;
}

// The peak resident memory starts again from what is resident now.
void resetPeakMemory()
{
    // Writing 5 makes Linux reset the peak to the current resident size. Without this, a hungrier
    // benchmark run earlier in the process would set the figure. Where the file cannot be opened,
    // the old peak stays.
    if (FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", f);
        std::fclose(f);
    }
}

double peakMemoryMB()
{
    FILE* f = std::fopen("/proc/self/status", "r");
    if (!f) return 0;
    char line[256];
    double kb = 0;
    // The number follows the six characters of the label and is in kB; atof skips the blanks
    // before it and stops at the unit. A value of 204800 gives 200 MB. The answer is 0 if the line
    // is not found.
    while (std::fgets(line, sizeof line, f))
        if (std::strncmp(line, "VmHWM:", 6) == 0) kb = std::atof(line + 6);
    std::fclose(f);
    return kb / 1024;
}

void BM_Play4kHevcMain10(benchmark::State& state)
{
    bench_support::home();
    av::AudioOutput::installNullForTesting();  // no sound device for a benchmark
    if (hevcFilm().empty()) {
        state.SkipWithError("the film could not be made");
        return;
    }
    double peak = 0;
    int64_t dropped = 0, shown = 0;
    uint64_t underruns = 0;
    for (auto _ : state) {
        resetPeakMemory();
        auto item = av::PlayerItem::withURL(hevcFilm());
        if (!fnd::RunLoop::main().runUntil([&] { return item->status() != av::PlayerItemStatus::Unknown; }, 30) ||
            item->status() != av::PlayerItemStatus::ReadyToPlay) {
            state.SkipWithError("the film could not be opened");
            return;
        }
        auto out = std::make_shared<av::VideoOutput>();
        item->addOutput(out);
        item->setRate(1);
        // Stopping 0.05 s early means the loop does not depend on the clock reaching the exact
        // duration. For 4 s the end is 3.95.
        const double end = item->duration().seconds() - 0.05;
        // A 60 Hz display.
        while (item->currentTime().seconds() < end) {
            // The condition is never true, so this runs the main loop for the full sixtieth of a
            // second, giving the item's work there a chance to run between two pulls.
            fnd::RunLoop::main().runUntil([] { return false; }, 1.0 / 60);
            const av::Time now = out->itemTimeForHostTime(fnd::Clock::hostTime());
            // Pulls come about twice as often as the film's 30 pictures a second, and a pull that
            // returns nothing is not counted as shown.
            if (auto picture = out->copyPixelBufferForItemTime(now)) {
                benchmark::DoNotOptimize(picture->baseAddressOfPlane(1));
                ++shown;
            }
        }
        item->setRate(0);
        // The item's counts and the memory peak are read before invalidate(), while the item is
        // still in use.
        dropped += item->picturesDroppedLate();
        underruns += item->soundUnderruns();
        peak = std::max(peak, peakMemoryMB());
        item->invalidate();
    }
    state.counters["peakMB"] = peak;
    state.counters["droppedLate"] = double(dropped) / double(state.iterations());
    state.counters["shown"] = double(shown) / double(state.iterations());
    state.counters["underruns"] = double(underruns) / double(state.iterations());
}
// An iteration lasts as long as the film by design, so wall time would say little. The processor
// time of all the process's threads is measured instead, and two fixed iterations bound the run.
BENCHMARK(BM_Play4kHevcMain10)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->Iterations(2);

void BM_Play4kHevcMain10_Baseline(benchmark::State& state)
{
    if (hevcFilm().empty()) {
        state.SkipWithError("the film could not be made");
        return;
    }
    double peak = 0;
    for (auto _ : state) {
        resetPeakMemory();
        // The film is decoded as fast as possible, with automatic threads. Only a video decoder is
        // opened, so this side does no sound decoding.
        Reference r(hevcFilm(), 0);
        if (!r.ok()) {
            state.SkipWithError("the film could not be opened");
            return;
        }
        r.decodeAll();
        // The peak is read while the Reference still holds its decoder and pictures, as they are
        // released at the end of this block.
        peak = std::max(peak, peakMemoryMB());
    }
    state.counters["peakMB"] = peak;
}
BENCHMARK(BM_Play4kHevcMain10_Baseline)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
