// Memory for the texts, long member names, dictionary blocks and arrays (their vectors and their elements' storage)
// of one parsed document, taken in large chunks instead of one allocation each. Only readers that build many values
// at once use it (Json.cpp); Value.cpp lets go of what it made.
//
// A chunk counts the allocations living in it and is freed when the last of them goes, on whatever thread that
// happens; a value that outlives the rest of its document keeps only its own chunks. A copy of such a value is an
// ordinary one, and a dictionary that grows moves to ordinary memory. A container made whole inside one chunk is
// marked on its Value and counted off in one step, without visiting what it holds (see Value::pooled_).
#pragma once

#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "Platform/Foundation/Value.h"

namespace fnd::detail {

// Lets go of a value and everything in it. Consecutive allocations from one chunk are counted off that chunk
// together, so that taking a parsed document apart costs one atomic operation per run of its chunks rather than
// one per text and member block.
//
// Freed full-size chunks are kept for the next documents, up to kTrimAfter bytes of them. When the outermost of
// the releases running on a thread ends having freed kTrimAfter bytes of chunks or more (a large document let go
// of), all but a few kept chunks are unmapped and the C library is asked to hand its free pages back to the
// system (whatever of the document lay in ordinary memory).
class Release {
public:
    static constexpr size_t kTrimAfter = size_t(32) << 20;

    Release() noexcept;
    Release(const Release&) = delete;
    Release& operator=(const Release&) = delete;
    ~Release();

    void value(Value& v) noexcept;       // leaves v null
    void dictionary(Value::Dictionary& d) noexcept;  // leaves d empty, with no block
    void key(Key& k) noexcept;           // leaves k empty

private:
    void pooled(void* p) noexcept;  // an allocation with its chunk's address in front
    void counted(void* chunk, int64_t count = 1) noexcept;
    void flush() noexcept;

    void* chunk_ = nullptr;
    int64_t count_ = 0;
};

// A member's name as a reader hands it to ValuePool::object(): for a name of up to Key::kInline bytes, the two words
// of the key that will hold it (its bytes, its NUL and its length), built once when the name is read; for a longer
// one, where its bytes lie (they must stay there until the object is made) and its length, marked kLong in the top
// byte. Two short names compare as the two words do (byte-swapped, in this order): their bytes padded with NULs and
// then their lengths, which is the order of their texts.
struct KeyWords {
    static constexpr uint8_t kLong = 0xFF;

    uint64_t low = 0;
    uint64_t high = 0;

    bool isLong() const noexcept { return uint8_t(high >> 56) == kLong; }
    size_t size() const noexcept { return isLong() ? size_t(uint32_t(high)) : size_t(high >> 56); }
    // The name's bytes: in the words themselves for a short one (so only while they stay where they are).
    std::string_view view() const noexcept
    {
        return isLong() ? std::string_view(reinterpret_cast<const char*>(low), size_t(uint32_t(high)))
                        : std::string_view(reinterpret_cast<const char*>(this), size_t(high >> 56));
    }

    [[gnu::always_inline]] static KeyWords of(std::string_view name) noexcept
    {
        static_assert(std::endian::native == std::endian::little && Key::kInline == 14);
        const size_t n = name.size();
        if (n > Key::kInline) [[unlikely]]
            return KeyWords{reinterpret_cast<uint64_t>(name.data()), uint64_t(n) | uint64_t(kLong) << 56};
        // The name's bytes, its NUL and its length, read with loads of fixed size (overlapping where the name is
        // not a whole number of them), never past its end.
        const char* s = name.data();
        auto load = [](const char* p, auto word) {
            std::memcpy(&word, p, sizeof word);
            return uint64_t(word);
        };
        uint64_t low = 0, high = 0;
        if (n >= 8) {
            low = load(s, uint64_t{});
            if (n > 8)
                high = load(s + n - 8, uint64_t{}) >> (8 * (16 - n));
        } else if (n >= 4) {
            low = load(s, uint32_t{}) | load(s + n - 4, uint32_t{}) << (8 * (n - 4));
        } else if (n > 0) {
            low = uint64_t(uint8_t(s[0])) | uint64_t(uint8_t(s[n / 2])) << (8 * (n / 2)) |
                  uint64_t(uint8_t(s[n - 1])) << (8 * (n - 1));
        }
        return KeyWords{low, high | uint64_t(n) << 56};
    }
    friend bool operator==(const KeyWords& a, const KeyWords& b) noexcept
    {
        if (a.high != b.high)
            return false;
        return a.isLong() ? std::memcmp(reinterpret_cast<const char*>(a.low), reinterpret_cast<const char*>(b.low),
                                        size_t(uint32_t(a.high))) == 0
                          : a.low == b.low;
    }
    friend bool operator<(const KeyWords& a, const KeyWords& b) noexcept
    {
        if (!a.isLong() && !b.isLong()) {
            const uint64_t x = __builtin_bswap64(a.low), y = __builtin_bswap64(b.low);
            if (x != y)
                return x < y;
            return __builtin_bswap64(a.high) < __builtin_bswap64(b.high);
        }
        return a.view() < b.view();
    }
};

class ValuePool {
public:
    // A small answer takes a small first chunk from the heap; each further chunk is twice the last, up to
    // kChunkSize. Chunks of that size are mapped from the system, and kept for reuse or unmapped when freed (see
    // Release): taken from the heap, they would stay resident after the document is let go of wherever the C
    // library keeps the free end of a thread's heap (a trim only hands back the main heap's end, and only above
    // a threshold that grows with the largest block the program has freed).
    static constexpr size_t kChunkSize = size_t(1) << 16;  // offsets within a chunk fit in 16 bits
    static constexpr size_t kFirstChunkSize = size_t(1) << 10;
    // How far ahead of the next allocation its chunk's memory is fetched (see allocate).
    static constexpr uintptr_t kPrefetchAhead = 1024;

    ValuePool() = default;
    ValuePool(const ValuePool&) = delete;
    ValuePool& operator=(const ValuePool&) = delete;
    ~ValuePool() { retire(); }

    // Room for bytes (8-byte aligned) in the current chunk, or nullptr when that would not fit in any chunk:
    // the caller then takes ordinary memory. Each allocation is preceded by its chunk's address, unless its
    // holder keeps its distance from the chunk's start instead (addressed false).
    void* allocate(size_t bytes, bool addressed = true)
    {
        const size_t prefix = addressed ? sizeof(Chunk*) : 0;
        bytes = ((bytes + 7) & ~size_t(7)) + prefix;
        if (bytes > size_t(end_ - next_)) {
            if (bytes > kChunkSize - kHeader)
                return nullptr;
            if (!startChunk(bytes))
                return nullptr;
        }
        // A chunk is written from its start to its end, and a large document's chunks are not in the nearest caches:
        // the memory a little ahead is asked for now, as memory about to be written, so that the values made next do
        // not wait for it. (A prefetch of an address past the chunk is dropped by the processor, never a fault.)
        __builtin_prefetch(reinterpret_cast<const void*>(reinterpret_cast<uintptr_t>(next_) + kPrefetchAhead), 1);
        if (addressed)
            *reinterpret_cast<Chunk**>(next_) = chunk_;
        void* p = next_ + prefix;
        next_ += bytes;
        ++made_;
        return p;
    }

    // Lets go of one allocation made by allocate(), from any thread.
    static void release(void* p) noexcept;
    // Lets go of a text made by text(), which lies offset bytes from the start of its chunk.
    static void releaseText(const char* chars, uint16_t offset) noexcept;

    // The builders below write the value they make into `into`, a null value (or one moved from) that may be one
    // of the values they take: a reader builds each value where it stays, rather than returning it and moving it
    // there (a value returned through memory field by field and read back whole at once makes the processor wait).

    // A text value, in the pool's memory where it fits (else in ordinary memory).
    void string(std::string_view text, Value& into)
    {
        uint16_t offset = 0;
        const char* room = this->text(text, offset);
        if (!room) {
            ++foreign_;
            into = Value(text);
            return;
        }
        into.u_.chars = room;
        into.length_ = uint16_t(text.size());
        into.offset_ = offset;
        into.type_ = Value::Type::String;
        into.unsigned_ = false;
        into.pooled_ = true;
    }
    // An empty dictionary with room for exactly capacity members, in the pool's memory where it fits.
    Value::Dictionary dictionary(size_t capacity);

    // Where the pool stands, taken when a container's text begins: when it ends, whether the container and
    // everything in it lie whole in one chunk is told from where the pool stands then, without visiting them.
    struct Mark {
        const void* chunk;
        uint32_t made;     // allocations in that chunk so far
        uint32_t foreign;  // values made in ordinary memory or let go of while reading, so far
    };
    Mark mark() const noexcept { return Mark{chunk_, uint32_t(made_), foreign_}; }

    // A dictionary of count members, names[order[i]] with values[order[i]], where order lists the members by name
    // (equal names in the order given: the last of them is kept, where repeated tells there are any), marked as
    // lying whole in one chunk where it does. The values are moved from; all of them were made since `since`.
    // The order is one byte a member for a small object, four for a larger one.
    template <class Order>
    void object(const KeyWords* names, Value* values, const Order* order, size_t count, bool repeated,
                const Mark& since, Value& into);
    // An array of count elements, moved from. Where its elements lie whole in one chunk, the vector and their
    // storage are taken there too, in one allocation, and the array is marked as lying whole in it; else it is
    // made in ordinary memory.
    void array(Value* elements, size_t count, const Mark& since, Value& into);
    // Gives the elements of a vector made by array() a vector and storage of their own, for a value about to
    // change it, and lets go of its place in the pool. Returns the new vector.
    static Value::Array* moveOut(Value::Array* pooled);

private:
    friend class Release;
    // Most texts and names are short: those are copied with two copies of fixed size (overlapping where the
    // text is not twice their size), without a call and without reading or writing past either end.
    static void copy(char* to, const char* from, size_t n) noexcept
    {
        auto twice = [to, from, n](auto word) {
            std::memcpy(&word, from, sizeof word);
            std::memcpy(to, &word, sizeof word);
            std::memcpy(&word, from + n - sizeof word, sizeof word);
            std::memcpy(to + n - sizeof word, &word, sizeof word);
        };
        struct Sixteen {
            char bytes[16];
        };
        if (n > 32)
            std::memcpy(to, from, n);
        else if (n >= 16)
            twice(Sixteen{});
        else if (n >= 8)
            twice(uint64_t{});
        else if (n >= 4)
            twice(uint32_t{});
        else if (n > 0) {
            to[0] = from[0];
            to[n / 2] = from[n / 2];
            to[n - 1] = from[n - 1];
        }
    }
    // A chunk's header. What a chunk holds is let go of with the values holding it: the chunk itself only counts.
    struct Chunk {
        std::atomic<int64_t> live;
        size_t size = 0;      // bytes
        bool mapped = false;  // from the system (kChunkSize bytes), not from the heap
    };
    static constexpr size_t kHeader = 64;
    // While a chunk is being filled its count carries this bias, so that values released before the pool hands
    // over the real count (a repeated member name, a failed parse) never bring it to zero.
    static constexpr int64_t kBias = int64_t(1) << 48;

    // The allocations a container whose room was just taken and everything in it take in the current chunk, when
    // they lie whole in it; else 0.
    size_t sealedSince(const Mark& since, bool contentsTookNothing) const noexcept;
    // array() where the array is made in ordinary memory; room, when not null, was taken for it and is let go of.
    [[gnu::cold, gnu::noinline]] void arrayElsewhere(Value* elements, size_t count, void* room, Value& into);
    static void freeChunk(Chunk* chunk) noexcept;
    // object() where its member block does not come from the pool (an empty object, or one too large for a chunk).
    template <class Order>
    void objectElsewhere(const KeyWords* names, Value* values, const Order* order, size_t count, bool repeated,
                         Value& into);
    // A vector made by array() is given its elements' storage in the pool by writing its three pointers (its
    // begin, its end and the end of its room), where the standard library keeps them in that order: a vector
    // cannot be handed storage otherwise. Whether it keeps them so is checked once by a vector of its own; where
    // it does not, arrays are made in ordinary memory.
    struct VectorWords {
        Value* begin;
        Value* end;
        Value* room;
    };
    static bool vectorWordsKnown() noexcept;
    static void setWords(Value::Array& vector, const VectorWords& words) noexcept;
    // Gives the empty key k the name given: in place when short, else in the pool's memory where it fits.
    void name(Key& k, const KeyWords& name);
    // A copy of text followed by a NUL in the pool's memory, or nullptr; offset tells where it lies in its chunk.
    char* text(std::string_view text, uint16_t& offset)
    {
        auto* room = static_cast<char*>(allocate(text.size() + 1, false));
        if (room) {
            copy(room, text.data(), text.size());
            room[text.size()] = 0;
            offset = uint16_t(room - reinterpret_cast<char*>(chunk_));
        }
        return room;
    }
    static void releaseChunk(Chunk* chunk, int64_t count) noexcept;
    bool startChunk(size_t bytes);
    void retire() noexcept;

    Chunk* chunk_ = nullptr;
    char* next_ = nullptr;
    char* end_ = nullptr;
    int64_t made_ = 0;
    uint32_t foreign_ = 0;
    const bool vectorWordsKnown_ = vectorWordsKnown();
    size_t nextChunkSize_ = kFirstChunkSize;
};

}  // namespace fnd::detail
