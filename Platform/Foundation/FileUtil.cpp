/*
 * Reads and writes whole files and wraps the file-system calls around them, turning failures into
 * false or nullopt and, where the caller passes a string, a message. Writes go through
 * replaceContents, which fills a temporary file and renames it over the target; reads go through
 * readWhole. move falls back on copy and then remove when the two paths lie on different file
 * systems. No state is kept between calls.
 */
#include "Platform/Foundation/FileUtil.h"

#include "Platform/Foundation/PercentEncoding.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace fnd::File {

namespace {

// Returns false so that a caller can report and fail in a single return statement; error may be
// null.
bool setError(std::string* error, const std::string& what, int err)
{
    if (error)
        *error = what + ": " + std::strerror(err);
    return false;
}

bool setError(std::string* error, const std::string& what, const std::error_code& ec)
{
    if (error)
        *error = what + ": " + ec.message();
    return false;
}

// "a.txt" gives ".", "/a.txt" gives "/" and "/x/a.txt" gives "/x".
std::string parentFolder(const std::string& path)
{
    auto slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool writeAll(int fd, const char* p, size_t n)
{
    while (n > 0) {
        // write may take fewer bytes than asked, so the loop moves on by what was taken; a call
        // interrupted by a signal is repeated.
        ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += w;
        n -= size_t(w);
    }
    return true;
}

bool replaceContents(const std::string& path, std::string_view data, mode_t mode, std::string* error, bool sync);

}  // namespace

bool writeAtomically(const std::string& path, std::string_view data, mode_t mode, std::string* error)
{
    return replaceContents(path, data, mode, error, true);
}

bool writeAtomicallyUnsynced(const std::string& path, std::string_view data, mode_t mode, std::string* error)
{
    return replaceContents(path, data, mode, error, false);
}

namespace {

bool replaceContents(const std::string& path, std::string_view data, mode_t mode, std::string* error, bool sync)
{
    // Beside the target, because rename works only within one file system. mkostemp replaces the
    // X's in place, so tmp then holds the real name.
    std::string tmp = path + ".XXXXXX";
    int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
    if (fd < 0)
        return setError(error, "cannot create a temporary file beside " + path, errno);
    // mkostemp creates the file for its owner alone, so the mode is set explicitly, before any
    // data goes in. The sync must come before the rename, or a power loss could leave the new name
    // on incomplete contents.
    bool ok = ::fchmod(fd, mode) == 0 && writeAll(fd, data.data(), data.size()) && (!sync || ::fsync(fd) == 0);
    // Saved at once, since close may overwrite errno.
    int err = errno;
    // A failed close counts as a failed write, but an earlier error stays the one reported.
    if (::close(fd) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (ok && ::rename(tmp.c_str(), path.c_str()) != 0) {
        ok = false;
        err = errno;
    }
    if (!ok) {
        ::unlink(tmp.c_str());
        return setError(error, "cannot write " + path, err);
    }
    if (!sync)
        return true;
    // Make the rename itself durable.
    int dir = ::open(parentFolder(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

}  // namespace

bool writeAtomically(const std::string& path, const Data& data, mode_t mode, std::string* error)
{
    return writeAtomically(path, std::string_view(reinterpret_cast<const char*>(data.data()), data.size()), mode,
                           error);
}

namespace {

template <class Buffer>
std::optional<Buffer> readWhole(const std::string& path)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    Buffer out;
    struct stat st;
    if (::fstat(fd, &st) == 0) {
        // Opening a folder for reading succeeds, so it is turned away here.
        if (S_ISDIR(st.st_mode)) {
            ::close(fd);
            return std::nullopt;
        }
        // The size is only a hint for the allocation: the loop below reads until end of file, so a
        // file that grows or reports size 0 is still read whole.
        if (st.st_size > 0)
            out.reserve(size_t(st.st_size));
    }
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0)
            break;
        out.insert(out.end(), buf, buf + n);
    }
    ::close(fd);
    return out;
}

}  // namespace

std::optional<Data> read(const std::string& path)
{
    return readWhole<Data>(path);
}

std::optional<std::string> readString(const std::string& path)
{
    return readWhole<std::string>(path);
}

bool exists(const std::string& path)
{
    struct stat st;
    // A link whose target is gone counts as missing here, whereas copy and the fallback in move
    // use lstat and treat it as an occupied destination.
    return ::stat(path.c_str(), &st) == 0;
}

bool isDirectory(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool createDirectories(const std::string& path, std::string* error)
{
    std::error_code ec;
    fs::create_directories(path, ec);
    // The outcome decides, not ec: a folder that was already there, or that another process made
    // meanwhile, is a success. If something other than a folder has the name and ec is clear,
    // ENOTDIR is reported.
    if (isDirectory(path))
        return true;
    return ec ? setError(error, "cannot create " + path, ec) : setError(error, "cannot create " + path, ENOTDIR);
}

bool remove(const std::string& path, std::string* error)
{
    std::error_code ec;
    auto removed = fs::remove_all(path, ec);
    if (ec)
        return setError(error, "cannot remove " + path, ec);
    // remove_all reports no error for a missing path, only a count of 0, so that case is given
    // ENOENT here.
    if (removed == 0)
        return setError(error, "cannot remove " + path, ENOENT);
    return true;
}

bool move(const std::string& from, const std::string& to, std::string* error)
{
    // The kernel checks the destination and renames in one step, so a file that appears there just
    // before the call is not overwritten.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    int err = errno;
    if (err == EINVAL || err == ENOSYS) {
        // A file system without the no-replace rename.
        struct stat st;
        if (::lstat(to.c_str(), &st) == 0)
            return setError(error, "cannot move " + from + " to " + to, EEXIST);
        if (::rename(from.c_str(), to.c_str()) == 0)
            return true;
        err = errno;
    }
    // Reached from either rename above. The source is removed only after the copy has succeeded;
    // if that removal fails, the result is false although the copy exists at the destination.
    if (err == EXDEV) {
        if (!copy(from, to, error))
            return false;
        return remove(from, error);
    }
    return setError(error, "cannot move " + from + " to " + to, err);
}

bool replace(const std::string& from, const std::string& to, std::string* error)
{
    // Unlike move, this replaces an existing file and has no copy fallback: across file systems it
    // fails with EXDEV, because a copy would not be one step.
    if (::rename(from.c_str(), to.c_str()) == 0)
        return true;
    return setError(error, "cannot move " + from + " to " + to, errno);
}

bool setExcludedFromBackup(const std::string& path)
{
    const unsigned char on = 1;
    return ::setxattr(path.c_str(), "user.com.apple.MobileBackup", &on, 1, 0) == 0;
}

bool copy(const std::string& from, const std::string& to, std::string* error)
{
    struct stat st;
    if (::lstat(to.c_str(), &st) == 0)
        return setError(error, "cannot copy " + from + " to " + to, EEXIST);
    std::error_code ec;
    // Links are copied as links, so a link inside a folder does not pull in the contents of its
    // target.
    fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
    if (ec)
        return setError(error, "cannot copy " + from + " to " + to, ec);
    return true;
}

std::optional<uint64_t> size(const std::string& path)
{
    struct stat st;
    if (::stat(path.c_str(), &st) != 0)
        return std::nullopt;
    return uint64_t(st.st_size);
}

std::optional<Date> modificationDate(const std::string& path)
{
    struct stat st;
    if (::stat(path.c_str(), &st) != 0)
        return std::nullopt;
    // 10 s and 500000000 ns give 10.5.
    return Date{double(st.st_mtim.tv_sec) + double(st.st_mtim.tv_nsec) / 1e9};
}

std::vector<std::string> list(const std::string& folder)
{
    std::vector<std::string> names;
    std::error_code ec;
    // The error-code forms keep this loop from throwing on an unreadable folder; an error partway
    // ends it with the names found so far.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        names.push_back(it->path().filename().string());
    // Directory order is unspecified, so sorting gives callers a stable one.
    std::sort(names.begin(), names.end());
    return names;
}

std::string safeName(std::string_view text)
{
    // True marks a byte that stays as it is. "a b.c" becomes "a%20b.c", and in ".." only the first
    // dot is encoded, because i is 0 there. The ranges are compared as ASCII, so the locale has no
    // effect on the names.
    return percentEncodedWhere(text, [](size_t i, unsigned char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
               (c == '.' && i > 0);
    });
}

}  // namespace fnd::File
