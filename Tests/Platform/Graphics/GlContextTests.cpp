// The OpenGL ES 2 context on Mesa's EGL: clearing a framebuffer object and reading it back top row first,
// a shader program drawing a known gradient, info logs of a bad shader, and two contexts drawing on two
// threads at once. A machine without an EGL display fails here with the packages to install.

#include "Platform/Graphics/GlContext.h"
#include "Tests/Support/GlQuad.h"

#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include <thread>

namespace {

std::unique_ptr<gfx::GlContext> makeContext()
{
    std::string error;
    auto context = gfx::GlContext::create(&error);
    EXPECT_TRUE(context) << error;
    if (context) {
        EXPECT_TRUE(context->makeCurrent());
    }
    return context;
}

// A framebuffer with a colour renderbuffer of the size, bound; returns {framebuffer, renderbuffer}.
std::pair<GLuint, GLuint> framebuffer(gfx::GlContext& context, int w, int h)
{
    GLuint fb = 0, rb = 0;
    glGenFramebuffers(1, &fb);
    glBindFramebuffer(GL_FRAMEBUFFER, fb);
    glGenRenderbuffers(1, &rb);
    glBindRenderbuffer(GL_RENDERBUFFER, rb);
    EXPECT_TRUE(context.renderbufferStorage(w, h));
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, rb);
    EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
    return {fb, rb};
}

// Clears the bound w x h framebuffer red, GL's bottom row (y 0 in GL) blue, both at `alpha`.
void clearRedWithBlueBottomRow(int w, int h, float alpha)
{
    glViewport(0, 0, w, h);
    glClearColor(1, 0, 0, alpha);
    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, 0, w, 1);
    glClearColor(0, 0, 1, alpha);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
}

const uint8_t* px(const gfx::Bitmap& bm, int x, int y) { return bm.bytes() + size_t(y) * bm.bytesPerRow() + size_t(x) * 4; }

TEST(GlContext, ClearsAndReadsBackTopRowFirst)
{
    auto context = makeContext();
    ASSERT_TRUE(context);
    EXPECT_NE(context->version().find("OpenGL ES"), std::string::npos) << context->version();
    EXPECT_GE(context->maxRenderbufferSize(), 2048);
    auto [fb, rb] = framebuffer(*context, 6, 4);
    GLint w = 0, h = 0;
    glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_WIDTH, &w);
    glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_HEIGHT, &h);
    EXPECT_EQ(w, 6);
    EXPECT_EQ(h, 4);
    // GL's bottom row (y 0 in GL) in blue: it must come out as the picture's last row.
    clearRedWithBlueBottomRow(6, 4, 1);
    auto bm = context->readPixels(6, 4, true);
    ASSERT_TRUE(bm);
    EXPECT_EQ(px(*bm, 0, 0)[2], 255);  // red at the top, bytes B, G, R, A
    EXPECT_EQ(px(*bm, 0, 0)[0], 0);
    EXPECT_EQ(px(*bm, 5, 3)[0], 255);  // blue at the bottom
    EXPECT_EQ(px(*bm, 5, 3)[2], 0);
    EXPECT_EQ(px(*bm, 3, 2)[3], 255);
    EXPECT_FALSE(context->renderbufferStorage(0, 4));
    EXPECT_FALSE(context->renderbufferStorage(context->maxRenderbufferSize() + 1, 4));
    glDeleteRenderbuffers(1, &rb);
    glDeleteFramebuffers(1, &fb);
}

// A drawing made upside down is taken as it is, and one that wrote alpha everywhere keeps it; otherwise the
// rows are turned and alpha set, the middle row of an odd height included. GL's bottom row is blue, the rest
// red, all at alpha 0.5 (128 in eight bits).
TEST(GlContext, ReadBackTurnsTheRowsAndSetsAlphaUnlessTheDrawingDidIt)
{
    auto context = makeContext();
    ASSERT_TRUE(context);
    auto [fb, rb] = framebuffer(*context, 4, 3);
    clearRedWithBlueBottomRow(4, 3, 0.5f);
    struct Case {
        bool topRowFirst, alphaWritten;
        int blueRow;  // where GL's bottom row lands
        bool alphaSet;
    } cases[] = {{false, false, 2, true}, {true, false, 0, true}, {false, true, 2, false}, {true, true, 0, false}};
    for (const Case& k : cases) {
        SCOPED_TRACE(::testing::Message() << "top row first " << k.topRowFirst << ", alpha written " << k.alphaWritten);
        auto bm = gfx::Bitmap::create(4, 3, true);
        ASSERT_TRUE(bm);
        ASSERT_TRUE(context->readPixelsInto(*bm, true, k.topRowFirst, k.alphaWritten));
        for (int y = 0; y < 3; ++y)
            for (int x : {0, 3}) {
                const uint8_t* p = px(*bm, x, y);
                EXPECT_EQ(p[0] > 0, y == k.blueRow) << x << "," << y;
                EXPECT_EQ(p[2] > 0, y != k.blueRow) << x << "," << y;
                if (k.alphaSet)
                    EXPECT_EQ(p[3], 255) << x << "," << y;
                else
                    EXPECT_NEAR(p[3], 128, 1) << x << "," << y;
            }
    }
    glDeleteRenderbuffers(1, &rb);
    glDeleteFramebuffers(1, &fb);
}

const char* kVertex = R"(
attribute vec4 position;
attribute vec2 texCoord;
varying vec2 v;
void main() { gl_Position = position; v = texCoord; }
)";
const char* kFragment = R"(
precision mediump float;
varying vec2 v;
void main() { gl_FragColor = vec4(v.x, 0.0, 0.0, 1.0); }
)";

TEST(GlContext, ProgramsDrawAndReportTheirLogs)
{
    auto context = makeContext();
    ASSERT_TRUE(context);
    std::string log;
    EXPECT_EQ(gfx::GlContext::compileShader(GL_FRAGMENT_SHADER, "void main() { nonsense; }", &log), 0u);
    EXPECT_FALSE(log.empty());

    GLuint vs = gfx::GlContext::compileShader(GL_VERTEX_SHADER, kVertex, &log);
    ASSERT_NE(vs, 0u) << log;
    GLuint fs = gfx::GlContext::compileShader(GL_FRAGMENT_SHADER, kFragment, &log);
    ASSERT_NE(fs, 0u) << log;
    GLuint program = gfx::GlContext::linkProgram(vs, fs, {{0, "position"}, {1, "texCoord"}}, &log);
    ASSERT_NE(program, 0u) << log;
    EXPECT_EQ(glGetAttribLocation(program, "position"), 0);
    EXPECT_EQ(glGetAttribLocation(program, "texCoord"), 1);

    auto [fb, rb] = framebuffer(*context, 256, 2);
    glViewport(0, 0, 256, 2);
    glUseProgram(program);
    EXPECT_TRUE(gfx::GlContext::validateProgram(program, &log)) << log;
    testing_support::drawViewportQuad({0, 0, 1, 0, 0, 1, 1, 1});
    auto bm = context->readPixels(256, 2, true);
    ASSERT_TRUE(bm);
    // Pixel x samples the interpolated coordinate at its centre: (x + 0.5) / 256.
    for (int x : {0, 64, 128, 255}) EXPECT_NEAR(px(*bm, x, 0)[2], (x + 0.5) / 256 * 255, 1.5) << x;
    glDeleteProgram(program);
    glDeleteShader(vs);
    glDeleteShader(fs);
    glDeleteRenderbuffers(1, &rb);
    glDeleteFramebuffers(1, &fb);
}

TEST(GlContext, TwoContextsOnTwoThreads)
{
    auto draw = [](float grey, int* out) {
        auto context = makeContext();
        if (!context) return;
        for (int i = 0; i < 20; ++i) {
            auto [fb, rb] = framebuffer(*context, 32, 32);
            glViewport(0, 0, 32, 32);
            glClearColor(grey, grey, grey, 1);
            glClear(GL_COLOR_BUFFER_BIT);
            auto bm = context->readPixels(32, 32, true);
            *out = bm ? px(*bm, 16, 16)[1] : -1;
            glDeleteRenderbuffers(1, &rb);
            glDeleteFramebuffers(1, &fb);
        }
        gfx::GlContext::clearCurrent();
    };
    int a = 0, b = 0;
    std::thread t1(draw, 0.2f, &a), t2(draw, 0.8f, &b);
    t1.join();
    t2.join();
    EXPECT_NEAR(a, 51, 1);
    EXPECT_NEAR(b, 204, 1);
}

}  // namespace
