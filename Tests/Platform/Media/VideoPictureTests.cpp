// Pictures of two-plane 4:2:0 buffers: colour bars made here from the standard Y'CbCr equations come back as
// their R'G'B' through libswscale in each matrix (BT.601, BT.709, BT.2020); odd sizes and own strides read the right bytes; planes that
// cannot be read give nothing. The pictures shown at the window's pixels are the ffmpeg tool's scaled conversion
// of the same frame, every pixel written and opaque.

#include "Platform/Graphics/Image.h"
#include "Platform/Media/VideoPicture.h"
#include "Tests/Support/SharpPictures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

struct Rgb {
    double r, g, b;
};

const Rgb kBars[] = {{.75, .75, .75}, {.75, .75, 0}, {0, .75, .75}, {0, .75, 0},
                     {.75, 0, .75},   {.75, 0, 0},   {0, 0, .75},   {0, 0, 0}};

struct Frame {
    std::vector<uint8_t> y, c;
    av::NV12Planes planes;
};

// Eight vertical bars, each `barWidth` wide, rows padded to the given strides.
// The luma weights of red and blue of each matrix.
struct Weights {
    double kr, kb;
};
constexpr Weights kBT601{0.299, 0.114}, kBT709{0.2126, 0.0722}, kBT2020{0.2627, 0.0593};

Frame colourBars(Weights weights, int barWidth, int height, size_t strideY, size_t strideC)
{
    const double kr = weights.kr, kb = weights.kb, kg = 1 - kr - kb;
    const int w = barWidth * 8, ch = (height + 1) / 2;
    Frame f;
    f.y.assign(strideY * size_t(height), 0xEE);
    f.c.assign(strideC * size_t(ch), 0xEE);
    for (int x = 0; x < w; ++x) {
        const Rgb& c = kBars[x / barWidth];
        const double ey = kr * c.r + kg * c.g + kb * c.b;
        const uint8_t Y = uint8_t(std::lround(16 + 219 * ey));
        const uint8_t Cb = uint8_t(std::lround(128 + 224 * (c.b - ey) / (2 * (1 - kb))));
        const uint8_t Cr = uint8_t(std::lround(128 + 224 * (c.r - ey) / (2 * (1 - kr))));
        for (int r = 0; r < height; ++r) f.y[strideY * size_t(r) + size_t(x)] = Y;
        if (x % 2 == 0)
            for (int r = 0; r < ch; ++r) {
                f.c[strideC * size_t(r) + size_t(x)] = Cb;
                f.c[strideC * size_t(r) + size_t(x) + 1] = Cr;
            }
    }
    f.planes = {f.y.data(), strideY, f.c.data(), strideC, w, height};
    return f;
}

TEST(VideoPicture, ColourBarsInEachMatrix)
{
    const std::pair<av::YCbCrMatrix, Weights> matrices[] = {
        {av::YCbCrMatrix::BT601, kBT601}, {av::YCbCrMatrix::BT709, kBT709}, {av::YCbCrMatrix::BT2020, kBT2020}};
    for (const auto& [matrix, weights] : matrices) {
        const int which = int(matrix);  // names the matrix in messages
        Frame f = colourBars(weights, 16, 6, 200, 136);
        auto image = av::pictureOfNV12(f.planes, matrix);
        ASSERT_TRUE(image);
        EXPECT_EQ(image->pixelWidth(), 128);
        EXPECT_EQ(image->pixelHeight(), 6);
        EXPECT_EQ(image->scale(), 1);
        const auto& bm = *image->bitmap();
        for (int i = 0; i < 8; ++i)
            for (int row : {0, 5}) {
                // The middle of each bar, away from the chroma interpolation at its edges.
                const uint8_t* p = bm.bytes() + size_t(row) * bm.bytesPerRow() + size_t(i * 16 + 8) * 4;
                EXPECT_NEAR(p[2], kBars[i].r * 255, 3) << which << " bar " << i;
                EXPECT_NEAR(p[1], kBars[i].g * 255, 3) << which << " bar " << i;
                EXPECT_NEAR(p[0], kBars[i].b * 255, 3) << which << " bar " << i;
                EXPECT_EQ(p[3], 255);
            }
    }
}

// A frame's picture may be made in the memory of an earlier picture of the same size: every pixel is
// written again, in each matrix (libyuv for BT.601, libswscale for the others), whatever was there.
TEST(VideoPicture, APictureInTheMemoryOfAnEarlierOneWritesEveryPixel)
{
    for (av::YCbCrMatrix matrix : {av::YCbCrMatrix::BT601, av::YCbCrMatrix::BT709}) {
        SCOPED_TRACE(int(matrix));
        const int w = 70, h = 9;
        // Black in video range: Y 16, neutral chroma.
        std::vector<uint8_t> y(size_t(w) * h, 16), c(size_t(w) * ((h + 1) / 2), 128);
        const av::NV12Planes planes{y.data(), size_t(w), c.data(), size_t(w), w, h};
        const uint8_t* earlier = nullptr;
        {
            auto bitmap = gfx::Bitmap::createForOverwrite(w, h, true);
            ASSERT_TRUE(bitmap);
            std::memset(bitmap->mutableBytes(), 0xAB, size_t(bitmap->bytesPerRow()) * size_t(h));
            earlier = bitmap->bytes();
        }
        auto image = av::pictureOfNV12(planes, matrix);
        ASSERT_TRUE(image);
        const auto& bm = *image->bitmap();
        EXPECT_EQ(bm.bytes(), earlier);  // the memory let go was taken again
        int wrong = 0;
        for (int r = 0; r < h; ++r)
            for (int x = 0; x < w; ++x) {
                const uint8_t* p = bm.bytes() + size_t(r) * size_t(bm.bytesPerRow()) + size_t(x) * 4;
                wrong += p[0] != 0 || p[1] != 0 || p[2] != 0 || p[3] != 255;
            }
        EXPECT_EQ(wrong, 0);
    }
}

TEST(VideoPicture, InterleavedPixelsReadTheirPlanesAtOddSizes)
{
    // 5 × 3 with strides of 7 and 9: chroma rows hold 6 bytes (three pairs).
    const int w = 5, h = 3;
    std::vector<uint8_t> y(7 * 2 + 5), c(9 * 1 + 6);
    for (size_t i = 0; i < y.size(); ++i) y[i] = uint8_t(i);
    for (size_t i = 0; i < c.size(); ++i) c[i] = uint8_t(100 + i);
    av::NV12Planes planes{y.data(), 7, c.data(), 9, w, h};
    auto bm = av::interleavedAYCbCr(planes);
    ASSERT_TRUE(bm);
    for (int r = 0; r < h; ++r)
        for (int x = 0; x < w; ++x) {
            const uint8_t* p = bm->bytes() + size_t(r) * bm->bytesPerRow() + size_t(x) * 4;
            const size_t cx = size_t(x / 2 * 2), cr = size_t(r / 2) * 9;
            EXPECT_EQ(p[0], 255);
            EXPECT_EQ(p[1], y[size_t(r) * 7 + size_t(x)]) << r << "," << x;
            EXPECT_EQ(p[2], c[cr + cx]) << r << "," << x;
            EXPECT_EQ(p[3], c[cr + cx + 1]) << r << "," << x;
        }
    // The same planes, exactly as long as their data, through the scaler.
    auto image = av::pictureOfNV12(planes, av::YCbCrMatrix::BT601);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->pixelWidth(), 5);
    EXPECT_EQ(image->pixelHeight(), 3);
}

TEST(VideoPicture, PlanesThatCannotBeReadGiveNothing)
{
    std::vector<uint8_t> y(64, 16), c(64, 128);
    const av::NV12Planes cases[] = {
        {nullptr, 8, c.data(), 8, 8, 2},         // no luma
        {y.data(), 8, nullptr, 8, 8, 2},         // no chroma
        {y.data(), 7, c.data(), 8, 8, 2},        // luma rows shorter than the width
        {y.data(), 8, c.data(), 5, 5, 2},        // chroma rows shorter than three pairs
        {y.data(), 8, c.data(), 8, 0, 2},        // empty
        {y.data(), 8, c.data(), 8, 8, -1},       // negative
        {y.data(), 20000, c.data(), 20000, 16385, 1},  // over the side cap
    };
    for (const auto& p : cases) {
        EXPECT_FALSE(av::pictureOfNV12(p, av::YCbCrMatrix::BT709));
        EXPECT_FALSE(av::interleavedAYCbCr(p));
    }
}

TEST(VideoPicture, BufferPictureUsesItsMatrixAndUnlocks)
{
    auto pool = av::PixelBufferPool::make(16, 4);
    auto buffer = pool->createPixelBuffer();
    // Y 81, Cb 90, Cr 240 is red (1, 0, 0) in BT.601; in BT.709 it reads as a redder, greener-lacking colour.
    for (int r = 0; r < 4; ++r) std::fill_n(buffer->mutablePlane(0) + r * buffer->bytesPerRowOfPlane(0), 16, 81);
    for (int r = 0; r < 2; ++r)
        for (int x = 0; x < 16; x += 2) {
            buffer->mutablePlane(1)[r * buffer->bytesPerRowOfPlane(1) + size_t(x)] = 90;
            buffer->mutablePlane(1)[r * buffer->bytesPerRowOfPlane(1) + size_t(x) + 1] = 240;
        }
    buffer->setMatrix(av::YCbCrMatrix::BT601);
    auto image = av::pictureOfPixelBuffer(*buffer);
    ASSERT_TRUE(image);
    EXPECT_FALSE(buffer->isLocked());
    const uint8_t* p = image->bitmap()->bytes() + 4 * 5;
    EXPECT_NEAR(p[2], 255, 3);
    EXPECT_NEAR(p[1], 0, 3);
    EXPECT_NEAR(p[0], 0, 3);
    buffer->setMatrix(av::YCbCrMatrix::BT709);
    // BT.709: G = 1.164 × 65 − 0.213 × (−38) − 0.533 × 112 = 24.0.
    // The picture is kept while its bytes are read.
    auto bt709 = av::pictureOfPixelBuffer(*buffer);
    ASSERT_TRUE(bt709);
    p = bt709->bitmap()->bytes() + 4 * 5;
    EXPECT_NEAR(p[1], 24, 3);
}

// The bars as a decoder's three planes (Cb and Cr apart), each row and the whole padded as a decoder pads them.
struct PlanarFrame {
    std::vector<uint8_t> y, u, v;
    av::PlanarPicture picture;
};
PlanarFrame planarOf(const Frame& f, size_t stride)
{
    const int w = f.planes.width, h = f.planes.height, cw = (w + 1) / 2, ch = (h + 1) / 2;
    PlanarFrame p;
    p.y.assign(stride * size_t(h) + 64, 0xEE);
    p.u.assign(stride * size_t(ch) + 64, 0xEE);
    p.v.assign(stride * size_t(ch) + 64, 0xEE);
    for (int r = 0; r < h; ++r) std::memcpy(&p.y[stride * size_t(r)], f.planes.luma + f.planes.lumaBytesPerRow * size_t(r), size_t(w));
    for (int r = 0; r < ch; ++r)
        for (int x = 0; x < cw; ++x) {
            p.u[stride * size_t(r) + size_t(x)] = f.planes.chroma[f.planes.chromaBytesPerRow * size_t(r) + 2 * size_t(x)];
            p.v[stride * size_t(r) + size_t(x)] = f.planes.chroma[f.planes.chromaBytesPerRow * size_t(r) + 2 * size_t(x) + 1];
        }
    p.picture.planes[0] = p.y.data();
    p.picture.planes[1] = p.u.data();
    p.picture.planes[2] = p.v.data();
    p.picture.bytesPerRow[0] = p.picture.bytesPerRow[1] = p.picture.bytesPerRow[2] = stride;
    p.picture.owner = std::make_shared<int>(0);
    return p;
}

// The window's picture: the bars scaled to half their size and converted in one pass, from the two-plane
// layout and from the decoder's three planes alike, keep each bar's colour (from the standard equations).
TEST(VideoPicture, ColourBarsAtThePixelsShownFromEitherLayout)
{
    const std::pair<av::YCbCrMatrix, Weights> matrices[] = {
        {av::YCbCrMatrix::BT601, kBT601}, {av::YCbCrMatrix::BT709, kBT709}, {av::YCbCrMatrix::BT2020, kBT2020}};
    for (const auto& [matrix, weights] : matrices) {
        Frame f = colourBars(weights, 16, 8, 200, 136);
        PlanarFrame planar = planarOf(f, 160);
        for (bool fromPlanar : {false, true}) {
            SCOPED_TRACE(::testing::Message() << "matrix " << int(matrix) << (fromPlanar ? " three planes" : " two planes"));
            auto out = gfx::Bitmap::create(64, 4, true);
            ASSERT_TRUE(out);
            ASSERT_TRUE(fromPlanar ? av::convertPlanarInto(planar.picture, 128, 8, matrix, *out)
                                   : av::convertNV12Into(f.planes, matrix, *out));
            for (int i = 0; i < 8; ++i)
                for (int row : {0, 3}) {
                    const uint8_t* p = out->bytes() + size_t(row) * out->bytesPerRow() + size_t(i * 8 + 4) * 4;
                    // ±4: a bar four chroma samples wide is filtered with its neighbours, whose lobes lift
                    // or lower its middle by up to 3 (BT.2020's blue, from green to magenta), besides the
                    // codes' rounding.
                    EXPECT_NEAR(p[2], kBars[i].r * 255, 4) << "bar " << i;
                    EXPECT_NEAR(p[1], kBars[i].g * 255, 4) << "bar " << i;
                    EXPECT_NEAR(p[0], kBars[i].b * 255, 4) << "bar " << i;
                    EXPECT_EQ(p[3], 255);
                }
        }
    }
}

// A buffer of the decoder's planes is converted for the window straight from them, its two planes never
// made; a reader of the two planes gets them interleaved from the decoder's, once.
TEST(VideoPicture, ABufferOfTheDecodersPlanesMakesItsTwoPlanesOnlyWhenRead)
{
    Frame f = colourBars(kBT709, 16, 8, 200, 136);
    PlanarFrame planar = planarOf(f, 160);
    auto buffer = av::PixelBuffer::withPlanarPicture(128, 8, planar.picture);
    ASSERT_TRUE(buffer);
    buffer->setMatrix(av::YCbCrMatrix::BT709);
    auto out = gfx::Bitmap::create(64, 4, true);
    ASSERT_TRUE(av::convertPixelBufferInto(*buffer, *out));
    EXPECT_FALSE(buffer->hasPlanes());
    EXPECT_FALSE(buffer->isLocked());
    buffer->lockReadOnly();
    EXPECT_TRUE(buffer->hasPlanes());
    for (int r = 0; r < 8; ++r)
        EXPECT_EQ(std::memcmp(buffer->baseAddressOfPlane(0) + buffer->bytesPerRowOfPlane(0) * size_t(r),
                              f.planes.luma + f.planes.lumaBytesPerRow * size_t(r), 128), 0) << "luma row " << r;
    for (int r = 0; r < 4; ++r)
        EXPECT_EQ(std::memcmp(buffer->baseAddressOfPlane(1) + buffer->bytesPerRowOfPlane(1) * size_t(r),
                              f.planes.chroma + f.planes.chromaBytesPerRow * size_t(r), 128), 0) << "chroma row " << r;
    const uint8_t* first = buffer->baseAddressOfPlane(0);
    buffer->unlock();
    buffer->lockReadOnly();
    EXPECT_EQ(buffer->baseAddressOfPlane(0), first) << "made once";
    buffer->unlock();
    // Planes that cannot be read make no buffer.
    av::PlanarPicture missing = planar.picture;
    missing.planes[2] = nullptr;
    EXPECT_FALSE(av::PixelBuffer::withPlanarPicture(128, 8, missing));
    av::PlanarPicture narrow = planar.picture;
    narrow.bytesPerRow[0] = 100;
    EXPECT_FALSE(av::PixelBuffer::withPlanarPicture(128, 8, narrow));
    EXPECT_FALSE(av::PixelBuffer::withPlanarPicture(0, 8, planar.picture));
}

}  // namespace

// Released memory a pool keeps for reuse: at most 16 buffers, and no more bytes than 16 byte-sample 4K pictures
// take, so two-byte 4K pictures (twice the bytes) keep 8 and 8K ones 2.
TEST(VideoPicture, PoolsKeepReleasedBuffersWithinTheirCap)
{
    EXPECT_EQ(av::PixelBufferPool::keptLimit(3840, 2160, 1), 16u);
    EXPECT_EQ(av::PixelBufferPool::keptLimit(3840, 2160, 2), 8u);
    EXPECT_EQ(av::PixelBufferPool::keptLimit(7680, 4320, 2), 2u);
    EXPECT_EQ(av::PixelBufferPool::keptLimit(320, 180, 2), 16u);
    for (int bytes : {1, 2}) {
        auto pool = av::PixelBufferPool::make(320, 180, bytes);
        std::vector<av::PixelBufferPtr> held;
        for (int i = 0; i < 20; ++i) held.push_back(pool->createPixelBuffer());
        EXPECT_EQ(held[0]->bytesPerSample(), bytes);
        EXPECT_GE(held[0]->bytesPerRowOfPlane(0), size_t(320 * bytes));
        held.clear();
        EXPECT_EQ(pool->keptCount(), 16u);
        for (int i = 0; i < 20; ++i) held.push_back(pool->createPixelBuffer());
        EXPECT_EQ(pool->allocatedCount(), 24u) << "16 reused, 4 new";
    }
}

namespace {

// How the frame reaches the conversion: the decoder's three planes, two planes of byte samples, or two planes
// of two-byte samples (a 10-bit file's).
enum class Layout { ThreePlanes, TwoPlanes, TwoPlanesOfTwoBytes };

std::vector<uint8_t> readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string tempPath(const std::string& name) { return ::testing::TempDir() + "/video-picture-" + name; }

// A test picture of w x h from the ffmpeg tool in `format` (yuv420p or p010le), and the tool's own bilinear
// scale to ow x oh and BT.709 video-range conversion of it to B, G, R, A.
bool ffmpegFrameAndReference(int w, int h, int ow, int oh, const std::string& format, std::vector<uint8_t>& frame,
                             std::vector<uint8_t>& reference)
{
    const std::string size = std::to_string(w) + "x" + std::to_string(h);
    const std::string raw = tempPath(size + "." + format), ref = tempPath(size + "-" + std::to_string(ow) + "x" +
                                                                          std::to_string(oh) + "-" + format + ".bgra");
    // The tool's test picture drawn at a quarter of the side and scaled up: its edges as soft as a film's, not a
    // pixel apart, where the two scalers' kernels and not the conversion would make the difference. The source
    // makes even sides only, so an odd side is the scale's.
    const std::string make =
        "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=s=" + std::to_string(std::max(16, (w / 4 + 1) & ~1)) + "x" +
        std::to_string(std::max(16, (h / 4 + 1) & ~1)) + " -vf scale=" + std::to_string(w) + ":" + std::to_string(h) +
        " -frames:v 1 -pix_fmt " + format + " -f rawvideo '" + raw + "'";
    const std::string convert = "ffmpeg -nostdin -v error -y -f rawvideo -pix_fmt " + format + " -s " + size + " -i '" +
                                raw + "' -vf scale=" + std::to_string(ow) + ":" + std::to_string(oh) +
                                ":flags=bilinear+accurate_rnd:in_color_matrix=bt709:in_range=tv:out_range=pc,"
                                "format=bgra -f rawvideo '" + ref + "'";
    if (std::system(make.c_str()) != 0 || std::system(convert.c_str()) != 0) return false;
    frame = readAll(raw);
    reference = readAll(ref);
    std::remove(raw.c_str());
    std::remove(ref.c_str());
    return true;
}

// The tool's frame as a buffer the way the given layout hands it over, BT.709.
struct BufferOfFrame {
    std::vector<uint8_t> planes[3];  // three planes, padded as a decoder pads them
    av::PixelBufferPtr buffer;
};

void makeBuffer(BufferOfFrame& b, const std::vector<uint8_t>& frame, int w, int h, Layout layout)
{
    const int cw = (w + 1) / 2, ch = (h + 1) / 2;
    const size_t bps = layout == Layout::TwoPlanesOfTwoBytes ? 2 : 1;
    if (layout == Layout::ThreePlanes) {
        const size_t stride[3] = {(size_t(w) + 127) & ~size_t(63), (size_t(cw) + 127) & ~size_t(63),
                                  (size_t(cw) + 127) & ~size_t(63)};
        av::PlanarPicture picture;
        const uint8_t* from = frame.data();
        for (int p = 0; p < 3; ++p) {
            const int pw = p ? cw : w, ph = p ? ch : h;
            b.planes[p].assign(stride[p] * size_t(ph) + 64, 0xEE);
            for (int r = 0; r < ph; ++r)
                std::memcpy(&b.planes[p][stride[p] * size_t(r)], from + size_t(pw) * size_t(r), size_t(pw));
            from += size_t(pw) * size_t(ph);
            picture.planes[p] = b.planes[p].data();
            picture.bytesPerRow[p] = stride[p];
        }
        picture.owner = std::make_shared<int>(0);
        b.buffer = av::PixelBuffer::withPlanarPicture(w, h, picture);
    } else {
        auto pool = av::PixelBufferPool::make(w, h, int(bps));
        b.buffer = pool->createPixelBuffer();
        const uint8_t* y = frame.data();
        const uint8_t* c = y + size_t(w) * size_t(h) * bps;
        if (layout == Layout::TwoPlanesOfTwoBytes) {
            // p010le is already two planes: luma, then Cb and Cr interleaved.
            for (int r = 0; r < h; ++r)
                std::memcpy(b.buffer->mutablePlane(0) + b.buffer->bytesPerRowOfPlane(0) * size_t(r),
                            y + size_t(w) * 2 * size_t(r), size_t(w) * 2);
            for (int r = 0; r < ch; ++r)
                std::memcpy(b.buffer->mutablePlane(1) + b.buffer->bytesPerRowOfPlane(1) * size_t(r),
                            c + size_t(cw) * 4 * size_t(r), size_t(cw) * 4);
        } else {
            const uint8_t* v = c + size_t(cw) * size_t(ch);
            for (int r = 0; r < h; ++r)
                std::memcpy(b.buffer->mutablePlane(0) + b.buffer->bytesPerRowOfPlane(0) * size_t(r),
                            y + size_t(w) * size_t(r), size_t(w));
            for (int r = 0; r < ch; ++r)
                for (int x = 0; x < cw; ++x) {
                    uint8_t* to =
                        b.buffer->mutablePlane(1) + b.buffer->bytesPerRowOfPlane(1) * size_t(r) + 2 * size_t(x);
                    to[0] = c[size_t(cw) * size_t(r) + size_t(x)];
                    to[1] = v[size_t(cw) * size_t(r) + size_t(x)];
                }
        }
    }
    if (b.buffer) b.buffer->setMatrix(av::YCbCrMatrix::BT709);
}

}  // namespace

// The picture the window shows (the call the outputs make, at the pixels shown) is the ffmpeg tool's bilinear
// scale and conversion of the same frame, within the tool-comparison tolerance the output tests use: scaled
// down as a 1080p film in a small window (to more than half its size and to less, and one way only), at its own
// size, up, at widths that are not whole 16-pixel columns and odd heights, from each layout the decoder hands
// over (a 10-bit file's two-byte samples too).
// Every pixel is written (what was in the bitmap's memory before never shows) and opaque.
TEST(VideoPicture, PicturesShownAreTheFfmpegToolsScaledConversion)
{
    struct Case {
        int w, h, ow, oh;
        Layout layout;
    };
    const Case cases[] = {
        {1920, 1080, 1024, 576, Layout::ThreePlanes},
        {1920, 1080, 1024, 576, Layout::TwoPlanes},
        {1920, 1080, 640, 360, Layout::ThreePlanes},
        {640, 360, 500, 360, Layout::ThreePlanes},
        {854, 480, 854, 480, Layout::ThreePlanes},
        {854, 480, 854, 480, Layout::TwoPlanes},
        {333, 187, 202, 113, Layout::ThreePlanes},
        {333, 187, 202, 113, Layout::TwoPlanes},
        {335, 191, 335, 191, Layout::ThreePlanes},
        {335, 191, 335, 191, Layout::TwoPlanes},
        {161, 91, 334, 185, Layout::ThreePlanes},
        {161, 91, 334, 185, Layout::TwoPlanes},
        {8, 6, 8, 6, Layout::ThreePlanes},
        {1278, 720, 1278, 720, Layout::ThreePlanes},
        {334, 188, 200, 112, Layout::TwoPlanesOfTwoBytes},
        {320, 180, 320, 180, Layout::TwoPlanesOfTwoBytes},
        {333, 187, 202, 113, Layout::TwoPlanesOfTwoBytes},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(::testing::Message()
                     << k.w << "x" << k.h << " to " << k.ow << "x" << k.oh << " layout " << int(k.layout));
        std::vector<uint8_t> frame, reference;
        ASSERT_TRUE(ffmpegFrameAndReference(
            k.w, k.h, k.ow, k.oh, k.layout == Layout::TwoPlanesOfTwoBytes ? "p010le" : "yuv420p", frame, reference))
            << "the ffmpeg tool makes and converts the frame";
        ASSERT_EQ(reference.size(), size_t(k.ow) * size_t(k.oh) * 4);
        BufferOfFrame b;
        makeBuffer(b, frame, k.w, k.h, k.layout);
        ASSERT_TRUE(b.buffer);
        // Twice, into memory filled with two different bytes: a pixel left unwritten differs between them.
        std::shared_ptr<gfx::Bitmap> pictures[2];
        for (int i = 0; i < 2; ++i) {
            pictures[i] = gfx::Bitmap::create(k.ow, k.oh, true);
            ASSERT_TRUE(pictures[i]);
            std::memset(pictures[i]->mutableBytes(), i ? 0xFF : 0x00,
                        size_t(pictures[i]->bytesPerRow()) * size_t(k.oh));
            ASSERT_TRUE(av::convertPixelBufferInto(*b.buffer, *pictures[i]));
        }
        EXPECT_FALSE(b.buffer->isLocked());
        const gfx::Bitmap& bm = *pictures[0];
        int unwritten = 0, notOpaque = 0;
        double sum[3] = {0, 0, 0};
        for (int r = 0; r < k.oh; ++r)
            for (int x = 0; x < k.ow; ++x) {
                const uint8_t* p = bm.bytes() + size_t(r) * size_t(bm.bytesPerRow()) + size_t(x) * 4;
                const uint8_t* q = pictures[1]->bytes() + size_t(r) * size_t(bm.bytesPerRow()) + size_t(x) * 4;
                const uint8_t* f = reference.data() + (size_t(r) * size_t(k.ow) + size_t(x)) * 4;
                unwritten += std::memcmp(p, q, 4) != 0;
                notOpaque += p[3] != 255;
                for (int c = 0; c < 3; ++c) sum[c] += std::abs(int(p[c]) - int(f[c]));
            }
        EXPECT_EQ(unwritten, 0) << "pixels left as the memory was";
        EXPECT_EQ(notOpaque, 0);
        for (int c = 0; c < 3; ++c) EXPECT_LE(sum[c] / (double(k.ow) * k.oh), 3.0) << "channel " << c << " (B, G, R)";
    }
}

// A pixel-sharp picture shown smaller (the call the outputs make, at the pixels shown) keeps what detail the
// smaller picture can hold, as the ffmpeg tool's lanczos scale of it does: its fields of 1-pixel lines and its
// checkerboard an even grey, not moire, and its digits and edges close to the tool's. A 1080p film in the
// window's 1024 x 576, and other reductions, both ways and one way, from either layout the decoder hands over.
TEST(VideoPicture, APixelSharpPictureShownSmallerIsFilteredNotAliased)
{
    testing_support::SharpPicture sharp;
    ASSERT_TRUE(testing_support::makeSharpPicture(1920, 1080, sharp)) << "the ffmpeg tool makes its test picture";
    // The fields the tool's lanczos scale shows even (at 1.3x its own scale leaves two of them moire, and a
    // picture made smaller one way keeps its lines the other way), the largest spread inside them and the
    // least PSNR. Where a 1080p film is shown in the window, within 2 dB of mpv's: a widened tent, sound
    // against moire, blurred edges to 41.2 dB. The widened cubics leave more moire than lanczos where the
    // picture is made smaller by less than half.
    struct Case {
        int ow, oh;
        Layout layout;
        int evenFields;
        double maxSpread, minPsnr;
    };
    const Case cases[] = {
        {1024, 576, Layout::ThreePlanes, 3, 20, testing_support::kMpvPsnrAt1024x576 - 2},  // 1.875x, the window's
        {1024, 576, Layout::TwoPlanes, 3, 20, testing_support::kMpvPsnrAt1024x576 - 2},
        {1476, 830, Layout::ThreePlanes, 1, 40, 23},  // 1.3x
        {1280, 720, Layout::ThreePlanes, 3, 30, 26},  // 1.5x
        {960, 540, Layout::ThreePlanes, 3, 20, 39},   // 2x
        {640, 360, Layout::ThreePlanes, 3, 20, 37},   // 3x
        {426, 240, Layout::TwoPlanes, 3, 20, 37},     // 4.5x
        {1024, 1080, Layout::ThreePlanes, 2, 20, 42}, // one way only
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(::testing::Message() << "1920x1080 to " << k.ow << "x" << k.oh << " layout " << int(k.layout));
        std::vector<uint8_t> reference;
        ASSERT_TRUE(testing_support::ffmpegScaleOf(sharp, k.ow, k.oh, "lanczos", "", reference));
        BufferOfFrame b;
        makeBuffer(b, sharp.yuv420p, sharp.width, sharp.height, k.layout);
        ASSERT_TRUE(b.buffer);
        auto shown = gfx::Bitmap::create(k.ow, k.oh, true);
        ASSERT_TRUE(shown);
        ASSERT_TRUE(av::convertPixelBufferInto(*b.buffer, *shown));
        const auto d = testing_support::detailOf(shown->bytes(), size_t(shown->bytesPerRow()), reference, k.ow, k.oh);
        const std::string name = "sharp-" + std::to_string(k.ow) + "x" + std::to_string(k.oh);
        testing_support::keepPicture(shown->bytes(), size_t(shown->bytesPerRow()), k.ow, k.oh, name + ".png");
        testing_support::keepPicture(reference.data(), size_t(k.ow) * 4, k.ow, k.oh, name + "-lanczos.png");
        std::printf("%dx%d layout %d: spread %.0f in %d even fields, PSNR %.1f dB\n", k.ow, k.oh, int(k.layout),
                    d.worstSpread, d.evenFields, d.psnr);
        EXPECT_EQ(d.evenFields, k.evenFields) << "fields the tool's scale shows even";
        EXPECT_LE(d.worstSpread, k.maxSpread) << "moire in a field of lines";
        EXPECT_GE(d.psnr, k.minPsnr);
    }
    std::remove(sharp.path.c_str());
}

// A plane made smaller has its rows summed sixteen samples at a time on vector paths and the samples left over
// one at a time: both give the same bytes, also where the sharp cubic's sums fall below 0 or pass 255 and are
// clamped. A picture whose every row is one level (lines of 0, 255 and between, in each plane), of a width that
// leaves samples over in each plane, made smaller: each row of each plane of the result is one level across.
TEST(VideoPicture, TheVectorAndPlainSumsOfAShrunkPlaneGiveTheSameBytes)
{
    const int w = 16 * 60 + 15, h = 540, cw = (w + 1) / 2, ch = h / 2;
    // Bands of 0 and 255 (a cubic overshoots at their edges) and 1-pixel lines of 90.
    auto level = [](int r) { return uint8_t(r % 7 == 0 ? 90 : (r / 29) % 2 ? 255 : 0); };
    std::vector<uint8_t> frame;
    for (int r = 0; r < h; ++r) frame.insert(frame.end(), size_t(w), level(r));
    for (int p = 0; p < 2; ++p)
        for (int r = 0; r < ch; ++r) frame.insert(frame.end(), size_t(cw), level(r + p));
    BufferOfFrame b;
    makeBuffer(b, frame, w, h, Layout::ThreePlanes);
    ASSERT_TRUE(b.buffer);
    auto shrunk = av::shrunkPixelBuffer(b.buffer, 512, 288);
    ASSERT_TRUE(shrunk);
    const av::PlanarPicture* picture = shrunk->planarPicture();
    ASSERT_TRUE(picture);
    bool clampedLow = false, clampedHigh = false;
    for (int p = 0; p < 3; ++p) {
        const int pw = p ? 256 : 512, ph = p ? 144 : 288;
        for (int r = 0; r < ph; ++r) {
            const uint8_t* row = picture->planes[p] + picture->bytesPerRow[p] * size_t(r);
            for (int x = 1; x < pw; ++x) ASSERT_EQ(row[x], row[0]) << "plane " << p << " row " << r << " x " << x;
            clampedLow |= row[0] == 0;
            clampedHigh |= row[0] == 255;
        }
    }
    EXPECT_TRUE(clampedLow && clampedHigh) << "the sums reach past both ends";
}

// The picture shown keeps the frame's levels and as much of its detail as the same filter gives in the ffmpeg
// tool: a 1080p film frame (the tool's testsrc2, as the playback benchmark's film) shown at its own size, at
// the window's 1024 x 576 and at sizes that leave columns and rows over, from either byte layout. Each
// channel's mean within 0.25 of a level of the tool's exact conversion of the frame, or of its scale with the
// same filter (a filter keeps the mean; a conversion that truncates shows the picture darker); the luma's PSNR
// against the tool's lanczos scale within 2 dB of the tool's own Catmull-Rom scale, the filter the luma is
// shrunk with.
TEST(VideoPicture, TheShownPictureKeepsTheFramesLevelsAndTheFiltersDetail)
{
    const int w = 1920, h = 1080;
    const std::string raw = tempPath("testsrc2-1080p.yuv"), exact = tempPath("testsrc2-1080p.bgra");
    const std::string make = "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=s=1920x1080:r=30 -vf trim=start_frame=12 "
                             "-frames:v 1 -pix_fmt yuv420p -f rawvideo '" + raw + "'";
    auto convert = [&](int ow, int oh, const std::string& flags, const std::string& to, const std::string& params = "") {
        const std::string run = "ffmpeg -nostdin -v error -y -f rawvideo -pix_fmt yuv420p -s 1920x1080 -i '" + raw +
                                "' -vf scale=" + std::to_string(ow) + ":" + std::to_string(oh) + ":flags=" + flags +
                                "+accurate_rnd+full_chroma_int" + params +
                                ":in_color_matrix=bt709:in_range=tv:out_range=pc,"
                                "format=bgra -f rawvideo '" + to + "'";
        return std::system(run.c_str()) == 0;
    };
    ASSERT_EQ(std::system(make.c_str()), 0) << "the ffmpeg tool makes the frame";
    ASSERT_TRUE(convert(w, h, "neighbor", exact));
    const std::vector<uint8_t> frame = readAll(raw), whole = readAll(exact);
    ASSERT_EQ(whole.size(), size_t(w) * size_t(h) * 4);

    struct Case {
        int ow, oh;
        Layout layout;
    };
    const Case cases[] = {
        {1920, 1080, Layout::ThreePlanes}, {1024, 576, Layout::ThreePlanes}, {1024, 576, Layout::TwoPlanes},
        {1001, 563, Layout::ThreePlanes},  {1910, 1079, Layout::TwoPlanes},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(::testing::Message() << k.ow << "x" << k.oh << " layout " << int(k.layout));
        BufferOfFrame b;
        makeBuffer(b, frame, w, h, k.layout);
        ASSERT_TRUE(b.buffer);
        auto shown = gfx::Bitmap::create(k.ow, k.oh, true);
        ASSERT_TRUE(shown);
        ASSERT_TRUE(av::convertPixelBufferInto(*b.buffer, *shown));
        std::vector<uint8_t> lanczos, catmullRom;
        const std::string size = std::to_string(k.ow) + "x" + std::to_string(k.oh);
        if (k.ow != w) {
            ASSERT_TRUE(convert(k.ow, k.oh, "lanczos", tempPath(size + "-lanczos.bgra")));
            ASSERT_TRUE(convert(k.ow, k.oh, "bicubic", tempPath(size + "-catmull-rom.bgra"), ":param0=0:param1=0.5"));
            lanczos = readAll(tempPath(size + "-lanczos.bgra"));
            catmullRom = readAll(tempPath(size + "-catmull-rom.bgra"));
            std::remove(tempPath(size + "-lanczos.bgra").c_str());
            std::remove(tempPath(size + "-catmull-rom.bgra").c_str());
            ASSERT_EQ(lanczos.size(), size_t(k.ow) * size_t(k.oh) * 4);
            ASSERT_EQ(catmullRom.size(), lanczos.size());
        }
        // The frame's levels: its exact conversion, or made smaller, the tool's scale with the same filter
        // (whose edges weigh the frame's borders as ours do).
        double mean[3] = {0, 0, 0}, frameMean[3] = {0, 0, 0};
        const std::vector<uint8_t>& reference = k.ow == w ? whole : catmullRom;
        for (size_t i = 0; i < reference.size(); i += 4)
            for (int c = 0; c < 3; ++c) frameMean[c] += reference[i + size_t(c)];
        for (int r = 0; r < k.oh; ++r)
            for (int x = 0; x < k.ow; ++x)
                for (int c = 0; c < 3; ++c)
                    mean[c] += shown->bytes()[size_t(r) * size_t(shown->bytesPerRow()) + size_t(x) * 4 + size_t(c)];
        for (int c = 0; c < 3; ++c) {
            mean[c] /= double(k.ow) * k.oh;
            frameMean[c] /= double(k.ow) * k.oh;
            EXPECT_NEAR(mean[c], frameMean[c], 0.25) << "channel " << c << " (B, G, R)";
            std::printf("%dx%d channel %d: mean %.2f, the frame's %.2f\n", k.ow, k.oh, c, mean[c], frameMean[c]);
        }
        if (k.ow == w) continue;
        const double ours =
            testing_support::detailOf(shown->bytes(), size_t(shown->bytesPerRow()), lanczos, k.ow, k.oh).psnr;
        const double tools = testing_support::detailOf(catmullRom.data(), size_t(k.ow) * 4, lanczos, k.ow, k.oh).psnr;
        std::printf("%dx%d: PSNR %.1f dB, the tool's Catmull-Rom %.1f dB\n", k.ow, k.oh, ours, tools);
        EXPECT_GE(ours, tools - 2);
    }
    std::remove(raw.c_str());
    std::remove(exact.c_str());
}

// A quarter-turned or upside-down picture (a phone's upright clip) is turned where it is scaled and
// converted, as sharp as a plain one: against the ffmpeg tool's turn and lanczos scale of a pixel-sharp
// picture, its line fields an even grey and its PSNR within half a dB of the plain picture's made as small;
// from either layout, at the pixels shown (a 1080p clip in a 432 x 768 place), with sides that are not whole
// 16-pixel columns, and made larger.
TEST(VideoPicture, ATurnedPictureIsTurnedWhereItIsScaledAndAsSharp)
{
    testing_support::SharpPicture sharp;
    ASSERT_TRUE(testing_support::makeSharpPicture(1920, 1080, sharp)) << "the ffmpeg tool makes its test picture";
    struct Case {
        int turns, ow, oh;
        Layout layout;
        const char* before;
    };
    const Case cases[] = {
        {1, 432, 768, Layout::ThreePlanes, "transpose=clock"},
        {1, 576, 1024, Layout::TwoPlanes, "transpose=clock"},
        {3, 578, 1022, Layout::ThreePlanes, "transpose=cclock"},
        {2, 1024, 576, Layout::ThreePlanes, "hflip,vflip"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(::testing::Message() << k.turns << " quarters to " << k.ow << "x" << k.oh);
        std::vector<uint8_t> reference;
        ASSERT_TRUE(testing_support::ffmpegScaleOf(sharp, k.ow, k.oh, "lanczos", k.before, reference));
        BufferOfFrame b;
        makeBuffer(b, sharp.yuv420p, sharp.width, sharp.height, k.layout);
        ASSERT_TRUE(b.buffer);
        av::PictureLook look;
        look.quarterTurns = k.turns;
        EXPECT_TRUE(look.isShownByProcessor(*b.buffer));
        auto shown = gfx::Bitmap::create(k.ow, k.oh, true);
        ASSERT_TRUE(shown);
        ASSERT_TRUE(av::convertPixelBufferInto(*b.buffer, look, *shown));
        const auto d = testing_support::detailOf(shown->bytes(), size_t(shown->bytesPerRow()), reference, k.ow, k.oh);
        testing_support::keepPicture(shown->bytes(), size_t(shown->bytesPerRow()), k.ow, k.oh,
                                     "sharp-turned-" + std::to_string(k.turns) + ".png");
        // The plain picture at the same reduction.
        const int uw = k.turns % 2 ? k.oh : k.ow, uh = k.turns % 2 ? k.ow : k.oh;
        std::vector<uint8_t> plainReference;
        ASSERT_TRUE(testing_support::ffmpegScaleOf(sharp, uw, uh, "lanczos", "", plainReference));
        auto plain = gfx::Bitmap::create(uw, uh, true);
        ASSERT_TRUE(av::convertPixelBufferInto(*b.buffer, *plain));
        const auto p = testing_support::detailOf(plain->bytes(), size_t(plain->bytesPerRow()), plainReference, uw, uh);
        std::printf("%d quarters %dx%d: spread %.0f in %d even fields, PSNR %.1f dB; plain %.0f, %.1f dB\n", k.turns,
                    k.ow, k.oh, d.worstSpread, d.evenFields, d.psnr, p.worstSpread, p.psnr);
        EXPECT_EQ(d.evenFields, 3) << "fields the tool's scale shows even";
        EXPECT_LE(d.worstSpread, std::max(1.0, p.worstSpread)) << "moire in a field of lines";
        EXPECT_GE(d.psnr, p.psnr - 0.5);
    }
    // Made larger and turned: the quarter of the picture that was its top left is at its top right.
    std::vector<uint8_t> frame(64 * 32 + 2 * 32 * 16, 128);
    for (int r = 0; r < 32; ++r)
        for (int x = 0; x < 64; ++x) frame[size_t(r) * 64 + size_t(x)] = r < 16 && x < 32 ? 235 : 16;
    BufferOfFrame b;
    makeBuffer(b, frame, 64, 32, Layout::ThreePlanes);
    av::PictureLook look;
    look.quarterTurns = 1;
    auto shown = gfx::Bitmap::create(80, 150, true);
    ASSERT_TRUE(av::convertPixelBufferInto(*b.buffer, look, *shown));
    auto green = [&](int x, int y) { return shown->bytes()[size_t(y) * size_t(shown->bytesPerRow()) + size_t(x) * 4 + 1]; };
    EXPECT_GE(green(60, 30), 250);
    for (auto [x, y] : {std::pair{20, 30}, {20, 120}, {60, 120}}) EXPECT_LE(green(x, y), 3) << x << "," << y;
    std::remove(sharp.path.c_str());
}

// The picture adjustments are applied in the conversion as the shader applies them to R', G', B' from 0 to 1:
// ((c + brightness − ½) × contrast + ½) × 2^exposure, clamped at the end. Colour bars made from their exact
// R'G'B' come out as that map of those values, in each matrix and at a size that leaves columns over; an
// adjustment too strong for the converter's arithmetic, or not a number, is refused (the shader takes it).
TEST(VideoPicture, AdjustmentsAreTheShadersMapOfTheColours)
{
    const std::pair<av::YCbCrMatrix, Weights> matrices[] = {
        {av::YCbCrMatrix::BT601, kBT601}, {av::YCbCrMatrix::BT709, kBT709}, {av::YCbCrMatrix::BT2020, kBT2020}};
    struct Look {
        float brightness, contrast, exposure;
        bool shown;
    };
    const Look looks[] = {{0, 1, 0, true},      {0.1f, 1, 0, true},     {-0.3f, 1, 0, true},  {0, 1.5f, 0, true},
                          {0, 0.4f, 0, true},   {0, 1, 1, true},        {0, 1, -2.5f, true},  {0.2f, 1.8f, 0.7f, true},
                          {-1, 2, 3, true},     {0.5f, 0, 0, true},     {0, 2, 5, false},     {NAN, 1, 0, false},
                          {0, INFINITY, 0, false}};
    for (const auto& [matrix, weights] : matrices)
        for (const Look& l : looks) {
            SCOPED_TRACE(::testing::Message() << "matrix " << int(matrix) << " look " << l.brightness << ","
                                              << l.contrast << "," << l.exposure);
            Frame f = colourBars(weights, 10, 6, 96, 96);
            auto pool = av::PixelBufferPool::make(80, 6);
            auto buffer = pool->createPixelBuffer();
            for (int r = 0; r < 6; ++r) {
                std::memcpy(buffer->mutablePlane(0) + buffer->bytesPerRowOfPlane(0) * size_t(r),
                            f.y.data() + 96 * size_t(r), 80);
                if (r < 3)
                    std::memcpy(buffer->mutablePlane(1) + buffer->bytesPerRowOfPlane(1) * size_t(r),
                                f.c.data() + 96 * size_t(r), 80);
            }
            buffer->setMatrix(matrix);
            av::PictureLook look;
            look.brightness = l.brightness;
            look.contrast = l.contrast;
            look.exposure = l.exposure;
            EXPECT_EQ(look.isShownByProcessor(*buffer), l.shown);
            auto shown = gfx::Bitmap::create(80, 6, true);
            ASSERT_EQ(av::convertPixelBufferInto(*buffer, look, *shown), l.shown);
            if (!l.shown) continue;
            for (int i = 0; i < 8; ++i)
                for (int row : {0, 5}) {
                    const uint8_t* p = shown->bytes() + size_t(row) * size_t(shown->bytesPerRow()) + size_t(i * 10 + 4) * 4;
                    const double exact[3] = {kBars[i].b, kBars[i].g, kBars[i].r};
                    for (int c = 0; c < 3; ++c) {
                        const double v = ((exact[c] + l.brightness - 0.5) * l.contrast + 0.5) * std::exp2(l.exposure);
                        // The bars' codes are rounded: a level of 0.75 comes back within a level at a gain of 1.
                        const double gain = std::max(1.0, double(l.contrast) * std::exp2(l.exposure));
                        EXPECT_NEAR(p[c], std::clamp(v * 255, 0.0, 255.0), 1 + gain) << "bar " << i << " channel " << c;
                    }
                    EXPECT_EQ(p[3], 255);
                }
        }
}
