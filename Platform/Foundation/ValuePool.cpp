#include "Platform/Foundation/ValuePool.h"

#include <cstdlib>
#include <new>
#include <string>
#include <tuple>
#include <utility>

namespace fnd::detail {

static_assert(sizeof(std::atomic<int64_t>) <= 64 && alignof(std::string) <= 8, "the chunk layout assumed below");

bool ValuePool::startChunk(size_t bytes)
{
    retire();
    size_t size = nextChunkSize_;
    while (size < kHeader + bytes)
        size *= 2;
    nextChunkSize_ = size < kChunkSize ? size * 2 : kChunkSize;
    void* memory = std::malloc(size);
    if (!memory)
        return false;
    chunk_ = new (memory) Chunk{};
    chunk_->live.store(kBias, std::memory_order_relaxed);
    next_ = static_cast<char*>(memory) + kHeader;
    end_ = static_cast<char*>(memory) + size;
    made_ = 0;
    return true;
}

void ValuePool::retire() noexcept
{
    if (!chunk_)
        return;
    // Hand over the real count: what was made, less what has already gone.
    if (chunk_->live.fetch_add(made_ - kBias, std::memory_order_acq_rel) + made_ - kBias == 0) {
        chunk_->~Chunk();
        std::free(chunk_);
    }
    chunk_ = nullptr;
    next_ = end_ = nullptr;
    made_ = 0;
}

void ValuePool::release(void* p) noexcept
{
    Chunk* chunk = reinterpret_cast<Chunk**>(p)[-1];
    if (chunk->live.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        chunk->~Chunk();
        std::free(chunk);
    }
}

Value ValuePool::string(std::string_view text)
{
    void* room = allocate(sizeof(std::string));
    if (!room)
        return Value(text);
    Value v;
    try {
        v.u_.s = new (room) std::string(text);
    } catch (...) {
        release(room);
        throw;
    }
    v.type_ = Value::Type::String;
    v.pooled_ = true;
    return v;
}

Value::Dictionary ValuePool::dictionary(size_t capacity)
{
    using Dictionary = Value::Dictionary;
    Dictionary d;
    if (capacity == 0)
        return d;
    if (capacity < (kChunkSize - kHeader) / sizeof(Dictionary::value_type)) {
        if (void* room = allocate(sizeof(Dictionary::Block) + capacity * sizeof(Dictionary::value_type))) {
            auto* block = static_cast<Dictionary::Block*>(room);
            block->size = 0;
            block->capacity = capacity;
            block->pooled = 1;
            d.block_ = block;
            return d;
        }
    }
    d.reserve(capacity);
    return d;
}

Value::Dictionary ValuePool::dictionary(const std::string_view* names, Value* values, const uint32_t* order,
                                       size_t count)
{
    using Dictionary = Value::Dictionary;
    Dictionary d = dictionary(count);
    if (count == 0)
        return d;
    Dictionary::value_type* out = d.block_->items();
    size_t made = 0;
    for (size_t i = 0; i < count; ++i) {
        const uint32_t k = order[i];
        if (made > 0 && names[order[i - 1]] == names[k]) {
            out[made - 1].second = std::move(values[k]);  // a repeated name: the later value wins
            continue;
        }
        new (out + made) Dictionary::value_type(std::piecewise_construct, std::forward_as_tuple(names[k]),
                                                std::forward_as_tuple(std::move(values[k])));
        d.block_->size = ++made;
    }
    return d;
}

}  // namespace fnd::detail
