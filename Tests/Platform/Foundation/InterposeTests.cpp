// Interposing through the libraries' import tables: a slot is rebound by name in tables
// registered before and after the registration, the original value stays reachable and
// forwards, unknown names answer none, a later registration leaves earlier originals intact, and
// registrations racing with table registrations lose no slot.

#include "Platform/Foundation/ImportTable.h"
#include "Platform/Foundation/Interpose.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using Fn = int (*)(int);
int realTwice(int x) { return 2 * x; }
int realSquare(int x) { return x * x; }
int realNeg(int x) { return -x; }

// Registrations and tables live for the whole process, so every run of a test uses names of its
// own (the test may be repeated in one process).
std::string uniqueName(const std::string& base)
{
    static int run = 0;
    return base + "_" + std::to_string(++run);
}
std::string gTwiceName;

// The replacement forwards to whatever the slot held before and adds one.
int plusOneOverTwice(int x)
{
    auto original = reinterpret_cast<Fn>(OVOriginalImportedFunction(gTwiceName.c_str()));
    return original ? original(x) + 1 : -1000;
}
int replacedSquare(int) { return 7; }

struct TestTable {
    TestTable(const char* lib, const std::string& twiceName, const std::string& squareName)
        : names{twiceName, squareName}, twice(reinterpret_cast<void*>(&realTwice)),
          square(reinterpret_cast<void*>(&realSquare)),
          slots{{names[0].c_str(), &twice}, {names[1].c_str(), &square}}, table{lib, slots, 2}
    {
    }
    int callTwice(int x) { return reinterpret_cast<Fn>(twice.load())(x); }
    int callSquare(int x) { return reinterpret_cast<Fn>(square.load())(x); }
    std::string names[2];
    std::atomic<void*> twice, square;
    fnd::ImportSlot slots[2];
    fnd::ImportTable table;
};

TEST(Interpose, RebindsEveryTableNowAndLaterAndKeepsTheOriginal)
{
    gTwiceName = uniqueName("itest_twice");
    const std::string squareName = uniqueName("itest_square");
    const char* twice = gTwiceName.c_str();
    // Tables live for the process, as the registry requires.
    auto& before = *new TestTable("before", gTwiceName, squareName);
    fnd::registerImportTable(before.table);
    EXPECT_EQ(OVOriginalImportedFunction(twice), nullptr) << "never registered";

    const OVInterposePair pairs[] = {{twice, reinterpret_cast<void*>(&plusOneOverTwice)}};
    ASSERT_EQ(OVInterposeImportedFunctions(pairs, 1), 0);
    EXPECT_EQ(before.callTwice(5), 11);
    EXPECT_EQ(before.callSquare(5), 25) << "a slot no registration names is left alone";
    EXPECT_EQ(OVOriginalImportedFunction(twice), reinterpret_cast<void*>(&realTwice));

    auto& later = *new TestTable("later", gTwiceName, squareName);
    fnd::registerImportTable(later.table);
    EXPECT_EQ(later.callTwice(3), 7) << "a table registered afterwards is covered";

    // A second registration for another name walks every table again; the first one's slots and
    // original must stay as they are (not become the replacement, which would forward to itself).
    const OVInterposePair second[] = {{squareName.c_str(), reinterpret_cast<void*>(&replacedSquare)}};
    ASSERT_EQ(OVInterposeImportedFunctions(second, 1), 0);
    EXPECT_EQ(OVOriginalImportedFunction(twice), reinterpret_cast<void*>(&realTwice));
    EXPECT_EQ(before.callTwice(5), 11);
    EXPECT_EQ(later.callTwice(5), 11);
    EXPECT_EQ(before.callSquare(5), 7);
    EXPECT_EQ(OVOriginalImportedFunction(squareName.c_str()), reinterpret_cast<void*>(&realSquare));
    EXPECT_EQ(OVOriginalImportedFunction("itest_unknown"), nullptr);

    // The same replacement registered once more still answers the real original.
    ASSERT_EQ(OVInterposeImportedFunctions(pairs, 1), 0);
    EXPECT_EQ(OVOriginalImportedFunction(twice), reinterpret_cast<void*>(&realTwice));
    EXPECT_EQ(before.callTwice(5), 11);

    // Registering the same table again changes nothing; a table the registry does not know is not
    // touched by a direct call.
    fnd::registerImportTable(before.table);
    EXPECT_EQ(before.callTwice(5), 11);
    auto& stranger = *new TestTable("stranger", gTwiceName, squareName);
    OVInterposeInImage(&stranger.table);
    EXPECT_EQ(stranger.callTwice(5), 10);
}

TEST(Interpose, RegistrationsRacingWithNewTablesLoseNoSlot)
{
    constexpr int kTables = 64, kNames = 16;
    // Each table has one slot per name; each name gets its own registration while tables appear.
    struct RaceTable {
        std::vector<std::string> names;
        std::vector<std::atomic<void*>> values;
        std::vector<fnd::ImportSlot> slots;
        fnd::ImportTable table{};
        explicit RaceTable(const std::string& prefix) : values(kNames)
        {
            for (int i = 0; i < kNames; ++i) names.push_back(prefix + "_" + std::to_string(i));
            for (int i = 0; i < kNames; ++i) {
                values[size_t(i)] = reinterpret_cast<void*>(&realTwice);
                slots.push_back({names[size_t(i)].c_str(), &values[size_t(i)]});
            }
            table = {"race", slots.data(), slots.size()};
        }
    };
    const std::string prefix = uniqueName("itest_race");
    // Tables live for the process, as the registry requires.
    auto& tables = *new std::vector<std::unique_ptr<RaceTable>>;
    for (int i = 0; i < kTables; ++i) tables.push_back(std::make_unique<RaceTable>(prefix));
    std::vector<std::string> names;
    for (int i = 0; i < kNames; ++i) names.push_back(prefix + "_" + std::to_string(i));

    std::thread registrar([&] {
        for (auto& t : tables) fnd::registerImportTable(t->table);
    });
    std::thread interposer([&] {
        for (int i = 0; i < kNames; ++i) {
            const OVInterposePair p[] = {{names[size_t(i)].c_str(), reinterpret_cast<void*>(&realNeg)}};
            ASSERT_EQ(OVInterposeImportedFunctions(p, 1), 0);
        }
    });
    registrar.join();
    interposer.join();
    for (auto& t : tables)
        for (int i = 0; i < kNames; ++i)
            EXPECT_EQ(t->values[size_t(i)].load(), reinterpret_cast<void*>(&realNeg)) << "slot " << i;
    for (int i = 0; i < kNames; ++i)
        EXPECT_EQ(OVOriginalImportedFunction(names[size_t(i)].c_str()), reinterpret_cast<void*>(&realTwice));
}

}  // namespace
