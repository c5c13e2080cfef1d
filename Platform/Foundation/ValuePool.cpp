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

// Called for every member and element a reader makes: inlined.
[[gnu::always_inline]] inline size_t ValuePool::sealedCount(const Value& v, const Chunk* chunk) noexcept
{
    const Value::Type type = v.type_;
    if (!v.pooled_)
        return type < Value::Type::String || type == Value::Type::Date ? 0 : kElsewhere;  // held in place, or not
    // A pooled text, vector or member block: the storage holds its address whatever the type.
    uintptr_t held;
    static_assert(sizeof(v.u_) == sizeof held);
    std::memcpy(&held, &v.u_, sizeof held);
    if (held - v.offset_ != reinterpret_cast<uintptr_t>(chunk))
        return kElsewhere;
    return type == Value::Type::String ? 1 : v.length_;
}

[[gnu::always_inline]] inline size_t ValuePool::name(Key& k, const KeyWords& name)
{
    if (!name.isLong()) [[likely]] {
        std::memcpy(k.bytes_, &name.low, 8);
        std::memcpy(k.bytes_ + 8, &name.high, 8);
        return 0;
    }
    const std::string_view text = name.view();
    uint16_t offset = 0;
    if (const char* room = this->text(text, offset)) {
        k.setFar(room, uint32_t(text.size()), Key::kPooled, offset);
        return 1;
    }
    k = Key(text);
    return kElsewhere;
}

void ValuePool::array(Value* elements, size_t count, Value& into)
{
    using Array = Value::Array;
    // The elements are counted first: only an array lying whole in one chunk is made there.
    Chunk* const chunk = chunk_;
    size_t allocations = 1;  // the vector with its storage
    for (size_t i = 0; i < count && allocations <= UINT16_MAX; ++i) {
        const size_t taken = sealedCount(elements[i], chunk);
        allocations = taken == kElsewhere ? kElsewhere : allocations + taken;
    }
    void* room = nullptr;
    if (allocations <= UINT16_MAX && count <= (kChunkSize - kHeader) / sizeof(Value) && vectorWordsKnown())
        room = allocate(sizeof(Array) + count * sizeof(Value));
    // An array whose elements lie in the chunk before the one its room took (or anywhere else) is made in
    // ordinary memory: the pool's memory could not be let go of without visiting it.
    if (room && chunk_ != chunk && allocations != 1) [[unlikely]] {
        release(room);
        room = nullptr;
    }
    if (!room) {
        Array ordinary(std::make_move_iterator(elements), std::make_move_iterator(elements + count));
        into = Value(std::move(ordinary));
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
                       Value& into)
{
    using Dictionary = Value::Dictionary;
    using Member = Dictionary::value_type;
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
    // The allocations the members take in the block's chunk are counted as they are written, so that the object
    // is not walked again to tell whether it lies whole in that chunk. A name taking a new chunk leaves it not.
    Chunk* const chunk = chunk_;
    Member* const items = block->items();
    bool elsewhere = false;
    size_t allocations = 1;  // the block
    size_t made = 0;
    // A member with a long name, or one in a repeated run (repeated tells there are any).
    auto add = [&](size_t k) {
        Value& value = values[k];
        const size_t taken = sealedCount(value, chunk);
        elsewhere |= taken == kElsewhere;
        // The value is moved as its two words, and what is left behind is a null value (its tag byte says so):
        // a member-wise move reads and writes each field on its own.
        Member* const member = new (items + made) Member();
        std::memcpy(static_cast<void*>(&member->second), &value, sizeof(Value));
        value.type_ = Value::Type::Null;
        size_t named;
        try {
            named = name(member->first, names[k]);  // in place: the member is written once
        } catch (...) {
            // Only a long name taking ordinary memory throws: the members made so far go with the block.
            block->size = made + 1;
            Dictionary owner;
            owner.block_ = block;
            throw;
        }
        ++made;
        elsewhere |= named == kElsewhere;
        allocations += taken + named;
        return taken;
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
            Value& value = values[k];
            const size_t taken = sealedCount(value, chunk);
            elsewhere |= taken == kElsewhere;
            char* const member = reinterpret_cast<char*>(items + made);
            std::memcpy(member, &name, sizeof name);
            std::memcpy(member + sizeof(Key), static_cast<const void*>(&value), sizeof(Value));
            value.type_ = Value::Type::Null;
            ++made;
            allocations += taken;
        }
    } else {
        size_t last = 0;  // what the value written last takes
        for (size_t i = 0; i < count; ++i) {
            const size_t k = order[i];
            if (made > 0 && names[order[i - 1]] == names[k]) {
                // A repeated name: the later value wins, the earlier goes.
                Value& value = values[k];
                const size_t taken = sealedCount(value, chunk);
                elsewhere |= taken == kElsewhere;
                items[made - 1].second = std::move(value);
                allocations = allocations - last + taken;
                last = taken;
                continue;
            }
            last = add(k);
        }
    }
    block->size = made;
    const bool sealed = !elsewhere && chunk_ == chunk && allocations <= UINT16_MAX;
    new (&into.u_) Dictionary();
    into.dict().block_ = block;
    into.type_ = Value::Type::Dictionary;
    into.unsigned_ = false;
    into.pooled_ = sealed;
    into.length_ = sealed ? uint16_t(allocations) : 0;
    into.offset_ = sealed ? uint16_t(reinterpret_cast<const char*>(block) - reinterpret_cast<const char*>(chunk)) : 0;
}

template <class Order>
void ValuePool::objectElsewhere(const KeyWords* names, Value* values, const Order* order, size_t count,
                                bool repeated, Value& into)
{
    using Dictionary = Value::Dictionary;
    Dictionary d = dictionary(count);
    Dictionary::Block* const block = d.block_;
    // The allocations the members take in the block's chunk are counted as they are written, so that the object
    // is not walked again to tell whether it lies whole in that chunk. A name taking a new chunk leaves it not.
    Chunk* const chunk = chunk_;
    const char* const chunkStart = reinterpret_cast<const char*>(chunk);
    bool elsewhere = !block || !block->pooled || reinterpret_cast<Chunk**>(block)[-1] != chunk;
    size_t allocations = 1;  // the block
    size_t made = 0;
    // The block's size is written once at the end; only a name taking ordinary memory may throw, and the block
    // then holds the members made so far, that one included.
    auto add = [&](size_t k) __attribute__((always_inline)) {
        Value& value = values[k];
        const size_t taken = sealedCount(value, chunk);
        elsewhere |= taken == kElsewhere;
        // The value is moved as its two words, and what is left behind is a null value (its tag byte says so):
        // a member-wise move reads and writes each field on its own.
        auto* member = new (block->items() + made) Dictionary::value_type();
        std::memcpy(static_cast<void*>(&member->second), &value, sizeof(Value));
        value.type_ = Value::Type::Null;
        size_t named;
        try {
            named = name(member->first, names[k]);  // in place: the member is written once
        } catch (...) {
            block->size = made + 1;
            throw;
        }
        ++made;
        elsewhere |= named == kElsewhere;
        allocations += taken + named;
        return taken;
    };
    if (!repeated) {
        for (size_t i = 0; i < count; ++i)
            add(order[i]);
    } else {
        size_t last = 0;  // what the value written last takes
        for (size_t i = 0; i < count; ++i) {
            const uint32_t k = order[i];
            if (made > 0 && names[order[i - 1]] == names[k]) {
                // A repeated name: the later value wins, the earlier goes.
                Value& value = values[k];
                const size_t taken = sealedCount(value, chunk);
                elsewhere |= taken == kElsewhere;
                block->items()[made - 1].second = std::move(value);
                allocations = allocations - last + taken;
                last = taken;
                continue;
            }
            last = add(k);
        }
    }
    if (block)
        block->size = made;
    const bool sealed = !elsewhere && chunk_ == chunk && allocations <= UINT16_MAX;
    new (&into.u_) Dictionary(std::move(d));
    into.type_ = Value::Type::Dictionary;
    into.unsigned_ = false;
    into.pooled_ = sealed;
    into.length_ = sealed ? uint16_t(allocations) : 0;
    into.offset_ = sealed ? uint16_t(reinterpret_cast<const char*>(block) - chunkStart) : 0;
}

template void ValuePool::object(const KeyWords*, Value*, const uint8_t*, size_t, bool, Value&);
template void ValuePool::object(const KeyWords*, Value*, const uint32_t*, size_t, bool, Value&);

}  // namespace fnd::detail
