#pragma once
// The converted pictures of an item waiting to be shown, oldest first. Few, whatever their size
// and rate: at most kMaxPictures, together at most kMaxBytes (a 4K picture holds 12 MB, so a
// queue of them is shorter) and spanning at most kMaxSeconds, but always room for one, so that
// any picture can be shown. Each waiting picture keeps one of the decoder's pictures out of its
// pool (3 MB at 1080p), and the decoder's own threads already hold a few decoded ahead, so four
// (over 130 ms at 30 pictures a second) cover a late turn of the engine's thread.
//
// Threads: no lock of its own. Its owner (the item's engine) calls every method under the
// engine's one mutex: the engine's thread pushes and drops what is due, the outputs take
// pictures and the item's seeks clear it, each under that mutex.

#include "Platform/Media/PixelBuffer.h"

#include <cstddef>
#include <deque>

namespace av {

class PictureQueue {
public:
    static constexpr size_t kMaxPictures = 4;
    static constexpr size_t kMaxBytes = 40u * 1024 * 1024;
    static constexpr double kMaxSeconds = 2.0;

    struct Picture {
        double time;
        PixelBufferPtr buffer;
        size_t bytes;
    };

    void push(double time, PixelBufferPtr buffer)
    {
        const size_t bytes = buffer ? PixelBufferPool::bytesFor(buffer->width(), buffer->height()) : 0;
        bytes_ += bytes;
        pictures_.push_back({time, std::move(buffer), bytes});
    }
    void popFront()
    {
        bytes_ -= pictures_.front().bytes;
        pictures_.pop_front();
    }
    void clear()
    {
        pictures_.clear();
        bytes_ = 0;
    }
    // Drops the pictures a later one due by `now` replaces; returns how many went.
    size_t dropDue(double now)
    {
        size_t dropped = 0;
        while (pictures_.size() >= 2 && pictures_[1].time <= now) {
            popFront();
            ++dropped;
        }
        return dropped;
    }

    bool empty() const { return pictures_.empty(); }
    size_t size() const { return pictures_.size(); }
    size_t bytes() const { return bytes_; }
    const Picture& front() const { return pictures_.front(); }
    // No room for another picture like the newest one.
    bool full() const
    {
        if (pictures_.empty()) return false;
        return pictures_.size() >= kMaxPictures || bytes_ + pictures_.back().bytes > kMaxBytes ||
               pictures_.back().time - pictures_.front().time >= kMaxSeconds;
    }

private:
    std::deque<Picture> pictures_;
    size_t bytes_ = 0;
};

}  // namespace av
