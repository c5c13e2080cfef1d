/*
 * Implements a property-list value: a tag and one word that holds a scalar, points to a heap
 * object or embeds a dictionary. Storage marked as pooled goes back to detail::ValuePool instead
 * of being deleted; copies are ordinary values, and asking for mutable access to a container
 * clears the mark on the value. A dictionary is one block of members sorted by key, so lookup is a
 * binary search, and bulk loading must end with restoreOrder(). The ISO 8601 and Base64
 * conversions and a readable description are here too.
 */
#include "Platform/Foundation/Value.h"

#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/ValuePool.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <limits>
#include <stdexcept>
#include <algorithm>

namespace fnd {

namespace {

// These shared empties are what the const getters return by reference for a missing member or
// another type, so callers need no check before reading.
const Value kNullValue;
const Data kEmptyData;
const Value::Array kEmptyArray;
const Value::Dictionary kEmptyDictionary;

// Takes digits alone, no sign or space, and leaves `out` untouched on failure. Callers ask for at
// most four digits, so the int cannot overflow.
bool parseDigits(std::string_view s, size_t pos, size_t count, int& out)
{
    if (pos + count > s.size())
        return false;
    int v = 0;
    for (size_t i = pos; i < pos + count; ++i) {
        if (s[i] < '0' || s[i] > '9')
            return false;
        v = v * 10 + (s[i] - '0');
    }
    out = v;
    return true;
}

}  // namespace

// ---- Date -------------------------------------------------------------------------------------------------

Date Date::now()
{
    return Date{Clock::now()};
}

std::string Date::iso8601() const
{
    // The form has four digits of year: every date from 0000-01-01 to 9999-12-31 is written as it is
    // (9999-12-31 is a common "never"), and dates beyond either end as that end, so that what is
    // written always reads back and never turns into another era.
    constexpr double kFirst = -62167219200.0;  // 0000-01-01T00:00:00Z
    constexpr double kLast = 253402300799.0;   // 9999-12-31T23:59:59Z
    // floor keeps the fraction non-negative before 1970 too: -0.25 splits into -1 and 0.75,
    // written as 1969-12-31T23:59:59.75Z.
    double whole = std::floor(secondsSince1970);
    double fraction = secondsSince1970 - whole;
    // NaN and the infinities have no calendar form and are written as 1970-01-01T00:00:00Z.
    if (!std::isfinite(whole))
        whole = 0, fraction = 0;
    else if (whole < kFirst)
        whole = kFirst, fraction = 0;
    else if (whole > kLast)
        whole = kLast, fraction = 0;
    // Microseconds are as fine as a double of today's dates resolves.
    long micros = std::lround(fraction * 1e6);
    // Rounding can reach a full second: a fraction of 0.9999996 gives 1000000 microseconds, which
    // would need a seventh digit, so it is carried into the seconds.
    if (micros >= 1000000) {
        whole += 1;
        micros = 0;
        if (whole > kLast) whole = kLast;
    }
    time_t t = time_t(whole);
    struct tm tm {};
    gmtime_r(&t, &tm);
    char buf[64];
    int n = std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1,
                          tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    std::string out(buf, size_t(n));
    if (micros > 0) {
        char f[16];
        std::snprintf(f, sizeof f, ".%06ld", micros);
        std::string frac(f);
        // Drops trailing zeros, so ".250000" becomes ".25". micros is above zero, so a nonzero
        // digit stops the loop before the dot.
        while (frac.back() == '0')
            frac.pop_back();
        out += frac;
    }
    out += 'Z';
    return out;
}

std::optional<Date> Date::fromISO8601(std::string_view s)
{
    // YYYY-MM-DDTHH:MM:SS[.fff]Z
    int year, month, day, hour, minute, second;
    // The size test comes first, so the fixed positions read here and s[19] below exist.
    if (s.size() < 20 || !parseDigits(s, 0, 4, year) || s[4] != '-' || !parseDigits(s, 5, 2, month) || s[7] != '-' ||
        !parseDigits(s, 8, 2, day) || s[10] != 'T' || !parseDigits(s, 11, 2, hour) || s[13] != ':' ||
        !parseDigits(s, 14, 2, minute) || s[16] != ':' || !parseDigits(s, 17, 2, second))
        return std::nullopt;
    // A second of 60, as in a leap second, is let through; timegm carries it over, so 23:59:60
    // becomes 00:00:00 of the next day.
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60)
        return std::nullopt;
    size_t pos = 19;
    double fraction = 0;
    if (s[pos] == '.') {
        size_t start = pos++;
        while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9')
            ++pos;
        // A dot with no digit after it is refused.
        if (pos == start + 1)
            return std::nullopt;
        // The slice starts at the dot, so the added zero turns ".25" into "0.25". from_chars reads
        // it without regard to the locale.
        std::string digits = "0" + std::string(s.substr(start, pos - start));
        std::from_chars(digits.data(), digits.data() + digits.size(), fraction);
    }
    // The Z must be the last character. The size is compared first, so s[pos] is not read past the
    // end.
    if (pos + 1 != s.size() || s[pos] != 'Z')
        return std::nullopt;
    struct tm tm {};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    // timegm takes the fields as UTC, whatever the local time zone is.
    time_t t = timegm(&tm);
    return Date{double(t) + fraction};
}

// ---- Base64 -----------------------------------------------------------------------------------------------

std::string base64Encode(const Data& bytes)
{
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // The exact output length, padding included: 4 bytes give (4 + 2) / 3 * 4 = 8 characters.
    out.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        // Three bytes make 24 bits, cut into four symbols of 6 bits from the top: "Man" becomes
        // "TWFu".
        uint32_t n = uint32_t(bytes[i]) << 16 | uint32_t(bytes[i + 1]) << 8 | bytes[i + 2];
        out += kAlphabet[n >> 18];
        out += kAlphabet[(n >> 12) & 63];
        out += kAlphabet[(n >> 6) & 63];
        out += kAlphabet[n & 63];
    }
    size_t rest = bytes.size() - i;
    // One byte left over gives two symbols and "==", two bytes give three symbols and "=". The
    // missing bytes count as zero bits: "M" becomes "TQ==".
    if (rest) {
        uint32_t n = uint32_t(bytes[i]) << 16 | (rest == 2 ? uint32_t(bytes[i + 1]) << 8 : 0);
        out += kAlphabet[n >> 18];
        out += kAlphabet[(n >> 12) & 63];
        out += rest == 2 ? kAlphabet[(n >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

// Collects 6 bits per symbol and puts out a byte as soon as 8 are there. White space is skipped
// and padding may be left out; bits left over at the end are dropped.
std::optional<Data> base64Decode(std::string_view text)
{
    Data out;
    out.reserve(text.size() / 4 * 3);
    uint32_t acc = 0;
    int bits = 0;
    int padding = 0;
    size_t symbols = 0;
    for (char c : text) {
        int v;
        if (c >= 'A' && c <= 'Z')
            v = c - 'A';
        else if (c >= 'a' && c <= 'z')
            v = c - 'a' + 26;
        else if (c >= '0' && c <= '9')
            v = c - '0' + 52;
        else if (c == '+')
            v = 62;
        else if (c == '/')
            v = 63;
        else if (c == '=') {
            ++padding;
            ++symbols;
            continue;
        } else if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v')
            continue;
        else
            return std::nullopt;
        if (padding)  // data after padding
            return std::nullopt;
        ++symbols;
        acc = (acc << 6) | uint32_t(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            // acc is not masked: old bits shift out of the top and the cast keeps the low 8. For
            // "TQ", 19 << 6 | 16 is 1232 with 12 bits held, and 1232 >> 4 is 77, the letter M.
            out.push_back(uint8_t(acc >> bits));
        }
    }
    // symbols counts the padding too, so "TQ==" and "TQ" pass but "TQ=" fails. A single symbol in
    // the last group carries 6 bits, too few for a byte.
    if (padding > 2 || (padding && symbols % 4 != 0) || symbols % 4 == 1)
        return std::nullopt;
    return out;
}

// ---- Key --------------------------------------------------------------------------------------------------

static_assert(sizeof(Key) == 16, "a key is 16 bytes");

// Text of up to kInline characters is kept in the object itself, longer text in a heap copy. Both
// get a terminating zero.
Key::Key(std::string_view s)
{
    if (s.size() <= kInline) {
        std::char_traits<char>::copy(bytes_, s.data(), s.size());
        bytes_[s.size()] = 0;
        // For inline text the tag is the length itself, so kHeap and kPooled must lie outside 0 to
        // kInline.
        bytes_[kTag] = char(s.size());
        return;
    }
    // The far form keeps its length in 32 bits; a longer key would be cut silently.
    if (s.size() > std::numeric_limits<uint32_t>::max())
        throw std::length_error("dictionary key too long");
    char* chars = new char[s.size() + 1];
    std::char_traits<char>::copy(chars, s.data(), s.size());
    chars[s.size()] = 0;
    setFar(chars, uint32_t(s.size()), kHeap);
}

// Frees text held outside the object and leaves an empty inline key, so a second release does
// nothing.
void Key::release() noexcept
{
    const uint8_t tag = uint8_t(bytes_[kTag]);
    if (tag == kHeap)
        delete[] far().chars;
    else if (tag == kPooled)
        detail::ValuePool::releaseText(far().chars, offset());
    bytes_[0] = 0;
    bytes_[kTag] = 0;
}

std::ostream& operator<<(std::ostream& out, const Key& key)
{
    return out << key.view();
}

// ---- Value ------------------------------------------------------------------------------------------------

static_assert(sizeof(Value) == 16, "a Value is a tag and one word");

Value::Value(const char* s)
{
    u_.i = 0;
    if (s) {
        u_.s = new std::string(s);
        type_ = Type::String;
    }
}

Value::Value(std::string s) : type_(Type::String) { u_.s = new std::string(std::move(s)); }
Value::Value(std::string_view s) : type_(Type::String) { u_.s = new std::string(s); }
Value::Value(fnd::Data d) : type_(Type::Data) { u_.data = new fnd::Data(std::move(d)); }
Value::Value(Array a) : type_(Type::Array) { u_.a = new Array(std::move(a)); }

Value Value::dictionary() { return Value(Dictionary{}); }

// Gives up what the value owns, chosen by type_ and pooled_. Strings and data are freed directly,
// while containers go through a detail::Release batch.
void Value::release() noexcept
{
    switch (type_) {
    case Type::String:
        if (pooled_) {
            detail::ValuePool::releaseText(u_.chars, offset_);
        } else {
            delete u_.s;
        }
        break;
    case Type::Data: delete u_.data; break;
    case Type::Array:
        // A pooled array is handed to the batch as a whole, and the function returns before the
        // reset at its end.
        if (pooled_) {
            detail::Release batch;
            batch.value(*this);
            return;
        }
        {
            // The vector goes before the batch ends: the heap may be trimmed then.
            detail::Release batch;
            for (Value& e : *u_.a)
                batch.value(e);
            delete u_.a;
        }
        break;
    case Type::Dictionary: {
        detail::Release batch;
        if (pooled_) {
            batch.value(*this);
            return;
        }
        batch.dictionary(dict());
        // The dictionary object was built inside the union by placement new, so its destructor has
        // to be called by hand.
        dict().~Dictionary();
        break;
    }
    default: break;
    }
    type_ = Type::Null;
    pooled_ = false;
    length_ = offset_ = 0;
    u_.i = 0;
}

// Makes a deep copy. It overwrites u_ without freeing it, so it may be called only on a value that
// owns nothing, as in the copy constructor.
void Value::copyFrom(const Value& other)
{
    switch (other.type_) {
    // asString() reads both the pooled and the ordinary form, so the copy gets a string of its own
    // either way.
    case Type::String: u_.s = new std::string(other.asString()); break;
    case Type::Data: u_.data = new fnd::Data(*other.u_.data); break;
    case Type::Array: u_.a = new Array(*other.u_.a); break;
    case Type::Dictionary: new (&u_) Dictionary(other.dict()); break;
    default: u_ = other.u_; break;
    }
    type_ = other.type_;
    unsigned_ = other.unsigned_;
    length_ = offset_ = 0;
    pooled_ = false;  // a copy is an ordinary value
}

Value::Value(const Value& other) { copyFrom(other); }

// The copy is finished before this value lets go of anything, so if copying throws, the old
// contents are still there.
Value& Value::operator=(const Value& other)
{
    if (this != &other) {
        Value copy(other);  // other may live inside this value
        *this = std::move(copy);
    }
    return *this;
}

Value& Value::operator=(Value&& other) noexcept
{
    if (this != &other) {
        // other may live inside this value: take it out before letting go of what this holds.
        Storage u = other.u_;
        uint16_t length = other.length_, offset = other.offset_;
        Type t = other.type_;
        bool uns = other.unsigned_;
        bool pooled = other.pooled_;
        // Ownership passes with the raw word. other must be Null before release() runs: if it
        // lives inside this value, it is destroyed there and would free what was just taken.
        other.type_ = Type::Null;
        other.unsigned_ = false;
        other.pooled_ = false;
        release();
        u_ = u;
        length_ = length;
        offset_ = offset;
        type_ = t;
        unsigned_ = uns;
        pooled_ = pooled;
    }
    return *this;
}

// Strings are not parsed: "1" gives the default, as does each type other than bool, integer and
// real.
bool Value::asBool(bool def) const
{
    switch (type()) {
    case Type::Bool: return u_.b;
    case Type::Integer: return u_.i != 0;
    case Type::Real: return u_.d != 0;
    default: return def;
    }
}

// Reals are cut toward zero and clamped at both ends, and NaN gives the default. An integer held
// as unsigned above INT64_MAX comes back as its bits, a negative number.
int64_t Value::asInt(int64_t def) const
{
    switch (type()) {
    case Type::Bool: return u_.b ? 1 : 0;
    case Type::Integer: return u_.i;
    case Type::Real: {
        double d = u_.d;
        if (std::isnan(d))
            return def;
        // As a double this constant rounds up to 2^63, the first value that does not fit.
        // Converting such a double to int64_t would be undefined, so the range tests come first.
        if (d >= 9223372036854775807.0)
            return std::numeric_limits<int64_t>::max();
        if (d <= -9223372036854775808.0)
            return std::numeric_limits<int64_t>::min();
        return int64_t(d);
    }
    default: return def;
    }
}

uint64_t Value::asUInt(uint64_t def) const
{
    switch (type()) {
    case Type::Bool: return u_.b ? 1 : 0;
    case Type::Integer: return uint64_t(u_.i);
    case Type::Real: {
        double d = u_.d;
        if (std::isnan(d))
            return def;
        // This constant rounds to 2^64 as a double, again the first value out of range.
        if (d >= 18446744073709551615.0)
            return std::numeric_limits<uint64_t>::max();
        // Negative reals go through int64_t and wrap as a negative integer does: -1.0 gives
        // 18446744073709551615.
        if (d < 0)
            return uint64_t(asInt());
        return uint64_t(d);
    }
    default: return def;
    }
}

double Value::asDouble(double def) const
{
    switch (type()) {
    case Type::Bool: return u_.b ? 1 : 0;
    // The flag decides how the same 64 bits are read: all ones is 18446744073709551615 when
    // unsigned, otherwise -1.
    case Type::Integer: return unsigned_ ? double(uint64_t(u_.i)) : double(u_.i);
    case Type::Real: return u_.d;
    default: return def;
    }
}

std::string Value::stringOr(std::string def) const
{
    return isString() ? asString().str() : std::move(def);
}

// Gives the text away. The value remains a string afterwards, but its contents should not be
// relied on.
std::string Value::takeString()
{
    if (!isString())
        return std::string();
    // Pooled text has no std::string to move from, so it is copied out and the value is set to an
    // empty string.
    if (pooled_) {
        std::string text = asString().str();
        *this = Value(std::string());
        return text;
    }
    return std::move(*u_.s);
}

const Data& Value::asData() const
{
    return isData() ? *u_.data : kEmptyData;
}

Date Value::asDate() const
{
    return isDate() ? Date{u_.d} : Date{};
}

const Value::Array& Value::asArray() const
{
    return isArray() ? *u_.a : kEmptyArray;
}

const Value::Dictionary& Value::asDictionary() const
{
    return isDictionary() ? dict() : kEmptyDictionary;
}

// Makes the value an array the caller may change. Contents of another type are discarded and
// replaced by an empty array.
Value::Array& Value::mutableArray()
{
    if (!isArray()) {
        *this = Value(Array{});
    } else if (pooled_) {
        // It may be changed from now on: the elements move to a vector of its own and are let go of one by one.
        u_.a = detail::ValuePool::moveOut(u_.a);
        pooled_ = false;
        length_ = offset_ = 0;
    }
    return *u_.a;
}

// Makes the value a dictionary the caller may change; contents of another type are discarded.
Value::Dictionary& Value::mutableDictionary()
{
    if (!isDictionary())
        *this = Value(Dictionary{});
    // Only the mark on the value is cleared. The block keeps its own pooled mark, which
    // freeBlock() checks when the memory goes.
    pooled_ = false;  // it may be changed from now on: let go of it member by member
    return dict();
}

// The pointer leads into the dictionary's block: an insertion or removal may move the members and
// leave it pointing at something else.
const Value* Value::find(std::string_view key) const
{
    if (!isDictionary())
        return nullptr;
    auto it = dict().find(key);
    return it == dict().end() ? nullptr : &it->second;
}

// A missing member and a stored null look the same here; find() and contains() tell them apart.
const Value& Value::operator[](const std::string& key) const
{
    const Value* found = find(key);
    return found ? *found : kNullValue;
}

// Merely naming a key on a non-const value changes it: another type becomes a dictionary, and a
// missing key is added as null.
Value& Value::operator[](const std::string& key)
{
    return mutableDictionary()[key];
}

const Value& Value::operator[](size_t index) const
{
    if (!isArray())
        return kNullValue;
    return index < u_.a->size() ? (*u_.a)[index] : kNullValue;
}

bool Value::contains(const std::string& key) const
{
    return find(key) != nullptr;
}

void Value::remove(const std::string& key)
{
    // The type test matters: mutableDictionary() would turn a value of another type into an empty
    // dictionary.
    if (isDictionary())
        mutableDictionary().erase(key);
}

size_t Value::size() const
{
    if (isArray())
        return u_.a->size();
    if (isDictionary())
        return dict().size();
    return 0;
}

// v is taken by value, so an element of this same array can be appended even if the vector
// reallocates. A value that is not an array becomes one first and loses its contents.
void Value::append(Value v)
{
    mutableArray().push_back(std::move(v));
}

// Types must match, so integer 1 and real 1.0 differ. Reals compare as doubles do, so a value
// holding NaN is not equal to itself.
bool Value::operator==(const Value& other) const
{
    if (type() != other.type())
        return false;
    switch (type_) {
    case Type::Null: return true;
    case Type::Bool: return u_.b == other.u_.b;
    case Type::Integer:
        // Same bits mean the same number unless exactly one side reads them as unsigned above INT64_MAX.
        return u_.i == other.u_.i && (unsigned_ == other.unsigned_ || u_.i >= 0);
    case Type::Real:
    case Type::Date: return u_.d == other.u_.d;
    case Type::String: return asString() == other.asString();
    case Type::Data: return *u_.data == *other.u_.data;
    case Type::Array: return *u_.a == *other.u_.a;
    case Type::Dictionary: return dict() == other.dict();
    }
    return false;
}

// ---- Value::Dictionary ------------------------------------------------------------------------------------

namespace {
// Compares a member with plain text, so a lookup does not have to build a Key.
struct KeyLess {
    bool operator()(const Value::Dictionary::value_type& m, std::string_view key) const { return m.first.view() < key; }
};
}  // namespace

Value::Dictionary::Dictionary(std::initializer_list<value_type> members)
{
    reserve(members.size());
    for (const auto& m : members)
        emplace(m.first, m.second);
}

// The source is already in order, so its members are copied straight across with no search.
Value::Dictionary::Dictionary(const Dictionary& other)
{
    if (other.empty())
        return;
    reserve(other.size());
    for (const auto& m : other) {
        new (block_->items() + block_->size) value_type(m);
        // Raised after each member is built, so size counts only finished members.
        ++block_->size;
    }
}

Value::Dictionary& Value::Dictionary::operator=(const Dictionary& other)
{
    if (this != &other) {
        Dictionary copy(other);
        swap(copy);
    }
    return *this;
}

Value::Dictionary& Value::Dictionary::operator=(Dictionary&& other) noexcept
{
    if (this != &other) {
        Dictionary taken(std::move(other));  // other may live inside this dictionary
        // The old members end up in `taken` and are released when it goes out of scope.
        swap(taken);
    }
    return *this;
}

Value::Dictionary::~Dictionary()
{
    if (block_) {
        detail::Release batch;
        batch.dictionary(*this);
    }
}

// Frees the memory alone: members must have been destroyed or moved out before. A null block is
// accepted.
void Value::Dictionary::freeBlock(Block* block) noexcept
{
    if (block && block->pooled)
        detail::ValuePool::release(block);
    else
        ::operator delete(block);
}

// Destroys the members but keeps the block, so refilling up to the same capacity allocates
// nothing.
void Value::Dictionary::clear()
{
    if (!block_)
        return;
    for (size_t i = 0; i < block_->size; ++i)
        block_->items()[i].~value_type();
    block_->size = 0;
}

// Moves the members to a larger block, a header with the items right behind it in one allocation.
// capacity must be at least the current size. Pointers and iterators into the old block become
// invalid.
void Value::Dictionary::grow(size_t capacity)
{
    auto* grown = static_cast<Block*>(::operator new(sizeof(Block) + capacity * sizeof(value_type)));
    grown->capacity = capacity;
    grown->size = 0;
    // The new block is from the ordinary heap, even when the one it replaces is pooled.
    grown->pooled = 0;
    if (block_) {
        for (size_t i = 0; i < block_->size; ++i) {
            new (grown->items() + i) value_type(std::move(block_->items()[i]));
            block_->items()[i].~value_type();
        }
        grown->size = block_->size;
        freeBlock(block_);
    }
    block_ = grown;
}

void Value::Dictionary::reserve(size_t n)
{
    if (n > (block_ ? block_->capacity : 0))
        grow(n);
}

// index must be the key's sorted position and the key must be absent; callers get both from
// lower_bound().
Value::Dictionary::iterator Value::Dictionary::insertAt(size_t index, Key&& key, Value&& value)
{
    const size_t n = size();
    // Capacity starts at 4 and doubles: 4, 8, 16.
    if (!block_ || n == block_->capacity)
        grow(n < 4 ? 4 : n * 2);
    value_type* items = block_->items();
    new (items + n) value_type(std::move(key), std::move(value));
    ++block_->size;
    // The new member is built at the end and then rotated into place: adding b at index 1 to a, c,
    // d gives a, c, d, b and then a, b, c, d.
    std::rotate(items + index, items + n, items + n + 1);
    return items + index;
}

// Adds at the end without regard to order or duplicates. Lookups are unreliable until
// restoreOrder() has run.
void Value::Dictionary::appendUnordered(Key&& key, Value&& value)
{
    const size_t n = size();
    if (!block_ || n == block_->capacity)
        grow(n < 4 ? 4 : n * 2);
    new (block_->items() + n) value_type(std::move(key), std::move(value));
    ++block_->size;
}

void Value::Dictionary::restoreOrder()
{
    value_type* m = data();
    const size_t n = size();
    bool sorted = true;
    // The test is strict, so equal neighbours count as unsorted and reach the merging below. Input
    // already in order costs one pass, and an empty dictionary returns without touching its null
    // block.
    for (size_t i = 1; i < n && sorted; ++i)
        sorted = m[i - 1].first < m[i].first;
    if (sorted)
        return;
    // Equal keys stay in the order given; the last of them wins. Objects are mostly small: sort those in place
    // without the buffer a merge sort takes.
    auto less = [](const value_type& a, const value_type& b) { return a.first < b.first; };
    // Insertion sort: a member moves only past strictly greater keys, so equal keys keep their
    // order, as they do with stable_sort.
    if (n <= 32) {
        for (size_t i = 1; i < n; ++i) {
            if (!less(m[i], m[i - 1]))
                continue;
            value_type moving = std::move(m[i]);
            size_t j = i;
            for (; j > 0 && less(moving, m[j - 1]); --j)
                m[j] = std::move(m[j - 1]);
            m[j] = std::move(moving);
        }
    } else {
        std::stable_sort(m, m + n, less);
    }
    // Merges equal neighbours, with `out` as the length of the finished part. For a=1, a=2, b=3
    // the first slot takes the value 2, b moves to the second slot and out ends at 2.
    size_t out = 0;
    for (size_t i = 0; i < n; ++i) {
        if (out > 0 && m[out - 1].first == m[i].first)
            m[out - 1].second = std::move(m[i].second);
        else if (out != i)
            m[out++] = std::move(m[i]);
        else
            ++out;
    }
    // The slots behind the result hold moved-from members that still need destroying before the
    // size shrinks.
    for (size_t i = out; i < n; ++i)
        m[i].~value_type();
    block_->size = out;
}

// Builds from members in any order with one sort instead of an insertion for each. Of equal keys,
// the last one given wins.
Value::Dictionary Value::Dictionary::fromMembers(std::vector<value_type> members)
{
    Dictionary d;
    d.reserve(members.size());
    for (auto& m : members)
        d.appendUnordered(std::move(m.first), std::move(m.second));
    d.restoreOrder();
    return d;
}

// The first member whose key is not less than `key`, or end(). It depends on the members being
// sorted.
Value::Dictionary::iterator Value::Dictionary::lower_bound(std::string_view key)
{
    return std::lower_bound(begin(), end(), key, KeyLess{});
}

Value::Dictionary::const_iterator Value::Dictionary::lower_bound(std::string_view key) const
{
    return std::lower_bound(begin(), end(), key, KeyLess{});
}

Value::Dictionary::iterator Value::Dictionary::find(std::string_view key)
{
    auto it = lower_bound(key);
    return it != end() && it->first == key ? it : end();
}

Value::Dictionary::const_iterator Value::Dictionary::find(std::string_view key) const
{
    auto it = lower_bound(key);
    return it != end() && it->first == key ? it : end();
}

// Unlike operator[], this adds nothing: a missing key throws std::out_of_range.
Value& Value::Dictionary::at(std::string_view key)
{
    auto it = find(key);
    if (it == end())
        throw std::out_of_range("no member \"" + std::string(key) + "\"");
    return it->second;
}

const Value& Value::Dictionary::at(std::string_view key) const
{
    auto it = find(key);
    if (it == end())
        throw std::out_of_range("no member \"" + std::string(key) + "\"");
    return it->second;
}

Value& Value::Dictionary::operator[](const std::string& key)
{
    auto it = lower_bound(key);
    if (it != end() && it->first == key)
        return it->second;
    // The position is passed as an index because growing moves the members and would invalidate
    // the iterator.
    return insertAt(size_t(it - begin()), Key(key), Value())->second;
}

Value& Value::Dictionary::operator[](std::string&& key)
{
    auto it = lower_bound(key);
    if (it != end() && it->first == key)
        return it->second;
    return insertAt(size_t(it - begin()), Key(key), Value())->second;
}

size_t Value::Dictionary::erase(std::string_view key)
{
    auto it = find(key);
    if (it == end())
        return 0;
    erase(it);
    return 1;
}

Value::Dictionary::iterator Value::Dictionary::erase(const_iterator first, const_iterator last)
{
    value_type* from = begin() + (first - begin());
    value_type* to = begin() + (last - begin());
    // An empty range stops here, which also covers a dictionary with no block, whose size could
    // not be written below.
    if (from == to)
        return from;
    // Closes the gap by moving the tail down. Erasing [1, 3) from five members moves 3 and 4 to
    // slots 1 and 2; slots 3 and 4 are then destroyed and the size becomes 3.
    value_type* newEnd = std::move(to, end(), from);
    for (value_type* p = newEnd; p != end(); ++p)
        p->~value_type();
    // Set last, because end() in the loop above must still mean the old end.
    block_->size = size_t(newEnd - begin());
    return from;
}

// Both sides are sorted, so comparing them pair by pair is enough; the order of insertion does not
// matter.
bool Value::Dictionary::operator==(const Dictionary& other) const
{
    return size() == other.size() && std::equal(begin(), end(), other.begin());
}

namespace {

void appendQuoted(std::string& out, std::string_view s)
{
    out += '"';
    for (char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else if (uint8_t(c) < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02x", unsigned(uint8_t(c)));
            out += buf;
        } else {
            out += c;
        }
    }
    out += '"';
}

// Appends to `out` and calls itself for the elements of containers. Past depth 32 it writes "..."
// instead, which bounds both the recursion and the text.
void describe(const Value& v, std::string& out, int depth)
{
    if (depth > 32) {
        out += "...";
        return;
    }
    switch (v.type()) {
    case Value::Type::Null: out += "null"; break;
    case Value::Type::Bool: out += v.asBool() ? "true" : "false"; break;
    case Value::Type::Integer:
        out += v.isUnsigned() ? std::to_string(v.asUInt()) : std::to_string(v.asInt());
        break;
    case Value::Type::Real: {
        char buf[64];
        // to_chars gives the shortest digits that read back as the same double, so 0.1 prints as
        // 0.1, whatever the locale.
        auto r = std::to_chars(buf, buf + sizeof buf, v.asDouble());
        out.append(buf, r.ptr);
        break;
    }
    case Value::Type::String: appendQuoted(out, v.asString()); break;
    case Value::Type::Data: {
        const Data& d = v.asData();
        out += '<';
        static const char kHex[] = "0123456789abcdef";
        // Shows at most 32 bytes in groups of four, then the full size: 40 bytes end in " ... 40
        // bytes".
        size_t shown = std::min<size_t>(d.size(), 32);
        for (size_t i = 0; i < shown; ++i) {
            if (i && i % 4 == 0)
                out += ' ';
            out += kHex[d[i] >> 4];
            out += kHex[d[i] & 15];
        }
        if (shown < d.size())
            out += " ... " + std::to_string(d.size()) + " bytes";
        out += '>';
        break;
    }
    case Value::Type::Date: out += v.asDate().iso8601(); break;
    case Value::Type::Array: {
        out += '(';
        bool first = true;
        for (const auto& e : v.asArray()) {
            out += first ? "" : ", ";
            first = false;
            describe(e, out, depth + 1);
        }
        out += ')';
        break;
    }
    case Value::Type::Dictionary: {
        out += '{';
        bool first = true;
        for (const auto& [k, e] : v.asDictionary()) {
            out += first ? "" : "; ";
            first = false;
            appendQuoted(out, k.view());
            out += " = ";
            describe(e, out, depth + 1);
        }
        out += '}';
        break;
    }
    }
}

}  // namespace

// The text is for reading, not for parsing back: long data and deep nesting are cut short.
std::string Value::description() const
{
    std::string out;
    describe(*this, out, 0);
    return out;
}

}  // namespace fnd
