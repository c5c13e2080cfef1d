#pragma once
// An OpenGL ES 2.0 context on Mesa's EGL, drawing into framebuffer objects (no window surface): the display is
// Mesa's surfaceless platform when it offers one, else the default display; the context is made current
// without a surface where EGL_KHR_surfaceless_context allows, else with a 1 x 1 pbuffer.
//
// A context is current on at most one thread at a time; the thread that draws makes it current first. The
// EGL and GL headers stay in the files that draw, so this header declares only plain types.

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Platform/Graphics/Image.h"

namespace gfx {

// The Debian packages that give a working EGL and GLES 2 (named in every "no display" message).
constexpr const char* kGlPackages = "libegl-dev, libgles-dev, libegl-mesa0 and libgl1-mesa-dri";

class GlContext {
public:
    ~GlContext();
    GlContext(const GlContext&) = delete;
    GlContext& operator=(const GlContext&) = delete;

    // A new GLES 2 context; nullptr with `error` set when EGL has no display or no GLES 2 configuration.
    static std::unique_ptr<GlContext> create(std::string* error = nullptr);

    // Makes the context current on the calling thread; false on failure.
    bool makeCurrent();
    // Leaves the calling thread without a current context.
    static void clearCurrent();
    bool isCurrent() const;
    // Whether the context draws without any surface (else through its pbuffer).
    bool isSurfaceless() const { return surface_ == nullptr; }

    // GL_RENDERER, GL_VERSION and extension lookup; the context must be current.
    std::string renderer() const;
    std::string version() const;
    bool hasExtension(const char* name) const;

    // --- framebuffer helpers (context current) --------------------------------------------------
    // Gives the renderbuffer bound to GL_RENDERBUFFER colour storage RGBA8 (or RGBA4 without the OES
    // extension) of this size; false for an empty or over-large size, or a GL error.
    bool renderbufferStorage(int width, int height);
    // The largest renderbuffer side the implementation allows.
    int maxRenderbufferSize() const;
    // The bound framebuffer's pixels (0, 0, width, height) as a bitmap in the fixed layout, top row first
    // (GL's rows run bottom up), opaque when `opaque`; nullptr for an empty size or a GL error.
    std::shared_ptr<Bitmap> readPixels(int width, int height, bool opaque) const;
    // The same into a bitmap of the size wanted that no image holds yet (or any more); false on a GL error.
    // A drawing made upside down (`topRowFirst`: GL's first row is the picture's top) needs no turning of the
    // rows on the way back, and one that wrote alpha 1 into every pixel (`alphaWritten`) no setting of alpha;
    // at video sizes each of those passes over the picture costs a good part of the drawing.
    bool readPixelsInto(Bitmap& bitmap, bool opaque, bool topRowFirst = false, bool alphaWritten = false) const;

    // --- programs (context current) --------------------------------------------------------------------
    // Compiles a shader (type GL_VERTEX_SHADER or GL_FRAGMENT_SHADER); 0 with the info log in `log` on failure.
    static unsigned compileShader(unsigned type, const std::string& source, std::string* log = nullptr);
    // Links the two shaders with the attributes bound to their locations; 0 with the log on failure.
    static unsigned linkProgram(unsigned vertexShader, unsigned fragmentShader,
                                const std::vector<std::pair<unsigned, std::string>>& attributes,
                                std::string* log = nullptr);
    // glValidateProgram's verdict and log.
    static bool validateProgram(unsigned program, std::string* log = nullptr);

private:
    GlContext() = default;
    void* display_ = nullptr;
    void* config_ = nullptr;
    void* context_ = nullptr;
    void* surface_ = nullptr;
    // Whether read-back can give the fixed layout's byte order directly (-1: not asked yet).
    mutable int readBgra_ = -1;
};

}  // namespace gfx
