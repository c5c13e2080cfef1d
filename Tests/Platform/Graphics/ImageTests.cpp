// Images and bitmap contexts: the fixed pixel layout, PNG and JPEG through their libraries (with PNG files built
// by hand here, so the expected pixels come from outside the decoder), orientation, cropping, and pictures that
// must not decode.

#include "Platform/Graphics/BitmapContext.h"
#include "Platform/Graphics/Image.h"
#include "Platform/Graphics/ImageReducedDecode.h"
#include "Tests/Support/CairoDrawing.h"

#include <cairo.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

namespace {

void put32(fnd::Data& out, uint32_t v)
{
    for (int s = 24; s >= 0; s -= 8) out.push_back(uint8_t(v >> s));
}

void chunk(fnd::Data& out, const char* type, const fnd::Data& body)
{
    put32(out, uint32_t(body.size()));
    fnd::Data typed(type, type + 4);
    typed.insert(typed.end(), body.begin(), body.end());
    out.insert(out.end(), typed.begin(), typed.end());
    put32(out, uint32_t(crc32(0, typed.data(), uInt(typed.size()))));
}

// A PNG of 8-bit RGBA rows (straight alpha), written by hand: signature, IHDR, one IDAT, IEND.
fnd::Data makePng(uint32_t width, uint32_t height, const std::vector<uint8_t>& rgba, uint8_t colorType = 6)
{
    fnd::Data out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    fnd::Data ihdr;
    put32(ihdr, width);
    put32(ihdr, height);
    ihdr.insert(ihdr.end(), {8, colorType, 0, 0, 0});
    chunk(out, "IHDR", ihdr);
    const size_t channels = colorType == 6 ? 4 : 3;
    fnd::Data raw;
    for (uint32_t y = 0; y < height && !rgba.empty(); ++y) {
        raw.push_back(0);
        raw.insert(raw.end(), rgba.begin() + y * width * channels, rgba.begin() + (y + 1) * width * channels);
    }
    uLongf len = compressBound(uLong(raw.size()));
    fnd::Data z(len);
    compress(z.data(), &len, raw.data(), uLong(raw.size()));
    z.resize(len);
    chunk(out, "IDAT", z);
    chunk(out, "IEND", {});
    return out;
}

const uint8_t* pixel(const gfx::Bitmap& b, int x, int y) { return b.bytes() + y * b.bytesPerRow() + x * 4; }

std::string bgra(const uint8_t* p)
{
    char s[32];
    snprintf(s, sizeof s, "%d,%d,%d,%d", p[0], p[1], p[2], p[3]);
    return s;
}

TEST(ImageTests, PngDecodesToPremultipliedBgra)
{
    // 2 x 1: opaque red, half-transparent white.
    auto png = makePng(2, 1, {255, 0, 0, 255, 255, 255, 255, 128});
    auto image = gfx::Image::decode(png, 2);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->pixelWidth(), 2);
    EXPECT_EQ(image->pixelHeight(), 1);
    EXPECT_EQ(image->size(), (gfx::Size{1, 0.5}));
    EXPECT_FALSE(image->bitmap()->isOpaque());
    EXPECT_EQ(bgra(pixel(*image->bitmap(), 0, 0)), "0,0,255,255");
    EXPECT_EQ(bgra(pixel(*image->bitmap(), 1, 0)), "128,128,128,128");

    auto rgb = gfx::Image::decode(makePng(1, 1, {10, 20, 30}, 2));
    ASSERT_TRUE(rgb);
    EXPECT_TRUE(rgb->bitmap()->isOpaque());
    EXPECT_EQ(bgra(pixel(*rgb->bitmap(), 0, 0)), "30,20,10,255");
}

TEST(ImageTests, PngAndJpegRoundTrips)
{
    gfx::BitmapContext context(gfx::Size{16, 8}, false, 1);
    ASSERT_TRUE(context.isValid());
    cairo_t* cr = context.cairo();
    cairo_set_source_rgba(cr, 0, 0, 1, 1);
    cairo_rectangle(cr, 0, 0, 8, 8);
    cairo_fill(cr);
    cairo_set_source_rgba(cr, 1, 1, 0, 0.5);
    cairo_rectangle(cr, 8, 0, 8, 8);
    cairo_fill(cr);
    auto image = context.makeImage();
    ASSERT_TRUE(image);

    auto png = image->pngData();
    ASSERT_TRUE(png);
    auto back = gfx::Image::decode(*png);
    ASSERT_TRUE(back);
    for (int x : {0, 7, 8, 15}) {
        const uint8_t* a = pixel(*image->bitmap(), x, 3);
        const uint8_t* b = pixel(*back->bitmap(), x, 3);
        for (int c = 0; c < 4; ++c) EXPECT_NEAR(a[c], b[c], 1) << x << " " << c;
    }

    auto jpeg = image->jpegData(0.95);
    ASSERT_TRUE(jpeg);
    EXPECT_EQ((*jpeg)[0], 0xff);
    EXPECT_EQ((*jpeg)[1], 0xd8);
    auto decoded = gfx::Image::decode(*jpeg);
    ASSERT_TRUE(decoded);
    EXPECT_TRUE(decoded->bitmap()->isOpaque());
    const uint8_t* blue = pixel(*decoded->bitmap(), 2, 3);
    EXPECT_GT(blue[0], 230);
    EXPECT_LT(blue[2], 25);
    EXPECT_EQ(blue[3], 255);
    // Half-transparent yellow painted over black.
    const uint8_t* yellow = pixel(*decoded->bitmap(), 13, 3);
    EXPECT_NEAR(yellow[2], 128, 12);
    EXPECT_NEAR(yellow[1], 128, 12);
    EXPECT_LT(yellow[0], 25);
}

TEST(ImageTests, HostileDataGivesNoImage)
{
    // A PNG that claims 100000 x 100000 pixels (40 GB once decoded) with hardly any data.
    auto huge = makePng(100000, 100000, {});
    EXPECT_FALSE(gfx::Image::decode(huge));

    gfx::BitmapContext context(gfx::Size{64, 64}, true, 1);
    cairo_set_source_rgb(context.cairo(), 0.3, 0.6, 0.9);
    cairo_paint(context.cairo());
    auto jpeg = context.makeImage()->jpegData(0.9);
    ASSERT_TRUE(jpeg);
    ASSERT_TRUE(gfx::Image::decode(*jpeg));

    // A JPEG whose frame header claims 60000 x 60000.
    fnd::Data bigJpeg = *jpeg;
    for (size_t i = 0; i + 8 < bigJpeg.size(); ++i)
        if (bigJpeg[i] == 0xff && bigJpeg[i + 1] == 0xc0) {
            bigJpeg[i + 5] = 0xea, bigJpeg[i + 6] = 0x60, bigJpeg[i + 7] = 0xea, bigJpeg[i + 8] = 0x60;
            break;
        }

    fnd::Data pngOk = makePng(4, 4, std::vector<uint8_t>(64, 200));
    ASSERT_TRUE(gfx::Image::decode(pngOk));

    struct Case {
        const char* name;
        fnd::Data data;
    };
    const Case cases[] = {
        {"jpeg claiming 60000 x 60000", bigJpeg},
        {"truncated jpeg", fnd::Data(jpeg->begin(), jpeg->begin() + jpeg->size() / 2)},
        {"jpeg header only", fnd::Data(jpeg->begin(), jpeg->begin() + 20)},
        {"truncated png", fnd::Data(pngOk.begin(), pngOk.end() - 20)},
        {"png signature only", fnd::Data(pngOk.begin(), pngOk.begin() + 8)},
        {"text", fnd::Data{'h', 'e', 'l', 'l', 'o'}},
        {"nothing", fnd::Data{}},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(gfx::Image::decode(c.data)) << c.name;
        // Reduced decodes refuse the same: the caps judge the whole picture, cut-short data is no picture.
        EXPECT_FALSE(gfx::decodeImageAtLeast(c.data, 1, {8, 8})) << c.name;
    }
}

// A picture with smooth gradients and a sharp-edged disc, as video snapshots have, as JPEG at 0.95.
fnd::Data photoJpeg(int width, int height)
{
    gfx::BitmapContext context(gfx::Size{double(width), double(height)}, true, 1);
    cairo_t* cr = context.cairo();
    testing_support::paintGradient(cr, width, height, {0.1, 0.3, 0.7}, {0.9, 0.6, 0.1});
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_arc(cr, width * 0.4, height * 0.5, height * 0.3, 0, 2 * M_PI);
    cairo_fill(cr);
    auto jpeg = context.makeImage()->jpegData(0.95);
    return jpeg ? *jpeg : fnd::Data{};
}

TEST(ImageTests, AJpegDecodedAtLeastAsLargeAsAskedTakesTheSmallestReducedSizeAndKeepsItsPoints)
{
    const fnd::Data wide = photoJpeg(1280, 720);
    const fnd::Data odd = photoJpeg(1000, 563);
    ASSERT_FALSE(wide.empty());
    ASSERT_FALSE(odd.empty());
    // Expected sizes: k/8 of each side rounded up, the smallest k that covers the minimum on both sides.
    struct Case {
        const char* name;
        const fnd::Data& data;
        gfx::Size minimum;
        int width, height;
    } cases[] = {
        {"an eighth covers exactly", wide, {160, 90}, 160, 90},
        {"one pixel more takes a quarter", wide, {161, 90}, 320, 180},
        {"the height decides", wide, {100, 91}, 320, 180},
        {"a list row at scale 2", wide, {192, 108}, 320, 180},
        {"three eighths", wide, {400, 200}, 480, 270},
        {"more than the picture: the whole", wide, {2000, 2000}, 1280, 720},
        {"nothing asked: the whole", wide, {0, 0}, 1280, 720},
        {"sides rounded up", odd, {125, 71}, 125, 71},
        {"sides rounded up, one more", odd, {125, 72}, 250, 141},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto image = gfx::decodeImageAtLeast(c.data, 2, c.minimum);
        ASSERT_TRUE(image);
        EXPECT_EQ(image->pixelWidth(), c.width);
        EXPECT_EQ(image->pixelHeight(), c.height);
        // The whole picture's size in points at scale 2, whatever was decoded.
        auto whole = gfx::Image::decode(c.data, 2);
        EXPECT_DOUBLE_EQ(image->size().width, whole->size().width);
        EXPECT_NEAR(image->size().height, whole->size().height, 8.0 / image->scale());
    }

    // Other kinds keep their own path: a PNG decodes whole.
    auto png = gfx::Image::decode(wide)->pngData();
    ASSERT_TRUE(png);
    auto fromPng = gfx::decodeImageAtLeast(*png, 1, {160, 90});
    ASSERT_TRUE(fromPng);
    EXPECT_EQ(fromPng->pixelWidth(), 1280);
    EXPECT_EQ(fromPng->scale(), 1);
}

TEST(ImageTests, AReducedJpegDecodeLooksLikeTheToolsScaledDecode)
{
    const fnd::Data jpeg = photoJpeg(1280, 720);
    const auto dir = std::filesystem::temp_directory_path() / ("ov-image-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const auto in = dir / "in.jpg", out = dir / "out.bgra";
    std::ofstream(in, std::ios::binary).write(reinterpret_cast<const char*>(jpeg.data()), std::streamsize(jpeg.size()));
    // The ffmpeg tool's decode of the whole picture, averaged down to a quarter of each side.
    const std::string command = "ffmpeg -v error -y -i '" + in.string() +
                                "' -vf scale=320:180:flags=area -f rawvideo -pix_fmt bgra '" + out.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    std::ifstream file(out, std::ios::binary);
    const std::vector<uint8_t> expected{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    std::filesystem::remove_all(dir);
    ASSERT_EQ(expected.size(), size_t(320 * 180 * 4));

    auto image = gfx::decodeImageAtLeast(jpeg, 1, {192, 108});
    ASSERT_TRUE(image);
    ASSERT_EQ(image->pixelWidth(), 320);
    ASSERT_EQ(image->pixelHeight(), 180);
    double sum = 0;
    int far = 0;
    for (int y = 0; y < 180; ++y)
        for (int x = 0; x < 320; ++x) {
            const uint8_t* ours = pixel(*image->bitmap(), x, y);
            const uint8_t* tool = expected.data() + (size_t(y) * 320 + size_t(x)) * 4;
            for (int c = 0; c < 3; ++c) {
                const int d = std::abs(int(ours[c]) - int(tool[c]));
                sum += d;
                far += d > 24;
            }
        }
    const double mean = sum / (320.0 * 180 * 3);
    EXPECT_LE(mean, 2.0);
    EXPECT_LE(far, 320 * 180 * 3 / 100) << "channels more than 24 apart (the disc's edge only)";
}

// Memory let go by a bitmap made for overwriting goes to the next one of the same size only, and what
// is kept stays within four memories and 64 MiB, the oldest dropped first.
TEST(ImageTests, BitmapsForOverwritingTakeTheMemoryOfTheirSizeAndKeepLittle)
{
    const uint8_t* first = nullptr;
    {
        auto a = gfx::Bitmap::createForOverwrite(40, 30);
        ASSERT_TRUE(a);
        EXPECT_EQ(a->bytesPerRow(), 160);
        first = a->bytes();
    }
    auto other = gfx::Bitmap::createForOverwrite(41, 30);
    ASSERT_TRUE(other);
    EXPECT_NE(other->bytes(), first);
    auto same = gfx::Bitmap::createForOverwrite(40, 30);
    ASSERT_TRUE(same);
    EXPECT_EQ(same->bytes(), first);
    // A picture holding the bitmap keeps its memory from the next one.
    auto image = gfx::Image::withBitmap(same);
    same.reset();
    auto next = gfx::Bitmap::createForOverwrite(40, 30);
    EXPECT_NE(next->bytes(), first);

    std::vector<std::shared_ptr<gfx::Bitmap>> many;
    for (int i = 0; i < 6; ++i) many.push_back(gfx::Bitmap::createForOverwrite(16, 16));
    many.clear();
    EXPECT_EQ(gfx::Bitmap::keptForOverwrite(), 4u);
    // Two of 36 MB each: only the newer stays.
    auto big1 = gfx::Bitmap::createForOverwrite(8192, 1100), big2 = gfx::Bitmap::createForOverwrite(8192, 1100);
    ASSERT_TRUE(big1 && big2);
    const uint8_t* newer = big2->bytes();
    big1.reset();
    big2.reset();
    EXPECT_EQ(gfx::Bitmap::keptForOverwrite(), 1u);
    auto again = gfx::Bitmap::createForOverwrite(8192, 1100);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->bytes(), newer);
    EXPECT_FALSE(gfx::Bitmap::createForOverwrite(0, 10));
    EXPECT_FALSE(gfx::Bitmap::createForOverwrite(16385, 1));
}

TEST(ImageTests, BitmapContextLayoutAndStack)
{
    gfx::BitmapContext opaque(gfx::Size{3, 2}, true, 2);
    ASSERT_TRUE(opaque.isValid());
    EXPECT_EQ(opaque.pixelWidth(), 6);
    EXPECT_EQ(opaque.pixelHeight(), 4);
    EXPECT_GE(opaque.bytesPerRow(), 24);
    EXPECT_EQ(bgra(opaque.bytes()), "0,0,0,255");  // unpainted is black
    // Red in points (1, 0)..(2, 1) lands on pixels 2..3 of rows 0..1 as bytes B, G, R, A.
    cairo_set_source_rgb(opaque.cairo(), 1, 0, 0);
    cairo_rectangle(opaque.cairo(), 1, 0, 1, 1);
    cairo_fill(opaque.cairo());
    EXPECT_EQ(bgra(opaque.bytes() + opaque.bytesPerRow() + 3 * 4), "0,0,255,255");
    EXPECT_EQ(bgra(opaque.bytes() + 4 * 4), "0,0,0,255");
    // Direct writes reach the image made afterwards, which is a copy.
    opaque.bytes()[0] = 77;
    opaque.markDirty();
    auto image = opaque.makeImage();
    opaque.bytes()[0] = 1;
    EXPECT_EQ(image->bitmap()->bytes()[0], 77);
    EXPECT_EQ(image->scale(), 2);

    gfx::BitmapContext clear(gfx::Size{1, 1}, false, 1);
    EXPECT_EQ(bgra(clear.bytes()), "0,0,0,0");
    EXPECT_FALSE(gfx::BitmapContext(gfx::Size{0, 5}, false, 1).isValid());
    EXPECT_FALSE(gfx::BitmapContext(gfx::Size{1e6, 1e6}, false, 1).isValid());

    EXPECT_EQ(gfx::BitmapContext::current(), nullptr);
    {
        gfx::CurrentContextScope a(opaque);
        {
            gfx::CurrentContextScope b(clear);
            EXPECT_EQ(gfx::BitmapContext::current(), &clear);
        }
        EXPECT_EQ(gfx::BitmapContext::current(), &opaque);
    }
    EXPECT_EQ(gfx::BitmapContext::current(), nullptr);
}

TEST(ImageTests, OrientationAndCropping)
{
    // 2 x 1 pixels: left red, right blue.
    auto image = gfx::Image::decode(makePng(2, 1, {255, 0, 0, 255, 0, 0, 255, 255}));
    ASSERT_TRUE(image);
    struct Case {
        gfx::ImageOrientation orientation;
        gfx::Size size;
        // Where red ends up in the drawn picture (pixel x, y); blue takes the other pixel.
        int redX, redY;
    };
    const Case cases[] = {
        {gfx::ImageOrientation::Up, {2, 1}, 0, 0},
        {gfx::ImageOrientation::UpMirrored, {2, 1}, 1, 0},
        {gfx::ImageOrientation::Down, {2, 1}, 1, 0},
        {gfx::ImageOrientation::DownMirrored, {2, 1}, 0, 0},
        // Turned a quarter counter-clockwise: the left pixel goes to the bottom.
        {gfx::ImageOrientation::Left, {1, 2}, 0, 1},
        {gfx::ImageOrientation::Right, {1, 2}, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.orientation));
        auto oriented = image->withScale(1, c.orientation);
        EXPECT_EQ(oriented->bitmap(), image->bitmap());
        ASSERT_EQ(oriented->size(), c.size);
        gfx::BitmapContext context(c.size, true, 1);
        oriented->drawInRect(context.cairo(), gfx::Rect(0, 0, c.size.width, c.size.height), gfx::Interpolation::None);
        const uint8_t* red = context.bytes() + c.redY * context.bytesPerRow() + c.redX * 4;
        EXPECT_EQ(bgra(red), "0,0,255,255");
    }

    auto crop = image->withScale(2, gfx::ImageOrientation::UpMirrored)->cropped(gfx::Rect(0.5, 0, 0.5, 0.5));
    ASSERT_TRUE(crop);
    EXPECT_EQ(crop->pixelWidth(), 1);
    EXPECT_EQ(crop->scale(), 2);
    EXPECT_EQ(crop->orientation(), gfx::ImageOrientation::UpMirrored);
    EXPECT_EQ(bgra(crop->bitmap()->bytes()), "255,0,0,255");
    EXPECT_FALSE(image->cropped(gfx::Rect(5, 5, 1, 1)));
}

// A picture cut to whole rows (the home background cut to the window's height) shows the source's
// own pixels rather than a copy of them, and keeps them after the source image is gone.
TEST(ImageTests, ACutOfWholeRowsSharesTheSourcesPixelsAndOutlivesIt)
{
    auto bitmap = gfx::Bitmap::create(3, 4, true);
    ASSERT_TRUE(bitmap);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 3; ++x) {
            uint8_t* p = bitmap->mutableBytes() + y * bitmap->bytesPerRow() + x * 4;
            p[0] = uint8_t(10 * y), p[1] = uint8_t(10 * x), p[2] = 7, p[3] = 255;
        }
    bitmap->markDirty();
    const uint8_t* source = bitmap->bytes();
    const int stride = bitmap->bytesPerRow();
    auto image = gfx::Image::withBitmap(std::move(bitmap), 1);
    auto rows = image->cropped(gfx::Rect(0, 1, 3, 2));
    auto corner = image->cropped(gfx::Rect(1, 1, 2, 2));
    image.reset();
    ASSERT_TRUE(rows && corner);
    EXPECT_EQ(rows->bitmap()->bytes(), source + stride);
    EXPECT_NE(corner->bitmap()->bytes(), source + stride + 4);  // not whole rows: a copy
    gfx::BitmapContext context({3, 2}, true, 1);
    rows->drawInRect(context.cairo(), gfx::Rect(0, 0, 3, 2), gfx::Interpolation::None);
    EXPECT_EQ(bgra(context.bytes() + 2 * 4), "10,20,7,255");
    EXPECT_EQ(bgra(context.bytes() + context.bytesPerRow()), "20,0,7,255");
    EXPECT_EQ(bgra(corner->bitmap()->bytes() + corner->bitmap()->bytesPerRow() + 4), "20,20,7,255");
}

}  // namespace
