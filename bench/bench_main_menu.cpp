// Scrolling the main menu over the home background at 1024x768: 40 servers in the list, one step
// of 3 pt per frame, the see-through section headers laid out again with the table and the window
// rendered whole. The baseline draws the same picture with Cairo and Pango straight: the home
// background's picture cut to the pane, for each visible row its icon, name and status line and
// separator, for each visible header the picture again at the overlay's alpha under its tint and
// title, and the bar's picture, tint and title.

#include "Platform/Foundation/RunLoop.h"
#include "Platform/Graphics/Context.h"
#include "Platform/Graphics/Image.h"
#include "Platform/UI/Application.h"
#include "Platform/UI/Device.h"
#include "Platform/UI/DeviceProfile.h"
#include "Platform/UI/Renderer.h"
#include "Platform/UI/Screen.h"
#include "Platform/UI/Window.h"
#include "Source/browse/OVHomeBackgroundView.h"
#include "Source/browse/OVHomeController.h"
#include "Source/browse/OVMainMenuController.h"
#include "Source/connection/OVConnectionConfiguration.h"
#include "Source/connection/OVConnectionManager.h"
#include "Source/core/OVStyleClasses.h"
#include "Source/widgets/OVStyleKit.h"
#include "bench/BenchCairo.h"
#include "bench/BenchHome.h"
#include "bench/BenchScreens.h"
#include "Tests/Support/CairoDrawing.h"

#include <benchmark/benchmark.h>
#include <cairo.h>
#include <pango/pangocairo.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr double kWidth = 1024, kHeight = 768, kPane = 300;
constexpr int kServers = 40;
constexpr double kRow = 60, kHeader = 30, kStep = 3;

std::string serverName(int i) { return "Media Server " + std::to_string(i + 1); }

void BM_MainMenuScroll(benchmark::State& state)
{
    bench_support::Home home;
    bench_support::screensReady(bench_support::landscapeTablet());
    auto window = std::make_shared<ui::Window>(gfx::Rect{0, 0, kWidth, kHeight});
    window->makeKeyAndVisible();
    auto pane = std::make_shared<OVHomeController>();
    pane->view()->setFrame({0, 0, kPane, kHeight});
    window->addSubview(pane->view());
    auto menu = pane->mainMenu();
    OVConnectionConfigurations servers;
    for (int i = 0; i < kServers; ++i) {
        auto r = std::make_shared<OVConnectionConfiguration>();
        r->setConnectionId("bench-" + std::to_string(i));
        r->setDisplayName(serverName(i));
        r->setBonjourStatus(i % 2);
        servers.push_back(r);
    }
    menu->ovConnectionManagerHaveConnections(*OVConnectionManager::instance(), servers);
    menu->tableView()->reloadData();
    window->layoutIfNeeded();
    auto table = menu->tableView();
    const double range = table->contentSize().height - table->bounds().size.height;
    auto frame = gfx::Context::makeImage({kWidth, kHeight}, 1, true);
    double y = -table->contentInset().top;
    for (auto _ : state) {
        y += kStep;
        if (y > range) y = -table->contentInset().top;
        table->setContentOffset({0, y});
        window->layoutIfNeeded();
        ui::Renderer::renderLayerTree(*frame, *window->layer());
        bench_support::keepFrame(frame->surface());
    }
    if (const char* keep = std::getenv("OV_BENCH_KEEP")) ui::Renderer::writePng(*window, keep);
    window->setHidden(true);
}
BENCHMARK(BM_MainMenuScroll)->Unit(benchmark::kMillisecond);

// The picture under a rectangle of the pane, at an alpha, then a tint over it.
void glass(cairo_t* cr, cairo_surface_t* picture, double top, double x, double y, double w, double h, double alpha)
{
    cairo_save(cr);
    cairo_rectangle(cr, x, y, w, h);
    cairo_clip(cr);
    cairo_set_source_surface(cr, picture, 0, top);
    cairo_paint_with_alpha(cr, alpha);
    cairo_set_source_rgba(cr, 0.11, 0.11, 0.12, 0.55);
    cairo_paint(cr);
    cairo_restore(cr);
}

void BM_MainMenuScroll_Baseline(benchmark::State& state)
{
    bench_support::Home home;
    // The same picture the pane shows, cut the same way.
    auto bitmap = gfx::Bitmap::create(1024, 1400, true);
    {
        cairo_t* c = cairo_create(bitmap->cairoSurface());
        testing_support::paintGradient(c, 600, 1400, {0.1, 0.12, 0.4}, {0.3, 0.2, 0.45});
        cairo_destroy(c);
    }
    auto picture = OVHomeBackgroundView::preparedImage(gfx::Image::withBitmap(bitmap, 1), {768, 1024}, false);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(kWidth), int(kHeight));
    cairo_t* cr = cairo_create(surface);
    PangoContext* pc = pango_cairo_create_context(cr);
    cairo_surface_t* pictureSurface = picture->cairoSurface();
    cairo_surface_t* icon = OVStyleKit::imageOfIconUknownSystem()->cairoSurface();
    const double top = 64, total = kHeader + kServers * kRow + 2 * (kHeader + 52) + 2 * 52;
    const double range = total - (kHeight - top);
    double y = 0;
    for (auto _ : state) {
        y += kStep;
        if (y > range) y = 0;
        // The browse side and the pane's picture.
        cairo_set_source_rgb(cr, 0.9, 0.9, 0.9);
        cairo_paint(cr);
        cairo_save(cr);
        cairo_rectangle(cr, 0, 0, kPane, kHeight);
        cairo_clip(cr);
        cairo_set_source_surface(cr, pictureSurface, 0, -100);
        cairo_paint(cr);
        cairo_restore(cr);
        // The rows in view, each with its icon, two lines and a separator.
        for (int i = 0; i < kServers; ++i) {
            const double rowTop = top + kHeader + i * kRow - y;
            if (rowTop + kRow < top || rowTop > kHeight) continue;
            cairo_save(cr);
            cairo_rectangle(cr, 0, top, kPane, kHeight - top);
            cairo_clip(cr);
            cairo_set_source_surface(cr, icon, 2, rowTop);
            cairo_paint(cr);
            bench_support::ellipsizedText(cr, pc, serverName(i), "DejaVu Sans 16px", 64, rowTop + 11, kPane - 76, 0.95);
            bench_support::ellipsizedText(cr, pc, i % 2 ? "Available on local network" : "Possibly available remotely", "DejaVu Sans 13px", 64,
                 rowTop + 32, kPane - 76, 0.65);
            cairo_set_source_rgb(cr, 0.3, 0.3, 0.35);
            cairo_rectangle(cr, 15, rowTop + kRow - 0.5, kPane - 15, 0.5);
            cairo_fill(cr);
            cairo_restore(cr);
        }
        // The header pinned at the top: the picture at the overlay's alpha under the tint.
        glass(cr, pictureSurface, -100, 0, top, kPane, kHeader, 0.6);
        bench_support::ellipsizedText(cr, pc, "Servers", "DejaVu Sans 15px", 15, top + 7, kPane - 30, 0.95);
        // The bar: the picture at full strength under the tint, and the title.
        glass(cr, pictureSurface, -100, 0, 0, kPane, top, 1.0);
        bench_support::ellipsizedText(cr, pc, "Vesparo HD", "DejaVu Sans Bold 20px", 90, 30, 200, 1);
        bench_support::keepFrame(surface);
    }
    g_object_unref(pc);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
}
BENCHMARK(BM_MainMenuScroll_Baseline)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
