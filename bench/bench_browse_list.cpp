// Scrolling the browse list of a 10,000-item folder (1,000 folders, 9,000 videos) on a phone, one
// screen per frame: the folder screen's table in a window, the rows' details and thumbnails already
// at hand (as after a first pass), each frame laid out and rendered. The baseline is a bare
// ui::TableView in the same window with the same rows: heights, a picture and two texts per video
// row (the same thumbnail images and the same name and information texts, made beforehand), the
// folder icon and name per folder row.

#include "Platform/Foundation/Clock.h"
#include "Platform/Graphics/Context.h"
#include "Platform/Graphics/Image.h"
#include "Platform/UI/Application.h"
#include "Platform/UI/ImageView.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/Renderer.h"
#include "Platform/UI/ScrollView.h"
#include "Platform/UI/TableCell.h"
#include "Platform/UI/TableView.h"
#include "Platform/UI/Window.h"
#include "Source/browse/OVBrowseCellStyles.h"
#include "Source/browse/OVBrowseController.h"
#include "Source/browse/OVBrowseControllerList.h"
#include "Source/browse/OVItemCellDetailLoader.h"
#include "Source/browse/OVVideoItemTableViewCell.h"
#include "Source/core/OVStyleClasses.h"
#include "Source/media/OVItemHolder.h"
#include "Source/media/OVItemPath.h"
#include "Source/media/OVItemPathSegment.h"
#include "Source/media/OVMediaInfo.h"
#include "Source/media/OVPropertyKeys.h"
#include "Source/media/Orvane_OVItem.h"
#include "Source/ui-framework/OVTableView.h"
#include "Source/widgets/OVStyleKit.h"
#include "bench/BenchCairo.h"
#include "bench/BenchHome.h"
#include "bench/BenchScreens.h"
#include "bench/BenchMain.h"

#include <benchmark/benchmark.h>
#include <cairo.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kFolders = 1000;
constexpr int kVideos = 9000;
constexpr double kWidth = 320, kHeight = 568;
constexpr int kFramesPerPass = 120;  // screens scrolled per pass, each pass going on where the last ended
constexpr double kFolderRow = 60, kVideoRow = 72;

std::string nameOf(int i)
{
    char name[32];
    std::snprintf(name, sizeof name, i < kFolders ? "Folder %05d" : "Video %05d.mp4", i);
    return name;
}

// The row's thumbnail size, as the stylesheet gives it.
gfx::Size thumbnailSize()
{
    static const gfx::Size size = [] {
        auto probe = std::make_shared<OVVideoItemTableViewCell>();
        ovStyleCellIfNeeded(*probe);
        return probe->thumbnailSize();
    }();
    return size;
}

// Eight thumbnails in turn, of distinct colours, made at the row's size as the detail loader
// makes them (frames are rendered at scale 1, so neither side scales a picture).
const std::vector<std::shared_ptr<const gfx::Image>>& thumbnails()
{
    static const auto made = [] {
        std::vector<std::shared_ptr<const gfx::Image>> out;
        for (int i = 0; i < 8; ++i) {
            auto bitmap = gfx::Bitmap::create(int(thumbnailSize().width), int(thumbnailSize().height), true);
            cairo_t* cr = cairo_create(bitmap->cairoSurface());
            cairo_set_source_rgb(cr, 0.2 + 0.1 * i, 0.3, 0.9 - 0.1 * i);
            cairo_paint(cr);
            cairo_destroy(cr);
            cairo_surface_mark_dirty(bitmap->cairoSurface());
            out.push_back(gfx::Image::withBitmap(bitmap, 1));
        }
        return out;
    }();
    return made;
}

void setUp()
{
    static bool done = [] {
        bench_support::home();
        // The stylesheet comes from the bundle, read the first time something is styled.
        setenv("VESPARO_BUNDLE", OV_SOURCE_DIR "/Resources", 1);
        fnd::Clock::installManual();
        bench_support::screensReady();
        return true;
    }();
    (void)done;
}

gfx::Context& frameImage()
{
    static auto frame = gfx::Context::makeImage({kWidth, kHeight}, 1, true);
    return *frame;
}

void render(ui::Window& window)
{
    auto& frame = frameImage();
    ui::Renderer::renderLayerTree(frame, *window.layer());
    bench_support::keepFrame(frame.surface());
}

// Each pass: one screen further each frame, laid out and rendered, from the first folder (below
// the 44-point search row; `top` is the offset that shows the table's first row) to the end of the
// list and round again. The last frame is kept as PNG at the path the variable names, if set.
void scrollFrames(benchmark::State& state, ui::Window& window, ui::ScrollView& table, double top, const char* keepVariable)
{
    const double step = table.bounds().size.height;
    const double first = top + 44, last = top + table.contentSize().height - step;
    double at = -1;
    for (auto _ : state) {
        for (int f = 0; f < kFramesPerPass; ++f) {
            at = at < 0 || at + step > last ? first : at + step;
            table.setContentOffset({0, at});
            window.layoutIfNeeded();
            render(window);
        }
    }
    state.SetItemsProcessed(state.iterations() * kFramesPerPass);
    if (const char* keep = std::getenv(keepVariable)) ui::Renderer::writePng(window, keep);
    window.setHidden(true);
}

void BM_BrowseListScroll(benchmark::State& state)
{
    setUp();
    auto screen = OVBrowseController::controller();
    screen->setItemPath(OVItemPath::make({OVItemPathSegment::segmentWithItemId(std::string("f-bench"), std::string("Bench"))}));
    screen->setViewMode(0);
    OVItemHolder::Items items;
    for (int i = 0; i < kFolders + kVideos; ++i) {
        auto item = std::make_shared<Orvane_OVItem>();
        const bool folder = i < kFolders;
        item->setItemId(std::string(folder ? "f-" : "v-") + std::to_string(i));
        item->setItemClass(std::string(folder ? "FileSystemLoader:Folder" : "FileSystemLoader:VideoFile"));
        auto properties = std::make_shared<OVDictionary>();
        (*properties)[kOVPropertyName] = nameOf(i);
        if (!folder) (*properties)[kOVPropertySize] = int64_t(1 << 20);
        item->setProperties(properties);
        if (!folder) {
            // The details and the row's thumbnail as a first pass over the folder leaves them.
            auto info = std::make_shared<OVMediaInfo>();
            auto infoProperties = std::make_shared<OVDictionary>();
            (*infoProperties)[kOVPropertyDuration] = 10.0;
            (*infoProperties)[kOVPropertySnapshotHash] = "hash-" + std::to_string(i);
            info->setProperties(infoProperties);
            item->setMediaInfo(info);
            item->transientProperties()[kOVPropertyScaledDownSnapshotForList] =
                OVValue::object(std::make_shared<OVItemCellThumbnail>(thumbnails()[size_t(i) % 8]));
        }
        items.push_back(item);
    }
    auto holder = screen->itemHolder();
    holder->setResponseItems(std::move(items));
    holder->sortItems();
    auto window = std::make_shared<ui::Window>(gfx::Rect{0, 0, kWidth, kHeight});
    window->makeKeyAndVisible();
    auto view = screen->view();
    view->setFrame(window->bounds());
    window->addSubview(view);
    auto table = screen->tableView();
    table->reloadData();
    window->layoutIfNeeded();
    scrollFrames(state, *window, *table, -table->contentInset().top, "OV_BENCH_KEEP");
}
BENCHMARK(BM_BrowseListScroll)->Unit(benchmark::kMillisecond);

// A bare table with the same rows: the search row's 44 points, then folders and videos.
class Row : public ui::TableCell {
public:
    explicit Row(std::string id) : ui::TableCell(Style::Default, std::move(id))
    {
        for (auto v : std::initializer_list<std::shared_ptr<ui::View>>{picture, name, info}) contentView()->addSubview(v);
        name->setFont(gfx::Font::systemFont(15));
        info->setFont(gfx::Font::systemFont(11));
        setBackgroundColor(gfx::Color(0.11, 0.11, 0.12));
    }
    void layoutSubviews() override
    {
        ui::TableCell::layoutSubviews();
        const double h = bounds().size.height;
        if (info->text().empty()) {
            picture->setFrame({12, 4, 68, h - 8});
            name->setFrame({90, 0, bounds().size.width - 102, h});
        } else {
            const gfx::Size t = thumbnailSize();
            picture->setFrame({8, (h - t.height) / 2, t.width, t.height});
            const double x = 16 + t.width;
            name->setFrame({x, 15, bounds().size.width - x - 12, 18});
            info->setFrame({x, 40, bounds().size.width - x - 12, 14});
        }
    }
    std::shared_ptr<ui::ImageView> picture = std::make_shared<ui::ImageView>(nullptr);
    std::shared_ptr<ui::Label> name = std::make_shared<ui::Label>(gfx::Rect{});
    std::shared_ptr<ui::Label> info = std::make_shared<ui::Label>(gfx::Rect{});
};

struct BareRows : ui::TableViewDataSource, ui::TableViewDelegate {
    std::vector<std::string> names, infos;
    std::shared_ptr<const gfx::Image> folderIcon = OVStyleKit::imageOfIconFolderSettings();

    int64_t numberOfSections(ui::TableView&) override { return 2; }
    int64_t numberOfRows(ui::TableView&, int64_t section) override { return section == 0 ? 1 : int64_t(names.size()); }
    std::shared_ptr<ui::TableCell> cellForRow(ui::TableView& t, const ui::IndexPath& ip) override
    {
        auto cell = std::static_pointer_cast<Row>(t.dequeueReusableCell("row", ip));
        if (ip.section == 0) {
            cell->name->setText("Search this folder");
            cell->info->setText("");
            cell->picture->setImage(nullptr);
            return cell;
        }
        const auto i = size_t(ip.row);
        cell->name->setText(names[i]);
        cell->info->setText(infos[i]);
        cell->picture->setImage(i < size_t(kFolders) ? folderIcon : thumbnails()[i % 8]);
        cell->setNeedsLayout();
        return cell;
    }
    std::optional<double> heightForRow(ui::TableView&, const ui::IndexPath& ip) override
    {
        return ip.section == 0 ? 44 : ip.row < kFolders ? kFolderRow : kVideoRow;
    }
};

void BM_BrowseListScroll_Baseline(benchmark::State& state)
{
    setUp();
    auto rows = std::make_shared<BareRows>();
    for (int i = 0; i < kFolders + kVideos; ++i) {
        rows->names.push_back(nameOf(i));
        rows->infos.push_back(i < kFolders ? "" : "00:10, 1 MB");
    }
    auto window = std::make_shared<ui::Window>(gfx::Rect{0, 0, kWidth, kHeight});
    window->makeKeyAndVisible();
    auto table = std::make_shared<ui::TableView>(window->bounds());
    table->setBackgroundColor(gfx::Color(0.11, 0.11, 0.12));
    table->registerCell("row", [](const std::string& id) { return std::make_shared<Row>(id); });
    table->setDataSource(rows);
    table->setDelegate(rows);
    window->addSubview(table);
    table->reloadData();
    window->layoutIfNeeded();
    scrollFrames(state, *window, *table, 0, "OV_BENCH_KEEP_BASELINE");
}
BENCHMARK(BM_BrowseListScroll_Baseline)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    if (!bench_support::runBenchmarks(argc, argv)) return 1;
    // The screens' shared managers stay alive to the end; leaving without running the static
    // destructors spares their teardown order (the program ends its run loop before that).
    bench_support::exitWithoutStaticDestructors();
}
