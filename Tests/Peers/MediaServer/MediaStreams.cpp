/*
 * Serves the media of test playbacks over three routes: whole files with byte ranges, HLS
 * playlists with their segments, and a single-file form of the same playback. A playback is
 * entered in the table under its id, either from a prepared folder or from a converter job, and
 * the request handlers look it up by the id in the URL. One mutex guards that table and the fault
 * settings; handlers copy what they need under it, then read files and send bodies without it.
 * Playlist text is first bent by the hostile mode and then given its key line, and segments are
 * encrypted to match that line.
 */
#include "Tests/Peers/MediaServer/MediaStreams.h"

#include "Tests/Peers/MediaServer/ReadFile.h"

#include "Tests/Peers/MediaServer/Locked.h"

#include "Tests/Peers/MediaServer/JsonMethods.h"

#include <Poco/Net/HTTPServerRequest.h>
#include <Poco/Net/HTTPServerResponse.h>
#include <Poco/URI.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <filesystem>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <stdexcept>

namespace peers {

namespace {

// The type comes from the text after the last dot, compared case-sensitively: "a.mkv" is Matroska,
// while "a.MKV" or a name without a dot becomes application/octet-stream.
std::string contentTypeFor(const std::string& path)
{
    auto dot = path.rfind('.');
    std::string ext = dot == std::string::npos ? "" : path.substr(dot + 1);
    if (ext == "mp4" || ext == "m4a") return "video/mp4";
    if (ext == "mov") return "video/quicktime";
    if (ext == "mkv") return "video/x-matroska";
    if (ext == "avi") return "video/x-msvideo";
    return "application/octet-stream";
}

// A single range of "bytes=a-b", "a-" or "-n" over `size` bytes; false when unsatisfiable.
bool parseRange(const std::string& header, uint64_t size, uint64_t& first, uint64_t& last)
{
    // Both numbers are optional in the pattern, so "bytes=-" needs the extra length check. A list
    // such as "bytes=0-1,5-6" does not match and counts as unsatisfiable.
    static const std::regex re(R"(^bytes=(\d*)-(\d*)$)");
    std::smatch m;
    if (!std::regex_match(header, m, re) || (m[1].length() == 0 && m[2].length() == 0)) return false;
    try {
        if (m[1].length() == 0) {
            // The suffix form asks for the last n bytes: over 1000 bytes, "-200" gives 800 to 999,
            // and "-5000" gives the whole body because first stops at 0.
            uint64_t n = std::stoull(m[2]);
            if (n == 0 || size == 0) return false;
            first = n >= size ? 0 : size - n;
            last = size - 1;
            return true;
        }
        first = std::stoull(m[1]);
        // An end past the body is cut back to its last byte: over 1000 bytes, "900-5000" gives 900
        // to 999, while "1000-" fails the check below. The subtraction needs a size above zero,
        // which sendBody ensures before it calls.
        last = m[2].length() ? std::min<uint64_t>(std::stoull(m[2]), size - 1) : size - 1;
        return first < size && first <= last;
    } catch (const std::exception&) {
        // std::stoull throws when the digits do not fit 64 bits; such a range is treated as
        // unsatisfiable too.
        return false;
    }
}

// The length of a VOD media playlist: the sum of its "#EXTINF" durations.
double playlistDuration(const std::string& playlist)
{
    double total = 0;
    std::istringstream lines(playlist);
    // The offset 8 skips "#EXTINF:", and strtod stops at the comma, so "#EXTINF:4.5,title" adds
    // 4.5.
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("#EXTINF:", 0) == 0) total += std::strtod(line.c_str() + 8, nullptr);
    return total;
}

// A master playlist over the playback's media playlist with its one WebVTT rendition.
std::string subtitleMasterPlaylist()
{
    // The URIs are relative, so a client that loaded /hls/<id>/master.m3u8 comes back to serveHls
    // for both playlists, the subtitles one folder down.
    return "#EXTM3U\n"
           "#EXT-X-VERSION:3\n"
           "#EXT-X-MEDIA:TYPE=SUBTITLES,GROUP-ID=\"subs\",NAME=\"Subtitles\",DEFAULT=YES,AUTOSELECT=YES,"
           "URI=\"subs/index.m3u8\"\n"
           "#EXT-X-STREAM-INF:BANDWIDTH=300000,SUBTITLES=\"subs\"\n"
           "index.m3u8\n";
}

// The rendition's playlist: the whole WebVTT file as one segment as long as the video.
std::string subtitleMediaPlaylist(double duration)
{
    char extinf[64];
    std::snprintf(extinf, sizeof extinf, "#EXTINF:%.6f,\n", duration);
    // HLS does not let a segment, rounded, exceed the target duration, hence the rounding up: 12.4
    // seconds gives 13. An empty playlist's 0 still gives 1.
    const long target = std::max(1L, long(std::ceil(duration)));
    return "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:" + std::to_string(target) +
           "\n#EXT-X-MEDIA-SEQUENCE:0\n#EXT-X-PLAYLIST-TYPE:VOD\n" + extinf + "seg000.vtt\n#EXT-X-ENDLIST\n";
}

// Rewrites the first line equal to `line` (the whole line); false when there is none.
bool replaceLine(std::string& text, const std::string& line, const std::string& with)
{
    // Walks line by line so that a name inside a longer line is not hit. Only the text between
    // line breaks is replaced, so an empty replacement leaves a blank line behind.
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        if (text.compare(at, end - at, line) == 0) {
            text.replace(at, end - at, with);
            return true;
        }
        at = end + 1;
    }
    return false;
}

}  // namespace

// Edits the finished playlist in place. serveHls calls this before it adds the playback's own key
// line, and a mode that does not concern the named playlist leaves the text alone.
void MediaStreams::hostilePlaylist(Hostile how, const std::string& target, const std::string& name, std::string& text)
{
    // Tells a media playlist from a master that happens to be called index.m3u8. It also
    // guarantees that the insert for KeyAt finds its position, since inserting at npos would
    // throw.
    const bool media = text.find("#EXTINF") != std::string::npos;
    switch (how) {
    case Hostile::KeyAt:
        if (name == "index.m3u8" && media)
            text.insert(text.find("#EXTINF"), "#EXT-X-KEY:METHOD=AES-128,URI=\"" + target + "\"\n");
        break;
    case Hostile::SegmentAt:
        if (name == "index.m3u8") replaceLine(text, "seg000.ts", target);
        break;
    case Hostile::SubtitlesAt:
        for (const std::string uri = "URI=\"subs/index.m3u8\""; text.find(uri) != std::string::npos;)
            text.replace(text.find(uri), uri.size(), "URI=\"" + target + "\"");
        break;
    case Hostile::SubtitleSegmentAt:
        if (name == "subs/index.m3u8") replaceLine(text, "seg000.vtt", target);
        break;
    case Hostile::EndlessReload:
        if (name == "index.m3u8" && media) {
            // One segment, then nothing more, ever: a target duration of 0 asks for the list again at once.
            replaceLine(text, "#EXT-X-ENDLIST", "");
            // Without the end marker and the VOD type the list reads as a live one, which a client
            // keeps fetching again for new segments.
            replaceLine(text, "#EXT-X-PLAYLIST-TYPE:VOD", "");
            if (const size_t at = text.find("#EXT-X-TARGETDURATION:"); at != std::string::npos)
                text.replace(at, text.find('\n', at) - at, "#EXT-X-TARGETDURATION:0");
            // The search starts at the first segment's URI, so it finds the second segment's
            // "#EXTINF" and everything from there is cut. If seg000.ts is not in the list, the
            // search starts at npos, finds nothing and the segments stay.
            const size_t second = text.find("#EXTINF", text.find("seg000.ts"));
            if (second != std::string::npos) text.erase(second);
        }
        break;
    case Hostile::None:
    // SelfVariant replaces a playlist entirely instead of editing it, so serveHls handles it by
    // itself.
    case Hostile::SelfVariant:
        break;
    }
}

// Encrypts one whole segment with AES-128-CBC and OpenSSL's default padding. The key must be 16
// bytes; any other length, like any OpenSSL failure, ends in the exception.
std::string encryptSegment(const std::string& clear, const std::vector<uint8_t>& key, uint64_t sequence)
{
    unsigned char iv[16] = {0};
    // The IV is the sequence number as a 128-bit big-endian integer, which HLS prescribes when the
    // key line carries no IV. Sequence 258 puts 2 in iv[15] and 1 in iv[14]; the upper eight bytes
    // stay zero.
    for (int i = 0; i < 8; ++i) iv[15 - i] = uint8_t(sequence >> (8 * i));
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    // Padding adds 1 to 16 bytes, so one extra block is enough: 100 bytes become 112, and 160
    // become 176. The resize at the end trims the buffer to what was written.
    std::string out(clear.size() + 16, '\0');
    int n1 = 0, n2 = 0;
    bool ok = ctx && key.size() == 16 && EVP_EncryptInit_ex(ctx, EVP_aes_128_cbc(), nullptr, key.data(), iv) == 1 &&
              EVP_EncryptUpdate(ctx, reinterpret_cast<unsigned char*>(out.data()), &n1,
                                reinterpret_cast<const unsigned char*>(clear.data()), int(clear.size())) == 1 &&
              EVP_EncryptFinal_ex(ctx, reinterpret_cast<unsigned char*>(out.data()) + n1, &n2) == 1;
    // Freed before the throw so that a failure does not leak the context; OpenSSL accepts null
    // here.
    EVP_CIPHER_CTX_free(ctx);
    if (!ok) throw std::runtime_error("segment encryption failed");
    out.resize(size_t(n1 + n2));
    return out;
}

MediaStreams::MediaStreams(MediaServer& server, std::string mediaDir) : server_(server), dir_(std::move(mediaDir))
{
    // The handlers capture this and the server keeps them, so this object has to stay alive for as
    // long as the server can dispatch requests. The empty method lets HEAD through as well as GET.
    server_.route("", "/itemDirectStream", [this](Exchange& e) { serveDirect(e); });
    server_.route("GET", "/hls/", [this](Exchange& e) { serveHls(e); });
    server_.route("", "/simple/", [this](Exchange& e) { serveSimple(e); });
}

MediaStreams::~MediaStreams()
{
    std::shared_ptr<HlsConverter> converter;
    {
        std::lock_guard lock(mutex_);
        // The pointer is taken out under the lock but released after it, so tearing the converter
        // down does not block a handler that needs the mutex. A handler still holding its own
        // reference keeps the converter alive until it is done.
        converter = std::move(converter_);
    }
    converter.reset();
}

std::shared_ptr<HlsConverter> MediaStreams::converter()
{
    std::lock_guard lock(mutex_);
    // Created on first use, so playbacks from prepared folders never need a converter. Callers get
    // a shared reference and use it without the lock.
    if (!converter_) converter_ = std::make_shared<HlsConverter>();
    return converter_;
}

MediaStreams::Playback MediaStreams::initConvertedPlayback(const HlsConverter::Request& request, bool encrypted,
                                                          std::string* error)
{
    std::string id;
    {
        std::lock_guard lock(mutex_);
        // The number is taken under the lock while the conversion starts outside it. A failed
        // start uses its number up: if pb3 fails, the next playback is pb4.
        id = "pb" + std::to_string(nextPlayback_++);
    }
    auto conversions = converter();
    if (!conversions->start(id, request, error)) return Playback{};
    PlaybackState st;
    // A non-empty source is what marks a converted playback; serveSimple, serveHls and
    // closePlayback all branch on it. The entry is added only after the start succeeded, so no
    // request can find it earlier.
    st.source = request.source;
    st.subtitles = conversions->subtitlesFile(id);
    std::lock_guard lock(mutex_);
    return addPlaybackLocked(id, std::move(st), encrypted);
}

// The caller must hold mutex_, since this writes the playback table.
MediaStreams::Playback MediaStreams::addPlaybackLocked(const std::string& playbackId, PlaybackState st, bool encrypted)
{
    Playback p;
    p.playbackId = playbackId;
    // Without encryption the key stays empty, and serveHls reads an empty key as "send in the
    // clear". AES-128 needs exactly 16 bytes.
    if (encrypted) {
        st.key.resize(16);
        RAND_bytes(st.key.data(), 16);
        st.keyPath = "k-" + playbackId;
    }
    // The caller's copy is filled before st is moved into the table; after the move its fields can
    // no longer be relied on.
    p.encryptionKeyPath = st.keyPath;
    p.key = st.key;
    playbacks_[playbackId] = std::move(st);
    return p;
}

// The path is relative to the media folder, which serveDirect puts in front. Mapping an id again
// replaces its path.
void MediaStreams::mapItem(const std::string& mappedId, const std::string& relativePath)
{
    std::lock_guard lock(mutex_);
    mapped_[mappedId] = relativePath;
}

std::string MediaStreams::mapLibraryFile(const std::string& relativePath)
{
    std::string id = Library::itemIdForPath(relativePath, false);
    mapItem(id, relativePath);
    return id;
}

void MediaStreams::unmapItem(const std::string& mappedId)
{
    std::lock_guard lock(mutex_);
    mapped_.erase(mappedId);
}

// The folder is relative to the media folder. An empty subtitles file means none; one that starts
// with "/" is taken as an absolute path by serveHls, any other as relative to the media folder.
MediaStreams::Playback MediaStreams::initPlayback(const std::string& hlsFolder, bool encrypted,
                                                 const std::string& subtitlesFile)
{
    std::lock_guard lock(mutex_);
    PlaybackState st;
    st.folder = hlsFolder;
    st.subtitles = subtitlesFile;
    return addPlaybackLocked("pb" + std::to_string(nextPlayback_++), std::move(st), encrypted);
}

void MediaStreams::closePlayback(const std::string& playbackId)
{
    std::shared_ptr<HlsConverter> converter;
    {
        std::lock_guard lock(mutex_);
        auto it = playbacks_.find(playbackId);
        if (it == playbacks_.end()) return;
        // Only converted playbacks have a job to stop. The reference is copied here and the job
        // stopped after the lock is released; an unknown id has already returned.
        if (!it->second.source.empty()) converter = converter_;
        playbacks_.erase(it);
    }
    if (converter) converter->stop(playbackId);
}

void MediaStreams::setSegment404(int index) { setLocked(mutex_, segment404_, index); }

void MediaStreams::setSegmentHold(int index)
{
    std::lock_guard lock(mutex_);
    segmentHold_ = index;
    // The gate is closed before a request can see the new index, because handlers read the index
    // under the same lock. A negative index matches no segment, but it does not open the gate for
    // a handler already waiting.
    if (index >= 0) server_.gate("segment").close();
}

void MediaStreams::setSegmentStall(int index)
{
    std::lock_guard lock(mutex_);
    segmentStall_ = index;
    // Segment stalls and direct-stream stalls share this gate, so opening it lets both go on.
    if (index >= 0) server_.gate(kStallGate).close();
}

void MediaStreams::setDirectStallAt(int64_t offset)
{
    std::lock_guard lock(mutex_);
    directStallAt_ = offset;
    if (offset >= 0) server_.gate(kStallGate).close();
}

void MediaStreams::setSubtitlesEncrypted(bool encrypted) { setLocked(mutex_, subtitlesEncrypted_, encrypted); }

void MediaStreams::setWrongKey(bool wrong) { setLocked(mutex_, wrongKey_, wrong); }

// The next count requests for this transport-stream segment fail in the given way: with count 2,
// the third is served normally. The index applies to every playback.
void MediaStreams::setSegmentFailures(int index, int count, Failure how)
{
    std::lock_guard lock(mutex_);
    failingSegment_ = index;
    segmentFailuresLeft_ = count;
    segmentFailure_ = how;
}

void MediaStreams::setDirectDropAt(int64_t offset) { setLocked(mutex_, directDropAt_, offset); }

void MediaStreams::setKeyPath(const std::string& playbackId, const std::string& path)
{
    std::lock_guard lock(mutex_);
    auto it = playbacks_.find(playbackId);
    // Changes only the path written into later playlists; the key stays the same, and the Playback
    // handed out earlier keeps the old path. An unknown id is ignored.
    if (it != playbacks_.end()) it->second.keyPath = path;
}

void MediaStreams::setHostile(Hostile how, const std::string& target)
{
    std::lock_guard lock(mutex_);
    hostile_ = how;
    hostileTarget_ = target;
}

void MediaStreams::setFetchObserver(std::function<void(const std::string& line)> observer)
{
    std::lock_guard lock(mutex_);
    fetchObserver_ = std::move(observer);
}

void MediaStreams::tell(const Exchange& e, const std::string& path, const std::string& what)
{
    std::function<void(const std::string&)> observer;
    {
        std::lock_guard lock(mutex_);
        // The observer is copied and called without the lock, so it may call this class's setters
        // from inside the call. It hears lines such as "GET /hls/pb1/seg000.ts encrypted".
        observer = fetchObserver_;
    }
    if (observer) observer(e.request.getMethod() + " " + path + (what.empty() ? "" : " " + what));
}

void MediaStreams::sendFile(Exchange& e, const std::string& path, const std::string& type, int64_t dropAt, int64_t stallAt)
{
    auto body = readFile(path);
    if (!body) {
        e.send(404, "text/plain", "Not Found");
        return;
    }
    sendBody(e, *body, type, dropAt, stallAt);
}

// dropAt and stallAt are offsets in the whole body, not in the requested range, and a negative
// value turns them off. They take effect only when the offset lies in the part being sent.
void MediaStreams::sendBody(Exchange& e, const std::string& body, const std::string& type, int64_t dropAt, int64_t stallAt)
{
    const uint64_t size = body.size();
    e.response.set("Accept-Ranges", "bytes");
    e.response.setContentType(type);
    uint64_t first = 0, last = size ? size - 1 : 0;
    // A file of no bytes is sent whole (a server may pass a range over): the client meets an
    // empty file, where a 416 to its "bytes=0-" would tell it only that the server refused.
    if (e.request.has("Range") && size > 0) {
        if (!parseRange(e.request.get("Range"), size, first, last)) {
            e.response.set("Content-Range", "bytes */" + std::to_string(size));
            e.send(416, "text/plain", "");
            return;
        }
        e.response.setStatus(Poco::Net::HTTPResponse::HTTP_PARTIAL_CONTENT);
        e.response.set("Content-Range",
                       "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" + std::to_string(size));
    } else {
        e.response.setStatus(Poco::Net::HTTPResponse::HTTP_OK);
    }
    // Both ends are inclusive, hence the 1: bytes 100 to 199 make 100. An empty body is a separate
    // case because its first and last are both 0.
    const uint64_t length = size ? last - first + 1 : 0;
    e.response.setContentLength64(length);
    auto& out = e.response.send();
    // HEAD gets the same status, length and range headers as GET, but no body, and neither a drop
    // nor a stall.
    if (e.request.getMethod() == "HEAD") return;
    // The full length is already announced, so the client sees a transfer cut short. A drop
    // exactly at the first requested byte sends the headers and no data.
    if (dropAt >= int64_t(first) && dropAt <= int64_t(last)) {
        out.write(body.data() + first, std::streamsize(uint64_t(dropAt) - first));
        out.flush();
        e.closeConnection();
        return;
    }
    // Unlike a drop, a stall needs at least one byte before it, so a request that starts right at
    // the offset runs through. With 1000 bytes and a stall at 400, 400 go out, then 600 after the
    // gate.
    if (stallAt > int64_t(first) && stallAt <= int64_t(last)) {
        // Up to the offset, then nothing while the test holds the gate; the rest once it lets go.
        // A server that stops breaks the transfer off there.
        out.write(body.data() + first, std::streamsize(uint64_t(stallAt) - first));
        out.flush();
        if (!server_.gate(kStallGate).pass()) {
            e.closeConnection();
            return;
        }
        out.write(body.data() + stallAt, std::streamsize(last + 1 - uint64_t(stallAt)));
        return;
    }
    out.write(body.data() + first, std::streamsize(length));
}

void MediaStreams::serveDirect(Exchange& e)
{
    std::string id;
    for (const auto& [k, v] : Poco::URI(e.request.getURI()).getQueryParameters())
        if (k == "mappedId") id = v;
    std::string relative;
    int64_t dropAt = -1, stallAt = -1;
    {
        std::lock_guard lock(mutex_);
        auto it = mapped_.find(id);
        if (it == mapped_.end()) {
            e.send(404, "text/plain", "Not Found");
            return;
        }
        relative = it->second;
        stallAt = directStallAt_;
        // HEAD carries no body to cut, so it must not use up the one-shot drop.
        if (directDropAt_ >= 0 && e.request.getMethod() != "HEAD") {
            // Once: the answer that reaches the offset (a request from before it).
            uint64_t from = 0;
            if (e.request.has("Range")) {
                static const std::regex start(R"(^bytes=(\d+)-)");
                std::smatch m;
                const std::string range = e.request.get("Range");
                if (std::regex_search(range, m, start)) from = std::stoull(m[1]);
            }
            // A request that starts past the offset leaves the drop armed. With the drop at 500,
            // "bytes=600-" is served normally, "bytes=0-" is cut and clears the setting, and the
            // client's retry from 500 then gets through. A range without a start number counts as
            // starting at 0.
            if (int64_t(from) <= directDropAt_) {
                dropAt = directDropAt_;
                directDropAt_ = -1;
            }
        }
    }
    tell(e, "/itemDirectStream", id);
    sendFile(e, dir_ + "/" + relative, contentTypeFor(relative), dropAt, stallAt);
}

void MediaStreams::serveSimple(Exchange& e)
{
    // The URL only chooses a playback and one of two names; the paths on disk are built from the
    // playback's own fields.
    static const std::regex re(R"(^/simple/([A-Za-z0-9_-]{1,64})/(main\.mkv|sub\.vtt)$)");
    const std::string path = Poco::URI(e.request.getURI()).getPath();
    std::smatch m;
    std::string folder, source, subtitles;
    if (std::regex_match(path, m, re)) {
        std::lock_guard lock(mutex_);
        auto it = playbacks_.find(m[1].str());
        if (it != playbacks_.end()) {
            folder = it->second.folder;
            source = it->second.source;
            subtitles = it->second.subtitles;
        }
    }
    const std::string method = e.request.getMethod();
    // A path that does not match and an unknown playback both leave the two strings empty and so
    // share this 404. The route accepts any method, so the method is checked here.
    if ((folder.empty() && source.empty()) || (method != "GET" && method != "HEAD")) {
        e.send(404, "text/plain", "Not Found");
        return;
    }
    if (!source.empty()) {
        // A converted file: its Matroska copy where the library holds one, else the file itself.
        tell(e, path, "");
        // The stem drops folder and extension: "/library/Clip A.mp4" looks for "Simple/Clip A.mkv"
        // in the media folder.
        const std::string stem = std::filesystem::path(source).stem().string();
        const std::string copy = dir_ + "/Simple/" + stem + ".mkv";
        if (m[2].str() == "main.mkv")
            sendFile(e, std::filesystem::exists(copy) ? copy : source,
                     std::filesystem::exists(copy) ? "video/x-matroska" : contentTypeFor(source));
        else if (!subtitles.empty())
            sendFile(e, subtitles, "text/vtt");
        else
            e.send(404, "text/plain", "Not Found");
        return;
    }
    // "HLS/Clip A" -> "Simple/Clip A.mkv"
    const std::string name = folder.substr(folder.find_last_of('/') + 1);
    tell(e, path, "");
    if (m[2].str() == "main.mkv")
        sendFile(e, dir_ + "/Simple/" + name + ".mkv", "video/x-matroska");
    else
        sendFile(e, dir_ + "/Simple/subs-ger.vtt", "text/vtt");
}

// The path pattern yields the playback id, the name below it, and for segments the number and the
// extension. Playlists are answered first; what remains after that branch is a segment.
void MediaStreams::serveHls(Exchange& e)
{
    // A media playlist and its segments; for a master fixture also "master.m3u8" and the
    // renditions' playlists and segments one folder down ("ger/index.m3u8", "subs/seg000.vtt").
    static const std::regex re(
        R"(^/hls/([A-Za-z0-9_-]{1,64})/((?:[a-z]{1,16}/)?(?:master\.m3u8|index\.m3u8|seg(\d{3,5})\.(ts|vtt)))$)");
    const std::string path = Poco::URI(e.request.getURI()).getPath();
    {
        // A master playlist under a name without its extension.
        static const std::regex bare(R"(^/hls/([A-Za-z0-9_-]{1,64})/master$)");
        // A unique_lock because it has to be released before tell(), which takes the same mutex.
        std::unique_lock lock(mutex_);
        if (hostile_ == Hostile::SelfVariant && std::regex_match(path, bare)) {
            // The relative name "master" resolves to this very address, so by default the playlist
            // names itself as its only variant.
            const std::string target = hostileTarget_.empty() ? "master" : hostileTarget_;
            lock.unlock();
            tell(e, path, "clear");
            e.send(200, "application/vnd.apple.mpegurl", "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=300000\n" + target + "\n");
            return;
        }
    }
    std::smatch m;
    PlaybackState st;
    int s404, hold, stall;
    bool wrong, encryptSubtitles;
    std::optional<Failure> failure;
    Hostile hostile;
    std::string hostileTarget;
    {
        std::lock_guard lock(mutex_);
        hostile = hostile_;
        hostileTarget = hostileTarget_;
        // A path that does not match is turned into end(), so the captures are read only after a
        // match and both cases share one 404.
        auto it = std::regex_match(path, m, re) ? playbacks_.find(m[1]) : playbacks_.end();
        if (it == playbacks_.end()) {
            e.send(404, "text/plain", "Not Found");
            return;
        }
        // A copy, so that the request can finish even when closePlayback removes the entry
        // meanwhile.
        st = it->second;
        s404 = segment404_;
        hold = segmentHold_;
        stall = segmentStall_;
        wrong = wrongKey_;
        encryptSubtitles = subtitlesEncrypted_;
        // Checked and counted down under one lock, so parallel requests cannot share one failure.
        // Playlists have no number and are skipped by the matched test.
        if (m[3].matched && std::stoi(m[3]) == failingSegment_ && segmentFailuresLeft_ > 0) {
            --segmentFailuresLeft_;
            failure = segmentFailure_;
        }
    }
    const std::string folder = dir_ + "/" + st.folder;
    const std::string name = m[2];
    const std::string playbackId = m[1];
    // A converted playback's own media playlist; a prepared cut's from its folder.
    std::shared_ptr<HlsConverter> converter;
    if (!st.source.empty()) {
        std::lock_guard lock(mutex_);
        converter = converter_;
    }
    auto mediaPlaylist = [&]() -> std::optional<std::string> {
        if (converter) return converter->playlist(playbackId);
        return st.source.empty() ? readFile(folder + "/index.m3u8") : std::nullopt;
    };
    const std::string subtitlesPath =
        st.subtitles.empty() || st.subtitles[0] == '/' ? st.subtitles : dir_ + "/" + st.subtitles;
    // With a subtitles file the master and everything under "subs/" are made here; without one
    // those names are read from the prepared folder. The video's own index.m3u8 is never generated
    // this way.
    const bool generated = !st.subtitles.empty() && (name == "master.m3u8" || name.rfind("subs/", 0) == 0);
    if (name.size() > 5 && name.compare(name.size() - 5, 5, ".m3u8") == 0) {
        std::optional<std::string> text;
        if (!generated) {
            // A converted playback has no folder to read from, so any playlist other than
            // index.m3u8 is missing here.
            text = name == "index.m3u8" ? mediaPlaylist() : st.source.empty() ? readFile(folder + "/" + name) : std::nullopt;
        } else if (name == "master.m3u8") {
            text = subtitleMasterPlaylist();
        } else if (name == "subs/index.m3u8") {
            if (auto video = mediaPlaylist()) text = subtitleMediaPlaylist(playlistDuration(*video));
        }
        // Stands before the missing check, so this mode answers for master.m3u8 even when the
        // playback has none.
        if (hostile == Hostile::SelfVariant && name == "master.m3u8")
            text = "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=300000\n" + (hostileTarget.empty() ? name : hostileTarget) + "\n";
        if (!text) {
            e.send(404, "text/plain", "Not Found");
            return;
        }
        hostilePlaylist(hostile, hostileTarget, name, *text);
        // Keys for the playlists of transport-stream segments, and of WebVTT segments when asked.
        const bool segments = text->find(".ts") != std::string::npos ||
                              (encryptSubtitles && text->find(".vtt") != std::string::npos);
        std::string key = "clear";
        // Key lines belong in media playlists, so a master is left out. Placed before the first
        // "#EXTINF", the line covers every segment. It names only the key's path and no IV, which
        // is why encryptSegment derives the IV from the number; which segments count must agree
        // with the encrypting test below.
        if (!st.key.empty() && segments && text->find("#EXT-X-STREAM-INF") == std::string::npos) {
            auto at = text->find("#EXTINF");
            if (at == std::string::npos) at = text->size();
            text->insert(at, "#EXT-X-KEY:METHOD=AES-128,URI=\"key://" + st.keyPath + "\"\n");
            key = "key key://" + st.keyPath;
        }
        tell(e, path, key);
        e.send(200, "application/vnd.apple.mpegurl", *text);
        return;
    }
    // Every name that gets here carries three to five digits, so the conversion cannot fail:
    // "seg012.ts" gives 12.
    const int index = std::stoi(m[3]);
    std::optional<std::string> clear;
    std::string why;
    if (generated)
        clear = name == "subs/seg000.vtt" ? readFile(subtitlesPath) : std::nullopt;
    else if (!st.source.empty())
        clear = converter && m[4] == "ts" && name.find('/') == std::string::npos ? converter->segment(playbackId, index, &why)
                                                                                 : std::nullopt;
    else
        clear = readFile(folder + "/" + name);
    if (!clear && !why.empty()) tell(e, path, "failed: " + why);
    if (!clear && why.rfind(HlsConverter::kConversionFailed, 0) == 0) {
        // Not a part the server lacks: one it could not make from the file. The status tells the
        // client that much (its words: the server could not read the file there); the body says why.
        e.send(500, "text/plain", why);
        return;
    }
    // The 404 setting goes by number alone, so it hits a WebVTT segment with that index as well as
    // a transport-stream one.
    if (!clear || index == s404) {
        e.send(404, "text/plain", "Not Found");
        return;
    }
    std::string body = *clear;
    const bool encrypting = !st.key.empty() && (m[4] == "ts" || encryptSubtitles);
    if (encrypting) {
        auto key = st.key;
        // Flipping one byte's bits guarantees a key different from the announced one, so the
        // client's decryption yields garbage. It works on a copy and leaves the playback's key
        // intact.
        if (wrong) key[0] ^= 0xff;
        // The file's number doubles as the media sequence number, so the playlist has to start at
        // sequence 0 with seg000, as the generated subtitle list does.
        body = encryptSegment(body, key, uint64_t(index));
    }
    // Reported before the faults below, so the observer also hears of segments that are then
    // refused, cut or held.
    tell(e, path, encrypting ? "encrypted" : "clear");
    // Subtitles leave here; refusal, cut, hold and stall apply to transport-stream segments only.
    if (m[4] == "vtt") {
        sendBody(e, body, "text/vtt");
        return;
    }
    if (failure == Failure::Refuse) {
        e.send(503, "text/plain", "Service Unavailable");
        return;
    }
    if (failure == Failure::Cut) {
        // Half of the body as sent, encrypted or not: 1000 bytes stop after 500, with 1000
        // announced.
        sendBody(e, body, "video/mp2t", int64_t(body.size() / 2));
        return;
    }
    if (index == hold) {
        // Half the segment, then silence until the test lets go (or the server stops).
        e.response.setStatus(Poco::Net::HTTPResponse::HTTP_OK);
        e.response.setContentType("video/mp2t");
        e.response.setContentLength64(body.size());
        auto& out = e.response.send();
        out.write(body.data(), std::streamsize(body.size() / 2));
        out.flush();
        // The result does not matter, because the connection closes either way and the second half
        // is never sent. That is the difference from a stall, which delivers the rest once the
        // gate opens.
        server_.gate("segment").pass();
        e.closeConnection();
        return;
    }
    sendBody(e, body, "video/mp2t", -1, index == stall ? int64_t(body.size() / 2) : -1);
}

}  // namespace peers
