// Images and bitmap contexts: the fixed pixel layout, PNG and JPEG through their libraries (with PNG files built
// by hand here, so the expected pixels come from outside the decoder), orientation, cropping, and pictures that
// must not decode.

#include "Platform/Graphics/BitmapContext.h"
#include "Platform/Graphics/Image.h"

#include <cairo.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <string>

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
    for (const auto& c : cases) EXPECT_FALSE(gfx::Image::decode(c.data)) << c.name;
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

}  // namespace
