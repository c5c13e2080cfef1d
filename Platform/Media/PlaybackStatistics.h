#pragma once
// What the playing of one item came to, read as a person or a maintainer reads a server's access
// log afterwards: pictures shown, pictures dropped because their time had passed when they were
// decoded, breaks in the sound, bytes read from the item's input, stalls, and the bitrate the input
// was read at. A player item keeps one meter (PlayerItem::statistics() reads it); the queue player
// writes the record to the program's log once per item, when it ends or leaves the player.
//
// Threads: the meter's counters are atomics, counted from the engine's thread (bytes), the
// outputs' threads (pictures shown) and the main thread (stalls); a record is a snapshot.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace av {

struct PlaybackStatistics {
    std::string name;                // the item's name (PlayerItem::setStatisticsName), else its URL's
    int64_t picturesShown = 0;       // handed to a video output for showing
    int64_t picturesDroppedLate = 0;  // decoded after their time had passed: neither converted nor shown
    uint64_t soundUnderruns = 0;     // breaks in the sound while it played
    int64_t bytesRead = 0;           // read by the item's input: file, stream, playlists and segments
    int64_t stalls = 0;              // times the item, playing, ran dry and stopped keeping up
    // Bits a second the input delivered from its first counted byte to its latest; unknown until
    // they lie kMinBitrateSpan seconds apart.
    std::optional<double> observedBitrate;
    static constexpr double kMinBitrateSpan = 1.0;

    // The numbers as "key=value" words, in this order:
    // "pictures-shown=N pictures-dropped-late=N sound-underruns=N bytes-read=N stalls=N
    // observed-bitrate=N" (bits a second, rounded; "-" while unknown).
    std::string fields() const;
    // The log's line: Played "NAME": FIELDS
    std::string logLine() const;
    // The name a URL gives: its path's last element, without query, fragment or credentials.
    static std::string nameOfURL(const std::string& url);
};

namespace detail {

// The counters behind an item's statistics.
class PlaybackMeter {
public:
    void addBytes(int64_t count);  // any thread
    void pictureShown() { shown_.fetch_add(1, std::memory_order_relaxed); }
    void stalled() { stalls_.fetch_add(1, std::memory_order_relaxed); }
    int64_t bytesRead() const { return bytes_.load(std::memory_order_relaxed); }
    int64_t picturesShown() const { return shown_.load(std::memory_order_relaxed); }
    int64_t stalls() const { return stalls_.load(std::memory_order_relaxed); }
    std::optional<double> observedBitrate() const;
    // True the first time only: the record is logged once per item.
    bool markLogged() { return !logged_.exchange(true); }
    void setName(std::string name);
    std::string name() const;

private:
    std::atomic<int64_t> bytes_{0};
    std::atomic<int64_t> shown_{0};
    std::atomic<int64_t> stalls_{0};
    std::atomic<bool> logged_{false};
    // The first count of bytes (and what it held) and the latest, in steady-clock seconds: the
    // bytes arrive in real time, whatever clock the player runs on.
    std::atomic<double> firstAt_{-1};
    std::atomic<int64_t> firstBytes_{0};
    std::atomic<double> latestAt_{-1};
    mutable std::mutex nameMutex_;
    std::string name_;
};

// The meter of the item whose engine runs on this thread while the scope lives: an input opened or
// taken over on this thread counts the bytes it reads into it (MediaInput.h).
class PlaybackMeterScope {
public:
    explicit PlaybackMeterScope(std::shared_ptr<PlaybackMeter> meter);
    ~PlaybackMeterScope();
    PlaybackMeterScope(const PlaybackMeterScope&) = delete;
    PlaybackMeterScope& operator=(const PlaybackMeterScope&) = delete;
    static std::shared_ptr<PlaybackMeter> current();

private:
    std::shared_ptr<PlaybackMeter> previous_;
};

}  // namespace detail
}  // namespace av
