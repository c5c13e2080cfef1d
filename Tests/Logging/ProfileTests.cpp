/*
 * Checks how profile files become logging profiles and which messages each profile lets through. A
 * test writes small files into a folder and calls load(), which has the sink read them and returns
 * the profile names; passing() or the sink's own log() then shows the effect of thresholds and
 * tags. Most tests use a sink whose profiles merely count, so reading and filtering are tested
 * without any output. The last two use the real sink, the final one through the process-wide
 * manager.
 */
#include "Logging/LoggingProfilesSink.h"
#include "Logging/MemoryLoggingProfile.h"
#include "Logging/PocoLoggingProfile.h"

#include "Tests/Support/TestHome.h"

#include "Tests/Support/TestHelpers.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

using namespace Orvane::Brevant::Logging;
using Orvane::Foundation::String;

namespace {

// A profile that counts what passes its filters.
class CountingProfile : public LoggingProfile
{
public:
    // Increments without looking at the message: by the time log() is called, the sink has already
    // applied the filters.
    explicit CountingProfile(const String& name) : LoggingProfile(name) {}
    void log(const Category*, Message&) override { ++received; }
    int received = 0;
};

// Replaces the one step that decides the kind of profile. Reading the files, choosing among them
// and dispatching remain those of the base class.
class CountingSink : public LoggingProfilesSink
{
public:
    AutoPtr<LoggingProfile> createProfile(const String& name, const String& fileName) override
    {
        // Kept apart from the name because a file may set another one: the file "full" can give a
        // profile called "Named". The list grows with each load and is not cleared.
        fileNames.push_back(fileName.str());
        return AutoPtr<LoggingProfile>(new CountingProfile(name));
    }
    std::vector<std::string> fileNames;
};

// Restores an environment variable when the test ends.
using testing_support::ScopedEnvironment;

// Files must be written before load(), and load() must come before profile() or passing(). Another
// load() replaces the profiles of the one before.
class ProfileFilesTest : public ::testing::Test
{
protected:
    void write(const std::string& fileName, const std::string& content)
    {
        std::filesystem::create_directories(folder);
        // Opening the stream empties an existing file, so a test can write the same name twice to
        // change a profile. The temporary is closed at the end of the statement, so the content is
        // there for the next load.
        std::ofstream(folder + "/" + fileName) << content;
    }

    // Loads the folder; returns the names of the profiles and what went to standard error.
    std::vector<std::string> load(bool consoleOnly = false)
    {
        ::testing::internal::CaptureStderr();
        sink->loadProfiles(String(folder), consoleOnly);
        errors = ::testing::internal::GetCapturedStderr();
        std::vector<std::string> names;
        for (const auto& profile : sink->profiles())
            names.push_back(profile->name().str());
        return names;
    }

    // The index follows the order of the file paths, not of the profile names, and is not checked.
    // Fetch the profile again after another load().
    LoggingProfile& profile(std::size_t index) { return *sink->profiles()[index]; }

    // How many of the priorities 1 to 7 of the category pass the profile.
    std::vector<int> passing(const char* category, const String& tag = String())
    {
        std::vector<int> result;
        // Lower numbers are more important: a message passes if its priority is at most the
        // threshold, so a threshold of 4 gives 1, 2, 3, 4. Only the first profile is asked, so
        // tests that use this load a single file.
        for (Message::Priority p = 1; p <= 7; ++p) {
            Message message(p, "F.cpp", 1, "f", "f()", nullptr, tag, 0, String("x"));
            if (profile(0).accepts(manager.getCategory(category), message))
                result.push_back(p);
        }
        return result;
    }

    // The tests compare complete lists of names, so this folder must hold no files from another
    // test.
    std::string folder = testing_support::testHome() + "/profiles";
    AutoPtr<CountingSink> sink{new CountingSink};
    Manager manager;
    std::string errors;
};

} // namespace

// The user name is compared without regard to case, so "Tester" finds console.tester, and the
// shared console file is then left out. console.other belongs to somebody else and is not loaded
// in either case. Without a user the shared file is used, and the console-only load also drops
// "file".
TEST_F(ProfileFilesTest, ThePersonalConsoleProfileReplacesTheSharedOne)
{
    write("console", "threshold = 1\n");
    write("console.tester", "threshold = 2\n");
    write("console.other", "threshold = 3\n");
    write("file", "threshold = 4\n");
    {
        ScopedEnvironment user("USER", "Tester");
        EXPECT_EQ((std::vector<std::string>{"console.tester", "file"}), load());
    }
    {
        ScopedEnvironment user("USER", nullptr);
        EXPECT_EQ((std::vector<std::string>{"console", "file"}), load());
        EXPECT_EQ((std::vector<std::string>{"console"}), load(true));
    }
}

// "console.properties" has the form of a personal profile for another user, as console.other does
// above, so it is passed over. The order comes from the file names: the capital C sorts before a,
// and "first" stands where its file "a" does.
TEST_F(ProfileFilesTest, AConsoleFileWithAnExtensionIsNeverLoaded)
{
    ScopedEnvironment user("USER", "tester");
    write("console.properties", "threshold = 1\n");
    write("Console", "threshold = 1\n");
    write("b", "threshold = 1\n");
    write("a", "name = first\n");
    // "Console" is the shared console profile; names sort by path.
    EXPECT_EQ((std::vector<std::string>{"Console", "first", "b"}), load());
}

TEST_F(ProfileFilesTest, KeysAreReadWithTheirDefaults)
{
    // Covers the accepted spellings: yes, 1 and on for true, and a hexadecimal threshold. Tags
    // lose the blanks around them and empty entries vanish, so "a, b ,, c" gives three tags.
    write("full", "name = Named\ndescription = About\nslow = yes\nenabled = 1\nsimple = on\n"
                  "allowedTags = a, b ,, c\nforbiddenTags = x\nthreshold = 0x5\nthreshold.Core.Net = 3\n");
    write("plain", "");
    ASSERT_EQ((std::vector<std::string>{"Named", "plain"}), load());
    const LoggingProfile& full = profile(0);
    EXPECT_EQ("About", full.description().str());
    EXPECT_TRUE(full.slow());
    EXPECT_TRUE(full.enabled());
    EXPECT_TRUE(full.simple());
    EXPECT_EQ((Vector<String>{"a", "b", "c"}), full.allowedTags());
    EXPECT_EQ((Vector<String>{"x"}), full.forbiddenTags());
    EXPECT_EQ(5, full.threshold());
    // Category names are stored in lower case, whatever the file uses.
    EXPECT_EQ(1u, full.thresholds().count("core.net"));

    // An empty file is still a valid profile: it takes the name of its file, and its threshold is
    // 0.
    const LoggingProfile& plain = profile(1);
    EXPECT_TRUE(plain.description().empty());
    EXPECT_FALSE(plain.slow() || plain.enabled() || plain.simple());
    EXPECT_TRUE(plain.allowedTags().empty() && plain.forbiddenTags().empty());
    EXPECT_EQ(0, plain.threshold());
    EXPECT_EQ((std::vector<std::string>{"full", "plain"}), sink->fileNames);
}

// The nearest category with a value decides. Core.TrackerService has none and takes 6 from core,
// while the network category finds nothing on its way up and ends at the general 4.
TEST_F(ProfileFilesTest, ThresholdsApplyUpTheCategoryChain)
{
    write("p", "threshold = 4\nthreshold.core = 6\n");
    load();
    EXPECT_EQ((std::vector<int>{1, 2, 3, 4, 5, 6}), passing("core"));
    EXPECT_EQ((std::vector<int>{1, 2, 3, 4, 5, 6}), passing("Core.TrackerService"));
    EXPECT_EQ((std::vector<int>{1, 2, 3, 4}), passing("network.settingsInitializer"));
}

// Zero counts as a value and ends the search, so core.trackerService does not go on to the general
// 7. A value further down still wins: core.loud.inner finds 2 at core.loud before it gets to core.
TEST_F(ProfileFilesTest, AZeroThresholdSilencesACategoryAndTheOnesBelowIt)
{
    write("p", "threshold = 7\nthreshold.core = 0\nthreshold.core.loud = 2\n");
    load();
    EXPECT_EQ(std::vector<int>{}, passing("core"));
    EXPECT_EQ(std::vector<int>{}, passing("core.trackerService"));
    EXPECT_EQ((std::vector<int>{1, 2}), passing("core.loud.inner"));
    EXPECT_EQ((std::vector<int>{1, 2, 3, 4, 5, 6, 7}), passing("network"));
}

TEST_F(ProfileFilesTest, AProfileWithoutThresholdsPassesNothing)
{
    write("p", "description = quiet\n");
    load();
    // The default threshold is 0 and the lowest priority is 1, so nothing can pass.
    EXPECT_EQ(std::vector<int>{}, passing("core"));
}

// The key for core.trackerService implies a level "core" that has no value. That must be neither
// an error nor a zero: core takes the general 2 and has no entry in the map.
TEST_F(ProfileFilesTest, AnIntermediateCategoryWithoutAValueKeepsTheProfile)
{
    write("p", "threshold = 2\nthreshold.core.trackerService = 5\n");
    ASSERT_EQ((std::vector<std::string>{"p"}), load());
    EXPECT_EQ("", errors);
    EXPECT_EQ((std::vector<int>{1, 2, 3, 4, 5}), passing("core.trackerService.retriever"));
    EXPECT_EQ((std::vector<int>{1, 2}), passing("core"));
    EXPECT_EQ(0u, profile(0).thresholds().count("core"));
}

TEST_F(ProfileFilesTest, TagFiltersCompareExactly)
{
    write("p", "threshold = 7\nallowedTags = net\nforbiddenTags = Net\n");
    load();
    // Every message of the system carries the empty tag.
    EXPECT_EQ(std::vector<int>{}, passing("core"));
    // "net" is allowed, and the forbidden "Net" does not match it because the case differs.
    EXPECT_EQ(7u, passing("core", "net").size());
    EXPECT_EQ(std::vector<int>{}, passing("core", "Net"));

    write("p", "threshold = 7\nforbiddenTags = noisy\n");
    load();
    // Without a list of allowed tags each tag passes unless it is forbidden, so the empty one does
    // too.
    EXPECT_EQ(7u, passing("core").size());
    EXPECT_EQ(std::vector<int>{}, passing("core", "noisy"));
}

// The error ends the reading of that one file, and the loop goes on to the next. The whole output
// is compared, so the good file must add nothing to it.
TEST_F(ProfileFilesTest, AFileThatFailsToReadIsReportedAndLeftOut)
{
    write("bad", "simple = maybe\n");
    write("good", "threshold = 1\n");
    EXPECT_EQ((std::vector<std::string>{"good"}), load());
    EXPECT_EQ("Error reading logging profile: Syntax error: Cannot convert to boolean: maybe\n", errors);
}

// The names are refused while loading, although the counting profiles open no file; the check in
// the constructor of the writing profile is a separate one. Two dots in a row are enough for
// refusal, as in "fine..name", while a single dot is accepted.
TEST_F(ProfileFilesTest, NamesThatCouldLeaveTheLogsFolderAreRejected)
{
    write("a", "name = ../../escape\n");
    write("b", "name = sub/dir\n");
    write("c", "name = fine..name\n");
    write("d", "name = ok.name\n");
    EXPECT_EQ((std::vector<std::string>{"ok.name"}), load());
    EXPECT_NE(std::string::npos, errors.find("../../escape"));
    EXPECT_NE(std::string::npos, errors.find("sub/dir"));
}

// The first load makes sure there is something to lose: a missing folder is not an error, but it
// does empty the list.
TEST_F(ProfileFilesTest, AMissingFolderGivesNoProfiles)
{
    write("p", "threshold = 1\n");
    load();
    folder += "/missing";
    EXPECT_EQ(std::vector<std::string>{}, load());
    EXPECT_EQ("", errors);
}

TEST_F(ProfileFilesTest, DispatchHandsMessagesToTheProfilesWhoseFiltersPass)
{
    write("a", "threshold = 4\n");
    write("b", "threshold = 7\n");
    load();
    auto profiles = sink->profiles();
    Category* category = manager.getCategory("core");
    // Priority 1 passes both thresholds and 5 only the 7 of the second profile, so the counts are
    // 1 and 2.
    for (Message::Priority p : {1, 5}) {
        Message message(p, "F.cpp", 1, "f", "f()", nullptr, "", 0, String("x"));
        sink->log(category, message);
    }
    // The cast needs no check because this sink creates no other kind of profile.
    EXPECT_EQ(1, static_cast<CountingProfile&>(*profiles[0]).received);
    EXPECT_EQ(2, static_cast<CountingProfile&>(*profiles[1]).received);
}

TEST_F(ProfileFilesTest, TheLoggingSinkMakesMemoryAndWritingProfiles)
{
    AutoPtr<PocoLoggingProfilesSink> pocoSink(new PocoLoggingProfilesSink);
    write("memory.recent", "threshold = 7\n");
    // The capital M keeps this from being a memory profile, and it sorts the file before
    // memory.recent. Its name then gives it the console as output.
    write("Memory.other", "name = console.other\n");
    pocoSink->loadProfiles(String(folder), false);
    auto profiles = pocoSink->profiles();
    ASSERT_EQ(2u, profiles.size());
    // The kind follows the file name, compared exactly; the output follows the name.
    EXPECT_NE(nullptr, dynamic_cast<PocoLoggingProfile*>(profiles[0].get()));
    EXPECT_NE(nullptr, dynamic_cast<ConsoleChannel2*>(static_cast<PocoLoggingProfile&>(*profiles[0]).channel()));
    auto* memory = dynamic_cast<MemoryLoggingProfile*>(profiles[1].get());
    ASSERT_NE(nullptr, memory);
    // The file sets no capacity, so this is the default.
    EXPECT_EQ(1000, memory->capacity());
    EXPECT_EQ("memory.recent", memory->name().str());
}

TEST_F(ProfileFilesTest, SetUpHappensOncePerProcess)
{
    // The bundle's profiles: one memory log that keeps everything.
    const std::string bundle = testing_support::testHome() + "/bundle";
    // Setup looks for the profiles in this folder of the bundle, so both the file and the variable
    // must be in place before the first call.
    folder = bundle + "/logging-profiles";
    write("memory.setup", "threshold = 7\n");
    ScopedEnvironment bundleVariable("VESPARO_BUNDLE", bundle.c_str());

    // Counts from the present number, as the shared manager may already have other sinks. The
    // difference is one only if nothing in the process has called setUpLogging() before.
    const std::size_t sinksBefore = Manager::instance().sinkCount();
    setUpLogging();
    setUpLogging();
    EXPECT_EQ(sinksBefore + 1, Manager::instance().sinkCount());

    MemoryLog* log = nullptr;
    // Searches by name because the registry is shared and may hold logs from other tests.
    for (MemoryLog* candidate : MemoryLog::registeredLogs())
        if (candidate->name() == "memory.setup")
            log = candidate;
    ASSERT_NE(nullptr, log);
    Message message(Message::Info, "F.cpp", 1, "f", "f()", nullptr, "", 0, String("once"));
    // Goes through the shared manager and not the fixture's own, since setup added its sink to the
    // shared one.
    Manager::instance().getCategory("tests.setup")->log(message);
    EXPECT_EQ(1u, log->messagesSince(0).size());
}
