#pragma once
// One frame to draw on a GL output view, queued on the view's "OpenGL Queue". The operation owns one reference
// to its buffer until it draws it or is cancelled; its lock serialises drawing against a cancel, so a cancel
// of the running operation waits until the drawing ends and then finds nothing left to release.

#include <memory>
#include <mutex>

#include "Platform/Foundation/OperationQueue.h"
#include "Platform/Media/PixelBuffer.h"

class OVGLVideoOutputViewBase;

class OVGLVideoOutputRenderOperation : public fnd::Operation {
public:
    OVGLVideoOutputRenderOperation(av::PixelBufferPtr pixelBuffer, std::shared_ptr<OVGLVideoOutputViewBase> view);
    ~OVGLVideoOutputRenderOperation() override;
    const char* className() const override { return "OVGLVideoOutputRenderOperation"; }

    bool hasPixelBuffer() const;
    void cancel() override;
    void main() override;

private:
    // The view is let go on the main thread: views are made and torn down there.
    static void releaseView(std::shared_ptr<OVGLVideoOutputViewBase> view);

    av::PixelBufferPtr pixelBuffer_;
    std::shared_ptr<OVGLVideoOutputViewBase> view_;
    mutable std::mutex mutex_;
};
