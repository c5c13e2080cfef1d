#pragma once
// The media server's streaming endpoints over the generated media: "/itemDirectStream" (a
// mapped file with single byte ranges) and per-playback HLS ("/hls/<playbackId>/index.m3u8"
// and its segments), clear or AES-128 encrypted on the fly with a key made for the playback.
// Tests map ids to files themselves until the library names them.

#include "Tests/Peers/MediaServer/HlsConverter.h"
#include "Tests/Peers/MediaServer/MediaServer.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace peers {

class MediaStreams {
public:
    // Registers the endpoints on `server`; files are read below `mediaDir`.
    MediaStreams(MediaServer& server, std::string mediaDir);
    // Stops every conversion.
    ~MediaStreams();

    // "/itemDirectStream?mappedId=<id>" serves this file (relative to the media folder).
    void mapItem(const std::string& mappedId, const std::string& relativePath);
    void unmapItem(const std::string& mappedId);
    // Maps a file of the media folder under its library item id ("v-" + SHA-1 of the path) and
    // returns that id.
    std::string mapLibraryFile(const std::string& relativePath);

    struct Playback {
        std::string playbackId;
        std::string encryptionKeyPath;  // lower-case host label
        std::vector<uint8_t> key;       // 16 bytes, empty when clear
    };
    // A playback of the clear HLS fixture in `hlsFolder` (relative, holding index.m3u8); its
    // simple (cast) form is "Simple/<name>.mkv" with "Simple/subs-ger.vtt" of the same media folder.
    // A master fixture ("HLS-Master/<name>") also answers "master.m3u8" and its renditions one
    // folder down: a German sound ("ger/") and WebVTT subtitles ("subs/", clear unless
    // setSubtitlesEncrypted).
    // With `subtitlesFile` (a WebVTT file relative to the media folder: the cues of the subtitle
    // stream the playback was asked for, converted), the playback also answers "master.m3u8": its
    // media playlist with one SUBTITLES rendition ("subs/index.m3u8", the file as its one segment
    // "subs/seg000.vtt", encrypted like the fixture's when setSubtitlesEncrypted).
    Playback initPlayback(const std::string& hlsFolder, bool encrypted, const std::string& subtitlesFile = {});
    // A playback of a file converted on demand (HlsConverter): its playlist lists every segment from the start,
    // the segments come as the conversion makes them; soft subtitles as a WebVTT rendition of "master.m3u8"
    // as above. Its simple (cast) form serves the file itself (or "Simple/<name>.mkv" where there is one).
    // An empty playback id, with the reason, when the file cannot be converted.
    Playback initConvertedPlayback(const HlsConverter::Request& request, bool encrypted, std::string* error);
    // Closes a playback (its conversion stops and its files go).
    void closePlayback(const std::string& playbackId);
    // The converter of the converted playbacks (made on first use).
    std::shared_ptr<HlsConverter> converter();

    // Modes.
    void setSegment404(int index);          // -1: none
    void setSegmentHold(int index);         // half the segment, then held until stop (gate "segment")
    // A stream that stalls and goes on: segment `index` of every HLS playback (-1: none) is sent
    // half, or every direct-stream answer whose range reaches past byte `offset` of the file is sent
    // up to it (-1: none); then nothing while the gate kStallGate is closed (closed by these
    // calls), and the rest once the test releases it. A server that stops breaks it off.
    static constexpr const char* kStallGate = "stall";
    void setSegmentStall(int index);
    void setDirectStallAt(int64_t offset);
    void setWrongKey(bool wrong);           // segments encrypted with another key
    // An encrypted playback's WebVTT rendition too is encrypted with its key (default: clear).
    void setSubtitlesEncrypted(bool encrypted);
    // The next `count` requests of segment `index` fail: answered 503, or (cut) sent with their
    // full length announced and broken off halfway. Later requests are answered normally.
    enum class Failure { Refuse, Cut };
    void setSegmentFailures(int index, int count, Failure how);
    // The next direct-stream answer whose range reaches byte `offset` of the file is broken off
    // there (its full length announced); -1: none.
    void setDirectDropAt(int64_t offset);
    void setKeyPath(const std::string& playbackId, const std::string& path);  // names another path
    // Playlists as a hostile server writes them (every playback, until set back to None):
    enum class Hostile {
        None,
        KeyAt,              // the media playlist's key line names `target` (its segments stay clear)
        SegmentAt,          // the media playlist's first segment is `target`
        SubtitlesAt,        // the master playlist's SUBTITLES rendition is `target`
        SubtitleSegmentAt,  // the subtitle rendition's first segment is `target`
        // "master.m3u8", and "master" (no extension), answer a master playlist naming `target` as its
        // variant: itself when empty, or another (the media playlist, "index.m3u8")
        SelfVariant,
        EndlessReload,      // the media playlist is live, its target duration 0, and never grows
    };
    void setHostile(Hostile how, const std::string& target = {});

    // Hears every stream request answered from a file, one line each, on the server's threads:
    // "GET /itemDirectStream m-1", "GET /hls/pb1/index.m3u8 key key://k-pb1" (or "clear"),
    // "GET /hls/pb1/seg000.ts encrypted" (or "clear"), "HEAD /simple/pb1/main.mkv".
    void setFetchObserver(std::function<void(const std::string& line)> observer);

private:
    struct PlaybackState {
        std::string folder;
        std::string subtitles;  // path of the WebVTT file (relative to the media folder, or absolute), empty when none
        std::string source;     // converted on demand from this file (absolute); empty for a prepared cut
        std::string keyPath;
        std::vector<uint8_t> key;
    };
    // Keeps the playback's state under its id, with a fresh key when encrypted; what the call answers.
    Playback addPlaybackLocked(const std::string& playbackId, PlaybackState st, bool encrypted);
    void tell(const Exchange& e, const std::string& path, const std::string& what);
    void serveDirect(Exchange& e);
    void serveHls(Exchange& e);
    // The playlist `name` of a playback as the hostile mode `how` has it.
    static void hostilePlaylist(Hostile how, const std::string& target, const std::string& name, std::string& text);
    // "/simple/<id>/main.mkv?t=<s>" and "/simple/<id>/sub.vtt?t=<s>": the playback's Matroska file and
    // WebVTT subtitles whole (GET, HEAD, single ranges), as a cast receiver fetches them.
    void serveSimple(Exchange& e);
    void sendFile(Exchange& e, const std::string& path, const std::string& type, int64_t dropAt = -1,
                  int64_t stallAt = -1);
    // GET, HEAD and single ranges; with `dropAt` inside the range, the transfer stops there; with
    // `stallAt` inside it, the transfer waits there at the stall gate.
    void sendBody(Exchange& e, const std::string& body, const std::string& type, int64_t dropAt = -1,
                  int64_t stallAt = -1);

    MediaServer& server_;
    const std::string dir_;
    std::mutex mutex_;
    std::map<std::string, std::string> mapped_;
    std::map<std::string, PlaybackState> playbacks_;
    int nextPlayback_ = 1;
    int segment404_ = -1;
    int segmentHold_ = -1;
    int segmentStall_ = -1;
    int64_t directStallAt_ = -1;
    bool wrongKey_ = false;
    bool subtitlesEncrypted_ = false;
    int failingSegment_ = -1;
    int segmentFailuresLeft_ = 0;
    Failure segmentFailure_ = Failure::Refuse;
    int64_t directDropAt_ = -1;
    Hostile hostile_ = Hostile::None;
    std::string hostileTarget_;
    std::function<void(const std::string&)> fetchObserver_;
    std::shared_ptr<HlsConverter> converter_;
};

// AES-128-CBC with PKCS#7 padding (the HLS segment encryption); IV = the media sequence
// number as a 16-byte big-endian value.
std::string encryptSegment(const std::string& clear, const std::vector<uint8_t>& key, uint64_t sequence);

}  // namespace peers
