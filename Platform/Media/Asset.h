#pragma once
// A media resource named by a URL (a file path or file:// URL, http(s), an HLS playlist whose
// keys use an in-process scheme). Its values load asynchronously on a loader thread, each key
// with its own status; the completion runs on the main thread.

#include "Platform/Foundation/Error.h"
#include "Platform/Foundation/Object.h"
#include "Platform/Graphics/Geometry.h"
#include "Platform/Media/Time.h"

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace av {

namespace detail {
class Input;
struct Probe;
class MediaJob;
}

constexpr const char* kMediaErrorDomain = "MediaErrorDomain";
enum MediaErrorCode : int64_t {
    kMediaErrorCannotOpen = -11800,          // the resource could not be opened or read
    kMediaErrorNoPlayableStreams = -11801,   // opened, but nothing to decode
    kMediaErrorDecodeFailed = -11802,
    kMediaErrorTimedOut = -11803,            // no progress within the item's time-out
    kMediaErrorStreamKeyMissing = -11804,    // the stream names a key nobody answers
    kMediaErrorSegmentMissing = -11805,      // a part of the stream could not be loaded
    kMediaErrorTruncated = -11806,           // the data ends before the stated duration
    kMediaErrorCancelled = -11807,
    kMediaErrorLocationRefused = -11808,     // the stream names a part where none may be read (a local file)
    kMediaErrorPlaylistRefused = -11809,     // the stream's playlists name each other, or reload, without end
};

constexpr const char* kMediaTypeVideo = "vide";
constexpr const char* kMediaTypeAudio = "soun";
constexpr const char* kMediaTypeText = "text";      // text subtitles
constexpr const char* kMediaTypeSubtitle = "sbtl";  // picture subtitles
constexpr const char* kMediaCharacteristicLegible = "public.legible";
constexpr const char* kMediaCharacteristicAudible = "public.audible";

constexpr const char* kAssetKeyPlayable = "playable";
constexpr const char* kAssetKeyDuration = "duration";
constexpr const char* kAssetKeyTracks = "tracks";
constexpr const char* kAssetKeyPreferredTransform = "preferredTransform";

enum class KeyValueStatus { Unknown = 0, Loading = 1, Loaded = 2, Failed = 3, Cancelled = 4 };

struct AffineTransform {
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
    bool operator==(const AffineTransform&) const = default;
};

struct AssetTrack {
    int trackID = 0;  // the stream index
    std::string mediaType;
    gfx::Size naturalSize;  // video: coded size; others zero
    std::string languageCode;
    std::string codecName;
    bool operator==(const AssetTrack&) const = default;
};

struct MediaSelectionOption {
    std::string displayName;
    std::string languageCode;
    std::string mediaType;
    int trackID = -1;
    // The decoders know no associations between options: always empty.
    std::vector<int> associatedTrackIDs;
    bool operator==(const MediaSelectionOption& o) const { return trackID == o.trackID && mediaType == o.mediaType; }
};

struct MediaSelectionGroup {
    std::string characteristic;
    std::vector<MediaSelectionOption> options;
    bool allowsEmptySelection = true;
};

// What opening a resource tells.
struct AssetInfo {
    Time duration = Time::invalid();
    AffineTransform preferredTransform;
    std::vector<AssetTrack> tracks;
    std::vector<MediaSelectionGroup> groups;
    gfx::Size presentationSize;  // display size (sample aspect ratio applied)
    bool playable = false;
};

class Asset : public fnd::Object {
public:
    explicit Asset(std::string url);
    ~Asset() override;
    const char* className() const override { return "AVURLAsset"; }
    const std::string& url() const { return url_; }

    // Time allowed without progress while opening (seconds of fnd::Clock).
    double timeout() const { return timeout_; }
    void setTimeout(double seconds) { timeout_ = seconds; }

    // Loads the keys that are not loaded yet; `completion` runs once on the main thread when
    // all of them are loaded, failed or cancelled. A load that opens the resource has chosen the
    // shared sound output (AudioOutput::shared) on its own thread before it reports.
    void loadValuesAsynchronously(std::vector<std::string> keys, std::function<void()> completion);
    KeyValueStatus statusOfValueForKey(const std::string& key, fnd::ErrorPtr* error = nullptr) const;
    // Stops loading; pending keys become cancelled and their completions run.
    void cancelLoading();

    // Valid after loading (defaults before).
    Time duration() const;
    AffineTransform preferredTransform() const;
    std::vector<AssetTrack> tracks() const;
    std::vector<AssetTrack> tracksWithMediaType(const std::string& mediaType) const;
    bool isPlayable() const;
    std::optional<MediaSelectionGroup> mediaSelectionGroupForMediaCharacteristic(const std::string& characteristic) const;

    // Unknown keys fail with this message.
    static bool isKnownKey(const std::string& key);

private:
    friend class PlayerItem;
    struct LoadState;
    void finishLoad(const std::shared_ptr<LoadState>& state);
    // The input the load opened (and the decoders of its streams), for the first player item
    // made from this asset (so that an item is opened once); null once taken or when the load
    // failed.
    std::shared_ptr<detail::Probe> takeProbe();

    const std::string url_;
    double timeout_ = 30;
    mutable std::mutex mutex_;
    std::map<std::string, KeyValueStatus> status_;
    std::map<std::string, fnd::ErrorPtr> errors_;
    AssetInfo info_;
    std::shared_ptr<detail::Probe> probe_;
    std::shared_ptr<LoadState> load_;
    std::vector<std::shared_ptr<detail::MediaJob>> loads_;
};

}  // namespace av
