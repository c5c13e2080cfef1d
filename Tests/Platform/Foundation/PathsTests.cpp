/*
 * Checks where the program keeps its data, how its files are written, moved and read, and how the
 * bundle finds resources, against real folders on disk. Each test gets its own temporary root from
 * the fixture and steers the code under test through environment variables or by writing files
 * below that root. Both the environment and the main bundle are shared by the whole process, so
 * tearing down clears the bundle variable and resets the bundle as well as deleting the tree.
 * Paths are compared as exact strings, so a changed separator or trailing slash fails a test.
 */
#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/FileUtil.h"
#include "Platform/Foundation/Paths.h"
#include "Platform/Foundation/PropertyList.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>

namespace {

class PathsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp replaces the X's in place, so this has to be a writable array and not a pointer
        // to a literal.
        char tmpl[] = "/tmp/val-paths-XXXXXX";
        ASSERT_TRUE(mkdtemp(tmpl));
        root_ = tmpl;
        fnd::Paths::setHomeForTesting("");  // the environment decides
    }
    void TearDown() override
    {
        // Unset before the reset, so that a bundle looked up afterwards cannot pick up a path
        // inside the folder deleted below.
        unsetenv("VESPARO_BUNDLE");
        fnd::Bundle::resetForTesting();
        std::filesystem::remove_all(root_);
    }
    std::string root_;
};

}  // namespace

TEST_F(PathsTest, HomeAndItsFoldersAreMadeOnFirstUse)
{
    std::string home = root_ + "/sandbox";
    setenv("VESPARO_HOME", home.c_str(), 1);
    EXPECT_EQ(fnd::Paths::home(), home);
    EXPECT_EQ(fnd::Paths::documents(), home + "/Documents");
    EXPECT_EQ(fnd::Paths::caches(), home + "/Library/Caches");
    EXPECT_EQ(fnd::Paths::preferences(), home + "/Library/Preferences");
    EXPECT_EQ(fnd::Paths::logs(), home + "/Library/Logs");
    EXPECT_EQ(fnd::Paths::keychain(), home + "/Library/Keychain");
    // Unlike the other folders this one ends in a slash, so a file name can be appended to it
    // directly.
    EXPECT_EQ(fnd::Paths::tmp(), home + "/tmp/");
    for (const char* folder : {"Documents", "Library/Caches", "Library/Preferences", "Library/Logs",
                               "Library/Keychain", "tmp"})
        EXPECT_TRUE(fnd::File::isDirectory(home + "/" + folder)) << folder;
    // The keychain folder must be open to its owner alone; the mask drops the file type bits from
    // st_mode and keeps the permissions.
    struct stat st;
    ASSERT_EQ(stat((home + "/Library/Keychain").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // A new home is picked up at once; an override wins over the environment.
    std::string other = root_ + "/other";
    setenv("VESPARO_HOME", other.c_str(), 1);
    EXPECT_EQ(fnd::Paths::tmp(), other + "/tmp/");
    // Only tmp() was asked for under the new home, yet the log folder exists too: the folders are
    // made as a set, not one by one as they are requested.
    EXPECT_TRUE(fnd::File::isDirectory(other + "/Library/Logs"));
    fnd::Paths::setHomeForTesting(home);
    EXPECT_EQ(fnd::Paths::home(), home);
}

// A home that is a file (or holds a file where a folder belongs) once gave misleading errors from whatever
// tried to save first, while the program ran on saving nothing.
TEST_F(PathsTest, AHomeThatCannotHoldFilesIsNamedWithWhatIsWrong)
{
    // Two obstacles are laid out: a regular file in the place of the home itself, and a home whose
    // Library is a regular file, so that nothing can be created below it.
    EXPECT_TRUE(fnd::File::writeAtomically(root_ + "/file-home", std::string("x")));
    ASSERT_TRUE(std::filesystem::create_directories(root_ + "/library-file"));
    EXPECT_TRUE(fnd::File::writeAtomically(root_ + "/library-file/Library", std::string("x")));
    struct Case {
        std::string home;
        std::string problem;
    };
    // The expected text is only the start of the message. Where it ends in an opening bracket, the
    // reason that follows is left unchecked.
    const Case cases[] = {
        {root_ + "/fine", ""},
        {root_ + "/file-home", "The data folder " + root_ + "/file-home is not a folder"},
        {root_ + "/file-home/below", "The data folder " + root_ + "/file-home/below cannot be created ("},
        {root_ + "/library-file", "The data folder " + root_ + "/library-file/Library/Caches cannot be created ("},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.home);
        setenv("VESPARO_HOME", c.home.c_str(), 1);
        const std::string problem = fnd::Paths::homeProblem();
        EXPECT_EQ(problem.substr(0, c.problem.size()), c.problem);
        // Needed for the good home: its expected text is empty, and the empty prefix compared
        // above matches every message.
        EXPECT_EQ(problem.empty(), c.problem.empty());
    }
}

TEST_F(PathsTest, HomeFallsBackToTheDataFolder)
{
    unsetenv("VESPARO_HOME");
    setenv("XDG_DATA_HOME", root_.c_str(), 1);
    EXPECT_EQ(fnd::Paths::home(), root_ + "/vesparo-hd");
    unsetenv("XDG_DATA_HOME");
    // Sets the variable again, so that code running later in this process does not fall through to
    // the data folder of the user.
    setenv("VESPARO_HOME", root_.c_str(), 1);
}

TEST_F(PathsTest, FileOperations)
{
    std::string a = root_ + "/a.bin", b = root_ + "/b.bin";
    ASSERT_TRUE(fnd::File::writeAtomically(a, fnd::Data{1, 2, 3}, 0600));
    EXPECT_EQ(fnd::File::read(a), (fnd::Data{1, 2, 3}));
    EXPECT_EQ(fnd::File::size(a), 3u);
    EXPECT_TRUE(fnd::File::modificationDate(a));
    struct stat st;
    ASSERT_EQ(stat(a.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Writing over an existing file replaces it, in contrast to move() below, which refuses when
    // the destination exists.
    ASSERT_TRUE(fnd::File::writeAtomically(a, std::string_view("new")));
    EXPECT_EQ(fnd::File::readString(a), "new");
    EXPECT_EQ(fnd::File::list(root_), std::vector<std::string>{"a.bin"});  // no temporary left behind

    ASSERT_TRUE(fnd::File::writeAtomically(b, std::string_view("other")));
    std::string error;
    EXPECT_FALSE(fnd::File::move(a, b, &error));  // never replaces the destination
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(fnd::File::readString(b), "other");
    EXPECT_TRUE(fnd::File::remove(b));
    EXPECT_TRUE(fnd::File::move(a, b));
    EXPECT_FALSE(fnd::File::exists(a));
    EXPECT_FALSE(fnd::File::read(a));
    // The parent folder does not exist, and writing does not create it: the call fails instead.
    EXPECT_FALSE(fnd::File::writeAtomically(root_ + "/missing/x", std::string_view("x"), 0644, &error));
}

TEST_F(PathsTest, BundleInfoDictionaryAndResources)
{
    std::string resources = root_ + "/Resources";
    ASSERT_TRUE(fnd::File::createDirectories(resources + "/logging-profiles"));
    setenv("VESPARO_BUNDLE", resources.c_str(), 1);
    fnd::Bundle& bundle = fnd::Bundle::main();
    EXPECT_EQ(bundle.resourcesPath(), resources);
    EXPECT_EQ(bundle.bundleIdentifier(), "com.orvane.vesparo-hd");
    // There is no Info.plist in the folder yet, so this value and the identifier above are
    // built-in defaults.
    EXPECT_EQ(bundle.infoDictionary()["CFBundleVersion"].asString(), "1");

    fnd::Value info;
    info["CFBundleVersion"] = "42.5";
    ASSERT_TRUE(fnd::File::writeAtomically(resources + "/Info.plist", fnd::PropertyList::writeXML(info)));
    ASSERT_TRUE(fnd::File::writeAtomically(resources + "/logging-profiles/default.plist", std::string_view("x")));
    // The dictionary was already read above; without the reset the new Info.plist would not be
    // sure to be noticed. The reference taken earlier stays usable across it.
    fnd::Bundle::resetForTesting();
    EXPECT_EQ(bundle.infoDictionary()["CFBundleVersion"].asString(), "42.5");
    // The file holds only CFBundleVersion. Defaults are filled in key by key, so a file that lacks
    // a key does not lose its default.
    EXPECT_EQ(bundle.infoDictionary()["CFBundleShortVersionString"].asString(), "1.0");
    EXPECT_EQ(bundle.pathForResource("logging-profiles/default", "plist"), resources + "/logging-profiles/default.plist");
    // The extension may be given with or without its dot.
    EXPECT_EQ(bundle.pathForResource("Info", ".plist"), resources + "/Info.plist");
    EXPECT_EQ(bundle.pathForResource("missing", "css"), "");
    // The path would lead back to the Info.plist that exists, so the empty result shows that
    // climbing out with ".." is refused, not that the file was not found.
    EXPECT_EQ(bundle.pathForResource("../Resources/Info", "plist"), "");
    EXPECT_EQ(bundle.localizedString("Dismiss"), "Dismiss");
    EXPECT_FALSE(bundle.executablePath().empty());
}
