/*
 * Checks where the path manager puts the program's folders and how environment variables move
 * them. The helpers ask the single instance for a path without creating anything, and the tests
 * compare the answer with one built from the sandbox home. Several tests change a variable and ask
 * the same instance again, so paths have to be worked out at each call and not remembered. The
 * last test releases the instance, which cannot be undone, and therefore does so in a child
 * process.
 */
#include "Logging/PathManager.h"

#include "Tests/Support/TestHome.h"

#include <Poco/Exception.h>
#include "Tests/Support/TestHelpers.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <unistd.h>

using Orvane::Brevant::PathManager;
using Orvane::Foundation::String;

namespace {

using testing_support::ScopedEnvironment;

// Passes false so that asking for a path leaves the disk as it was; the test of the create flag
// calls getPath() itself.
std::string path(PathManager::PathType type)
{
    return PathManager::instance()->getPath(type, false).str();
}

// Folder paths end with a slash, so a file name can be appended directly.
std::string home()
{
    return testing_support::testHome() + "/";
}

} // namespace

TEST(PathManagerTest, FoldersLieInTheSandboxHome)
{
    const std::pair<PathManager::PathType, std::string> folders[] = {
        {PathManager::Home, home()},
        {PathManager::ApplicationSupport, home() + "Library/Application Support/VesparoHD/"},
        {PathManager::Logs, home() + "Library/Logs/VesparoHD/"},
        {PathManager::Desktop, home() + "Desktop/"},
    };
    for (const auto& [type, expected] : folders)
        EXPECT_EQ(expected, path(type)) << type;
}

TEST(PathManagerTest, TheCreateFlagMakesTheFolder)
{
    const std::string logs = PathManager::instance()->getPath(PathManager::Logs, true).str();
    EXPECT_TRUE(std::filesystem::is_directory(logs));

    // For a file, its folder is made, not the file.
    const std::string file =
        PathManager::instance()->getPath(PathManager::ApplicationSupport, String("deep/state.plist"), true).str();
    EXPECT_EQ(home() + "Library/Application Support/VesparoHD/deep/state.plist", file);
    EXPECT_TRUE(std::filesystem::is_directory(home() + "Library/Application Support/VesparoHD/deep"));
    EXPECT_FALSE(std::filesystem::exists(file));
}

TEST(PathManagerTest, HomeFallsBackToTheDataFolders)
{
    ScopedEnvironment noHome("VESPARO_HOME", nullptr);
    {
        // The inner blocks end the life of one setting before the next begins, so the two cases do
        // not mix.
        ScopedEnvironment data("XDG_DATA_HOME", "/data/user");
        EXPECT_EQ("/data/user/vesparo-hd/", path(PathManager::Home));
    }
    {
        ScopedEnvironment data("XDG_DATA_HOME", nullptr);
        ScopedEnvironment user("HOME", "/home/someone");
        const std::string computed = path(PathManager::Home);
        // Compares the last 24 characters, the length of the expected ending, and leaves open what
        // stands before it. A shorter path would make the start wrap around and substr() throw.
        EXPECT_EQ(".local/share/vesparo-hd/", computed.substr(computed.size() - 24));
    }
}

TEST(PathManagerTest, ResourcesAreTheBundle)
{
    const std::string bundle = testing_support::testHome() + "/Bundle";
    ScopedEnvironment variable("VESPARO_BUNDLE", bundle.c_str());
    // The slash is added to the variable's value, which has none.
    EXPECT_EQ(bundle + "/", path(PathManager::Resources));
    EXPECT_EQ(bundle + "/logging-profiles/",
              PathManager::instance()->getPath(PathManager::Resources, String("logging-profiles/"), false).str());
}

// Follows the order of the search: a Resources folder beside the executable, then one beside the
// executable's folder. If neither exists, the first place is still the answer, so the caller gets
// a path that may not exist.
TEST(PathManagerTest, WithoutABundleResourcesLieBesideTheExecutable)
{
    ScopedEnvironment variable("VESPARO_BUNDLE", nullptr);
    const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe");
    EXPECT_EQ(executable.string(), path(PathManager::Executable));

    const std::filesystem::path folder = executable.parent_path();
    const std::string resources = path(PathManager::Resources);
    if (std::filesystem::is_directory(folder / "Resources"))
        EXPECT_EQ((folder / "Resources").string() + "/", resources);
    else if (std::filesystem::is_directory(folder.parent_path() / "Resources"))
        EXPECT_EQ((folder.parent_path() / "Resources").string() + "/", resources);
    else
        EXPECT_EQ((folder / "Resources").string() + "/", resources);
}

TEST(PathManagerTest, UnknownTypesAreRejected)
{
    // FAIL() returns from the test and throws nothing, so the handler below sees only what path()
    // throws.
    try {
        path(static_cast<PathManager::PathType>(6));
        FAIL() << "no exception";
    } catch (const Poco::InvalidArgumentException& e) {
        EXPECT_EQ("Unknown path type.", e.message());
    }
}

// Once released, the instance is not built again: a later call throws. EXPECT_EXIT runs the block
// in a child process, so the other tests keep their instance.
TEST(PathManagerDeathTest, TheInstanceIsGoneOnceReleased)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            PathManager::instance();
            PathManager::releaseInstance();
            try {
                PathManager::instance();
            } catch (const Poco::NotFoundException& e) {
                // The exit code tells the outcomes apart: 3 for the right message, 4 for another
                // message, 5 if nothing was thrown. _exit() ends the child without running static
                // destructors or exit handlers.
                _exit(e.message() == "Singleton has already been released!" ? 3 : 4);
            }
            _exit(5);
        },
        ::testing::ExitedWithCode(3), "");
}
