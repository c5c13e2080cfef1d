#include "Source/playback/OVGLVideoOutputViewBase.h"

#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/Console.h"
#include "Platform/Foundation/LifeCycle.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Graphics/GlContext.h"
#include "Platform/Media/VideoColor.h"
#include "Platform/Media/VideoPicture.h"
#include "Platform/UI/Animation.h"
#include "Platform/UI/DesktopWindow.h"
#include "Platform/UI/GlLayer.h"
#include "Platform/UI/Screen.h"
#include "Platform/UI/Transaction.h"
#include "Source/playback/OVGLVideoOutputRenderOperation.h"

#ifndef GL_UNPACK_ROW_LENGTH_EXT
#define GL_UNPACK_ROW_LENGTH_EXT 0x0CF2
#endif
#ifndef GL_R16_EXT
#define GL_R16_EXT 0x822A
#endif
#ifndef GL_RG16_EXT
#define GL_RG16_EXT 0x822C
#endif

namespace {

std::array<std::atomic<int>, OVGLVideoOutputViewBase::UniformCount> gUniforms{};
std::atomic<size_t> gLiveGlStates{0};
std::atomic<size_t> gLiveContexts{0};
std::atomic<bool> gNarrowDeepPictures{false};
// A fragment shader that contexts made from now on link instead of the drawing one (empty: none).
std::mutex gFragmentOverrideMutex;
std::string gFragmentOverride;

std::mutex& factoryMutex()
{
    static std::mutex m;
    return m;
}

OVGLVideoOutputViewBase::ContextFactory& contextFactory()
{
    static OVGLVideoOutputViewBase::ContextFactory factory;
    return factory;
}

// Textures made from the planes of pixel buffers: each plane goes up with glTexImage2D (or glTexSubImage2D
// into a texture of the same shape released by the frame before), rows of any stride; samples of a byte, or
// of two (GL_UNSIGNED_SHORT into a 16-bit normalised texture). Used on the drawing queue with the context
// current.
class TextureCache {
public:
    explicit TextureCache(bool unpackRowLength) : unpackRowLength_(unpackRowLength) {}
    TextureCache(const TextureCache&) = delete;
    TextureCache& operator=(const TextureCache&) = delete;

    // 0 with `*out` set, else the GL error. `internalFormat` 0: the format's own.
    int createTexture(const uint8_t* data, size_t stride, GLenum format, int width, int height, GLuint* out,
                      GLenum type = GL_UNSIGNED_BYTE, GLenum internalFormat = 0)
    {
        *out = 0;
        if (!internalFormat) internalFormat = format;
        const int bpp = (format == GL_RG_EXT || format == GL_LUMINANCE_ALPHA ? 2 : 1) * (type == GL_UNSIGNED_SHORT ? 2 : 1);
        if (!data || width <= 0 || height <= 0) return GL_INVALID_VALUE;
        while (glGetError() != GL_NO_ERROR) {
        }
        GLuint name = 0;
        bool reuse = false;
        for (auto it = free_.begin(); it != free_.end(); ++it)
            if (it->format == internalFormat && it->width == width && it->height == height) {
                name = it->name;
                free_.erase(it);
                reuse = true;
                break;
            }
        if (!name) glGenTextures(1, &name);
        glBindTexture(GL_TEXTURE_2D, name);
        const size_t rowBytes = size_t(width) * size_t(bpp);
        const uint8_t* pixels = data;
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        bool rowLength = false;
        if (stride != rowBytes) {
            if (unpackRowLength_ && stride % size_t(bpp) == 0) {
                glPixelStorei(GL_UNPACK_ROW_LENGTH_EXT, GLint(stride / size_t(bpp)));
                rowLength = true;
            } else {
                scratch_.resize(rowBytes * size_t(height));
                for (int r = 0; r < height; ++r)
                    std::copy_n(data + stride * size_t(r), rowBytes, scratch_.begin() + ptrdiff_t(rowBytes * size_t(r)));
                pixels = scratch_.data();
            }
        }
        if (reuse)
            glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, format, type, pixels);
        else
            glTexImage2D(GL_TEXTURE_2D, 0, GLint(internalFormat), width, height, 0, format, type, pixels);
        if (rowLength) glPixelStorei(GL_UNPACK_ROW_LENGTH_EXT, 0);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        const GLenum error = glGetError();
        if (error != GL_NO_ERROR) {
            glDeleteTextures(1, &name);
            return int(error);
        }
        shapes_.push_back({name, internalFormat, width, height});
        *out = name;
        return 0;
    }

    // The texture is no longer drawn; its storage may serve the next frame of the same shape.
    void release(GLuint name)
    {
        if (!name) return;
        for (auto it = shapes_.begin(); it != shapes_.end(); ++it)
            if (it->name == name) {
                free_.push_back(*it);
                shapes_.erase(it);
                return;
            }
        glDeleteTextures(1, &name);
    }

    // Keeps one frame's worth of released textures for reuse; deletes the rest.
    void flush()
    {
        while (free_.size() > 2) {
            glDeleteTextures(1, &free_.front().name);
            free_.erase(free_.begin());
        }
        std::vector<uint8_t>().swap(scratch_);
    }

    void deleteAll()
    {
        for (const auto& e : free_) glDeleteTextures(1, &e.name);
        for (const auto& e : shapes_) glDeleteTextures(1, &e.name);
        free_.clear();
        shapes_.clear();
    }

private:
    struct Shape {
        GLuint name;
        GLenum format;  // the internal one
        int width, height;
    };
    bool unpackRowLength_;
    std::vector<Shape> free_, shapes_;
    std::vector<uint8_t> scratch_;
};

// Views torn down while their queue was suspended: their clean-up operation waits in the queue, which is
// resumed here once the application is active again.
class DeferredCleanUps {
public:
    static DeferredCleanUps& shared()
    {
        static auto* instance = new DeferredCleanUps;
        return *instance;
    }

    void add(std::shared_ptr<fnd::OperationQueue> queue)
    {
        auto& center = fnd::NotificationCenter::defaultCenter();
        std::lock_guard lock(mutex_);
        queues_.push_back(std::move(queue));
        // Registered afresh each time, so that an observer dropped by a reset of the centre is replaced.
        if (token_) center.remove(token_);
        token_ = center.observe(fnd::kApplicationDidBecomeActiveNotification, nullptr,
                                [this](const fnd::Notification&) { runAll(); });
    }

    size_t count() const
    {
        std::lock_guard lock(mutex_);
        return queues_.size();
    }

private:
    void runAll()
    {
        std::vector<std::shared_ptr<fnd::OperationQueue>> queues;
        {
            std::lock_guard lock(mutex_);
            queues.swap(queues_);
            if (token_) fnd::NotificationCenter::defaultCenter().remove(token_);
            token_ = 0;
        }
        for (auto& queue : queues) {
            queue->setSuspended(false);
            queue->waitUntilAllOperationsAreFinished();
        }
    }

    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<fnd::OperationQueue>> queues_;
    fnd::NotificationCenter::Token token_ = 0;
};

// The picture at the size it is drawn, where that is smaller: the texture filter reads two texels about each
// pixel's centre each way, so a picture made smaller by it skips texels and shows fine detail (fields of lines,
// small text) as moire. It is made smaller on the processor first, by the filter that takes in every texel a
// pixel covers, and then drawn about one texel a pixel. Upright and quarter-turned pictures (a quarter turn
// lays the picture's width along the drawing's height); the picture itself for other turns or when it
// cannot be made.
av::PixelBufferPtr shownSize(const av::PixelBufferPtr& buffer, int drawnWidth, int drawnHeight, float rotation)
{
    if (drawnWidth <= 0 || drawnHeight <= 0) return buffer;
    const double across = std::fabs(std::sin(rotation)), along = std::fabs(std::cos(rotation));
    int w = drawnWidth, h = drawnHeight;
    if (across > 0.9999)
        std::swap(w, h);
    else if (along < 0.9999)
        return buffer;
    w = std::min(w, buffer->width());
    h = std::min(h, buffer->height());
    if (w == buffer->width() && h == buffer->height()) return buffer;
    auto shrunk = av::shrunkPixelBuffer(buffer, w, h);
    return shrunk ? shrunk : buffer;
}

// Makes the context current for a scope of GL work and leaves the thread without it after: the queue's
// worker thread may change between operations, and a context is current on one thread at a time.
class CurrentScope {
public:
    explicit CurrentScope(gfx::GlContext* context) : ok_(context && context->makeCurrent()) {}
    ~CurrentScope()
    {
        if (ok_) gfx::GlContext::clearCurrent();
    }
    explicit operator bool() const { return ok_; }

private:
    bool ok_;
};

}  // namespace

struct OVGLVideoOutputViewBase::GlState {
    GlState() { ++gLiveGlStates; }
    ~GlState()
    {
        if (context) --gLiveContexts;
        --gLiveGlStates;
    }
    GlState(const GlState&) = delete;
    GlState& operator=(const GlState&) = delete;

    std::unique_ptr<gfx::GlContext> context;
    ContextFactory factory;      // where the context comes from, as set when the view was made
    bool contextFailed = false;  // the context could not be made: no second try, no second message
    // The last frame drawn, so that a redraw after the context was let go uploads it again.
    av::PixelBufferPtr lastBuffer;
    // Host time of the last drawing; the context goes once it lies kContextQuietSeconds back.
    std::atomic<double> lastDrawn{0};
    std::atomic<bool> releaseScheduled{false};
    std::shared_ptr<ui::GlLayer> layer;
    std::unique_ptr<TextureCache> videoTextureCache;
    GLuint lumaTexture = 0, chromaTexture = 0;
    GLuint program = 0, displayFramebuffer = 0, displayRenderbuffer = 0;
    std::atomic<int> width{0}, height{0};
    bool textureRG = false;
    // Two-byte samples go up as 16-bit normalised textures (else rounded to bytes).
    bool textureNorm16 = false;
    // Two-byte planes rounded to bytes, where 16-bit textures are not to be had.
    std::vector<uint8_t> narrowed;
    int maxRenderbufferSize = int(kMaxLayerPixels);
    mutable std::mutex matrixMutex;
    std::array<float, 9> preferredConversion = OVVideoOutputView::bt709Matrix();
    // How the last uploaded picture reaches the display (drawing thread only).
    av::DisplayMapping mapping;
    // What its texture samples are multiplied by to give the 8-bit code range (drawing thread only).
    float sampleScale = 1;

    // All below: context current.
    static bool compileShader(GLuint* shader, GLenum type, const std::string& source)
    {
        std::string log;
        *shader = gfx::GlContext::compileShader(type, source, &log);
        if (!*shader && !log.empty()) fnd::Console::logf("Shader compile log:\n%s", log.c_str());
        return *shader != 0;
    }

    bool loadShaders()
    {
        GLuint vertShader = 0, fragShader = 0;
        if (!compileShader(&vertShader, GL_VERTEX_SHADER, vertexShaderSource())) {
            fnd::Console::log("Failed to compile vertex shader");
            return false;
        }
        std::string fragmentSource;
        {
            std::lock_guard lock(gFragmentOverrideMutex);
            fragmentSource = gFragmentOverride;
        }
        if (fragmentSource.empty()) fragmentSource = fragmentShaderSource(textureRG);
        if (!compileShader(&fragShader, GL_FRAGMENT_SHADER, fragmentSource)) {
            fnd::Console::log("Failed to compile fragment shader");
            glDeleteShader(vertShader);
            return false;
        }
        std::string log;
        program = gfx::GlContext::linkProgram(vertShader, fragShader, {{0, "position"}, {1, "texCoord"}}, &log);
        if (!program) {
            // What the driver says of it (when it says anything) follows under its own heading.
            fnd::Console::log("Failed to link program");
            if (!log.empty()) fnd::Console::logf("Program link log:\n%s", log.c_str());
            glDeleteShader(vertShader);
            glDeleteShader(fragShader);
            return false;
        }
        const char* names[UniformCount] = {"SamplerY",         "SamplerUV",
                                           "rotation",         "colorConversionMatrix",
                                           "brightness",       "contrast",
                                           "exposure",         "transferFunction",
                                           "gamutConversionMatrix", "signalPeak",
                                           "sampleScale"};
        for (int i = 0; i < UniformCount; ++i) gUniforms[size_t(i)] = glGetUniformLocation(program, names[i]);
        glDetachShader(program, vertShader);
        glDetachShader(program, fragShader);
        glDeleteShader(vertShader);
        glDeleteShader(fragShader);
        return true;
    }

    // Checks the program against the current GL state; what the driver says goes to the log. A
    // developer's check: drawing never waits for it.
    static bool validateProgram(GLuint program)
    {
        std::string log;
        const bool valid = gfx::GlContext::validateProgram(program, &log);
        if (!log.empty()) fnd::Console::logf("Program validate log:\n%s", log.c_str());
        return valid;
    }

    void cleanUpTextures()
    {
        if (!videoTextureCache) return;
        videoTextureCache->release(lumaTexture);
        videoTextureCache->release(chromaTexture);
        lumaTexture = chromaTexture = 0;
        videoTextureCache->flush();
    }

    // The plane's rows of two-byte samples rounded to bytes, in `narrowed`.
    const uint8_t* narrow(const uint8_t* data, size_t stride, size_t samples, int rows)
    {
        narrowed.resize(samples * size_t(rows));
        for (int r = 0; r < rows; ++r) {
            const uint8_t* s = data + stride * size_t(r);
            uint8_t* d = narrowed.data() + samples * size_t(r);
            for (size_t i = 0; i < samples; ++i) {
                const unsigned v = (unsigned(s[2 * i]) | unsigned(s[2 * i + 1]) << 8) + 128;
                d[i] = uint8_t(std::min(v >> 8, 255u));
            }
        }
        return narrowed.data();
    }

    bool createDisplayFramebuffer()
    {
        glGenFramebuffers(1, &displayFramebuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, displayFramebuffer);
        glGenRenderbuffers(1, &displayRenderbuffer);
        glBindRenderbuffer(GL_RENDERBUFFER, displayRenderbuffer);
        GLint w = 0, h = 0;
        if (layer && layer->renderbufferStorage(*context)) {
            glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_WIDTH, &w);
            glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_HEIGHT, &h);
        }
        if (w == 0 || h == 0) {
            // A layer without size yields no framebuffer; the next drawing tries again.
            destroyDisplayFramebuffer();
            return false;
        }
        width = w;
        height = h;
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, displayRenderbuffer);
        return true;
    }

    void destroyDisplayFramebuffer()
    {
        if (displayFramebuffer) glDeleteFramebuffers(1, &displayFramebuffer);
        if (displayRenderbuffer) glDeleteRenderbuffers(1, &displayRenderbuffer);
        displayFramebuffer = displayRenderbuffer = 0;
    }

    bool setDisplayFramebuffer()
    {
        // A new natural size (another item) resizes the layer's backing: the framebuffer follows it.
        if (displayFramebuffer && layer) {
            const auto size = layer->drawableSize();
            if (size.width > 0 && size.height > 0 && (size.width != width.load() || size.height != height.load()))
                destroyDisplayFramebuffer();
        }
        if (!displayFramebuffer && !createDisplayFramebuffer()) return false;
        glBindFramebuffer(GL_FRAMEBUFFER, displayFramebuffer);
        glViewport(0, 0, width, height);
        return true;
    }

    bool presentFramebuffer()
    {
        glBindRenderbuffer(GL_RENDERBUFFER, displayRenderbuffer);
        // Drawn upside down with alpha 1 in every pixel (the clear and the shader): read back as it is.
        return layer && layer->present(*context, true, true);
    }

    // The clean-up of tear-down: on the queue, while nothing else draws.
    void tearDown()
    {
        CurrentScope current(context.get());
        if (!current) return;
        cleanUpTextures();
        std::vector<uint8_t>().swap(narrowed);
        if (videoTextureCache) videoTextureCache->deleteAll();
        destroyDisplayFramebuffer();
        if (program) glDeleteProgram(program);
        program = 0;
    }

    // On the queue: makes the context and what draws with it, the first time a picture needs them (and
    // again after a quiet spell let them go). False when no context can be had.
    bool ensureContext()
    {
        if (context) return true;
        if (contextFailed) return false;
        std::string error;
        context = factory ? factory(&error) : gfx::GlContext::create(&error);
        if (!context || !context->makeCurrent()) {
            fnd::Console::logf("Failed to create the OpenGL ES 2 context: %s", error.c_str());
            context.reset();
            contextFailed = true;
            return false;
        }
        ++gLiveContexts;
        textureRG = context->hasExtension("GL_EXT_texture_rg");
        textureNorm16 = textureRG && context->hasExtension("GL_EXT_texture_norm16") && !gNarrowDeepPictures.load();
        maxRenderbufferSize = context->maxRenderbufferSize();
        glDisable(GL_DEPTH_TEST);
        if (loadShaders()) {
            glUseProgram(program);
            glUniform1i(uniformLocation(UniformY), 0);
            glUniform1i(uniformLocation(UniformUV), 1);
            glUniform1f(uniformLocation(UniformRotation), 0);
            glUniformMatrix3fv(uniformLocation(UniformColorConversionMatrix), 1, GL_FALSE, bt709Matrix().data());
            glUniform1f(uniformLocation(UniformSampleScale), 1);
        }
        // The cache is an upload from the processor's planes; it cannot fail once the context is current.
        videoTextureCache = std::make_unique<TextureCache>(context->hasExtension("GL_EXT_unpack_subimage"));
        createDisplayFramebuffer();
        gfx::GlContext::clearCurrent();
        return true;
    }

    // On the queue: lets the context go (and with it the renderer's threads); the picture stays in the layer.
    void releaseContext()
    {
        if (!context) return;
        tearDown();
        videoTextureCache.reset();
        context.reset();
        --gLiveContexts;
    }

    void setPreferredConversion(const std::array<float, 9>& m)
    {
        std::lock_guard lock(matrixMutex);
        preferredConversion = m;
    }
    std::array<float, 9> conversion() const
    {
        std::lock_guard lock(matrixMutex);
        return preferredConversion;
    }
};

OVGLVideoOutputViewBase::OVGLVideoOutputViewBase(const gfx::Rect& frame) : OVVideoOutputView(frame) {}

int OVGLVideoOutputViewBase::uniformLocation(Uniform u)
{
    return u >= 0 && u < UniformCount ? gUniforms[size_t(u)].load() : -1;
}

void OVGLVideoOutputViewBase::setContextFactory(ContextFactory factory)
{
    std::lock_guard lock(factoryMutex());
    contextFactory() = std::move(factory);
}

size_t OVGLVideoOutputViewBase::pendingDeferredCleanUps() { return DeferredCleanUps::shared().count(); }

size_t OVGLVideoOutputViewBase::liveGlStates() { return gLiveGlStates.load(); }

size_t OVGLVideoOutputViewBase::liveContexts() { return gLiveContexts.load(); }

void OVGLVideoOutputViewBase::setNarrowsDeepPictures(bool narrow) { gNarrowDeepPictures = narrow; }

void OVGLVideoOutputViewBase::setFragmentShaderOverride(std::string source)
{
    std::lock_guard lock(gFragmentOverrideMutex);
    gFragmentOverride = std::move(source);
}

bool OVGLVideoOutputViewBase::hasContext() const { return gl_ && gl_->context != nullptr; }

void OVGLVideoOutputViewBase::scheduleContextRelease(const std::shared_ptr<GlState>& gl,
                                                     const std::shared_ptr<fnd::OperationQueue>& queue, double delay)
{
    std::weak_ptr<GlState> weakGl = gl;
    std::weak_ptr<fnd::OperationQueue> weakQueue = queue;
    fnd::RunLoop::main().performAfter(
        delay,
        [weakGl, weakQueue] {
            auto gl = weakGl.lock();
            auto queue = weakQueue.lock();
            if (!gl || !queue) return;
            const double quiet = fnd::Clock::hostTime() - gl->lastDrawn.load();
            if (quiet < kContextQuietSeconds) return scheduleContextRelease(gl, queue, kContextQuietSeconds - quiet);
            // On the queue, after whatever is drawing now; a frame drawn meanwhile keeps the context.
            queue->addOperationWithBlock([gl, queue] {
                if (fnd::Clock::hostTime() - gl->lastDrawn.load() < kContextQuietSeconds) {
                    fnd::RunLoop::main().perform([gl, queue] { scheduleContextRelease(gl, queue, kContextQuietSeconds); },
                                                 {fnd::kCommonRunLoopModes});
                    return;
                }
                gl->releaseContext();
                gl->releaseScheduled = false;
            });
        },
        {fnd::kCommonRunLoopModes});
}

void OVGLVideoOutputViewBase::doInit()
{
    setContentScaleFactor(ui::Screen::main().scale());
    contrast_ = 1;
    brightness_ = 0;
    exposure_ = 0;
    openGLQueue_ = std::make_shared<fnd::OperationQueue>("OpenGL Queue", 1);
    eaglLayer_ = std::make_shared<ui::GlLayer>();
    eaglLayer_->setContentsScale(contentScaleFactor());
    eaglLayer_->setOpaque(true);
    layer()->addSublayer(eaglLayer_);
    gl_ = std::make_shared<GlState>();
    gl_->layer = eaglLayer_;

    // The context (and the renderer's threads with it) is made when the first picture is drawn, not
    // here: a player screen made before anything plays costs nothing.
    {
        std::lock_guard lock(factoryMutex());
        gl_->factory = contextFactory();
    }
    std::weak_ptr<OVGLVideoOutputViewBase> weak = std::static_pointer_cast<OVGLVideoOutputViewBase>(shared_from_this());
    auto& center = fnd::NotificationCenter::defaultCenter();
    didBecomeActiveToken_ = center.observe(fnd::kApplicationDidBecomeActiveNotification, nullptr,
                                           [weak](const fnd::Notification&) {
                                               if (auto self = weak.lock()) self->didBecomeActive();
                                           });
    willResignActiveToken_ = center.observe(fnd::kApplicationWillResignActiveNotification, nullptr,
                                            [weak](const fnd::Notification&) {
                                                if (auto self = weak.lock()) self->willResignActive();
                                            });
    // Also without a context: the placeholder protocol of the base works on its image views, which must exist.
    OVVideoOutputView::doInit();
}

bool OVGLVideoOutputViewBase::isReady() const { return gl_ && gl_->context && gl_->program && gl_->videoTextureCache; }

bool OVGLVideoOutputViewBase::prepareContext()
{
    if (!openGLQueue_ || openGLQueue_->isSuspended()) return false;
    auto gl = gl_;
    auto op = fnd::BlockOperation::make([gl] { gl->ensureContext(); });
    openGLQueue_->addOperation(op);
    op->waitUntilFinished();
    noteDrawn();
    return isReady();
}

void OVGLVideoOutputViewBase::noteDrawn()
{
    gl_->lastDrawn = fnd::Clock::hostTime();
    if (gl_->context && !gl_->releaseScheduled.exchange(true)) {
        auto gl = gl_;
        auto queue = openGLQueue_;
        fnd::RunLoop::main().perform([gl, queue] { scheduleContextRelease(gl, queue, kContextQuietSeconds); },
                                     {fnd::kCommonRunLoopModes});
    }
}

bool OVGLVideoOutputViewBase::validateProgram()
{
    if (!openGLQueue_ || openGLQueue_->isSuspended()) return false;
    auto gl = gl_;
    auto valid = std::make_shared<bool>(false);
    auto op = fnd::BlockOperation::make([gl, valid] {
        CurrentScope current(gl->context.get());
        if (current && gl->program) *valid = GlState::validateProgram(gl->program);
    });
    openGLQueue_->addOperation(op);
    op->waitUntilFinished();
    return *valid;
}

OVGLVideoOutputViewBase::PixelSize OVGLVideoOutputViewBase::sizeInPixels() const
{
    return gl_ ? PixelSize{gl_->width.load(), gl_->height.load()} : PixelSize{};
}

std::array<float, 9> OVGLVideoOutputViewBase::preferredConversion() const
{
    return gl_ ? gl_->conversion() : bt709Matrix();
}

OVGLVideoOutputViewBase::~OVGLVideoOutputViewBase()
{
    auto& center = fnd::NotificationCenter::defaultCenter();
    if (didBecomeActiveToken_) center.remove(didBecomeActiveToken_);
    if (willResignActiveToken_) center.remove(willResignActiveToken_);
    if (!openGLQueue_) return;
    auto gl = gl_;
    auto queue = openGLQueue_;
    auto* q = queue.get();
    auto cleanUp = fnd::BlockOperation::make([gl, q] {
        gl->tearDown();
        q->setSuspended(true);
    });
    if (!queue->isSuspended()) {
        queue->addOperation(cleanUp);
        cleanUp->waitUntilFinished();
        queue->cancelAllOperations();
        gl->layer.reset();
        return;
    }
    // The queue is suspended while the application is inactive: waiting for it here would block the main
    // thread until the application is active again, and for good if that never comes. Nothing draws any
    // more, so the layer goes now (on the main thread), and the GL objects are released by the clean-up
    // operation when the queue runs again.
    queue->cancelAllOperations();
    gl->layer.reset();
    queue->addOperation(cleanUp);
    DeferredCleanUps::shared().add(queue);
}

void OVGLVideoOutputViewBase::suspendOpenGLQueue()
{
    if (!openGLQueue_ || openGLQueue_->isSuspended()) return;
    auto* q = openGLQueue_.get();
    auto op = fnd::BlockOperation::make([q] {
        fnd::Console::log("Suspending Open GL Queue");
        q->setSuspended(true);
    });
    op->setQueuePriority(fnd::Operation::VeryHigh);
    openGLQueue_->addOperation(op);
    op->waitUntilFinished();
}

void OVGLVideoOutputViewBase::willResignActive() { suspendOpenGLQueue(); }

void OVGLVideoOutputViewBase::didBecomeActive()
{
    if (openGLQueue_) openGLQueue_->setSuspended(false);
}

void OVGLVideoOutputViewBase::outputViewDidPause()
{
    if (openGLQueue_ && !openGLQueue_->isSuspended()) openGLQueue_->waitUntilAllOperationsAreFinished();
}

void OVGLVideoOutputViewBase::itemDidChange()
{
    if (!openGLQueue_) return;
    auto gl = gl_;
    openGLQueue_->addOperationWithBlock([gl] {
        gl->lastBuffer.reset();
        CurrentScope current(gl->context.get());
        if (current) gl->cleanUpTextures();
    });
    displayPixelBuffer(nullptr);
}

void OVGLVideoOutputViewBase::setPreferredTransform(const gfx::AffineTransform& t)
{
    rotationAngle_ = float(-std::atan2(t.b, t.a));
}

void OVGLVideoOutputViewBase::displayPixelBuffer(av::PixelBufferPtr buffer)
{
    if (!openGLQueue_) return;
    // Newest to oldest: the newest waiting frame stays, every older one goes (the one being drawn included,
    // whose cancel waits for its drawing to end), so a slow drawing skips frames rather than fall behind.
    const auto operations = openGLQueue_->operations();
    bool keptOne = false;
    for (auto it = operations.rbegin(); it != operations.rend(); ++it) {
        auto* render = dynamic_cast<OVGLVideoOutputRenderOperation*>(it->get());
        if (!render || render->isCancelled()) continue;
        if (!keptOne) {
            keptOne = true;
            continue;
        }
        render->cancel();
    }
    auto self = std::static_pointer_cast<OVGLVideoOutputViewBase>(shared_from_this());
    openGLQueue_->addOperation(std::make_shared<OVGLVideoOutputRenderOperation>(std::move(buffer), std::move(self)));
}

void OVGLVideoOutputViewBase::displayPixelBufferInternal(av::PixelBufferPtr buffer)
{
    GlState& g = *gl_;
    // A redraw (no buffer) draws the last picture again, the way it is drawn now; black when there is none.
    const av::PixelBufferPtr picture = buffer ? buffer : g.lastBuffer;
    if (!picture || drawsOnProcessor(*picture)) {
        buffer = picture;
        const av::PictureLook look = pictureLook();
        // No GL here: a context (and the renderer it loads, with its threads and tens of megabytes) is made
        // only for a picture the shader has to draw.
        if (buffer) g.lastBuffer = buffer;
        ui::GlLayer::PixelSize drawn;
        const bool shown = g.layer && g.layer->presentPixels([&](gfx::Bitmap& bitmap) {
            drawn = {bitmap.width(), bitmap.height()};
            if (buffer) return av::convertPixelBufferInto(*buffer, look, bitmap);
            std::fill_n(reinterpret_cast<uint32_t*>(bitmap.mutableBytes()),
                        size_t(bitmap.bytesPerRow() / 4) * size_t(bitmap.height()), 0xff000000u);
            bitmap.markDirty();
            return true;
        });
        if (shown) {
            if (buffer) g.setPreferredConversion(conversionMatrixForPixelBuffer(*buffer));
            if (g.context) {
                // The shader's textures and backing are stale now: a later GL drawing makes them afresh.
                CurrentScope current(g.context.get());
                if (current) {
                    g.cleanUpTextures();
                    g.destroyDisplayFramebuffer();
                }
            }
            g.width = drawn.width;
            g.height = drawn.height;
            // Not a drawing of the context's: a context made for an adjustment goes after its quiet spell
            // while plain pictures play on.
            return;
        }
        // Nothing to draw into yet: the next picture tries again.
        if (!buffer || !g.layer || g.layer->drawableSize().width <= 0 || g.layer->drawableSize().height <= 0) return;
        // Planes the scaler refuses: the shader's way.
    }
    if (!g.ensureContext()) return;
    // A redraw without the last frame's textures (the processor drew it, or the context was let go since):
    // it goes up again.
    if (!buffer && !g.lumaTexture) buffer = g.lastBuffer;
    noteDrawn();
    CurrentScope current(g.context.get());
    if (!current) return;
    if (buffer) {
        g.lastBuffer = buffer;
        if (!g.videoTextureCache) {
            fnd::Console::log("No video texture cache");
            return;
        }
        g.cleanUpTextures();
        g.setPreferredConversion(conversionMatrixForPixelBuffer(*buffer));
        g.mapping = av::displayMappingFor(*buffer);
        if (g.layer) buffer = shownSize(buffer, g.layer->drawableSize().width, g.layer->drawableSize().height,
                                        rotationAngle());
        const GLenum lumaFormat = g.textureRG ? GL_RED_EXT : GL_LUMINANCE;
        const GLenum chromaFormat = g.textureRG ? GL_RG_EXT : GL_LUMINANCE_ALPHA;
        buffer->lockReadOnly();
        const uint8_t* luma = buffer->baseAddressOfPlane(0);
        const uint8_t* chroma = buffer->baseAddressOfPlane(1);
        size_t lumaStride = buffer->bytesPerRowOfPlane(0), chromaStride = buffer->bytesPerRowOfPlane(1);
        GLenum type = GL_UNSIGNED_BYTE, lumaInternal = 0, chromaInternal = 0;
        // A 16-bit texture reads a two-byte sample as sample / 65535, where the 8-bit code range (the matrix's)
        // is sample / 65280.
        float sampleScale = 1;
        const int chromaWidth = buffer->width() / 2, chromaHeight = buffer->height() / 2;
        if (buffer->bytesPerSample() == 2 && g.textureNorm16) {
            type = GL_UNSIGNED_SHORT;
            lumaInternal = GL_R16_EXT;
            chromaInternal = GL_RG16_EXT;
            sampleScale = 65535.0f / 65280.0f;
        } else if (buffer->bytesPerSample() == 2) {
            // The chroma rows first: the luma's go into the same scratch after its texture is up.
            chroma = g.narrow(chroma, chromaStride, size_t(chromaWidth) * 2, chromaHeight);
            chromaStride = size_t(chromaWidth) * 2;
        }
        g.sampleScale = sampleScale;
        glActiveTexture(GL_TEXTURE1);
        int error = g.videoTextureCache->createTexture(chroma, chromaStride, chromaFormat, chromaWidth, chromaHeight,
                                                       &g.chromaTexture, type, chromaInternal);
        if (error) fnd::Console::logf("Error at CVOpenGLESTextureCacheCreateTextureFromImage %d", error);
        if (buffer->bytesPerSample() == 2 && !g.textureNorm16) {
            luma = g.narrow(luma, lumaStride, size_t(buffer->width()), buffer->height());
            lumaStride = size_t(buffer->width());
        }
        glActiveTexture(GL_TEXTURE0);
        error = g.videoTextureCache->createTexture(luma, lumaStride, lumaFormat, buffer->width(), buffer->height(),
                                                   &g.lumaTexture, type, lumaInternal);
        if (error) fnd::Console::logf("Error at CVOpenGLESTextureCacheCreateTextureFromImage %d", error);
        buffer->unlock();
        buffer.reset();
    }
    if (!g.setDisplayFramebuffer()) return;
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    if (g.lumaTexture && g.chromaTexture && g.program) {
        glUseProgram(g.program);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, g.lumaTexture);
        glActiveTexture(GL_TEXTURE1);
        glBindTexture(GL_TEXTURE_2D, g.chromaTexture);
        glUniform1f(uniformLocation(UniformContrast), contrast());
        glUniform1f(uniformLocation(UniformBrightness), brightness());
        // One unit of exposure is one photographic stop.
        glUniform1f(uniformLocation(UniformExposure), std::exp2(exposure()));
        // The picture is drawn upside down, so that GL's first row (its bottom) is the picture's top and the
        // read-back takes the rows as they are: the quad mirrored top for bottom, and the turn the other way
        // round (a mirror turns a rotation backwards).
        glUniform1f(uniformLocation(UniformRotation), -rotationAngle());
        const auto matrix = g.conversion();
        glUniformMatrix3fv(uniformLocation(UniformColorConversionMatrix), 1, GL_FALSE, matrix.data());
        const av::DisplayMapping& mapping = g.mapping;
        const float transfer = mapping.transfer == av::TransferFunction::PQ    ? 2
                               : mapping.transfer == av::TransferFunction::HLG ? 3
                               : mapping.wideGamut                              ? 1
                                                                                : 0;
        glUniform1f(uniformLocation(UniformTransferFunction), transfer);
        // GL takes the matrix column by column: the row-major primaries' matrix goes up turned.
        std::array<float, 9> gamut = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        if (mapping.wideGamut) {
            const auto& rows = av::bt2020ToBT709Primaries();
            for (size_t r = 0; r < 3; ++r)
                for (size_t c = 0; c < 3; ++c) gamut[c * 3 + r] = rows[r * 3 + c];
        }
        glUniformMatrix3fv(uniformLocation(UniformGamutConversionMatrix), 1, GL_FALSE, gamut.data());
        glUniform1f(uniformLocation(UniformSignalPeak), mapping.signalPeak);
        glUniform1f(uniformLocation(UniformSampleScale), g.sampleScale);
        static const GLfloat positions[] = {-1, 1, 1, 1, -1, -1, 1, -1};
        // Texture row 0 is the frame's first row.
        static const GLfloat coords[] = {0, 1, 1, 1, 0, 0, 1, 0};
        glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, positions);
        glEnableVertexAttribArray(0);
        glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 0, coords);
        glEnableVertexAttribArray(1);
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    }
    g.presentFramebuffer();
}

av::PictureLook OVGLVideoOutputViewBase::pictureLook() const
{
    av::PictureLook look;
    look.brightness = brightness();
    look.contrast = contrast();
    look.exposure = exposure();
    // The shader turns by −rotationAngle (counter-clockwise on screen): a whole number of quarters of that is
    // as many quarters clockwise.
    const double quarters = -double(rotationAngle()) / (M_PI / 2), whole = std::round(quarters);
    look.quarterTurns = std::isfinite(quarters) && std::fabs(quarters - whole) < 1e-4
                            ? int(((long long)whole % 4 + 4) % 4)
                            : -1;
    return look;
}

bool OVGLVideoOutputViewBase::drawsOnProcessor(const av::PixelBuffer& buffer) const
{
    // The window's surface is the processor's memory and GL here draws on the processor too: the planes'
    // upload, the shader and the read-back cost five to six times the processor time of scaling and converting
    // the picture on the processor at the pixels shown (bench_picture_to_window). The processor turns a picture
    // by quarters and applies the adjustments in its conversion too; GL keeps what only the shader does: other
    // turns, adjustments of two-byte pictures or beyond the converter's arithmetic, and the display mapping of
    // wide-gamut and high-range pictures.
    return av::displayMappingFor(buffer).isIdentity() && pictureLook().isShownByProcessor(buffer);
}

void OVGLVideoOutputViewBase::setLayoutUsingTransform(bool v)
{
    OVVideoOutputView::setLayoutUsingTransform(v);
    setNeedsLayout();
}

void OVGLVideoOutputViewBase::layoutSubviews()
{
    if (eaglLayer_) {
        ui::Transaction::begin();
        // A resize in progress: the layer follows with the same duration and curve.
        auto resize = layer()->animationForKey("bounds.size");
        if (!resize) resize = layer()->animationForKey("bounds");
        if (resize) {
            ui::Transaction::setAnimationDuration(resize->effectiveDuration());
            ui::Transaction::setAnimationTimingFunction(resize->timingFunction());
        } else {
            ui::Transaction::setDisableActions(true);
        }
        const gfx::Rect b = bounds();
        eaglLayer_->setPosition({b.midX(), b.midY()});
        const int maxRenderbuffer = gl_ ? gl_->maxRenderbufferSize : int(kMaxLayerPixels);
        gfx::Size size{b.size.width, b.size.height};
        double sx = 1, sy = 1;
        if (b.size.width > 0 && b.size.height > 0) {
            // The picture is converted once, at the size it is shown: a view smaller than the video gets a
            // backing of its own pixels (the shader and the read-back run once per pixel on screen, and the
            // window copies the picture without scaling it again); a larger one keeps one backing pixel per
            // video pixel, and the transform stretches the layer over the bounds.
            const double screenScale = ui::Screen::main().scale() > 0 ? ui::Screen::main().scale() : 1;
            const gfx::Size video = layerSizeForNaturalSize(naturalSize(), screenScale, maxRenderbuffer);
            // The pixels shown are the desktop window's where it is open (fewer than the screen's scale
            // would give): a backing at the screen's scale would be converted at up to four times the
            // pixels and then filtered down by the compositor on every frame.
            const double shownScale = ui::DesktopWindow::isOpen() ? ui::DesktopWindow::kPixelsPerPoint : screenScale;
            auto shown = [&](double points, double videoPoints) {
                const double pixels = std::max(1.0, std::round(points * shownScale));
                return std::min(videoPoints, pixels / screenScale);
            };
            size = {shown(b.size.width, video.width), shown(b.size.height, video.height)};
            sx = b.size.width / size.width;
            sy = b.size.height / size.height;
        }
        eaglLayer_->setBounds(gfx::Rect(0, 0, size.width, size.height));
        eaglLayer_->refreshDrawableSize();
        eaglLayer_->setTransform(gfx::Transform3D::scale(sx, sy));
        ui::Transaction::commit();
        // The framebuffer follows the layer only when something is drawn. A new size that comes after the
        // last drawing (the decoded pictures' size learnt once the first of them was drawn, while paused or
        // after the context was let go) would leave the backing at the old one: the last picture is drawn
        // again at the new size. Waiting frames are not cancelled; a newer frame replaces this drawing.
        const auto drawable = eaglLayer_->drawableSize();
        const int drawnWidth = gl_ ? gl_->width.load() : 0, drawnHeight = gl_ ? gl_->height.load() : 0;
        if (openGLQueue_ && drawnWidth > 0 && drawnHeight > 0 && drawable.width > 0 && drawable.height > 0 &&
            (drawable.width != drawnWidth || drawable.height != drawnHeight)) {
            auto self = std::static_pointer_cast<OVGLVideoOutputViewBase>(shared_from_this());
            openGLQueue_->addOperation(std::make_shared<OVGLVideoOutputRenderOperation>(nullptr, std::move(self)));
        }
    }
    OVVideoOutputView::layoutSubviews();
}

const char* OVGLVideoOutputViewBase::vertexShaderSource()
{
    return R"(attribute vec4 position;
attribute vec2 texCoord;
uniform float rotation;
varying vec2 texCoordVarying;
void main()
{
    mat4 rotationMatrix = mat4(cos(rotation), -sin(rotation), 0.0, 0.0,
                               sin(rotation),  cos(rotation), 0.0, 0.0,
                               0.0,            0.0,           1.0, 0.0,
                               0.0,            0.0,           0.0, 1.0);
    gl_Position = position * rotationMatrix;
    texCoordVarying = texCoord;
}
)";
}

std::string OVGLVideoOutputViewBase::fragmentShaderSource(bool textureRG)
{
    std::string source = textureRG ? "#define CHROMA rg\n" : "#define CHROMA ra\n";
    // The curves of the display mapping need more than mediump's ten bits where the GPU offers it (PQ's
    // exponents turn a small error in the code into a large one in light).
    source += R"(#ifdef GL_FRAGMENT_PRECISION_HIGH
#define HP highp
#else
#define HP mediump
#endif
precision mediump float;
varying highp vec2 texCoordVarying;
uniform HP sampler2D SamplerY;
uniform HP sampler2D SamplerUV;
// 1 for byte samples; 65535 / 65280 for 16-bit ones (see the upload).
uniform HP float sampleScale;
uniform mat3 colorConversionMatrix;
uniform float brightness;
uniform float contrast;
uniform float exposure;
// 0: standard range with BT.709 primaries (the matrix alone); 1: standard range with BT.2020 primaries;
// 2: PQ; 3: HLG. See Platform/Media/VideoColor.h for the steps.
uniform float transferFunction;
uniform HP mat3 gamutConversionMatrix;
uniform HP float signalPeak;
HP float linearOfPQ(HP float e)
{
    HP float p = pow(clamp(e, 0.0, 1.0), 1.0 / 78.84375);
    return pow(max(p - 0.8359375, 0.0) / (18.8515625 - 18.6875 * p), 1.0 / 0.1593017578125) * 100.0;
}
HP float sceneLinearOfHLG(HP float e)
{
    e = clamp(e, 0.0, 1.0);
    return e <= 0.5 ? e * e / 3.0 : (exp((e - 0.55991073) / 0.17883277) + 0.28466892) / 12.0;
}
HP float displayLightOfCoded(HP float e)
{
    return pow(clamp(e, 0.0, 1.0), 2.4);
}
HP float codedOfDisplayLight(HP float l)
{
    return pow(clamp(l, 0.0, 1.0), 1.0 / 2.4);
}
HP float toneMapped(HP float l, HP float peak)
{
    HP float j = 0.3;
    if (l <= j || peak <= 1.0) return l;
    HP float a = -j * j * (peak - 1.0) / (j * j - 2.0 * j + peak);
    HP float b = (j * j - 2.0 * j * peak + peak) / max(peak - 1.0, 1e-6);
    return (b * b + 2.0 * b * j + j * j) / (b - a) * (l + a) / (l + b);
}
HP vec3 toDisplay(HP vec3 rgb)
{
    if (transferFunction < 0.5) return rgb;
    HP vec3 light;
    if (transferFunction > 2.5) {
        light = vec3(sceneLinearOfHLG(rgb.r), sceneLinearOfHLG(rgb.g), sceneLinearOfHLG(rgb.b));
        light = signalPeak * pow(light, vec3(1.2));
    } else if (transferFunction > 1.5) {
        light = vec3(linearOfPQ(rgb.r), linearOfPQ(rgb.g), linearOfPQ(rgb.b));
    } else {
        light = vec3(displayLightOfCoded(rgb.r), displayLightOfCoded(rgb.g), displayLightOfCoded(rgb.b));
    }
    light = gamutConversionMatrix * light;
    if (transferFunction > 1.5) {
        HP float signal = max(max(light.r, light.g), max(light.b, 1e-6));
        light *= toneMapped(signal, signalPeak) / signal;
    }
    return vec3(codedOfDisplayLight(light.r), codedOfDisplayLight(light.g), codedOfDisplayLight(light.b));
}
void main()
{
    HP vec3 yuv;
    yuv.x = texture2D(SamplerY, texCoordVarying).r * sampleScale - (16.0 / 255.0);
    yuv.yz = texture2D(SamplerUV, texCoordVarying).CHROMA * sampleScale - vec2(128.0 / 255.0);
    mediump vec3 rgb = toDisplay(colorConversionMatrix * yuv);
    rgb = rgb + vec3(brightness);
    rgb = (rgb - vec3(0.5)) * contrast + vec3(0.5);
    rgb = rgb * exposure;
    gl_FragColor = vec4(rgb, 1.0);
}
)";
    return source;
}

gfx::Size OVGLVideoOutputViewBase::layerSizeForNaturalSize(gfx::Size natural, double screenScale,
                                                           int maxRenderbufferSize)
{
    if (!(natural.width > 0) || !(natural.height > 0) || !std::isfinite(natural.width) ||
        !std::isfinite(natural.height))
        natural = defaultNaturalSize();
    // A server's media info can name any size: the backing and its read-back stay within what GL and memory
    // allow.
    const double limit =
        std::min(kMaxLayerPixels, maxRenderbufferSize > 0 ? double(maxRenderbufferSize) : kMaxLayerPixels);
    const double shrink = std::min({1.0, limit / natural.width, limit / natural.height});
    natural = {natural.width * shrink, natural.height * shrink};
    const double scale = screenScale > 0 && std::isfinite(screenScale) ? screenScale : 1;
    auto side = [&](double pixels) {
        double points = std::max(1.0, std::round(pixels / scale));
        // Odd sides gain one, unless that would pass the limit.
        if (std::fmod(points, 2) != 0) points += (points + 1) * scale > limit ? -1 : 1;
        return points;
    };
    return {side(natural.width), side(natural.height)};
}
