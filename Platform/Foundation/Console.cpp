#include "Platform/Foundation/Console.h"

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <unistd.h>

namespace fnd::Console {

namespace {

std::mutex gWriteMutex;
// Recursive so that a hook may itself log.
std::recursive_mutex gHookMutex;
std::function<void(const std::string&)> gHook;

}  // namespace

void log(const std::string& line)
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
        std::lock_guard lock(gWriteMutex);
        std::fwrite(text.data(), 1, text.size(), stderr);
        std::fflush(stderr);
    }
    std::lock_guard lock(gHookMutex);
    if (gHook)
        gHook(line);
}

void logf(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string line;
    if (n > 0) {
        line.resize(size_t(n) + 1);
        std::vsnprintf(line.data(), line.size(), format, args);
        line.resize(size_t(n));
    }
    va_end(args);
    log(line);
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
