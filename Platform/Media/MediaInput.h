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
#include "Platform/Media/PixelBuffer.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace av::detail {

fnd::ErrorPtr mediaError(int64_t code, const std::string& description);
std::string avErrorText(int err);

struct SegmentIo;

// Times a part of a stream (an HLS segment) is asked for again before the item fails, and the
// pause before each new attempt (real seconds).
constexpr int kSegmentRetries = 2;
constexpr double kSegmentRetryPause = 0.2;
// Pictures from this size on are converted to NV12 on up to kMaxConversionBands threads.
constexpr int kBandedConversionPixels = 1280 * 720;
constexpr int kMaxConversionBands = 4;

// The track ids given to the WebVTT renditions of an HLS master playlist (after every stream's).
constexpr int kRenditionTrackBase = 100000;

// Reads a whole resource (a subtitle playlist or segment) of at most `cap` bytes, with its own
// time-out (fnd::Clock seconds without the resource complete) and kSegmentRetries retries;
// false when it cannot be had, is larger, or `cancel` is set.
bool fetchText(const std::string& url, size_t cap, double timeout, const std::shared_ptr<std::atomic<bool>>& cancel,
               std::string& out);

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
    AssetInfo describe() const;
    // The WebVTT renditions the master playlist names, their URIs resolved (track id
    // kRenditionTrackBase + index).
    const std::vector<SubtitleRendition>& subtitleRenditions() const { return renditions_; }

    // Hands the opened input to another owner (a player item taking its asset's probe): its
    // cancellation flag and time-out from now on.
    void rebind(std::shared_ptr<std::atomic<bool>> cancel, double timeout);
    // Inputs opened so far in this process (each open reads the start of the resource).
    static int64_t openCount();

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
    Input(std::string url, double timeout, std::shared_ptr<std::atomic<bool>> cancel);
    static int hookOpen(AVFormatContext* s, AVIOContext** pb, const char* url, int flags, AVDictionary** options);
    static int hookClose(AVFormatContext* s, AVIOContext* pb);
    static int interrupt(void* opaque);
    int openIo(const std::string& url, AVIOContext** pb, int flags, AVDictionary** options, bool top);
    void closeIo(AVIOContext* pb);
    AVIOContext* memoryIo(const char* bytes, size_t length, bool secret);
    void recordHookFailure(int64_t code, const std::string& description);
    int openSegment(const std::string& url, AVIOContext** pb, AVDictionary** options);
    int segmentAttempt(SegmentIo& s);
    // After a failed attempt: attempts again while retries are left; 0, or the failure (recorded).
    int segmentConnect(SegmentIo& s, int lastError);
    static int segmentRead(void* opaque, uint8_t* buf, int size);
    bool pauseBeforeRetry();
    bool stopped() const;  // cancelled, or a failure was recorded
    friend struct SegmentIo;

    std::string url_;
    std::atomic<double> timeout_;
    std::shared_ptr<std::atomic<bool>> cancel_;
    std::atomic<double> deadline_;
    std::atomic<bool> timedOut_{false};
    std::atomic<bool> hookFailed_{false};
    AVFormatContext* ctx_ = nullptr;
    AVIOContext* topPb_ = nullptr;
    int64_t origin_ = 0;
    std::string topPlaylist_;
    std::vector<SubtitleRendition> renditions_;
    int (*defaultOpen_)(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) = nullptr;
    mutable std::mutex mutex_;
    std::set<AVIOContext*> memoryPbs_;
    std::set<AVIOContext*> segmentPbs_;
    fnd::ErrorPtr hookError_;
};

// Decodes one video stream to NV12 video-range buffers. Interlaced pictures (or all, when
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

private:
    PixelBufferPtr convert(const AVFrame* frame);
    bool convertInBands(const AVFrame* f, uint8_t* y, int sy, uint8_t* uv, int suv);
    // The deinterlacer for pictures of this size and format (rebuilt when they or the force
    // change); false when it cannot be made.
    bool ensureFilter(const AVFrame* f);
    void freeFilter();
    AVCodecContext* codec_ = nullptr;
    AVFrame* frame_ = nullptr;
    AVFrame* decoded_ = nullptr;
    AVFilterGraph* graph_ = nullptr;
    AVFilterContext* source_ = nullptr;
    AVFilterContext* sink_ = nullptr;
    int graphWidth_ = 0, graphHeight_ = 0, graphFormat_ = -1;
    bool graphForced_ = false, graphFlushed_ = false;
    std::atomic<bool> force_{false};
    SwsContext* sws_ = nullptr;
    int swsWidth_ = 0, swsHeight_ = 0, swsFormat_ = -1, swsThreads_ = 0, swsMatrix_ = -1, swsFullRange_ = -1;
    std::shared_ptr<PixelBufferPool> pool_;
};

}  // namespace av::detail
