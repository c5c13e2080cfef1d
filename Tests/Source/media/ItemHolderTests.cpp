// The folder item holder against the local media server: the 0.3 s minimum from request to applied result
// (under the manual clock), the placeholder of an empty folder, the error row, sections and rows in both
// layouts, the default sort (folders first, by name) and the search that ignores case, accents and width;
// a long answer's first rows shown while its end is held back.

#include "Source/connection/OVServerLaunch.h"
#include "Source/media/OVHistory.h"
#include "Source/media/OVItemHolder.h"
#include "Source/media/OVItemStore.h"
#include "Source/media/OVSharedDataManager.h"
#include "Source/media/OVSharedDataStore.h"
#include "Source/media/OVSortOptions.h"
#include "Source/media/OVLaunchListing.h"
#include "Source/media/OVPropertyKeys.h"

#include "Tests/Source/connection/CallTestSupport.h"
#include "Platform/Foundation/Paths.h"
#include "Tests/Support/TestHelpers.h"
#include "Tests/Support/TestHome.h"

#include <json/json.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

namespace {

class ItemHolderTest : public call_test::CallTest {
protected:
    void SetUp() override
    {
        CallTest::SetUp();
        const std::string dir = testing_support::testHome() + "/library";
        for (const char* folder : {"Movies/Zoo", "Movies/alpha", "Empty"})
            std::filesystem::create_directories(dir + "/" + folder);
        // Real ten-second videos: the server describes files as they are.
        ASSERT_FALSE(testing_support::tenSecondClip().empty());
        for (const char* file : {"Movies/Émile.mp4", "Movies/ＦＵＬＬ Width.mkv", "Movies/Café Noir.mp4",
                                 "Movies/beta.mp4"})
            std::filesystem::copy_file(testing_support::tenSecondClip(), dir + "/" + file);
        serveLibraryAt(dir);
        OVServer::setCurrentConnection(typedRecord());
        OVSharedDataStore::resetInstanceForTesting();
        OVSharedDataManager::resetInstanceForTesting();
        OVHistory::resetInstanceForTesting();
        holder = std::make_shared<OVItemHolder>();
        ui::AlertPresenter::shared().reset();
    }

    void TearDown() override
    {
        server.gate(peers::loadItemsGate(folderId("Movies"))).release();
        holder.reset();
        OVServer::setCurrentConnection(nullptr);
        CallTest::TearDown();
    }

    static std::string folderId(const std::string& relative) { return peers::Library::itemIdForPath(relative, true); }

    void open(const std::string& relative)
    {
        holder->setItemPath(OVItemPath::make({OVItemPathSegment::segmentWithItemId(folderId(relative), relative)}));
    }

    // Starts a load and records what it reported.
    // Opens "Long" and reloads it with the end of the server's answer held at the gate `restGate`,
    // until the first rows are in. Call under ASSERT_NO_FATAL_FAILURE.
    void firstRowsWithTheEndHeldAt(const std::string& restGate)
    {
        open("Long");
        server.gate(restGate).close();
        reload();
        ASSERT_TRUE(waitFor([&] { return server.gate(restGate).waiting() == 1; }));
        fnd::Clock::manual()->advance(0.3);
        // The first rows come while the end of the answer is still held back.
        ASSERT_TRUE(waitFor([&] { return holder->items() && !holder->items()->empty(); }));
    }
    void reload()
    {
        holder->reloadItems([this](OVItemHolder&) { ++successes; },
                            [this](OVItemHolder&, const fnd::ErrorPtr& e) { ++errors, error = e; },
                            [this](OVItemHolder&) { ++cancels; });
    }

    // Loads with the clock moved past the minimum.
    void load(const std::string& relative)
    {
        open(relative);
        const int before = successes + errors;
        reload();
        fnd::Clock::manual()->advance(0.3);
        ASSERT_TRUE(waitFor([&] { return successes + errors > before; }));
    }

    static std::vector<std::string> names(const std::optional<OVItemHolder::Items>& items)
    {
        std::vector<std::string> out;
        if (items)
            for (auto& item : *items) out.push_back(item->displayName());
        return out;
    }

    std::shared_ptr<OVItemHolder> holder;
    int successes = 0, errors = 0, cancels = 0;
    fnd::ErrorPtr error;
};

TEST_F(ItemHolderTest, AServerAnswerIsAppliedNoSoonerThanAThirdOfASecondAfterTheRequest)
{
    int notifications = 0;
    auto token = fnd::NotificationCenter::defaultCenter().observe(
        OVItemHolderDidLoadItemsNotification, holder.get(), [&](const fnd::Notification&) { ++notifications; });
    open("Movies");
    reload();
    // The answer comes at once over loopback; the clock has not moved, so nothing is applied.
    ASSERT_TRUE(waitFor([&] { return server.log().entries("/json-1.0").size() == 1; }));
    EXPECT_FALSE(waitFor([&] { return successes > 0; }, 0.5));
    fnd::Clock::manual()->advance(0.25);
    EXPECT_FALSE(waitFor([&] { return successes > 0; }, 0.3));
    EXPECT_FALSE(holder->itemsLoaded());
    fnd::Clock::manual()->advance(0.05);
    ASSERT_TRUE(waitFor([&] { return successes == 1; }));
    EXPECT_TRUE(holder->itemsLoaded());
    EXPECT_EQ(notifications, 1);
    EXPECT_EQ(holder->substituteItem(), nullptr);

    // An answer held for 2 s is applied as soon as it arrives.
    server.gate(peers::loadItemsGate(folderId("Movies"))).close();
    reload();
    ASSERT_TRUE(waitFor([&] { return server.gate(peers::loadItemsGate(folderId("Movies"))).waiting() == 1; }));
    fnd::Clock::manual()->advance(2.0);
    server.gate(peers::loadItemsGate(folderId("Movies"))).release();
    EXPECT_TRUE(waitFor([&] { return successes == 2; }));
    EXPECT_EQ(notifications, 2);
    fnd::NotificationCenter::defaultCenter().remove(token);
}

TEST_F(ItemHolderTest, FoldersComeFirstThenNamesIgnoringCaseAndTheRowsFollowTheLayout)
{
    load("Movies");
    const std::vector<std::string> expected = {"alpha", "Zoo", "beta.mp4", "Café Noir.mp4", "Émile.mp4",
                                               "ＦＵＬＬ Width.mkv"};
    EXPECT_EQ(names(holder->items()), expected);
    EXPECT_EQ(names(holder->folders()), (std::vector<std::string>{"alpha", "Zoo"}));
    EXPECT_EQ(holder->allFiles().size(), 4u);

    struct Case {
        int64_t section, list, grid;
    };
    for (const Case& c : {Case{0, 1, 1}, Case{1, 6, 2}, Case{2, 0, 4}, Case{3, 0, 0}, Case{4, 0, 0}, Case{9, 0, 0}}) {
        EXPECT_EQ(holder->numberOfItemsInSection(c.section, 0), c.list) << "section " << c.section;
        EXPECT_EQ(holder->numberOfItemsInSection(c.section, 1), c.grid) << "section " << c.section;
    }
    EXPECT_EQ(holder->itemForIndexPath({0, 0}, 0)->itemClass(), OVItemHolderSearchItemClass);
    EXPECT_EQ(holder->itemForIndexPath({2, 1}, 1)->displayName(), "Café Noir.mp4");
    EXPECT_EQ(holder->itemForIndexPath({1, 7}, 0), nullptr);

    auto cafe = holder->itemForIndexPath({2, 1}, 1);
    EXPECT_EQ(holder->indexPathForItem(cafe, 0), (ui::IndexPath{1, 3}));
    EXPECT_EQ(holder->indexPathForItem(cafe, 1), (ui::IndexPath{2, 1}));
    EXPECT_EQ(holder->indexPathForItem(holder->itemForItemId(folderId("Movies/Zoo")), 1), (ui::IndexPath{1, 1}));

    // Removal hides the item until the next re-sort brings it back.
    holder->removeItem(cafe);
    EXPECT_EQ(holder->indexPathForItem(cafe, 0), (ui::IndexPath{1, kOVItemHolderNotFound}));
    holder->setSearchText(std::nullopt);
    EXPECT_EQ(names(holder->items()), expected);
}

// An item of the class named `name` (its id too), with "NameSort" when given.
std::shared_ptr<Orvane_OVItem> namedItem(const char* itemClass, const char* name, const char* nameSort = nullptr)
{
    auto made = std::make_shared<Orvane_OVItem>();
    made->setItemId(std::string(name));
    made->setItemClass(std::string(itemClass));
    auto properties = std::make_shared<OVDictionary>();
    (*properties)[kOVPropertyName] = OVValue(name);
    if (nameSort) (*properties)[kOVPropertyNameSort] = OVValue(nameSort);
    made->setProperties(properties);
    return made;
}

TEST_F(ItemHolderTest, NameSortDecidesOverNameAndOtherKindsAreDropped)
{
    holder->setResponseItems({namedItem(kOVItemClassVideoFile, "The Zebra", "zebra"),
                              namedItem(kOVItemClassVideoFile, "Yak", nullptr),
                              namedItem("FileSystemLoader:Other", "Aardvark", nullptr),
                              namedItem(kOVItemClassVideoFile, "A Lion", "lion")});
    holder->sortItems();
    EXPECT_EQ(names(holder->items()), (std::vector<std::string>{"A Lion", "Yak", "The Zebra"}));
}

// Long names that agree in their first bytes, one a prefix of another, or differ only past the 24th byte or in
// case: ordered as the bytes of the case-folded names compare (expected order from Python's sorted() over the
// lower-cased bytes), and the reverse of that when descending.
TEST_F(ItemHolderTest, LongNamesWithCommonBeginningsSortByAllTheirBytes)
{
    auto a = [](size_t n, const std::string& tail = "") { return std::string(n, 'a') + tail; };
    const std::vector<std::string> loaded = {a(24),      a(23),      a(25),      a(24, "b"),
                                             a(24, "ab"), a(23, "b"), a(16, "b"), a(30, "C"),
                                             std::string(26, 'A'),    a(8, "B" + a(20))};
    const std::vector<std::string> ascending = {a(23),      a(24),      a(25),      std::string(26, 'A'), a(30, "C"),
                                                a(24, "ab"), a(24, "b"), a(23, "b"), a(16, "b"),           a(8, "B" + a(20))};
    OVItemHolder::Items items;
    for (const std::string& name : loaded) {
        auto made = std::make_shared<Orvane_OVItem>();
        made->setItemId(name);
        made->setItemClass(std::string(kOVItemClassVideoFile));
        auto properties = std::make_shared<OVDictionary>();
        (*properties)[kOVPropertyName] = OVValue(name);
        made->setProperties(properties);
        items.push_back(made);
    }
    holder->setItemPath(OVItemHolder::localFilesPath());
    holder->setResponseItems(items);
    holder->sortItems();
    EXPECT_EQ(names(holder->items()), ascending);

    auto options = OVSortOptions::sortOptionsForItemId("local");
    options->setSortOrder(1);
    options->save();
    holder->sortOrderDidChange();
    EXPECT_EQ(names(holder->items()), std::vector<std::string>(ascending.rbegin(), ascending.rend()));
}

// Items without "Name" and "NameSort" sort as the empty name; items without "LastModified" before every other
// (even a time before 1970), after them when descending; texts among the times come after the numbers.
TEST_F(ItemHolderTest, ItemsWithoutTheSortKeysHaveTheirPlace)
{
    auto item = [](const char* id, const char* name, const char* nameSort, std::optional<OVValue> modified) {
        auto made = std::make_shared<Orvane_OVItem>();
        made->setItemId(std::string(id));
        made->setItemClass(std::string(kOVItemClassVideoFile));
        auto properties = std::make_shared<OVDictionary>();
        if (name) (*properties)[kOVPropertyName] = OVValue(name);
        if (nameSort) (*properties)[kOVPropertyNameSort] = OVValue(nameSort);
        if (modified) (*properties)[kOVPropertyLastModified] = *modified;
        made->setProperties(properties);
        return made;
    };
    auto ids = [&] {
        std::vector<std::string> out;
        if (auto items = holder->items())
            for (auto& i : *items) out.push_back(*i->itemId());
        return out;
    };
    open("Movies");
    auto sortBy = [&](int32_t property, int32_t order) {
        auto options = std::make_shared<OVSortOptions>(folderId("Movies"));
        options->setSortProperty(property);
        options->setSortOrder(order);
        options->save();
        holder->sortItems();
        return ids();
    };
    OVItemHolder::Items items = {item("n1", "Bravo", nullptr, OVValue(200)), item("n2", "alpha", nullptr, OVValue(300)),
                                 item("n3", nullptr, "charlie", OVValue(-100)), item("n4", nullptr, nullptr, std::nullopt)};
    holder->setResponseItems(items);
    using S = OVSortOptions;
    EXPECT_EQ(sortBy(S::kSortPropertyName, 0), (std::vector<std::string>{"n4", "n2", "n1", "n3"}));
    EXPECT_EQ(sortBy(S::kSortPropertyName, 1), (std::vector<std::string>{"n3", "n1", "n2", "n4"}));
    EXPECT_EQ(sortBy(S::kSortPropertyLastModified, 0), (std::vector<std::string>{"n4", "n3", "n1", "n2"}));
    EXPECT_EQ(sortBy(S::kSortPropertyLastModified, 1), (std::vector<std::string>{"n2", "n1", "n3", "n4"}));
    // A text among the times.
    items.push_back(item("n5", "delta", nullptr, OVValue("soon")));
    holder->setResponseItems(items);
    EXPECT_EQ(sortBy(S::kSortPropertyLastModified, 0), (std::vector<std::string>{"n4", "n3", "n1", "n2", "n5"}));
    EXPECT_EQ(sortBy(S::kSortPropertyLastModified, 1), (std::vector<std::string>{"n5", "n2", "n1", "n3", "n4"}));
    EXPECT_EQ(sortBy(S::kSortPropertyName, 0), (std::vector<std::string>{"n4", "n2", "n1", "n3", "n5"}));
}

// Names that fold to the same text keep their loaded order, in both directions and whatever order the folder
// was sorted in before (a folder large enough that the sort is no simple insertion). The expected order is that
// of a stable sort by the lower-cased names, made here.
TEST_F(ItemHolderTest, EqualNamesKeepTheirLoadedOrderWhateverTheSortBefore)
{
    const char* const spellings[] = {"Beta", "beta", "ALPHA", "alpha", "Alpha", "gamma", "BETA", "Gamma"};
    struct Loaded {
        std::string id, folded;
        bool folder;
    };
    std::vector<Loaded> loaded;
    OVItemHolder::Items items;
    for (int i = 0; i < 60; ++i) {
        const std::string name = spellings[(i * 5) % 8];
        auto made = namedItem(i % 7 == 0 ? kOVItemClassFolder : kOVItemClassVideoFile, name.c_str());
        made->setItemId("i" + std::to_string(i));
        (*made->properties())[kOVPropertyLastModified] = OVValue((i * 37) % 61);
        std::string folded = name;
        for (char& c : folded) c = char(std::tolower(static_cast<unsigned char>(c)));
        loaded.push_back({*made->itemId(), folded, i % 7 == 0});
        items.push_back(made);
    }
    auto expected = [&](bool descending, bool foldersFirst) {
        std::vector<Loaded> sorted = loaded;
        std::stable_sort(sorted.begin(), sorted.end(), [&](const Loaded& a, const Loaded& b) {
            if (foldersFirst && a.folder != b.folder) return a.folder;
            return descending ? b.folded < a.folded : a.folded < b.folded;
        });
        std::vector<std::string> ids;
        for (const Loaded& l : sorted) ids.push_back(l.id);
        return ids;
    };
    auto ids = [&] {
        std::vector<std::string> out;
        for (auto& item : *holder->items()) out.push_back(*item->itemId());
        return out;
    };
    holder->setItemPath(OVItemHolder::localFilesPath());
    holder->setResponseItems(items);
    struct Step {
        int32_t property, order;
        bool foldersFirst;
    };
    const Step steps[] = {{0, 0, true}, {0, 1, true}, {1, 0, true}, {0, 0, true},  {0, 0, true},
                          {0, 1, false}, {0, 0, false}, {1, 1, false}, {0, 1, true}};
    for (const Step& step : steps) {
        SCOPED_TRACE(testing::Message() << "property " << step.property << ", order " << step.order
                                        << ", folders first " << step.foldersFirst);
        auto options = OVSortOptions::sortOptionsForItemId("local");
        options->setSortProperty(step.property);
        options->setSortOrder(step.order);
        options->setFoldersFirst(step.foldersFirst);
        options->save();
        holder->sortOrderDidChange();
        if (step.property == 0) {
            EXPECT_EQ(ids(), expected(step.order != 0, step.foldersFirst));
        }
    }
}

TEST_F(ItemHolderTest, SearchIgnoresCaseAccentsAndWidth)
{
    load("Movies");
    struct Case {
        const char* text;
        std::vector<std::string> shown;
    };
    const Case cases[] = {
        {"e", {"beta.mp4", "Café Noir.mp4", "Émile.mp4"}},
        {"É", {"beta.mp4", "Café Noir.mp4", "Émile.mp4"}},
        {"emile", {"Émile.mp4"}},
        {"ｅｍｉｌｅ", {"Émile.mp4"}},  // full-width letters
        {"full w", {"ＦＵＬＬ Width.mkv"}},
        {"CAFÉ", {"Café Noir.mp4"}},
        {"ZOO", {"Zoo"}},
        {"nothing like it", {}},
    };
    for (const Case& c : cases) {
        holder->setSearchText(std::string(c.text));
        EXPECT_EQ(names(holder->items()), c.shown) << c.text;
    }
    // No match sets no placeholder: section 0 still shows the search row.
    EXPECT_EQ(holder->substituteItem(), nullptr);
    EXPECT_EQ(holder->numberOfItemsInSection(0, 0), 1);

    // A server reload clears the search.
    holder->setSearchText(std::string("zoo"));
    load("Movies");
    EXPECT_FALSE(holder->searchText().has_value());
    EXPECT_EQ(holder->items()->size(), 6u);
}

// Keystrokes filter the order sorted last; the shown order still follows saved sort options, a re-sort and a
// new load, and the search still ignores case, accents and width and looks at "NameSort" too.
TEST_F(ItemHolderTest, KeystrokesFilterTheKeptOrderAndFollowItsChanges)
{
    holder->setItemPath(OVItemHolder::localFilesPath());
    holder->setResponseItems({namedItem(kOVItemClassVideoFile, "CAFÉ Noir"), namedItem(kOVItemClassFolder, "Crème"),
                              namedItem(kOVItemClassVideoFile, "ｃａｆｅ wide"), namedItem(kOVItemClassVideoFile, "Tea"),
                              namedItem(kOVItemClassVideoFile, "Latte", "Café au lait"),
                              namedItem(kOVItemClassFolder, "Cafés")});
    holder->sortItems();
    auto setOrder = [](int32_t order) {
        auto options = OVSortOptions::sortOptionsForItemId("local");
        options->setSortOrder(order);
        options->save();
    };

    struct Step {
        const char* what;
        std::function<void()> change;
        std::optional<std::string> text;
        std::vector<std::string> shown;
    };
    const std::vector<Step> steps = {
        {"first keystroke", nullptr, "c", {"Cafés", "Crème", "Latte", "CAFÉ Noir", "ｃａｆｅ wide"}},
        {"later keystroke", nullptr, "café", {"Cafés", "Latte", "CAFÉ Noir", "ｃａｆｅ wide"}},
        {"width and case", nullptr, "ＣＡＦＥ Ｎ", {"CAFÉ Noir"}},
        {"the sort name", nullptr, "au LAIT", {"Latte"}},
        {"the search ends", nullptr, std::nullopt, {"Cafés", "Crème", "Latte", "CAFÉ Noir", "Tea", "ｃａｆｅ wide"}},
        {"a keystroke after options were saved", [&] { setOrder(1); }, "c",
         {"Crème", "Cafés", "ｃａｆｅ wide", "CAFÉ Noir", "Latte"}},
        {"the search ends again", nullptr, std::nullopt,
         {"Crème", "Cafés", "ｃａｆｅ wide", "Tea", "CAFÉ Noir", "Latte"}},
        {"options saved between keystrokes", [&] { setOrder(1); }, "cafe",
         {"Cafés", "ｃａｆｅ wide", "CAFÉ Noir", "Latte"}},
        {"a re-sort", [&] { setOrder(0), holder->sortOrderDidChange(); }, "e",
         {"Cafés", "Crème", "Latte", "CAFÉ Noir", "Tea", "ｃａｆｅ wide"}},
        {"a new load",
         [&] {
             holder->setResponseItems({namedItem(kOVItemClassVideoFile, "Éclair"), namedItem(kOVItemClassVideoFile, "Cake")});
             holder->sortItems();
         },
         "e", {"Cake", "Éclair"}},
        {"no search", nullptr, std::nullopt, {"Cake", "Éclair"}},
    };
    for (const Step& step : steps) {
        if (step.change) step.change();
        holder->setSearchText(step.text);
        EXPECT_EQ(names(holder->items()), step.shown) << step.what;
        // Folders come first: the two lists split the shown one.
        std::vector<std::string> split = names(holder->folders());
        for (const std::string& name : names(holder->files())) split.push_back(name);
        EXPECT_EQ(split, step.shown) << step.what;
    }
    setOrder(0);
}

TEST_F(ItemHolderTest, AnEmptyFolderGetsThePlaceholderAndAFailedLoadTheErrorRow)
{
    load("Empty");
    ASSERT_NE(holder->substituteItem(), nullptr);
    EXPECT_EQ(holder->substituteItem()->itemClass(), OVItemHolderPlaceholderItemClass);
    EXPECT_EQ(holder->numberOfItemsInSection(0, 0), 1);
    EXPECT_EQ(holder->numberOfItemsInSection(1, 0), 0);
    EXPECT_TRUE(holder->itemsLoaded());

    holder->setItemPath(OVItemPath::make({OVItemPathSegment::segmentWithItemId("f-no-such-folder", "Gone")}));
    reload();
    ASSERT_TRUE(waitFor([&] { return errors == 1; }));
    EXPECT_FALSE(holder->itemsLoaded());
    auto row = holder->itemForIndexPath({0, 0}, 0);
    ASSERT_EQ(row->itemClass(), OVItemHolderErrorItemClass);
    const OVValue* text = ovValueForKey(row->properties(), OVItemHolderErrorItemProperty);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->asString(), error->localizedDescription());
    EXPECT_NE(text->asString().find("Item not found"), std::string::npos);
    EXPECT_EQ(holder->numberOfItemsInSection(1, 0), 0);
    EXPECT_EQ(holder->numberOfItemsInSection(2, 1), 0);
    settle(0.2);
    EXPECT_TRUE(ui::AlertPresenter::shared().shownAlerts().empty());
}

// A "loadItems" result that is no list of responses, a list with an entry that is not an object, or a folder
// entry whose children are not a list says nothing of the folder: it is a failed load (the error row, the error
// block, no alert), never an empty folder reported as loaded. An empty list, or an entry without children, still
// is one.
TEST_F(ItemHolderTest, AnAnswerThatCannotBeDecodedTakesTheErrorPath)
{
    struct Case {
        const char* what;
        Json::Value result;
        bool fails;
    };
    auto parse = [](const char* text) {
        Json::Value value;
        std::string errors;
        std::istringstream in(text);
        EXPECT_TRUE(Json::parseFromStream(Json::CharReaderBuilder(), in, &value, &errors)) << text;
        return value;
    };
    const Case cases[] = {
        {"a text", Json::Value("no list"), true},
        {"an object", Json::Value(Json::objectValue), true},
        {"a number", Json::Value(42), true},
        {"null", Json::Value(Json::nullValue), true},
        {"a list of a text", parse(R"(["garbage"])"), true},
        {"a list of null", parse("[null]"), true},
        {"an object, then a number", parse(R"([{"children": []}, 7])"), true},
        {"children that are a text", parse(R"([{"children": "garbage"}])"), true},
        {"children that are an object", parse(R"([{"children": {"a": 1}}])"), true},
        {"children that are a number", parse(R"([{"children": 0}])"), true},
        {"an empty list", Json::Value(Json::arrayValue), false},
        {"an entry without children", parse("[{}]"), false},
        {"an entry with null children", parse(R"([{"children": null}])"), false},
        {"an entry with no children", parse(R"([{"children": []}])"), false},
    };
    int notifications = 0;
    auto token = fnd::NotificationCenter::defaultCenter().observe(
        OVItemHolderDidLoadItemsNotification, holder.get(), [&](const fnd::Notification&) { ++notifications; });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The folder as the server lists it, then the one answer.
        ASSERT_NO_FATAL_FAILURE(load("Movies"));
        ASSERT_TRUE(holder->itemsLoaded());
        const int before = successes, failed = errors, posted = notifications;
        server.queueMethodAnswer("loadItems", peers::JsonAnswer::withResult(c.result));
        ASSERT_NO_FATAL_FAILURE(load("Movies"));
        if (!c.fails) {
            EXPECT_EQ(successes, before + 1);
            EXPECT_TRUE(holder->itemsLoaded());
            EXPECT_EQ(holder->numberOfItemsInSection(1, 0), 0);
            continue;
        }
        EXPECT_EQ(successes, before);
        ASSERT_EQ(errors, failed + 1);
        EXPECT_EQ(notifications, posted);
        EXPECT_FALSE(holder->itemsLoaded());
        EXPECT_EQ(holder->numberOfItemsInSection(0, 0), 1);
        EXPECT_EQ(holder->numberOfItemsInSection(1, 0), 0);
        auto row = holder->itemForIndexPath({0, 0}, 0);
        ASSERT_EQ(row->itemClass(), OVItemHolderErrorItemClass);
        const OVValue* text = ovValueForKey(row->properties(), OVItemHolderErrorItemProperty);
        ASSERT_NE(text, nullptr);
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(text->asString(), "The data couldn't be read because it isn't in the correct format.");
        EXPECT_EQ(error->localizedDescription(), text->asString());
    }
    settle(0.2);
    EXPECT_TRUE(ui::AlertPresenter::shared().shownAlerts().empty());
}

TEST_F(ItemHolderTest, TheDownloadsFolderComesFromTheItemStoreAndKeepsItsSearch)
{
    OVItemStore::resetInstanceForTesting();
    auto local = std::make_shared<OVItemHolder>();
    local->setItemPath(OVItemHolder::localFilesPath());
    int loaded = 0;
    local->reloadItems([&](OVItemHolder&) { ++loaded; }, nullptr, nullptr);
    EXPECT_EQ(loaded, 1);  // before returning
    EXPECT_EQ(local->substituteItem()->itemClass(), OVItemHolderPlaceholderItemClass);
    EXPECT_EQ(local->numberOfItemsInSection(4, 0), 1);
    EXPECT_EQ(local->itemForIndexPath({4, 0}, 1)->itemClass(), OVItemHolderDownloadSummaryItemClass);

    for (const char* name : {"Noël.mp4", "Summer.mkv"}) {
        auto item = std::make_shared<Orvane_OVItem>();
        item->setItemId(std::string("d-") + name);
        item->setItemClass(std::string(kOVItemClassVideoFile));
        auto properties = std::make_shared<OVDictionary>();
        (*properties)[kOVPropertyName] = OVValue(name);
        item->setProperties(properties);
        item->setMediaInfo(std::make_shared<OVMediaInfo>());
        item->setPath(fnd::Paths::documents() + "/" + name);
        ASSERT_TRUE(OVItemStore::instance()->storeItem(*item));
    }
    local->setSearchText(std::string("NOEL"));
    local->reloadItems(nullptr, nullptr, nullptr);
    EXPECT_EQ(names(local->items()), std::vector<std::string>{"Noël.mp4"});
    EXPECT_EQ(local->substituteItem(), nullptr);
    OVItemStore::resetInstanceForTesting();
}

// Records what the holder tells it; shows the items named visible.
struct RecordingDelegate : OVItemHolderDelegate {
    int itemsChanged = 0;
    std::vector<std::pair<std::string, std::string>> pathChanges;  // display names, old and new
    std::set<std::string> visible;
    void itemHolderItemsDidChange(OVItemHolder&) override { ++itemsChanged; }
    void itemHolderPathDidChangeFrom(OVItemHolder&, const std::shared_ptr<OVItemPath>& from,
                                     const std::shared_ptr<OVItemPath>& to) override
    {
        pathChanges.emplace_back(from ? from->displayName() : "-", to ? to->displayName() : "-");
    }
    bool itemHolderItemIsVisible(OVItemHolder&, const std::shared_ptr<Orvane_OVItem>& item) override
    {
        return visible.count(item->displayName()) > 0;
    }
};

TEST_F(ItemHolderTest, DelegatesHearOfPathChangesVisitsAndRemovals)
{
    auto delegate = std::make_shared<RecordingDelegate>();
    holder->addDelegate(delegate);
    holder->addDelegate(delegate);  // told twice
    load("Movies");
    ASSERT_EQ(delegate->pathChanges.size(), 2u);
    EXPECT_EQ(delegate->pathChanges[0], std::make_pair(std::string("-"), std::string("Movies")));

    auto beta = holder->itemForItemId(peers::Library::itemIdForPath("Movies/beta.mp4", false));
    ASSERT_NE(beta, nullptr);
    int historyNotices = 0;
    fnd::NotificationCenter::defaultCenter().observe(OVHistoryPlayedItemsDidChangeNotification, nullptr,
                                                     [&](const fnd::Notification&) { ++historyNotices; });
    holder->visitItem(beta);
    EXPECT_EQ(delegate->pathChanges.back(), std::make_pair(std::string("Movies"), std::string("Movies/beta.mp4")));
    const size_t changes = delegate->pathChanges.size();
    holder->visitItem(beta);  // already the path's item: no change, but the visit is recorded
    EXPECT_EQ(delegate->pathChanges.size(), changes);
    ASSERT_TRUE(waitFor([&] { return historyNotices == 2; }));
    auto visited = OVHistory::history()->lastVisitedItem();
    ASSERT_NE(visited, nullptr);
    EXPECT_EQ(visited->displayName(), "Movies/beta.mp4");
    EXPECT_EQ(OVHistory::history()->lastVisitedItemInFolder(folderId("Movies"))->itemId(), beta->itemId());

    beta->transientProperties()["Scaled"] = OVValue("kept");
    auto cafe = holder->itemForIndexPath({1, 3}, 0);
    cafe->transientProperties()["Scaled"] = OVValue("dropped");
    delegate->visible = {"beta.mp4"};
    holder->conserveMemory();
    EXPECT_EQ(beta->transientProperties().size(), 1u);
    EXPECT_TRUE(cafe->transientProperties().empty());

    holder->removeItem(beta);
    EXPECT_EQ(delegate->itemsChanged, 2);
    holder->removeDelegate(delegate.get());
    holder->sortOrderDidChange();
    EXPECT_EQ(delegate->itemsChanged, 2);
}

TEST_F(ItemHolderTest, TheLaunchListsTheTopLevelFoldersThroughHolders)
{
    ovInstallLaunchListing();
    ovOpenFirstSavedConnection();
    const auto has = [this](const std::string& line) { return consoleHas(line); };
    ASSERT_TRUE(waitFor([&] { return server.log().entries("/json-1.0").size() >= 3; }));
    fnd::Clock::manual()->advance(0.3);
    ASSERT_TRUE(waitFor([&] { return has("  video   Café Noir.mp4  0:10"); }));
    EXPECT_TRUE(has("folder: Movies"));
    EXPECT_TRUE(has("  folder  alpha"));
    EXPECT_TRUE(has("  video   ＦＵＬＬ Width.mkv  0:10"));
    EXPECT_TRUE(waitFor([&] { return has("folder: Empty"); }));
    EXPECT_TRUE(has("  (empty)"));
    ovSetTopLevelListing(nullptr);

    struct Case {
        double seconds;
        const char* text;
    };
    for (const Case& c : {Case{10, "0:10"}, Case{3723.4, "1:02:03"}, Case{-1, "--:--"}})
        EXPECT_EQ(ovDurationText(c.seconds), c.text);
}

TEST_F(ItemHolderTest, TheLaunchListsTheFoldersInTheHoldersOrderWhicheverLoadsFirst)
{
    // "Empty" comes before "Movies" in a holder's order; its load is held back so that "Movies"
    // is in first.
    server.gate(peers::loadItemsGate(folderId("Empty"))).close();
    ovInstallLaunchListing();
    ovOpenFirstSavedConnection();
    ASSERT_TRUE(waitFor([&] { return server.gate(peers::loadItemsGate(folderId("Empty"))).waiting() == 1; }));
    // An answer applies no sooner than a moment of the test's clock after its request: the clock is
    // moved on once for every request the server has seen, whenever it comes (Movies' answer, and
    // with it the request for its videos' details, can come late on a busy machine), and never
    // further, so that the listing's own wait for details does not run out.
    size_t covered = 0;
    const auto runAdvancing = [&](const std::function<bool()>& done, double seconds) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (!done()) {
            const double left = std::chrono::duration<double>(end - std::chrono::steady_clock::now()).count();
            if (left <= 0) return false;
            if (const size_t seen = jsonRequests(); seen > covered) {
                covered = seen;
                fnd::Clock::manual()->advance(0.3);
                continue;
            }
            waitFor([&] { return done() || jsonRequests() > covered; }, left);
        }
        return true;
    };
    // Movies loads and its videos' details come meanwhile; it is not written before Empty.
    EXPECT_FALSE(runAdvancing([&] { return consoleHas("folder: Movies"); }, 2)) << "waits for the folder before it";
    server.gate(peers::loadItemsGate(folderId("Empty"))).release();
    ASSERT_TRUE(runAdvancing([&] { return consoleHas("  video   Café Noir.mp4  0:10"); }, 30));
    ovSetTopLevelListing(nullptr);

    std::vector<std::string> folders;
    for (const auto& line : console->lines())
        if (line.rfind("folder: ", 0) == 0) folders.push_back(line);
    EXPECT_EQ(folders, (std::vector<std::string>{"folder: Empty", "folder: Movies"}));
}

}  // namespace

namespace {

// The "loadItems" result of a folder of `count` videos "Clip 00000.mp4" ... named in no order, well over half a
// megabyte of text for a few thousand; and their names in the folder's order.
Json::Value longFolderResult(int count, std::vector<std::string>* sortedNames)
{
    Json::Value children(Json::arrayValue);
    for (int i = 0; i < count; ++i) {
        const int n = int((int64_t(i) * 1237) % count);  // 1237 shares no factor with the counts used
        char name[32];
        std::snprintf(name, sizeof name, "Clip %05d.mp4", n);
        std::string sortName = name;
        sortName[0] = 'c';
        Json::Value item(Json::objectValue);
        item["itemId"] = "v-" + std::to_string(n);
        item["itemClass"] = "FileSystemLoader:VideoFile";
        item["originalItemId"] = Json::nullValue;
        item["originalResourceHash"] = Json::nullValue;
        item["mediaInfo"] = Json::nullValue;
        item["properties"]["Name"] = name;
        item["properties"]["NameSort"] = sortName;
        item["properties"]["Size"] = 700000000 + n;
        item["properties"]["LastModified"]["__type__"] = "timestamp";
        item["properties"]["LastModified"]["value"] = "Tue, 05 Mar 2013 17:04:09 GMT";
        children.append(item);
    }
    if (sortedNames) {
        sortedNames->clear();
        for (int n = 0; n < count; ++n) {
            char name[32];
            std::snprintf(name, sizeof name, "Clip %05d.mp4", n);
            sortedNames->push_back(name);
        }
    }
    Json::Value entry(Json::objectValue);
    entry["item"] = Json::nullValue;
    entry["children"] = children;
    entry["properties"] = Json::Value(Json::objectValue);
    Json::Value result(Json::arrayValue);
    result.append(entry);
    return result;
}

constexpr const char* kRestGate = "json-rest:loadItems";
constexpr int kLongFolder = 4000;
constexpr size_t kSentBeforeTheHold = 800 * 1024;  // of about 1.1 MB

TEST_F(ItemHolderTest, ALongAnswersFirstRowsAreShownBeforeItsEndArrivesAndTheWholeListIsTheSame)
{
    std::vector<std::string> expected;
    const Json::Value result = longFolderResult(kLongFolder, &expected);
    std::atomic<bool> hold{true};
    server.handleMethod("loadItems", [&](const peers::JsonCall&) {
        auto answer = peers::JsonAnswer::withResult(result);
        if (hold) answer.holdRestAfter = kSentBeforeTheHold;
        return answer;
    });
    auto delegate = std::make_shared<RecordingDelegate>();
    holder->addDelegate(delegate);
    ASSERT_NO_FATAL_FAILURE(firstRowsWithTheEndHeldAt(kRestGate));
    EXPECT_EQ(server.gate(kRestGate).waiting(), 1u);
    EXPECT_EQ(successes, 0);
    EXPECT_GE(delegate->itemsChanged, 1);
    const std::vector<std::string> first = names(holder->items());
    EXPECT_LT(first.size(), size_t(kLongFolder));
    EXPECT_TRUE(std::is_sorted(first.begin(), first.end()));
    EXPECT_EQ(names(holder->files()), first);
    const auto firstRow = holder->itemForIndexPath({1, 0}, 0);
    ASSERT_NE(firstRow, nullptr);

    server.gate(kRestGate).release();
    ASSERT_TRUE(waitFor([&] { return successes == 1; }));
    EXPECT_EQ(names(holder->items()), expected);
    EXPECT_EQ(names(holder->files()), expected);
    EXPECT_EQ(holder->substituteItem(), nullptr);
    // A row picked on the first screen is the same item in the whole list.
    ASSERT_TRUE(firstRow->itemId().has_value());
    EXPECT_EQ(holder->itemForItemId(*firstRow->itemId()), firstRow);

    // The same answer sent at once gives the same list.
    hold = false;
    reload();
    fnd::Clock::manual()->advance(0.3);
    ASSERT_TRUE(waitFor([&] { return successes == 2; }));
    EXPECT_EQ(names(holder->items()), expected);
    holder->removeDelegate(delegate.get());
}

// The first rows of an answer are shown, then its end never comes: the call times out and asks again, and the
// new answer's first children are read before the holder shows them (at its next showing). The rows read from
// the first answer are gone from the holder, and a keystroke meanwhile filters none of them; the new answer's
// rows then show in full.
TEST_F(ItemHolderTest, AKeystrokeWhileARetriedAnswerBeginsFiltersNoneOfTheAbandonedRows)
{
    std::vector<std::string> expected;
    const Json::Value result = longFolderResult(kLongFolder, &expected);
    std::atomic<int> calls{0};
    server.handleMethod("loadItems", [&](const peers::JsonCall&) {
        ++calls;
        auto answer = peers::JsonAnswer::withResult(result);
        answer.holdRestAfter = kSentBeforeTheHold;
        return answer;
    });
    ASSERT_NO_FATAL_FAILURE(firstRowsWithTheEndHeldAt(kRestGate));
    ASSERT_FALSE(holder->responseItems().empty());
    fnd::Clock::manual()->advance(31);  // past the call's time-out
    // The new answer's first children are in; the clock has not moved on to show them.
    ASSERT_TRUE(waitFor([&] { return calls == 2 && holder->responseItems().empty(); }));

    holder->setSearchText(std::string("clip"));
    ASSERT_TRUE(holder->items());
    EXPECT_TRUE(holder->items()->empty());
    EXPECT_TRUE(holder->files()->empty());
    holder->setSearchText(std::nullopt);
    EXPECT_TRUE(holder->items()->empty());

    server.gate(kRestGate).release();
    fnd::Clock::manual()->advance(1);
    ASSERT_TRUE(waitFor([&] { return successes == 1; }));
    EXPECT_EQ(names(holder->items()), expected);
}

TEST_F(ItemHolderTest, ALongAnswerWhoseEndIsBrokenFailsAfterItsFirstRowsWereShown)
{
    std::string text;
    {
        Json::Value reply(Json::objectValue);
        reply["errorCode"] = 0;
        reply["result"] = longFolderResult(kLongFolder, nullptr);
        reply["serverInfo"] = peers::ServerInfo().toJson();
        Json::StreamWriterBuilder builder;
        builder["indentation"] = "";
        text = Json::writeString(builder, reply);
    }
    // The last child loses its closing brace: the whole answer is not JSON.
    const size_t end = text.rfind("}],\"item\"");
    ASSERT_NE(end, std::string::npos);
    text.erase(end, 1);
    server.handleMethod("loadItems", [&](const peers::JsonCall&) {
        auto answer = peers::JsonAnswer::raw(text);
        answer.holdRestAfter = kSentBeforeTheHold;
        return answer;
    });
    ASSERT_NO_FATAL_FAILURE(firstRowsWithTheEndHeldAt(kRestGate));
    server.gate(kRestGate).release();
    ASSERT_TRUE(waitFor([&] { return errors == 1; }));
    EXPECT_EQ(successes, 0);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->code, 3840);
    EXPECT_FALSE(holder->itemsLoaded());
    ASSERT_NE(holder->substituteItem(), nullptr);
    EXPECT_TRUE(holder->substituteItem()->itemClass() == OVItemHolderErrorItemClass);
}

}  // namespace
