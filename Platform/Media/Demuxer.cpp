/*
 * Reads packets from an opened input and seeks in it, separating a clean end from a failure.
 * Reading and seeking both arm the input first, and delivered packets advance the furthest end
 * time.
 */
#include "Platform/Media/Demuxer.h"

#include <climits>

namespace av {
namespace detail {

Demuxer::Read Demuxer::read(AVPacket* pkt, fnd::ErrorPtr& failure)
{
    input_.arm();
    int r = av_read_frame(ctx_, pkt);
    // Checked before the result, so a packet read despite a hook failure or time-out is released,
    // not delivered.
    if (input_.hasHookFailure() || input_.hasTimedOut()) {
        failure = input_.failure(r, kMediaErrorCannotOpen, "Reading failed");
        av_packet_unref(pkt);
        return Read::Failed;
    }
    if (r == AVERROR_EOF || (r < 0 && ctx_->pb && avio_feof(ctx_->pb) && r != AVERROR_EXIT)) {
        if (r != AVERROR_EOF && r < 0) {
            failure = input_.failure(r, kMediaErrorTruncated, "The media ends early");
            return Read::Failed;
        }
        return Read::End;
    }
    if (r < 0) {
        failure = input_.failure(r, kMediaErrorDecodeFailed, "Reading failed");
        return Read::Failed;
    }
    if (pkt->pts != AV_NOPTS_VALUE && unsigned(pkt->stream_index) < ctx_->nb_streams) {
        AVRational tb = ctx_->streams[pkt->stream_index]->time_base;
        // With time base 1/1000, origin 0, pts 5000 and duration 40, the packet ends at 5.04
        // seconds.
        readEnd_ = std::max(readEnd_, seconds(pkt->pts, tb) + (pkt->duration > 0 ? av_q2d(tb) * double(pkt->duration) : 0));
    }
    return Read::Packet;
}

bool Demuxer::seek(double target, bool nearest, fnd::ErrorPtr& failure)
{
    const int64_t ts = origin_ + int64_t(target * AV_TIME_BASE);
    const int64_t minTs = INT64_MIN;
    // Capping the range at the target rules out a key frame after it.
    const int64_t maxTs = nearest ? INT64_MAX : ts;
    input_.arm();
    int r = avformat_seek_file(ctx_, -1, minTs, ts, maxTs, 0);
    if (r < 0) r = avformat_seek_file(ctx_, -1, INT64_MIN, ts, INT64_MAX, 0);
    if (r < 0 && input_.hasHookFailure()) {
        failure = input_.failure(r, kMediaErrorCannotOpen, "Seeking failed");
        return false;
    }
    return true;
}

}  // namespace detail
}  // namespace av
