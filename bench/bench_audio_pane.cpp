// The audio pane appearing for an item with 16 audio streams in a 320 x 568 window: its settings
// fetched, its rows built (titles from the streams' languages and channel layouts, the chosen one
// marked, the options shown or hidden), the table reloaded and the visible cells laid out, then
// the pane leaving again. The baseline lays out the same texts as plain table cells of the
// platform table, from a list made beforehand, without the pane's model.

#include "Platform/Foundation/RunLoop.h"
#include "Platform/UI/Application.h"
#include "Platform/UI/Device.h"
#include "Platform/UI/DeviceProfile.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/Screen.h"
#include "Platform/UI/TableCell.h"
#include "Platform/UI/TableView.h"
#include "Platform/UI/Window.h"
#include "Source/core/OVStyleClasses.h"
#include "Source/media/OVItemStreamSettings.h"
#include "Source/media/OVMediaInfo.h"
#include "Source/media/OVMediaInfoStream.h"
#include "Source/media/OVPropertyKeys.h"
#include "Source/media/Orvane_OVItem.h"
#include "Source/player/OVAudioSettingsController.h"
#include "Source/ui-framework/OVSimpleViewControllerTransition.h"
#include "bench/BenchHome.h"
#include "bench/BenchScreens.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kStreams = 16;
const gfx::Rect kWindow{0, 0, 320, 568};
const char* const kLanguages[] = {"English", "German", "French", "Spanish", "Italian", "Japanese", "Polish", "Czech"};
// Five counts against eight languages, so the pairs repeat only after 40 streams and all 16
// differ: streams 1 and 9 are both English, with 2 and 1 channels.
const int64_t kChannels[] = {2, 6, 8, 1, 3};

// Builds a new item on each call, with streams named "1" to "16".
std::shared_ptr<Orvane_OVItem> itemWithStreams()
{
    auto item = std::make_shared<Orvane_OVItem>();
    item->setItemId(std::string("bench-audio"));
    auto info = std::make_shared<OVMediaInfo>();
    info->setProperties(std::make_shared<OVDictionary>());
    std::vector<std::shared_ptr<OVMediaInfoStream>> streams;
    for (int i = 0; i < kStreams; ++i) {
        auto s = std::make_shared<OVMediaInfoStream>();
        s->setName(std::to_string(i + 1));
        // The same type number that the baseline passes to streamsOfType().
        s->setType(2);
        s->setProperties(std::make_shared<OVDictionary>(OVDictionary{
            {kOVPropertyMimeType, OVValue("audio/mpeg")},
            {kOVPropertyLanguageName, OVValue(kLanguages[i % 8])},
            {kOVPropertyChannels, OVValue(kChannels[i % 5])}}));
        s->setMediaInfo(info);
        streams.push_back(s);
    }
    info->setStreams(streams);
    item->setMediaInfo(info);
    // Chooses the stream made at i = 2, French with 8 channels; the baseline puts its checkmark on
    // row 2 to match.
    OVItemStreamSettings::streamSettingsForItem(item)->setAudioStreamName(std::string("3"));
    return item;
}

std::shared_ptr<ui::Window> makeWindow()
{
    // OV_SOURCE_DIR has to be a string literal, since the compiler joins it to "/Resources". The
    // last argument replaces any value already in the environment.
    setenv("VESPARO_BUNDLE", OV_SOURCE_DIR "/Resources", 1);
    // Both benchmarks run in one process, so device and screen state are reset for each run.
    bench_support::screensReady(ui::DeviceProfile::phone());
    auto window = std::make_shared<ui::Window>(kWindow);
    window->makeKeyAndVisible();
    return window;
}

// The library may call this several times to settle the iteration count; everything outside the
// loop is set-up it does not time.
void BM_AudioPaneReload(benchmark::State& state)
{
    // A home of this run's own, not the shared home(). Declared first, so its folder is removed
    // after the pane and window are released.
    bench_support::Home home;
    auto window = makeWindow();
    auto item = itemWithStreams();
    auto pane = OVViewController::controllerFromNib<OVAudioSettingsController>();
    pane->setItem(item);
    pane->view()->setFrame(kWindow);
    window->addSubview(pane->view());
    auto transition = std::make_shared<OVSimpleViewControllerTransition>();
    for (auto _ : state) {
        // The appearance calls are made by hand in begin and end pairs, and each pass ends with
        // the pane gone, so the next one starts from the same state.
        pane->willBeginAppearanceTransition(transition);
        pane->didEndAppearanceTransition(transition);
        // Layout is forced between appearing and leaving, so that its cost falls inside the timed
        // pass.
        window->layoutIfNeeded();
        benchmark::DoNotOptimize(pane->tableView()->visibleCells().size());
        pane->willBeginDisappearanceTransition(transition);
        pane->didEndDisappearanceTransition(transition);
    }
    // Every run makes its own window; this one must not stay visible into the next.
    window->setHidden(true);
}
BENCHMARK(BM_AudioPaneReload)->Unit(benchmark::kMicrosecond);

// The same two sections of texts as plain cells with a title and a value.
struct PlainRows : ui::TableViewDataSource, ui::TableViewDelegate {
    // Indexed by section, then row. Both counts come from here, so a change needs reloadData()
    // before the next layout.
    std::vector<std::vector<std::string>> titles;
    int64_t numberOfSections(ui::TableView&) override { return int64_t(titles.size()); }
    int64_t numberOfRows(ui::TableView&, int64_t section) override { return int64_t(titles[size_t(section)].size()); }
    std::optional<std::string> titleForHeader(ui::TableView&, int64_t section) override
    {
        // Any section but the first is "Options", which fits the two sections filled in below.
        return section == 0 ? "Language" : "Options";
    }
    std::shared_ptr<ui::TableCell> cellForRow(ui::TableView& t, const ui::IndexPath& ip) override
    {
        // The identifier must be the one given to registerCell().
        auto cell = t.dequeueReusableCell("row", ip);
        cell->textLabel()->setText(titles[size_t(ip.section)][size_t(ip.row)]);
        // Set on both branches because a reused cell keeps its old accessory; otherwise the
        // checkmark would turn up on other rows.
        cell->setAccessoryType(ip.section == 0 && ip.row == 2 ? ui::TableCell::AccessoryType::Checkmark
                                                              : ui::TableCell::AccessoryType::None);
        return cell;
    }
};

// Times just the reload and layout of a plain table; the texts are ready before the loop.
void BM_AudioPaneReload_Baseline(benchmark::State& state)
{
    bench_support::Home home;
    auto window = makeWindow();
    auto rows = std::make_shared<PlainRows>();
    std::vector<std::string> streams;
    // Titles come from the pane's own streamTitle(), so both sides show the same stream texts.
    // Each pass builds a whole new item, which is affordable only outside the timing.
    for (int i = 0; i < kStreams; ++i)
        streams.push_back(OVAudioSettingsController::streamTitle(*itemWithStreams()->mediaInfo()->streamsOfType(2)[size_t(i)]));
    streams.push_back("Disable Audio");
    // 17 rows, the 16 streams and the entry that turns audio off, then 4 option rows.
    rows->titles = {streams, {"Audio Sync", "Volume Boost", "Enable Surround Sound", "Preferred Languages"}};
    auto table = std::make_shared<ui::TableView>(kWindow, ui::TableView::Style::Grouped);
    table->registerCell("row", [](const std::string& id) {
        return std::make_shared<ui::TableCell>(ui::TableCell::Style::Value1, id);
    });
    table->setDataSource(rows);
    table->setDelegate(rows);
    window->addSubview(table);
    for (auto _ : state) {
        // Without a reload in each pass, the layout after it would find nothing changed to
        // measure.
        table->reloadData();
        window->layoutIfNeeded();
        benchmark::DoNotOptimize(table->visibleCells().size());
    }
    window->setHidden(true);
}
BENCHMARK(BM_AudioPaneReload_Baseline)->Unit(benchmark::kMicrosecond);

}  // namespace

// The plain main() is enough because each benchmark makes its own home and window.
BENCHMARK_MAIN();
