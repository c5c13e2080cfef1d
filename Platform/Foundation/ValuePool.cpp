#include "Platform/Foundation/ValuePool.h"

#include <bit>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <malloc.h>
#include <sys/mman.h>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

namespace fnd::detail {

static_assert(ValuePool::kChunkSize <= 65536, "offsets within a chunk are kept in 16 bits");

namespace {

// Per thread: the releases running (nested ones included), and the bytes of the chunks the outermost one has
// freed so far.
thread_local int tReleasing = 0;
thread_local size_t tFreedSinceTrim = 0;

// Full-size chunks freed and kept for the next documents: mapping and unmapping each one would cost more than
// reading it. At most kTrimAfter bytes are kept; after a release that freed that much (a large document let go
// of) only a few are.
class SpareChunks {
public:
    static constexpr size_t kMost = Release::kTrimAfter / ValuePool::kChunkSize;
    static constexpr size_t kAfterTrim = 16;

    void* take() noexcept
    {
        {
            std::lock_guard lock(mutex_);
            if (count_ > 0)
                return chunks_[--count_];
        }
        // Its pages are written at once: have them made in the one call rather than fault them in one by one.
        void* memory = mmap(nullptr, ValuePool::kChunkSize, PROT_READ | PROT_WRITE,
                            MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
        return memory == MAP_FAILED ? nullptr : memory;
    }

    void give(void* chunk) noexcept
    {
        {
            std::lock_guard lock(mutex_);
            if (count_ < kMost) {
                chunks_[count_++] = chunk;
                return;
            }
        }
        munmap(chunk, ValuePool::kChunkSize);
    }

    void keepOnly(size_t most) noexcept
    {
        void* unmapped[kMost];
        size_t n = 0;
        {
            std::lock_guard lock(mutex_);
            while (count_ > most)
                unmapped[n++] = chunks_[--count_];
        }
        for (size_t i = 0; i < n; ++i)
            munmap(unmapped[i], ValuePool::kChunkSize);
    }

private:
    std::mutex mutex_;
    void* chunks_[kMost];
    size_t count_ = 0;
};

SpareChunks& spareChunks()
{
    static SpareChunks* spare = new SpareChunks();  // kept to the end: chunks may be freed during exit
    return *spare;
}

// At the end of a release: trims when it let go of a large document (or of several smaller ones together).
void trimWhenMuchWasFreed() noexcept
{
    const size_t freed = tFreedSinceTrim;
    tFreedSinceTrim = 0;
    if (freed < Release::kTrimAfter)
        return;
    spareChunks().keepOnly(SpareChunks::kAfterTrim);
#ifdef __GLIBC__
    // Every arena, whichever thread's the chunks were taken on.
    malloc_trim(0);
#endif
}

}  // namespace

bool ValuePool::startChunk(size_t bytes)
{
    static_assert(sizeof(Chunk) <= kHeader && alignof(Value::Dictionary::value_type) <= 8 &&
                      alignof(Value::Array) <= 8 && alignof(Value) <= 8 && sizeof(Value::Array) % 8 == 0,
                  "the chunk layout assumed here");
    retire();
    size_t size = nextChunkSize_;
    while (size < kHeader + bytes)
        size *= 2;
    nextChunkSize_ = size < kChunkSize ? size * 2 : kChunkSize;
    const bool mapped = size == kChunkSize;
    void* memory = nullptr;
    if (mapped) {
        memory = spareChunks().take();
        if (!memory)
            return false;
    } else {
        memory = std::malloc(size);
        if (!memory)
            return false;
    }
    chunk_ = new (memory) Chunk{};
    chunk_->mapped = mapped;
    chunk_->size = size;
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
    if (chunk_->live.fetch_add(made_ - kBias, std::memory_order_acq_rel) + made_ - kBias == 0)
        freeChunk(chunk_);
    chunk_ = nullptr;
    next_ = end_ = nullptr;
    made_ = 0;
}

void ValuePool::setWords(Value::Array& vector, const VectorWords& words) noexcept
{
    static_assert(sizeof(Value::Array) == sizeof(VectorWords));
    std::memcpy(static_cast<void*>(&vector), &words, sizeof words);
}

bool ValuePool::vectorWordsKnown() noexcept
{
    static const bool known = [] {
        auto words = [](const Value::Array& v) {
            VectorWords w;
            std::memcpy(&w, static_cast<const void*>(&v), sizeof w);
            return w;
        };
        Value::Array probe;
        const VectorWords empty = words(probe);
        if (empty.begin || empty.end || empty.room)
            return false;
        try {
            probe.reserve(3);
            probe.emplace_back();
        } catch (...) {
            return false;
        }
        const VectorWords held = words(probe);
        if (held.begin != probe.data() || held.end != probe.data() + 1 || held.room != probe.data() + probe.capacity())
            return false;
        // Storage given by hand is read and changed through the vector as its own is.
        Value elements[2];
        elements[0] = Value(int64_t(7));
        Value::Array given;
        setWords(given, VectorWords{elements, elements + 1, elements + 2});
        const bool read = given.size() == 1 && given.capacity() == 2 && given[0].asInt() == 7;
        setWords(given, VectorWords{});
        return read;
    }();
    return known;
}

void ValuePool::freeChunk(Chunk* chunk) noexcept
{
    const bool mapped = chunk->mapped;
    chunk->~Chunk();
    if (mapped) {
        spareChunks().give(chunk);
        tFreedSinceTrim += kChunkSize;
    } else {
        std::free(chunk);
    }
    if (tReleasing == 0)
        trimWhenMuchWasFreed();
}

void ValuePool::releaseChunk(Chunk* chunk, int64_t count) noexcept
{
    if (chunk->live.fetch_sub(count, std::memory_order_acq_rel) == count)
        freeChunk(chunk);
}

Value::Array* ValuePool::moveOut(Value::Array* pooled)
{
    // The elements move; their texts and what else they hold stay in the pool, counted on their own.
    auto* own = new Value::Array(std::make_move_iterator(pooled->begin()), std::make_move_iterator(pooled->end()));
    // The storage was never the vector's to free, and what is left in it (moved from) holds nothing.
    setWords(*pooled, VectorWords{});
    std::destroy_at(pooled);
    release(pooled);
    return own;
}

void ValuePool::release(void* p) noexcept
{
    releaseChunk(reinterpret_cast<Chunk**>(p)[-1], 1);
}

void ValuePool::releaseText(const char* chars, uint16_t offset) noexcept
{
    releaseChunk(reinterpret_cast<Chunk*>(const_cast<char*>(chars) - offset), 1);
}

Release::Release() noexcept { ++tReleasing; }

Release::~Release()
{
    flush();
    if (--tReleasing == 0)
        trimWhenMuchWasFreed();
}

void Release::pooled(void* p) noexcept
{
    counted(reinterpret_cast<ValuePool::Chunk**>(p)[-1]);
}

void Release::counted(void* chunk, int64_t count) noexcept
{
    if (chunk != chunk_) {
        flush();
        chunk_ = chunk;
    }
    count_ += count;
}

void Release::flush() noexcept
{
    if (count_ == 0)
        return;
    ValuePool::releaseChunk(static_cast<ValuePool::Chunk*>(chunk_), count_);
    chunk_ = nullptr;
    count_ = 0;
}

void Release::key(Key& k) noexcept
{
    const uint8_t tag = uint8_t(k.bytes_[Key::kTag]);
    if (tag == Key::kPooled) {
        counted(const_cast<char*>(k.far().chars) - k.offset());
        k.bytes_[0] = 0;
        k.bytes_[Key::kTag] = 0;
    } else if (tag == Key::kHeap) {
        k.release();
    }
}

void Release::dictionary(Value::Dictionary& d) noexcept
{
    Value::Dictionary::Block* block = d.block_;
    if (!block)
        return;
    Value::Dictionary::value_type* items = block->items();
    for (size_t i = 0; i < block->size; ++i) {
        key(items[i].first);
        value(items[i].second);
        std::destroy_at(items + i);  // nothing left to let go of
    }
    block->size = 0;
    d.block_ = nullptr;
    if (block->pooled)
        pooled(block);
    else
        ::operator delete(block);
}

void Release::value(Value& v) noexcept
{
    if (v.pooled_) {
        // Nothing in it is held elsewhere: count off its allocations without visiting them.
        const char* start = nullptr;
        int64_t count = v.length_;
        switch (v.type_) {
        case Value::Type::String:
            start = v.u_.chars;
            count = 1;
            break;
        case Value::Type::Array: start = reinterpret_cast<const char*>(v.u_.a); break;
        case Value::Type::Dictionary: start = static_cast<const char*>(v.u_.dict); break;
        default: break;
        }
        if (start)
            counted(const_cast<char*>(start) - v.offset_, count);
        v.type_ = Value::Type::Null;
        v.pooled_ = false;
        v.length_ = v.offset_ = 0;
        v.u_.i = 0;
        return;
    }
    switch (v.type_) {
    case Value::Type::Array:
        for (Value& e : *v.u_.a)
            value(e);
        break;
    case Value::Type::Dictionary: dictionary(v.dict()); break;
    default: break;
    }
    v.release();
}

[[gnu::always_inline]] inline void ValuePool::name(Key& k, const KeyWords& name)
{
    if (!name.isLong()) [[likely]] {
        std::memcpy(k.bytes_, &name.low, 8);
        std::memcpy(k.bytes_ + 8, &name.high, 8);
        return;
    }
    const std::string_view text = name.view();
    uint16_t offset = 0;
    if (const char* room = this->text(text, offset)) {
        k.setFar(room, uint32_t(text.size()), Key::kPooled, offset);
        return;
    }
    ++foreign_;
    k = Key(text);
}

// Whether a container whose room was just taken (its own allocation, after its contents) lies whole in the
// current chunk with everything in it, and then the allocations they take there; else 0. None of its contents
// went to ordinary memory or was let go of since it began (the count of such events is where it was), and they
// all lie in the chunk where it began: the one the container's room is in, unless that room started a new chunk
// and the contents took nothing of the pool.
[[gnu::always_inline]] inline size_t ValuePool::sealedSince(const Mark& since, bool contentsTookNothing) const noexcept
{
    if (foreign_ != since.foreign)
        return 0;
    size_t allocations;
    if (chunk_ == since.chunk)
        allocations = size_t(made_ - int64_t(since.made));
    else if (contentsTookNothing)
        allocations = size_t(made_);  // the room began this chunk
    else
        return 0;
    return allocations <= UINT16_MAX ? allocations : 0;
}

void ValuePool::array(Value* elements, size_t count, const Mark& since, Value& into)
{
    using Array = Value::Array;
    const bool tookNothing = chunk_ == since.chunk && made_ == int64_t(since.made);
    void* room = nullptr;
    if (count <= (kChunkSize - kHeader) / sizeof(Value) && vectorWordsKnown_)
        room = allocate(sizeof(Array) + count * sizeof(Value));
    const size_t allocations = room ? sealedSince(since, tookNothing) : 0;
    if (allocations == 0) [[unlikely]] {
        arrayElsewhere(elements, count, room, into);
        return;
    }
    auto* const vector = new (room) Array();
    Value* const storage = reinterpret_cast<Value*>(static_cast<char*>(room) + sizeof(Array));
    // Each element is moved as its two words, and what is left behind is a null value (its tag byte says so).
    for (size_t i = 0; i < count; ++i) {
        std::memcpy(static_cast<void*>(storage + i), static_cast<const void*>(elements + i), sizeof(Value));
        elements[i].type_ = Value::Type::Null;
    }
    setWords(*vector, VectorWords{storage, storage + count, storage + count});
    into.type_ = Value::Type::Array;
    into.u_.a = vector;
    into.unsigned_ = false;
    into.pooled_ = true;
    into.length_ = uint16_t(allocations);
    into.offset_ = uint16_t(reinterpret_cast<char*>(vector) - reinterpret_cast<char*>(chunk_));
}

void ValuePool::arrayElsewhere(Value* elements, size_t count, void* room, Value& into)
{
    // Only a vector marked as lying whole in the pool lives there (its storage is not its own to free): this one
    // is made in ordinary memory, and so are the containers around it.
    if (room)
        release(room);
    ++foreign_;
    Value::Array ordinary(std::make_move_iterator(elements), std::make_move_iterator(elements + count));
    into = Value(std::move(ordinary));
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

static_assert(sizeof(Value) == 16 && std::is_nothrow_default_constructible_v<Key>,
              "a value is moved as two words into a member made empty");

template <class Order>
void ValuePool::object(const KeyWords* names, Value* values, const Order* order, size_t count, bool repeated,
                       const Mark& since, Value& into)
{
    using Dictionary = Value::Dictionary;
    using Member = Dictionary::value_type;
    const bool tookNothing = chunk_ == since.chunk && made_ == int64_t(since.made);
    // The member block is taken here and written member by member; the dictionary is made around it at the end.
    void* room = nullptr;
    if (count != 0 && count < (kChunkSize - kHeader) / sizeof(Member))
        room = allocate(sizeof(Dictionary::Block) + count * sizeof(Member));
    if (!room) [[unlikely]] {
        objectElsewhere(names, values, order, count, repeated, into);
        return;
    }
    auto* const block = static_cast<Dictionary::Block*>(room);
    block->size = 0;
    block->capacity = count;
    block->pooled = 1;
    Member* const items = block->items();
    size_t made = 0;
    // A member with a long name, or one in a repeated run (repeated tells there are any).
    auto add = [&](size_t k) {
        Value& value = values[k];
        // The value is moved as its two words, and what is left behind is a null value (its tag byte says so):
        // a member-wise move reads and writes each field on its own.
        Member* const member = new (items + made) Member();
        std::memcpy(static_cast<void*>(&member->second), &value, sizeof(Value));
        value.type_ = Value::Type::Null;
        try {
            name(member->first, names[k]);  // in place: the member is written once
        } catch (...) {
            // Only a long name taking ordinary memory throws: the members made so far go with the block.
            block->size = made + 1;
            Dictionary owner;
            owner.block_ = block;
            throw;
        }
        ++made;
    };
    if (!repeated) [[likely]] {
        static_assert(sizeof(Member) == 2 * sizeof(Value) && offsetof(Member, second) == sizeof(Key) &&
                      sizeof(KeyWords) == sizeof(Key));
        for (size_t i = 0; i < count; ++i) {
            const size_t k = order[i];
            const KeyWords& name = names[k];
            if (name.isLong()) [[unlikely]] {
                add(k);
                continue;
            }
            // A short name's key and the value are written as their four words, and the value left behind is
            // null (its tag byte says so).
            char* const member = reinterpret_cast<char*>(items + made);
            std::memcpy(member, &name, sizeof name);
            std::memcpy(member + sizeof(Key), static_cast<const void*>(values + k), sizeof(Value));
            values[k].type_ = Value::Type::Null;
            ++made;
        }
    } else {
        // The values of a repeated name but the last are let go of here: what the object took is no longer what
        // was made while it was read, and it is let go of member by member (and so are the containers around it).
        ++foreign_;
        for (size_t i = 0; i < count; ++i) {
            const size_t k = order[i];
            if (made > 0 && names[order[i - 1]] == names[k]) {
                items[made - 1].second = std::move(values[k]);  // the later value wins, the earlier goes
                continue;
            }
            add(k);
        }
    }
    block->size = made;
    // Long names written after the block may have started another chunk: then it does not lie whole in one.
    const size_t allocations = sealedSince(since, tookNothing);
    const bool sealed = allocations != 0 && reinterpret_cast<Chunk**>(block)[-1] == chunk_;
    new (&into.u_) Dictionary();
    into.dict().block_ = block;
    into.type_ = Value::Type::Dictionary;
    into.unsigned_ = false;
    into.pooled_ = sealed;
    into.length_ = sealed ? uint16_t(allocations) : 0;
    into.offset_ = sealed ? uint16_t(reinterpret_cast<const char*>(block) - reinterpret_cast<const char*>(chunk_)) : 0;
}

template <class Order>
void ValuePool::objectElsewhere(const KeyWords* names, Value* values, const Order* order, size_t count,
                                bool repeated, Value& into)
{
    using Dictionary = Value::Dictionary;
    // Never marked as lying whole in the pool: an empty one holds nothing, a larger one holds ordinary memory,
    // and so then do the containers around it.
    if (count != 0)
        ++foreign_;
    Dictionary d = dictionary(count);
    Dictionary::Block* const block = d.block_;
    size_t made = 0;
    // The block's size is written once at the end; only a name taking ordinary memory may throw, and the block
    // then holds the members made so far, that one included.
    auto add = [&](size_t k) __attribute__((always_inline)) {
        Value& value = values[k];
        // The value is moved as its two words, and what is left behind is a null value (its tag byte says so):
        // a member-wise move reads and writes each field on its own.
        auto* member = new (block->items() + made) Dictionary::value_type();
        std::memcpy(static_cast<void*>(&member->second), &value, sizeof(Value));
        value.type_ = Value::Type::Null;
        try {
            name(member->first, names[k]);  // in place: the member is written once
        } catch (...) {
            block->size = made + 1;
            throw;
        }
        ++made;
    };
    for (size_t i = 0; i < count; ++i) {
        const size_t k = order[i];
        if (repeated && made > 0 && names[order[i - 1]] == names[k]) {
            block->items()[made - 1].second = std::move(values[k]);  // the later value wins, the earlier goes
            continue;
        }
        add(k);
    }
    if (block)
        block->size = made;
    new (&into.u_) Dictionary(std::move(d));
    into.type_ = Value::Type::Dictionary;
    into.unsigned_ = false;
    into.pooled_ = false;
    into.length_ = 0;
    into.offset_ = 0;
}

template void ValuePool::object(const KeyWords*, Value*, const uint8_t*, size_t, bool, const Mark&, Value&);
template void ValuePool::object(const KeyWords*, Value*, const uint32_t*, size_t, bool, const Mark&, Value&);

}  // namespace fnd::detail
