/*
 * Turns playback counts into one log record and measures how fast an item's input delivers. Byte
 * counts reach a meter through addBytes(), which also stamps the steady-clock times that
 * observedBitrate() later divides by. A thread-local slot, filled and restored by nested scopes,
 * tells code deep in a call which meter belongs to the current thread.
 */
#include "Platform/Media/PlaybackStatistics.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>

namespace av {

std::string PlaybackStatistics::fields() const
{
    std::string out = "pictures-shown=" + std::to_string(picturesShown) +
                      " pictures-dropped-late=" + std::to_string(picturesDroppedLate) +
                      " sound-underruns=" + std::to_string(soundUnderruns) + " bytes-read=" + std::to_string(bytesRead) +
                      " stalls=" + std::to_string(stalls) + " observed-bitrate=";
    out += observedBitrate ? std::to_string(int64_t(std::llround(*observedBitrate))) : std::string("-");
    return out;
}

std::string PlaybackStatistics::logLine() const { return "Played \"" + name + "\": " + fields(); }

std::string PlaybackStatistics::nameOfURL(const std::string& url)
{
    // The query goes first, so that a slash inside it is not taken for the path's last one.
    std::string path = url.substr(0, url.find_first_of("?#"));
    // Past the scheme and the authority (which may carry credentials).
    if (auto scheme = path.find("://"); scheme != std::string::npos) {
        auto slash = path.find('/', scheme + 3);
        path = slash == std::string::npos ? std::string() : path.substr(slash);
    }
    while (!path.empty() && path.back() == '/') path.pop_back();
    auto last = path.find_last_of('/');
    return last == std::string::npos ? path : path.substr(last + 1);
}

namespace detail {

namespace {
double steadySeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Each thread starts with an empty pointer, which current() returns outside any scope.
thread_local std::shared_ptr<PlaybackMeter> tCurrentMeter;
}  // namespace

void PlaybackMeter::addBytes(int64_t count)
{
    if (count <= 0) return;
    const int64_t before = bytes_.fetch_add(count, std::memory_order_relaxed);
    const double now = steadySeconds();
    // Only one thread can swap out the -1; a failed exchange overwrites this local, not the stored
    // time.
    double unset = -1;
    // The first count starts the span the bitrate is taken over: what it brought was read before.
    if (firstAt_.compare_exchange_strong(unset, now)) firstBytes_.store(before + count, std::memory_order_relaxed);
    latestAt_.store(now, std::memory_order_relaxed);
}

void PlaybackMeter::setName(std::string name)
{
    std::lock_guard lock(nameMutex_);
    name_ = std::move(name);
}

std::string PlaybackMeter::name() const
{
    std::lock_guard lock(nameMutex_);
    return name_;
}

std::optional<double> PlaybackMeter::observedBitrate() const
{
    const double first = firstAt_.load(), latest = latestAt_.load();
    // Also covers a first time stored before any latest one, where the difference is negative.
    if (first < 0 || latest - first < PlaybackStatistics::kMinBitrateSpan) return std::nullopt;
    const int64_t bytes = bytes_.load(std::memory_order_relaxed) - firstBytes_.load(std::memory_order_relaxed);
    // The loads are separate, not one snapshot, hence the floor at zero. Counts of 1000 and then
    // 500000 bytes two seconds apart give 500000 * 8 / 2 = 2000000.
    return double(std::max<int64_t>(0, bytes)) * 8 / (latest - first);
}

PlaybackMeterScope::PlaybackMeterScope(std::shared_ptr<PlaybackMeter> meter) : previous_(std::move(tCurrentMeter))
{
    tCurrentMeter = std::move(meter);
}

// Scopes must end on the thread that made them, innermost first, or the wrong meter is put back.
PlaybackMeterScope::~PlaybackMeterScope() { tCurrentMeter = std::move(previous_); }

std::shared_ptr<PlaybackMeter> PlaybackMeterScope::current() { return tCurrentMeter; }

}  // namespace detail
}  // namespace av
