// Property-list values: null, bool, integer, real, string, data, date, array and dictionary.
// Containers hold their elements by value, so copying a Value copies the whole tree.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iosfwd>
#include <iterator>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace fnd {

namespace detail {
class ValuePool;
class Release;
}

using Data = std::vector<uint8_t>;

// A point in time: seconds since 1970 (UTC). The platform's "absolute time" counts from 2001.
struct Date {
    static constexpr double kReferenceDateOffset = 978307200.0;  // 2001-01-01T00:00:00Z

    double secondsSince1970 = 0;

    static Date now();  // wall time of fnd::Clock
    static Date fromReferenceDate(double secondsSince2001) { return Date{secondsSince2001 + kReferenceDateOffset}; }
    double timeIntervalSinceReferenceDate() const { return secondsSince1970 - kReferenceDateOffset; }
    double timeIntervalSince(Date other) const { return secondsSince1970 - other.secondsSince1970; }

    // "2001-01-01T00:00:00Z"; a fraction of a second is kept ("...:00.25Z") so that nothing is lost.
    std::string iso8601() const;
    // Reads the form above (fraction optional, "Z" required).
    static std::optional<Date> fromISO8601(std::string_view text);

    bool operator==(const Date&) const = default;
    auto operator<=>(const Date&) const = default;
};

// Standard Base64 (RFC 4648 alphabet, padded). The decoder skips ASCII whitespace and fails on anything else.
std::string base64Encode(const Data& bytes);
std::optional<Data> base64Decode(std::string_view text);

// A text held by a Value or a dictionary key and always followed by a NUL byte: a string_view that also gives
// c_str() and turns into a std::string where one is needed (a copy). It stays valid while what holds the text is
// neither changed nor destroyed; moving a Value keeps its text where it is.
class Text : public std::string_view {
public:
    constexpr Text() noexcept : std::string_view("", 0) {}
    // s[n] must be '\0'.
    constexpr Text(const char* s, size_t n) noexcept : std::string_view(s, n) {}
    const char* c_str() const noexcept { return data(); }
    std::string str() const { return std::string(data(), size()); }
    operator std::string() const { return str(); }
};

// A dictionary member's name. Names of up to kInline bytes are held in place; longer ones behind one pointer, in
// ordinary memory or in a parsed document's pool. Compares and orders byte by byte, as std::string does.
class Key {
public:
    static constexpr size_t kInline = 14;

    Key() noexcept
    {
        bytes_[0] = 0;
        bytes_[kTag] = 0;
    }
    Key(std::string_view s);
    Key(const std::string& s) : Key(std::string_view(s)) {}
    Key(const char* s) : Key(std::string_view(s)) {}
    Key(const Key& other) : Key(other.view()) {}  // a copy is an ordinary key
    Key(Key&& other) noexcept
    {
        std::char_traits<char>::copy(bytes_, other.bytes_, sizeof bytes_);
        other.bytes_[0] = 0;
        other.bytes_[kTag] = 0;
    }
    Key& operator=(const Key& other)
    {
        if (this != &other) *this = Key(other);
        return *this;
    }
    Key& operator=(Key&& other) noexcept
    {
        if (this != &other) {
            release();
            std::char_traits<char>::copy(bytes_, other.bytes_, sizeof bytes_);
            other.bytes_[0] = 0;
            other.bytes_[kTag] = 0;
        }
        return *this;
    }
    ~Key()
    {
        if (uint8_t(bytes_[kTag]) > kInline) release();
    }

    size_t size() const noexcept { return isInline() ? size_t(uint8_t(bytes_[kTag])) : far().length; }
    bool empty() const noexcept { return size() == 0; }
    const char* data() const noexcept { return isInline() ? bytes_ : far().chars; }
    const char* c_str() const noexcept { return data(); }
    std::string_view view() const noexcept { return std::string_view(data(), size()); }
    Text text() const noexcept { return Text(data(), size()); }
    std::string str() const { return std::string(data(), size()); }
    operator Text() const noexcept { return text(); }
    operator std::string() const { return str(); }

    friend bool operator==(const Key& a, const Key& b) noexcept { return a.view() == b.view(); }
    friend bool operator==(const Key& a, std::string_view b) noexcept { return a.view() == b; }
    friend bool operator==(const Key& a, const char* b) noexcept { return a.view() == std::string_view(b); }
    friend bool operator==(const Key& a, const std::string& b) noexcept { return a.view() == std::string_view(b); }
    friend std::strong_ordering operator<=>(const Key& a, const Key& b) noexcept { return a.view() <=> b.view(); }
    friend std::strong_ordering operator<=>(const Key& a, std::string_view b) noexcept { return a.view() <=> b; }
    friend std::strong_ordering operator<=>(const Key& a, const char* b) noexcept { return a.view() <=> std::string_view(b); }
    friend std::strong_ordering operator<=>(const Key& a, const std::string& b) noexcept
    {
        return a.view() <=> std::string_view(b);
    }

private:
    friend class detail::ValuePool;
    friend class detail::Release;

    // The last byte tells the kinds apart: up to kInline it is the length of a name held in place (followed by
    // its NUL); above, the name lives elsewhere.
    static constexpr size_t kTag = 15;
    static constexpr uint8_t kHeap = 0x80;
    static constexpr uint8_t kPooled = 0x81;
    // A name held elsewhere: its address in bytes 0-7, its length in bytes 8-11 and, in a pool, its distance from
    // the start of its chunk in bytes 12-13 (so that letting go of it never reads the name's memory).
    struct Far {
        const char* chars;
        uint32_t length;
    };
    uint16_t offset() const noexcept
    {
        uint16_t o;
        std::char_traits<char>::copy(reinterpret_cast<char*>(&o), bytes_ + 12, sizeof o);
        return o;
    }

    bool isInline() const noexcept { return uint8_t(bytes_[kTag]) <= kInline; }
    Far far() const noexcept
    {
        Far f;
        std::char_traits<char>::copy(reinterpret_cast<char*>(&f.chars), bytes_, sizeof f.chars);
        std::char_traits<char>::copy(reinterpret_cast<char*>(&f.length), bytes_ + 8, sizeof f.length);
        return f;
    }
    void setFar(const char* chars, uint32_t length, uint8_t tag, uint16_t offset = 0) noexcept
    {
        std::char_traits<char>::copy(bytes_, reinterpret_cast<const char*>(&chars), sizeof chars);
        std::char_traits<char>::copy(bytes_ + 8, reinterpret_cast<const char*>(&length), sizeof length);
        std::char_traits<char>::copy(bytes_ + 12, reinterpret_cast<const char*>(&offset), sizeof offset);
        bytes_[kTag] = char(tag);
    }
    void release() noexcept;

    alignas(8) char bytes_[16];
};

std::ostream& operator<<(std::ostream& out, const Key& key);

// A Value is 16 bytes: scalars are held in place, texts, data and containers behind one pointer each, so that
// a large array of numbers costs 16 bytes an element and moving a Value never moves its contents.
class Value {
public:
    enum class Type : uint8_t { Null, Bool, Integer, Real, String, Data, Date, Array, Dictionary };
    using Array = std::vector<Value>;
    class Dictionary;

    static_assert(std::is_same_v<int64_t, long> && std::is_same_v<uint64_t, unsigned long>,
                  "the integer constructors below assume an LP64 platform");

    Value() noexcept { u_.i = 0; }
    Value(std::nullptr_t) noexcept : Value() {}
    Value(bool b) noexcept : type_(Type::Bool) { u_.i = 0, u_.b = b; }
    Value(int i) noexcept : type_(Type::Integer) { u_.i = i; }
    Value(unsigned int u) noexcept : type_(Type::Integer), unsigned_(true) { u_.i = int64_t(u); }
    Value(int64_t i) noexcept : type_(Type::Integer) { u_.i = i; }
    Value(uint64_t u) noexcept : type_(Type::Integer), unsigned_(true) { u_.i = int64_t(u); }  // keeps the unsigned mark
    Value(long long i) noexcept : type_(Type::Integer) { u_.i = int64_t(i); }
    Value(unsigned long long u) noexcept : type_(Type::Integer), unsigned_(true) { u_.i = int64_t(u); }
    Value(double d) noexcept : type_(Type::Real) { u_.d = d; }
    Value(const char* s);  // nullptr gives a null Value
    Value(std::string s);
    Value(std::string_view s);
    Value(fnd::Data d);
    Value(fnd::Date d) noexcept : type_(Type::Date) { u_.d = d.secondsSince1970; }
    Value(Array a);
    Value(Dictionary d);
    // Any other pointer would silently become a bool.
    Value(const void*) = delete;

    Value(const Value& other);
    Value(Value&& other) noexcept
        : u_(other.u_), length_(other.length_), offset_(other.offset_), type_(other.type_), unsigned_(other.unsigned_),
          pooled_(other.pooled_)
    {
        other.type_ = Type::Null;
        other.unsigned_ = false;
        other.pooled_ = false;
    }
    Value& operator=(const Value& other);
    Value& operator=(Value&& other) noexcept;
    ~Value() { if (type_ >= Type::String && type_ != Type::Date) release(); }

    static Value array() { return Value(Array{}); }
    static Value dictionary();

    Type type() const { return type_; }
    bool isNull() const { return type() == Type::Null; }
    bool isBool() const { return type() == Type::Bool; }
    bool isInteger() const { return type() == Type::Integer; }
    bool isReal() const { return type() == Type::Real; }
    bool isNumber() const { return isInteger() || isReal(); }  // bools are not numbers
    bool isString() const { return type() == Type::String; }
    bool isData() const { return type() == Type::Data; }
    bool isDate() const { return type() == Type::Date; }
    bool isArray() const { return type() == Type::Array; }
    bool isDictionary() const { return type() == Type::Dictionary; }
    // An integer made from an unsigned type: its 64 bits read as unsigned.
    bool isUnsigned() const { return isInteger() && unsigned_; }

    bool asBool(bool def = false) const;        // bool, or number != 0; else def
    int64_t asInt(int64_t def = 0) const;       // integer (bits), real truncated and clamped, bool 0/1; else def
    uint64_t asUInt(uint64_t def = 0) const;    // integer (bits), real truncated and clamped, bool 0/1; else def
    double asDouble(double def = 0) const;      // number or bool 0/1; else def
    // "" unless a string. The text stays where it is while this value is moved, but not when it is changed.
    Text asString() const
    {
        if (!isString()) return Text();
        return pooled_ ? Text(u_.chars, length_) : Text(u_.s->data(), u_.s->size());
    }
    std::string stringOr(std::string def) const;
    const fnd::Data& asData() const;             // empty unless data
    fnd::Date asDate() const;                    // Date{} unless a date
    const Array& asArray() const;               // empty unless an array
    const Dictionary& asDictionary() const;     // empty unless a dictionary

    // These turn a value of another type (null included) into an empty container first.
    Array& mutableArray();
    Dictionary& mutableDictionary();
    // The text, left empty in this value (a null stays null): for readers that take a value apart.
    std::string takeString();

    const Value& operator[](const std::string& key) const;  // null when absent or not a dictionary
    Value& operator[](const std::string& key);              // makes a dictionary, inserts null when absent
    const Value& operator[](size_t index) const;            // null when out of range or not an array
    // Read-only even on a mutable value (write through mutableArray()); keeps v[0] unambiguous.
    const Value& operator[](size_t index) { return std::as_const(*this)[index]; }
    // The member under key, or nullptr (also when this is not a dictionary).
    const Value* find(std::string_view key) const;

    bool contains(const std::string& key) const;
    void remove(const std::string& key);
    size_t size() const;  // elements of an array or dictionary, else 0
    void append(Value v);  // makes an array first

    // Deep. Types must match: integer 1, real 1.0 and bool true all differ. Integers compare by value,
    // so unsigned 5 equals signed 5 while unsigned 2^64-1 differs from -1.
    bool operator==(const Value& other) const;

    std::string description() const;  // short readable text for logs

private:
    friend class detail::ValuePool;
    friend class detail::Release;

    void release() noexcept;
    void copyFrom(const Value& other);

    union Storage {
        bool b;
        int64_t i;
        double d;  // reals and dates
        std::string* s;      // a text of its own
        const char* chars;   // a text in a parsed document's pool: length_ bytes and a NUL
        fnd::Data* data;
        Array* a;
        void* dict;  // a Dictionary (one pointer) lives here in place
    } u_;
    // Defined below the dictionary class: laundering needs the complete type (clang insists).
    Dictionary& dict();
    const Dictionary& dict() const;
    // With pooled_: a text's length, or the number of pool allocations a container's whole content takes; and
    // the distance of the text, the member block or the vector from the start of its chunk.
    uint16_t length_ = 0;
    uint16_t offset_ = 0;
    Type type_ = Type::Null;
    bool unsigned_ = false;
    // A text living in a parsed document's pool (detail::ValuePool), or a dictionary or array whose members, their
    // texts and everything nested in them lie in one chunk of it, as the reader made them (an array's elements
    // and their storage included): it is let go of without visiting them. Any way of changing it
    // first clears the mark.
    bool pooled_ = false;
};

// A dictionary's members, sorted by key (byte order, as std::map<std::string, Value> orders them) in one flat
// block: a lookup is a binary search, and the members of a parsed object take one allocation together. The
// dictionary itself is one pointer, held in place by the Value that holds it. It offers the interface of
// std::map that callers use. Unlike std::map's, its iterators and references to members are invalidated by an
// insertion or an erasure.
class Value::Dictionary {
public:
    using key_type = Key;
    using mapped_type = Value;
    using value_type = std::pair<Key, Value>;
    using size_type = size_t;
    using iterator = value_type*;
    using const_iterator = const value_type*;
    using reverse_iterator = std::reverse_iterator<iterator>;
    using const_reverse_iterator = std::reverse_iterator<const_iterator>;

    Dictionary() noexcept = default;
    Dictionary(std::initializer_list<value_type> members);  // a repeated key keeps its first value, as std::map
    template <class InputIt>
    Dictionary(InputIt first, InputIt last)
    {
        for (; first != last; ++first) emplace(first->first, first->second);
    }
    Dictionary(const Dictionary& other);
    Dictionary(Dictionary&& other) noexcept : block_(other.block_) { other.block_ = nullptr; }
    Dictionary& operator=(const Dictionary& other);
    Dictionary& operator=(Dictionary&& other) noexcept;
    ~Dictionary();

    // Takes members in any order; a repeated key keeps its last value.
    static Dictionary fromMembers(std::vector<value_type> members);
    // For readers that build a dictionary from members in any order: append them all, then restore the order
    // (a repeated key keeps its last value). Lookups are wrong in between.
    void appendUnordered(Key&& key, Value&& value);
    void restoreOrder();

    iterator begin() { return data(); }
    iterator end() { return data() + size(); }
    const_iterator begin() const { return data(); }
    const_iterator end() const { return data() + size(); }
    const_iterator cbegin() const { return begin(); }
    const_iterator cend() const { return end(); }
    reverse_iterator rbegin() { return reverse_iterator(end()); }
    reverse_iterator rend() { return reverse_iterator(begin()); }
    const_reverse_iterator rbegin() const { return const_reverse_iterator(end()); }
    const_reverse_iterator rend() const { return const_reverse_iterator(begin()); }

    bool empty() const { return size() == 0; }
    size_t size() const { return block_ ? block_->size : 0; }
    void clear();
    void reserve(size_t n);

    iterator lower_bound(std::string_view key);
    const_iterator lower_bound(std::string_view key) const;
    iterator find(std::string_view key);
    const_iterator find(std::string_view key) const;
    size_t count(std::string_view key) const { return find(key) != end() ? 1 : 0; }
    bool contains(std::string_view key) const { return find(key) != end(); }
    Value& at(std::string_view key);  // std::out_of_range when absent
    const Value& at(std::string_view key) const;
    Value& operator[](const std::string& key);  // inserts null when absent
    Value& operator[](std::string&& key);

    template <class K, class V>
    std::pair<iterator, bool> emplace(K&& key, V&& value)
    {
        const std::string_view k(key);
        iterator it = lower_bound(k);
        if (it != end() && it->first == k) return {it, false};
        return {insertAt(size_t(it - begin()), Key(k), Value(std::forward<V>(value))), true};
    }
    std::pair<iterator, bool> emplace(value_type member) { return emplace(std::move(member.first), std::move(member.second)); }
    template <class K, class V>
    std::pair<iterator, bool> try_emplace(K&& key, V&& value) { return emplace(std::forward<K>(key), std::forward<V>(value)); }
    template <class K, class V>
    iterator emplace_hint(const_iterator, K&& key, V&& value) { return emplace(std::forward<K>(key), std::forward<V>(value)).first; }
    std::pair<iterator, bool> insert(value_type member) { return emplace(std::move(member)); }
    template <class InputIt>
    void insert(InputIt first, InputIt last)
    {
        for (; first != last; ++first) emplace(first->first, first->second);
    }
    template <class V>
    std::pair<iterator, bool> insert_or_assign(std::string_view key, V&& value)
    {
        iterator it = lower_bound(key);
        if (it != end() && it->first == key) {
            it->second = Value(std::forward<V>(value));
            return {it, false};
        }
        return {insertAt(size_t(it - begin()), Key(key), Value(std::forward<V>(value))), true};
    }
    size_t erase(std::string_view key);
    iterator erase(const_iterator position) { return erase(position, position + 1); }
    iterator erase(const_iterator first, const_iterator last);
    void swap(Dictionary& other) noexcept { std::swap(block_, other.block_); }

    bool operator==(const Dictionary& other) const;

private:
    friend class detail::ValuePool;
    friend class detail::Release;

    struct Block {
        size_t size;
        size_t capacity;
        size_t pooled;  // taken from a parsed document's pool (detail::ValuePool), not from operator new
        value_type* items() { return reinterpret_cast<value_type*>(this + 1); }
    };
    static_assert(sizeof(Block) % alignof(std::pair<Key, int64_t>) == 0);

    value_type* data() const { return block_ ? block_->items() : nullptr; }
    void grow(size_t capacity);
    static void freeBlock(Block* block) noexcept;
    iterator insertAt(size_t index, Key&& key, Value&& value);

    Block* block_ = nullptr;
};

inline Value::Dictionary& Value::dict() { return *std::launder(reinterpret_cast<Dictionary*>(&u_)); }
inline const Value::Dictionary& Value::dict() const
{
    return *std::launder(reinterpret_cast<const Dictionary*>(&u_));
}

inline Value::Value(Dictionary d) : type_(Type::Dictionary)
{
    static_assert(sizeof(Dictionary) == sizeof(void*));
    new (&u_) Dictionary(std::move(d));
}

}  // namespace fnd
