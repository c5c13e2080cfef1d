// The free space a program may still use, and the small disk a test can make of the home.

#include "Platform/Foundation/FileSystemSpace.h"

#include "Platform/Foundation/FileUtil.h"
#include "Platform/Foundation/Paths.h"

#include <gtest/gtest.h>

#include <sys/statvfs.h>

#include <string>

namespace {

constexpr int64_t kMiB = int64_t(1) << 20;

class FileSystemSpaceTest : public ::testing::Test {
protected:
    void TearDown() override { fnd::FileSystemSpace::setHomeCapacityForTesting(std::nullopt); }
};

TEST_F(FileSystemSpaceTest, TheRealFileSystemsFreeSpaceForAProgram)
{
    struct statvfs fs {};
    ASSERT_EQ(::statvfs(fnd::Paths::tmp().c_str(), &fs), 0);
    const int64_t statvfsFree = int64_t(fs.f_bavail) * int64_t(fs.f_frsize);
    // Others write to the same disk meanwhile: equal within a margin.
    EXPECT_NEAR(double(fnd::FileSystemSpace::available(fnd::Paths::tmp())), double(statvfsFree), double(256 * kMiB));
    EXPECT_EQ(fnd::FileSystemSpace::available("/no/such/folder/at/all"), -1);
}

// Under a capacity the home is a small disk: what its files take is gone from it, a write fills
// it, a removal frees it again, and a full one has nothing left (never less).
TEST_F(FileSystemSpaceTest, AHomeCapacityIsFilledByTheFilesUnderTheHome)
{
    fnd::FileSystemSpace::setHomeCapacityForTesting(16 * kMiB);
    const int64_t before = fnd::FileSystemSpace::available(fnd::Paths::tmp());
    EXPECT_LE(before, 16 * kMiB);
    EXPECT_GT(before, 15 * kMiB);  // a fresh home holds next to nothing

    const std::string file = fnd::Paths::documents() + "/filler";
    ASSERT_TRUE(fnd::File::writeAtomically(file, std::string(size_t(5 * kMiB), 'x')));
    EXPECT_EQ(fnd::FileSystemSpace::available(fnd::Paths::tmp()), before - 5 * kMiB);
    EXPECT_EQ(fnd::FileSystemSpace::available(fnd::Paths::home()), before - 5 * kMiB);

    fnd::FileSystemSpace::setHomeCapacityForTesting(4 * kMiB);
    EXPECT_EQ(fnd::FileSystemSpace::available(fnd::Paths::tmp()), 0);

    fnd::File::remove(file);
    fnd::FileSystemSpace::setHomeCapacityForTesting(16 * kMiB);
    EXPECT_EQ(fnd::FileSystemSpace::available(fnd::Paths::tmp()), before);
}

}  // namespace
