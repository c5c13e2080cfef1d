// The folder item holder over a folder of 10,000 items (a tenth of them folders, many names with accents):
// re-sorting by each sort option against a plain std::sort of the same keys, and one search keystroke against
// folding every name with ICU (decomposition, marks removed, case folded) and searching it for the text.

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
constexpr const char* kFolderId = "local";  // its sort options need no server

const char* const kWords[] = {"Café", "Émile", "Noël", "zebra", "Alpha", "Ångström", "Über", "delta", "Señor",
                              "Straße", "ＦＵＬＬ", "river", "Öl", "piñata", "Mountain", "Crème"};

std::string nameOf(int i)
{
    const size_t n = std::size(kWords);
    return std::string(kWords[size_t(i * 7) % n]) + " " + kWords[size_t(i * 13 + 5) % n] + " " +
           std::to_string((i * 7919) % 100000);
}

const std::vector<std::shared_ptr<Orvane_OVItem>>& folderItems()
{
    static const auto all = [] {
        bench_support::home();
        std::vector<std::shared_ptr<Orvane_OVItem>> out;
        for (int i = 0; i < kItems; ++i) {
            auto item = std::make_shared<Orvane_OVItem>();
            item->setItemId("i-" + std::to_string(i));
            item->setItemClass(std::string(i % 10 == 0 ? kOVItemClassFolder : kOVItemClassVideoFile));
            auto properties = std::make_shared<OVDictionary>();
            const std::string name = nameOf(i);
            (*properties)[kOVPropertyName] = OVValue(name);
            (*properties)[kOVPropertyLastModified] = OVValue(fnd::Date{1.6e9 + double((i * 104729) % 1000003)});
            item->setProperties(properties);
            out.push_back(item);
        }
        return out;
    }();
    return all;
}

std::shared_ptr<OVItemHolder> loadedHolder()
{
    auto holder = std::make_shared<OVItemHolder>();
    holder->setItemPath(OVItemPath::make({OVItemPathSegment::segmentWithItemId(kFolderId, "Bench")}));
    holder->setResponseItems(folderItems());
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

void BM_SearchKeystroke(benchmark::State& state)
{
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
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    icu::UnicodeString decomposed = nfd->normalize(text, status);
    icu::UnicodeString bare;
    for (int32_t i = 0; i < decomposed.length();) {
        const UChar32 c = decomposed.char32At(i);
        if (u_charType(c) != U_NON_SPACING_MARK) bare.append(c);
        i += U16_LENGTH(c);
    }
    return bare.foldCase(U_FOLD_CASE_DEFAULT);
}

void BM_SearchKeystroke_Baseline(benchmark::State& state)
{
    const auto& items = folderItems();
    for (auto _ : state) {
        const icu::UnicodeString needle = icuFold(icu::UnicodeString::fromUTF8("cafe"));
        std::vector<std::shared_ptr<Orvane_OVItem>> matches;
        for (const auto& item : items) {
            const OVValue* name = ovValueForKey(item->properties(), kOVPropertyName);
            if (icuFold(icu::UnicodeString::fromUTF8(name->asString())).indexOf(needle) >= 0) matches.push_back(item);
        }
        benchmark::DoNotOptimize(matches.data());
    }
}
BENCHMARK(BM_SearchKeystroke_Baseline)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
