/*
 * Builds one path of two folders and an item, derives or serializes other paths from it, and
 * compares the results. GoogleTest constructs the fixture anew for each test, so no test sees
 * another's segments. Structure is compared through a helper that flattens a path to a list of
 * ids, while sharing is checked by comparing the segment and path pointers themselves.
 */
#include "Source/media/OVItemPath.h"

#include "Platform/Foundation/Console.h"
#include "Platform/Foundation/Json.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Seg = OVItemPath::Segment;

class OVItemPathTest : public ::testing::Test {
protected:
    // The segments must stay declared above path: members are initialized in declaration order,
    // and the initializer of path reads all three.
    Seg A = OVItemPathSegment::segmentWithItemId("a", "Movies");
    Seg B = OVItemPathSegment::segmentWithItemId("b", "Kids");
    Seg V = OVItemPathSegment::segmentWithItemId("v", "Film");
    std::shared_ptr<OVItemPath> path = OVItemPath::make({A, B}, V);

    // The last entry tells whether there is an item, so {A, B} with V gives "a", "b", "item:v" and
    // the same folders alone give "a", "b", "no item". A segment without an id shows as "?".
    static std::vector<std::string> ids(const OVItemPath& p)
    {
        std::vector<std::string> out;
        for (auto& s : p.folderSegments()) out.push_back(s->itemId().value_or("?"));
        out.push_back(p.itemSegment() ? "item:" + p.itemSegment()->itemId().value_or("?") : "no item");
        return out;
    }
};

TEST_F(OVItemPathTest, OperationsReturnNewPathsAndLeaveTheReceiverAlone)
{
    EXPECT_EQ(path->displayName(), "Movies/Kids/Film");
    EXPECT_EQ(path->lastFolderSegment(), B);
    EXPECT_EQ(ids(*path->foldersSubPath()), (std::vector<std::string>{"a", "b", "no item"}));
    auto longer = path->itemPathByAppendingFolderSegment(OVItemPathSegment::segmentWithItemId("c", "More"));
    EXPECT_EQ(ids(*longer), (std::vector<std::string>{"a", "b", "c", "item:v"}));
    EXPECT_EQ(ids(*path->itemPathByReplacingItemSegment(nullptr)), (std::vector<std::string>{"a", "b", "no item"}));
    EXPECT_EQ(ids(*path), (std::vector<std::string>{"a", "b", "item:v"}));
    EXPECT_EQ(longer->folderSegments()[0], A);  // copies share the segment objects

    OVItemPath empty;
    EXPECT_EQ(empty.displayName(), "");
    EXPECT_EQ(empty.lastFolderSegment(), nullptr);
    // An empty leading name adds no separator.
    EXPECT_EQ(OVItemPath::make({OVItemPathSegment::segmentWithItemId("r", ""), A})->displayName(), "Movies");
}

TEST_F(OVItemPathTest, SubPathsMatchFolderSegmentsByIdentity)
{
    Seg lookalikeB = OVItemPathSegment::segmentWithItemId("b", "Kids");
    Seg itemById = OVItemPathSegment::segmentWithItemId("v", "other name");
    struct Case {
        const char* name;
        Seg segment;
        bool including;
        std::vector<std::string> to, from;
    };
    // A folder that is not found, like the look-alike, leaves all folders in the "to" path and
    // only the item in the "from" path. The item is matched by id instead: itemById is another
    // object with another name, yet excluding it empties the "from" path down to "no item".
    const Case cases[] = {
        {"B without", B, false, {"a", "no item"}, {"item:v"}},
        {"B with", B, true, {"a", "b", "no item"}, {"b", "item:v"}},
        {"A with", A, true, {"a", "no item"}, {"a", "b", "item:v"}},
        {"look-alike of B", lookalikeB, false, {"a", "b", "no item"}, {"item:v"}},
        {"item by id, without", itemById, false, {"a", "b", "no item"}, {"no item"}},
        {"item by id, with", itemById, true, {"a", "b", "item:v"}, {"item:v"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ids(*path->subPathToSegment(c.segment, c.including)), c.to);
        EXPECT_EQ(ids(*path->subPathFromSegment(c.segment, c.including)), c.from);
    }
    EXPECT_EQ(path->subPathToSegment(V, true), path);  // the receiver itself
}

TEST_F(OVItemPathTest, WritesAndReadsBothJSONForms)
{
    EXPECT_EQ(fnd::Json::write(OVItemPath().JSONize()), "{}");
    EXPECT_EQ(fnd::Json::write(path->JSONize()),
              R"({"folderSegments":[{"displayName":"Movies","itemId":"a"},{"displayName":"Kids","itemId":"b"}],)"
              R"("itemSegment":{"displayName":"Film","itemId":"v"}})");
    auto back = OVItemPath::deJSONize(path->JSONize());
    // Equality looks at ids alone, so the display name needs its own check to show that names
    // survive the round trip.
    EXPECT_TRUE(back->isEqualToItemPath(path.get()));
    EXPECT_EQ(back->displayName(), "Movies/Kids/Film");
    OVItemPath empty;
    EXPECT_TRUE(OVItemPath::deJSONize(empty.JSONize())->isEqualToItemPath(&empty));

    // The other form is one flat array in which "folder" separates folders from the item. The
    // trailing 7 is no segment and is passed over without losing the rest.
    auto older = OVItemPath::deJSONize(*fnd::Json::parse(
        R"([{"itemId":"a","displayName":"Movies","folder":true},{"itemId":"b","displayName":"Kids","folder":true},)"
        R"({"itemId":"v","displayName":"Film","folder":false}, 7])"));
    EXPECT_EQ(ids(*older), (std::vector<std::string>{"a", "b", "item:v"}));

    // The hook refers to the local log, so it is cleared before the checks: a failing ASSERT
    // returns at once and would leave the hook pointing at a dead vector. A number gives an empty
    // path, not null, and one console line.
    std::vector<std::string> log;
    fnd::Console::setCaptureHook([&](const std::string& l) { log.push_back(l); });
    auto fromNumber = OVItemPath::deJSONize(fnd::Value(5));
    fnd::Console::clearCaptureHook();
    EXPECT_TRUE(fromNumber->folderSegments().empty());
    EXPECT_FALSE(fromNumber->itemSegment());
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0], "Can't deserialize number as OVItemPath");
}

TEST_F(OVItemPathTest, EqualityComparesItemIdsOnly)
{
    auto renamed = OVItemPath::make({OVItemPathSegment::segmentWithItemId("a", "X"),
                                     OVItemPathSegment::segmentWithItemId("b", "Y")},
                                    OVItemPathSegment::segmentWithItemId("v", "Z"));
    EXPECT_TRUE(path->isEqualToItemPath(renamed.get()));
    EXPECT_FALSE(path->isEqualToItemPath(path->foldersSubPath().get()));
    EXPECT_FALSE(path->isEqualToItemPath(OVItemPath::make({A}, V).get()));
    // Without an id a segment equals only itself; a second one with the same name "n" is
    // different.
    Seg noId = OVItemPathSegment::segmentWithItemId(std::nullopt, "n");
    EXPECT_TRUE(noId->isEqualToItemPathSegment(noId.get()));
    EXPECT_FALSE(noId->isEqualToItemPathSegment(OVItemPathSegment::segmentWithItemId(std::nullopt, "n").get()));
}

}  // namespace
