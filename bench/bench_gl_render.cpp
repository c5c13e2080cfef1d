// A 1280 x 720 two-plane 4:2:0 frame drawn with OpenGL ES 2 on Mesa: through the GL output view (its render
// operation on the "OpenGL Queue": texture upload from the planes, the shader with the colour matrix and the
// adjustments, the framebuffer of the GL layer, the read-back that becomes the layer's picture) against the
// same upload, shader, draw and read-back written with bare EGL and GLES 2 calls on one thread.

#include "Platform/Foundation/RunLoop.h"
#include "Platform/Media/PixelBuffer.h"
#include "bench/BenchFrames.h"
#include "Platform/UI/GlLayer.h"
#include "Source/playback/OVGLVideoOutputViewBase.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

constexpr int kW = bench::kFrameWidth, kH = bench::kFrameHeight;

av::PixelBufferPtr frame() { return bench::rampFrame(av::YCbCrMatrix::BT709); }

class Output : public OVGLVideoOutputViewBase {
public:
    using OVGLVideoOutputViewBase::OVGLVideoOutputViewBase;
    gfx::Size naturalSize() const override { return {kW, kH}; }
};

void BM_GLRenderFrame(benchmark::State& state)
{
    fnd::RunLoop::setMainThread();
    // 1280 x 720 pixels of GL layer whatever the screen's scale.
    auto view = OVVideoOutputView::create<Output>(gfx::Rect(0, 0, 640, 360));
    if (!view->isReady()) {
        state.SkipWithError("no GL context");
        return;
    }
    view->layoutIfNeeded();
    auto buffer = frame();
    for (auto _ : state) {
        view->displayPixelBuffer(buffer);
        view->openGLQueue()->waitUntilAllOperationsAreFinished();
        fnd::RunLoop::main().runPending();  // the picture becomes the layer's contents
    }
    benchmark::DoNotOptimize(view->eaglLayer()->contents());
    if (view->sizeInPixels().width != kW) state.SkipWithError("unexpected framebuffer size");
}
BENCHMARK(BM_GLRenderFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

bool hasToken(const char* list, const char* name)
{
    return list && std::strstr(list, name) != nullptr;
}

void BM_GLRenderFrame_Baseline(benchmark::State& state)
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
    const float m[9] = {1.164f, 1.164f, 1.164f, 0, -0.213f, 2.112f, 1.793f, -0.533f, 0};
    glUniformMatrix3fv(glGetUniformLocation(program, "colorConversionMatrix"), 1, GL_FALSE, m);
    glUniform1f(glGetUniformLocation(program, "rotation"), 0);
    glUniform1f(glGetUniformLocation(program, "brightness"), 0);
    glUniform1f(glGetUniformLocation(program, "contrast"), 1);
    glUniform1f(glGetUniformLocation(program, "exposure"), 1);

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

    auto buffer = frame();
    std::vector<uint8_t> pixels(size_t(kW) * kH * 4);
    const GLenum luma = rg ? GL_RED_EXT : GL_LUMINANCE, chroma = rg ? GL_RG_EXT : GL_LUMINANCE_ALPHA;
    for (auto _ : state) {
        buffer->lockReadOnly();
        glActiveTexture(GL_TEXTURE0);
        glTexImage2D(GL_TEXTURE_2D, 0, GLint(luma), kW, kH, 0, luma, GL_UNSIGNED_BYTE, buffer->baseAddressOfPlane(0));
        glActiveTexture(GL_TEXTURE1);
        glTexImage2D(GL_TEXTURE_2D, 0, GLint(chroma), kW / 2, kH / 2, 0, chroma, GL_UNSIGNED_BYTE,
                     buffer->baseAddressOfPlane(1));
        buffer->unlock();
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        glReadPixels(0, 0, kW, kH, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        benchmark::DoNotOptimize(pixels.data());
    }
    if (glGetError() != GL_NO_ERROR) state.SkipWithError("GL error");
    glDeleteTextures(2, tex);
    glDeleteRenderbuffers(1, &rb);
    glDeleteFramebuffers(1, &fb);
    glDeleteProgram(program);
    eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(display, context);
}
BENCHMARK(BM_GLRenderFrame_Baseline)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
