#pragma once
// The FFmpeg side of the media engine (not for use outside Platform/Media): an opened input
// with its I/O hooks (in-process URL protocols, HLS key rewriting, failures of any part of a
// stream recorded), an interrupt callback for cancellation and time-outs, and the decoders
// that turn packets into NV12 pixel buffers and subtitle text.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavfilter/avfilter.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include "Platform/Media/Asset.h"
#include "Platform/Media/HlsSubtitles.h"
#include "Platform/Media/MediaLocations.h"
#include "Platform/Media/PlaybackStatistics.h"
#include "Platform/Media/PixelBuffer.h"

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace av::detail {

class MediaJob;
class VideoDecoder;

fnd::ErrorPtr mediaError(int64_t code, const std::string& description);
// The library's error `err` in a person's words, for a message; its own text goes to the log.
std::string avErrorText(int err);
// The same for a part of a stream (a segment).
std::string avPartErrorText(int err);

// The size a picture of `width` x `height` coded pixels is shown at: its pixel aspect applied
// (never enlarging: wide pixels shorten the picture, tall ones narrow it) and its width and height
// exchanged when the display matrix turns it a quarter (or three quarters) round. `sar` may be
// 0/1 (square pixels) and `matrix` null.
gfx::Size pictureDisplaySize(int width, int height, AVRational sar, const int32_t* matrix);

struct SegmentIo;

// Times a part of a stream (an HLS segment) is asked for again before the item fails, and the
// pause before each new attempt (real seconds).
constexpr int kSegmentRetries = 2;
constexpr double kSegmentRetryPause = 0.2;
// Pictures from this size on are converted to NV12 on up to kMaxConversionBands threads.
constexpr int kBandedConversionPixels = 1280 * 720;
constexpr int kMaxConversionBands = 4;

// Pictures up to this size are decoded without frame threads.
constexpr int64_t kOneThreadPixels = 1024 * 576;
// Each frame thread holds a decoded picture of its own besides the references, and a decoder's
// context of its own: a picture gets one frame thread per this many of its pixels (a 1080p
// picture 3, where the library's own choice on 8 processors, 9, held some 45 MB more while
// decoding no picture sooner than it is shown), never fewer than kMinFrameThreads.
constexpr int64_t kPixelsPerFrameThread = 1280 * 720;
// The threads together hold at most about this much of their pictures (4K 10-bit pictures take
// 25 MB each).
constexpr size_t kFrameThreadPictureBytes = 100u * 1024 * 1024;
constexpr int kMinFrameThreads = 2;
// The threads a video decoder gets for pictures of this size and bit depth on a machine with
// `cores` processors: 1 for small pictures; else one per kPixelsPerFrameThread, within what
// kFrameThreadPictureBytes allows, 0 (as many as the library thinks best: one more than the
// processors) when that is no fewer than the library's own choice.
int videoDecoderThreads(int width, int height, int bitDepth, unsigned cores);

// The short look at a playlist's first segment that its stream information is read from (bytes,
// and microseconds of the stream), before it is read the full way for a stream it leaves undescribed.
constexpr int64_t kQuickProbeBytes = 32 * 1024;
constexpr int64_t kQuickProbeMicroseconds = 100000;

// The track ids given to the WebVTT renditions of an HLS master playlist (after every stream's).
constexpr int kRenditionTrackBase = 100000;

class Input {
public:
    // Opens and reads the stream information; nullptr and `error` on failure. `cancel` may be
    // null. Waiting without progress for longer than `timeout` (fnd::Clock seconds) fails.
    static std::unique_ptr<Input> open(const std::string& url, double timeout,
                                       std::shared_ptr<std::atomic<bool>> cancel, fnd::ErrorPtr& error);
    ~Input();
    Input(const Input&) = delete;
    Input& operator=(const Input&) = delete;

    AVFormatContext* ctx() const { return ctx_; }
    // The stream time that is item time zero, in AV_TIME_BASE units.
    int64_t origin() const { return origin_; }
    // Whether the duration is the one the container states (not an estimate from a transport
    // stream's rate or time stamps).
    bool durationStated() const { return durationStated_; }
    AssetInfo describe() const;
    // The WebVTT renditions the master playlist names, their URIs resolved (track id
    // kRenditionTrackBase + index).
    const std::vector<SubtitleRendition>& subtitleRenditions() const { return renditions_; }

    // An input of its own (cancellation, time-out, failures) for whole resources that belong to
    // this stream but that the demuxer does not read (subtitle renditions): they are opened
    // through the same hook as the stream's playlists, segments and keys, with the request
    // options the demuxer's latest segment request had (its headers and session).
    std::unique_ptr<Input> companion(std::shared_ptr<std::atomic<bool>> cancel, double timeout) const;
    // Through the hook: a playlist (key URLs rewritten as for the stream; asked for again
    // kSegmentRetries times), a segment (with its retries) or a key of the in-process scheme (the
    // caller wipes it). At most `cap` bytes, each attempt within a waiting period of its own;
    // false (and `out` wiped and empty) when it cannot be had whole.
    bool fetchWhole(const std::string& url, size_t cap, std::string& out);
    // `reference` (named by a playlist of this stream) resolved against `base`; nothing when it
    // cannot be formed, or when it names a place no part of the stream may come from (then the
    // stream is refused: refusal()).
    std::optional<std::string> resolvePart(const std::string& base, const std::string& reference);
    // Why the stream was refused (a part named where none may be read, playlists without end),
    // by this input or by one of its companions; null while it was not.
    fnd::ErrorPtr refusal() const;

    // Hands the opened input to another owner (a player item taking its asset's probe): its
    // cancellation flag and time-out from now on.
    void rebind(std::shared_ptr<std::atomic<bool>> cancel, double timeout);
    // Inputs opened so far in this process (each open reads the start of the resource).
    static int64_t openCount();
    // The bytes read from the resource (the stream, its playlists and segments) are counted into
    // the meter of the thread that opens the input or takes it over (rebind), when that thread
    // has one (PlaybackStatistics.h), as each read returns; what was read before, on the taking
    // over. A companion counts into its input's meter.

    // Starts a new waiting period (before every blocking call).
    void arm();
    // The error that explains a failed FFmpeg call: a hook's failure, the time-out, the
    // cancellation, or the call's own error.
    fnd::ErrorPtr failure(int avError, int64_t fallbackCode, const std::string& what);
    bool hasHookFailure() const;
    // A wait ran past the time-out (the HLS demuxer skips such a segment and reads on, so the
    // engine asks after every read).
    bool hasTimedOut() const { return timedOut_.load(); }

private:
    Input(std::string url, LocationPolicy policy, double timeout, std::shared_ptr<std::atomic<bool>> cancel);
    // `quickProbe`: the stream information is read within kQuickProbeBytes and
    // kQuickProbeMicroseconds of the stream.
    static std::unique_ptr<Input> openWith(const std::string& url, const LocationPolicy& policy, double timeout,
                                           std::shared_ptr<std::atomic<bool>> cancel, fnd::ErrorPtr& error, bool quickProbe);
    // Takes `ctx` as this input's context: its opening, closing and interruption come here.
    void adopt(AVFormatContext* ctx);
    static int hookOpen(AVFormatContext* s, AVIOContext** pb, const char* url, int flags, AVDictionary** options);
    static int hookClose(AVFormatContext* s, AVIOContext* pb);
    static int interrupt(void* opaque);
    int openIo(const std::string& url, AVIOContext** pb, int flags, AVDictionary** options, bool top);
    void closeIo(AVIOContext* pb);
    AVIOContext* memoryIo(const char* bytes, size_t length, bool secret);
    void recordHookFailure(int64_t code, const std::string& description);
    // The stream is refused: every read of it and of its companions stops, with this error.
    void refuse(int64_t code, const std::string& description);
    bool isRefused() const;
    // A playlist read whole: checked (a playlist named by another names no playlists itself),
    // its key URLs rewritten, and handed to the demuxer from memory.
    int takePlaylist(std::string text, AVIOContext** pb, bool top);
    int openSegment(const std::string& url, AVIOContext** pb, AVDictionary** options);
    int segmentAttempt(SegmentIo& s);
    // After a failed attempt: attempts again while retries are left; 0, or the failure (recorded).
    int segmentConnect(SegmentIo& s, int lastError);
    static int segmentRead(void* opaque, uint8_t* buf, int size);
    bool pauseBeforeRetry();
    bool stopped() const;  // cancelled, or a failure was recorded
    // On the reading thread: `count` bytes came from the resource.
    void countBytes(int64_t count);
    // The stream's own reader counts what each of its reads brings.
    void countReadsOf(AVIOContext* pb);
    void stopCountingReadsOf(AVIOContext* pb);
    static int countedRead(void* opaque, uint8_t* buf, int size);
    friend struct SegmentIo;

    std::string url_;
    LocationPolicy policy_;
    struct Refusal {
        std::mutex mutex;
        fnd::ErrorPtr error;
        std::atomic<bool> set{false};
    };
    // Shared with the companions: a refusal of any part ends the whole stream.
    std::shared_ptr<Refusal> refusal_ = std::make_shared<Refusal>();
    PlaylistFetchBudget playlistFetches_;
    std::atomic<double> timeout_;
    std::shared_ptr<std::atomic<bool>> cancel_;
    std::atomic<double> deadline_;
    std::atomic<bool> timedOut_{false};
    std::atomic<bool> hookFailed_{false};
    AVFormatContext* ctx_ = nullptr;
    AVIOContext* topPb_ = nullptr;
    bool topEmpty_ = false;  // the resource opened holds no bytes at all
    int64_t origin_ = 0;
    bool durationStated_ = false;
    std::string topPlaylist_;
    std::vector<SubtitleRendition> renditions_;
    int (*defaultOpen_)(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) = nullptr;
    mutable std::mutex mutex_;
    std::set<AVIOContext*> memoryPbs_;
    std::set<AVIOContext*> segmentPbs_;
    fnd::ErrorPtr hookError_;
    // The reading thread's: the meter, and the bytes read while there was none.
    std::shared_ptr<PlaybackMeter> meter_;
    int64_t unmeteredBytes_ = 0;
    // The options of the demuxer's latest segment request (without its byte range), and the
    // options every open of a companion starts from.
    AVDictionary* segmentOptions_ = nullptr;
    AVDictionary* baseOptions_ = nullptr;
};

// Decodes one video stream to NV12 video-range buffers; pictures of more than 8 bits that reach the display
// through linear light (BT.2020 primaries, PQ or HLG) to two-byte ones, so that their conversion starts from
// all their bits. Interlaced pictures (or all, when
// forced) go through libavfilter's bwdif deinterlacer first: one picture out per picture in, at
// its time, a picture later (the filter looks at the next one).
class VideoDecoder {
public:
    VideoDecoder(AVStream* stream, int threads);
    ~VideoDecoder();
    bool isOpen() const { return codec_ != nullptr; }
    // Deinterlace whatever the pictures say (taken at the next picture).
    void setForceDeinterlacing(bool force) { force_ = force; }
    bool isDeinterlacing() const { return graph_ != nullptr; }
    // 0 or an AVERROR.
    int send(const AVPacket* packet);  // nullptr drains
    // A converted frame and its presentation time in stream time base (AV_NOPTS_VALUE when
    // unknown); nullptr when the decoder needs more input (or `status` is an error / EOF).
    PixelBufferPtr receive(int64_t& pts, int& status);
    // The same in two steps, so that a picture nobody will show is never converted: the next
    // decoded picture's status (0 when there is one) and time, then convert() or drop().
    int receiveFrame(int64_t& pts);
    PixelBufferPtr convertFrame();
    void dropFrame();
    void flush();
    // Converts a picture as decoded pictures are (for the benchmarks).
    PixelBufferPtr convertPicture(const AVFrame* frame) { return convert(frame); }
    // The size the picture receiveFrame() gave is shown at (its own coded size, pixel aspect and
    // display matrix: the stream's where the container states them, else the picture's).
    gfx::Size pictureSize() const;

private:
    PixelBufferPtr convert(const AVFrame* frame);
    // Into NV12, or P010 (two-byte samples) when `deep`.
    bool convertInBands(const AVFrame* f, uint8_t* y, int sy, uint8_t* uv, int suv, bool deep);
    // The deinterlacer for pictures of this size and format (rebuilt when they or the force
    // change); false when it cannot be made.
    bool ensureFilter(const AVFrame* f);
    void freeFilter();
    AVCodecContext* codec_ = nullptr;
    AVRational streamSar_{0, 1};
    AVRational pictureSar_{0, 1};  // of the latest decoded picture, before any filter
    bool hasStreamMatrix_ = false;
    int32_t streamMatrix_[9] = {};
    int32_t pictureMatrix_[9] = {};
    bool hasPictureMatrix_ = false;
    AVFrame* frame_ = nullptr;
    AVFrame* decoded_ = nullptr;
    AVFilterGraph* graph_ = nullptr;
    AVFilterContext* source_ = nullptr;
    AVFilterContext* sink_ = nullptr;
    int graphWidth_ = 0, graphHeight_ = 0, graphFormat_ = -1;
    bool graphForced_ = false, graphFlushed_ = false;
    std::atomic<bool> force_{false};
    SwsContext* sws_ = nullptr;
    int swsWidth_ = 0, swsHeight_ = 0, swsFormat_ = -1, swsThreads_ = 0, swsMatrix_ = -1, swsFullRange_ = -1,
        swsDstFormat_ = -1;
    std::shared_ptr<PixelBufferPool> pool_;
};

// The decoders a player item's engine reads a stream with: the best video stream's, the best
// audio stream's and one per text subtitle stream (streams without a decoder that opens get -1 or
// no entry). Streams none of them reads, other than decodable sound, are discarded by the demuxer.
// Where there are pictures, the sound's decoder is left to the engine (`audio` names the stream,
// `audioDecoder` is null): it is opened after the first picture.
struct StreamDecoders {
    StreamDecoders() = default;
    StreamDecoders(const StreamDecoders&) = delete;
    StreamDecoders& operator=(const StreamDecoders&) = delete;
    ~StreamDecoders();
    int video = -1;
    int audio = -1;
    std::unique_ptr<VideoDecoder> videoDecoder;
    AVCodecContext* audioDecoder = nullptr;
    std::map<int, AVCodecContext*> subtitleDecoders;
};
std::unique_ptr<StreamDecoders> openStreamDecoders(AVFormatContext* ctx);
// The decoder of an audio stream, or null.
AVCodecContext* openAudioDecoder(AVStream* stream);
// A stream of sound that can be decoded.
bool isDecodableAudio(AVFormatContext* ctx, int index);

// What an asset's load leaves for the first player item made from the asset: the input it opened
// and the decoders of its streams (opened on the load's thread after the load has reported), and
// that thread's job. They are filled in by the time that job's work returns, and read only after.
struct Probe {
    std::unique_ptr<Input> input;
    std::unique_ptr<StreamDecoders> decoders;
    std::weak_ptr<MediaJob> job;
};

}  // namespace av::detail
