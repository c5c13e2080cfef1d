/*
 * Checks the value semantics of the container wrappers, the copy-on-write Buffer, the encoding
 * name table and the cancellation exception. Copies of a container are independent, while copies
 * of a Buffer share bytes until one of them is written. Ownership is observed from outside, by
 * comparing data pointers, by reference counts and by an object that counts its own destruction.
 */
#include "Server/Foundation/AutoPtr.h"
#include "Server/Foundation/Buffer.h"
#include "Server/Foundation/EncodingNames.h"
#include "Server/Foundation/Exceptions.h"
#include "Server/Foundation/List.h"
#include "Server/Foundation/Map.h"
#include "Server/Foundation/Pair.h"
#include "Server/Foundation/Set.h"
#include "Server/Foundation/String.h"
#include "Server/Foundation/Vector.h"

#include <Poco/Exception.h>
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

using namespace Orvane::Foundation;

namespace {

// Adds one to a counter owned by the test when it is destroyed. The counter has to outlive the
// last reference.
struct Tracked : RefCountedObject
{
    explicit Tracked(int* destroyed) : destroyed(destroyed) {}
    ~Tracked() override { ++*destroyed; }
    int* destroyed;
};

} // namespace

TEST(Containers, WrapperIsTwoWordsAndCopiesItsContainer)
{
    static_assert(sizeof(Vector<int>) == 2 * sizeof(void*));
    static_assert(sizeof(Map<String, int>) == 2 * sizeof(void*));

    Vector<int> a{1, 2, 3};
    Vector<int> b(a);
    b.push_back(4);
    EXPECT_EQ(a.size(), 3u);
    EXPECT_EQ(b.size(), 4u);

    // Moving hands the container over without copying; the source stays usable.
    const int* data = b.data();
    // The same data pointer before and after proves that the elements were not copied.
    Vector<int> c(std::move(b));
    EXPECT_EQ(c.data(), data);
    EXPECT_TRUE(b.empty());
    b.push_back(9);
    EXPECT_EQ(b.size(), 1u);
}

TEST(Containers, DestroyingAWrapperReleasesHeldObjects)
{
    int destroyed = 0;
    AutoPtr<Tracked> kept(new Tracked(&destroyed));
    {
        List<AutoPtr<Tracked>> list;
        list.push_back(new Tracked(&destroyed));
        list.push_back(kept);
        Vector<AutoPtr<Tracked>> copy(list.begin(), list.end());
        // Three holders: kept itself, the list and the vector built from the list. Leaving the
        // block drops two of them and takes the other object, held by the two containers alone, to
        // zero.
        EXPECT_EQ(kept->referenceCount(), 3);
    }
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(kept->referenceCount(), 1);
}

TEST(Containers, MapAtAndIndexing)
{
    Map<String, int> map;
    map["b"] = 2;
    // Indexing a missing key changes the map: the size becomes 2 with "b" and "missing". Use at()
    // for a lookup that must not insert.
    EXPECT_EQ(map["missing"], 0); // inserted with a default value
    EXPECT_EQ(map.size(), 2u);
    map.insert({"a", 1});
    EXPECT_EQ(map.begin()->first, "a"); // ascending by key

    const Map<String, int>& constMap = map;
    EXPECT_EQ(constMap.at("b"), 2);
    try {
        // at() on a const map throws for an absent key, and callers may see this exact text.
        constMap.at("nope");
        FAIL() << "expected std::out_of_range";
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "Map index is out of range");
    }
}

TEST(Containers, SetKeepsTheFirstOfEqualElementsAndListRemovesEveryMatch)
{
    struct Keyed
    {
        int key;
        std::string tag;
        // Ordering looks at key alone, so {1, "first"} and {1, "second"} count as equal although
        // their tags differ. The second insert is refused and leaves the stored tag untouched.
        bool operator<(const Keyed& o) const { return key < o.key; }
    };
    Set<Keyed> set;
    EXPECT_TRUE(set.insert({1, "first"}).second);
    EXPECT_FALSE(set.insert({1, "second"}).second);
    EXPECT_EQ(set.begin()->tag, "first");

    List<String> list{"x", "y", "x", "z", "x"};
    list.remove("x");
    EXPECT_EQ(std::vector<String>(list.begin(), list.end()), (std::vector<String>{"y", "z"}));

    Pair<const char*, int> pair("one", 1);
    EXPECT_EQ(pair.second, 1);
}

TEST(Buffer, SharedBytesAreCopiedOnFirstWrite)
{
    Buffer a(4);
    EXPECT_EQ(a.size(), 4u);
    EXPECT_EQ(a.at(3), 0);
    EXPECT_TRUE(Buffer(0).empty());

    Buffer b(a);
    EXPECT_TRUE(a.isShared());
    EXPECT_EQ(a.data(), b.data());

    // The first write gives b its own copy, which leaves a as the sole owner of the old bytes. The
    // append then grows only b, from 4 to 6.
    b.set(0, 0x7F);
    b.append("xy", 2);
    EXPECT_FALSE(a.isShared());
    EXPECT_EQ(a.at(0), 0);
    EXPECT_EQ(a.size(), 4u);
    EXPECT_EQ(b.at(0), 0x7F);
    EXPECT_EQ(b.size(), 6u);

    // A buffer that owns its bytes alone writes in place.
    const unsigned char* before = b.data();
    // An unchanged pointer shows that a write to unshared bytes does not copy them again.
    b.set(1, 1);
    EXPECT_EQ(b.data(), before);
}

TEST(Buffer, NullHolderThrows)
{
    // A default-constructed Buffer has no bytes object at all, unlike Buffer(0), which is valid
    // and empty. Using it throws instead of reporting size zero.
    Buffer none;
    EXPECT_TRUE(none.isNull());
    EXPECT_THROW(none.size(), Poco::NullPointerException);
    EXPECT_THROW(none.append(1), Poco::NullPointerException);
}

TEST(EncodingNames, TableInOrder)
{
    const char* expected[] = {"UTF-8", "UTF-16", "UTF-16NE", "UTF-32", "UTF-32NE"};
    for (std::size_t i = 0; i < encodingNameCount; ++i)
        EXPECT_EQ(*encodingNames[i], expected[i]);
}

TEST(OperationCancelledException, FollowsPocoExceptionPattern)
{
    OperationCancelledException e;
    EXPECT_STREQ(e.name(), "OperationCancelledException");
    EXPECT_EQ(e.displayText(), "OperationCancelledException");
    // clone() and rethrow() must be overridden along with the name, or the copy would lose its
    // exact type when thrown. The same copy is caught both as itself and as its base
    // RuntimeException.
    std::unique_ptr<Poco::Exception> copy(e.clone());
    EXPECT_THROW(copy->rethrow(), OperationCancelledException);
    EXPECT_THROW(copy->rethrow(), Poco::RuntimeException);
    // The code 3 does not appear in the display text; only the name and the message do.
    EXPECT_EQ(OperationCancelledException("why", 3).displayText(), "OperationCancelledException: why");
}
