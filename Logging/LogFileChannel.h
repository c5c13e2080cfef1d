#pragma once

#include <Poco/FileChannel.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

struct iovec;

namespace Poco {
class ArchiveStrategy;
class PurgeStrategy;
} // namespace Poco

namespace Orvane::Brevant::Logging {

// A channel that also takes a bare text. A Poco message around the text would ask
// the system for the process and thread ids on every line.
class TextChannel
{
public:
    // Writes the text and a line break.
    virtual void logText(std::string_view text) = 0;
    // The same, for a text in a buffer the channel may append to while it writes.
    virtual void logLine(std::string& text) { logText(text); }

protected:
    ~TextChannel() = default;
};

// Poco's rotating file channel, configured by the same properties ("path",
// "rotation", "archive", "compress", "purgeCount", ...), that appends each text
// and a line break with one system call. It keeps the file's size itself instead
// of asking the file for it before every line. Rotation by size with numbered
// archives is its own; any other rotation or purge set-up is left to Poco's
// channel whole. The file is opened on the first line, in append mode, with
// the permissions Poco gives it (0666 less the umask).
class LogFileChannel : public Poco::FileChannel, public TextChannel
{
public:
    LogFileChannel();

    void setProperty(const std::string& name, const std::string& value) override;
    void open() override;
    void close() override;
    void log(const Poco::Message& message) override;
    void logText(std::string_view text) override;
    // The same, with the line break added to the buffer for the one call (and taken off again).
    void logLine(std::string& text) override;

    // The size the channel counts for the open file; 0 when closed.
    std::uint64_t trackedSize() const;

protected:
    ~LogFileChannel() override;

private:
    // Reads the properties; false when Poco's channel must do the work.
    bool configure();
    void openLocked();
    void closeLocked() noexcept;
    void rotateLocked();
    void writeLocked(iovec* parts, int count);

    mutable std::mutex mutex_;
    bool configured_ = false;
    bool ownWriting_ = false;
    int fd_ = -1;
    std::uint64_t size_ = 0;
    std::uint64_t rotateAt_ = 0; // 0: never
    std::string path_;
    std::unique_ptr<Poco::ArchiveStrategy> archive_;
    std::unique_ptr<Poco::PurgeStrategy> purge_;
};

} // namespace Orvane::Brevant::Logging
