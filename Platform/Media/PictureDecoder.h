#pragma once

#include "Platform/Media/PlayerEngine.h"

#include <functional>
#include <memory>
#include <mutex>

namespace av {
namespace detail {

// The pictures of the item: the video stream's decoder, from its packets to the engine's picture
// queue. A picture before an accurate seek's target, or whose time passed long ago while playing,
// is dropped unconverted; every picture's time is noted for the steps.
//
// Threads: the engine's thread alone makes it and calls every method: send() and flush() without
// the engine's mutex, drain() with it held (through the lock it is given, let go of around the
// decoding and the conversion, so that the outputs take pictures meanwhile). It never waits for
// room in the picture queue: drain() returns, and the engine reads on meanwhile.
class PictureDecoder {
public:
    using Seconds = std::function<double(int64_t, AVRational)>;
    PictureDecoder(Engine& engine, AVFormatContext* ctx, int stream, std::unique_ptr<VideoDecoder> decoder, Seconds seconds)
        : e_(engine), ctx_(ctx), stream_(stream), decoder_(std::move(decoder)), seconds_(std::move(seconds))
    {
    }
    bool isOpen() const { return decoder_ != nullptr; }
    // 0 or an AVERROR; nullptr drains.
    int send(const AVPacket* packet) { return decoder_->send(packet); }
    void flush()
    {
        if (decoder_) decoder_->flush();
    }
    // Takes the pictures the decoder has while the picture queue has room: the status that ended
    // it (AVERROR(EAGAIN): it wants a packet; AVERROR_EOF: it gave its last picture; 0: the queue
    // is full, or a stop or a seek was asked for).
    int drain(std::unique_lock<std::mutex>& lock);

private:
    Engine& e_;
    AVFormatContext* const ctx_;
    const int stream_;
    std::unique_ptr<VideoDecoder> decoder_;
    const Seconds seconds_;
};

}  // namespace detail
}  // namespace av
