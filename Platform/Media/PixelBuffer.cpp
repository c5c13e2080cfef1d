#include "Platform/Media/PixelBuffer.h"

#include <cassert>

namespace av {

namespace {
size_t align64(size_t n) { return (n + 63) & ~size_t(63); }
}  // namespace

size_t PixelBufferPool::bytesFor(int width, int height)
{
    size_t sy = align64(size_t(width)), sc = align64(size_t((width + 1) / 2) * 2);
    return sy * size_t(height) + sc * size_t((height + 1) / 2);
}

PixelBuffer::PixelBuffer(int width, int height, std::shared_ptr<std::vector<uint8_t>> storage)
    : width_(width),
      height_(height),
      strideY_(align64(size_t(width))),
      strideC_(align64(size_t((width + 1) / 2) * 2)),
      offsetC_(strideY_ * size_t(height)),
      storage_(std::move(storage))
{
    assert(storage_->size() >= PixelBufferPool::bytesFor(width, height));
}

const uint8_t* PixelBuffer::baseAddressOfPlane(size_t plane) const
{
    if (plane > 1) return nullptr;
    return plane == 0 ? storage_->data() : storage_->data() + offsetC_;
}

void PixelBuffer::lockReadOnly()
{
    std::lock_guard lock(lockMutex_);
    ++lockCount_;
}

void PixelBuffer::unlock()
{
    std::lock_guard lock(lockMutex_);
    if (lockCount_ > 0) --lockCount_;
}

bool PixelBuffer::isLocked() const
{
    std::lock_guard lock(lockMutex_);
    return lockCount_ > 0;
}

std::string PixelBuffer::attachment(const std::string& key) const
{
    if (key == kTransferFunctionAttachmentKey)
        return transfer_ == TransferFunction::PQ    ? kTransferFunctionSMPTE_ST_2084_PQ
               : transfer_ == TransferFunction::HLG ? kTransferFunctionITU_R_2100_HLG
                                                    : kTransferFunctionITU_R_709;
    if (key == kColorPrimariesAttachmentKey)
        return primaries_ == ColorPrimaries::BT2020 ? kColorPrimariesITU_R_2020 : kColorPrimariesITU_R_709;
    if (key != kYCbCrMatrixAttachmentKey) return {};
    switch (matrix_) {
    case YCbCrMatrix::BT709: return kYCbCrMatrixITU_R_709;
    case YCbCrMatrix::BT2020: return kYCbCrMatrixITU_R_2020;
    default: return kYCbCrMatrixITU_R_601;
    }
}

std::shared_ptr<PixelBufferPool> PixelBufferPool::make(int width, int height)
{
    return std::shared_ptr<PixelBufferPool>(new PixelBufferPool(width, height));
}

PixelBufferPtr PixelBufferPool::createPixelBuffer()
{
    std::shared_ptr<std::vector<uint8_t>> storage;
    {
        std::lock_guard lock(mutex_);
        if (!free_.empty()) {
            storage = std::move(free_.back());
            free_.pop_back();
        } else {
            ++allocated_;
        }
    }
    if (!storage) storage = std::make_shared<std::vector<uint8_t>>(bytesFor(width_, height_));
    std::weak_ptr<PixelBufferPool> pool = weak_from_this();
    auto* raw = new PixelBuffer(width_, height_, storage);
    return PixelBufferPtr(raw, [pool](PixelBuffer* b) {
        auto storage = std::move(b->storage_);
        delete b;
        if (auto p = pool.lock()) p->giveBack(std::move(storage));
    });
}

void PixelBufferPool::giveBack(std::shared_ptr<std::vector<uint8_t>> storage)
{
    std::lock_guard lock(mutex_);
    if (free_.size() < 16) free_.push_back(std::move(storage));
}

size_t PixelBufferPool::allocatedCount() const
{
    std::lock_guard lock(mutex_);
    return allocated_;
}

}  // namespace av
