// The GL renderer: the layer sizes for natural sizes (with the clamp for sizes a server may name); the shader
// program drawing colour bars in both matrices with adjustments, compared with the processor path of the
// output base within ±3 per channel (see the test for why not ±2); and the renderer as a view: layout, the
// bars in a window rendered to PNG, plain pictures converted on the processor at the pixels shown (in the
// desktop window at its own pixels) and adjusted ones by the shader, redrawing while paused, coalescing of
// frames on its "OpenGL Queue", suspension while the application is inactive, release while inactive, and
// set-up without a context.

#include "Source/playback/OVGLVideoOutputViewBase.h"

#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/Console.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Graphics/Context.h"
#include "Platform/Graphics/GlContext.h"
#include "Platform/UI/Application.h"
#include "Platform/UI/DesktopWindow.h"
#include "Platform/UI/GlLayer.h"
#include "Platform/UI/Renderer.h"
#include "Platform/UI/Screen.h"
#include "Platform/UI/Window.h"
#include "Source/playback/OVGLVideoOutputRenderOperation.h"
#include "Source/playback/OVVideoOutputView.h"
#include "Tests/Support/GlDrawing.h"
#include "Tests/Support/Xvfb.h"
#include "Tests/Support/SharpPictures.h"
#include "Tests/Support/TwoPlanePictures.h"

#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>
#include <cairo.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <thread>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#ifdef OV_HAVE_X11
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#endif

namespace {

TEST(OVGLVideoOutputViewBase, LayerSizes)
{
    struct Case {
        gfx::Size natural;
        double scale;
        int maxRenderbuffer;
        gfx::Size want;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {{2048, 1152}, 2, 8192, {1024, 576}},
        {{1280, 720}, 2, 8192, {640, 360}},
        {{1279, 720}, 1, 8192, {1280, 720}},
        {{0, 0}, 2, 8192, {1024, 576}},       // unknown
        {{nan, 720}, 2, 8192, {1024, 576}},   // not a number: unknown
        {{inf, inf}, 1, 8192, {2048, 1152}},  // infinite: unknown
        {{1e6, 1e6 * 9 / 16}, 1, 16384, {4096, 2304}},  // a "Width" of a million: 4096 a side at most
        {{8000, 4500}, 2, 2048, {1024, 576}},          // the renderbuffer limit below 4096
        {{3, 3}, 1, 8192, {4, 4}},
    };
    for (const Case& c : cases) {
        const gfx::Size got = OVGLVideoOutputViewBase::layerSizeForNaturalSize(c.natural, c.scale, c.maxRenderbuffer);
        EXPECT_EQ(got, c.want) << c.natural.width << "x" << c.natural.height << " @" << c.scale;
    }
}

// Eight bars of 16 pixels by 8 rows, in the given matrix.
av::PixelBufferPtr colourBars(bool bt709) { return testing_support::colourBars(16, 8, bt709); }

// The BT.709 bars made `width` × `height` (even): each bar pixel doubled across, the rows repeated.
av::PixelBufferPtr wideColourBars(int width, int height)
{
    auto buffer = av::PixelBufferPool::make(width, height)->createPixelBuffer();
    auto small = colourBars(true);  // 128 × 8, bars 16 wide
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            buffer->mutablePlane(0)[size_t(y) * buffer->bytesPerRowOfPlane(0) + size_t(x)] =
                small->mutablePlane(0)[size_t(y % 8) * small->bytesPerRowOfPlane(0) + size_t(x / 2)];
    for (int y = 0; y < height / 2; ++y)
        for (int x = 0; x < width / 2; ++x) {
            const uint8_t* from = small->mutablePlane(1) + size_t(y % 4) * small->bytesPerRowOfPlane(1) + size_t(x / 2) * 2;
            uint8_t* to = buffer->mutablePlane(1) + size_t(y) * buffer->bytesPerRowOfPlane(1) + size_t(x) * 2;
            to[0] = from[0];
            to[1] = from[1];
        }
    buffer->setMatrix(av::YCbCrMatrix::BT709);
    return buffer;
}

class Adjusting : public OVVideoOutputView {
public:
    using OVVideoOutputView::OVVideoOutputView;
    bool supportsAdjustments() const override { return true; }
};

// Draws the buffer with the program into a framebuffer of its size and reads it back.
std::shared_ptr<gfx::Bitmap> drawWithShaders(gfx::GlContext& gl, const av::PixelBuffer& buffer, float brightness,
                                             float contrast, float exposure, float rotation = 0)
{
    const bool rg = gl.hasExtension("GL_EXT_texture_rg");
    std::string log;
    GLuint vs = gfx::GlContext::compileShader(GL_VERTEX_SHADER, OVGLVideoOutputViewBase::vertexShaderSource(), &log);
    EXPECT_NE(vs, 0u) << log;
    GLuint fs =
        gfx::GlContext::compileShader(GL_FRAGMENT_SHADER, OVGLVideoOutputViewBase::fragmentShaderSource(rg), &log);
    EXPECT_NE(fs, 0u) << log;
    GLuint program = gfx::GlContext::linkProgram(vs, fs, {{0, "position"}, {1, "texCoord"}}, &log);
    EXPECT_NE(program, 0u) << log;
    if (!program) return nullptr;
    const int w = buffer.width(), h = buffer.height();

    GLuint tex[2];
    glGenTextures(2, tex);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    auto upload = [&](int unit, GLuint t, GLenum format, int tw, int th, const uint8_t* data, size_t stride, int bpp) {
        glActiveTexture(GL_TEXTURE0 + unit);
        glBindTexture(GL_TEXTURE_2D, t);
        std::vector<uint8_t> packed(size_t(tw) * size_t(th) * size_t(bpp));
        for (int r = 0; r < th; ++r)
            std::copy_n(data + stride * size_t(r), size_t(tw) * size_t(bpp), packed.begin() + size_t(r) * size_t(tw * bpp));
        glTexImage2D(GL_TEXTURE_2D, 0, format, tw, th, 0, format, GL_UNSIGNED_BYTE, packed.data());
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    };
    upload(0, tex[0], rg ? GL_RED_EXT : GL_LUMINANCE, w, h, buffer.baseAddressOfPlane(0), buffer.bytesPerRowOfPlane(0), 1);
    upload(1, tex[1], rg ? GL_RG_EXT : GL_LUMINANCE_ALPHA, w / 2, h / 2, buffer.baseAddressOfPlane(1),
           buffer.bytesPerRowOfPlane(1), 2);

    auto [fb, rb] = testing_support::boundFramebuffer(gl, w, h);
    glViewport(0, 0, w, h);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glUseProgram(program);
    const auto m = OVVideoOutputView::conversionMatrixForPixelBuffer(buffer);
    glUniform1i(glGetUniformLocation(program, "SamplerY"), 0);
    glUniform1i(glGetUniformLocation(program, "SamplerUV"), 1);
    glUniform1f(glGetUniformLocation(program, "rotation"), rotation);
    glUniformMatrix3fv(glGetUniformLocation(program, "colorConversionMatrix"), 1, GL_FALSE, m.data());
    glUniform1f(glGetUniformLocation(program, "brightness"), brightness);
    glUniform1f(glGetUniformLocation(program, "contrast"), contrast);
    glUniform1f(glGetUniformLocation(program, "exposure"), std::exp2(exposure));
    glUniform1f(glGetUniformLocation(program, "sampleScale"), 1);  // byte samples
    // The picture's first row at the top.
    testing_support::drawViewportQuad({0, 1, 1, 1, 0, 0, 1, 0});
    auto out = gl.readPixels(w, h, true);
    glDeleteTextures(2, tex);
    glDeleteRenderbuffers(1, &rb);
    glDeleteFramebuffers(1, &fb);
    glDeleteProgram(program);
    glDeleteShader(vs);
    glDeleteShader(fs);
    return out;
}

TEST(OVGLVideoOutputViewBase, ShadersMatchTheProcessorPath)
{
    std::string error;
    auto gl = gfx::GlContext::create(&error);
    ASSERT_TRUE(gl) << error;
    ASSERT_TRUE(gl->makeCurrent());
    auto view = OVVideoOutputView::create<Adjusting>();
    struct Adjust {
        float brightness, contrast, exposure;
    };
    for (bool bt709 : {false, true})
        for (Adjust a : {Adjust{0, 1, 0}, Adjust{0, 1, 1}, Adjust{0.1f, 1.5f, 0}}) {
            auto buffer = colourBars(bt709);
            view->setBrightness(a.brightness);
            view->setContrast(a.contrast);
            view->setExposure(a.exposure);
            auto cpu = view->imageFromPixelBuffer2(buffer);
            ASSERT_TRUE(cpu);
            // The texture coordinates turn GL's bottom-up rows the right way up: row 0 is the frame's row 0.
            auto drawn = drawWithShaders(*gl, *buffer, a.brightness, a.contrast, a.exposure);
            ASSERT_TRUE(drawn);
            for (int i = 0; i < 8; ++i)
                for (int row : {1, 6}) {
                    const int x = i * 16 + 8;
                    const uint8_t* g = drawn->bytes() + size_t(row) * drawn->bytesPerRow() + size_t(x) * 4;
                    const uint8_t* c = cpu->bitmap()->bytes() + size_t(row) * cpu->bitmap()->bytesPerRow() + size_t(x) * 4;
                    // The processor path scales its matrix by 255/256 and truncates twice: up to 1 % plus one
                    // below the exact value the shader gives (191.25 at a 75 % bar: 192 from GL, 189 on the
                    // processor).
                    for (int k = 0; k < 3; ++k)
                        EXPECT_NEAR(g[k], c[k], 3) << "bt709 " << bt709 << " bar " << i << " channel " << k
                                                   << " adjust " << a.brightness << "," << a.contrast << "," << a.exposure;
                }
        }
    gfx::GlContext::clearCurrent();
}

TEST(OVGLVideoOutputViewBase, QuarterTurnPutsTheLeftEdgeOnTop)
{
    std::string error;
    auto gl = gfx::GlContext::create(&error);
    ASSERT_TRUE(gl) << error;
    ASSERT_TRUE(gl->makeCurrent());
    // A portrait recording's 90° transform (b = 1, a = 0) gives the rotation −atan2(1, 0) = −π/2.
    auto pool = av::PixelBufferPool::make(16, 16);
    auto buffer = pool->createPixelBuffer();
    for (int r = 0; r < 16; ++r)
        for (int x = 0; x < 16; ++x) buffer->mutablePlane(0)[size_t(r) * buffer->bytesPerRowOfPlane(0) + size_t(x)] = x < 8 ? 235 : 16;
    for (int r = 0; r < 8; ++r)
        std::fill_n(buffer->mutablePlane(1) + size_t(r) * buffer->bytesPerRowOfPlane(1), 16, 128);
    buffer->setMatrix(av::YCbCrMatrix::BT709);
    auto drawn = drawWithShaders(*gl, *buffer, 0, 1, 0, float(-std::atan2(1.0, 0.0)));
    ASSERT_TRUE(drawn);
    auto at = [&](int x, int y) { return drawn->bytes()[size_t(y) * drawn->bytesPerRow() + size_t(x) * 4 + 1]; };
    // The frame's white left half is now the top half of the picture, its black right half the bottom.
    EXPECT_GE(at(8, 2), 250);
    EXPECT_GE(at(2, 5), 250);
    EXPECT_LE(at(8, 13), 3);
    EXPECT_LE(at(13, 10), 3);
    gfx::GlContext::clearCurrent();
}

// --- the renderer as a view: its queue, coalescing, suspension and tear-down -----------------------------

namespace view {

// A frame of one grey; its luma names it in the drawing record.
using testing_support::greyFrame;

// Records what each drawing was given (the luma of the first pixel, -1 for none), in order; `gate`, while
// closed, holds the drawing before it starts.
class RecordingOutput : public OVGLVideoOutputViewBase {
public:
    using OVGLVideoOutputViewBase::OVGLVideoOutputViewBase;
    gfx::Size naturalSize() const override { return natural; }
    void displayPixelBufferInternal(av::PixelBufferPtr buffer) override
    {
        {
            std::unique_lock lock(mutex);
            drawing = true;
            changed.notify_all();
            changed.wait(lock, [&] { return gateOpen || tickets > 0; });
            if (!gateOpen) --tickets;
            drawn.push_back(buffer ? buffer->mutablePlane(0)[0] : -1);
        }
        OVGLVideoOutputViewBase::displayPixelBufferInternal(std::move(buffer));
        std::lock_guard lock(mutex);
        drawing = false;
        ++finished;
        changed.notify_all();
    }
    std::vector<int> drawnFrames()
    {
        std::lock_guard lock(mutex);
        return drawn;
    }
    void setGate(bool open)
    {
        std::lock_guard lock(mutex);
        gateOpen = open;
        changed.notify_all();
    }
    // Lets one drawing through a closed gate.
    void allowOne()
    {
        std::lock_guard lock(mutex);
        ++tickets;
        changed.notify_all();
    }
    void outputViewDidPause() override { OVGLVideoOutputViewBase::outputViewDidPause(); }

    gfx::Size natural = defaultNaturalSize();
    std::mutex mutex;
    std::condition_variable changed;
    bool gateOpen = true, drawing = false;
    int finished = 0, tickets = 0;
    std::vector<int> drawn;
};

// Render operations still to run (not cancelled).
int liveRenderOperations(const OVGLVideoOutputViewBase& v)
{
    int n = 0;
    for (const auto& op : v.openGLQueue()->operations())
        if (dynamic_cast<OVGLVideoOutputRenderOperation*>(op.get()) && !op->isCancelled()) ++n;
    return n;
}

// Kills the test program when a step does not end in time (a deadlocked tear-down would hang it otherwise).
class Watchdog {
public:
    Watchdog(const char* what, double seconds)
        : thread_([this, what, seconds] {
              std::unique_lock lock(mutex_);
              if (!cv_.wait_for(lock, std::chrono::duration<double>(seconds), [this] { return done_; })) {
                  std::fprintf(stderr, "Watchdog: %s did not end within %.0f s\n", what, seconds);
                  std::abort();
              }
          })
    {
    }
    ~Watchdog()
    {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        cv_.notify_all();
        thread_.join();
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool done_ = false;
    std::thread thread_;
};

class GlOutput : public ::testing::Test {
protected:
    void SetUp() override
    {
        fnd::RunLoop::setMainThread();
        app = ui::Application::shared();
        app->becomeActive();
        std::string error;
        auto probe = gfx::GlContext::create(&error);
        ASSERT_TRUE(probe) << error;
    }
    void TearDown() override
    {
        app->becomeActive();
        fnd::Console::clearCaptureHook();
        OVGLVideoOutputViewBase::setContextFactory({});
        fnd::Clock::installSystem();
    }
    std::shared_ptr<RecordingOutput> makeView(gfx::Rect frame, gfx::Size natural)
    {
        auto v = OVVideoOutputView::create<RecordingOutput>(frame);
        v->natural = natural;
        return v;
    }
    // Waits until the queue is empty and every picture presented so far has reached the layer.
    void settle(RecordingOutput& v)
    {
        v.openGLQueue()->waitUntilAllOperationsAreFinished();
        fnd::RunLoop::main().runPending();
    }
    std::shared_ptr<ui::Application> app;
};

}  // namespace view

namespace view {

const uint8_t* pixel(const gfx::Bitmap& bm, int x, int y) { return bm.bytes() + size_t(y) * bm.bytesPerRow() + size_t(x) * 4; }

const uint8_t* at(const gfx::Context& c, int x, int y)
{
    cairo_surface_flush(c.surface());
    return cairo_image_surface_get_data(c.surface()) + y * cairo_image_surface_get_stride(c.surface()) + x * 4;
}

std::string outputDir()
{
    if (const char* keep = std::getenv("OV_KEEP_RENDERS")) return keep;
    return ::testing::TempDir();
}

TEST_F(GlOutput, LayoutSizesTheLayerToThePixelsShownNeverAboveTheVideo)
{
    ASSERT_EQ(ui::Screen::main().scale(), 2);
    struct Case {
        gfx::Rect view;         // points
        gfx::Size natural;      // pixels
        gfx::Size layer;        // points
        int pixelsWide, pixelsHigh;
        double stretch;
    };
    const Case cases[] = {
        // 1280 × 720 shown on 320 × 180 points (640 × 360 pixels): converted at 640 × 360, not stretched.
        {gfx::Rect(0, 0, 320, 180), {1280, 720}, {320, 180}, 640, 360, 1},
        // 1920 × 1080 shown on 512 × 288 points: at the 1024 × 576 pixels shown.
        {gfx::Rect(0, 0, 512, 288), {1920, 1080}, {512, 288}, 1024, 576, 1},
        // Full size shown: converted at full size.
        {gfx::Rect(0, 0, 640, 360), {1280, 720}, {640, 360}, 1280, 720, 1},
        // Shown larger than the video: converted at the video's size and stretched.
        {gfx::Rect(0, 0, 1280, 720), {1280, 720}, {640, 360}, 1280, 720, 2},
    };
    for (const Case& c : cases) {
        auto v = makeView(c.view, c.natural);
        ASSERT_TRUE(v->prepareContext());
        v->layoutIfNeeded();
        const auto& layer = *v->eaglLayer();
        SCOPED_TRACE(std::to_string(c.natural.width) + " on " + std::to_string(c.view.size.width));
        EXPECT_EQ(layer.bounds().size, c.layer);
        EXPECT_EQ(layer.position(), (gfx::Point{c.view.size.width / 2, c.view.size.height / 2}));
        EXPECT_DOUBLE_EQ(layer.transform().affine().a, c.stretch);
        EXPECT_DOUBLE_EQ(layer.transform().affine().d, c.stretch);
        EXPECT_EQ(layer.drawableSize().width, c.pixelsWide);
        EXPECT_EQ(layer.drawableSize().height, c.pixelsHigh);
        EXPECT_EQ(layer.contentsScale(), 2);
        EXPECT_EQ(v->frame(), layer.frame()) << "the layer covers the view";
        // The first drawing makes the framebuffer of that size.
        v->displayPixelBuffer(greyFrame(64, 36, 100));
        settle(*v);
        EXPECT_EQ(v->sizeInPixels().width, c.pixelsWide);
        EXPECT_EQ(v->sizeInPixels().height, c.pixelsHigh);
    }
}

TEST_F(GlOutput, DrawsColourBarsAsTheProcessorPathInAWindow)
{
    // One backing pixel per video pixel: natural 128 × 8 on the 2× screen is a 64 × 4 point layer, shown
    // over a 64 × 4 point view.
    auto window = std::make_shared<ui::Window>(gfx::Rect(0, 0, 80, 12));
    window->setBackgroundColor(gfx::Color(0, 0, 1, 1));
    auto v = makeView(gfx::Rect(8, 4, 64, 4), {128, 8});
    window->addSubview(v);
    window->layoutIfNeeded();
    ASSERT_TRUE(v->prepareContext());
    struct Adjust {
        float brightness, contrast, exposure;
    };
    int presented = 0;
    for (bool bt709 : {false, true})
        for (Adjust a : {Adjust{0, 1, 0}, Adjust{0, 1, 1}, Adjust{0.1f, 1.5f, 0}}) {
            SCOPED_TRACE(::testing::Message() << "bt709 " << bt709 << " adjust " << a.brightness << "," << a.contrast
                                              << "," << a.exposure);
            v->setBrightness(a.brightness);
            v->setContrast(a.contrast);
            v->setExposure(a.exposure);
            auto buffer = colourBars(bt709);
            auto cpu = v->imageFromPixelBuffer2(buffer);
            ASSERT_TRUE(cpu);
            v->displayPixelBuffer(buffer);
            settle(*v);
            ASSERT_EQ(v->eaglLayer()->presentedCount(), uint64_t(++presented));
            EXPECT_EQ(v->preferredConversion(), bt709 ? OVVideoOutputView::bt709Matrix() : OVVideoOutputView::bt601Matrix());
            auto contents = v->eaglLayer()->contents();
            ASSERT_TRUE(contents);
            ASSERT_EQ(contents->pixelWidth(), 128);
            ASSERT_EQ(contents->pixelHeight(), 8);
            for (int i = 0; i < 8; ++i)
                for (int row : {1, 6}) {
                    const int x = i * 16 + 8;
                    const uint8_t* g = pixel(*contents->bitmap(), x, row);
                    const uint8_t* c = pixel(*cpu->bitmap(), x, row);
                    // ±3: the processor path scales its matrix by 255/256 and truncates twice (see above).
                    for (int k = 0; k < 3; ++k) EXPECT_NEAR(g[k], c[k], 3) << "bar " << i << " channel " << k;
                    EXPECT_EQ(g[3], 255);
                }
            if (a.contrast == 1 && a.exposure == 0 && bt709) {
                // The window as the screen shows it: bars inside the blue surround, at scale 2.
                auto picture = ui::Renderer::render(*window, 2);
                ui::Renderer::writePng(*window, outputDir() + "/gl_output_bars.png", 2);
                for (int i = 0; i < 8; ++i) {
                    const uint8_t* p = at(*picture, 16 + i * 16 + 8, 12);
                    const uint8_t* c = pixel(*cpu->bitmap(), i * 16 + 8, 4);
                    for (int k = 0; k < 3; ++k) EXPECT_NEAR(p[k], c[k], 3) << "rendered bar " << i << " channel " << k;
                }
                const uint8_t* outside = at(*picture, 4, 4);
                EXPECT_EQ(outside[0], 255);
                EXPECT_EQ(outside[2], 0);
            }
        }
}

TEST_F(GlOutput, APlainAnAdjustedAndATurnedPictureAreConvertedOnTheProcessorAtThePixelsShown)
{
    // 128 × 8 bars (16 wide) shown on 32 × 2 points, 64 × 4 pixels: converted at 64 × 4, bars 8 wide.
    auto v = makeView(gfx::Rect(0, 0, 32, 2), {128, 8});
    v->layoutIfNeeded();
    ASSERT_TRUE(v->prepareContext());
    int presented = 0;
    for (bool bt709 : {false, true})
        for (float brightness : {0.0f, 0.1f}) {
            SCOPED_TRACE(::testing::Message() << "bt709 " << bt709 << " brightness " << brightness);
            v->setBrightness(brightness);
            auto buffer = colourBars(bt709);
            // The processor adjusts a picture in its conversion.
            EXPECT_TRUE(v->drawsOnProcessor(*buffer));
            v->displayPixelBuffer(buffer);
            settle(*v);
            ASSERT_EQ(v->eaglLayer()->presentedCount(), uint64_t(++presented));
            EXPECT_EQ(v->sizeInPixels().width, 64);
            EXPECT_EQ(v->sizeInPixels().height, 4);
            auto contents = v->eaglLayer()->contents();
            ASSERT_TRUE(contents);
            ASSERT_EQ(contents->pixelWidth(), 64);
            ASSERT_EQ(contents->pixelHeight(), 4);
            for (int i = 0; i < 8; ++i)
                for (int row : {1, 2}) {
                    const uint8_t* shown = pixel(*contents->bitmap(), i * 8 + 4, row);
                    // The bar's own colour, brightened: within the codes' rounding and the lobes of the
                    // filter that halves the bars (up to 3.5 where neighbours differ most, which brightness
                    // lifts above black).
                    const auto& bar = testing_support::kColourBars[i];
                    const double exact[3] = {bar.b, bar.g, bar.r};
                    for (int k = 0; k < 3; ++k)
                        EXPECT_NEAR(shown[k], std::clamp((exact[k] + brightness) * 255, 0.0, 255.0), 4)
                            << "bar " << i << " channel " << k;
                    EXPECT_EQ(shown[3], 255);
                }
        }
    // Contrast, exposure and turns by quarters are the processor's too; a turn by other than quarters, an
    // adjustment beyond the converter's arithmetic, an adjusted two-byte picture, and one whose colours or
    // range the display has to be brought to are the shader's.
    v->setBrightness(0);
    auto plain = colourBars(true);
    v->setContrast(1.2f);
    EXPECT_TRUE(v->drawsOnProcessor(*plain));
    v->setContrast(1);
    v->setExposure(0.5f);
    EXPECT_TRUE(v->drawsOnProcessor(*plain));
    auto deep = av::PixelBufferPool::make(16, 8, 2)->createPixelBuffer();
    EXPECT_FALSE(v->drawsOnProcessor(*deep));
    v->setContrast(2);
    v->setExposure(5);
    EXPECT_FALSE(v->drawsOnProcessor(*plain));
    v->setContrast(1);
    v->setExposure(0);
    EXPECT_TRUE(v->drawsOnProcessor(*deep));
    for (const auto& [t, processor] : {std::pair{gfx::AffineTransform{0, 1, -1, 0, 0, 0}, true},
                                       {gfx::AffineTransform{0, -1, 1, 0, 0, 0}, true},
                                       {gfx::AffineTransform{-1, 0, 0, -1, 0, 0}, true},
                                       {gfx::AffineTransform{0.866, 0.5, -0.5, 0.866, 0, 0}, false}}) {
        v->setPreferredTransform(t);
        EXPECT_EQ(v->drawsOnProcessor(*plain), processor) << t.a << "," << t.b;
    }
    v->setPreferredTransform(gfx::AffineTransform{1, 0, 0, 1, 0, 0});
    EXPECT_TRUE(v->drawsOnProcessor(*plain));
    auto pq = colourBars(true);
    pq->setTransferFunction(av::TransferFunction::PQ);
    EXPECT_FALSE(v->drawsOnProcessor(*pq));
    auto wide = colourBars(true);
    wide->setColorPrimaries(av::ColorPrimaries::BT2020);
    EXPECT_FALSE(v->drawsOnProcessor(*wide));
}

TEST_F(GlOutput, AdjustmentsWhilePausedRedrawTheFrameAndAnItemChangeDrawsBlack)
{
    auto v = makeView(gfx::Rect(0, 0, 8, 8), {16, 16});
    v->layoutIfNeeded();
    v->displayPixelBuffer(greyFrame(16, 16, 70));  // (70 − 16) × 1.164 ≈ 62.9
    settle(*v);
    auto grey = [&] { return int(pixel(*v->eaglLayer()->contents()->bitmap(), 5, 5)[1]); };
    EXPECT_NEAR(grey(), 63, 2);
    v->setExposure(1);
    v->displayPixelBuffer(nullptr);  // no new frame: the last textures again
    settle(*v);
    EXPECT_NEAR(grey(), 126, 2);
    v->itemDidChange();
    settle(*v);
    EXPECT_EQ(grey(), 0);
    EXPECT_EQ(v->drawnFrames(), (std::vector<int>{70, -1, -1}));
}

TEST_F(GlOutput, TheContextComesWithTheFirstPictureForTheShaderAndGoesAfterAQuietSpell)
{
    // A context brings the renderer (its library, tens of megabytes, and its threads): none for a view that
    // has shown nothing or only plain pictures, none for long after the shader's pictures stop.
    const size_t before = OVGLVideoOutputViewBase::liveContexts();
    auto v = makeView(gfx::Rect(0, 0, 8, 8), {16, 16});
    v->layoutIfNeeded();
    EXPECT_FALSE(v->hasContext());
    EXPECT_EQ(OVGLVideoOutputViewBase::liveContexts(), before);
    fnd::Clock::installManual();
    auto grey = [&] { return int(pixel(*v->eaglLayer()->contents()->bitmap(), 5, 5)[1]); };
    // Plain pictures, a redraw and an item change: all on the processor.
    for (int level : {70, 90}) {
        v->displayPixelBuffer(greyFrame(16, 16, level));
        settle(*v);
    }
    v->displayPixelBuffer(nullptr);
    settle(*v);
    EXPECT_NEAR(grey(), 86, 2);  // (90 − 16) × 1.164
    v->itemDidChange();
    settle(*v);
    EXPECT_EQ(grey(), 0);
    EXPECT_EQ(v->eaglLayer()->presentedCount(), 4u);
    EXPECT_FALSE(v->hasContext());
    EXPECT_EQ(OVGLVideoOutputViewBase::liveContexts(), before);
    // The first picture the shader draws makes it (a wide-gamut one: brought to the display by the shader).
    auto wideGrey = greyFrame(16, 16, 70);
    wideGrey->setColorPrimaries(av::ColorPrimaries::BT2020);
    v->setExposure(1);
    v->displayPixelBuffer(wideGrey);
    settle(*v);
    ASSERT_TRUE(v->hasContext());
    EXPECT_EQ(OVGLVideoOutputViewBase::liveContexts(), before + 1);
    EXPECT_NEAR(grey(), 126, 2);
    auto& loop = fnd::RunLoop::main();
    loop.runFor(fnd::kDefaultRunLoopMode, OVGLVideoOutputViewBase::kContextQuietSeconds - 1);
    settle(*v);
    EXPECT_TRUE(v->hasContext()) << "kept through a short pause";
    loop.runFor(fnd::kDefaultRunLoopMode, 2);
    settle(*v);
    EXPECT_FALSE(v->hasContext());
    EXPECT_EQ(OVGLVideoOutputViewBase::liveContexts(), before);
    EXPECT_NEAR(grey(), 126, 2) << "the picture stays in the layer";
    // A redraw by the shader makes a context again and draws the last frame with it.
    v->setExposure(0.5f);
    v->displayPixelBuffer(nullptr);
    settle(*v);
    EXPECT_TRUE(v->hasContext());
    EXPECT_NEAR(grey(), 89, 2);  // 62.9 × 2^0.5
    // Plain again: drawn on the processor, and the context goes after its quiet spell while they play on.
    v->setExposure(0);
    v->displayPixelBuffer(greyFrame(16, 16, 70));
    settle(*v);
    EXPECT_NEAR(grey(), 63, 2);
    for (int second = 0; second < int(OVGLVideoOutputViewBase::kContextQuietSeconds) + 2; ++second) {
        v->displayPixelBuffer(greyFrame(16, 16, uint8_t(70 + second % 2)));
        settle(*v);
        loop.runFor(fnd::kDefaultRunLoopMode, 1);
    }
    settle(*v);
    EXPECT_FALSE(v->hasContext());
    EXPECT_EQ(OVGLVideoOutputViewBase::liveContexts(), before);
}

TEST_F(GlOutput, ABurstWhileTheQueueIsBusyLeavesTheTwoNewestFrames)
{
    auto v = makeView(gfx::Rect(0, 0, 8, 8), {16, 16});
    v->layoutIfNeeded();
    // Something else holds the queue; ten frames arrive meanwhile.
    std::mutex m;
    std::condition_variable cv;
    bool busy = true, started = false;
    v->openGLQueue()->addOperationWithBlock([&] {
        std::unique_lock lock(m);
        started = true;
        cv.notify_all();
        cv.wait(lock, [&] { return !busy; });
    });
    {
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return started; });
    }
    for (int i = 1; i <= 10; ++i) {
        v->displayPixelBuffer(greyFrame(16, 16, uint8_t(20 + i)));
        EXPECT_LE(liveRenderOperations(*v), 2) << "after frame " << i;
    }
    {
        std::lock_guard lock(m);
        busy = false;
    }
    cv.notify_all();
    settle(*v);
    EXPECT_EQ(v->drawnFrames(), (std::vector<int>{29, 30}));
}

TEST_F(GlOutput, ACancelOfTheFrameBeingDrawnWaitsForItsDrawing)
{
    auto v = makeView(gfx::Rect(0, 0, 8, 8), {16, 16});
    v->layoutIfNeeded();
    v->setGate(false);
    v->displayPixelBuffer(greyFrame(16, 16, 40));
    {
        std::unique_lock lock(v->mutex);
        v->changed.wait(lock, [&] { return v->drawing; });
    }
    v->displayPixelBuffer(greyFrame(16, 16, 41));  // keeps the one being drawn
    std::atomic<bool> returned{false};
    int finishedWhenReturned = -1;
    std::thread other([&] {
        v->displayPixelBuffer(greyFrame(16, 16, 42));  // cancels the one being drawn: waits for it
        std::lock_guard lock(v->mutex);
        finishedWhenReturned = v->finished;
        returned = true;
    });
    v->allowOne();  // the frame being drawn ends; the next one waits at the gate
    other.join();
    EXPECT_TRUE(returned);
    EXPECT_EQ(finishedWhenReturned, 1) << "the handover returned only after the drawing ended";
    v->setGate(true);
    settle(*v);
    EXPECT_EQ(v->drawnFrames(), (std::vector<int>{40, 41, 42}));
}

TEST_F(GlOutput, NothingIsDrawnWhileInactiveAndTheTwoNewestFramesComeOnReturn)
{
    std::vector<std::string> log;
    std::mutex logMutex;
    fnd::Console::setCaptureHook([&](const std::string& line) {
        std::lock_guard lock(logMutex);
        log.push_back(line);
    });
    auto v = makeView(gfx::Rect(0, 0, 8, 8), {16, 16});
    v->layoutIfNeeded();
    // A frame is being drawn when the application resigns; one more waits behind it.
    v->setGate(false);
    v->displayPixelBuffer(greyFrame(16, 16, 50));
    {
        std::unique_lock lock(v->mutex);
        v->changed.wait(lock, [&] { return v->drawing; });
    }
    v->displayPixelBuffer(greyFrame(16, 16, 51));
    // The drawing in progress ends once the suspension waits in the queue (a plain picture's drawing takes
    // no time at all: opened earlier, the next frame would be drawn before the suspension came).
    std::thread opener([&] {
        const auto suspensionQueued = [&] {
            for (const auto& op : v->openGLQueue()->operations())
                if (!dynamic_cast<OVGLVideoOutputRenderOperation*>(op.get())) return true;
            return false;
        };
        while (!suspensionQueued()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        v->setGate(true);
    });
    app->resignActive();  // the application's own notice: returns once the drawing in progress has ended
    opener.join();
    EXPECT_TRUE(v->openGLQueue()->isSuspended());
    EXPECT_EQ(v->drawnFrames(), (std::vector<int>{50}));
    {
        std::lock_guard lock(v->mutex);
        EXPECT_EQ(v->finished, 1);
    }
    {
        std::lock_guard lock(logMutex);
        EXPECT_NE(std::find(log.begin(), log.end(), "Suspending Open GL Queue"), log.end());
    }
    for (int i = 1; i <= 12; ++i) v->displayPixelBuffer(greyFrame(16, 16, uint8_t(100 + i)));
    EXPECT_EQ(liveRenderOperations(*v), 2);
    v->pause();  // a pause while inactive does not wait for the suspended queue
    fnd::RunLoop::main().runPending();
    EXPECT_EQ(v->drawnFrames(), (std::vector<int>{50}));
    app->becomeActive();
    settle(*v);
    // Frame 51 and the older of the twelve were replaced while waiting.
    EXPECT_EQ(v->drawnFrames(), (std::vector<int>{50, 111, 112}));
    EXPECT_NEAR(pixel(*v->eaglLayer()->contents()->bitmap(), 3, 3)[1], (112 - 16) * 1.164, 2);
}

TEST_F(GlOutput, ReleasedWhileInactiveReleasesItsGlObjectsOnReturn)
{
    const size_t before = OVGLVideoOutputViewBase::liveGlStates();
    auto v = makeView(gfx::Rect(0, 0, 8, 8), {16, 16});
    v->layoutIfNeeded();
    v->displayPixelBuffer(greyFrame(16, 16, 60));
    settle(*v);
    EXPECT_EQ(OVGLVideoOutputViewBase::liveGlStates(), before + 1);
    app->resignActive();
    std::weak_ptr<RecordingOutput> weak = v;
    std::weak_ptr<ui::GlLayer> layer = v->eaglLayer();
    {
        Watchdog watchdog("the release of a view while inactive", 20);
        v.reset();
    }
    EXPECT_TRUE(weak.expired());
    EXPECT_TRUE(layer.expired()) << "the layer goes with the view, on the main thread";
    EXPECT_EQ(OVGLVideoOutputViewBase::pendingDeferredCleanUps(), 1u);
    EXPECT_EQ(OVGLVideoOutputViewBase::liveGlStates(), before + 1) << "nothing GL runs while inactive";
    app->becomeActive();
    EXPECT_EQ(OVGLVideoOutputViewBase::pendingDeferredCleanUps(), 0u);
    ASSERT_TRUE(fnd::RunLoop::main().runUntil([&] { return OVGLVideoOutputViewBase::liveGlStates() == before; }, 10));
}

TEST_F(GlOutput, AFrameWaitingWhileInactiveKeepsTheViewUntilItIsDrawn)
{
    const size_t before = OVGLVideoOutputViewBase::liveGlStates();
    auto v = makeView(gfx::Rect(0, 0, 8, 8), {16, 16});
    v->layoutIfNeeded();
    app->resignActive();
    v->displayPixelBuffer(greyFrame(16, 16, 80));
    std::weak_ptr<RecordingOutput> weak = v;
    {
        Watchdog watchdog("the release of a view with a waiting frame", 20);
        v.reset();
    }
    EXPECT_FALSE(weak.expired()) << "the waiting frame holds its view";
    app->becomeActive();
    ASSERT_TRUE(fnd::RunLoop::main().runUntil([&] { return weak.expired(); }, 10));
    EXPECT_EQ(OVGLVideoOutputViewBase::liveGlStates(), before);
    EXPECT_EQ(OVGLVideoOutputViewBase::pendingDeferredCleanUps(), 0u);
}

TEST_F(GlOutput, WithoutAContextTheViewDrawsNothingAndItsPlaceholderStillWorks)
{
    std::vector<std::string> log;
    fnd::Console::setCaptureHook([&](const std::string& line) { log.push_back(line); });
    OVGLVideoOutputViewBase::setContextFactory([](std::string* error) {
        *error = "no display";
        return std::unique_ptr<gfx::GlContext>();
    });
    auto v = makeView(gfx::Rect(0, 0, 8, 8), {16, 16});
    EXPECT_FALSE(v->isReady());
    // The context is asked for when a picture first needs it.
    EXPECT_FALSE(v->prepareContext());
    EXPECT_NE(std::find(log.begin(), log.end(), "Failed to create the OpenGL ES 2 context: no display"), log.end());
    ASSERT_TRUE(v->placeholderImageView());
    auto bm = gfx::Bitmap::create(4, 4, true);
    v->pauseWithImage(gfx::Image::withBitmap(bm));
    EXPECT_EQ(v->placeholderImageView()->alpha(), 1);
    v->displayPixelBuffer(greyFrame(16, 16, 90));
    settle(*v);
    EXPECT_EQ(v->eaglLayer()->presentedCount(), 0u);
    EXPECT_EQ(std::count(log.begin(), log.end(), "Failed to create the OpenGL ES 2 context: no display"), 1)
        << "said once, not at every frame";
}

// The frame's top is the picture's top through the drawing and the read-back, upright and turned a quarter
// (b = 1: a point (x, y) goes to (-y, x) about the centre, in the screen's y-down terms): a frame white in
// its top-left quarter only, black elsewhere.
TEST_F(GlOutput, TheFramesTopIsThePicturesTopUprightAndTurned)
{
    auto v = makeView(gfx::Rect(0, 0, 8, 8), {16, 16});
    v->layoutIfNeeded();
    ASSERT_TRUE(v->prepareContext());
    auto pool = av::PixelBufferPool::make(16, 16);
    auto buffer = pool->createPixelBuffer();
    for (int r = 0; r < 16; ++r)
        for (int x = 0; x < 16; ++x)
            buffer->mutablePlane(0)[size_t(r) * buffer->bytesPerRowOfPlane(0) + size_t(x)] = r < 8 && x < 8 ? 235 : 16;
    for (int r = 0; r < 8; ++r) std::fill_n(buffer->mutablePlane(1) + size_t(r) * buffer->bytesPerRowOfPlane(1), 16, 128);
    buffer->setMatrix(av::YCbCrMatrix::BT709);
    struct Case {
        const char* what;
        gfx::AffineTransform transform;
        int whiteX, whiteY;  // the centre of the white quarter in the picture
    } cases[] = {
        {"upright", {1, 0, 0, 1, 0, 0}, 4, 4},
        {"quarter turn", {0, 1, -1, 0, 0, 0}, 12, 4},
    };
    uint64_t presented = v->eaglLayer()->presentedCount();
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        v->setPreferredTransform(k.transform);
        v->displayPixelBuffer(buffer);
        settle(*v);
        ASSERT_EQ(v->eaglLayer()->presentedCount(), ++presented);
        auto contents = v->eaglLayer()->contents();
        ASSERT_TRUE(contents);
        ASSERT_EQ(contents->pixelWidth(), 16);
        ASSERT_EQ(contents->pixelHeight(), 16);
        for (int y : {4, 12})
            for (int x : {4, 12}) {
                const uint8_t* p = pixel(*contents->bitmap(), x, y);
                if (x == k.whiteX && y == k.whiteY)
                    EXPECT_GE(p[1], 250) << x << "," << y;
                else
                    EXPECT_LE(p[1], 3) << x << "," << y;
                EXPECT_EQ(p[3], 255);
            }
    }
}

// A pixel-sharp 1080p picture shown at 1024 x 576 pixels (the window's place for a film) keeps what detail
// the smaller picture can hold, as the ffmpeg tool's lanczos scale of it does, whichever way it is drawn: a
// plain, an adjusted and a quarter-turned picture converted on the processor, a wide-gamut one by the shader. Its
// fields of 1-pixel lines and its checkerboard come out an even grey, not moire.
TEST_F(GlOutput, APixelSharpPictureShownSmallerIsFilteredOnEveryPath)
{
    testing_support::SharpPicture sharp;
    ASSERT_TRUE(testing_support::makeSharpPicture(1920, 1080, sharp)) << "the ffmpeg tool makes its test picture";
    auto plain = testing_support::twoPlaneBufferOf(sharp);
    // A wide-gamut picture of two-byte samples, brought to the display by the shader: its colours are not the
    // tool's, but its line fields are as even.
    auto deep = testing_support::deepTwoPlaneBufferOf(sharp);
    deep->setColorPrimaries(av::ColorPrimaries::BT2020);
    constexpr double kNearMpv = testing_support::kMpvPsnrAt1024x576 - 2;  // within 2 dB of mpv's
    struct Case {
        const char* what;
        av::PixelBufferPtr buffer;
        gfx::Rect view;       // points, at the screen's scale of 2
        gfx::Size natural;    // as shown
        float exposure;
        gfx::AffineTransform transform;
        bool processor;
        const char* before;   // what the tool does to the picture before it scales it
        double minPsnr;       // 0: colours not the tool's
    } cases[] = {
        {"plain", plain, gfx::Rect(0, 0, 512, 288), {1920, 1080}, 0, {1, 0, 0, 1, 0, 0}, true, "", kNearMpv},
        {"adjusted", plain, gfx::Rect(0, 0, 512, 288), {1920, 1080}, 0.001f, {1, 0, 0, 1, 0, 0}, true, "", kNearMpv},
        {"quarter turn", plain, gfx::Rect(0, 0, 288, 512), {1080, 1920}, 0, {0, 1, -1, 0, 0, 0}, true,
         "transpose=clock", kNearMpv},
        {"wide gamut", deep, gfx::Rect(0, 0, 512, 288), {1920, 1080}, 0, {1, 0, 0, 1, 0, 0}, false, "", 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        auto v = makeView(k.view, k.natural);
        v->setExposure(k.exposure);
        v->setPreferredTransform(k.transform);
        v->layoutIfNeeded();
        ASSERT_TRUE(v->prepareContext());
        EXPECT_EQ(v->drawsOnProcessor(*k.buffer), k.processor);
        const int ow = int(k.view.size.width * 2), oh = int(k.view.size.height * 2);
        std::vector<uint8_t> reference;
        ASSERT_TRUE(testing_support::ffmpegScaleOf(sharp, ow, oh, "lanczos", k.before, reference));
        v->displayPixelBuffer(k.buffer);
        settle(*v);
        auto contents = v->eaglLayer()->contents();
        ASSERT_TRUE(contents);
        ASSERT_EQ(contents->pixelWidth(), ow);
        ASSERT_EQ(contents->pixelHeight(), oh);
        const gfx::Bitmap& shown = *contents->bitmap();
        const auto d = testing_support::detailOf(shown.bytes(), size_t(shown.bytesPerRow()), reference, ow, oh);
        testing_support::keepPicture(shown.bytes(), size_t(shown.bytesPerRow()), ow, oh,
                                     std::string("gl-sharp-") + k.what + ".png");
        std::printf("%s: spread %.0f in %d even fields, PSNR %.1f dB\n", k.what, d.worstSpread, d.evenFields, d.psnr);
        EXPECT_EQ(d.evenFields, 3) << "the line fields and the checkerboard are even in the tool's scale";
        EXPECT_LE(d.worstSpread, 20) << "moire in a field of lines";
        if (k.minPsnr > 0) EXPECT_GE(d.psnr, k.minPsnr);
    }
    std::remove(sharp.path.c_str());
}

TEST_F(GlOutput, PreferredTransformTurnsThePicture)
{
    auto v = makeView(gfx::Rect(0, 0, 8, 8), {16, 16});
    v->setPreferredTransform({0, 1, -1, 0, 0, 0});
    EXPECT_FLOAT_EQ(v->rotationAngle(), float(-M_PI / 2));
    v->setPreferredTransform({1, 0, 0, 1, 0, 0});
    EXPECT_FLOAT_EQ(v->rotationAngle(), 0);
}

}  // namespace view

#ifdef OV_HAVE_X11

namespace view {

// 0xRRGGBB of a pixel of the desktop window (window points are pixels there).
unsigned long screenPixel(Display* d, int x, int y)
{
    const gfx::Point at = ui::DesktopWindow::screenPosition();
    XImage* image = XGetImage(d, DefaultRootWindow(d), x + int(at.x), y + int(at.y), 1, 1, AllPlanes, ZPixmap);
    if (!image) return 0xFFFFFFFF;
    const unsigned long p = XGetPixel(image, 0, 0) & 0xFFFFFF;
    XDestroyImage(image);
    return p;
}

TEST_F(GlOutput, ColourBarsShowInTheDesktopWindow)
{
    if (::access("/usr/bin/Xvfb", X_OK) != 0) GTEST_SKIP() << "Xvfb is not installed";
    testing_support::XvfbDisplay xvfb;
    ASSERT_TRUE(xvfb.started());

    // Bars 32 pixels wide in a 256 × 64 pixel frame, shown over a 256 × 64 point view on white.
    auto window = std::make_shared<ui::Window>(gfx::Rect(0, 0, 320, 160));
    window->setBackgroundColor(gfx::Color::whiteColor());
    auto v = makeView(gfx::Rect(32, 40, 256, 64), {256, 64});
    window->addSubview(v);
    window->makeKeyAndVisible();
    window->layoutIfNeeded();
    auto buffer = wideColourBars(256, 64);
    auto cpu = v->imageFromPixelBuffer2(buffer);
    ASSERT_TRUE(cpu);
    v->displayPixelBuffer(buffer);
    settle(*v);
    ASSERT_EQ(v->eaglLayer()->presentedCount(), 1u);

    ASSERT_TRUE(ui::DesktopWindow::open("GL output"));
    auto& loop = fnd::RunLoop::main();
    ASSERT_TRUE(loop.runUntil([] { return ui::DesktopWindow::framesShown() >= 1; }, 20));
    Display* x = XOpenDisplay(xvfb.name().c_str());
    ASSERT_NE(x, nullptr);
    auto rgbOf = [&](int px, int py) {
        const uint8_t* c = pixel(*cpu->bitmap(), px, py);
        return (unsigned long)(c[2]) << 16 | (unsigned long)(c[1]) << 8 | c[0];
    };
    // The first bar (75 % grey) where the processor path puts it; then every bar.
    ASSERT_TRUE(loop.runUntil([&] { return screenPixel(x, 32 + 16, 72) != 0xFFFFFF; }, 20));
    for (int i = 0; i < 8; ++i) {
        const unsigned long got = screenPixel(x, 32 + i * 32 + 16, 72), want = rgbOf(i * 32 + 16, 32);
        for (int shift : {16, 8, 0})
            EXPECT_NEAR(int((got >> shift) & 255), int((want >> shift) & 255), 3)
                << "bar " << i << std::hex << " got " << got << " want " << want;
    }
    EXPECT_EQ(screenPixel(x, 8, 8), 0xFFFFFFu);
    XCloseDisplay(x);
}

TEST_F(GlOutput, InTheDesktopWindowAPictureIsConvertedAtTheWindowsPixelsAndCopiedPixelForPixel)
{
    if (::access("/usr/bin/Xvfb", X_OK) != 0) GTEST_SKIP() << "Xvfb is not installed";
    testing_support::XvfbDisplay xvfb;
    ASSERT_TRUE(xvfb.started());

    // A 1920 × 1080 video on 128 × 72 points of a window on a 2× screen: the desktop window shows those
    // points as 128 × 72 pixels, so the picture is converted at 128 × 72 (not the 256 × 144 the screen's
    // scale gives) and the window copies it as it is.
    auto window = std::make_shared<ui::Window>(gfx::Rect(0, 0, 320, 160));
    window->setBackgroundColor(gfx::Color::whiteColor());
    auto v = makeView(gfx::Rect(32, 40, 128, 72), {1920, 1080});
    window->addSubview(v);
    window->makeKeyAndVisible();
    ASSERT_EQ(ui::Screen::main().scale(), 2);
    ASSERT_TRUE(ui::DesktopWindow::open("GL output"));
    window->layoutIfNeeded();
    ASSERT_TRUE(v->prepareContext());
    EXPECT_EQ(v->eaglLayer()->drawableSize().width, 128);
    EXPECT_EQ(v->eaglLayer()->drawableSize().height, 72);

    // Bars 32 wide in a 256 × 144 frame (the decoded size may differ from the described one): 16 wide on
    // screen.
    auto buffer = wideColourBars(256, 144);
    v->displayPixelBuffer(buffer);
    settle(*v);
    ASSERT_EQ(v->eaglLayer()->presentedCount(), 1u);
    auto contents = v->eaglLayer()->contents();
    ASSERT_TRUE(contents);
    EXPECT_EQ(contents->pixelWidth(), 128);
    EXPECT_EQ(contents->pixelHeight(), 72);

    // The window's picture holds the layer's pixels unfiltered, and the bars are the processor path's.
    auto frame = ui::DesktopWindow::composeFrame();
    for (int i = 0; i < 8; ++i)
        for (int x : {i * 16 + 3, i * 16 + 8, i * 16 + 12}) {
            const uint8_t* p = at(*frame, 32 + x, 40 + 36);
            const uint8_t* c = pixel(*contents->bitmap(), x, 36);
            const auto& bar = testing_support::kColourBars[i];
            const double exact[3] = {bar.b * 255, bar.g * 255, bar.r * 255};
            for (int k = 0; k < 3; ++k) {
                EXPECT_EQ(p[k], c[k]) << "bar " << i << " x " << x << " channel " << k;
                // The bar's colour, within the codes' rounding and the halving filter's lobes (up to 3).
                EXPECT_NEAR(c[k], exact[k], 3.5) << "bar " << i << " x " << x << " channel " << k;
            }
        }
    auto& loop = fnd::RunLoop::main();
    ASSERT_TRUE(loop.runUntil([] { return ui::DesktopWindow::framesShown() >= 1; }, 20));
    Display* x = XOpenDisplay(xvfb.name().c_str());
    ASSERT_NE(x, nullptr);
    const uint8_t* first = pixel(*contents->bitmap(), 8, 36);
    const unsigned long want = (unsigned long)(first[2]) << 16 | (unsigned long)(first[1]) << 8 | first[0];
    EXPECT_TRUE(loop.runUntil([&] { return screenPixel(x, 32 + 8, 40 + 36) == want; }, 20))
        << std::hex << screenPixel(x, 32 + 8, 40 + 36) << " want " << want;
    XCloseDisplay(x);
}

}  // namespace view

#endif

}  // namespace
