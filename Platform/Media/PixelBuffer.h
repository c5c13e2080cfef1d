#pragma once
// Decoded pictures as two-plane 4:2:0 video-range buffers (luma at full size, interleaved CbCr
// at half size), with the Y'CbCr matrix attached. Samples are bytes, or for pictures of more than 8 bits
// that are brought to the display through linear light (wide gamut, high dynamic range) two bytes
// little-endian with the sample in the top bits ('x420', as decoders lay out 10 bits): the conversion then
// starts from every bit the file has. Buffers come from a pool and go back to it when the last reference
// goes; the pool outlives none of them by necessity.
//
// A buffer may instead hold the decoder's own three-plane 4:2:0 picture (byte samples, video range) without
// a copy: its two planes are then made from it the first time they are asked for (lockReadOnly or
// baseAddressOfPlane), so that a picture converted straight from the decoder's planes (planarPicture) never
// costs the interleaving nor its memory.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace av {

// The four-character code of two-plane 4:2:0 video range ('420v').
constexpr uint32_t kPixelFormat420YpCbCr8BiPlanarVideoRange = 875704438;
// Two-plane 4:2:0 video range of two-byte samples ('x420').
constexpr uint32_t kPixelFormat420YpCbCr10BiPlanarVideoRange = 2016686640;
constexpr const char* kYCbCrMatrixAttachmentKey = "YCbCrMatrix";
constexpr const char* kYCbCrMatrixITU_R_601 = "ITU_R_601_4";
constexpr const char* kYCbCrMatrixITU_R_709 = "ITU_R_709_2";
constexpr const char* kYCbCrMatrixITU_R_2020 = "ITU_R_2020";

enum class YCbCrMatrix { BT601, BT709, BT2020 };

// How the picture's light is coded, and the colours of its primaries. Pictures of standard range with
// BT.709 primaries are shown as they are; the others are brought to the display's (see VideoColor.h).
constexpr const char* kTransferFunctionAttachmentKey = "TransferFunction";
constexpr const char* kTransferFunctionITU_R_709 = "ITU_R_709_2";
constexpr const char* kTransferFunctionSMPTE_ST_2084_PQ = "SMPTE_ST_2084_PQ";
constexpr const char* kTransferFunctionITU_R_2100_HLG = "ITU_R_2100_HLG";
constexpr const char* kColorPrimariesAttachmentKey = "ColorPrimaries";
constexpr const char* kColorPrimariesITU_R_709 = "ITU_R_709_2";
constexpr const char* kColorPrimariesITU_R_2020 = "ITU_R_2020";

enum class TransferFunction { SDR, PQ, HLG };
enum class ColorPrimaries { BT709, BT2020 };

class PixelBufferPool;

// Three planes of 4:2:0 byte samples (Y at full size, Cb and Cr at half size each), as a decoder lays them
// out, kept valid by `owner`. The decoder's rows are padded, so a vector loop may read a little past a row's
// last sample and past the last row.
struct PlanarPicture {
    const uint8_t* planes[3] = {nullptr, nullptr, nullptr};
    size_t bytesPerRow[3] = {0, 0, 0};
    std::shared_ptr<const void> owner;
};

class PixelBuffer {
public:
    int width() const { return width_; }
    int height() const { return height_; }
    uint32_t pixelFormatType() const
    {
        return bytesPerSample_ == 2 ? kPixelFormat420YpCbCr10BiPlanarVideoRange : kPixelFormat420YpCbCr8BiPlanarVideoRange;
    }
    // 1, or 2 for two-byte samples (little-endian, the sample's bits at the top).
    int bytesPerSample() const { return bytesPerSample_; }
    size_t planeCount() const { return 2; }
    int widthOfPlane(size_t plane) const { return plane == 0 ? width_ : (width_ + 1) / 2; }
    int heightOfPlane(size_t plane) const { return plane == 0 ? height_ : (height_ + 1) / 2; }
    size_t bytesPerRowOfPlane(size_t plane) const { return plane == 0 ? strideY_ : strideC_; }
    // Valid between lockReadOnly() and unlock().
    const uint8_t* baseAddressOfPlane(size_t plane) const;
    // The decoder's own planes the buffer was made from, or null.
    const PlanarPicture* planarPicture() const { return planar_.owner ? &planar_ : nullptr; }
    // Whether the two planes exist yet (a buffer of the decoder's planes makes them when first asked).
    bool hasPlanes() const;
    void lockReadOnly();
    void unlock();
    bool isLocked() const;

    YCbCrMatrix matrix() const { return matrix_; }
    TransferFunction transferFunction() const { return transfer_; }
    ColorPrimaries colorPrimaries() const { return primaries_; }
    // The brightest light the picture's mastering states, in cd/m² (0: not stated).
    double peakLuminance() const { return peakLuminance_; }
    // The attachment's text: the matrix ("ITU_R_601_4", "ITU_R_709_2" or "ITU_R_2020"), the transfer
    // function and the primaries; empty for other keys.
    std::string attachment(const std::string& key) const;

    // For the decoder that fills it.
    uint8_t* mutablePlane(size_t plane) { return plane == 0 ? storage_->data() : storage_->data() + offsetC_; }
    void setMatrix(YCbCrMatrix m) { matrix_ = m; }
    void setTransferFunction(TransferFunction t) { transfer_ = t; }
    void setColorPrimaries(ColorPrimaries p) { primaries_ = p; }
    void setPeakLuminance(double nits) { peakLuminance_ = nits; }

    PixelBuffer(int width, int height, std::shared_ptr<std::vector<uint8_t>> storage, int bytesPerSample = 1);
    // A buffer of the decoder's planes (one-byte samples); null for an empty size or missing planes.
    static std::shared_ptr<PixelBuffer> withPlanarPicture(int width, int height, PlanarPicture picture);

private:
    friend class PixelBufferPool;
    PixelBuffer(int width, int height, PlanarPicture picture);
    // Makes the two planes from the decoder's, once; lockMutex_ held.
    void makePlanesLocked() const;
    int width_, height_, bytesPerSample_;
    size_t strideY_, strideC_, offsetC_;
    mutable std::shared_ptr<std::vector<uint8_t>> storage_;
    PlanarPicture planar_;
    YCbCrMatrix matrix_ = YCbCrMatrix::BT601;
    TransferFunction transfer_ = TransferFunction::SDR;
    ColorPrimaries primaries_ = ColorPrimaries::BT709;
    double peakLuminance_ = 0;
    mutable std::mutex lockMutex_;
    int lockCount_ = 0;
};

using PixelBufferPtr = std::shared_ptr<PixelBuffer>;

// Hands out buffers of one size; a released buffer's memory is reused by the next one. Released memory is
// kept up to 16 buffers and no more bytes than 16 byte-sample buffers of 3840 × 2160 take (two-byte 4K
// buffers keep 8).
class PixelBufferPool : public std::enable_shared_from_this<PixelBufferPool> {
public:
    static std::shared_ptr<PixelBufferPool> make(int width, int height, int bytesPerSample = 1);
    PixelBufferPtr createPixelBuffer();
    int width() const { return width_; }
    int height() const { return height_; }
    int bytesPerSample() const { return bytesPerSample_; }
    // Memory blocks made so far (reused ones count once).
    size_t allocatedCount() const;
    // Released blocks kept for reuse.
    size_t keptCount() const;

    static size_t bytesFor(int width, int height, int bytesPerSample = 1);
    static constexpr size_t kMaxKeptBuffers = 16;
    // How many released buffers of this shape are kept.
    static size_t keptLimit(int width, int height, int bytesPerSample);

private:
    PixelBufferPool(int width, int height, int bytesPerSample)
        : width_(width), height_(height), bytesPerSample_(bytesPerSample)
    {
    }
    void giveBack(std::shared_ptr<std::vector<uint8_t>> storage);

    int width_, height_, bytesPerSample_;
    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<std::vector<uint8_t>>> free_;
    size_t allocated_ = 0;
};

}  // namespace av
