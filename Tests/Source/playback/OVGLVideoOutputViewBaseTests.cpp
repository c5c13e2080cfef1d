// The GL renderer's pieces: the layer sizes for natural sizes (with the clamp for sizes a server may name),
// and the shader program drawing colour bars in both matrices with adjustments, compared with the processor
// path of the output base within ±3 per channel (see the test for why not ±2).

#include "Source/playback/OVGLVideoOutputViewBase.h"

#include "Platform/Graphics/GlContext.h"
#include "Source/playback/OVVideoOutputView.h"

#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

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

struct Rgb {
    double r, g, b;
};
const Rgb kBars[] = {{.75, .75, .75}, {.75, .75, 0}, {0, .75, .75}, {0, .75, 0},
                     {.75, 0, .75},   {.75, 0, 0},   {0, 0, .75},   {0, 0, 0}};

av::PixelBufferPtr colourBars(bool bt709)
{
    static auto pool = av::PixelBufferPool::make(128, 8);
    auto buffer = pool->createPixelBuffer();
    const double kr = bt709 ? 0.2126 : 0.299, kb = bt709 ? 0.0722 : 0.114, kg = 1 - kr - kb;
    for (int x = 0; x < 128; ++x) {
        const Rgb& c = kBars[x / 16];
        const double ey = kr * c.r + kg * c.g + kb * c.b;
        for (int r = 0; r < 8; ++r)
            buffer->mutablePlane(0)[size_t(r) * buffer->bytesPerRowOfPlane(0) + size_t(x)] =
                uint8_t(std::lround(16 + 219 * ey));
        if (x % 2) continue;
        for (int r = 0; r < 4; ++r) {
            uint8_t* p = buffer->mutablePlane(1) + size_t(r) * buffer->bytesPerRowOfPlane(1) + size_t(x);
            p[0] = uint8_t(std::lround(128 + 224 * (c.b - ey) / (2 * (1 - kb))));
            p[1] = uint8_t(std::lround(128 + 224 * (c.r - ey) / (2 * (1 - kr))));
        }
    }
    buffer->setMatrix(bt709 ? av::YCbCrMatrix::BT709 : av::YCbCrMatrix::BT601);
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

    GLuint fb, rb;
    glGenFramebuffers(1, &fb);
    glBindFramebuffer(GL_FRAMEBUFFER, fb);
    glGenRenderbuffers(1, &rb);
    glBindRenderbuffer(GL_RENDERBUFFER, rb);
    EXPECT_TRUE(gl.renderbufferStorage(w, h));
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, rb);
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
    const GLfloat positions[] = {-1, -1, 1, -1, -1, 1, 1, 1};
    const GLfloat coords[] = {0, 1, 1, 1, 0, 0, 1, 0};
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, positions);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 0, coords);
    glEnableVertexAttribArray(1);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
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

}  // namespace
