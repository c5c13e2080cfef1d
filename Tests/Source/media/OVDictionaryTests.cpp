#include "Source/media/OVValue.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

// The members of a dictionary as "key=number;" in its own order.
std::string listing(const OVDictionary& d)
{
    std::string out;
    for (const auto& [key, value] : d) out += key.str() + "=" + std::to_string(value.asInt()) + ";";
    return out;
}

std::string listing(const std::map<std::string, int>& m)
{
    std::string out;
    for (const auto& [key, value] : m) out += key + "=" + std::to_string(value) + ";";
    return out;
}

// Whatever order and whatever hint the members come with, the dictionary ends up as std::map would: sorted byte
// by byte, the first value of a key kept by emplace and insert, the last one by operator[] and insert_or_assign.
TEST(OVDictionary, EndsUpAsAStandardMapWhateverTheOrderAndHints)
{
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, int>> members;
    };
    const std::vector<Case> cases = {
        {"in order", {{"A", 1}, {"B", 2}, {"C", 3}}},
        {"reversed", {{"C", 3}, {"B", 2}, {"A", 1}}},
        {"repeated keys", {{"B", 1}, {"A", 2}, {"B", 3}, {"A", 4}}},
        {"bytes, not letters", {{"b", 1}, {"B", 2}, {"\xc3\xa9", 3}, {"", 4}, {"a long name past the inline size", 5}}},
        {"prefixes", {{"Snapshot", 1}, {"SnapshotHash", 2}, {"Snap", 3}, {"SnapshotHashes", 4}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::map<std::string, int> firstWins, lastWins;
        OVDictionary emplaced, hintedAtEnd, hintedAtBegin, assigned, hintedAssign;
        for (const auto& [key, number] : c.members) {
            firstWins.emplace(key, number);
            lastWins[key] = number;
            emplaced.emplace(key, OVValue(number));
            hintedAtEnd.emplace_hint(hintedAtEnd.end(), key, OVValue(number));
            hintedAtBegin.emplace_hint(hintedAtBegin.begin(), key, OVValue(number));
            assigned[key] = OVValue(number);
            hintedAssign.insert_or_assign(hintedAssign.end(), key, OVValue(number));
        }
        EXPECT_EQ(listing(emplaced), listing(firstWins));
        EXPECT_EQ(listing(hintedAtEnd), listing(firstWins));
        EXPECT_EQ(listing(hintedAtBegin), listing(firstWins));
        EXPECT_EQ(listing(assigned), listing(lastWins));
        EXPECT_EQ(listing(hintedAssign), listing(lastWins));
        for (const auto& [key, number] : lastWins) {
            ASSERT_TRUE(assigned.contains(key)) << key;
            EXPECT_EQ(assigned.at(key).asInt(), number);
            EXPECT_EQ(ovValueForKey(&assigned, key)->asInt(), number);
        }
        EXPECT_EQ(assigned.count("absent"), 0u);
        EXPECT_EQ(ovValueForKey(&assigned, "absent"), nullptr);
        EXPECT_THROW(assigned.at("absent"), std::out_of_range);
    }
}

TEST(OVDictionary, ErasingAMemberKeepsTheOthersInOrder)
{
    OVDictionary d{{"C", OVValue(3)}, {"A", OVValue(1)}, {"B", OVValue(2)}, {"D", OVValue(4)}};
    EXPECT_EQ(d.erase("B"), 1u);
    EXPECT_EQ(d.erase("B"), 0u);
    EXPECT_EQ(listing(d), "A=1;C=3;D=4;");
    auto next = d.erase(d.find("A"));
    ASSERT_NE(next, d.end());
    EXPECT_EQ(next->first, "C");
    EXPECT_EQ(listing(d), "C=3;D=4;");
    // A nested dictionary stays where it is while its member moves in the outer one.
    d["E"] = OVValue(OVDictionary{{"x", OVValue(5)}});
    const OVDictionary* nested = d.at("E").dictionary();
    for (int i = 0; i < 100; ++i) d["0" + std::to_string(i)] = OVValue(i);
    EXPECT_EQ(d.at("E").dictionary(), nested);
    EXPECT_EQ(listing(*nested), "x=5;");
    EXPECT_EQ(d.size(), 103u);
    // A copy is deep and apart from the original; an emptied map takes members again.
    OVDictionary copy = d;
    EXPECT_TRUE(copy == d);
    EXPECT_NE(copy.at("E").dictionary(), nested);
    copy.erase("C");
    EXPECT_FALSE(copy == d);
    EXPECT_EQ(d.count("C"), 1u);
    copy.clear();
    EXPECT_TRUE(copy.empty());
    copy["Z"] = OVValue(26);
    EXPECT_EQ(listing(copy), "Z=26;");
}

}  // namespace
