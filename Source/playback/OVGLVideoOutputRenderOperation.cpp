/*
 * Draws one pixel buffer on a view at most once: main() and cancel() each empty both members under
 * the lock, so whichever comes first leaves the other nothing to draw.
 */
#include "Source/playback/OVGLVideoOutputRenderOperation.h"

#include "Platform/Foundation/RunLoop.h"
#include "Source/playback/OVGLVideoOutputViewBase.h"

OVGLVideoOutputRenderOperation::OVGLVideoOutputRenderOperation(av::PixelBufferPtr pixelBuffer,
                                                               std::shared_ptr<OVGLVideoOutputViewBase> view)
    : pixelBuffer_(std::move(pixelBuffer)), view_(std::move(view))
{
}

// Finds a view here only if neither main() nor cancel() has run.
OVGLVideoOutputRenderOperation::~OVGLVideoOutputRenderOperation() { releaseView(std::move(view_)); }

void OVGLVideoOutputRenderOperation::releaseView(std::shared_ptr<OVGLVideoOutputViewBase> view)
{
    // On the main thread returning is enough, since the by-value parameter drops the reference.
    if (!view || fnd::RunLoop::isMainThread()) return;
    // The last reference may be this one: the view's tear-down must not run on its own drawing queue.
    fnd::RunLoop::main().perform([view = std::move(view)]() mutable { view.reset(); }, {fnd::kCommonRunLoopModes});
}

bool OVGLVideoOutputRenderOperation::hasPixelBuffer() const
{
    std::lock_guard lock(mutex_);
    return pixelBuffer_ != nullptr;
}

void OVGLVideoOutputRenderOperation::cancel()
{
    std::shared_ptr<OVGLVideoOutputViewBase> view;
    {
        std::lock_guard lock(mutex_);
        pixelBuffer_.reset();
        view = std::move(view_);
    }
    // Outside the lock, as on the main thread this may destroy the view at once.
    releaseView(std::move(view));
    fnd::Operation::cancel();
}

void OVGLVideoOutputRenderOperation::main()
{
    std::shared_ptr<OVGLVideoOutputViewBase> view;
    {
        std::lock_guard lock(mutex_);
        if (view_) view_->displayPixelBufferInternal(std::move(pixelBuffer_));
        // Without a view the buffer was not handed on, so it is dropped here.
        pixelBuffer_.reset();
        view = std::move(view_);
    }
    releaseView(std::move(view));
}
