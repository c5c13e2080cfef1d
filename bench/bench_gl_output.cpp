// 250 frames of the 1280 x 720 clip played through the GL video output: each frame decoded by the player
// item, pulled on the display link into the output's "videoOutputQueue" and drawn by the renderer (upload,
// shader, read-back into the layer's picture), against libavcodec decoding the same frames, libswscale
// making them two-plane 4:2:0, and bare EGL and GLES 2 calls drawing and reading back each one.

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
#include "bench/BenchHome.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>
#include <benchmark/benchmark.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kW = 1280, kH = 720, kFrames = 250;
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

void BM_GLOutputPlayback(benchmark::State& state)
{
    bench_support::Home home;
    auto& clock = fnd::Clock::installManual();
    auto window = std::make_shared<ui::Window>(gfx::Rect(0, 0, 640, 360));
    auto view = OVVideoOutputView::create<OVGLVideoOutputView>(gfx::Rect(0, 0, 640, 360));
    if (!view->isReady()) {
        state.SkipWithError("no GL context");
        return;
    }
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
BENCHMARK(BM_GLOutputPlayback)->Unit(benchmark::kMillisecond)->UseRealTime();

bool hasToken(const char* list, const char* name) { return list && std::strstr(list, name) != nullptr; }

void BM_GLOutputPlayback_Baseline(benchmark::State& state)
{
    EGLDisplay display = EGL_NO_DISPLAY;
    if (hasToken(eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS), "EGL_MESA_platform_surfaceless")) {
        auto getPlatformDisplay =
            reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
        display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    }
    if (display == EGL_NO_DISPLAY) display = eglGetDisplay(EGL_DEFAULT_DISPLAY);
    if (display == EGL_NO_DISPLAY || !eglInitialize(display, nullptr, nullptr)) {
        state.SkipWithError("no EGL display");
        return;
    }
    eglBindAPI(EGL_OPENGL_ES_API);
    const EGLint configAttribs[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT, EGL_NONE};
    EGLConfig config = nullptr;
    EGLint count = 0;
    eglChooseConfig(display, configAttribs, &config, 1, &count);
    const EGLint contextAttribs[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
    EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, contextAttribs);
    if (context == EGL_NO_CONTEXT || !eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context)) {
        state.SkipWithError("no surfaceless GLES 2 context");
        return;
    }
    const bool rg = hasToken(reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS)), "GL_EXT_texture_rg");
    auto compile = [](GLenum type, const std::string& source) {
        GLuint s = glCreateShader(type);
        const char* text = source.c_str();
        glShaderSource(s, 1, &text, nullptr);
        glCompileShader(s);
        return s;
    };
    GLuint program = glCreateProgram();
    glAttachShader(program, compile(GL_VERTEX_SHADER, OVGLVideoOutputViewBase::vertexShaderSource()));
    glAttachShader(program, compile(GL_FRAGMENT_SHADER, OVGLVideoOutputViewBase::fragmentShaderSource(rg)));
    glBindAttribLocation(program, 0, "position");
    glBindAttribLocation(program, 1, "texCoord");
    glLinkProgram(program);
    glUseProgram(program);
    glUniform1i(glGetUniformLocation(program, "SamplerY"), 0);
    glUniform1i(glGetUniformLocation(program, "SamplerUV"), 1);
    const float m[9] = {1.164f, 1.164f, 1.164f, 0, -0.392f, 2.017f, 1.596f, -0.813f, 0};
    glUniformMatrix3fv(glGetUniformLocation(program, "colorConversionMatrix"), 1, GL_FALSE, m);
    glUniform1f(glGetUniformLocation(program, "rotation"), 0);
    glUniform1f(glGetUniformLocation(program, "brightness"), 0);
    glUniform1f(glGetUniformLocation(program, "contrast"), 1);
    glUniform1f(glGetUniformLocation(program, "exposure"), 0);
    GLuint fb = 0, rb = 0, tex[2] = {0, 0};
    glGenFramebuffers(1, &fb);
    glBindFramebuffer(GL_FRAMEBUFFER, fb);
    glGenRenderbuffers(1, &rb);
    glBindRenderbuffer(GL_RENDERBUFFER, rb);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8_OES, kW, kH);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, rb);
    glViewport(0, 0, kW, kH);
    glGenTextures(2, tex);
    for (int i = 0; i < 2; ++i) {
        glActiveTexture(GL_TEXTURE0 + GLenum(i));
        glBindTexture(GL_TEXTURE_2D, tex[i]);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    }
    const GLfloat positions[] = {-1, -1, 1, -1, -1, 1, 1, 1};
    const GLfloat coords[] = {0, 1, 1, 1, 0, 0, 1, 0};
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, positions);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 0, coords);
    glEnableVertexAttribArray(1);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    const GLenum luma = rg ? GL_RED_EXT : GL_LUMINANCE, chroma = rg ? GL_RG_EXT : GL_LUMINANCE_ALPHA;
    std::vector<uint8_t> pixels(size_t(kW) * kH * 4);
    std::vector<uint8_t> plane0(size_t(kW) * kH), plane1(size_t(kW) * kH / 2);

    int64_t frames = 0;
    for (auto _ : state) {
        AVFormatContext* ctx = nullptr;
        if (avformat_open_input(&ctx, kClip.c_str(), nullptr, nullptr) < 0 || avformat_find_stream_info(ctx, nullptr) < 0) {
            state.SkipWithError("the clip could not be opened");
            break;
        }
        const int video = av_find_best_stream(ctx, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        const AVCodec* decoder = avcodec_find_decoder(ctx->streams[video]->codecpar->codec_id);
        AVCodecContext* codec = avcodec_alloc_context3(decoder);
        avcodec_parameters_to_context(codec, ctx->streams[video]->codecpar);
        codec->thread_count = 2;
        codec->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
        avcodec_open2(codec, decoder, nullptr);
        AVFrame* frame = av_frame_alloc();
        AVPacket* pkt = av_packet_alloc();
        SwsContext* sws = nullptr;
        uint8_t* dst[4] = {plane0.data(), plane1.data(), nullptr, nullptr};
        const int dstStride[4] = {kW, kW, 0, 0};
        auto drain = [&] {
            while (avcodec_receive_frame(codec, frame) >= 0) {
                sws = sws_getCachedContext(sws, frame->width, frame->height, AVPixelFormat(frame->format), kW, kH,
                                           AV_PIX_FMT_NV12, SWS_BILINEAR, nullptr, nullptr, nullptr);
                sws_scale(sws, frame->data, frame->linesize, 0, frame->height, dst, dstStride);
                glActiveTexture(GL_TEXTURE0);
                glTexImage2D(GL_TEXTURE_2D, 0, GLint(luma), kW, kH, 0, luma, GL_UNSIGNED_BYTE, plane0.data());
                glActiveTexture(GL_TEXTURE1);
                glTexImage2D(GL_TEXTURE_2D, 0, GLint(chroma), kW / 2, kH / 2, 0, chroma, GL_UNSIGNED_BYTE, plane1.data());
                glClearColor(0, 0, 0, 1);
                glClear(GL_COLOR_BUFFER_BIT);
                glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
                glReadPixels(0, 0, kW, kH, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
                benchmark::DoNotOptimize(pixels.data());
                av_frame_unref(frame);
                ++frames;
            }
        };
        while (av_read_frame(ctx, pkt) >= 0) {
            if (pkt->stream_index == video) {
                avcodec_send_packet(codec, pkt);
                drain();
            }
            av_packet_unref(pkt);
        }
        avcodec_send_packet(codec, nullptr);
        drain();
        sws_freeContext(sws);
        av_packet_free(&pkt);
        av_frame_free(&frame);
        avcodec_free_context(&codec);
        avformat_close_input(&ctx);
    }
    state.counters["frames"] = double(frames) / double(state.iterations());
    if (glGetError() != GL_NO_ERROR) state.SkipWithError("GL error");
    glDeleteTextures(2, tex);
    glDeleteRenderbuffers(1, &rb);
    glDeleteFramebuffers(1, &fb);
    glDeleteProgram(program);
    eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(display, context);
}
BENCHMARK(BM_GLOutputPlayback_Baseline)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
