// 250 frames of the 1280 x 720 clip played through the GL video output: each frame decoded by the player
// item, pulled on the display link into the output's "videoOutputQueue" and drawn into the GL layer's
// picture, two ways, each against the same work done with bare libraries:
//  - BM_GLOutputPlayback: as the program plays a plain picture: the decoder's three planes converted on the
//    processor at the layer's pixels (libyuv's scaler, libswscale's converter) into the layer's picture;
//    against libavcodec decoding the same frames and libyuv converting each (BT.601, as the clip is tagged)
//    into one of two pictures in turn;
//  - BM_GLOutputPlaybackShader: with a picture adjustment on (exposure), which the output draws with its
//    shader: the two planes made from the decoder's three, uploaded, drawn and read back into the layer's
//    picture; against libavcodec decoding the same frames, libswscale making them two-plane 4:2:0, and bare
//    EGL and GLES 2 calls drawing (the same shader and exposure) and reading back each one.

#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Media/PlayerItem.h"
#include "Platform/UI/GlLayer.h"
#include "Platform/UI/Window.h"
#include "Source/media/OVMediaInfo.h"
#include "Source/media/OVMediaInfoStream.h"
#include "Source/media/OVPropertyKeys.h"
#include "Source/media/Orvane_OVItem.h"
#include "Source/playback/OVGLVideoOutputView.h"
#include "Source/playback/OVPlayerItem.h"
#include "bench/BenchDecode.h"
#include "bench/BenchGl.h"
#include "bench/BenchHome.h"

#include <benchmark/benchmark.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <libyuv/convert_argb.h>

#include <array>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kW = bench::kFrameWidth, kH = bench::kFrameHeight, kFrames = 250;
const std::string kClip = std::string(OV_TEST_MEDIA_DIR) + "/Bench/HD 720p.mp4";

// Runs the main loop's ready work until `pred` holds (other threads make it true); false after 10 s.
bool spinUntil(const std::function<bool()>& pred)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!pred()) {
        fnd::RunLoop::main().runPending();
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::yield();
    }
    return true;
}

std::shared_ptr<Orvane_OVItem> describedClip()
{
    auto info = std::make_shared<OVMediaInfo>();
    auto video = std::make_shared<OVMediaInfoStream>();
    video->setType(OVMediaInfoStream::kVideo);
    video->setProperties(std::make_shared<OVDictionary>(
        OVDictionary{{kOVPropertyWidth, OVValue(kW)}, {kOVPropertyHeight, OVValue(kH)}}));
    video->setMediaInfo(info);
    info->setStreams({video});
    auto item = std::make_shared<Orvane_OVItem>();
    item->setMediaInfo(info);
    return item;
}

// The exposure the shader pairs draw with: any adjustment takes the output to its shader.
constexpr float kShaderExposure = 1;

// The clip played through the GL output with the given exposure (0: none, a plain picture).
void glOutputPlayback(benchmark::State& state, float exposure)
{
    bench_support::Home home;
    auto& clock = fnd::Clock::installManual();
    auto window = std::make_shared<ui::Window>(gfx::Rect(0, 0, 640, 360));
    auto view = OVVideoOutputView::create<OVGLVideoOutputView>(gfx::Rect(0, 0, 640, 360));
    // The context is made with the first picture that needs it; made now, its set-up stays out of the timing.
    if (!view->prepareContext()) {
        state.SkipWithError("no GL context");
        return;
    }
    view->setExposure(exposure);
    window->addSubview(view);
    auto media = describedClip();
    int64_t frames = 0;
    for (auto _ : state) {
        auto item = std::make_shared<OVPlayerItem>();
        item->setPlayerItem(av::PlayerItem::withURL(kClip));
        item->setItem(media);
        if (!spinUntil([&] { return item->playerItem()->status() == av::PlayerItemStatus::ReadyToPlay; })) {
            state.SkipWithError("the clip could not be opened");
            return;
        }
        view->setPlayerItem(item);
        item->playerItem()->setRate(1);
        // The link runs once the output announces the first picture.
        if (!spinUntil([&] { return !view->displayLinkPaused(); })) {
            state.SkipWithError("the display link did not start");
            break;
        }
        for (int k = 0; k < kFrames; ++k) {
            const uint64_t pulled = view->framesPulled();
            // A first step past one refresh shows frame 0; each later one the next frame.
            const double step = k == 0 ? 0.02 : 0.04;
            const auto next = av::Time::withSeconds(item->playerItem()->currentTime().seconds() + step, 600);
            if (!spinUntil([&] { return view->videoOutput()->hasNewPixelBufferForItemTime(next); })) {
                state.SkipWithError("a frame was not decoded");
                break;
            }
            clock.advance(step);
            if (!spinUntil([&] { return view->framesPulled() > pulled; })) {
                state.SkipWithError("a frame was not pulled");
                break;
            }
            // Every frame is drawn and read back before the next one is pulled.
            view->openGLQueue()->waitUntilAllOperationsAreFinished();
            fnd::RunLoop::main().runPending();
            ++frames;
        }
        if (view->sizeInPixels().width != kW) state.SkipWithError("unexpected framebuffer size");
        item->playerItem()->setRate(0);
        view->setPlayerItem(nullptr);
    }
    state.counters["frames"] = double(frames) / double(state.iterations());
    view->removeFromSuperview();
    view.reset();
    fnd::Clock::installSystem();
}

void BM_GLOutputPlayback(benchmark::State& state) { glOutputPlayback(state, 0); }
BENCHMARK(BM_GLOutputPlayback)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GLOutputPlaybackShader(benchmark::State& state) { glOutputPlayback(state, kShaderExposure); }
BENCHMARK(BM_GLOutputPlaybackShader)->Unit(benchmark::kMillisecond)->UseRealTime();

// The references' playback: libavcodec decodes the clip's frames (two threads) and `picture` takes each;
// answers how many there were, or -1 when the clip could not be opened.
template <class OnPicture>
int64_t decodeClip(OnPicture&& picture)
{
    AVFormatContext* ctx = nullptr;
    if (avformat_open_input(&ctx, kClip.c_str(), nullptr, nullptr) < 0 || avformat_find_stream_info(ctx, nullptr) < 0) {
        avformat_close_input(&ctx);
        return -1;
    }
    const int video = av_find_best_stream(ctx, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    const AVCodec* decoder = video >= 0 ? avcodec_find_decoder(ctx->streams[video]->codecpar->codec_id) : nullptr;
    if (!decoder) {
        avformat_close_input(&ctx);
        return -1;
    }
    AVCodecContext* codec = avcodec_alloc_context3(decoder);
    avcodec_parameters_to_context(codec, ctx->streams[video]->codecpar);
    codec->thread_count = 2;
    codec->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
    avcodec_open2(codec, decoder, nullptr);
    AVFrame* frame = av_frame_alloc();
    AVPacket* pkt = av_packet_alloc();
    const int64_t frames = bench_support::decodeStream(ctx, video, codec, pkt, frame, picture);
    av_packet_free(&pkt);
    av_frame_free(&frame);
    avcodec_free_context(&codec);
    avformat_close_input(&ctx);
    return frames;
}

void BM_GLOutputPlayback_Baseline(benchmark::State& state)
{
    // Two pictures in turn, as the GL layer keeps them: the one shown and the one being made.
    std::array<std::vector<uint8_t>, 2> pictures = {std::vector<uint8_t>(size_t(kW) * kH * 4),
                                                    std::vector<uint8_t>(size_t(kW) * kH * 4)};
    size_t next = 0;
    bool planar = true;
    int64_t frames = 0;
    for (auto _ : state) {
        const int64_t n = decodeClip([&](AVFrame& picture) {
            if (picture.format != AV_PIX_FMT_YUV420P || picture.width != kW || picture.height != kH) {
                planar = false;
                return;
            }
            auto& out = pictures[next];
            next = (next + 1) % pictures.size();
            // BT.601 in video range, as the clip is tagged; B, G, R, A in memory, the layer's pixels.
            libyuv::I420ToARGBMatrix(picture.data[0], picture.linesize[0], picture.data[1], picture.linesize[1],
                                     picture.data[2], picture.linesize[2], out.data(), kW * 4,
                                     &libyuv::kYuvI601Constants, kW, kH);
            benchmark::DoNotOptimize(out.data());
        });
        if (n < 0) {
            state.SkipWithError("the clip could not be opened");
            break;
        }
        frames += n;
    }
    if (!planar) state.SkipWithError("the clip's pictures are not 1280 x 720 yuv420p");
    state.counters["frames"] = double(frames) / double(state.iterations());
}
BENCHMARK(BM_GLOutputPlayback_Baseline)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GLOutputPlaybackShader_Baseline(benchmark::State& state)
{
    // BT.601, as the clip is tagged.
    const float m[9] = {1.164f, 1.164f, 1.164f, 0, -0.392f, 2.017f, 1.596f, -0.813f, 0};
    bench::BareGl gl(m, kShaderExposure);
    if (!gl.error().empty()) {
        state.SkipWithError(gl.error().c_str());
        return;
    }
    std::vector<uint8_t> plane0(size_t(kW) * kH), plane1(size_t(kW) * kH / 2);
    SwsContext* sws = nullptr;
    uint8_t* dst[4] = {plane0.data(), plane1.data(), nullptr, nullptr};
    const int dstStride[4] = {kW, kW, 0, 0};
    int64_t frames = 0;
    for (auto _ : state) {
        const int64_t n = decodeClip([&](AVFrame& picture) {
            sws = sws_getCachedContext(sws, picture.width, picture.height, AVPixelFormat(picture.format), kW, kH,
                                       AV_PIX_FMT_NV12, SWS_BILINEAR, nullptr, nullptr, nullptr);
            sws_scale(sws, picture.data, picture.linesize, 0, picture.height, dst, dstStride);
            benchmark::DoNotOptimize(gl.draw(plane0.data(), plane1.data()));
        });
        if (n < 0) {
            state.SkipWithError("the clip could not be opened");
            break;
        }
        frames += n;
    }
    sws_freeContext(sws);
    state.counters["frames"] = double(frames) / double(state.iterations());
    if (gl.glFailed()) state.SkipWithError("GL error");
}
BENCHMARK(BM_GLOutputPlaybackShader_Baseline)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
