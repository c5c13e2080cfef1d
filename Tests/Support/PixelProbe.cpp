/*
 * Reads single pixels out of cairo surfaces and bitmaps, and builds whole-picture comparisons on
 * those reads. The surface and image lookups end in pixelOfData, which checks the bounds and finds
 * the bytes; the context lookup goes through the surface one. near decides whether two pixels
 * match, and differingPixels counts those that do not. picturesMatch and matchesPng turn that
 * count into a gtest result and leave pictures behind on a mismatch. A count of -1 means a surface
 * could not be read, and both take it as a failure.
 */
#include "Tests/Support/PixelProbe.h"

#include "Platform/Graphics/Context.h"
#include "Platform/Graphics/Image.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <system_error>

namespace testing_support {

namespace {

// Cairo stores ARGB32 as a native 32-bit word, so on a little-endian machine the bytes lie blue,
// green, red, alpha.
Pixel fromBytes(const uint8_t* p) { return {p[2], p[1], p[0], p[3]}; }

Pixel pixelOfData(const uint8_t* data, int stride, int width, int height, int px, int py)
{
    // Without data or outside the picture the result is all zeros, the same as a transparent
    // pixel.
    if (!data || px < 0 || py < 0 || px >= width || py >= height) return {};
    // Rows lie `stride` bytes apart, which can be more than width * 4: with a stride of 40, pixel
    // (3, 2) starts at byte 2 * 40 + 3 * 4 = 92. The size_t casts keep the product from
    // overflowing int.
    return fromBytes(data + size_t(py) * size_t(stride) + size_t(px) * 4);
}

// ARGB32, or RGB24 as an opaque PNG loads (its alpha byte is unused and reads as 255).
bool isImageSurface(cairo_surface_t* s)
{
    if (!s || cairo_surface_get_type(s) != CAIRO_SURFACE_TYPE_IMAGE) return false;
    auto f = cairo_image_surface_get_format(s);
    return f == CAIRO_FORMAT_ARGB32 || f == CAIRO_FORMAT_RGB24;
}

std::string stripPng(const std::string& path)
{
    // "a/b.png" becomes "a/b", while a bare ".png" or an upper-case "b.PNG" stays whole.
    if (path.size() > 4 && path.compare(path.size() - 4, 4, ".png") == 0) return path.substr(0, path.size() - 4);
    return path;
}

// Writes the actual picture and a difference picture (expected faded to a quarter, differing
// pixels opaque red) next to `base`.
void writeMismatch(cairo_surface_t* actual, cairo_surface_t* expected, const std::string& base, int tolerance)
{
    cairo_surface_write_to_png(actual, (base + "_actual.png").c_str());
    if (!expected) return;
    int w = cairo_image_surface_get_width(expected), h = cairo_image_surface_get_height(expected);
    cairo_surface_t* diff = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_t* cr = cairo_create(diff);
    // White goes below the faded copy so that it stays light: an opaque black pixel ends near 191
    // grey, and the red marks stand out.
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_set_source_surface(cr, expected, 0, 0);
    cairo_paint_with_alpha(cr, 0.25);
    cairo_destroy(cr);
    // Cairo may still hold back drawing, so surfaces are flushed before their bytes are touched
    // directly.
    cairo_surface_flush(diff);
    cairo_surface_flush(actual);
    cairo_surface_flush(expected);
    uint8_t* d = cairo_image_surface_get_data(diff);
    int ds = cairo_image_surface_get_stride(diff);
    int aw = cairo_image_surface_get_width(actual), ah = cairo_image_surface_get_height(actual);
    // The walk covers the expected picture's size, so parts of a larger actual picture beyond it
    // are not shown.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            Pixel p = pixelAt(actual, x, y), q = pixelAt(expected, x, y);
            // Pixels the actual picture lacks are marked without asking near: pixelAt gives zeros
            // there, which would match a transparent expected pixel.
            bool differs = x >= aw || y >= ah || !near(p, q, tolerance);
            if (differs) {
                uint8_t* o = d + size_t(y) * size_t(ds) + size_t(x) * 4;
                o[0] = 0, o[1] = 0, o[2] = 255, o[3] = 255;
            }
        }
    // Cairo must be told that the bytes were changed behind its back before it uses the surface
    // again.
    cairo_surface_mark_dirty(diff);
    cairo_surface_write_to_png(diff, (base + "_diff.png").c_str());
    cairo_surface_destroy(diff);
}

}  // namespace

std::ostream& operator<<(std::ostream& os, const Pixel& p)
{
    return os << "(" << p.r << ", " << p.g << ", " << p.b << ", " << p.a << ")";
}

Pixel pixelOf(const gfx::Color& c)
{
    // Premultiplies, then rounds halves away from zero: red 1 at alpha 0.5 is 127.5 and becomes
    // 128, as does the alpha.
    auto ch = [&](double v) { return int(std::lround(v * c.alpha * 255)); };
    return {ch(c.red), ch(c.green), ch(c.blue), int(std::lround(c.alpha * 255))};
}

Pixel pixelAt(cairo_surface_t* surface, int px, int py)
{
    if (!isImageSurface(surface)) return {};
    cairo_surface_flush(surface);
    Pixel p = pixelOfData(cairo_image_surface_get_data(surface), cairo_image_surface_get_stride(surface),
                          cairo_image_surface_get_width(surface), cairo_image_surface_get_height(surface), px, py);
    bool inside = px >= 0 && py >= 0 && px < cairo_image_surface_get_width(surface) &&
                  py < cairo_image_surface_get_height(surface);
    // RGB24 leaves the fourth byte undefined, so alpha is set here. Only inside pixels get it; one
    // outside must stay transparent.
    if (inside && cairo_image_surface_get_format(surface) == CAIRO_FORMAT_RGB24) p.a = 255;
    return p;
}

Pixel pixelAt(const gfx::Context& context, double x, double y)
{
    double scale = context.scale() > 0 ? context.scale() : 1;  // a context on a given surface has none
    // floor rather than a plain cast, which rounds towards zero: at scale 1 a point at -0.5
    // becomes pixel -1, outside, where a cast would read pixel 0.
    return pixelAt(context.surface(), int(std::floor(x * scale)), int(std::floor(y * scale)));
}

Pixel pixelAt(const gfx::Image& image, double x, double y)
{
    const auto& bitmap = image.bitmap();
    // An image without a bitmap reads as transparent everywhere.
    if (!bitmap) return {};
    int px = int(std::floor(x * image.scale())), py = int(std::floor(y * image.scale()));
    return pixelOfData(bitmap->bytes(), bitmap->bytesPerRow(), bitmap->width(), bitmap->height(), px, py);
}

bool near(const Pixel& a, const Pixel& b, int tolerance)
{
    // The limit is inclusive and holds for each channel alone: with tolerance 2, a red of 100
    // matches 102 but not 103, however close the others are.
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance &&
           std::abs(a.a - b.a) <= tolerance;
}

::testing::AssertionResult pixelNear(const Pixel& actual, const Pixel& expected, int tolerance)
{
    if (near(actual, expected, tolerance)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "pixel " << actual << " is not within " << tolerance << " of "
                                         << expected;
}

int differingPixels(cairo_surface_t* a, cairo_surface_t* b, int tolerance)
{
    if (!isImageSurface(a) || !isImageSurface(b)) return -1;
    int w = cairo_image_surface_get_width(a), h = cairo_image_surface_get_height(a);
    // Pictures of different sizes are not compared pixel by pixel; the larger area is the count,
    // so 10x4 against 5x6 gives 40.
    if (w != cairo_image_surface_get_width(b) || h != cairo_image_surface_get_height(b))
        return std::max(w * h, cairo_image_surface_get_width(b) * cairo_image_surface_get_height(b));
    int n = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (!near(pixelAt(a, x, y), pixelAt(b, x, y), tolerance)) ++n;
    return n;
}

std::string artifactsDirectory()
{
    std::string dir;
    // A variable that is set but empty counts as unset.
    if (const char* env = std::getenv("OV_TEST_ARTIFACTS"); env && *env)
        dir = env;
    else
        dir = (std::filesystem::temp_directory_path() / "ov-test-artifacts").string();
    std::error_code ec;
    // The error_code form does not throw when the folder cannot be made; a folder that already
    // exists is no error.
    std::filesystem::create_directories(dir, ec);
    return dir;
}

::testing::AssertionResult picturesMatch(cairo_surface_t* actual, cairo_surface_t* expected, const std::string& name,
                                         int tolerance, int maxDiffering)
{
    int n = differingPixels(actual, expected, tolerance);
    // The lower bound keeps the -1 of an unreadable surface from passing as few enough
    // differences.
    if (n >= 0 && n <= maxDiffering) return ::testing::AssertionSuccess();
    std::string base = artifactsDirectory() + "/" + name;
    if (isImageSurface(actual)) {
        // The expected picture exists only in memory here, so it is saved beside the others.
        if (isImageSurface(expected)) cairo_surface_write_to_png(expected, (base + "_expected.png").c_str());
        writeMismatch(actual, isImageSurface(expected) ? expected : nullptr, base, tolerance);
    }
    return ::testing::AssertionFailure() << name << ": " << n << " pixels differ by more than " << tolerance
                                         << " (allowed " << maxDiffering << "); see " << base << "_diff.png";
}

::testing::AssertionResult matchesPng(cairo_surface_t* actual, const std::string& pngPath, int tolerance,
                                      int maxDiffering)
{
    std::string base = stripPng(pngPath);
    if (!isImageSurface(actual)) return ::testing::AssertionFailure() << "no picture to compare with " << pngPath;
    cairo_surface_t* expected = cairo_image_surface_create_from_png(pngPath.c_str());
    // On failure cairo returns an error surface rather than null, so the status is asked, and the
    // surface is still destroyed.
    if (cairo_surface_status(expected) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(expected);
        cairo_surface_write_to_png(actual, (base + "_actual.png").c_str());
        return ::testing::AssertionFailure() << "no expected picture " << pngPath << "; candidate written to " << base
                                             << "_actual.png";
    }
    // A PNG may load as RGB24 (no alpha): compare in ARGB32 either way.
    if (cairo_image_surface_get_format(expected) != CAIRO_FORMAT_ARGB32) {
        int w = cairo_image_surface_get_width(expected), h = cairo_image_surface_get_height(expected);
        cairo_surface_t* argb = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
        cairo_t* cr = cairo_create(argb);
        // Painting an RGB24 picture over the new, transparent surface gives it full alpha
        // throughout.
        cairo_set_source_surface(cr, expected, 0, 0);
        cairo_paint(cr);
        cairo_destroy(cr);
        cairo_surface_destroy(expected);
        // `expected` now owns the copy, so the one destroy at the end serves both the loaded and
        // the converted picture.
        expected = argb;
    }
    int n = differingPixels(actual, expected, tolerance);
    ::testing::AssertionResult result = ::testing::AssertionSuccess();
    if (n < 0 || n > maxDiffering) {
        writeMismatch(actual, expected, base, tolerance);
        result = ::testing::AssertionFailure() << pngPath << ": " << n << " pixels differ by more than " << tolerance
                                               << " (allowed " << maxDiffering << "); see " << base << "_diff.png";
    }
    cairo_surface_destroy(expected);
    return result;
}

}  // namespace testing_support
