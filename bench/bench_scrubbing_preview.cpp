// Handling one scrubbing preview as it comes during a drag on a tablet: the payload read, the
// acknowledgement made and handed to the (unconnected) session client, the picture's header checked,
// a 700 × 394 JPEG decoded at scale 2, and the corner view sized and placed in the overlay. The baseline
// decodes the same bytes straight with libjpeg-turbo into a pixel buffer of the same layout. Goal: within
// 1.3x of the baseline.

#include "Source/player/OVScrubbingPreview.h"

#include "Platform/Graphics/Image.h"
#include "Platform/UI/ImageView.h"
#include "Platform/UI/View.h"
#include "Source/connection/OVTethraMessage.h"
#include "Source/media/Orvane_OVItem.h"
#include "Source/playback/OVPlayerItem.h"
#include "Source/ui-framework/OVViewController.h"
#include "Tests/Support/CairoDrawing.h"

#include <benchmark/benchmark.h>
#include <cairo.h>

#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <jpeglib.h>
#include <vector>

namespace {

constexpr int kWidth = 700, kHeight = 394;

// A picture with detail: a gradient with a disc and stripes, at quality 85.
const fnd::Data& picture()
{
    static const fnd::Data made = [] {
        auto bitmap = gfx::Bitmap::create(kWidth, kHeight, true);
        cairo_t* cr = cairo_create(bitmap->cairoSurface());
        testing_support::paintGradient(cr, kWidth, kHeight, {0.1, 0.3, 0.6}, {0.9, 0.6, 0.1});
        cairo_set_source_rgb(cr, 1, 1, 1);
        for (int x = 0; x < kWidth; x += 23) {
            cairo_rectangle(cr, x, 0, 5, kHeight);
        }
        cairo_fill(cr);
        cairo_set_source_rgb(cr, 0.8, 0.1, 0.2);
        cairo_arc(cr, 350, 197, 150, 0, 2 * M_PI);
        cairo_fill(cr);
        cairo_destroy(cr);
        cairo_surface_flush(bitmap->cairoSurface());
        return *gfx::Image::withBitmap(bitmap)->jpegData(0.85);
    }();
    return made;
}

// The overlay's root view, of a smaller player, with the scrubber and its knob at the bottom.
class Overlay : public OVViewController {
public:
    const char* className() const override { return "OVVideoOverlayController"; }
    void loadView() override { setView(std::make_shared<ui::View>(gfx::Rect{0, 0, 800, 600})); }
};
class Scrubber : public ui::View {
public:
    using ui::View::View;
    const char* className() const override { return "OVScrubber"; }
};

void BM_ScrubbingPreviewShow(benchmark::State& state)
{
    auto overlay = std::make_shared<Overlay>();
    auto scrubber = std::make_shared<Scrubber>(gfx::Rect{20, 560, 500, 30});
    overlay->view()->addSubview(scrubber);
    auto knob = std::make_shared<ui::View>(gfx::Rect{0, 0, 30, 30});
    scrubber->addSubview(knob);
    auto item = std::make_shared<Orvane_OVItem>();
    item->setItemId("v-0123456789abcdef");
    auto playerItem = std::make_shared<OVPlayerItem>();
    playerItem->setItem(item);
    playerItem->setItemType(OVPlayerItem::kItemTypeDirectStream);

    auto preview = std::make_shared<OVScrubbingPreview>();
    preview->itemDidScrubTo(playerItem, 42.f, knob, {0, 75});
    auto message = std::make_shared<OVTethraMessage>(std::string(kOVScrubbingPreviewNamespace),
                                                     std::string(R"({"type":"SCRUBBING_PREVIEW","timestamp":42.0,"scale":2})"));
    message->setAttachments({{"imageData", picture()}});
    for (auto _ : state) {
        preview->processMessage(message);
        benchmark::DoNotOptimize(preview->imageView()->image());
    }
    auto view = preview->imageView();
    if (!view || view->frame().size != gfx::Size{350, 197} || view->superview() != overlay->view())
        state.SkipWithError("the picture was not shown at 350 x 197 points in the overlay");
}
BENCHMARK(BM_ScrubbingPreviewShow)->Unit(benchmark::kMicrosecond);

struct ErrorJump {
    jpeg_error_mgr pub;
    jmp_buf jump;
};
void onError(j_common_ptr info) { longjmp(reinterpret_cast<ErrorJump*>(info->err)->jump, 1); }

bool decodeStraight(const fnd::Data& data, std::vector<uint8_t>& pixels)
{
    jpeg_decompress_struct cinfo;
    ErrorJump err;
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = onError;
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, data.data(), static_cast<unsigned long>(data.size()));
    jpeg_read_header(&cinfo, TRUE);
    cinfo.out_color_space = JCS_EXT_BGRA;
    jpeg_start_decompress(&cinfo);
    const size_t stride = size_t(cinfo.output_width) * 4;
    pixels.resize(stride * cinfo.output_height);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = pixels.data() + size_t(cinfo.output_scanline) * stride;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return true;
}

void BM_ScrubbingPreviewShow_Baseline(benchmark::State& state)
{
    const fnd::Data& data = picture();
    for (auto _ : state) {
        // A fresh buffer each time, as the client allocates a fresh picture.
        std::vector<uint8_t> pixels;
        if (!decodeStraight(data, pixels)) {
            state.SkipWithError("undecodable");
            return;
        }
        benchmark::DoNotOptimize(pixels.data());
    }
}
BENCHMARK(BM_ScrubbingPreviewShow_Baseline)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
