// View sorts and the array move, including indexes out of range.

#include "Source/core/OVArrayAdditions.h"

#include "Platform/UI/View.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

TEST(ArrayAdditionsTests, MoveObjectFromIndexToIndex)
{
    // The target index counts positions after the element has been taken out. For 0 -> 2, removing
    // "a" leaves b, c, and inserting at 2 puts it last: b, c, a.
    struct Case {
        size_t from, to;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {0, 0, {"a", "b", "c"}},
        {0, 1, {"b", "a", "c"}},  // swaps the first two
        {0, 2, {"b", "c", "a"}},
        {0, 5, {"b", "c", "a"}},  // past the end: appended
        {2, 0, {"c", "a", "b"}},
        {1, 2, {"a", "c", "b"}},
        {2, 1, {"a", "c", "b"}},
        {3, 0, {"a", "b", "c"}},  // first index out of range: nothing changes
        {99, 1, {"a", "b", "c"}},
        {size_t(-1), 0, {"a", "b", "c"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + " -> " + std::to_string(c.to));
        std::vector<std::string> array{"a", "b", "c"};
        ovMoveObjectFromIndex(array, c.from, c.to);
        EXPECT_EQ(array, c.expected);
    }
    // With no elements even index 0 is out of range as a source, so both calls must return without
    // touching the vector.
    std::vector<int> empty;
    ovMoveObjectFromIndex(empty, 0, 0);
    ovMoveObjectFromIndex(empty, 0, 3);
    EXPECT_TRUE(empty.empty());
}

std::shared_ptr<ui::View> view(const char* name, int64_t tag, double x, double y)
{
    auto v = std::make_shared<ui::View>(gfx::Rect(x, y, 10, 10));
    v->setTag(tag);
    // Stored as std::string because names() casts the value back to exactly that type; a const
    // char* here would make the any_cast throw.
    v->setAssociatedValue("name", std::string(name));
    return v;
}

std::string names(const std::vector<std::shared_ptr<ui::View>>& views)
{
    std::string out;
    for (const auto& v : views) out += std::any_cast<std::string>(v->associatedValue("name"));
    return out;
}

TEST(ArrayAdditionsTests, SortsByTagAndOriginAreStable)
{
    // Every sort key has a tie, which is what tests stability. Tags 3, 1, 3, 2 put b and d first
    // and keep a before c; x keeps b before c at 10; y keeps a before b at 5, after c at 1.
    std::vector<std::shared_ptr<ui::View>> views{view("a", 3, 30, 5), view("b", 1, 10, 5), view("c", 3, 10, 1),
                                                 view("d", 2, 20, 9)};
    EXPECT_EQ(names(ovSortByObjectTag(views)), "bdac");
    EXPECT_EQ(names(ovSortByUIViewOriginX(views)), "bcda");
    EXPECT_EQ(names(ovSortByUIViewOriginY(views)), "cabd");
    EXPECT_EQ(names(views), "abcd");  // the input is left as it was
}

}  // namespace
