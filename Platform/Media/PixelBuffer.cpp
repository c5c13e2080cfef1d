/*
 * Lays out two-plane 4:2:0 pictures in one memory block, luma rows first and interleaved chroma
 * after them, and recycles such blocks through a pool. A buffer starts either with a block or with
 * a decoder's three planes, which are turned into a block on first use under the buffer's own
 * mutex. The pool wraps each block in a new buffer whose deleter hands the block back, so
 * allocation, layout and return all rely on the same size arithmetic.
 */
#include "Platform/Media/PixelBuffer.h"

#include <algorithm>
#include <cassert>
#include <cstring>

namespace av {

namespace {
// Rounds up to a multiple of 64: 64 stays 64, 65 becomes 128.
size_t align64(size_t n) { return (n + 63) & ~size_t(63); }
}  // namespace

// Must agree with the strides and chroma offset the constructors compute. For 1920 × 1080 bytes
// both strides are 1920, giving 1920 × 1080 + 1920 × 540 = 3110400. Odd sizes round the chroma up:
// a width of 5 has 3 CbCr pairs.
size_t PixelBufferPool::bytesFor(int width, int height, int bytesPerSample)
{
    const size_t b = bytesPerSample == 2 ? 2 : 1;
    size_t sy = align64(size_t(width) * b), sc = align64(size_t((width + 1) / 2) * 2 * b);
    return sy * size_t(height) + sc * size_t((height + 1) / 2);
}

size_t PixelBufferPool::keptLimit(int width, int height, int bytesPerSample)
{
    const size_t maxBytes = kMaxKeptBuffers * bytesFor(3840, 2160, 1);
    // At least 1, so that an empty size does not divide by zero.
    const size_t each = std::max<size_t>(1, bytesFor(width, height, bytesPerSample));
    // A shape too big for the budget still keeps one block, and small shapes stop at the count
    // limit.
    return std::clamp<size_t>(maxBytes / each, 1, kMaxKeptBuffers);
}

PixelBuffer::PixelBuffer(int width, int height, std::shared_ptr<std::vector<uint8_t>> storage, int bytesPerSample)
    : width_(width),
      height_(height),
      bytesPerSample_(bytesPerSample == 2 ? 2 : 1),
      strideY_(align64(size_t(width) * size_t(bytesPerSample_))),
      strideC_(align64(size_t((width + 1) / 2) * 2 * size_t(bytesPerSample_))),
      offsetC_(strideY_ * size_t(height)),
      storage_(std::move(storage))
{
    assert(storage_->size() >= PixelBufferPool::bytesFor(width, height, bytesPerSample_));
}

// storage_ stays null, which marks the planes as not made yet; the strides already describe the
// planes to come.
PixelBuffer::PixelBuffer(int width, int height, PlanarPicture picture)
    : width_(width),
      height_(height),
      bytesPerSample_(1),
      strideY_(align64(size_t(width))),
      strideC_(align64(size_t((width + 1) / 2) * 2)),
      offsetC_(strideY_ * size_t(height)),
      planar_(std::move(picture))
{
}

std::shared_ptr<PixelBuffer> PixelBuffer::withPlanarPicture(int width, int height, PlanarPicture picture)
{
    if (width <= 0 || height <= 0 || !picture.owner) return nullptr;
    // Each row must hold its visible samples: for a width of 5, 5 bytes of Y and 3 each of Cb and
    // Cr.
    for (int p = 0; p < 3; ++p)
        if (!picture.planes[p] || picture.bytesPerRow[p] < size_t(p == 0 ? width : (width + 1) / 2)) return nullptr;
    return std::shared_ptr<PixelBuffer>(new PixelBuffer(width, height, std::move(picture)));
}

void PixelBuffer::makePlanesLocked() const
{
    if (storage_ || !planar_.owner) return;
    auto storage = std::make_shared<std::vector<uint8_t>>(PixelBufferPool::bytesFor(width_, height_, 1));
    uint8_t* y = storage->data();
    // Copied row by row because the decoder's row length may differ from strideY_.
    for (int r = 0; r < height_; ++r)
        std::memcpy(y + strideY_ * size_t(r), planar_.planes[0] + planar_.bytesPerRow[0] * size_t(r), size_t(width_));
    uint8_t* c = y + offsetC_;
    const int cw = (width_ + 1) / 2, ch = (height_ + 1) / 2;
    for (int r = 0; r < ch; ++r) {
        const uint8_t* u = planar_.planes[1] + planar_.bytesPerRow[1] * size_t(r);
        const uint8_t* v = planar_.planes[2] + planar_.bytesPerRow[2] * size_t(r);
        uint8_t* d = c + strideC_ * size_t(r);
        for (int k = 0; k < cw; ++k) {
            d[2 * k] = u[k];
            d[2 * k + 1] = v[k];
        }
    }
    // Set only once filled. The decoder's planes are kept, so planarPicture() still answers
    // afterwards.
    storage_ = std::move(storage);
}

bool PixelBuffer::hasPlanes() const
{
    std::lock_guard lock(lockMutex_);
    return storage_ != nullptr;
}

const uint8_t* PixelBuffer::baseAddressOfPlane(size_t plane) const
{
    if (plane > 1) return nullptr;
    std::lock_guard lock(lockMutex_);
    makePlanesLocked();
    // The pointer outlives the mutex because a block, once set, is not replaced while the buffer
    // lives.
    return plane == 0 ? storage_->data() : storage_->data() + offsetC_;
}

void PixelBuffer::lockReadOnly()
{
    std::lock_guard lock(lockMutex_);
    makePlanesLocked();
    // A count, so locks nest and several readers can hold the buffer at once.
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

std::shared_ptr<PixelBufferPool> PixelBufferPool::make(int width, int height, int bytesPerSample)
{
    return std::shared_ptr<PixelBufferPool>(new PixelBufferPool(width, height, bytesPerSample == 2 ? 2 : 1));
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
    // Allocated outside the mutex, so other threads need not wait for it. A reused block still
    // holds its former picture's bytes.
    if (!storage) storage = std::make_shared<std::vector<uint8_t>>(bytesFor(width_, height_, bytesPerSample_));
    std::weak_ptr<PixelBufferPool> pool = weak_from_this();
    auto* raw = new PixelBuffer(width_, height_, storage, bytesPerSample_);
    // The weak pointer lets the pool go while buffers are still out; their blocks are then simply
    // freed. The block is moved out first, since deleting the buffer would drop its reference.
    return PixelBufferPtr(raw, [pool](PixelBuffer* b) {
        auto storage = std::move(b->storage_);
        delete b;
        if (auto p = pool.lock()) p->giveBack(std::move(storage));
    });
}

void PixelBufferPool::giveBack(std::shared_ptr<std::vector<uint8_t>> storage)
{
    const size_t keep = keptLimit(width_, height_, bytesPerSample_);
    std::lock_guard lock(mutex_);
    // A block beyond the limit is freed when the parameter goes.
    if (free_.size() < keep) free_.push_back(std::move(storage));
}

size_t PixelBufferPool::keptCount() const
{
    std::lock_guard lock(mutex_);
    return free_.size();
}

size_t PixelBufferPool::allocatedCount() const
{
    std::lock_guard lock(mutex_);
    return allocated_;
}

}  // namespace av
