// One program per data folder: the lock on the home's lock file, taken once; a second taker (a
// lock is held per open file, so a second opening in this process stands for a second program)
// is told the holder's process id and changes nothing.

#include "Platform/Foundation/HomeLock.h"

#include "Tests/Support/TestHome.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string readFile(const std::string& path)
{
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(HomeLock, TheSecondTakerIsToldTheHolderAndTouchesNothing)
{
    const std::string home = testing_support::testHome() + "/locked-home";
    ::mkdir(home.c_str(), 0700);
    EXPECT_EQ(fnd::HomeLock::holder(home), 0) << "nobody holds a home never locked";

    std::string problem;
    ASSERT_TRUE(fnd::HomeLock::acquire(home, problem)) << problem;
    const std::string path = fnd::HomeLock::lockPath(home);
    EXPECT_EQ(readFile(path), std::to_string(::getpid()) + "\n");
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    EXPECT_EQ(before.st_mode & 0777, 0600u);
    EXPECT_EQ(fnd::HomeLock::holder(home), ::getpid());

    EXPECT_FALSE(fnd::HomeLock::acquire(home, problem));
    EXPECT_EQ(problem, "The data folder " + home + " is in use by process " + std::to_string(::getpid()));
    struct stat after {};
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(readFile(path), std::to_string(::getpid()) + "\n") << "the holder's id is left as it was";
}

TEST(HomeLock, AHomeThatCannotHoldTheFileIsSaid)
{
    std::string problem;
    EXPECT_FALSE(fnd::HomeLock::acquire(testing_support::testHome() + "/missing/folder", problem));
    EXPECT_NE(problem.find("cannot be locked"), std::string::npos) << problem;
}

}  // namespace
