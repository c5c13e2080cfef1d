#pragma once

#include "Platform/Foundation/Error.h"
#include "Platform/Media/MediaInput.h"

#include <algorithm>
#include <cstdint>

namespace av {
namespace detail {

// The item's input as packets: read one at a time in the file's order, and sought. It tells how
// far the packets read so far reach, and maps their time stamps to item time.
//
// Threads: the engine's thread alone, never holding the engine's mutex (reading and seeking wait
// on the network; the item's invalidation cancels them through the input).
class Demuxer {
public:
    explicit Demuxer(Input& input) : input_(input), ctx_(input.ctx()), origin_(input.origin()) {}

    AVFormatContext* ctx() const { return ctx_; }
    double seconds(int64_t pts, AVRational tb) const
    {
        return double(av_rescale_q(pts, tb, AVRational{1, AV_TIME_BASE}) - origin_) / AV_TIME_BASE;
    }
    // The end of the furthest packet read, of any stream (-1: none yet).
    double readEnd() const { return readEnd_; }

    enum class Read { Packet, End, Failed };
    // The next packet into `pkt`; Failed with `failure` set when the input failed, timed out or
    // ended early.
    Read read(AVPacket* pkt, fnd::ErrorPtr& failure);
    // Key-frame seeks (`nearest`) take the nearest key frame; the others start at a key frame at
    // or before the target, to decode on to it. False with `failure` set when the stream's own
    // hook failed.
    bool seek(double target, bool nearest, fnd::ErrorPtr& failure);

private:
    Input& input_;
    AVFormatContext* const ctx_;
    const int64_t origin_;
    double readEnd_ = -1;
};

}  // namespace detail
}  // namespace av
