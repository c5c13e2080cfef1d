/*
 * Does all lasting GL setup once, in the constructor: context, program, uniforms, render target,
 * and one texture bound to each of units 0 and 1. draw() relies on that state and does not set it
 * again, so a frame costs two uploads, one draw and one read-back. A failed constructor returns
 * early with no pixel buffer, so error() has to be checked before drawing. An EGL context is
 * current per thread, so the object is used and destroyed on the thread that built it.
 */
#pragma once
// The reference drawing of the GL benchmarks: a surfaceless EGL context with GLES 2, the GL output's
// shader program, a 1280 x 720 framebuffer and two plane textures; each frame is uploaded from its
// planes, drawn and read back, all with bare calls on one thread.

#include "Source/playback/OVGLVideoOutputViewBase.h"
#include "bench/BenchFrames.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace bench {

class BareGl {
public:
    static constexpr int kW = kFrameWidth, kH = kFrameHeight;

    // `matrix`: the column-major colour matrix; `exposure` as the shader takes it.
    BareGl(const float (&matrix)[9], float exposure)
    {
        // Client extensions are queried on EGL_NO_DISPLAY, before a display exists; without this
        // one the default display is tried below.
        if (hasToken(eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS), "EGL_MESA_platform_surfaceless")) {
            auto getPlatformDisplay =
                reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
            display_ = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        }
        if (display_ == EGL_NO_DISPLAY) display_ = eglGetDisplay(EGL_DEFAULT_DISPLAY);
        if (display_ == EGL_NO_DISPLAY || !eglInitialize(display_, nullptr, nullptr)) {
            error_ = "no EGL display";
            return;
        }
        eglBindAPI(EGL_OPENGL_ES_API);
        const EGLint configAttribs[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT, EGL_NONE};
        EGLConfig config = nullptr;
        EGLint count = 0;
        eglChooseConfig(display_, configAttribs, &config, 1, &count);
        const EGLint contextAttribs[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
        context_ = eglCreateContext(display_, config, EGL_NO_CONTEXT, contextAttribs);
        // Current with no surface at all, which is why a framebuffer object has to be made below
        // as the drawing target.
        if (context_ == EGL_NO_CONTEXT || !eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, context_)) {
            error_ = "no surfaceless GLES 2 context";
            return;
        }
        const bool rg = hasToken(reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS)), "GL_EXT_texture_rg");
        // The second chroma byte is sampled as green from an RG texture but as alpha from
        // LUMINANCE_ALPHA, so the fragment shader source must be asked for with the same `rg`.
        luma_ = rg ? GL_RED_EXT : GL_LUMINANCE;
        chroma_ = rg ? GL_RG_EXT : GL_LUMINANCE_ALPHA;
        auto compile = [](GLenum type, const std::string& source) {
            GLuint s = glCreateShader(type);
            const char* text = source.c_str();
            glShaderSource(s, 1, &text, nullptr);
            glCompileShader(s);
            return s;
        };
        program_ = glCreateProgram();
        glAttachShader(program_, compile(GL_VERTEX_SHADER, OVGLVideoOutputViewBase::vertexShaderSource()));
        glAttachShader(program_, compile(GL_FRAGMENT_SHADER, OVGLVideoOutputViewBase::fragmentShaderSource(rg)));
        // Attribute locations take effect at the next link, so both are bound before
        // glLinkProgram(); 0 and 1 match the vertex arrays set below.
        glBindAttribLocation(program_, 0, "position");
        glBindAttribLocation(program_, 1, "texCoord");
        glLinkProgram(program_);
        // The glUniform calls below write to the program in use, so this comes before them.
        glUseProgram(program_);
        glUniform1i(glGetUniformLocation(program_, "SamplerY"), 0);
        glUniform1i(glGetUniformLocation(program_, "SamplerUV"), 1);
        // GLES 2 accepts only GL_FALSE for transpose, hence the column-major argument.
        glUniformMatrix3fv(glGetUniformLocation(program_, "colorConversionMatrix"), 1, GL_FALSE, matrix);
        glUniform1f(glGetUniformLocation(program_, "rotation"), 0);
        glUniform1f(glGetUniformLocation(program_, "brightness"), 0);
        glUniform1f(glGetUniformLocation(program_, "contrast"), 1);
        glUniform1f(glGetUniformLocation(program_, "exposure"), exposure);
        glUniform1f(glGetUniformLocation(program_, "sampleScale"), 1);  // byte samples
        glGenFramebuffers(1, &fb_);
        glBindFramebuffer(GL_FRAMEBUFFER, fb_);
        glGenRenderbuffers(1, &rb_);
        glBindRenderbuffer(GL_RENDERBUFFER, rb_);
        // Eight bits a channel, from an OES extension: the colour formats of core GLES 2 hold at
        // most six, which would coarsen the bytes read back.
        glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8_OES, kW, kH);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, rb_);
        glViewport(0, 0, kW, kH);
        glGenTextures(2, tex_);
        for (int i = 0; i < 2; ++i) {
            glActiveTexture(GL_TEXTURE0 + GLenum(i));
            glBindTexture(GL_TEXTURE_2D, tex_[i]);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
            // GLES 2 samples a texture whose sides are not powers of two, such as 1280 x 720, only
            // with edge clamping and a filter without mipmaps.
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        }
        // Static because glVertexAttribPointer() keeps just the address here, and glDrawArrays()
        // reads the arrays later, in draw().
        static const GLfloat positions[] = {-1, -1, 1, -1, -1, 1, 1, 1};
        // The bottom corners take v = 1 and the top ones v = 0, the first row uploaded.
        static const GLfloat coords[] = {0, 1, 1, 1, 0, 0, 1, 0};
        glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, positions);
        glEnableVertexAttribArray(0);
        glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 0, coords);
        glEnableVertexAttribArray(1);
        // Rows are taken as tightly packed; the default of 4 would skip padding after a row whose
        // length is not a multiple of four.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        // 1280 * 720 * 4 = 3,686,400 bytes, allocated once so that draw() allocates nothing here.
        pixels_.resize(size_t(kW) * kH * 4);
    }
    ~BareGl()
    {
        if (context_ == EGL_NO_CONTEXT) return;
        // Deleting GL objects needs their context current, so it is released only afterwards.
        glDeleteTextures(2, tex_);
        glDeleteRenderbuffers(1, &rb_);
        glDeleteFramebuffers(1, &fb_);
        glDeleteProgram(program_);
        eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        eglDestroyContext(display_, context_);
    }
    // The destructor deletes the GL objects by name, so a copy would delete them a second time.
    BareGl(const BareGl&) = delete;
    BareGl& operator=(const BareGl&) = delete;

    // Empty when the context is ready, else what is missing.
    const std::string& error() const { return error_; }
    // glGetError() clears the error it reports, so asking changes the state; an error left by the
    // constructor shows up here too.
    bool glFailed() const { return glGetError() != GL_NO_ERROR; }

    // Uploads the planes (rows of kW bytes each), draws and reads the picture back.
    const uint8_t* draw(const uint8_t* lumaPlane, const uint8_t* chromaPlane)
    {
        glActiveTexture(GL_TEXTURE0);
        // GLES 2 wants the internal format equal to the format, so luma_ is passed twice.
        glTexImage2D(GL_TEXTURE_2D, 0, GLint(luma_), kW, kH, 0, luma_, GL_UNSIGNED_BYTE, lumaPlane);
        glActiveTexture(GL_TEXTURE1);
        // One two-byte texel for each 2 x 2 pixels: 640 x 360 texels, again 1280 bytes a row.
        glTexImage2D(GL_TEXTURE_2D, 0, GLint(chroma_), kW / 2, kH / 2, 0, chroma_, GL_UNSIGNED_BYTE, chromaPlane);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        // Waits for the drawing to finish, so a timed call includes the rendering; rows arrive
        // from the bottom up.
        glReadPixels(0, 0, kW, kH, GL_RGBA, GL_UNSIGNED_BYTE, pixels_.data());
        // The same buffer every time: the next draw() overwrites it, and it dies with the object.
        return pixels_.data();
    }

private:
    // A null list counts as lacking the name, so a failed query leads to the fallback.
    static bool hasToken(const char* list, const char* name) { return list && std::strstr(list, name) != nullptr; }

    EGLDisplay display_ = EGL_NO_DISPLAY;
    EGLContext context_ = EGL_NO_CONTEXT;
    std::string error_;
    GLenum luma_ = GL_LUMINANCE, chroma_ = GL_LUMINANCE_ALPHA;
    GLuint program_ = 0, fb_ = 0, rb_ = 0, tex_[2] = {0, 0};
    std::vector<uint8_t> pixels_;
};

}  // namespace bench
