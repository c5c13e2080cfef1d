/*
 * Checks that preferences set through the store reach a property list on disk and come back with
 * their types after a restart. A restart is played by resetStandardForTesting, after which
 * standard() gives a new store that reads the same file. The fixture gives each test its own
 * temporary home and gathers console lines, so a test can tell a quiet read from one that
 * complained. A file planted by a test must be in place before the store is first used.
 */
#include "Platform/Foundation/Console.h"
#include "Platform/Foundation/FileUtil.h"
#include "Platform/Foundation/Paths.h"
#include "Platform/Foundation/PropertyList.h"
#include "Platform/Foundation/UserDefaults.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

using fnd::UserDefaults;
using fnd::Value;

namespace {

// A fresh sandbox home for each test, and a store that re-reads it.
class UserDefaultsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the generated name over the X characters, so this has to be a writable
        // array and not a pointer to a literal.
        char tmpl[] = "/tmp/val-defaults-XXXXXX";
        ASSERT_TRUE(mkdtemp(tmpl));
        home_ = tmpl;
        setenv("VESPARO_HOME", home_.c_str(), 1);
        // The home changes before the shared store is reset, so the store made by the next
        // standard() call looks for its file in this test's directory.
        fnd::Paths::setHomeForTesting(home_);
        UserDefaults::resetStandardForTesting();
        // The lock lets lines arrive from more than one thread, as one test writes from four.
        fnd::Console::setCaptureHook([this](const std::string& line) {
            std::lock_guard lock(linesMutex_);
            lines_.push_back(line);
        });
    }
    void TearDown() override
    {
        // The hook captured this, so it is removed before the fixture and its line buffer are
        // destroyed.
        fnd::Console::clearCaptureHook();
        UserDefaults::resetStandardForTesting();
        std::filesystem::remove_all(home_);
    }
    std::string prefsPath() const { return fnd::Paths::preferences() + "/com.orvane.vesparo-hd.plist"; }

    std::string home_;
    std::mutex linesMutex_;
    std::vector<std::string> lines_;
};

}  // namespace

TEST_F(UserDefaultsTest, ValuesSurviveARereadOfTheFileWithTheirTypes)
{
    UserDefaults& d = UserDefaults::standard();
    EXPECT_EQ(d.path(), prefsPath());
    d.set("flag", true);
    d.set("count", int64_t(1234567890123));
    d.set("ratio", 0.5);
    d.set("name", "Wohnzimmer \xE2\x9C\x93");
    d.set("connections", Value::Array{Value(Value::Dictionary{{"host", "a"}, {"port", 443}})});
    d.set("gone", 1);
    d.remove("gone");

    // The file itself holds the types.
    auto onDisk = fnd::PropertyList::read(*fnd::File::read(prefsPath()));
    // Nothing was flushed by hand: the calls above must have brought the file up to date by the
    // time they returned.
    ASSERT_TRUE(onDisk);
    EXPECT_TRUE((*onDisk)["flag"].isBool());
    EXPECT_TRUE((*onDisk)["count"].isInteger());
    EXPECT_FALSE(onDisk->contains("gone"));

    UserDefaults::resetStandardForTesting();
    UserDefaults& again = UserDefaults::standard();
    // A different address shows that the values below come from a new store that read the file,
    // not from the old one's memory.
    ASSERT_NE(&again, &d);
    EXPECT_EQ(again.object("flag"), Value(true));
    EXPECT_EQ(again.object("count"), Value(int64_t(1234567890123)));
    EXPECT_EQ(again.object("ratio"), Value(0.5));
    EXPECT_EQ(again.stringForKey("name"), "Wohnzimmer \xE2\x9C\x93");
    EXPECT_EQ(again.object("connections")[0]["port"], Value(443));
    EXPECT_TRUE(again.object("gone").isNull());
    EXPECT_EQ(again.integerForKey("gone"), 0);
    EXPECT_TRUE(lines_.empty());
}

TEST_F(UserDefaultsTest, RegisteredDefaultsAnswerOnlyForUnsetKeysAndAreNotWritten)
{
    UserDefaults& d = UserDefaults::standard();
    d.registerDefaults({{"AppleLanguages", Value::Array{"en"}}, {"volume", 0.8}});
    EXPECT_EQ(d.doubleForKey("volume"), 0.8);
    d.set("volume", 0.3);
    EXPECT_EQ(d.doubleForKey("volume"), 0.3);
    d.set("volume", nullptr);  // null removes the stored value; the default shows again
    EXPECT_EQ(d.doubleForKey("volume"), 0.8);
    d.set("other", "x");
    auto onDisk = fnd::PropertyList::read(*fnd::File::read(prefsPath()));
    ASSERT_TRUE(onDisk);
    // Comparing the whole root shows that neither the registered defaults nor the removed "volume"
    // left an entry in the file.
    EXPECT_EQ(*onDisk, Value(Value::Dictionary{{"other", "x"}}));
}

TEST_F(UserDefaultsTest, CorruptFileIsMovedAsideLoggedAndReplacedByAnEmptyStore)
{
    const std::string garbage = "<?xml version=\"1.0\"?><plist><dict><key>half";
    ASSERT_TRUE(fnd::File::writeAtomically(prefsPath(), garbage));

    UserDefaults& d = UserDefaults::standard();
    EXPECT_TRUE(d.dictionaryRepresentation().empty());
    EXPECT_FALSE(fnd::File::exists(prefsPath()));

    std::vector<std::string> aside;
    for (const auto& name : fnd::File::list(home_ + "/Library/Preferences"))
        if (name.rfind("com.orvane.vesparo-hd.plist.corrupt-", 0) == 0)
            aside.push_back(name);
    ASSERT_EQ(aside.size(), 1u);
    // The damaged bytes are kept unchanged under the new name, so their content can still be
    // recovered by hand.
    EXPECT_EQ(fnd::File::readString(home_ + "/Library/Preferences/" + aside[0]), garbage);
    ASSERT_EQ(lines_.size(), 1u);
    EXPECT_NE(lines_[0].find(aside[0]), std::string::npos) << lines_[0];
    EXPECT_TRUE(d.startedFromCorruptFile());

    // The store works normally afterwards, and the next start is a plain one.
    d.set("k", 1);
    UserDefaults::resetStandardForTesting();
    EXPECT_EQ(UserDefaults::standard().integerForKey("k"), 1);
    EXPECT_FALSE(UserDefaults::standard().startedFromCorruptFile());
}

TEST_F(UserDefaultsTest, ARootThatIsNotADictionaryCountsAsCorrupt)
{
    // This file is a well-formed property list, so it is the array at its root that gets it
    // rejected, not a parse error.
    ASSERT_TRUE(fnd::File::writeAtomically(prefsPath(), fnd::PropertyList::writeXML(Value::Array{1})));
    EXPECT_TRUE(UserDefaults::standard().dictionaryRepresentation().empty());
    EXPECT_FALSE(fnd::File::exists(prefsPath()));
    EXPECT_EQ(lines_.size(), 1u);
}

// A value as deep as the JSON reader takes (512) once went into the file, which then read as corrupt at the
// next start and lost every preference. The deepest value the file's reader takes back is stored; one level
// more is refused with a message and changes nothing.
TEST_F(UserDefaultsTest, ValuesTooDeepForTheFileAreRefusedAndChangeNothing)
{
    // Builds arrays within arrays: one level is [1], and the loop wraps it levels - 1 times, so
    // nested(3) is [[[1]]].
    auto nested = [](int levels) {
        Value v = Value::Array{1};
        for (int i = 1; i < levels; ++i) v = Value::Array{v};
        return v;
    };
    UserDefaults& d = UserDefaults::standard();
    d.set("kept", "yes");
    const int deepest = fnd::PropertyList::kMaxDepth - 1;  // under the file's root dictionary
    d.set("deep", nested(deepest));
    d.set("tooDeep", nested(deepest + 1));
    // Here the key already has a value. The refusal must leave "yes" in place instead of removing
    // it, and it logs the second of the two expected lines.
    d.set("kept", nested(512));
    ASSERT_EQ(lines_.size(), 2u);
    EXPECT_NE(lines_[0].find("\"tooDeep\""), std::string::npos) << lines_[0];

    UserDefaults::resetStandardForTesting();
    UserDefaults& again = UserDefaults::standard();
    EXPECT_EQ(again.stringForKey("kept"), "yes");
    EXPECT_EQ(again.object("deep"), nested(deepest));
    EXPECT_TRUE(again.object("tooDeep").isNull());
    EXPECT_EQ(lines_.size(), 2u);  // the file read back without complaint
}

TEST_F(UserDefaultsTest, ConcurrentWritersLeaveACompleteFile)
{
    UserDefaults& d = UserDefaults::standard();
    std::vector<std::thread> threads;
    // Four threads with 25 keys each give 100 distinct keys. As no key is written twice, a lost
    // write would show as a smaller count.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&d, t] {
            for (int i = 0; i < 25; ++i)
                d.set("key" + std::to_string(t) + "-" + std::to_string(i), i);
        });
    for (auto& t : threads)
        t.join();
    // A second store on the same path reads the file itself, so the checks do not depend on what d
    // holds in memory.
    UserDefaults reread(prefsPath());
    EXPECT_EQ(reread.dictionaryRepresentation().size(), 100u);
    EXPECT_EQ(reread.integerForKey("key3-24"), 24);
}
