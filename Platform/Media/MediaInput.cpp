#include "Platform/Media/MediaInput.h"

#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/Processors.h"
#include "Platform/Media/MediaErrorWords.h"
#include "Platform/Media/PlaylistKeys.h"
#include "Platform/Network/UrlProtocol.h"

extern "C" {
#include <libavutil/opt.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/display.h>
#include <libavutil/mastering_display_metadata.h>
#include <libavutil/error.h>
#include <libavutil/pixdesc.h>
}

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <mutex>
#include <string_view>
#include <thread>
#include <utility>

namespace av::detail {

namespace {

constexpr size_t kMaxPlaylistBytes = 4 * 1024 * 1024;
constexpr int kIoBufferSize = 4096;

void wipe(void* p, size_t n)
{
    volatile uint8_t* v = static_cast<volatile uint8_t*>(p);
    while (n--) *v++ = 0;
}

// The first member of what an AVIOContext of ours points to: FFmpeg's option search looks for a
// class there, and finds none (rather than reading our data as one).
struct MemoryIo {
    const AVClass* noClass = nullptr;
    std::string bytes;
    size_t pos = 0;
    bool secret = false;
    ~MemoryIo()
    {
        if (secret && bytes.capacity()) wipe(bytes.data(), bytes.capacity());
    }
};

int memoryRead(void* opaque, uint8_t* buf, int size)
{
    auto* m = static_cast<MemoryIo*>(opaque);
    if (m->pos >= m->bytes.size()) return AVERROR_EOF;
    size_t n = std::min(size_t(size), m->bytes.size() - m->pos);
    std::memcpy(buf, m->bytes.data() + m->pos, n);
    m->pos += n;
    return int(n);
}

int64_t memorySeek(void* opaque, int64_t offset, int whence)
{
    auto* m = static_cast<MemoryIo*>(opaque);
    int64_t size = int64_t(m->bytes.size());
    switch (whence & ~AVSEEK_FORCE) {
    case AVSEEK_SIZE: return size;
    case SEEK_SET: break;
    case SEEK_CUR: offset += int64_t(m->pos); break;
    case SEEK_END: offset += size; break;
    default: return AVERROR(EINVAL);
    }
    if (offset < 0 || offset > size) return AVERROR(EINVAL);
    m->pos = size_t(offset);
    return offset;
}

bool isHttpUrl(const std::string& url)
{
    // Segments of an encrypted stream come through the decrypting protocol ("crypto+http://").
    std::string_view u(url);
    if (u.rfind("crypto+", 0) == 0) u.remove_prefix(7);
    return u.rfind("http://", 0) == 0 || u.rfind("https://", 0) == 0;
}

bool isPlaylistUrl(const std::string& url)
{
    auto end = url.find_first_of("?#");
    std::string path = url.substr(0, end);
    auto dot = path.rfind('.');
    if (dot == std::string::npos) return false;
    std::string ext = path.substr(dot + 1);
    for (auto& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
    return ext == "m3u8" || ext == "m3u";
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A file URL names its path with percent escapes (a space is "%20", "é" is "%C3%A9"); the file
// system wants the bytes themselves. A "%" not followed by two hex digits stays as it is, and an
// escaped NUL (which no path can hold) leaves the URL unopenable rather than cut short.
std::string localPath(const std::string& url)
{
    if (url.rfind("file://", 0) != 0) return url;
    std::string path = url.substr(7);
    if (path.rfind("localhost/", 0) == 0) path.erase(0, 9);
    std::string out;
    out.reserve(path.size());
    for (size_t i = 0; i < path.size(); ++i) {
        if (path[i] == '%' && i + 2 < path.size()) {
            const int hi = hexDigit(path[i + 1]), lo = hexDigit(path[i + 2]);
            if (hi >= 0 && lo >= 0) {
                const char c = char(hi * 16 + lo);
                if (c == '\0') return url;
                out.push_back(c);
                i += 2;
                continue;
            }
        }
        out.push_back(path[i]);
    }
    return out;
}

std::string languageName(const std::string& code)
{
    static const std::pair<const char*, const char*> names[] = {
        {"eng", "English"}, {"en", "English"}, {"ger", "German"}, {"deu", "German"}, {"de", "German"},
        {"fre", "French"},  {"fra", "French"}, {"fr", "French"},  {"spa", "Spanish"}, {"es", "Spanish"},
        {"ita", "Italian"}, {"it", "Italian"}, {"jpn", "Japanese"}, {"ja", "Japanese"}, {"dut", "Dutch"},
        {"nld", "Dutch"},   {"por", "Portuguese"}, {"rus", "Russian"}, {"chi", "Chinese"}, {"zho", "Chinese"},
    };
    for (auto& [c, n] : names)
        if (code == c) return n;
    return {};
}

std::string tag(AVDictionary* metadata, const char* key)
{
    auto* e = av_dict_get(metadata, key, nullptr, 0);
    return e && e->value ? std::string(e->value) : std::string();
}

// avcodec_find_decoder walks the whole list of codecs, and the engine asks for every sound packet
// it reads. The list is fixed for the life of the process, so each thread keeps the few answers
// it has had.
const AVCodec* findDecoder(AVCodecID id)
{
    thread_local std::vector<std::pair<AVCodecID, const AVCodec*>> known;
    for (const auto& [knownId, codec] : known)
        if (knownId == id) return codec;
    const AVCodec* codec = avcodec_find_decoder(id);
    known.emplace_back(id, codec);
    return codec;
}

}  // namespace

// A segment read with retries: one that cannot be opened, or whose transfer breaks off, is asked
// for again (kSegmentRetries times at most, after a short pause) and read on from where it broke,
// before the item fails. FFmpeg's own HLS reader would skip such a segment without a word.
struct SegmentIo {
    const AVClass* noClass = nullptr;  // see MemoryIo
    Input* in = nullptr;
    std::string url;
    AVDictionary* options = nullptr;  // as FFmpeg asked for the segment, for every attempt
    AVIOContext* inner = nullptr;
    int64_t delivered = 0;
    int retriesLeft = kSegmentRetries;
    // The first bytes, looked at before the demuxer has them (counted as delivered).
    std::string head;
    size_t headPos = 0;
    ~SegmentIo()
    {
        if (inner) avio_close(inner);
        av_dict_free(&options);
    }
};

fnd::ErrorPtr mediaError(int64_t code, const std::string& description)
{
    return fnd::Error::make(kMediaErrorDomain, code, description);
}

gfx::Size pictureDisplaySize(int width, int height, AVRational sar, const int32_t* matrix)
{
    if (width <= 0 || height <= 0) return {};
    double w = width, h = height;
    if (sar.num > 0 && sar.den > 0 && sar.num != sar.den) {
        const double r = av_q2d(sar);
        if (r > 1) h = std::round(h / r);
        else w = std::round(w * r);
    }
    if (matrix) {
        const double degrees = av_display_rotation_get(matrix);
        if (std::isfinite(degrees)) {
            const long quarters = std::lround(degrees / 90.0);
            if (quarters % 2 != 0) std::swap(w, h);
        }
    }
    return {w, h};
}

std::string avErrorText(int err) { return plainWordsLoggingMediaError(err, "The media library reported"); }

std::string avPartErrorText(int err)
{
    return plainWordsLoggingMediaError(err, "The media library reported, on a part of the stream",
                                       MediaErrorSubject::Part);
}

Input::Input(std::string url, LocationPolicy policy, double timeout, std::shared_ptr<std::atomic<bool>> cancel)
    : url_(std::move(url)), policy_(std::move(policy)), timeout_(timeout), cancel_(std::move(cancel)),
      deadline_(std::numeric_limits<double>::infinity())
{
}

Input::~Input()
{
    if (ctx_) avformat_close_input(&ctx_);
    if (topPb_) closeIo(topPb_);
    // Each context goes back into its set while it is closed, as closeIo expects to find it there.
    auto closeAll = [this](std::set<AVIOContext*>& open) {
        std::set<AVIOContext*> left;
        {
            std::lock_guard lock(mutex_);
            left.swap(open);
        }
        for (auto* pb : left) {
            open.insert(pb);
            closeIo(pb);
        }
    };
    closeAll(memoryPbs_);
    closeAll(segmentPbs_);
    av_dict_free(&segmentOptions_);
    av_dict_free(&baseOptions_);
}

void Input::adopt(AVFormatContext* ctx)
{
    ctx_ = ctx;
    ctx->opaque = this;
    // Nothing but the protocols a stream's parts may use, for every open FFmpeg makes itself too.
    ctx->protocol_whitelist = av_strdup(policy_.protocolWhitelist());
    defaultOpen_ = ctx->io_open;
    ctx->io_open = &Input::hookOpen;
    ctx->io_close2 = &Input::hookClose;
    ctx->interrupt_callback.callback = &Input::interrupt;
    ctx->interrupt_callback.opaque = this;
}

std::unique_ptr<Input> Input::companion(std::shared_ptr<std::atomic<bool>> cancel, double timeout) const
{
    std::unique_ptr<Input> in(new Input(url_, policy_, timeout, std::move(cancel)));
    AVFormatContext* ctx = avformat_alloc_context();
    if (!ctx) return nullptr;
    in->adopt(ctx);
    in->meter_ = meter_;
    in->refusal_ = refusal_;
    ctx->url = av_strdup(url_.c_str());  // FFmpeg's own opener compares against it
    if (!ctx->protocol_whitelist || !ctx->url) return nullptr;
    std::lock_guard lock(mutex_);
    if (segmentOptions_) av_dict_copy(&in->baseOptions_, segmentOptions_, 0);
    return in;
}

bool Input::fetchWhole(const std::string& url, size_t cap, std::string& out)
{
    out.clear();
    {
        // A failure of an earlier resource is not this one's.
        std::lock_guard lock(mutex_);
        hookError_.reset();
    }
    hookFailed_ = false;
    timedOut_ = false;
    AVIOContext* pb = nullptr;
    // Segments retry inside the hook; a playlist is asked for again here, as often.
    const int attempts = isPlaylistUrl(url) ? 1 + kSegmentRetries : 1;
    for (int attempt = 0; attempt < attempts && !pb; ++attempt) {
        if (attempt && !pauseBeforeRetry()) return false;
        if (cancel_ && cancel_->load()) return false;
        arm();
        AVDictionary* options = nullptr;
        av_dict_copy(&options, baseOptions_, 0);
        int r = openIo(url, &pb, AVIO_FLAG_READ, &options, false);
        av_dict_free(&options);
        if (r < 0) pb = nullptr;
        if (r == AVERROR_EXIT || timedOut_.load() || isRefused()) break;
        if (!pb) {
            std::lock_guard lock(mutex_);
            hookError_.reset();
            hookFailed_ = false;
        }
    }
    if (!pb) return false;
    bool complete = true;
    uint8_t buf[16384];
    for (;;) {
        int n = avio_read(pb, buf, sizeof buf);
        if (n == AVERROR_EOF || n == 0) break;
        if (n < 0 || out.size() + size_t(n) > cap) {
            complete = false;
            break;
        }
        out.append(reinterpret_cast<char*>(buf), size_t(n));
    }
    wipe(buf, sizeof buf);
    closeIo(pb);
    if (!complete || hookFailed_.load()) {
        wipe(out.data(), out.size());
        out.clear();
        return false;
    }
    return true;
}

void Input::arm() { deadline_ = fnd::Clock::hostTime() + timeout_.load(); }

namespace {
std::atomic<int64_t> gOpenCount{0};
}

int64_t Input::openCount() { return gOpenCount.load(); }

void Input::rebind(std::shared_ptr<std::atomic<bool>> cancel, double timeout)
{
    // Called while no other thread uses the input (between the loader and the engine).
    cancel_ = std::move(cancel);
    timeout_ = timeout;
    // What the load read counts too, for the new owner.
    meter_ = PlaybackMeterScope::current();
    if (meter_) meter_->addBytes(std::exchange(unmeteredBytes_, 0));
}

void Input::countBytes(int64_t count)
{
    if (count <= 0) return;
    if (meter_) meter_->addBytes(count);
    else unmeteredBytes_ += count;
}

namespace {
// The stream readers whose reads are counted: the reader's own opaque (FFmpeg's, left as it is
// for its seeks and its close) to the input and the reader's own read function.
struct CountedReader {
    Input* input;
    int (*read)(void*, uint8_t*, int);
};
std::mutex gCountedMutex;
std::map<void*, CountedReader>& countedReaders()
{
    static std::map<void*, CountedReader> readers;
    return readers;
}
}  // namespace

void Input::countReadsOf(AVIOContext* pb)
{
    if (!pb || !pb->read_packet || !pb->opaque) return;
    std::lock_guard lock(gCountedMutex);
    countedReaders()[pb->opaque] = {this, pb->read_packet};
    pb->read_packet = &Input::countedRead;
}

void Input::stopCountingReadsOf(AVIOContext* pb)
{
    if (!pb || pb->read_packet != &Input::countedRead) return;
    std::lock_guard lock(gCountedMutex);
    auto it = countedReaders().find(pb->opaque);
    if (it == countedReaders().end()) return;
    pb->read_packet = it->second.read;
    countedReaders().erase(it);
}

int Input::countedRead(void* opaque, uint8_t* buf, int size)
{
    CountedReader reader{};
    {
        std::lock_guard lock(gCountedMutex);
        auto it = countedReaders().find(opaque);
        if (it == countedReaders().end()) return AVERROR(EIO);
        reader = it->second;
    }
    const int n = reader.read(opaque, buf, size);
    if (n > 0) reader.input->countBytes(n);
    return n;
}

int Input::interrupt(void* opaque)
{
    auto* in = static_cast<Input*>(opaque);
    if (in->cancel_ && in->cancel_->load()) return 1;
    if (in->hookFailed_.load() || in->isRefused()) return 1;
    if (fnd::Clock::hostTime() > in->deadline_.load()) {
        in->timedOut_ = true;
        return 1;
    }
    return 0;
}

bool Input::hasHookFailure() const { return hookFailed_.load() || isRefused(); }

bool Input::stopped() const { return (cancel_ && cancel_->load()) || hasHookFailure(); }

bool Input::isRefused() const { return refusal_->set.load(); }

void Input::refuse(int64_t code, const std::string& description)
{
    std::lock_guard lock(refusal_->mutex);
    if (!refusal_->error) refusal_->error = mediaError(code, description);
    refusal_->set = true;
}

fnd::ErrorPtr Input::refusal() const
{
    std::lock_guard lock(refusal_->mutex);
    return refusal_->error;
}

std::optional<std::string> Input::resolvePart(const std::string& base, const std::string& reference)
{
    auto resolved = resolveUrl(base, reference);
    const std::string named = resolved ? *resolved : reference;
    // A reference that resolveUrl passes over for its scheme is refused as well: it names a place
    // the stream cannot have its parts from.
    if ((resolved || namesProtocol(reference)) && !policy_.allows(named)) {
        refuse(kMediaErrorLocationRefused, "The stream names a part in a place it may not be read from (\"" +
                                               partScheme(named) + "\").");
        return std::nullopt;
    }
    return resolved;
}

void Input::recordHookFailure(int64_t code, const std::string& description)
{
    std::lock_guard lock(mutex_);
    if (!hookError_) hookError_ = mediaError(code, description);
    hookFailed_ = true;
}

fnd::ErrorPtr Input::failure(int avError, int64_t fallbackCode, const std::string& what)
{
    if (auto refused = refusal()) return refused;
    {
        std::lock_guard lock(mutex_);
        if (hookError_) return hookError_;
    }
    if (cancel_ && cancel_->load()) return mediaError(kMediaErrorCancelled, "Loading was cancelled.");
    if (timedOut_.load()) return mediaError(kMediaErrorTimedOut, "The media did not arrive in time.");
    if (topEmpty_) {
        // Whatever the demuxer made of nothing (no format found, an early end): the file is empty.
        avErrorText(avError);
        return mediaError(fallbackCode, what + " (" + kEmptyFileWords + ").");
    }
    return mediaError(fallbackCode, what + " (" + avErrorText(avError) + ").");
}

AVIOContext* Input::memoryIo(const char* bytes, size_t length, bool secret)
{
    auto* m = new MemoryIo;
    m->secret = secret;
    m->bytes.reserve(std::max<size_t>(length, 32));  // never in the string object itself
    m->bytes.assign(bytes, length);
    auto* buffer = static_cast<uint8_t*>(av_malloc(kIoBufferSize));
    AVIOContext* pb = buffer ? avio_alloc_context(buffer, kIoBufferSize, 0, m, memoryRead, nullptr, memorySeek) : nullptr;
    if (!pb) {
        av_free(buffer);
        delete m;
        return nullptr;
    }
    std::lock_guard lock(mutex_);
    memoryPbs_.insert(pb);
    return pb;
}

void Input::closeIo(AVIOContext* pb)
{
    if (!pb) return;
    bool mine, segment;
    {
        std::lock_guard lock(mutex_);
        mine = memoryPbs_.erase(pb) > 0;
        segment = !mine && segmentPbs_.erase(pb) > 0;
    }
    if (segment) {
        delete static_cast<SegmentIo*>(pb->opaque);
        av_freep(&pb->buffer);
        avio_context_free(&pb);
        return;
    }
    if (!mine) {
        stopCountingReadsOf(pb);
        avio_close(pb);
        return;
    }
    auto* m = static_cast<MemoryIo*>(pb->opaque);
    if (m && m->secret && pb->buffer) wipe(pb->buffer, size_t(pb->buffer_size));
    av_freep(&pb->buffer);
    delete m;
    avio_context_free(&pb);
}

bool Input::pauseBeforeRetry()
{
    // Real time (the network's), in short steps so that a cancellation ends it at once. The server
    // answered (or refused) the failed attempt, so the pause is no stall: the next attempt gets a
    // waiting period of its own.
    auto cancelled = [this] { return stopped(); };
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(kSegmentRetryPause);
    while (std::chrono::steady_clock::now() < until) {
        if (cancelled()) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (cancelled()) return false;
    arm();
    return true;
}

int Input::segmentAttempt(SegmentIo& s)
{
    AVDictionary* opts = nullptr;
    av_dict_copy(&opts, s.options, 0);
    AVIOContext* pb = nullptr;
    int r = defaultOpen_(ctx_, &pb, s.url.c_str(), AVIO_FLAG_READ, &opts);
    av_dict_free(&opts);
    if (r < 0) return r;
    // What was handed on before the break is passed over.
    uint8_t scratch[16384];
    for (int64_t left = s.delivered; left > 0;) {
        int n = avio_read(pb, scratch, int(std::min<int64_t>(left, int64_t(sizeof scratch))));
        if (n <= 0) {
            avio_close(pb);
            return n < 0 && n != AVERROR_EOF ? n : AVERROR(EIO);
        }
        countBytes(n);
        left -= n;
    }
    s.inner = pb;
    return 0;
}

int Input::segmentConnect(SegmentIo& s, int lastError)
{
    for (;;) {
        // A time-out or a cancellation ended the attempt: no retry.
        if (lastError == AVERROR_EXIT || stopped()) return lastError < 0 ? lastError : AVERROR_EXIT;
        if (s.retriesLeft <= 0) {
            recordHookFailure(kMediaErrorSegmentMissing,
                              "A part of the stream could not be loaded (" + avPartErrorText(lastError) + ").");
            return lastError;
        }
        --s.retriesLeft;
        if (!pauseBeforeRetry()) return AVERROR_EXIT;
        lastError = segmentAttempt(s);
        if (lastError >= 0) return 0;
    }
}

int Input::segmentRead(void* opaque, uint8_t* buf, int size)
{
    auto* s = static_cast<SegmentIo*>(opaque);
    if (s->headPos < s->head.size()) {
        const size_t n = std::min(size_t(size), s->head.size() - s->headPos);
        std::memcpy(buf, s->head.data() + s->headPos, n);
        s->headPos += n;
        return int(n);
    }
    try {
        for (;;) {
            int n = s->inner ? avio_read_partial(s->inner, buf, size) : AVERROR(EIO);
            if (n > 0) {
                s->delivered += n;
                s->in->countBytes(n);
                return n;
            }
            if (n == 0 || n == AVERROR_EOF) return AVERROR_EOF;
            if (s->inner) avio_close(s->inner);
            s->inner = nullptr;
            int r = s->in->segmentConnect(*s, n);
            if (r < 0) return r;
        }
    } catch (const std::exception&) {
        s->in->recordHookFailure(kMediaErrorSegmentMissing, "A part of the stream could not be loaded.");
        return AVERROR(EIO);
    }
}

int Input::openSegment(const std::string& url, AVIOContext** pb, AVDictionary** options)
{
    auto s = std::make_unique<SegmentIo>();
    s->in = this;
    s->url = url;
    if (options && *options) av_dict_copy(&s->options, *options, 0);
    if (s->options) {
        // Kept for the stream's other resources (a companion's requests carry the same).
        AVDictionary* kept = nullptr;
        av_dict_copy(&kept, s->options, 0);
        av_dict_set(&kept, "offset", nullptr, 0);
        av_dict_set(&kept, "end_offset", nullptr, 0);
        std::lock_guard lock(mutex_);
        av_dict_free(&segmentOptions_);
        segmentOptions_ = kept;
    }
    int r = segmentAttempt(*s);
    if (r < 0 && (r = segmentConnect(*s, r)) < 0) return r;
    // A playlist need not be named "*.m3u8": what starts as one is one, and is read as one (a
    // variant that names its own master by another name is caught like any other).
    static constexpr std::string_view kPlaylistStart = "#EXTM3U";
    char head[kPlaylistStart.size()];
    size_t got = 0;
    while (got < sizeof head && s->inner) {
        const int n = avio_read(s->inner, reinterpret_cast<uint8_t*>(head) + got, int(sizeof head - got));
        if (n <= 0) {
            // A break here is the reader's to retry from what was delivered; an end is an end.
            if (n < 0 && n != AVERROR_EOF) {
                avio_close(s->inner);
                s->inner = nullptr;
            }
            break;
        }
        got += size_t(n);
    }
    s->head.assign(head, got);
    s->delivered += int64_t(got);
    countBytes(int64_t(got));
    auto* buffer = static_cast<uint8_t*>(av_malloc(kIoBufferSize * 8));
    AVIOContext* io = buffer ? avio_alloc_context(buffer, kIoBufferSize * 8, 0, s.get(), &Input::segmentRead, nullptr, nullptr) : nullptr;
    if (!io) {
        av_free(buffer);
        return AVERROR(ENOMEM);
    }
    s.release();
    {
        std::lock_guard lock(mutex_);
        segmentPbs_.insert(io);
    }
    if (std::string_view(head, got) != kPlaylistStart) {
        *pb = io;
        return 0;
    }
    if (!playlistFetches_.take()) {
        closeIo(io);
        refuse(kMediaErrorPlaylistRefused, "The stream's playlists are asked for again too often.");
        return AVERROR(EPERM);
    }
    std::string text;
    uint8_t buf[16384];
    int n = 0;
    while ((n = avio_read(io, buf, sizeof buf)) > 0) {
        text.append(reinterpret_cast<char*>(buf), size_t(n));
        if (text.size() > kMaxPlaylistBytes) break;
    }
    closeIo(io);
    if (n < 0 && n != AVERROR_EOF) return n;
    if (text.size() > kMaxPlaylistBytes) {
        recordHookFailure(kMediaErrorCannotOpen, "The playlist is too large.");
        return AVERROR_INVALIDDATA;
    }
    return takePlaylist(std::move(text), pb, false);
}

int Input::hookOpen(AVFormatContext* s, AVIOContext** pb, const char* url, int flags, AVDictionary** options)
{
    auto* in = static_cast<Input*>(s->opaque);
    try {
        return in->openIo(url ? url : "", pb, flags, options, false);
    } catch (const std::exception&) {
        in->recordHookFailure(kMediaErrorCannotOpen, "A part of the media could not be opened.");
        return AVERROR(EIO);
    }
}

int Input::hookClose(AVFormatContext* s, AVIOContext* pb)
{
    static_cast<Input*>(s->opaque)->closeIo(pb);
    return 0;
}

int Input::openIo(const std::string& url, AVIOContext** pb, int flags, AVDictionary** options, bool top)
{
    *pb = nullptr;
    if (isRefused()) return AVERROR_EXIT;
    if (auto original = keyUrlFromMarker(url, keyMarkerPrefix())) {
        // Only the program's own key scheme is answered in process; a key the playlist names
        // anywhere else (a local file) is no key of this program's.
        if (urlScheme(*original) != kStreamKeyScheme) {
            refuse(kMediaErrorLocationRefused,
                   "The stream names its key in a place it may not be read from (\"" + urlScheme(*original) + "\").");
            return AVERROR(EPERM);
        }
        auto load = net::loadThroughProtocol(net::Request(*original));
        if (!load.handled || load.error || load.data->bytes().empty()) {
            std::string why = load.error ? load.error->localizedDescription() : "no answer";
            recordHookFailure(kMediaErrorStreamKeyMissing, "The key of the stream could not be loaded: " + why);
            return AVERROR(EACCES);
        }
        const auto& bytes = load.data->bytes();
        // Copied straight into the reader's own (wiped) storage: no other copy is left behind.
        *pb = memoryIo(reinterpret_cast<const char*>(bytes.data()), bytes.size(), true);
        return *pb ? 0 : AVERROR(ENOMEM);
    }
    if (!(flags & AVIO_FLAG_READ) || (flags & AVIO_FLAG_WRITE)) return AVERROR(EPERM);
    // The resource the program chose was checked when it was opened; what it names is checked here,
    // before anything is opened.
    if (!top && !policy_.allows(url)) {
        refuse(kMediaErrorLocationRefused,
               "The stream names a part in a place it may not be read from (\"" + partScheme(url) + "\").");
        return AVERROR(EPERM);
    }
    if (!top && !isPlaylistUrl(url)) return openSegment(url, pb, options);
    if (!top && !playlistFetches_.take()) {
        refuse(kMediaErrorPlaylistRefused, "The stream's playlists are asked for again too often.");
        return AVERROR(EPERM);
    }
    AVDictionary* reconnect = nullptr;
    if (top && isHttpUrl(url)) {
        // A direct stream whose transfer breaks off is asked for again from where it broke
        // (a range request), a few times with growing pauses: 0 s, then 1 s, then it fails.
        if (options && *options) av_dict_copy(&reconnect, *options, 0);
        av_dict_set(&reconnect, "reconnect", "1", 0);
        av_dict_set(&reconnect, "reconnect_delay_max", "2", 0);
        options = &reconnect;
    }
    int r = defaultOpen_(ctx_, pb, url.c_str(), AVIO_FLAG_READ, options);
    av_dict_free(&reconnect);
    if (r < 0) {
        if (r != AVERROR_EXIT)
            recordHookFailure(top ? kMediaErrorCannotOpen : kMediaErrorSegmentMissing,
                              std::string(top ? "The media could not be opened" : "A part of the stream could not be loaded") +
                                  " (" + (top ? avErrorText(r) : avPartErrorText(r)) + ").");
        return r;
    }
    if (!isPlaylistUrl(url)) {
        countReadsOf(*pb);
        return r;
    }
    // Playlists are read whole (capped) so that their key URLs can be rewritten.
    std::string text;
    uint8_t buf[16384];
    for (;;) {
        int n = avio_read(*pb, buf, sizeof buf);
        if (n == AVERROR_EOF || n == 0) break;
        if (n < 0) {
            avio_closep(pb);
            if (n != AVERROR_EXIT) recordHookFailure(kMediaErrorSegmentMissing, "The playlist could not be read.");
            return n;
        }
        text.append(reinterpret_cast<char*>(buf), size_t(n));
        if (text.size() > kMaxPlaylistBytes) {
            avio_closep(pb);
            recordHookFailure(kMediaErrorCannotOpen, "The playlist is too large.");
            return AVERROR_INVALIDDATA;
        }
    }
    avio_closep(pb);
    countBytes(int64_t(text.size()));
    return takePlaylist(std::move(text), pb, top);
}

int Input::takePlaylist(std::string text, AVIOContext** pb, bool top)
{
    *pb = nullptr;
    // Only the playlist the program opened names playlists: one it names that does again (a
    // playlist naming itself as its own variant) would have the demuxer fetch without end.
    if (!top && namesPlaylists(text)) {
        refuse(kMediaErrorPlaylistRefused, "The stream's playlists name further playlists within each other.");
        return AVERROR(EPERM);
    }
    if (top) topPlaylist_ = text;
    // Every key URL this stream may not open itself goes to the in-process protocols: a key of the
    // program's own scheme is answered there, any other is refused before anything is opened.
    text = rewriteKeyUris(text, keyMarkerPrefix(), [this](std::string_view u) { return !policy_.allows(u); });
    *pb = memoryIo(text.data(), text.size(), false);
    return *pb ? 0 : AVERROR(ENOMEM);
}

namespace {

// Whether an MPEG-4 file's header (its "moov") states everything describe() and the engine take
// from the stream information: durations and start times, H.264 pictures with their size and
// pixel shape, AAC sound with its rate and channels, timed text. Anything else (another codec, a
// picture whose shape only its bitstream tells, a stream without times) is read the full way.
bool headerTellsAll(const AVFormatContext* ctx)
{
    if (std::strcmp(ctx->iformat->name, "mov,mp4,m4a,3gp,3g2,mj2") != 0) return false;
    if (ctx->duration == AV_NOPTS_VALUE || ctx->duration <= 0 || ctx->nb_streams == 0) return false;
    bool media = false;
    for (unsigned i = 0; i < ctx->nb_streams; ++i) {
        const AVStream* st = ctx->streams[i];
        const AVCodecParameters* par = st->codecpar;
        if (st->disposition & AV_DISPOSITION_ATTACHED_PIC) return false;
        switch (par->codec_type) {
        case AVMEDIA_TYPE_VIDEO:
            if (par->codec_id != AV_CODEC_ID_H264 || par->extradata_size <= 0 || par->width <= 0 || par->height <= 0 ||
                st->sample_aspect_ratio.num <= 0 || st->sample_aspect_ratio.den <= 0)
                return false;
            break;
        case AVMEDIA_TYPE_AUDIO:
            if (par->codec_id != AV_CODEC_ID_AAC || par->extradata_size <= 0 || par->sample_rate <= 0 ||
                par->ch_layout.nb_channels <= 0)
                return false;
            break;
        case AVMEDIA_TYPE_SUBTITLE:
            if (par->codec_id != AV_CODEC_ID_MOV_TEXT) return false;
            continue;
        default:
            return false;
        }
        if (st->start_time == AV_NOPTS_VALUE || st->duration <= 0) return false;
        media = true;
    }
    return media;
}

// The stream time that is item time zero (AV_TIME_BASE units): where the pictures start, else
// where the earliest stream starts.
int64_t streamOrigin(const AVFormatContext* ctx)
{
    int video = av_find_best_stream(const_cast<AVFormatContext*>(ctx), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (video >= 0) {
        const AVStream* st = ctx->streams[video];
        if (st->start_time != AV_NOPTS_VALUE) return av_rescale_q(st->start_time, st->time_base, AVRational{1, AV_TIME_BASE});
    }
    if (ctx->start_time != AV_NOPTS_VALUE) return ctx->start_time;
    int64_t origin = AV_NOPTS_VALUE;
    for (unsigned i = 0; i < ctx->nb_streams; ++i) {
        const AVStream* st = ctx->streams[i];
        if (st->start_time == AV_NOPTS_VALUE) continue;
        const int64_t start = av_rescale_q(st->start_time, st->time_base, AVRational{1, AV_TIME_BASE});
        if (origin == AV_NOPTS_VALUE || start < origin) origin = start;
    }
    return origin == AV_NOPTS_VALUE ? 0 : origin;
}

// Whether the streams that can be played have what their decoders and the description need:
// a picture's size and pixel format, a sound's rate, channels and sample format.
bool streamsDescribed(const AVFormatContext* ctx)
{
    for (unsigned i = 0; i < ctx->nb_streams; ++i) {
        const AVStream* st = ctx->streams[i];
        const AVCodecParameters* par = st->codecpar;
        if (!findDecoder(par->codec_id)) continue;
        if (par->codec_type == AVMEDIA_TYPE_VIDEO && !(st->disposition & AV_DISPOSITION_ATTACHED_PIC) &&
            (par->width <= 0 || par->height <= 0 || par->format < 0))
            return false;
        if (par->codec_type == AVMEDIA_TYPE_AUDIO &&
            (par->sample_rate <= 0 || par->ch_layout.nb_channels <= 0 || par->format < 0))
            return false;
    }
    return true;
}

}  // namespace

std::unique_ptr<Input> Input::open(const std::string& rawUrl, double timeout, std::shared_ptr<std::atomic<bool>> cancel,
                                   fnd::ErrorPtr& error)
{
    sendMediaLibraryMessagesToLog();
    const std::string url = localPath(rawUrl);
    auto policy = LocationPolicy::forResource(url);
    if (!policy) {
        error = mediaError(kMediaErrorLocationRefused,
                           "The media is in a place it may not be read from (\"" + urlScheme(url) + "\").");
        return nullptr;
    }
    if (!isPlaylistUrl(url)) return openWith(url, *policy, timeout, std::move(cancel), error, false);
    // A playlist's segments are transport streams that state their streams at their start and time
    // every packet: the first tenth of a second (within a small probe) tells their decoders all
    // they need, where the library's defaults would read and decode seconds of them (its own
    // probe of the first segment, then the stream information) before the first picture. A
    // stream that the short look leaves undescribed (a sound that starts late in the segment) is
    // opened again and read the full way.
    auto in = openWith(url, *policy, timeout, cancel, error, true);
    if (!in || streamsDescribed(in->ctx_)) return in;
    in.reset();
    return openWith(url, *policy, timeout, std::move(cancel), error, false);
}

std::unique_ptr<Input> Input::openWith(const std::string& url, const LocationPolicy& policy, double timeout,
                                       std::shared_ptr<std::atomic<bool>> cancel, fnd::ErrorPtr& error, bool quickProbe)
{
    ++gOpenCount;
    std::unique_ptr<Input> in(new Input(url, policy, timeout, std::move(cancel)));
    in->meter_ = PlaybackMeterScope::current();
    AVFormatContext* ctx = avformat_alloc_context();
    if (!ctx) {
        error = mediaError(kMediaErrorCannotOpen, "Out of memory.");
        return nullptr;
    }
    in->adopt(ctx);
    if (!ctx->protocol_whitelist) {
        error = mediaError(kMediaErrorCannotOpen, "Out of memory.");
        return nullptr;
    }

    // FFmpeg's own opener compares against the context's URL.
    ctx->url = av_strdup(url.c_str());
    in->arm();
    AVIOContext* pb = nullptr;
    int r = in->openIo(url, &pb, AVIO_FLAG_READ, nullptr, true);
    av_freep(&ctx->url);
    if (r < 0) {
        error = in->failure(r, kMediaErrorCannotOpen, "The media could not be opened");
        return nullptr;
    }
    in->topPb_ = pb;
    // The size the server or the file system states (none for a stream of unknown length).
    in->topEmpty_ = !isPlaylistUrl(url) && avio_size(pb) == 0;
    ctx->pb = pb;
    ctx->flags |= AVFMT_FLAG_CUSTOM_IO;

    const AVInputFormat* format = nullptr;
    AVDictionary* opts = nullptr;
    if (isPlaylistUrl(url)) format = av_find_input_format("hls");
    // Whatever the URL's name, the stream may turn out a playlist (the demuxer is chosen by what
    // arrives): its playlists and segments come through our own readers, which have no HTTP
    // connection of the demuxer's to reuse (the demuxer would stop the process on finding none)
    // and no HTTP options to ask. Demuxers of other formats leave these options unread.
    av_dict_set(&opts, "http_persistent", "0", 0);
    av_dict_set(&opts, "http_multiple", "0", 0);
    if (quickProbe) {
        av_dict_set_int(&opts, "probesize", kQuickProbeBytes, 0);
        av_dict_set_int(&opts, "analyzeduration", kQuickProbeMicroseconds, 0);
    }
    in->arm();
    r = avformat_open_input(&in->ctx_, url.c_str(), format, &opts);
    av_dict_free(&opts);
    if (r < 0) {
        in->ctx_ = nullptr;  // freed by FFmpeg
        error = in->failure(r, kMediaErrorCannotOpen, "The media could not be opened");
        return nullptr;
    }
    in->arm();
    // Nothing here reads a stream's frame rate: a picture lasts until the next picture's time. An
    // HLS segment (a transport stream) times every packet, so the rate estimate the stream
    // information would otherwise make first (about twenty pictures read ahead, seven of them
    // decoded) is only a wait before the first picture.
    if (isPlaylistUrl(url)) in->ctx_->fps_probe_size = 0;
    if (headerTellsAll(in->ctx_)) {
        // Reading the stream information would open decoders and decode the first samples only
        // to learn what the header states: the first picture would wait for it.
        in->durationStated_ = true;
    } else {
        r = avformat_find_stream_info(in->ctx_, nullptr);
        if (r < 0 || in->hasHookFailure()) {
            error = in->failure(r, kMediaErrorCannotOpen, "The media could not be read");
            return nullptr;
        }
        in->durationStated_ = in->ctx_->duration_estimation_method == AVFMT_DURATION_FROM_STREAM;
    }
    in->origin_ = streamOrigin(in->ctx_);
    // The demuxer reads no WebVTT rendition ("Can't support the subtitle"): they are ours. One
    // named where no part may come from refuses the stream now, as a refused segment would.
    if (isMasterPlaylist(in->topPlaylist_))
        for (auto& r : detail::subtitleRenditions(in->topPlaylist_))
            if (auto resolved = in->resolvePart(url, r.uri)) {
                r.uri = *resolved;
                in->renditions_.push_back(std::move(r));
            }
    if (auto refused = in->refusal()) {
        error = refused;
        return nullptr;
    }
    in->topPlaylist_.clear();
    in->topPlaylist_.shrink_to_fit();
    return in;
}

AssetInfo Input::describe() const
{
    AssetInfo info;
    if (ctx_->duration != AV_NOPTS_VALUE && ctx_->duration > 0)
        info.duration = Time::make(ctx_->duration, AV_TIME_BASE);
    else
        info.duration = Time::indefinite();
    MediaSelectionGroup legible{kMediaCharacteristicLegible, {}, true};
    MediaSelectionGroup audible{kMediaCharacteristicAudible, {}, false};
    int bestVideo = av_find_best_stream(ctx_, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    for (unsigned i = 0; i < ctx_->nb_streams; ++i) {
        AVStream* st = ctx_->streams[i];
        AVCodecParameters* par = st->codecpar;
        AssetTrack track;
        track.trackID = int(i);
        track.languageCode = tag(st->metadata, "language");
        track.codecName = avcodec_get_name(par->codec_id);
        bool decodable = findDecoder(par->codec_id) != nullptr;
        switch (par->codec_type) {
        case AVMEDIA_TYPE_VIDEO: {
            if (st->disposition & AV_DISPOSITION_ATTACHED_PIC) continue;
            track.mediaType = kMediaTypeVideo;
            track.naturalSize = {double(par->width), double(par->height)};
            if (int(i) == bestVideo) {
                AVRational sar = av_guess_sample_aspect_ratio(ctx_, st, nullptr);
                size_t matrixSize = 0;
                const uint8_t* m = av_stream_get_side_data(st, AV_PKT_DATA_DISPLAYMATRIX, &matrixSize);
                const int32_t* mx = m && matrixSize >= 9 * sizeof(int32_t) ? reinterpret_cast<const int32_t*>(m) : nullptr;
                info.presentationSize = pictureDisplaySize(par->width, par->height, sar, mx);
                if (mx)
                    info.preferredTransform = {mx[0] / 65536.0, mx[1] / 65536.0, mx[3] / 65536.0,
                                               mx[4] / 65536.0, mx[6] / 65536.0, mx[7] / 65536.0};
            }
            if (decodable) info.playable = true;
            break;
        }
        case AVMEDIA_TYPE_AUDIO:
            track.mediaType = kMediaTypeAudio;
            if (decodable) info.playable = true;
            break;
        case AVMEDIA_TYPE_SUBTITLE: {
            const AVCodecDescriptor* d = avcodec_descriptor_get(par->codec_id);
            track.mediaType = d && (d->props & AV_CODEC_PROP_TEXT_SUB) ? kMediaTypeText : kMediaTypeSubtitle;
            break;
        }
        default: continue;
        }
        info.tracks.push_back(track);
        if (track.mediaType == kMediaTypeVideo) continue;
        MediaSelectionOption option;
        option.trackID = track.trackID;
        option.mediaType = track.mediaType;
        option.languageCode = track.languageCode;
        option.displayName = tag(st->metadata, "title");
        if (option.displayName.empty()) option.displayName = languageName(track.languageCode);
        if (option.displayName.empty()) option.displayName = track.languageCode;
        if (option.displayName.empty()) option.displayName = "Track " + std::to_string(i + 1);
        (track.mediaType == kMediaTypeAudio ? audible : legible).options.push_back(option);
    }
    for (size_t i = 0; i < renditions_.size(); ++i) {
        const auto& r = renditions_[i];
        AssetTrack track;
        track.trackID = kRenditionTrackBase + int(i);
        track.mediaType = kMediaTypeText;
        track.languageCode = r.language;
        track.codecName = "webvtt";
        info.tracks.push_back(track);
        MediaSelectionOption option;
        option.trackID = track.trackID;
        option.mediaType = track.mediaType;
        option.languageCode = r.language;
        option.displayName = !r.name.empty() ? r.name : languageName(r.language);
        if (option.displayName.empty()) option.displayName = r.language.empty() ? "Subtitles" : r.language;
        legible.options.push_back(option);
    }
    if (!audible.options.empty()) info.groups.push_back(audible);
    if (!legible.options.empty()) info.groups.push_back(legible);
    return info;
}

// --- video decoding ---------------------------------------------------------------------

VideoDecoder::VideoDecoder(AVStream* stream, int threads)
{
    const AVCodec* codec = findDecoder(stream->codecpar->codec_id);
    if (!codec) return;
    codec_ = avcodec_alloc_context3(codec);
    frame_ = av_frame_alloc();
    if (!codec_ || !frame_ || avcodec_parameters_to_context(codec_, stream->codecpar) < 0) {
        avcodec_free_context(&codec_);
        return;
    }
    codec_->pkt_timebase = stream->time_base;
    streamSar_ = stream->sample_aspect_ratio;
    size_t matrixSize = 0;
    if (const uint8_t* m = av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, &matrixSize);
        m && matrixSize >= sizeof streamMatrix_) {
        std::memcpy(streamMatrix_, m, sizeof streamMatrix_);
        hasStreamMatrix_ = true;
    }
    decoded_ = av_frame_alloc();
    if (!decoded_) {
        avcodec_free_context(&codec_);
        return;
    }
    codec_->thread_count = threads;
    codec_->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
    if (avcodec_open2(codec_, codec, nullptr) < 0) avcodec_free_context(&codec_);
}

VideoDecoder::~VideoDecoder()
{
    freeFilter();
    avcodec_free_context(&codec_);
    av_frame_free(&frame_);
    av_frame_free(&decoded_);
    sws_freeContext(sws_);
}

void VideoDecoder::freeFilter()
{
    avfilter_graph_free(&graph_);
    source_ = sink_ = nullptr;
    graphFlushed_ = false;
}

bool VideoDecoder::ensureFilter(const AVFrame* f)
{
    const bool force = force_.load();
    if (graph_ && graphWidth_ == f->width && graphHeight_ == f->height && graphFormat_ == f->format && graphForced_ == force)
        return true;
    freeFilter();
    graph_ = avfilter_graph_alloc();
    if (!graph_) return false;
    // On the engine's thread: a picture is small work, and the filter's slice threads hand their
    // rows back through synchronisation the thread checker cannot see.
    graph_->nb_threads = 1;
    const AVRational tb = codec_->pkt_timebase.num > 0 ? codec_->pkt_timebase : AVRational{1, AV_TIME_BASE};
    char args[256];
    std::snprintf(args, sizeof args, "video_size=%dx%d:pix_fmt=%d:time_base=%d/%d:pixel_aspect=1/1", f->width, f->height,
                  f->format, tb.num, tb.den);
    AVFilterContext* deinterlace = nullptr;
    const std::string options = std::string("mode=send_frame:parity=auto:deint=") + (force ? "all" : "interlaced");
    if (avfilter_graph_create_filter(&source_, avfilter_get_by_name("buffer"), "in", args, nullptr, graph_) < 0 ||
        avfilter_graph_create_filter(&deinterlace, avfilter_get_by_name("bwdif"), "bwdif", options.c_str(), nullptr, graph_) < 0 ||
        avfilter_graph_create_filter(&sink_, avfilter_get_by_name("buffersink"), "out", nullptr, nullptr, graph_) < 0 ||
        avfilter_link(source_, 0, deinterlace, 0) < 0 || avfilter_link(deinterlace, 0, sink_, 0) < 0 ||
        avfilter_graph_config(graph_, nullptr) < 0) {
        freeFilter();
        return false;
    }
    graphWidth_ = f->width;
    graphHeight_ = f->height;
    graphFormat_ = f->format;
    graphForced_ = force;
    return true;
}

int VideoDecoder::send(const AVPacket* packet) { return codec_ ? avcodec_send_packet(codec_, packet) : AVERROR(EINVAL); }

void VideoDecoder::flush()
{
    if (codec_) avcodec_flush_buffers(codec_);
    // The deinterlacer's held picture belongs to the old position.
    freeFilter();
}

PixelBufferPtr VideoDecoder::receive(int64_t& pts, int& status)
{
    status = receiveFrame(pts);
    if (status < 0) return nullptr;
    auto buffer = convertFrame();
    if (!buffer) status = AVERROR(ENOMEM);
    return buffer;
}

int VideoDecoder::receiveFrame(int64_t& pts)
{
    pts = AV_NOPTS_VALUE;
    for (;;) {
        if (graph_) {
            int r = av_buffersink_get_frame(sink_, frame_);
            if (r >= 0) {
                // The deinterlacer counts in its own time base (half the stream's).
                const AVRational tb = codec_->pkt_timebase.num > 0 ? codec_->pkt_timebase : AVRational{1, AV_TIME_BASE};
                pts = frame_->pts == AV_NOPTS_VALUE ? AV_NOPTS_VALUE
                                                    : av_rescale_q(frame_->pts, av_buffersink_get_time_base(sink_), tb);
                return 0;
            }
            if (r == AVERROR_EOF) {
                freeFilter();
                return AVERROR_EOF;
            }
            if (r != AVERROR(EAGAIN)) return r;
        }
        int status = avcodec_receive_frame(codec_, decoded_);
        if (status == AVERROR_EOF && graph_ && !graphFlushed_) {
            // The last picture the deinterlacer holds comes out at the end.
            graphFlushed_ = true;
            if (av_buffersrc_add_frame(source_, nullptr) < 0) freeFilter();
            continue;
        }
        if (status < 0) return status;
        pictureSar_ = decoded_->sample_aspect_ratio;
        hasPictureMatrix_ = false;
        if (const AVFrameSideData* d = av_frame_get_side_data(decoded_, AV_FRAME_DATA_DISPLAYMATRIX);
            d && d->size >= sizeof pictureMatrix_) {
            std::memcpy(pictureMatrix_, d->data, sizeof pictureMatrix_);
            hasPictureMatrix_ = true;
        }
        const bool deinterlace = graph_ || force_.load() || decoded_->interlaced_frame;
        if (!deinterlace || !ensureFilter(decoded_)) {
            av_frame_move_ref(frame_, decoded_);
            pts = frame_->best_effort_timestamp;
            return 0;
        }
        decoded_->pts = decoded_->best_effort_timestamp;
        if (av_buffersrc_add_frame(source_, decoded_) < 0) {
            av_frame_unref(decoded_);
            freeFilter();
        }
    }
}

gfx::Size VideoDecoder::pictureSize() const
{
    const AVRational sar = streamSar_.num > 0 && streamSar_.den > 0 ? streamSar_ : pictureSar_;
    const int32_t* matrix = hasStreamMatrix_ ? streamMatrix_ : hasPictureMatrix_ ? pictureMatrix_ : nullptr;
    return pictureDisplaySize(frame_->width, frame_->height, sar, matrix);
}

PixelBufferPtr VideoDecoder::convertFrame()
{
    auto buffer = convert(frame_);
    av_frame_unref(frame_);
    return buffer;
}

void VideoDecoder::dropFrame() { av_frame_unref(frame_); }

bool VideoDecoder::convertInBands(const AVFrame* f, uint8_t* y, int sy, uint8_t* uv, int suv, bool deep)
{
    const int w = f->width, h = f->height;
    const auto fmt = AVPixelFormat(f->format);
    const AVPixelFormat dstFormat = deep ? AV_PIX_FMT_P010LE : AV_PIX_FMT_NV12;
    // Large pictures (10-bit 1080p) are converted by libswscale's own slice threads: each
    // thread takes whole rows of the output, which come out as one conversion gives them.
    const int threads = w * h >= kBandedConversionPixels
                            ? std::clamp(int(fnd::processorCount()), 1, kMaxConversionBands)
                            : 1;
    const int cs = f->colorspace == AVCOL_SPC_BT709                                               ? SWS_CS_ITU709
                   : f->colorspace == AVCOL_SPC_BT2020_NCL || f->colorspace == AVCOL_SPC_BT2020_CL ? SWS_CS_BT2020
                                                                                                  : SWS_CS_ITU601;
    const int fullRange = f->color_range == AVCOL_RANGE_JPEG ? 1 : 0;
    if (!sws_ || swsWidth_ != w || swsHeight_ != h || swsFormat_ != fmt || swsThreads_ != threads || swsMatrix_ != cs ||
        swsFullRange_ != fullRange || swsDstFormat_ != dstFormat) {
        sws_freeContext(sws_);
        sws_ = sws_alloc_context();
        if (!sws_) return false;
        av_opt_set_int(sws_, "srcw", w, 0);
        av_opt_set_int(sws_, "srch", h, 0);
        av_opt_set_int(sws_, "src_format", fmt, 0);
        av_opt_set_int(sws_, "dstw", w, 0);
        av_opt_set_int(sws_, "dsth", h, 0);
        av_opt_set_int(sws_, "dst_format", dstFormat, 0);
        av_opt_set_int(sws_, "sws_flags", SWS_BILINEAR, 0);
        av_opt_set_int(sws_, "threads", threads, 0);
        if (sws_init_context(sws_, nullptr, nullptr) < 0) {
            sws_freeContext(sws_);
            sws_ = nullptr;
            return false;
        }
        // Full-range sources become video range; the matrix stays the source's.
        const int* coeffs = sws_getCoefficients(cs);
        sws_setColorspaceDetails(sws_, coeffs, fullRange, coeffs, 0, 0, 1 << 16, 1 << 16);
        swsWidth_ = w;
        swsHeight_ = h;
        swsFormat_ = fmt;
        swsThreads_ = threads;
        swsMatrix_ = cs;
        swsFullRange_ = fullRange;
        swsDstFormat_ = dstFormat;
    }
    if (threads == 1) {
        uint8_t* dst[4] = {y, uv, nullptr, nullptr};
        int dstStride[4] = {sy, suv, 0, 0};
        return sws_scale(sws_, f->data, f->linesize, 0, h, dst, dstStride) == h;
    }
    // The threaded path writes into a frame: ours, wrapped without a copy.
    AVFrame* dst = av_frame_alloc();
    if (!dst) return false;
    dst->buf[0] = av_buffer_create(y, 1, [](void*, uint8_t*) {}, nullptr, 0);
    dst->format = dstFormat;
    dst->width = w;
    dst->height = h;
    dst->data[0] = y;
    dst->data[1] = uv;
    dst->linesize[0] = sy;
    dst->linesize[1] = suv;
    const bool ok = dst->buf[0] && sws_scale_frame(sws_, dst, f) >= 0;
    av_frame_free(&dst);
    return ok;
}

// The brightest light a picture's mastering states, in cd/m²: its content light level, else its mastering
// display's peak; 0 when neither is stated or the value is beyond what any display gives.
static double statedPeakLuminance(const AVFrame* f)
{
    double nits = 0;
    if (const AVFrameSideData* d = av_frame_get_side_data(f, AV_FRAME_DATA_CONTENT_LIGHT_LEVEL);
        d && d->size >= sizeof(AVContentLightMetadata))
        nits = reinterpret_cast<const AVContentLightMetadata*>(d->data)->MaxCLL;
    if (!(nits > 0))
        if (const AVFrameSideData* d = av_frame_get_side_data(f, AV_FRAME_DATA_MASTERING_DISPLAY_METADATA);
            d && d->size >= sizeof(AVMasteringDisplayMetadata)) {
            const auto* m = reinterpret_cast<const AVMasteringDisplayMetadata*>(d->data);
            if (m->has_luminance && m->max_luminance.den > 0) nits = av_q2d(m->max_luminance);
        }
    return nits > 0 && nits <= 10000 ? nits : 0;
}

PixelBufferPtr VideoDecoder::convert(const AVFrame* f)
{
    constexpr int kMaxSide = 8192;
    if (f->width <= 0 || f->height <= 0 || f->width > kMaxSide || f->height > kMaxSide) return nullptr;
    auto fmt = AVPixelFormat(f->format);
    // More than 8 bits, and a conversion through linear light ahead (where PQ's steep curve turns an 8-bit step
    // into several per cent of light): the samples keep their bits. Other pictures lose nothing the display
    // shows in 8 bits.
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(fmt);
    const bool deep = desc && desc->comp[0].depth > 8 &&
                      (f->color_trc == AVCOL_TRC_SMPTE2084 || f->color_trc == AVCOL_TRC_ARIB_STD_B67 ||
                       f->color_primaries == AVCOL_PRI_BT2020);
    const int bytesPerSample = deep ? 2 : 1;
    PixelBufferPtr out;
    if (fmt == AV_PIX_FMT_YUV420P && f->color_range != AVCOL_RANGE_JPEG) {
        // The decoder's own planes, kept by a reference to its picture: the window converts them straight to
        // its pixels, and only a reader of the two planes (the shader's upload, a snapshot) has them made.
        AVFrame* held = av_frame_clone(f);
        if (!held) return nullptr;
        PlanarPicture picture;
        for (int p = 0; p < 3; ++p) {
            picture.planes[p] = held->data[p];
            picture.bytesPerRow[p] = held->linesize[p] > 0 ? size_t(held->linesize[p]) : 0;
        }
        picture.owner = std::shared_ptr<AVFrame>(held, [](AVFrame* frame) { av_frame_free(&frame); });
        out = PixelBuffer::withPlanarPicture(f->width, f->height, std::move(picture));
        if (!out) return nullptr;
    } else {
        if (!pool_ || pool_->width() != f->width || pool_->height() != f->height ||
            pool_->bytesPerSample() != bytesPerSample)
            pool_ = PixelBufferPool::make(f->width, f->height, bytesPerSample);
        out = pool_->createPixelBuffer();
    }
    int w = f->width, h = f->height;
    uint8_t* y = out->planarPicture() ? nullptr : out->mutablePlane(0);
    uint8_t* uv = out->planarPicture() ? nullptr : out->mutablePlane(1);
    int sy = int(out->bytesPerRowOfPlane(0)), suv = int(out->bytesPerRowOfPlane(1));
    if (out->planarPicture()) {
        // Nothing to copy.
    } else if (deep && fmt == AV_PIX_FMT_YUV420P10LE && f->color_range != AVCOL_RANGE_JPEG) {
        // 10 bits to the top of 16, Cb and Cr interleaved.
        for (int r = 0; r < h; ++r) {
            const auto* s = reinterpret_cast<const uint16_t*>(f->data[0] + size_t(r) * f->linesize[0]);
            auto* d = reinterpret_cast<uint16_t*>(y + size_t(r) * sy);
            for (int c = 0; c < w; ++c) d[c] = uint16_t(s[c] << 6);
        }
        const int cw = (w + 1) / 2, ch = (h + 1) / 2;
        for (int r = 0; r < ch; ++r) {
            const auto* u = reinterpret_cast<const uint16_t*>(f->data[1] + size_t(r) * f->linesize[1]);
            const auto* v = reinterpret_cast<const uint16_t*>(f->data[2] + size_t(r) * f->linesize[2]);
            auto* d = reinterpret_cast<uint16_t*>(uv + size_t(r) * suv);
            for (int c = 0; c < cw; ++c) {
                d[2 * c] = uint16_t(u[c] << 6);
                d[2 * c + 1] = uint16_t(v[c] << 6);
            }
        }
    } else if (deep && fmt == AV_PIX_FMT_P010LE && f->color_range != AVCOL_RANGE_JPEG) {
        for (int r = 0; r < h; ++r) std::memcpy(y + size_t(r) * sy, f->data[0] + size_t(r) * f->linesize[0], size_t(w) * 2);
        for (int r = 0; r < (h + 1) / 2; ++r)
            std::memcpy(uv + size_t(r) * suv, f->data[1] + size_t(r) * f->linesize[1], size_t((w + 1) / 2 * 4));
    } else if (deep) {
        if (!convertInBands(f, y, sy, uv, suv, true)) return nullptr;
    } else if (fmt == AV_PIX_FMT_NV12 && f->color_range != AVCOL_RANGE_JPEG) {
        for (int r = 0; r < h; ++r) std::memcpy(y + size_t(r) * sy, f->data[0] + size_t(r) * f->linesize[0], size_t(w));
        for (int r = 0; r < (h + 1) / 2; ++r)
            std::memcpy(uv + size_t(r) * suv, f->data[1] + size_t(r) * f->linesize[1], size_t((w + 1) / 2 * 2));
    } else if (!convertInBands(f, y, sy, uv, suv, false)) {
        return nullptr;
    }
    switch (f->colorspace) {
    case AVCOL_SPC_BT2020_NCL:
    case AVCOL_SPC_BT2020_CL: out->setMatrix(YCbCrMatrix::BT2020); break;
    case AVCOL_SPC_BT709: out->setMatrix(YCbCrMatrix::BT709); break;
    case AVCOL_SPC_BT470BG:
    case AVCOL_SPC_SMPTE170M: out->setMatrix(YCbCrMatrix::BT601); break;
    default: out->setMatrix(h >= 720 ? YCbCrMatrix::BT709 : YCbCrMatrix::BT601); break;
    }
    out->setTransferFunction(f->color_trc == AVCOL_TRC_SMPTE2084      ? TransferFunction::PQ
                             : f->color_trc == AVCOL_TRC_ARIB_STD_B67 ? TransferFunction::HLG
                                                                      : TransferFunction::SDR);
    out->setColorPrimaries(f->color_primaries == AVCOL_PRI_BT2020 ? ColorPrimaries::BT2020 : ColorPrimaries::BT709);
    out->setPeakLuminance(statedPeakLuminance(f));
    return out;
}

// --- the decoders an engine reads with -------------------------------------------------------------

StreamDecoders::~StreamDecoders()
{
    avcodec_free_context(&audioDecoder);
    for (auto& [i, c] : subtitleDecoders) avcodec_free_context(&c);
}

AVCodecContext* openAudioDecoder(AVStream* st)
{
    const AVCodec* codec = findDecoder(st->codecpar->codec_id);
    AVCodecContext* c = codec ? avcodec_alloc_context3(codec) : nullptr;
    if (c) c->pkt_timebase = st->time_base;
    if (c && (avcodec_parameters_to_context(c, st->codecpar) < 0 || avcodec_open2(c, codec, nullptr) < 0))
        avcodec_free_context(&c);
    return c;
}

bool isDecodableAudio(AVFormatContext* ctx, int index)
{
    return index >= 0 && unsigned(index) < ctx->nb_streams && ctx->streams[index]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO &&
           findDecoder(ctx->streams[index]->codecpar->codec_id) != nullptr;
}

int videoDecoderThreads(int width, int height, int bitDepth, unsigned cores)
{
    if (width <= 0 || height <= 0 || int64_t(width) * height <= kOneThreadPixels) return 1;
    // 4:2:0 at one or two bytes a sample.
    const size_t picture = size_t(width) * size_t(height) * 3 / 2 * (bitDepth > 8 ? 2 : 1);
    const size_t fit = std::max<size_t>(kMinFrameThreads, kFrameThreadPictureBytes / picture);
    const int64_t pixels = int64_t(width) * height;
    const size_t need = std::max<size_t>(kMinFrameThreads, size_t((pixels + kPixelsPerFrameThread - 1) / kPixelsPerFrameThread));
    const size_t threads = std::min(fit, need);
    const size_t automatic = size_t(std::max(1u, cores)) + 1;
    return threads >= automatic ? 0 : int(threads);
}

std::unique_ptr<StreamDecoders> openStreamDecoders(AVFormatContext* ctx)
{
    auto d = std::make_unique<StreamDecoders>();
    int video = av_find_best_stream(ctx, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    int audio = av_find_best_stream(ctx, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (video >= 0) {
        // Frame threads start one decoder copy each before the first picture comes (about 10 ms
        // here) and hold pictures back by their number; pictures up to this size decode far
        // faster than they are shown on one thread.
        const AVCodecParameters* par = ctx->streams[video]->codecpar;
        const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(AVPixelFormat(par->format));
        const int depth = desc ? desc->comp[0].depth : std::max(8, par->bits_per_raw_sample);
        const int threads = videoDecoderThreads(par->width, par->height, depth, fnd::processorCount());
        d->videoDecoder = std::make_unique<VideoDecoder>(ctx->streams[video], threads);
        if (!d->videoDecoder->isOpen()) {
            d->videoDecoder.reset();
            video = -1;
        }
    }
    if (video >= 0 && audio >= 0) {
        // With pictures, the sound's decoder is opened by the engine after the first picture:
        // nothing of the sound is decoded before it.
        if (!isDecodableAudio(ctx, audio)) audio = -1;
    } else {
        d->audioDecoder = audio >= 0 ? openAudioDecoder(ctx->streams[audio]) : nullptr;
        if (!d->audioDecoder) audio = -1;
    }
    for (unsigned i = 0; i < ctx->nb_streams; ++i) {
        AVCodecParameters* par = ctx->streams[i]->codecpar;
        if (par->codec_type != AVMEDIA_TYPE_SUBTITLE) continue;
        const AVCodecDescriptor* desc = avcodec_descriptor_get(par->codec_id);
        // Text subtitles, and picture subtitles (DVD, DVB, Blu-ray) whose bitmaps are drawn over the picture.
        if (!desc || !(desc->props & (AV_CODEC_PROP_TEXT_SUB | AV_CODEC_PROP_BITMAP_SUB))) continue;
        const AVCodec* codec = findDecoder(par->codec_id);
        AVCodecContext* c = codec ? avcodec_alloc_context3(codec) : nullptr;
        if (c && avcodec_parameters_to_context(c, par) >= 0) {
            c->pkt_timebase = ctx->streams[i]->time_base;
            if (avcodec_open2(c, codec, nullptr) >= 0) {
                d->subtitleDecoders[int(i)] = c;
                continue;
            }
        }
        avcodec_free_context(&c);
    }
    // Every sound stays read (its recent packets kept), so that another language can start at once.
    for (unsigned i = 0; i < ctx->nb_streams; ++i)
        if (int(i) != video && !isDecodableAudio(ctx, int(i)) && !d->subtitleDecoders.count(int(i)))
            ctx->streams[i]->discard = AVDISCARD_ALL;
    d->video = video;
    d->audio = audio;
    return d;
}

}  // namespace av::detail
