#pragma once
// Where the parts of a stream may be read from. The program chooses the resource it plays (a
// server's URL, or a file it stored itself); everything that resource names in turn (variant and
// rendition playlists, segments, keys, subtitles, references inside a container) is the server's
// word. Such a part is opened only from the network (http, https), from the program's own
// in-process key scheme, or, under a stored file, from that file's own folder: never from
// another local file, and through no other FFmpeg protocol.

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace av::detail {

// The scheme of the program's stream keys, answered in process.
constexpr std::string_view kStreamKeyScheme = "key";

// The scheme FFmpeg would open `url` with ("http", "crypto+file", "subfile"), lower-cased; "file"
// for a bare path. At most 32 characters (longer ones are cut), so that it can be named in a message.
std::string urlScheme(std::string_view url);
// The scheme of the part `url` names, past the decrypting protocol's wrapper ("file" for
// "crypto+file:///x"), for messages.
std::string partScheme(std::string_view url);
// Whether `url` names a protocol before its path ("file:" included), as opposed to a bare name.
bool namesProtocol(std::string_view url);

class LocationPolicy {
public:
    // For the resource the program chose: nothing when it is none the program plays from (an
    // http or https URL, a local path, a "file:" URL).
    static std::optional<LocationPolicy> forResource(std::string_view url);

    // Whether a part the resource names may be opened (`url` as FFmpeg asks for it: absolute,
    // possibly wrapped by its decrypting protocol as "crypto+<url>" or "crypto:<path>").
    bool allows(std::string_view url) const;
    // FFmpeg's protocol_whitelist for inputs under this policy.
    const char* protocolWhitelist() const;
    bool isLocal() const { return local_; }

private:
    bool local_ = false;
    std::string folder_;  // a stored file's folder, normalised, with a trailing '/'
};

// Whether a playlist names further playlists (variant streams, or renditions with a URI): only
// the playlist the program opened may; one named by it that does would nest without end.
bool namesPlaylists(std::string_view playlist);

// How often an input's playlists may be fetched after its first: a burst (a master playlist's
// variants and renditions, at opening) and then a steady rate (live playlists reloaded every few
// seconds), on real time as the network runs. A stream that asks for more (a live playlist that
// never grows, reloaded without pause) is refused.
class PlaylistFetchBudget {
public:
    static constexpr double kBurst = 32;
    static constexpr double kPerSecond = 8;
    // Takes one fetch; false when none is left.
    bool take();

private:
    std::mutex mutex_;
    double tokens_ = kBurst;
    std::chrono::steady_clock::time_point last_ = std::chrono::steady_clock::now();
};

}  // namespace av::detail
