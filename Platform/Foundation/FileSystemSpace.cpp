/*
 * Works out how many bytes may still be written for a path. It starts from what statvfs reports
 * and, when a capacity is set, lowers that to the capacity less what the files under the home
 * take. The capacity sits in one atomic shared by the process, and each query under it walks the
 * whole home again.
 */
#include "Platform/Foundation/FileSystemSpace.h"

#include "Platform/Foundation/Paths.h"

#include <sys/statvfs.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <limits>

namespace fnd::FileSystemSpace {

namespace {

constexpr int64_t kNoCapacity = -1;

std::atomic<int64_t>& capacity()
{
    static std::atomic<int64_t> value{kNoCapacity};
    return value;
}

// What the regular files under the home take (their sizes; links are not followed).
int64_t homeUsage()
{
    namespace fs = std::filesystem;
    int64_t total = 0;
    std::error_code ec;
    fs::recursive_directory_iterator it(Paths::home(), fs::directory_options::skip_permission_denied, ec);
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        // A separate error code: a file that vanishes during the walk is skipped, while only a
        // failure in ec ends the loop.
        std::error_code sizeError;
        if (!it->is_regular_file(sizeError) || sizeError) continue;
        const auto size = it->file_size(sizeError);
        if (!sizeError) total += int64_t(size);
    }
    return total;
}

}  // namespace

int64_t available(const std::string& path)
{
    struct statvfs fs {};
    int64_t free = -1;
    if (::statvfs(path.c_str(), &fs) == 0) {
        // Blocks times block size can exceed 64 bits, so the product is taken in 128 and capped at
        // the int64_t maximum.
        const unsigned __int128 bytes = static_cast<unsigned __int128>(fs.f_bavail) * fs.f_frsize;
        free = bytes > static_cast<unsigned __int128>(std::numeric_limits<int64_t>::max())
                   ? std::numeric_limits<int64_t>::max()
                   : int64_t(bytes);
    }
    const int64_t limit = capacity().load();
    if (limit == kNoCapacity) return free;
    // With a limit of 100 and 130 bytes in use this is 0, not -30, since a negative result would
    // read as a failure.
    const int64_t left = std::max<int64_t>(0, limit - homeUsage());
    return free < 0 ? left : std::min(free, left);
}

void setHomeCapacityForTesting(std::optional<int64_t> bytes)
{
    capacity().store(bytes && *bytes >= 0 ? *bytes : kNoCapacity);
}

}  // namespace fnd::FileSystemSpace
