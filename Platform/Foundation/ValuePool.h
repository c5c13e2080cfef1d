// Memory for the texts and dictionaries of one parsed document, taken in large chunks instead of one allocation
// each. Only readers that build many values at once use it (Json.cpp); Value.cpp lets go of what it made.
//
// A chunk counts the values living in it and is freed when the last of them goes, on whatever thread that
// happens; a value that outlives the rest of its document keeps only its own chunk. A copy of such a value is an
// ordinary one, and a dictionary that grows moves to ordinary memory.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "Platform/Foundation/Value.h"

namespace fnd::detail {

class ValuePool {
public:
    // Below the size the C library maps afresh for every request: chunks come from the heap and reuse its pages.
    // A small answer takes a small first chunk; each further chunk is twice the last, up to kChunkSize.
    static constexpr size_t kChunkSize = size_t(1) << 16;
    static constexpr size_t kFirstChunkSize = size_t(1) << 10;

    ValuePool() = default;
    ValuePool(const ValuePool&) = delete;
    ValuePool& operator=(const ValuePool&) = delete;
    ~ValuePool() { retire(); }

    // Room for bytes (8-byte aligned) in the current chunk, or nullptr when that would not fit in any chunk:
    // the caller then takes ordinary memory. Each allocation is preceded by its chunk's address.
    void* allocate(size_t bytes)
    {
        bytes = ((bytes + 7) & ~size_t(7)) + sizeof(Chunk*);
        if (bytes > size_t(end_ - next_)) {
            if (bytes > kChunkSize - kHeader)
                return nullptr;
            if (!startChunk(bytes))
                return nullptr;
        }
        *reinterpret_cast<Chunk**>(next_) = chunk_;
        void* p = next_ + sizeof(Chunk*);
        next_ += bytes;
        ++made_;
        return p;
    }

    // Lets go of one allocation made by allocate(), from any thread.
    static void release(void* p) noexcept;

    // A text value, and an empty dictionary with room for exactly capacity members, in the pool's memory where
    // they fit (else in ordinary memory).
    Value string(std::string_view text);
    Value::Dictionary dictionary(size_t capacity);
    // A dictionary of count members, names[order[i]] with values[order[i]], where order lists the members by name
    // (equal names in the order given: the last of them is kept). The values are moved from.
    Value::Dictionary dictionary(const std::string_view* names, Value* values, const uint32_t* order, size_t count);

private:
    struct Chunk {
        std::atomic<int64_t> live;
    };
    static constexpr size_t kHeader = 64;
    // While a chunk is being filled its count carries this bias, so that values released before the pool hands
    // over the real count (a repeated member name, a failed parse) never bring it to zero.
    static constexpr int64_t kBias = int64_t(1) << 48;

    bool startChunk(size_t bytes);
    void retire() noexcept;

    Chunk* chunk_ = nullptr;
    char* next_ = nullptr;
    char* end_ = nullptr;
    int64_t made_ = 0;
    size_t nextChunkSize_ = kFirstChunkSize;
};

}  // namespace fnd::detail
