// One program per data folder: the lock on the home's lock file, taken once; a second taker (a
// lock is held per open file, so a second opening in this process stands for a second program)
// is told the holder's process id and changes nothing.

#include "Platform/Foundation/HomeLock.h"

#include "Tests/Support/TestHome.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>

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

// A starting script takes the lock on its own opening of the file and hands that descriptor down:
// the program carries the lock on through it (a fresh opening would be turned away by the script's
// own lock), and another opening, or another file, is no way around a lock held elsewhere.
TEST(HomeLock, TheLockHandedDownByTheStartingScriptIsCarriedOn)
{
    const std::string home = testing_support::testHome() + "/handed-home";
    ::mkdir(home.c_str(), 0700);
    const std::string path = fnd::HomeLock::lockPath(home);
    const int script = ::open(path.c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(script, 0);
    ASSERT_EQ(::flock(script, LOCK_EX | LOCK_NB), 0);
    // The script says who holds the home meanwhile (here: this process too).
    const std::string scriptId = std::to_string(::getpid()) + "\n";
    ASSERT_EQ(::pwrite(script, scriptId.data(), scriptId.size(), 0), ssize_t(scriptId.size()));

    std::string problem;
    EXPECT_FALSE(fnd::HomeLock::acquire(home, problem)) << "a program of its own is turned away";
    // Another file's descriptor, or one opened only for reading, is not taken for the lock.
    const int other = ::open((home + "/other").c_str(), O_RDWR | O_CREAT, 0600);
    EXPECT_FALSE(fnd::HomeLock::acquireInherited(other, home, problem));
    EXPECT_NE(problem.find("is in use by process"), std::string::npos) << problem;
    const int readOnly = ::open(path.c_str(), O_RDONLY);
    EXPECT_FALSE(fnd::HomeLock::acquireInherited(readOnly, home, problem));
    // A second opening of the lock file is a second taker.
    const int second = ::open(path.c_str(), O_RDWR);
    EXPECT_FALSE(fnd::HomeLock::acquireInherited(second, home, problem));

    problem.clear();
    ASSERT_TRUE(fnd::HomeLock::acquireInherited(script, home, problem)) << problem;
    EXPECT_EQ(readFile(path), std::to_string(::getpid()) + "\n");
    EXPECT_EQ(::fcntl(script, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC) << "not passed on to what the program starts";
    EXPECT_EQ(fnd::HomeLock::holder(home), ::getpid());
    for (int fd : {other, readOnly, second}) ::close(fd);
}

TEST(HomeLock, AHomeThatCannotHoldTheFileIsSaid)
{
    std::string problem;
    EXPECT_FALSE(fnd::HomeLock::acquire(testing_support::testHome() + "/missing/folder", problem));
    EXPECT_NE(problem.find("cannot be locked"), std::string::npos) << problem;
}

}  // namespace
