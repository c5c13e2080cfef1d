// The browse grid's layout of a 10,000-item folder (1,000 folders, 9,000 videos) at a tablet's
// width: the grid layout prepared afresh (sizes and insets asked of the grid, lines filled by the
// flow layout), against the same frames computed in a plain loop from the same tile sizes.

#include "Source/browse/OVBrowseController.h"
#include "Source/browse/OVBrowseControllerGrid.h"
#include "Source/browse/OVGridLayout.h"
#include "Source/media/OVItemHolder.h"
#include "Source/media/OVItemPath.h"
#include "Source/media/OVItemPathSegment.h"
#include "Source/media/Orvane_OVItem.h"

#include "Platform/Foundation/Clock.h"
#include "Platform/UI/Application.h"
#include "Platform/UI/Window.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "bench/BenchHome.h"

namespace {

// Both benchmarks work from one screen that grid() builds on first use and keeps, so filling the
// folder, sorting it and the first layout stay outside the timed loops. The first benchmark
// invalidates and prepares the screen's real layout on each pass. The second takes its tile sizes
// and column rules from the same grid before timing, then computes only the rectangles.
constexpr int kFolders = 1000;
constexpr int kVideos = 9000;
// The window and the plain loop both use this width, so the two layouts stay comparable only while
// they share it.
constexpr double kWidth = 1024;

// Holds the window, screen and grid together so that all three outlive the benchmark that built
// them.
struct Grid {
    std::shared_ptr<ui::Window> window;
    std::shared_ptr<OVBrowseController> screen;
    std::shared_ptr<OVBrowseControllerGrid> grid;
};

Grid& grid()
{
    static Grid g = [] {
        bench_support::home();
        fnd::Clock::installManual();
        if (!ui::Application::shared()) ui::Application::setShared(std::make_shared<ui::Application>());
        Grid made;
        made.screen = OVBrowseController::controller();
        made.screen->setItemPath(OVItemPath::make({OVItemPathSegment::segmentWithItemId(std::string("f-bench"), std::string("Bench"))}));
        made.screen->setViewMode(1);
        made.grid = made.screen->gridController();
        OVItemHolder::Items items;
        for (int i = 0; i < kFolders + kVideos; ++i) {
            auto item = std::make_shared<Orvane_OVItem>();
            char name[32];
            // The five-digit padding makes text order match number order up to 09999: "Item 00999"
            // is the last folder and "Item 01000" the first video.
            std::snprintf(name, sizeof name, "Item %05d", i);
            item->setItemId(std::string(i < kFolders ? "f-" : "v-") + name);
            item->setItemClass(std::string(i < kFolders ? "FileSystemLoader:Folder" : "FileSystemLoader:VideoFile"));
            auto properties = std::make_shared<OVDictionary>();
            (*properties)["Name"] = std::string(name) + (i < kFolders ? "" : ".mp4");
            item->setProperties(properties);
            items.push_back(item);
        }
        auto holder = made.screen->itemHolder();
        holder->setResponseItems(std::move(items));
        // The items are put in and sorted before the view is asked for, so the first reload
        // already finds the full folder.
        holder->sortItems();
        made.window = std::make_shared<ui::Window>(gfx::Rect{0, 0, kWidth, 768});
        made.window->makeKeyAndVisible();
        auto view = made.grid->view();
        view->setFrame(made.window->bounds());
        made.window->addSubview(view);
        made.grid->collectionView()->reloadData();
        made.grid->collectionView()->layoutIfNeeded();
        return made;
    }();
    return g;
}

void BM_GridLayout10000(benchmark::State& state)
{
    auto& g = grid();
    auto layout = g.grid->gridLayout();
    for (auto _ : state) {
        // Without this, passes after the first could find the layout still prepared and time
        // almost nothing.
        layout->invalidateLayout();
        layout->prepareIfNeeded();
        benchmark::DoNotOptimize(layout->collectionViewContentSize());
    }
}
BENCHMARK(BM_GridLayout10000)->Unit(benchmark::kMicrosecond);

// The same frames from a plain loop: full-width search row, the folders in m columns with the
// gap s around them, then the videos in the columns that fit, lines spread over the width.
void BM_GridLayout10000_Baseline(benchmark::State& state)
{
    auto& g = grid();
    const gfx::Size video = g.grid->videoCellSize();
    const double s = OVBrowseControllerGrid::spacingForWidth(kWidth, video.width);
    const int m = OVBrowseControllerGrid::folderColumnsForWidth(kWidth);
    const double folderWidth = OVBrowseControllerGrid::folderTileWidth(kWidth, s);
    const double folderHeight = g.grid->folderCellHeight();
    // The allowance below a video tile is half the gap but at least 16: a gap of 40 adds 20, a gap
    // of 24 adds 16.
    const double videoHeight = video.height + std::max(16.0, s / 2);
    // One search row plus 10,000 items, allocated once so that the loop times arithmetic and
    // writes only.
    std::vector<gfx::Rect> frames(1 + kFolders + kVideos);
    for (auto _ : state) {
        size_t k = 0;
        double y = 0;
        frames[k++] = {0, y, kWidth, 44};
        y += 44 + s;
        // Captures k and y by reference, so the videos continue in the frame list and down the
        // page from where the folders ended.
        auto fill = [&](int count, double w, double h, int columns) {
            const double available = kWidth - 2 * s;
            for (int first = 0; first < count; first += columns) {
                const int n = std::min(columns, count - first);
                // A full line shares its spare width between tiles: 1000 available with three
                // tiles of 300 leaves gaps of 50. A short last line packs to the left with no gap,
                // and the n > 1 test avoids dividing by zero for a single column.
                const double gap = n == columns && n > 1 ? (available - n * w) / (n - 1) : 0;
                for (int i = 0; i < n; ++i) frames[k++] = {s + i * (w + gap), y, w, h};
                // Adds 10 between lines but nothing after the last one.
                y += h + (first + columns < count ? 10 : 0);
            }
        };
        fill(kFolders, folderWidth, folderHeight, m);
        y += s - 1;
        // Rounds down to whole tiles, as in (1024 - 24) / 200 = 5, and keeps at least one column
        // so that fill always advances.
        const int videoColumns = std::max(1, int((kWidth - 2 * s) / video.width));
        fill(kVideos, video.width, videoHeight, videoColumns);
        benchmark::DoNotOptimize(frames.data());
        benchmark::DoNotOptimize(y);
    }
}
BENCHMARK(BM_GridLayout10000_Baseline)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
