#pragma once
// Packets of one stream read ahead of their decoding, bounded by their bytes and by the time they
// span (never by what they decode to). It owns its packets.
//
// Threads: no lock of its own; its owner guards it (the item's engine: under its one mutex, the
// engine's thread pushing and a stream's decoding thread popping).

#include <cstddef>
#include <deque>

struct AVPacket;

namespace av {

class PacketQueue {
public:
    PacketQueue(size_t maxBytes, double maxSeconds) : maxBytes_(maxBytes), maxSeconds_(maxSeconds) {}
    ~PacketQueue() { clear(); }
    PacketQueue(const PacketQueue&) = delete;
    PacketQueue& operator=(const PacketQueue&) = delete;

    // Takes the packet's data (the packet is left blank) with its item time; false when there was
    // no memory for it.
    bool push(AVPacket* packet, double time);
    // The oldest packet (the caller frees it), or nullptr.
    AVPacket* pop();
    void clear();

    bool empty() const { return packets_.empty(); }
    size_t size() const { return packets_.size(); }
    size_t bytes() const { return bytes_; }
    // From the first packet's time to the last one's.
    double span() const { return packets_.size() < 2 ? 0 : packets_.back().time - packets_.front().time; }
    // At a bound: no more should be read for it.
    bool full() const { return bytes_ >= maxBytes_ || span() >= maxSeconds_; }

private:
    struct Entry {
        AVPacket* packet;
        double time;
    };
    const size_t maxBytes_;
    const double maxSeconds_;
    std::deque<Entry> packets_;
    size_t bytes_ = 0;
};

}  // namespace av
