/*
 * Stamps each message and hands it to stderr, the log file and the capture hook. The public
 * logging calls differ in the stderr flag they pass to write(), which does the rest. gWriteMutex
 * guards stderr, the held lines and the log file, gHookMutex the hook, and gTopicMutex the last
 * line of each topic. write() takes the first two one after the other, never nested.
 */
#include "Platform/Foundation/Console.h"
#include "Platform/Foundation/ConsoleTopics.h"

#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <vector>

namespace fnd::Console {

namespace {

std::mutex gWriteMutex;
// Recursive so that a hook may itself log.
std::recursive_mutex gHookMutex;
std::function<void(const std::string&)> gHook;

// The log file (guarded by gWriteMutex).
struct LogFile {
    std::string folder;
    std::string path;
    // A negative descriptor means that no file is being written.
    int fd = -1;
    // Counted along with each write, so the rotation test needs no system call.
    size_t size = 0;
    size_t maxBytes = 0;
    int kept = 0;
} gFile;

// Lines waiting for stderr while it is held (guarded by gWriteMutex).
struct Held {
    bool on = false;
    std::vector<std::string> lines;
    size_t leftOut = 0;
} gHeld;

void writeStandardError(const std::string& text)
{
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

bool openLogFile()
{
    // Appending keeps the lines of earlier runs, and their bytes count towards the limit from the
    // start.
    gFile.fd = ::open(gFile.path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (gFile.fd < 0) return false;
    struct stat st {};
    gFile.size = ::fstat(gFile.fd, &st) == 0 ? size_t(st.st_size) : 0;
    return true;
}

void closeLogFile()
{
    if (gFile.fd >= 0) ::close(gFile.fd);
    gFile.fd = -1;
}

// console.log -> .1 -> .2 ...; the last kept one is dropped.
void rotateLogFile()
{
    closeLogFile();
    // Goes from the oldest name down, so each target is free before its rename. With three kept:
    // .3 is deleted, .2 becomes .3, .1 becomes .2 and console.log becomes .1.
    for (int i = gFile.kept; i >= 1; --i) {
        std::string from = i == 1 ? gFile.path : gFile.path + "." + std::to_string(i - 1);
        std::string to = gFile.path + "." + std::to_string(i);
        if (i == gFile.kept) ::unlink(to.c_str());
        ::rename(from.c_str(), to.c_str());
    }
    // With none kept nothing was renamed, so the full file must go here; reopening it would append
    // to it and rotate again on the next line.
    if (gFile.kept <= 0) ::unlink(gFile.path.c_str());
    openLogFile();
}

void writeToFile(const std::string& text)
{
    if (gFile.fd < 0) return;
    // A line larger than the limit still goes whole into an empty file. With a limit of 1024 and
    // 1000 bytes written, 24 more fit and 25 cause a rotation.
    if (gFile.size > 0 && gFile.size + text.size() > gFile.maxBytes) rotateLogFile();
    // The rotation may have failed to reopen the file; lines then skip it until setLogFolder() is
    // called again.
    if (gFile.fd < 0) return;
    ssize_t n = ::write(gFile.fd, text.data(), text.size());
    if (n > 0) gFile.size += size_t(n);
}

}  // namespace

namespace {
std::atomic<bool> gVerbose{false};
}  // namespace

void setVerbose(bool verbose) { gVerbose = verbose; }
bool isVerbose() { return gVerbose; }

void log(const std::string& line) { write(line, true); }

namespace {
std::mutex gTopicMutex;
std::map<std::string, std::string> gTopics;  // under gTopicMutex; a few topics per program
}  // namespace

void logOnChange(const std::string& topic, const std::string& line)
{
    bool changed = false;
    {
        std::lock_guard lock(gTopicMutex);
        // A new topic starts with an empty last line. The lines "down", "down", "up" are told on
        // stderr the first and third time.
        auto& last = gTopics[topic];
        changed = last != line;
        last = line;
    }
    // Called after gTopicMutex is released, because the capture hook may itself call logOnChange()
    // and that mutex is not recursive.
    write(line, changed || gVerbose);
}

void clearTopic(const std::string& topic)
{
    std::lock_guard lock(gTopicMutex);
    gTopics.erase(topic);
}

void debug(const std::string& line) { write(line, gVerbose); }

namespace {

// The printf-style text of `format` with `args`.
std::string formatted(const char* format, va_list args)
{
    va_list copy;
    va_copy(copy, args);
    // This pass only measures the text. It uses up its argument list, hence the copy.
    int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string line;
    if (n > 0) {
        // One byte more for the terminator that vsnprintf writes, cut off again afterwards: "abc"
        // needs 4 bytes and ends with size 3.
        line.resize(size_t(n) + 1);
        std::vsnprintf(line.data(), line.size(), format, args);
        line.resize(size_t(n));
    }
    return line;
}

}  // namespace

void debugf(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::string line = formatted(format, args);
    va_end(args);
    debug(line);
}

void write(const std::string& line, bool toStandardError)
{
    // Real wall time even under a test's manual clock: log stamps are for people reading them.
    auto now = std::chrono::system_clock::now();
    auto micros = std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count();
    time_t secs = time_t(micros / 1000000);
    struct tm tm {};
    localtime_r(&secs, &tm);
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d.%03d [%d] ", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, int(micros / 1000 % 1000), int(::gettid()));
    std::string text = stamp + line;
    if (text.empty() || text.back() != '\n')
        text += '\n';
    {
        // One lock around both outputs keeps the lines in the same order on stderr and in the
        // file.
        std::lock_guard lock(gWriteMutex);
        if (!toStandardError)
            ;
        else if (!gHeld.on)
            writeStandardError(text);
        else if (gHeld.lines.size() < kMaxHeldLines)
            gHeld.lines.push_back(text);
        else
            ++gHeld.leftOut;
        writeToFile(text);
    }
    // gWriteMutex is already free here, so a hook that logs can take it again.
    std::lock_guard lock(gHookMutex);
    if (gHook)
        gHook(line);
}

void logf(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::string line = formatted(format, args);
    va_end(args);
    log(line);
}

bool setLogFolder(const std::string& folder, size_t maxBytes, int keptFiles)
{
    std::lock_guard lock(gWriteMutex);
    closeLogFile();
    gFile = LogFile{};
    if (folder.empty()) return true;
    // Each missing level of the folder is made private to the user.
    for (size_t at = folder.find('/', 1);; at = folder.find('/', at + 1)) {
        // "/var/log/app" gives "/var", "/var/log" and "/var/log/app" in turn. Failures of mkdir
        // are ignored, since a level may exist already; opening the file decides the result.
        std::string part = folder.substr(0, at);
        ::mkdir(part.c_str(), 0700);
        if (at == std::string::npos) break;
    }
    gFile.folder = folder;
    gFile.path = folder + "/console.log";
    gFile.maxBytes = std::max<size_t>(maxBytes, 1024);
    gFile.kept = std::max(0, keptFiles);
    if (openLogFile()) return true;
    gFile = LogFile{};
    return false;
}

std::string logFilePath()
{
    std::lock_guard lock(gWriteMutex);
    return gFile.fd >= 0 ? gFile.path : "";
}

void holdStandardError()
{
    std::lock_guard lock(gWriteMutex);
    gHeld.on = true;
}

void releaseStandardError()
{
    std::lock_guard lock(gWriteMutex);
    if (!gHeld.on) return;
    // Written with the lock still held, so lines from other threads come after the held ones.
    for (const auto& text : gHeld.lines) writeStandardError(text);
    if (gHeld.leftOut > 0) {
        std::string note = "(" + std::to_string(gHeld.leftOut) + " more console lines are only in the log file";
        note += gFile.fd >= 0 ? " " + gFile.path + ")\n" : ")\n";
        writeStandardError(note);
    }
    gHeld = Held{};
}

bool standardErrorHeld()
{
    std::lock_guard lock(gWriteMutex);
    return gHeld.on;
}

void setCaptureHook(std::function<void(const std::string&)> hook)
{
    std::lock_guard lock(gHookMutex);
    gHook = std::move(hook);
}

void clearCaptureHook()
{
    std::lock_guard lock(gHookMutex);
    gHook = nullptr;
}

}  // namespace fnd::Console
