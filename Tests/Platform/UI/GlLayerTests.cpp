// The GL layer: its pixel size follows the bounds and the contents scale; a picture drawn with GLES 2 on
// another thread and presented becomes the layer's contents on the main thread, upright, and the renderer
// draws it like any other layer (probed in the rendered picture, written as PNG); a picture still held is
// never overwritten by the reuse of read-back bitmaps.

#include "Platform/UI/GlLayer.h"

#include "Platform/Foundation/RunLoop.h"
#include "Platform/Graphics/Context.h"
#include "Platform/UI/FrameClock.h"
#include "Platform/UI/Renderer.h"
#include "Platform/UI/View.h"

#include <GLES2/gl2.h>
#include <cairo.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

namespace {

// Draws on its own thread: the top half green, the bottom half red, then presents.
bool drawHalves(ui::GlLayer& layer, std::string* error)
{
    auto context = gfx::GlContext::create(error);
    if (!context || !context->makeCurrent()) return false;
    GLuint fb = 0, rb = 0;
    glGenFramebuffers(1, &fb);
    glBindFramebuffer(GL_FRAMEBUFFER, fb);
    glGenRenderbuffers(1, &rb);
    glBindRenderbuffer(GL_RENDERBUFFER, rb);
    if (!layer.renderbufferStorage(*context)) return false;
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, rb);
    GLint w = 0, h = 0;
    glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_WIDTH, &w);
    glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_HEIGHT, &h);
    glViewport(0, 0, w, h);
    glClearColor(1, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, h / 2, w, h - h / 2);  // GL's upper half
    glClearColor(0, 1, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
    const bool ok = layer.present(*context);
    glDeleteRenderbuffers(1, &rb);
    glDeleteFramebuffers(1, &fb);
    gfx::GlContext::clearCurrent();
    return ok;
}

const uint8_t* at(const gfx::Context& c, int x, int y)
{
    cairo_surface_flush(c.surface());
    return cairo_image_surface_get_data(c.surface()) + y * cairo_image_surface_get_stride(c.surface()) + x * 4;
}

TEST(GlLayer, DrawableSizeFollowsBoundsAndScale)
{
    auto layer = std::make_shared<ui::GlLayer>();
    EXPECT_TRUE(layer->isOpaque());
    EXPECT_FALSE(layer->retainedBacking());
    EXPECT_STREQ(layer->drawableColorFormat(), "RGBA8");
    layer->setContentsScale(2);
    layer->setFrame(gfx::Rect(0, 0, 1024, 576));
    EXPECT_EQ(layer->drawableSize().width, 2048);
    EXPECT_EQ(layer->drawableSize().height, 1152);
    layer->setContentsScale(1);
    layer->setBounds(gfx::Rect(0, 0, 639.6, 360.2));
    EXPECT_EQ(layer->drawableSize().width, 2048) << "taken only when refreshed";
    layer->refreshDrawableSize();
    EXPECT_EQ(layer->drawableSize().width, 640);
    EXPECT_EQ(layer->drawableSize().height, 360);
}

TEST(GlLayer, PresentedPictureBecomesTheContentsAndIsRendered)
{
    fnd::RunLoop::setMainThread();
    auto root = std::make_shared<ui::View>(gfx::Rect(0, 0, 40, 30));
    root->setBackgroundColor(gfx::Color(0, 0, 1, 1));
    auto layer = std::make_shared<ui::GlLayer>();
    layer->setContentsScale(2);
    layer->setFrame(gfx::Rect(5, 5, 20, 10));
    root->layer()->addSublayer(layer);

    std::string error;
    bool ok = false;
    std::thread drawer([&] { ok = drawHalves(*layer, &error); });
    drawer.join();
    ASSERT_TRUE(ok) << error;
    EXPECT_FALSE(layer->contents()) << "contents change on the main thread only";
    ASSERT_TRUE(fnd::RunLoop::main().runUntil([&] { return layer->presentedCount() == 1; }, 10));
    ASSERT_TRUE(layer->contents());
    EXPECT_EQ(layer->contents()->pixelWidth(), 40);
    EXPECT_EQ(layer->contents()->pixelHeight(), 20);
    EXPECT_EQ(layer->contents()->scale(), 2);

    auto picture = ui::Renderer::render(*root, 2);
    const auto dir = std::filesystem::path(::testing::TempDir());
    ui::Renderer::writePng(*root, (dir / "gl_layer.png").string(), 2);
    // Pixels at scale 2: the layer covers x 10..50, y 10..30; green above y 20, red below; blue around.
    const uint8_t* top = at(*picture, 30, 14);
    EXPECT_EQ(top[1], 255);
    EXPECT_EQ(top[2], 0);
    const uint8_t* bottom = at(*picture, 30, 26);
    EXPECT_EQ(bottom[2], 255);
    EXPECT_EQ(bottom[1], 0);
    const uint8_t* outside = at(*picture, 60, 40);
    EXPECT_EQ(outside[0], 255);
}

// A presented picture is painted in a frame of its own: nothing else needs to change for the screen to
// show it (the frame clock's painters, the desktop window among them, see it at the end of that turn).
TEST(GlLayer, APresentedPictureRunsAFrameThatPaintsIt)
{
    fnd::RunLoop::setMainThread();
    auto root = std::make_shared<ui::View>(gfx::Rect(0, 0, 40, 30));
    auto layer = std::make_shared<ui::GlLayer>();
    layer->setFrame(gfx::Rect(0, 0, 20, 10));
    root->layer()->addSublayer(layer);
    fnd::RunLoop::main().runPending();
    ASSERT_FALSE(ui::FrameClock::shared().isFramePending());

    uint64_t paintedWith = 0;
    bool damaged = false;
    const int painter = ui::FrameClock::shared().addPainter([&] {
        paintedWith = layer->presentedCount();
        damaged = damaged || !root->layer()->takeDamage().isEmpty();
    });
    for (uint64_t picture = 1; picture <= 3; ++picture) {
        std::string error;
        bool ok = false;
        std::thread drawer([&] { ok = drawHalves(*layer, &error); });
        drawer.join();
        ASSERT_TRUE(ok) << error;
        damaged = false;
        EXPECT_TRUE(fnd::RunLoop::main().runUntil([&] { return paintedWith == picture; }, 10))
            << "picture " << picture << " was never painted";
        EXPECT_TRUE(damaged) << "the frame repaints where the picture changed";
    }
    ui::FrameClock::shared().removePainter(painter);
}

TEST(GlLayer, ReleasedLayerIgnoresALatePicture)
{
    fnd::RunLoop::setMainThread();
    auto layer = std::make_shared<ui::GlLayer>();
    layer->setFrame(gfx::Rect(0, 0, 8, 8));
    std::string error;
    bool ok = false;
    std::thread drawer([&] { ok = drawHalves(*layer, &error); });
    drawer.join();
    ASSERT_TRUE(ok) << error;
    std::weak_ptr<ui::GlLayer> weak = layer;
    layer.reset();
    fnd::RunLoop::main().runPending();
    EXPECT_TRUE(weak.expired());
}

}  // namespace

namespace {

// Presents one solid colour from the calling thread, the context current.
bool presentSolid(ui::GlLayer& layer, gfx::GlContext& context, float r, float g, float b)
{
    GLuint fb = 0, rb = 0;
    glGenFramebuffers(1, &fb);
    glBindFramebuffer(GL_FRAMEBUFFER, fb);
    glGenRenderbuffers(1, &rb);
    glBindRenderbuffer(GL_RENDERBUFFER, rb);
    bool ok = layer.renderbufferStorage(context);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, rb);
    glViewport(0, 0, 6, 4);
    glClearColor(r, g, b, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    ok = ok && layer.present(context);
    glDeleteRenderbuffers(1, &rb);
    glDeleteFramebuffers(1, &fb);
    return ok;
}

TEST(GlLayer, APictureStillHeldIsNeverOverwrittenByLaterOnes)
{
    fnd::RunLoop::setMainThread();
    auto layer = std::make_shared<ui::GlLayer>();
    layer->setFrame(gfx::Rect(0, 0, 6, 4));
    std::string error;
    auto context = gfx::GlContext::create(&error);
    ASSERT_TRUE(context) << error;
    bool ok = true;
    auto presentOnAnotherThread = [&](float r, float g, float b) {
        std::thread t([&] {
            ok = context->makeCurrent() && presentSolid(*layer, *context, r, g, b) && ok;
            gfx::GlContext::clearCurrent();
        });
        t.join();
        fnd::RunLoop::main().runPending();
    };
    presentOnAnotherThread(0, 1, 0);
    auto green = layer->contents();
    ASSERT_TRUE(green);
    // Pictures read into bitmaps taken in turn: the held one is not among those reused.
    presentOnAnotherThread(1, 0, 0);
    presentOnAnotherThread(0, 0, 1);
    presentOnAnotherThread(1, 1, 1);
    ASSERT_TRUE(ok);
    EXPECT_EQ(layer->presentedCount(), 4u);
    const uint8_t* held = green->bitmap()->bytes() + 4 * 2 + green->bitmap()->bytesPerRow();
    EXPECT_EQ(held[0], 0);
    EXPECT_EQ(held[1], 255);
    EXPECT_EQ(held[2], 0);
    EXPECT_EQ(held[3], 255);
    const uint8_t* now = layer->contents()->bitmap()->bytes();
    EXPECT_EQ(now[0], 255);
    EXPECT_EQ(now[1], 255);
    EXPECT_EQ(now[2], 255);
}

}  // namespace
