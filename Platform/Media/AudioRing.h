#pragma once
// A single-producer single-consumer ring of interleaved 16-bit frames, the only thing the sound
// device's callback and the engine share for the samples. Frames are counted from the start with
// 64-bit indices that never wrap: [read, write) waits to be played.
//
// Threads: write()/writeSilence() on the producer's side, one thread at a time (the owner
// serialises them, e.g. under its own mutex); readable()/peek()/consume() on the consumer's side,
// one thread at a time. Neither side ever blocks or allocates. Everything else (adopt(),
// rewind(), truncate(), setRead()) moves the read position and is for the producer alone while the consumer
// is known to stand still (see AudioStream's hold).

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>

namespace av {

class AudioRing {
public:
    explicit AudioRing(size_t channels) : channels_(channels) {}

    size_t channels() const { return channels_; }
    size_t capacity() const { return capacity_; }
    uint64_t readIndex() const { return read_.load(std::memory_order_acquire); }
    uint64_t writeIndex() const { return write_.load(std::memory_order_acquire); }
    size_t queued() const { return size_t(writeIndex() - readIndex()); }
    size_t freeFrames() const { return capacity_ - queued(); }

    // --- producer ---------------------------------------------------------------------------
    // Appends `frames` frames (null: silence); what does not fit is not written. Returns the
    // frames written.
    size_t write(const int16_t* samples, size_t frames)
    {
        frames = std::min(frames, freeFrames());
        const uint64_t w = write_.load(std::memory_order_relaxed);
        forEachRun(w, frames, [&](int16_t* to, size_t done, size_t n) {
            if (samples) std::memcpy(to, samples + done * channels_, n * channels_ * sizeof(int16_t));
            else std::memset(to, 0, n * channels_ * sizeof(int16_t));
        });
        write_.store(w + frames, std::memory_order_release);
        return frames;
    }

    // Room for `frames` frames, made by the producer (allocating) before it adopts it.
    static std::unique_ptr<int16_t[]> storage(size_t frames, size_t channels)
    {
        return std::make_unique<int16_t[]>(frames * channels);
    }
    // Producer with the consumer standing still: takes `storage` of `frames` frames (more than
    // capacity()) for the ring, with the queued frames and as many played ones before them as fit
    // (a pause gives back what the device had not played yet).
    void adopt(std::unique_ptr<int16_t[]> storage, size_t frames)
    {
        if (frames <= capacity_ || !storage) return;
        const uint64_t w = writeIndex();
        const uint64_t from = w - std::min<uint64_t>(w, std::min<uint64_t>(capacity_, frames));
        for (uint64_t i = from; i < w; ++i)
            std::memcpy(storage.get() + size_t(i % frames) * channels_, data_.get() + size_t(i % capacity_) * channels_,
                        channels_ * sizeof(int16_t));
        data_ = std::move(storage);
        capacity_ = frames;
    }
    // Producer with the consumer standing still: keeps only the first `frames` queued frames,
    // handing them to `edit(samples, frames, first)` (in at most two runs) first.
    template <class Edit>
    void truncate(size_t frames, Edit&& edit)
    {
        const uint64_t r = readIndex();
        frames = std::min(frames, queued());
        forEachRun(r, frames, [&](int16_t* at, size_t done, size_t n) { edit(at, n, done); });
        write_.store(r + frames, std::memory_order_release);
    }
    // Producer with the consumer standing still: the read position goes back by `frames` (the
    // frames played last, still in the ring when at most capacity() frames are then queued).
    // With `silence`, the frames are made silent.
    void rewind(size_t frames, bool silence)
    {
        if (frames == 0 || capacity_ == 0) return;
        const uint64_t r = readIndex();
        for (size_t k = 1; silence && k <= frames; ++k)
            std::memset(data_.get() + size_t((r - k) % capacity_) * channels_, 0, channels_ * sizeof(int16_t));
        read_.store(r - frames, std::memory_order_release);
    }
    // Producer with the consumer standing still: the read position moves to `index` (at most the
    // write position).
    void setRead(uint64_t index) { read_.store(std::min(index, writeIndex()), std::memory_order_release); }

    // --- consumer ---------------------------------------------------------------------------
    size_t readable() const { return size_t(write_.load(std::memory_order_acquire) - read_.load(std::memory_order_relaxed)); }
    // Calls `use(samples, frames)` on up to `frames` queued frames (in at most two runs) and
    // marks them played.
    template <class Use>
    size_t consume(size_t frames, Use&& use)
    {
        frames = std::min(frames, readable());
        const uint64_t r = read_.load(std::memory_order_relaxed);
        forEachRun(r, frames, [&](int16_t* at, size_t, size_t n) { use(static_cast<const int16_t*>(at), n); });
        read_.store(r + frames, std::memory_order_release);
        return frames;
    }

private:
    // The `frames` frames from the running position `from` lie in at most two runs (the second from
    // the start of the storage): `f(run, framesBefore, runFrames)` for each, in order.
    template <class F>
    void forEachRun(uint64_t from, size_t frames, F&& f) const
    {
        size_t done = 0;
        while (done < frames) {
            const size_t at = size_t((from + done) % capacity_);
            const size_t n = std::min(frames - done, capacity_ - at);
            f(data_.get() + at * channels_, done, n);
            done += n;
        }
    }

    const size_t channels_;
    size_t capacity_ = 0;
    std::unique_ptr<int16_t[]> data_;
    std::atomic<uint64_t> read_{0}, write_{0};
};

}  // namespace av
