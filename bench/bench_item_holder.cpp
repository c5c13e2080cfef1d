// The folder item holder over a folder of 10,000 items (a tenth of them folders, many names with accents):
// re-sorting by each sort option against a plain std::sort of the same keys, and one search keystroke against
// names folded once (with ICU: decomposition, marks removed, case folded) and kept in sorted order, filtered
// with a substring search into the same three lists. Then the scaling of sort and search from 1,000 to 100,000
// items, per item, each against the same work on names folded once and kept.

#include "Source/media/OVItemHolder.h"
#include "Source/media/OVPropertyKeys.h"
#include "Source/media/OVSearchFolding.h"
#include "Source/media/OVSortOptions.h"

#include <benchmark/benchmark.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchHome.h"

namespace {

constexpr int kItems = 10000;
constexpr int kMostItems = 100000;
constexpr const char* kFolderId = "local";  // its sort options need no server

const char* const kWords[] = {"Café", "Émile", "Noël", "zebra", "Alpha", "Ångström", "Über", "delta", "Señor",
                              "Straße", "ＦＵＬＬ", "river", "Öl", "piñata", "Mountain", "Crème"};

std::string nameOf(int i)
{
    const size_t n = std::size(kWords);
    return std::string(kWords[size_t(i * 7) % n]) + " " + kWords[size_t(i * 13 + 5) % n] + " " +
           std::to_string((i * 7919) % 100000);
}

std::shared_ptr<Orvane_OVItem> makeItem(int i)
{
    auto item = std::make_shared<Orvane_OVItem>();
    item->setItemId("i-" + std::to_string(i));
    item->setItemClass(std::string(i % 10 == 0 ? kOVItemClassFolder : kOVItemClassVideoFile));
    auto properties = std::make_shared<OVDictionary>();
    (*properties)[kOVPropertyName] = OVValue(nameOf(i));
    (*properties)[kOVPropertyLastModified] = OVValue(fnd::Date{1.6e9 + double((i * 104729) % 1000003)});
    item->setProperties(properties);
    return item;
}

// The first n items of one fixed folder of 100,000.
std::vector<std::shared_ptr<Orvane_OVItem>> folderItems(size_t n)
{
    static const auto all = [] {
        bench_support::home();
        std::vector<std::shared_ptr<Orvane_OVItem>> out;
        out.reserve(kMostItems);
        for (int i = 0; i < kMostItems; ++i) out.push_back(makeItem(i));
        return out;
    }();
    return {all.begin(), all.begin() + std::ptrdiff_t(std::min(n, all.size()))};
}

const std::vector<std::shared_ptr<Orvane_OVItem>>& folderItems()
{
    static const auto items = folderItems(kItems);
    return items;
}

std::shared_ptr<OVItemHolder> loadedHolder(size_t n = kItems)
{
    auto holder = std::make_shared<OVItemHolder>();
    holder->setItemPath(OVItemPath::make({OVItemPathSegment::segmentWithItemId(kFolderId, "Bench")}));
    holder->setResponseItems(folderItems(n));
    holder->sortItems();
    return holder;
}

// The sort options of the arguments: property, order, folders first.
void applyOptions(const benchmark::State& state)
{
    auto options = OVSortOptions::sortOptionsForItemId(kFolderId);
    options->setSortProperty(int32_t(state.range(0)));
    options->setSortOrder(int32_t(state.range(1)));
    options->setFoldersFirst(state.range(2) != 0);
    options->save();
}

void sortArgs(benchmark::internal::Benchmark* b)
{
    b->Args({0, 0, 1})->Args({0, 1, 1})->Args({1, 0, 1})->Args({1, 1, 0})->Unit(benchmark::kMillisecond);
}

void BM_SortFolder(benchmark::State& state)
{
    applyOptions(state);
    auto holder = loadedHolder();
    for (auto _ : state) {
        holder->sortOrderDidChange();
        benchmark::DoNotOptimize(holder->items()->data());
    }
}
BENCHMARK(BM_SortFolder)->Apply(sortArgs);

// The same keys taken from the items once (as the holder takes them once per load), then sorted with
// std::sort under the same comparison into the three lists the holder keeps.
void BM_SortFolder_Baseline(benchmark::State& state)
{
    struct Key {
        bool folder;
        std::string name;
        double modified;
        std::shared_ptr<Orvane_OVItem> item;
    };
    std::vector<Key> keys;
    for (const auto& item : folderItems()) {
        const OVValue* name = ovValueForKey(item->properties(), kOVPropertyName);
        keys.push_back(Key{item->itemClass() == kOVItemClassFolder, ovCaseInsensitiveSortKey(name->asString()),
                           ovValueForKey(item->properties(), kOVPropertyLastModified)->asDate().secondsSince1970,
                           item});
    }
    const bool byName = state.range(0) == 0, descending = state.range(1) != 0, foldersFirst = state.range(2) != 0;
    for (auto _ : state) {
        std::vector<const Key*> order;
        order.reserve(keys.size());
        for (const Key& k : keys) order.push_back(&k);
        std::sort(order.begin(), order.end(), [&](const Key* a, const Key* b) {
            if (foldersFirst && a->folder != b->folder) return a->folder;
            const int c = byName ? a->name.compare(b->name) : (a->modified < b->modified ? -1 : b->modified < a->modified);
            return descending ? c > 0 : c < 0;
        });
        std::vector<std::shared_ptr<Orvane_OVItem>> all, folders, files;
        all.reserve(order.size());
        for (const Key* k : order) {
            all.push_back(k->item);
            (k->folder ? folders : files).push_back(k->item);
        }
        benchmark::DoNotOptimize(all.data());
    }
}
BENCHMARK(BM_SortFolder_Baseline)->Apply(sortArgs);

void sortByName()
{
    auto options = OVSortOptions::sortOptionsForItemId(kFolderId);
    options->setSortProperty(0);
    options->setSortOrder(0);
    options->setFoldersFirst(true);
    options->save();
}

void BM_SearchKeystroke(benchmark::State& state)
{
    sortByName();
    auto holder = loadedHolder();
    holder->setSearchText(std::string("c"));  // the first keystroke of the search
    for (auto _ : state) {
        holder->setSearchText(std::string("cafe"));
        benchmark::DoNotOptimize(holder->items()->data());
    }
}
BENCHMARK(BM_SearchKeystroke)->Unit(benchmark::kMillisecond);

icu::UnicodeString icuFold(const icu::UnicodeString& text)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfkd = icu::Normalizer2::getNFKDInstance(status);
    icu::UnicodeString decomposed = nfkd->normalize(text, status);
    icu::UnicodeString bare;
    for (int32_t i = 0; i < decomposed.length();) {
        const UChar32 c = decomposed.char32At(i);
        if (u_charType(c) != U_NON_SPACING_MARK) bare.append(c);
        i += U16_LENGTH(c);
    }
    return bare.foldCase(U_FOLD_CASE_DEFAULT);
}

// The names folded once and kept in the sorted order (as any list that is searched by keystrokes keeps them);
// a keystroke folds the typed text and filters the kept names with a substring search into the same three
// lists the holder shows.
struct Kept {
    bool folder;
    std::string sortKey;
    std::string folded;
    std::shared_ptr<Orvane_OVItem> item;
};

// The first n items' names folded once and kept in the sorted order, folders first.
std::vector<Kept> keptFolds(size_t n)
{
    std::vector<Kept> kept;
    kept.reserve(n);
    for (const auto& item : folderItems(n)) {
        const std::string name = ovValueForKey(item->properties(), kOVPropertyName)->asString();
        std::string folded;
        icuFold(icu::UnicodeString::fromUTF8(name)).toUTF8String(folded);
        kept.push_back(Kept{item->itemClass() == kOVItemClassFolder, ovCaseInsensitiveSortKey(name), folded, item});
    }
    std::sort(kept.begin(), kept.end(), [](const Kept& a, const Kept& b) {
        if (a.folder != b.folder) return a.folder;
        return a.sortKey < b.sortKey;
    });
    return kept;
}

// One keystroke over kept folds: the typed text folded, the kept names filtered into the three lists.
void filterKept(const std::vector<Kept>& kept, const char* typed)
{
    std::string needle;
    icuFold(icu::UnicodeString::fromUTF8(typed)).toUTF8String(needle);
    std::vector<std::shared_ptr<Orvane_OVItem>> all, folders, files;
    for (const Kept& k : kept) {
        if (k.folded.find(needle) == std::string::npos) continue;
        all.push_back(k.item);
        (k.folder ? folders : files).push_back(k.item);
    }
    benchmark::DoNotOptimize(all.data());
    benchmark::DoNotOptimize(folders.data());
    benchmark::DoNotOptimize(files.data());
}

// The names folded once and kept in the sorted order (as any list that is searched by keystrokes keeps them);
// a keystroke folds the typed text and filters the kept names with a substring search into the same three
// lists the holder shows.
void BM_SearchKeystroke_Baseline(benchmark::State& state)
{
    sortByName();
    const std::vector<Kept> kept = keptFolds(kItems);
    for (auto _ : state) filterKept(kept, "cafe");
}
BENCHMARK(BM_SearchKeystroke_Baseline)->Unit(benchmark::kMillisecond);

// --- scaling: sizes 1,000, 10,000 and 100,000; the counter per_item is the time per item ---

void perItem(benchmark::State& state)
{
    state.counters["per_item"] =
        benchmark::Counter(double(state.range(0)), benchmark::Counter::kIsIterationInvariantRate |
                                                       benchmark::Counter::kInvert);
}

void scalingArgs(benchmark::internal::Benchmark* b)
{
    b->Arg(1000)->Arg(10000)->Arg(kMostItems)->Unit(benchmark::kMillisecond);
}

// A re-sort by name, folders first (a change of the sort options).
void BM_ScalingSort(benchmark::State& state)
{
    sortByName();
    auto holder = loadedHolder(size_t(state.range(0)));
    for (auto _ : state) {
        holder->sortOrderDidChange();
        benchmark::DoNotOptimize(holder->items()->data());
    }
    perItem(state);
}
BENCHMARK(BM_ScalingSort)->Apply(scalingArgs);

// Applying a loaded folder: the sort and search keys of every item (names folded once here), then the sort.
void BM_ScalingLoad(benchmark::State& state)
{
    sortByName();
    const auto items = folderItems(size_t(state.range(0)));
    auto holder = loadedHolder(size_t(state.range(0)));
    for (auto _ : state) {
        holder->setResponseItems(items);
        holder->sortItems();
        benchmark::DoNotOptimize(holder->items()->data());
    }
    perItem(state);
}
BENCHMARK(BM_ScalingLoad)->Apply(scalingArgs);

// The first keystroke after a load: it lays the kept folds out in the sorted order.
void BM_ScalingFirstKeystroke(benchmark::State& state)
{
    sortByName();
    for (auto _ : state) {
        state.PauseTiming();
        auto holder = loadedHolder(size_t(state.range(0)));
        state.ResumeTiming();
        holder->setSearchText(std::string("c"));
        benchmark::DoNotOptimize(holder->items()->data());
        state.PauseTiming();
        holder.reset();
        state.ResumeTiming();
    }
    perItem(state);
}
BENCHMARK(BM_ScalingFirstKeystroke)->Apply(scalingArgs);

// A later keystroke: the kept names and order are filtered again.
void BM_ScalingLaterKeystroke(benchmark::State& state)
{
    sortByName();
    auto holder = loadedHolder(size_t(state.range(0)));
    holder->setSearchText(std::string("c"));
    bool longer = false;
    for (auto _ : state) {
        longer = !longer;
        holder->setSearchText(std::string(longer ? "cafe" : "caf"));
        benchmark::DoNotOptimize(holder->items()->data());
    }
    perItem(state);
}
BENCHMARK(BM_ScalingLaterKeystroke)->Apply(scalingArgs);

// Baselines of the scaling benchmarks, at the same sizes: the same work done with plain library code.

// std::sort of keys taken once (folders first, then the case-folded name) into the three lists. The keys are kept
// in their sorted order, so each sort starts from it, as the holder's re-sort starts from the order it sorted last.
void BM_ScalingSort_Baseline(benchmark::State& state)
{
    sortByName();
    std::vector<Kept> kept = keptFolds(size_t(state.range(0)));
    for (auto _ : state) {
        std::vector<const Kept*> order;
        order.reserve(kept.size());
        for (const Kept& k : kept) order.push_back(&k);
        std::sort(order.begin(), order.end(), [](const Kept* a, const Kept* b) {
            if (a->folder != b->folder) return a->folder;
            return a->sortKey < b->sortKey;
        });
        std::vector<std::shared_ptr<Orvane_OVItem>> all, folders, files;
        all.reserve(order.size());
        for (const Kept* k : order) {
            all.push_back(k->item);
            (k->folder ? folders : files).push_back(k->item);
        }
        benchmark::DoNotOptimize(all.data());
    }
    perItem(state);
}
BENCHMARK(BM_ScalingSort_Baseline)->Apply(scalingArgs);

// Every name's sort key and ICU fold taken once, then the sort.
void BM_ScalingLoad_Baseline(benchmark::State& state)
{
    sortByName();
    const size_t n = size_t(state.range(0));
    folderItems(n);
    for (auto _ : state) {
        auto kept = keptFolds(n);
        benchmark::DoNotOptimize(kept.data());
    }
    perItem(state);
}
BENCHMARK(BM_ScalingLoad_Baseline)->Apply(scalingArgs);

// The first and later keystrokes filter names folded and sorted beforehand, as a list that keeps them does.
void BM_ScalingFirstKeystroke_Baseline(benchmark::State& state)
{
    sortByName();
    const std::vector<Kept> kept = keptFolds(size_t(state.range(0)));
    for (auto _ : state) filterKept(kept, "c");
    perItem(state);
}
BENCHMARK(BM_ScalingFirstKeystroke_Baseline)->Apply(scalingArgs);

void BM_ScalingLaterKeystroke_Baseline(benchmark::State& state)
{
    sortByName();
    const std::vector<Kept> kept = keptFolds(size_t(state.range(0)));
    bool longer = false;
    for (auto _ : state) {
        longer = !longer;
        filterKept(kept, longer ? "cafe" : "caf");
    }
    perItem(state);
}
BENCHMARK(BM_ScalingLaterKeystroke_Baseline)->Apply(scalingArgs);

}  // namespace

BENCHMARK_MAIN();
