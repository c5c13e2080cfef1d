/*
 * Appends log lines to a file and rotates it by size, or hands the work to Poco's FileChannel when
 * the properties ask for something else. A line goes from log(), logText() or logLine() to
 * configure(), which picks the route, and then to writeLocked(), which opens and rotates the file
 * as needed. mutex_ guards the descriptor, the counted size and the settings; configure() and the
 * methods ending in Locked expect the caller to hold it. Setting a property or closing drops the
 * settings, so the next use reads them again.
 */
#include "Logging/LogFileChannel.h"

#include <Poco/ArchiveStrategy.h>
#include <Poco/Exception.h>
#include <Poco/LogFile.h>
#include <Poco/Message.h>
#include <Poco/NumberParser.h>
#include <Poco/PurgeStrategy.h>
#include <Poco/String.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

namespace Orvane::Brevant::Logging {

namespace {

// The bytes of "<n>", "<n> K" or "<n> M" as Poco reads a size rotation; 0 for none, -1 for any other form.
std::int64_t rotationSize(const std::string& rotation)
{
    const std::string value = Poco::trim(rotation);
    if (value.empty() || value == "never")
        return 0;
    std::size_t i = 0;
    std::uint64_t n = 0;
    while (i < value.size() && value[i] >= '0' && value[i] <= '9') {
        n = n * 10 + std::uint64_t(value[i] - '0');
        // With n at most 2^40, neither the next digit nor the factor for "M" can overflow: 2^40 *
        // 2^20 = 2^60.
        if (n > (std::uint64_t(1) << 40))
            return -1;
        ++i;
    }
    if (i == 0)
        return -1;
    // "10 M" gives 10 * 1024 * 1024 = 10485760; "1 days" ends at -1, which leaves the set-up to
    // Poco.
    while (i < value.size() && value[i] == ' ')
        ++i;
    const std::string unit = value.substr(i);
    if (unit.empty())
        return std::int64_t(n);
    if (unit == "K")
        return std::int64_t(n * 1024);
    if (unit == "M")
        return std::int64_t(n * 1024 * 1024);
    return -1;
}

} // namespace

LogFileChannel::LogFileChannel() = default;

LogFileChannel::~LogFileChannel()
{
    std::lock_guard<std::mutex> guard(mutex_);
    closeLocked();
}

bool LogFileChannel::configure()
{
    if (configured_)
        return ownWriting_;
    // Set before the checks, so that a refusal is remembered too; ownWriting_ turns true only
    // after the last check.
    configured_ = true;
    ownWriting_ = false;
    path_ = getProperty(PROP_PATH);
    const std::int64_t size = rotationSize(getProperty(PROP_ROTATION));
    const std::string archive = getProperty(PROP_ARCHIVE);
    const std::string purgeCount = Poco::trim(getProperty(PROP_PURGECOUNT));
    if (path_.empty() || size < 0 || (archive != "number" && !archive.empty()) ||
        !Poco::trim(getProperty(PROP_PURGEAGE)).empty() || getProperty(PROP_ROTATEONOPEN) == "true")
        return false;
    archive_.reset();
    purge_.reset();
    // Poco rotates only with both a size and an archive strategy.
    rotateAt_ = archive.empty() ? 0 : std::uint64_t(size);
    if (!archive.empty()) {
        archive_ = std::make_unique<Poco::ArchiveByNumberStrategy>();
        archive_->compress(getProperty(PROP_COMPRESS) == "true");
    }
    if (!purgeCount.empty() && purgeCount != "none") {
        int count = 0;
        if (!Poco::NumberParser::tryParse(purgeCount, count) || count <= 0)
            return false;
        purge_ = std::make_unique<Poco::PurgeByCountStrategy>(count);
    }
    ownWriting_ = true;
    return true;
}

void LogFileChannel::setProperty(const std::string& name, const std::string& value)
{
    // If Poco throws on the value, the lines below don't run and the open file stays in use.
    FileChannel::setProperty(name, value);
    std::lock_guard<std::mutex> guard(mutex_);
    closeLocked();
    configured_ = false;
}

void LogFileChannel::open()
{
    std::lock_guard<std::mutex> guard(mutex_);
    if (!configure()) {
        FileChannel::open();
        return;
    }
    openLocked();
}

void LogFileChannel::openLocked()
{
    if (fd_ >= 0)
        return;
    const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (fd < 0)
        throw Poco::OpenFileException(path_);
    struct stat status {};
    // Bytes already in the file count towards rotation, so the limit holds across restarts.
    size_ = ::fstat(fd, &status) == 0 ? std::uint64_t(status.st_size) : 0;
    fd_ = fd;
}

void LogFileChannel::close()
{
    std::lock_guard<std::mutex> guard(mutex_);
    closeLocked();
    FileChannel::close();
    // Properties may change before the next open.
    configured_ = false;
}

void LogFileChannel::closeLocked() noexcept
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    size_ = 0;
}

std::uint64_t LogFileChannel::trackedSize() const
{
    std::lock_guard<std::mutex> guard(mutex_);
    return size_;
}

void LogFileChannel::rotateLocked()
{
    // The descriptor would follow the renamed file, and openLocked() would keep it. archive_ is
    // set here, since rotateAt_ is nonzero only with an archive strategy.
    closeLocked();
    try {
        // Poco's numbering, compression and purging of the archives.
        delete archive_->archive(new Poco::LogFile(path_));
        if (purge_)
            purge_->purge(path_);
    } catch (...) {
        // As Poco's channel does: go on writing to the file at the path.
    }
    // The count restarts from the file now at the path: 0 for a new one, the old size if the move
    // failed, in which case the next line tries again.
    openLocked();
}

void LogFileChannel::log(const Poco::Message& message)
{
    logText(message.getText());
}

void LogFileChannel::logText(std::string_view text)
{
    std::unique_lock<std::mutex> guard(mutex_);
    if (!configure()) {
        // Poco's log() calls the virtual open(), which locks mutex_ again; holding it here would
        // deadlock.
        guard.unlock();
        FileChannel::log(Poco::Message(std::string(), std::string(text), Poco::Message::PRIO_INFORMATION));
        return;
    }
    static const char lineBreak = '\n';
    // Two pieces for one writev(), so the text needn't be copied to gain its line break. The casts
    // only satisfy iovec; the bytes are just read.
    iovec parts[2] = {{const_cast<char*>(text.data()), text.size()}, {const_cast<char*>(&lineBreak), 1}};
    writeLocked(parts, 2);
}

void LogFileChannel::logLine(std::string& text)
{
    std::unique_lock<std::mutex> guard(mutex_);
    if (!configure()) {
        guard.unlock();
        FileChannel::log(Poco::Message(std::string(), text, Poco::Message::PRIO_INFORMATION));
        return;
    }
    text += '\n';
    iovec part{text.data(), text.size()};
    // The caller gets its buffer back unchanged even when the write throws.
    try {
        writeLocked(&part, 1);
    } catch (...) {
        text.pop_back();
        throw;
    }
    text.pop_back();
}

void LogFileChannel::writeLocked(iovec* next, int count)
{
    openLocked();
    // Checked before the write, so a line is never split between files but may pass the limit: at
    // 1024, a file of 1000 bytes takes a 100-byte line, and the next line rotates.
    if (rotateAt_ && size_ >= rotateAt_)
        rotateLocked();
    while (count > 0) {
        const ssize_t written = count == 1 ? ::write(fd_, next->iov_base, next->iov_len) : ::writev(fd_, next, count);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            throw Poco::WriteFileException(path_);
        }
        size_ += std::uint64_t(written);
        // A short write: go on after what was written.
        std::size_t done = std::size_t(written);
        // Drops finished parts and moves into the unfinished one. For "hello" and the line break,
        // 3 bytes written leave "lo" and the break; 5 leave only the break. An empty text counts
        // as finished at once.
        while (count > 0 && done >= next->iov_len) {
            done -= next->iov_len;
            ++next;
            --count;
        }
        if (count > 0) {
            next->iov_base = static_cast<char*>(next->iov_base) + done;
            next->iov_len -= done;
        }
    }
}

} // namespace Orvane::Brevant::Logging
