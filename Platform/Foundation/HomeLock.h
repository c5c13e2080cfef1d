// One program per data folder: an exclusive lock on a file in the home, held for the life of the
// process. Two programs on one home would write the same databases, settings, log and automation
// socket; the second one is turned away before it opens anything.
#pragma once

#include <string>
#include <sys/types.h>

namespace fnd {

class HomeLock {
public:
    // The lock file in `home`.
    static std::string lockPath(const std::string& home);

    // Takes the lock of `home` for this process and writes its id into the lock file; the lock
    // lasts until the process ends (the descriptor is never closed, and not inherited by children).
    // False with `problem` set when another process holds it ("The data folder X is in use by
    // process N") or the file cannot be made.
    static bool acquire(const std::string& home, std::string& problem);

    // Takes over the lock of `home` that a starting script took on the inherited descriptor `fd`
    // (its own open of the lock file, so that nothing can come between the script's check and the
    // program's start): the lock is then held through `fd` for the life of this process (closed
    // on exec from now on) and this process's id is written. A descriptor that is not the home's
    // lock file is left alone and the lock taken as acquire() does; a lock that another process
    // holds turns this one away as there.
    static bool acquireInherited(int fd, const std::string& home, std::string& problem);

    // The id of the process that holds the lock of `home`; 0 when none does (or it cannot be told).
    static pid_t holder(const std::string& home);

private:
    // Locks the open lock file `fd` of `home` and writes this process's id.
    static bool lockOpened(int fd, const std::string& home, std::string& problem, bool ownsDescriptor);
};

}  // namespace fnd
