#include "Platform/Foundation/HomeLock.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace fnd {

namespace {

constexpr size_t kMaxPidText = 32;

// The process id written in the lock file; 0 when there is none (yet).
pid_t readPid(int fd)
{
    char text[kMaxPidText + 1] = {};
    ssize_t n = ::pread(fd, text, kMaxPidText, 0);
    if (n <= 0) return 0;
    char* end = nullptr;
    long pid = std::strtol(text, &end, 10);
    if (end == text || pid <= 0 || pid > 0x7fffffff) return 0;
    return pid_t(pid);
}

// The holder writes its id right after taking the lock; a reader that came in between waits
// for it briefly.
pid_t readHolderPid(int fd)
{
    for (int attempt = 0; attempt < 20; ++attempt) {
        if (pid_t pid = readPid(fd)) return pid;
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return 0;
}

}  // namespace

std::string HomeLock::lockPath(const std::string& home) { return home + "/vesparo-hd.lock"; }

bool HomeLock::acquire(const std::string& home, std::string& problem)
{
    const std::string path = lockPath(home);
    // Opened without truncation: the holder's id stays readable for whoever is turned away.
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        problem = "The data folder " + home + " cannot be locked (" + std::strerror(errno) + ")";
        return false;
    }
    return lockOpened(fd, home, problem, true);
}

bool HomeLock::acquireInherited(int fd, const std::string& home, std::string& problem)
{
    struct stat given {};
    struct stat file {};
    const std::string path = lockPath(home);
    const bool isLockFile = fd >= 0 && ::fstat(fd, &given) == 0 && S_ISREG(given.st_mode) &&
                            ::lstat(path.c_str(), &file) == 0 && S_ISREG(file.st_mode) &&
                            given.st_dev == file.st_dev && given.st_ino == file.st_ino &&
                            (::fcntl(fd, F_GETFL) & O_ACCMODE) == O_RDWR;
    if (!isLockFile) return acquire(home, problem);
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    // The script's lock is this descriptor's own, so taking it again succeeds; a descriptor
    // whose lock another process holds meanwhile is turned away like any second taker.
    return lockOpened(fd, home, problem, false);
}

bool HomeLock::lockOpened(int fd, const std::string& home, std::string& problem, bool ownsDescriptor)
{
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        if (errno == EWOULDBLOCK) {
            pid_t pid = readHolderPid(fd);
            problem = "The data folder " + home + " is in use by process " +
                      (pid ? std::to_string(pid) : std::string("(unknown)"));
        } else {
            problem = "The data folder " + home + " cannot be locked (" + std::strerror(errno) + ")";
        }
        if (ownsDescriptor) ::close(fd);
        return false;
    }
    const std::string text = std::to_string(::getpid()) + "\n";
    if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, text.data(), text.size(), 0) != ssize_t(text.size())) {
        // The lock holds all the same; only the id others would be told is missing.
    }
    // The descriptor stays open (and locked) until the process ends.
    return true;
}

pid_t HomeLock::holder(const std::string& home)
{
    int fd = ::open(lockPath(home).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return 0;
    pid_t pid = 0;
    if (::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK) pid = readHolderPid(fd);
    else ::flock(fd, LOCK_UN);
    ::close(fd);
    return pid;
}

}  // namespace fnd
