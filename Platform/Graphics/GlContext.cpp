/*
 * Sets up an OpenGL ES 2 context through EGL and offers the GL calls around it: renderbuffer
 * storage, pixel read-back, and shader and program building. One display is chosen and initialised
 * once per process, and every context made here borrows it, so a context's destructor leaves the
 * display running. Control goes from create() to makeCurrent(), and only then to the helpers that
 * call GL, since those act on whatever context the calling thread has current. Failures come back
 * as null, false or 0, with text in the caller's string where one is taken.
 */
#include "Platform/Graphics/GlContext.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>

#include <algorithm>
#include <cstring>
#include <mutex>

namespace gfx {

namespace {

// The outcome of the one display setup. Either display is valid and error is empty, or display
// stays EGL_NO_DISPLAY and error says why.
struct DisplayState {
    EGLDisplay display = EGL_NO_DISPLAY;
    bool surfacelessContexts = false;
    std::string error;
};

// Matches whole words in a space-separated list, not substrings: looking for "GL_EXT_foo" in
// "GL_EXT_foobar GL_EXT_foo" finds the first hit followed by 'b', steps past it and accepts the
// second. A null list, which the GL and EGL queries return on failure, counts as holding nothing.
bool hasToken(const char* list, const char* name)
{
    if (!list || !name || !*name) return false;
    const size_t n = std::strlen(name);
    for (const char* p = list; (p = std::strstr(p, name)); p += n)
        if ((p == list || p[-1] == ' ') && (p[n] == ' ' || p[n] == '\0')) return true;
    return false;
}

// One display for the process, initialised on first use and kept (EGL displays are process-wide anyway).
const DisplayState& displayState()
{
    static DisplayState state;
    static std::once_flag once;
    // Threads arriving together wait here until the setup has finished. A failed setup is kept as
    // well: later calls see the same error and do not try again.
    std::call_once(once, [] {
        const char* clientExtensions = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
        EGLDisplay d = EGL_NO_DISPLAY;
        if (hasToken(clientExtensions, "EGL_MESA_platform_surfaceless")) {
            auto getPlatformDisplay =
                reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
            if (getPlatformDisplay) d = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
            if (d != EGL_NO_DISPLAY && !eglInitialize(d, nullptr, nullptr)) d = EGL_NO_DISPLAY;
        }
        // Reached when the surfaceless platform is not offered, gives no display or will not
        // initialise.
        if (d == EGL_NO_DISPLAY) {
            d = eglGetDisplay(EGL_DEFAULT_DISPLAY);
            if (d != EGL_NO_DISPLAY && !eglInitialize(d, nullptr, nullptr)) d = EGL_NO_DISPLAY;
        }
        if (d == EGL_NO_DISPLAY) {
            state.error = std::string("no EGL display (EGL error ") + std::to_string(eglGetError()) +
                          "); install " + kGlPackages;
            return;
        }
        eglBindAPI(EGL_OPENGL_ES_API);
        state.display = d;
        // Display extensions can be queried only after eglInitialize; they are a different list
        // from the client extensions read above.
        state.surfacelessContexts = hasToken(eglQueryString(d, EGL_EXTENSIONS), "EGL_KHR_surfaceless_context");
    });
    return state;
}

// A shader's or program's status `pname`, its info log copied into *log when asked.
template <class GetIv, class GetLog>
GLint statusAndLog(GLuint object, GLenum pname, GetIv getiv, GetLog getLog, std::string* log)
{
    // Both start at 0, so a query that GL rejects reads as failure with an empty log.
    GLint ok = 0, length = 0;
    getiv(object, pname, &ok);
    getiv(object, GL_INFO_LOG_LENGTH, &length);
    if (log) {
        // GL's length counts the terminating NUL. Assigning through c_str() drops it, so a length
        // of 1 gives an empty log rather than a string holding one NUL.
        std::string l(size_t(std::max(length, 0)), '\0');
        if (length > 0) getLog(object, length, nullptr, l.data());
        *log = l.c_str();
    }
    return ok;
}

}  // namespace

std::unique_ptr<GlContext> GlContext::create(std::string* error)
{
    const DisplayState& ds = displayState();
    auto fail = [&](std::string text) -> std::unique_ptr<GlContext> {
        if (error) *error = std::move(text);
        return nullptr;
    };
    if (ds.display == EGL_NO_DISPLAY) return fail(ds.error);
    // The bound API is per-thread state in EGL, and the setup in displayState() bound it only on
    // the thread that ran it. Without this, eglCreateContext on another thread would depend on
    // that thread's own binding.
    eglBindAPI(EGL_OPENGL_ES_API);

    const EGLint configAttribs[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT, EGL_SURFACE_TYPE, EGL_PBUFFER_BIT,
                                    EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8, EGL_ALPHA_SIZE, 8,
                                    EGL_NONE};
    EGLConfig config = nullptr;
    EGLint count = 0;
    // eglChooseConfig succeeds even when nothing matches, so the count has to be tested too.
    if (!eglChooseConfig(ds.display, configAttribs, &config, 1, &count) || count < 1) {
        // Surfaceless displays may offer configurations without pbuffers.
        const EGLint anyAttribs[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT, EGL_NONE};
        if (!eglChooseConfig(ds.display, anyAttribs, &config, 1, &count) || count < 1)
            return fail(std::string("no EGL configuration for OpenGL ES 2; install ") + kGlPackages);
    }
    const EGLint contextAttribs[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
    EGLContext context = eglCreateContext(ds.display, config, EGL_NO_CONTEXT, contextAttribs);
    if (context == EGL_NO_CONTEXT)
        return fail("no OpenGL ES 2 context (EGL error " + std::to_string(eglGetError()) + ")");

    // The object takes the context before the pbuffer is tried: if that step fails, returning
    // destroys `out`, and its destructor releases the context.
    std::unique_ptr<GlContext> out(new GlContext());
    out->display_ = ds.display;
    out->config_ = config;
    out->context_ = context;
    // A 1 x 1 surface is enough, as it only serves to make the context current; drawing goes to
    // framebuffer objects.
    if (!ds.surfacelessContexts) {
        const EGLint pbufferAttribs[] = {EGL_WIDTH, 1, EGL_HEIGHT, 1, EGL_NONE};
        EGLSurface s = eglCreatePbufferSurface(ds.display, config, pbufferAttribs);
        if (s == EGL_NO_SURFACE) return fail("no pbuffer surface (EGL error " + std::to_string(eglGetError()) + ")");
        out->surface_ = s;
    }
    return out;
}

GlContext::~GlContext()
{
    if (!display_) return;
    // EGL puts off destroying a context or surface that is still current, so it is released first.
    // This covers the calling thread only; a context current on another thread stays alive until
    // that thread lets go.
    if (isCurrent()) clearCurrent();
    if (surface_) eglDestroySurface(display_, surface_);
    if (context_) eglDestroyContext(display_, context_);
}

bool GlContext::makeCurrent()
{
    EGLSurface s = surface_ ? surface_ : EGL_NO_SURFACE;
    return eglMakeCurrent(display_, s, s, context_) == EGL_TRUE;
}

// Static, so it releases whichever context the calling thread has, not one particular object's. It
// takes the shared display for that, which every context here uses.
void GlContext::clearCurrent()
{
    const DisplayState& ds = displayState();
    if (ds.display != EGL_NO_DISPLAY) eglMakeCurrent(ds.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
}

bool GlContext::isCurrent() const { return context_ && eglGetCurrentContext() == context_; }

std::string GlContext::renderer() const
{
    const GLubyte* s = glGetString(GL_RENDERER);
    return s ? reinterpret_cast<const char*>(s) : "";
}

std::string GlContext::version() const
{
    const GLubyte* s = glGetString(GL_VERSION);
    return s ? reinterpret_cast<const char*>(s) : "";
}

bool GlContext::hasExtension(const char* name) const
{
    return hasToken(reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS)), name);
}

int GlContext::maxRenderbufferSize() const
{
    GLint n = 0;
    glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &n);
    return n;
}

bool GlContext::renderbufferStorage(int width, int height)
{
    if (width <= 0 || height <= 0 || width > maxRenderbufferSize() || height > maxRenderbufferSize()) return false;
    // GL errors stay recorded until read. Older ones are drained first, so that the check after
    // the allocation reports on this call alone.
    while (glGetError() != GL_NO_ERROR) {
    }
    glRenderbufferStorage(GL_RENDERBUFFER, hasExtension("GL_OES_rgb8_rgba8") ? GL_RGBA8_OES : GL_RGBA4, width, height);
    return glGetError() == GL_NO_ERROR;
}

std::shared_ptr<Bitmap> GlContext::readPixels(int width, int height, bool opaque) const
{
    auto bitmap = Bitmap::create(width, height, opaque);
    if (!bitmap) return nullptr;
    return readPixelsInto(*bitmap, opaque) ? bitmap : nullptr;
}

bool GlContext::readPixelsInto(Bitmap& bitmap, bool opaque, bool topRowFirst, bool alphaWritten) const
{
    const int width = bitmap.width(), height = bitmap.height();
    if (width <= 0 || height <= 0) return false;
    while (glGetError() != GL_NO_ERROR) {
    }
    uint8_t* out = bitmap.mutableBytes();
    const size_t rowBytes = size_t(width) * 4;
    const size_t n = size_t(width) * size_t(height);
    // Asked once and kept for the object's life, so the first read-back needs the context current
    // for the answer to be right.
    if (readBgra_ < 0) readBgra_ = hasExtension("GL_EXT_read_format_bgra") ? 1 : 0;
    // GL writes rows of width * 4 bytes with no gap, so reading straight into the bitmap works
    // only if its rows are packed the same way. Padded rows take the slower path below.
    if (readBgra_ && size_t(bitmap.bytesPerRow()) == rowBytes) {
        // The fixed layout's byte order straight from GL, then the rows turned top first in place: no second
        // copy of the whole picture, which at video sizes costs about as much as the drawing.
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        glReadPixels(0, 0, width, height, GL_BGRA_EXT, GL_UNSIGNED_BYTE, out);
        if (glGetError() != GL_NO_ERROR) return false;
        // Alpha is set row by row while the row is in the cache anyway.
        const bool setAlpha = opaque && !alphaWritten;
        auto opaqueRow = [&](uint8_t* r) {
            if (setAlpha)
                for (size_t x = 3; x < rowBytes; x += 4) r[x] = 255;
        };
        if (!topRowFirst) {
            std::vector<uint8_t> row(rowBytes);
            // Swaps rows from both ends towards the middle. With height 5, y = 0 and 1 swap rows 0
            // with 4 and 1 with 3; row 2 stays put, and only needs its alpha set afterwards.
            for (int y = 0; y < height / 2; ++y) {
                uint8_t* a = out + size_t(y) * rowBytes;
                uint8_t* b = out + size_t(height - 1 - y) * rowBytes;
                std::memcpy(row.data(), a, rowBytes);
                std::memcpy(a, b, rowBytes);
                opaqueRow(a);
                std::memcpy(b, row.data(), rowBytes);
                opaqueRow(b);
            }
            if (height % 2) opaqueRow(out + size_t(height / 2) * rowBytes);
        } else if (setAlpha) {
            for (int y = 0; y < height; ++y) opaqueRow(out + size_t(y) * rowBytes);
        }
        // Keeps the premultiplied rule that no colour exceeds its alpha: a pixel of 200, 90, 40
        // with alpha 128 becomes 128, 90, 40. Opaque pictures need no such pass, as 255 limits
        // nothing.
        if (!opaque) {
            // GL's colour is taken as premultiplied already (what blending into a cleared buffer gives).
            for (size_t i = 0; i < n; ++i) {
                uint8_t* d = out + i * 4;
                d[0] = std::min(d[0], d[3]);
                d[1] = std::min(d[1], d[3]);
                d[2] = std::min(d[2], d[3]);
            }
        }
        bitmap.markDirty();
        return true;
    }
    // The general path reads RGBA, the format ES 2 always supports, into a packed copy, then turns
    // rows, swaps red with blue and limits colour to alpha in one pass. alphaWritten is not
    // consulted, because every alpha byte is written anyway.
    std::vector<uint8_t> rgba(n * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    if (glGetError() != GL_NO_ERROR) return false;
    for (int y = 0; y < height; ++y) {
        // For height 4 the bitmap's row 0 comes from GL's row 3, unless the drawing already has
        // its top row first.
        const uint8_t* s = rgba.data() + size_t(topRowFirst ? y : height - 1 - y) * rowBytes;
        uint8_t* d = out + size_t(y) * size_t(bitmap.bytesPerRow());
        for (int x = 0; x < width; ++x, s += 4, d += 4) {
            const uint8_t a = opaque ? 255 : s[3];
            d[0] = std::min(s[2], a);
            d[1] = std::min(s[1], a);
            d[2] = std::min(s[0], a);
            d[3] = a;
        }
    }
    bitmap.markDirty();
    return true;
}

unsigned GlContext::compileShader(unsigned type, const std::string& source, std::string* log)
{
    GLuint shader = glCreateShader(type);
    if (!shader) {
        if (log) *log = "glCreateShader failed";
        return 0;
    }
    const char* text = source.c_str();
    // A null length array means the text ends at its first NUL.
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    // The log is filled on success too, so warnings reach the caller; a non-empty log does not
    // mean failure. On success the caller owns the shader.
    const GLint ok = statusAndLog(shader, GL_COMPILE_STATUS, glGetShaderiv, glGetShaderInfoLog, log);
    if (!ok) {
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

unsigned GlContext::linkProgram(unsigned vertexShader, unsigned fragmentShader,
                                const std::vector<std::pair<unsigned, std::string>>& attributes, std::string* log)
{
    GLuint program = glCreateProgram();
    if (!program) return 0;
    glAttachShader(program, vertexShader);
    glAttachShader(program, fragmentShader);
    // Locations take effect at link time, so they have to be bound before glLinkProgram.
    for (const auto& [index, name] : attributes) glBindAttribLocation(program, index, name.c_str());
    glLinkProgram(program);
    // The shaders stay attached and remain the caller's. Deleting them after linking is allowed:
    // GL keeps them until the program goes.
    const GLint ok = statusAndLog(program, GL_LINK_STATUS, glGetProgramiv, glGetProgramInfoLog, log);
    if (!ok) {
        glDeleteProgram(program);
        return 0;
    }
    return program;
}

bool GlContext::validateProgram(unsigned program, std::string* log)
{
    // Validation judges the program against the GL state of the moment, so the verdict holds only
    // for the state set up before the call.
    glValidateProgram(program);
    const GLint ok = statusAndLog(program, GL_VALIDATE_STATUS, glGetProgramiv, glGetProgramInfoLog, log);
    return ok == GL_TRUE;
}

}  // namespace gfx
