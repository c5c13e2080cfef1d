/*
 * Moves packet references in and out in arrival order, keeping the byte total that full() tests;
 * push() itself refuses nothing for being full.
 */
#include "Platform/Media/PacketQueue.h"

#include <algorithm>

extern "C" {
#include <libavcodec/packet.h>
}

namespace av {

bool PacketQueue::push(AVPacket* packet, double time)
{
    AVPacket* kept = av_packet_alloc();
    // Nothing has moved yet, so the caller still holds its packet intact.
    if (!kept) return false;
    av_packet_move_ref(kept, packet);
    bytes_ += size_t(std::max(0, kept->size));
    packets_.push_back({kept, time});
    return true;
}

AVPacket* PacketQueue::pop()
{
    if (packets_.empty()) return nullptr;
    AVPacket* packet = packets_.front().packet;
    packets_.pop_front();
    // Subtracts the clamped size push() added; the min keeps the unsigned total from wrapping.
    bytes_ -= std::min(bytes_, size_t(std::max(0, packet->size)));
    return packet;
}

void PacketQueue::clear()
{
    for (auto& e : packets_) av_packet_free(&e.packet);
    packets_.clear();
    bytes_ = 0;
}

}  // namespace av
