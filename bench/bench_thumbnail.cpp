// The browse cells' thumbnail run for 100 snapshots (1920 × 1080 JPEGs at quality 95, as the
// server sends them to a tablet): decode to the cell's size, scale to cover the list row's
// 96 × 54 pt at scale 2, encode the cache's JPEG at 0.95, and round the corners (3 pt). The
// baseline does the same steps straight with libjpeg-turbo and Cairo: the library's DCT scaling
// to the smallest size at or above the cell's pixels, then Cairo's scaling for the rest.

#include "Platform/Graphics/Image.h"
#include "Platform/Graphics/ImageReducedDecode.h"
#include "Source/browse/OVItemCellDetailLoader.h"
#include "Tests/Support/CairoDrawing.h"

#include <benchmark/benchmark.h>
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <jpeglib.h>
#include <vector>

namespace {

// Two benchmarks run over one shared set of inputs, one through the project's own decoder and cell
// renderer, the other through plain libjpeg and Cairo calls. Each fetches the snapshots before its
// timed loop, so drawing and encoding them is not measured. One iteration handles the whole set,
// and both report the JPEG bytes produced per iteration, which shows whether the two encoders did
// comparable work.
constexpr int kSnapshots = 100;
constexpr int kSnapshotWidth = 1920, kSnapshotHeight = 1080;
constexpr gfx::Size kThumbnail{96, 54};
constexpr double kScale = 2;
constexpr double kRadius = 3;

// Snapshots that differ from one another: gradients with a moving disc.
const std::vector<fnd::Data>& snapshots()
{
    // Built once, on the first call, and handed to later callers by reference.
    static const std::vector<fnd::Data> made = [] {
        std::vector<fnd::Data> out;
        for (int i = 0; i < kSnapshots; ++i) {
            auto bitmap = gfx::Bitmap::create(kSnapshotWidth, kSnapshotHeight, true);
            cairo_t* cr = cairo_create(bitmap->cairoSurface());
            // The colour pair repeats every 35 snapshots (7 × 5); the disc's position keeps those
            // apart.
            testing_support::paintGradient(cr, kSnapshotWidth, kSnapshotHeight, {(i % 7) / 7.0, 0.2, 0.5},
                                           {0.9, (i % 5) / 5.0, 0.1});
            cairo_set_source_rgb(cr, 1, 1, 1);
            // The centre moves from x = 100 to 1783, so at either end part of the disc falls
            // outside the picture.
            cairo_arc(cr, 100 + i * 17, 540, 200, 0, 2 * M_PI);
            cairo_fill(cr);
            cairo_destroy(cr);
            cairo_surface_flush(bitmap->cairoSurface());
            auto jpeg = gfx::Image::withBitmap(bitmap)->jpegData(0.95);
            // A failed encode leaves an empty entry, so the set keeps its count and the failure
            // surfaces when the entry is decoded.
            out.push_back(jpeg ? *jpeg : fnd::Data{});
        }
        return out;
    }();
    return made;
}

void BM_ThumbnailRun(benchmark::State& state)
{
    const auto& inputs = snapshots();
    size_t bytes = 0;
    for (auto _ : state) {
        for (const auto& data : inputs) {
            // The least size is in pixels: 96 × 54 pt at scale 2 asks for 192 × 108.
            auto snapshot = gfx::decodeImageAtLeast(
                data, kScale, gfx::Size{kThumbnail.width * kScale, kThumbnail.height * kScale});
            std::optional<std::vector<uint8_t>> jpeg;
            auto thumbnail = OVItemCellDetailLoader::renderThumbnail(snapshot, kThumbnail, kScale, kRadius, &jpeg);
            if (!thumbnail || !jpeg) {
                state.SkipWithError("no thumbnail");
                return;
            }
            bytes += jpeg->size();
            benchmark::DoNotOptimize(thumbnail);
        }
    }
    // Bytes add up over all iterations, so dividing gives the size of one run over the set.
    state.counters["jpeg_bytes"] = double(bytes) / double(std::max<int64_t>(1, state.iterations()));
}
BENCHMARK(BM_ThumbnailRun)->Unit(benchmark::kMillisecond);

struct ErrorJump {
    // Must stay the first member: libjpeg hands back a pointer to this part, and onError casts it
    // to the whole struct.
    jpeg_error_mgr pub;
    jmp_buf jump;
};
// libjpeg requires that error_exit does not return, and its default ends the process; jumping back
// turns the error into a failed call instead.
void onError(j_common_ptr info) { longjmp(reinterpret_cast<ErrorJump*>(info->err)->jump, 1); }

// Decoded by DCT scaling to the smallest k/8 of the picture covering minWidth × minHeight.
cairo_surface_t* decodeStraight(const fnd::Data& data, unsigned minWidth, unsigned minHeight)
{
    jpeg_decompress_struct cinfo;
    ErrorJump err;
    cinfo.err = jpeg_std_error(&err.pub);
    // Set after jpeg_std_error, which fills in every handler and would overwrite this one.
    err.pub.error_exit = onError;
    cairo_surface_t* surface = nullptr;
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        if (surface) cairo_surface_destroy(surface);
        return nullptr;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, data.data(), static_cast<unsigned long>(data.size()));
    jpeg_read_header(&cinfo, TRUE);
    // Set after the header is read, since reading it chooses a default colour space. This byte
    // order is that of Cairo's 32-bit pixels on a little-endian machine.
    cinfo.out_color_space = JCS_EXT_BGRA;
    // For 1920 × 1080 and a least size of 192 × 108, k = 1 already gives 240 × 135 and the loop
    // stops. A picture too small at every step is left at k = 8, its full size.
    for (unsigned k = 1; k <= 8; ++k) {
        cinfo.scale_num = k;
        cinfo.scale_denom = 8;
        jpeg_calc_output_dimensions(&cinfo);
        if (cinfo.output_width >= minWidth && cinfo.output_height >= minHeight) break;
    }
    jpeg_start_decompress(&cinfo);
    surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, int(cinfo.output_width), int(cinfo.output_height));
    uint8_t* pixels = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    while (cinfo.output_scanline < cinfo.output_height) {
        // Rows are decoded straight into the surface, stepping by Cairo's stride, which may exceed
        // the row's pixels.
        JSAMPROW row = pixels + size_t(cinfo.output_scanline) * size_t(stride);
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    // The pixels were written behind Cairo's back, so it must be told before it draws from them.
    cairo_surface_mark_dirty(surface);
    return surface;
}

std::vector<uint8_t> encodeStraight(cairo_surface_t* surface, int quality)
{
    jpeg_compress_struct cinfo;
    ErrorJump err;
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = onError;
    unsigned char* out = nullptr;
    unsigned long size = 0;
    std::vector<uint8_t> result;
    if (setjmp(err.jump)) {
        jpeg_destroy_compress(&cinfo);
        free(out);
        return {};
    }
    jpeg_create_compress(&cinfo);
    // With a null buffer libjpeg allocates one itself and grows it as needed; freeing it is left
    // to the caller.
    jpeg_mem_dest(&cinfo, &out, &size);
    cinfo.image_width = JDIMENSION(cairo_image_surface_get_width(surface));
    cinfo.image_height = JDIMENSION(cairo_image_surface_get_height(surface));
    cinfo.input_components = 4;
    cinfo.in_color_space = JCS_EXT_BGRX;
    // Needs the input colour space already set, as the JPEG's own is chosen from it.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    const uint8_t* pixels = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<uint8_t*>(pixels) + size_t(cinfo.next_scanline) * size_t(stride);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    // Copied only after finishing, which flushes the last bytes and sets the final pointer and
    // size.
    result.assign(out, out + size);
    free(out);
    return result;
}

void BM_ThumbnailRun_Baseline(benchmark::State& state)
{
    const auto& inputs = snapshots();
    const int w = int(kThumbnail.width * kScale), h = int(kThumbnail.height * kScale);
    size_t bytes = 0;
    for (auto _ : state) {
        for (const auto& data : inputs) {
            cairo_surface_t* source = decodeStraight(data, unsigned(w), unsigned(h));
            if (!source) {
                state.SkipWithError("undecodable");
                return;
            }
            // Scale to cover, centred.
            cairo_surface_t* scaled = testing_support::scaledToFill(source, CAIRO_FORMAT_RGB24, w, h);
            // Encoded before the rounding, so the JPEG holds square corners; JPEG has no alpha to
            // keep them transparent.
            bytes += encodeStraight(scaled, 95).size();
            // Round the corners.
            cairo_surface_t* rounded = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
            cairo_t* cr = cairo_create(rounded);
            const double r = kRadius * kScale;
            cairo_new_path(cr);
            // The radius is 6 pixels here. Each arc is joined to the one before by a straight
            // line, so four arcs and the close make the whole outline.
            cairo_arc(cr, w - r, r, r, -M_PI / 2, 0);
            cairo_arc(cr, w - r, h - r, r, 0, M_PI / 2);
            cairo_arc(cr, r, h - r, r, M_PI / 2, M_PI);
            cairo_arc(cr, r, r, r, M_PI, 3 * M_PI / 2);
            cairo_close_path(cr);
            // Pixels outside the clip keep the new surface's transparent black.
            cairo_clip(cr);
            cairo_set_source_surface(cr, scaled, 0, 0);
            cairo_paint(cr);
            cairo_destroy(cr);
            cairo_surface_flush(rounded);
            benchmark::DoNotOptimize(rounded);
            cairo_surface_destroy(rounded);
            cairo_surface_destroy(scaled);
            cairo_surface_destroy(source);
        }
    }
    state.counters["jpeg_bytes"] = double(bytes) / double(std::max<int64_t>(1, state.iterations()));
}
BENCHMARK(BM_ThumbnailRun_Baseline)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
