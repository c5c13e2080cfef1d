#include "Platform/Foundation/Json.h"

#include "Platform/Foundation/ValuePool.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <forward_list>
#include <iterator>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace fnd::Json {

namespace {

bool isSpace(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }
bool isDigit(char c) { return unsigned(c - '0') < 10; }

// Bytes that end a run of plain text inside a string: the closing quote, a backslash, control characters and
// every byte above 0x7F (the start of a multi-byte form, checked on its own).
constexpr auto kPlainBytes = [] {
    std::array<bool, 256> plain{};
    for (int c = 0x20; c < 0x80; ++c)
        plain[size_t(c)] = c != '"' && c != '\\';
    return plain;
}();

#ifdef __SSE2__
// The bytes of sixteen that end a run of plain text (see kPlainBytes), one bit each. With its bit 1 flipped, a
// byte compared as signed is below '!' when it is the quote (which turns into a space), a control character (which
// stays one) or above 0x7F (negative either way): one comparison for the three, and one for the backslash.
[[gnu::always_inline]] inline unsigned specialBytes(__m128i c)
{
    const __m128i special = _mm_or_si128(_mm_cmplt_epi8(_mm_xor_si128(c, _mm_set1_epi8(0x02)), _mm_set1_epi8('!')),
                                         _mm_cmpeq_epi8(c, _mm_set1_epi8('\\')));
    return unsigned(_mm_movemask_epi8(special));
}
#endif

// The values a reader has made and not yet put in their container. Once a container closes, the values above it
// have been moved into it and are null, which needs no destructor: the stack is cut back by moving its top, where
// a vector would visit each of them.
class ValueStack {
public:
    ValueStack() = default;
    ValueStack(const ValueStack&) = delete;
    ValueStack& operator=(const ValueStack&) = delete;
    ~ValueStack()
    {
        clear();
        ::operator delete(base_);
    }

    size_t size() const { return size_t(top_ - base_); }
    size_t capacity() const { return size_t(end_ - base_); }
    Value* data() { return base_; }
    Value& operator[](size_t i) { return base_[i]; }
    Value& back() { return top_[-1]; }

    // A null value on top, to be written by its maker.
    Value& emplace()
    {
        if (top_ == end_) [[unlikely]]
            grow();
        return *new (top_++) Value();
    }
    void push(Value&& v)
    {
        if (top_ == end_) [[unlikely]]
            grow();
        new (top_++) Value(std::move(v));
    }
    // Back to n values; those above must have been moved from.
    void cutMovedFrom(size_t n) { top_ = base_ + n; }
    void clear()
    {
        while (top_ != base_)
            (--top_)->~Value();
    }
    void swap(ValueStack& other) noexcept
    {
        std::swap(base_, other.base_);
        std::swap(top_, other.top_);
        std::swap(end_, other.end_);
    }
    // Lets go of its memory (empty).
    void shrink()
    {
        ::operator delete(base_);
        base_ = top_ = end_ = nullptr;
    }

private:
    [[gnu::noinline]] void grow()
    {
        const size_t n = size();
        const size_t capacity = std::max<size_t>(64, 2 * this->capacity());
        auto* grown = static_cast<Value*>(::operator new(capacity * sizeof(Value)));
        for (size_t i = 0; i < n; ++i) {
            new (grown + i) Value(std::move(base_[i]));
            base_[i].~Value();
        }
        ::operator delete(base_);
        base_ = grown;
        top_ = grown + n;
        end_ = grown + capacity;
    }

    Value* base_ = nullptr;
    Value* top_ = nullptr;
    Value* end_ = nullptr;
};

// Reads a JSON document straight from its text (no copy of it is made) and builds its values as it goes.
// Finished values wait on one stack, member names on another; when a container closes, its elements move off the
// stack into one allocation of exactly their size, so a parsed array of numbers costs 16 bytes an element, plus
// the stack while it is read. Nested containers are followed on a stack of their own, of at most kMaxDepth
// frames, so that neither the machine stack nor the time taken grows faster than the text.
class Reader {
public:
    // The stacks are the calling thread's, kept from one document to the next: a large answer would otherwise
    // take fresh memory for them every time.
    Reader(const char* begin, const char* end)
        : begin_(begin), p_(begin), end_(end), limit_(closedAt(begin, end)), order_(stacks().order),
          scratch_(stacks().scratch), shapes_(stacks().shapesMade())
    {
        // The value and name stacks are held here while reading, their tops beside the reader's other fields.
        values_.swap(stacks().values);
        keys_.swap(stacks().keys);
        values_.clear();
        keys_.clear();
    }
    ~Reader()
    {
        values_.clear();
        keys_.clear();
        // What one unusually deep or wide document needed is not kept for the rest of the thread's life.
        if (values_.capacity() > kKeptStack) values_.shrink();
        values_.swap(stacks().values);
        if (keys_.capacity() > kKeptStack) std::vector<detail::KeyWords>().swap(keys_);
        keys_.swap(stacks().keys);
        if (order_.capacity() > kKeptStack) std::vector<uint32_t>().swap(order_);
        if (scratch_.capacity() > kKeptStack) std::string().swap(scratch_);
    }
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    // Reads one value (the document) from the start of the text; the reader then stands after it.
    bool read() { return limit_ ? read<true>() : read<false>(); }

    Value takeRoot() { return std::move(values_.back()); }
    const char* failure() const { return failure_; }
    // Where the reader stands: after the document, or where it failed.
    size_t offset() const { return size_t(p_ - begin_); }

private:
    struct Frame {
        uint32_t firstValue;
        uint32_t firstKey;
        bool object;
        detail::ValuePool::Mark mark;  // where the pool stood when the container began
    };

    // The position being read is kept in a local of read() and handed to the steps below by reference, all of
    // them inlined: as a member it went through memory at every token (any store of a pointer or call in between
    // might have changed it), and the next token waited for it. p_ is set where the reading stops.
    //
    // A text whose last byte but spaces closes a container (as every document but a lone scalar does) is read
    // with fewer checks (Bounded): no token but the closing one can end on that byte, and the bytes between
    // tokens are never read past it, so the reading looks for the end of the text only inside texts, numbers
    // and words, and after a container closes. It examines the same bytes in the same order either way, and so
    // fails at the same place with the same reason.
    static const char* closedAt(const char* begin, const char* end)
    {
        while (end != begin && isSpace(end[-1]))
            --end;
        return end != begin && (end[-1] == '}' || end[-1] == ']') ? end : nullptr;
    }
    template <bool Bounded>
    [[gnu::always_inline]] static const char* skipSpace(const char* p, const char* end)
    {
        // Every byte JSON allows between tokens is at most a space, and most texts have none there: one comparison
        // tells.
        if ((Bounded || p != end) && uint8_t(*p) > ' ') [[likely]]
            return p;
        while ((Bounded || p != end) && isSpace(*p))
            ++p;
        return p;
    }
    // Whether the reader stands at c.
    template <bool Bounded>
    [[gnu::always_inline]] static bool at(const char* p, const char* end, char c)
    {
        return (Bounded || p != end) && *p == c;
    }

    bool push(Value v)
    {
        values_.push(std::move(v));
        return true;
    }

    bool fail(const char* what)
    {
        failure_ = what;
        return false;
    }
    // Fails with the reader standing at `at`.
    [[gnu::cold, gnu::noinline]] bool failAt(const char* at, const char* what)
    {
        p_ = at;
        failure_ = what;
        return false;
    }

    template <bool Bounded>
    bool read();
    template <bool Bounded>
    bool member(const char*& p);
    bool string(const char*& p, std::string_view& out);
    bool decode(const char* start);
    bool escape();
    bool utf8();
    size_t utf8Length(const char* p) const;
    bool number(const char*& p);
    bool realFromText(const char* start, const char* end);
    template <size_t N>
    bool literal(const char*& p, const char (&word)[N], Value v);
    void closeObject(const Frame& frame);
    void closeArray(const Frame& frame);

    // Shortens a stack to n entries (never fewer before): unlike resize(), no test of whether it grows.
    template <class T>
    static void dropFrom(std::vector<T>& stack, size_t n)
    {
        stack.erase(stack.begin() + ptrdiff_t(n), stack.end());
    }

    static constexpr size_t kSmallObject = 32;
    static constexpr size_t kKeptStack = 1 << 16;
    // The names of a small object met before, in the order written, and the order that sorts them. An answer
    // lists many objects with the same names written in the same order (its items, their properties, their
    // streams): an object of the same size and first and last names whose names are the same takes that order
    // without sorting them again.
    struct Shape {
        uint8_t count = 0;
        bool repeated = false;
        uint8_t order[kSmallObject];
        detail::KeyWords names[kSmallObject];  // a long name's first word is where its bytes lie in longNames
        std::string longNames;
    };
    static constexpr size_t kShapes = 64;
    static bool sameNames(const Shape& shape, const detail::KeyWords* names, size_t count);
    static void learn(Shape& shape, const detail::KeyWords* names, size_t count);
    struct Stacks {
        ValueStack values;
        std::vector<detail::KeyWords> keys;  // a long name's bytes lie in the text, or in names_ when it had escapes
        std::vector<uint32_t> order;
        std::string scratch;  // a text with escapes, decoded
        // Made on the first document a thread reads: every thread's static storage would otherwise hold them.
        std::unique_ptr<Shape[]> shapes;
        Shape* shapesMade()
        {
            if (!shapes)
                shapes = std::make_unique<Shape[]>(kShapes);
            return shapes.get();
        }
    };
    static Stacks& stacks()
    {
        thread_local Stacks kept;
        return kept;
    }

    const char* const begin_;
    const char* p_;
    const char* const end_;
    // After the closing byte that ends the text but for spaces, or nullptr when there is none (see closedAt).
    const char* const limit_;
    // Declared before the stacks: it outlives every value the destructor lets go of.
    detail::ValuePool pool_;
    ValueStack values_;
    std::vector<detail::KeyWords> keys_;
    std::vector<uint32_t>& order_;
    std::string& scratch_;
    Shape* const shapes_;
    // Member names with escapes, decoded; a forward list never moves what it holds.
    std::forward_list<std::string> names_;
    const char* failure_ = nullptr;
    Frame frames_[kMaxDepth];
};

template <bool Bounded>
bool Reader::read()
{
    const char* p = p_;
    const char* const end = end_;
    int depth = 0;
value:
    if (!Bounded && p == end) [[unlikely]]
        return failAt(p, "unexpected end of text");
    // Texts are the most common values: one comparison before the table of the others.
    if (*p == '"')
        goto text;
    switch (*p) {
    case '{':
    case '[': {
        if (depth == kMaxDepth) [[unlikely]]
            return failAt(p, "nesting too deep");
        const bool object = *p == '{';
        p = skipSpace<Bounded>(p + 1, end);
        Frame& frame = frames_[depth++];
        frame = Frame{uint32_t(values_.size()), uint32_t(keys_.size()), object, pool_.mark()};
        if (at<Bounded>(p, end, object ? '}' : ']')) {
            ++p;
            break;  // closed below
        }
        if (object && !member<Bounded>(p))
            return false;
        goto value;
    }
    case '"':
    text: {
        std::string_view text;
        if (!string(p, text))
            return false;
        pool_.string(text, values_.emplace());
        goto next;
    }
    case 't':
        if (!literal(p, "true", Value(true)))
            return false;
        goto next;
    case 'f':
        if (!literal(p, "false", Value(false)))
            return false;
        goto next;
    case 'n':
        if (!literal(p, "null", Value()))
            return false;
        goto next;
    case '-':
    case '0': case '1': case '2': case '3': case '4': case '5': case '6': case '7': case '8': case '9':
        if (!number(p))
            return false;
        goto next;
    default: return failAt(p, "unexpected character");
    }
    // A container just closed, empty.
    --depth;
    if (frames_[depth].object)
        closeObject(frames_[depth]);
    else
        closeArray(frames_[depth]);
closed:
    // After the text's last closing byte, the rest is spaces: a container still open ends there.
    if (Bounded && p == limit_ && depth != 0) [[unlikely]]
        return failAt(end, frames_[depth - 1].object ? "expected ',' or '}'" : "expected ',' or ']'");
next:
    if (depth == 0) {
        p_ = p;
        return true;
    }
    {
        Frame& frame = frames_[depth - 1];
        // A comma most often follows a value at once.
        if (!at<Bounded>(p, end, ','))
            p = skipSpace<Bounded>(p, end);
        if (at<Bounded>(p, end, ',')) {
            p = skipSpace<Bounded>(p + 1, end);
            if (frame.object && !member<Bounded>(p))
                return false;
            goto value;
        }
        if (!at<Bounded>(p, end, frame.object ? '}' : ']')) [[unlikely]]
            return failAt(p, frame.object ? "expected ',' or '}'" : "expected ',' or ']'");
        ++p;
        --depth;
        if (frame.object)
            closeObject(frame);
        else
            closeArray(frame);
        goto closed;
    }
}

// A member's name and the colon after it; the reader then stands at its value. Inlined, as string() is: most of
// a document is names and short texts, and the calls cost about a sixth of the reading.
template <bool Bounded>
[[gnu::always_inline]] inline bool Reader::member(const char*& p)
{
    if (!at<Bounded>(p, end_, '"')) [[unlikely]]
        return failAt(p, "expected a member name");
#ifdef __SSE2__
    // Most names are short and plain: one load of sixteen bytes holds one and its closing quote, and its key words
    // are those bytes up to the quote, the rest cleared and its length in the last.
    if (end_ - p > 16) {
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1));
        const unsigned n = unsigned(std::countr_zero(specialBytes(c) | 0x10000u));
        if (n <= Key::kInline && p[1 + n] == '"') {
            const __m128i positions = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
            const __m128i words =
                _mm_insert_epi16(_mm_and_si128(c, _mm_cmpgt_epi8(_mm_set1_epi8(char(n)), positions)), int(n << 8), 7);
            detail::KeyWords name;
            static_assert(sizeof name == sizeof words);
            std::memcpy(static_cast<void*>(&name), &words, sizeof name);
            keys_.push_back(name);
            p += n + 2;
            goto colon;
        }
    }
#endif
    {
        std::string_view text;
        if (!string(p, text))
            return false;
        if (text.size() > Key::kInline && text.data() == scratch_.data()) [[unlikely]]
            text = names_.emplace_front(text);  // the scratch text is used again for the next one with escapes
        keys_.push_back(detail::KeyWords::of(text));
    }
#ifdef __SSE2__
colon:
#endif
    if (!at<Bounded>(p, end_, ':')) [[unlikely]] {
        p = skipSpace<Bounded>(p, end_);
        if (!at<Bounded>(p, end_, ':'))
            return failAt(p, "expected ':'");
    }
    p = skipSpace<Bounded>(p + 1, end_);
    return true;
}

// A string from its opening quote. Without escapes its bytes are handed out where they lie in the text; with
// them, decoded into the scratch text.
[[gnu::always_inline]] inline bool Reader::string(const char*& p, std::string_view& out)
{
    const char* const start = ++p;
    const char* const end = end_;
    for (;;) {
#ifdef __SSE2__
        // Sixteen bytes at a time while they are all plain.
        while (end - p >= 16) {
            const unsigned mask = specialBytes(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
            if (mask) {
                p += std::countr_zero(mask);
                goto special;
            }
            p += 16;
        }
#endif
        while (p != end && kPlainBytes[uint8_t(*p)])
            ++p;
        if (p == end) [[unlikely]]
            return failAt(p, "unterminated string");
#ifdef __SSE2__
    special:
#endif
        const char c = *p;
        if (c == '"') [[likely]] {
            out = std::string_view(start, size_t(p - start));
            ++p;
            return true;
        }
        if (c == '\\') {
            // The text is handed over once decoded, not by decode(): a view whose address is taken would live in
            // memory, and loading it whole right after it was stored in halves stalls the read of every name.
            p_ = p;
            if (!decode(start))
                return false;
            p = p_;
            out = scratch_;
            return true;
        }
        const size_t n = uint8_t(c) < 0x80 ? 0 : utf8Length(p);
        if (n == 0) [[unlikely]]
            return failAt(p, "invalid UTF-8 or control character in string");
        p += n;
    }
}

// The rest of a string with escapes, from the first of them, decoded into the scratch text.
bool Reader::decode(const char* start)
{
    scratch_.assign(start, p_);
    for (;;) {
        const char* run = p_;
        while (p_ != end_ && kPlainBytes[uint8_t(*p_)])
            ++p_;
        scratch_.append(run, p_);
        if (p_ == end_)
            return fail("unterminated string");
        const char c = *p_;
        if (c == '"') {
            ++p_;
            return true;
        }
        if (c == '\\') {
            if (!escape())
                return false;
            continue;
        }
        run = p_;
        if (uint8_t(c) < 0x80 || !utf8())
            return fail("invalid UTF-8 or control character in string");
        scratch_.append(run, p_);
    }
}

// One escape, from its backslash, appended to the scratch text. A \u escape of half a surrogate pair must be
// followed by one of the other half.
bool Reader::escape()
{
    if (end_ - p_ < 2)
        return fail("unterminated string");
    const char c = p_[1];
    char simple = 0;
    switch (c) {
    case '"': simple = '"'; break;
    case '\\': simple = '\\'; break;
    case '/': simple = '/'; break;
    case 'b': simple = '\b'; break;
    case 'f': simple = '\f'; break;
    case 'n': simple = '\n'; break;
    case 'r': simple = '\r'; break;
    case 't': simple = '\t'; break;
    case 'u': break;
    default: ++p_; return fail("invalid escape");
    }
    if (simple) {
        scratch_ += simple;
        p_ += 2;
        return true;
    }
    auto hex4 = [this](const char* s, uint32_t& out) {
        if (end_ - s < 4)
            return false;
        out = 0;
        for (int i = 0; i < 4; ++i) {
            const char h = s[i];
            uint32_t digit;
            if (isDigit(h)) digit = uint32_t(h - '0');
            else if (h >= 'a' && h <= 'f') digit = uint32_t(h - 'a' + 10);
            else if (h >= 'A' && h <= 'F') digit = uint32_t(h - 'A' + 10);
            else return false;
            out = out << 4 | digit;
        }
        return true;
    };
    uint32_t code = 0;
    if (!hex4(p_ + 2, code)) {
        p_ += 2;
        return fail("invalid \\u escape");
    }
    p_ += 6;
    if (code >= 0xDC00 && code <= 0xDFFF)
        return fail("unpaired surrogate in \\u escape");
    if (code >= 0xD800 && code <= 0xDBFF) {
        uint32_t low = 0;
        if (end_ - p_ < 6 || p_[0] != '\\' || p_[1] != 'u' || !hex4(p_ + 2, low) || low < 0xDC00 || low > 0xDFFF)
            return fail("unpaired surrogate in \\u escape");
        p_ += 6;
        code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
    }
    char bytes[4];
    size_t n;
    if (code < 0x80) {
        bytes[0] = char(code);
        n = 1;
    } else if (code < 0x800) {
        bytes[0] = char(0xC0 | code >> 6);
        bytes[1] = char(0x80 | (code & 0x3F));
        n = 2;
    } else if (code < 0x10000) {
        bytes[0] = char(0xE0 | code >> 12);
        bytes[1] = char(0x80 | (code >> 6 & 0x3F));
        bytes[2] = char(0x80 | (code & 0x3F));
        n = 3;
    } else {
        bytes[0] = char(0xF0 | code >> 18);
        bytes[1] = char(0x80 | (code >> 12 & 0x3F));
        bytes[2] = char(0x80 | (code >> 6 & 0x3F));
        bytes[3] = char(0x80 | (code & 0x3F));
        n = 4;
    }
    scratch_.append(bytes, n);
    return true;
}

// One character of two to four bytes, from its first: only the shortest form of a code point up to U+10FFFF
// that is not a surrogate passes.
bool Reader::utf8()
{
    const size_t n = utf8Length(p_);
    p_ += n;
    return n != 0;
}

// The length of the character from p on, 0 when it is not one.
size_t Reader::utf8Length(const char* p) const
{
    const uint8_t first = uint8_t(*p);
    size_t n;
    uint8_t low = 0x80, high = 0xBF;  // the range of the second byte
    if (first >= 0xC2 && first <= 0xDF) {
        n = 2;
    } else if (first >= 0xE0 && first <= 0xEF) {
        n = 3;
        if (first == 0xE0) low = 0xA0;
        else if (first == 0xED) high = 0x9F;
    } else if (first >= 0xF0 && first <= 0xF4) {
        n = 4;
        if (first == 0xF0) low = 0x90;
        else if (first == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    if (size_t(end_ - p) < n)
        return 0;
    const uint8_t second = uint8_t(p[1]);
    if (second < low || second > high)
        return 0;
    for (size_t i = 2; i < n; ++i) {
        if ((uint8_t(p[i]) & 0xC0) != 0x80)
            return 0;
    }
    return n;
}

// A number, checked against JSON's form. An integer stays an integer (read with the unsigned mark above
// INT64_MAX); one beyond 64 bits, or any number with a fraction or an exponent, reads as the nearest double.
[[gnu::always_inline]] inline bool Reader::number(const char*& p)
{
    const char* const start = p;
    const char* const end = end_;
    const char* q = p;
    const bool negative = *q == '-';
    if (negative)
        ++q;
    if (q == end || !isDigit(*q)) [[unlikely]]
        return failAt(q, "invalid number");
    const char* const digits = q;
    uint64_t magnitude = 0;
    if (*q == '0') {
        ++q;
    } else {
        for (; q != end && isDigit(*q); ++q)
            magnitude = magnitude * 10 + uint64_t(*q - '0');  // wraps beyond 19 digits: not used then
    }
    // The fraction and the exponent each need at least one digit.
    auto skipDigits = [&q, end] {
        if (q == end || !isDigit(*q))
            return false;
        while (q != end && isDigit(*q))
            ++q;
        return true;
    };
    bool integral = true;
    const char* fraction = nullptr;
    const char* fractionEnd = nullptr;
    if (q != end && *q == '.') {
        integral = false;
        ++q;
        fraction = q;
        if (!skipDigits()) [[unlikely]]
            return failAt(q, "invalid number");
        fractionEnd = q;
    }
    bool exponent = false;
    if (q != end && (*q == 'e' || *q == 'E')) {
        integral = false;
        exponent = true;
        ++q;
        if (q != end && (*q == '+' || *q == '-'))
            ++q;
        if (!skipDigits()) [[unlikely]]
            return failAt(q, "invalid number");
    }
    p = q;
    if (integral) {
        constexpr uint64_t kMostNegative = uint64_t(1) << 63;
        if (q - digits <= 19) [[likely]] {
            // At most 19 digits: the magnitude is exact.
            if (!negative)
                return push(magnitude <= uint64_t(INT64_MAX) ? Value(int64_t(magnitude)) : Value(magnitude));
            if (magnitude <= kMostNegative)
                return push(Value(int64_t(0 - magnitude)));
        } else if (!negative) {
            uint64_t u = 0;
            if (auto r = std::from_chars(digits, q, u); r.ec == std::errc() && r.ptr == q)
                return push(u <= uint64_t(INT64_MAX) ? Value(int64_t(u)) : Value(u));
        }
        // Integers beyond 64 bits are read as reals.
    }
    // A fraction of at most 15 digits in all and no exponent: its digits as an integer and the power of ten that
    // divides them are both exact doubles, and one division rounds their quotient correctly.
    if (fraction && !exponent && (fraction - 1 - digits) + (fractionEnd - fraction) <= 15) [[likely]] {
        static constexpr double kPowersOfTen[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                                  1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
        uint64_t m = magnitude;
        for (const char* f = fraction; f != fractionEnd; ++f)
            m = m * 10 + uint64_t(*f - '0');
        const double quotient = double(m) / kPowersOfTen[fractionEnd - fraction];
        return push(Value(negative ? -quotient : quotient));
    }
    return realFromText(start, q);
}

// A number's text (checked) that the short ways above do not read exactly, as the nearest double; the reader
// stands after it.
bool Reader::realFromText(const char* start, const char* end)
{
    // Converting the text keeps every double correctly rounded.
    double d = 0;
    auto r = std::from_chars(start, end, d);
    if (r.ec == std::errc::result_out_of_range) {
        // Too small becomes zero and too large infinity (refused below), as the C library reads them.
        const std::string text(start, end);
        d = std::strtod(text.c_str(), nullptr);
    } else if (r.ec != std::errc() || r.ptr != end) {
        return failAt(end, "invalid number");
    }
    if (!std::isfinite(d))
        return failAt(start, "number out of range");
    return push(Value(d));
}

// Inlined, with the word's length known: one comparison of fixed size.
template <size_t N>
[[gnu::always_inline]] inline bool Reader::literal(const char*& p, const char (&word)[N], Value v)
{
    constexpr size_t length = N - 1;
    if (size_t(end_ - p) < length || std::memcmp(p, word, length) != 0) [[unlikely]]
        return failAt(p, "unexpected character");
    p += length;
    return push(std::move(v));
}

bool Reader::sameNames(const Shape& shape, const detail::KeyWords* names, size_t count)
{
    if (shape.count != count)
        return false;
    size_t i = 0;
#ifdef __SSE2__
    // Two names at a time while they are the same words; a long name (its bytes apart) ends this.
    static_assert(sizeof(detail::KeyWords) == sizeof(__m128i));
    auto words = [](const detail::KeyWords& k) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(&k)); };
    for (; i + 2 <= count; i += 2) {
        const __m128i same = _mm_and_si128(_mm_cmpeq_epi8(words(names[i]), words(shape.names[i])),
                                           _mm_cmpeq_epi8(words(names[i + 1]), words(shape.names[i + 1])));
        if (_mm_movemask_epi8(same) != 0xFFFF)
            break;
    }
#endif
    for (; i < count; ++i) {
        const detail::KeyWords& name = names[i];
        const detail::KeyWords& known = shape.names[i];
        // The same short name is the same two words; a long one keeps its bytes apart.
        if (((name.low ^ known.low) | (name.high ^ known.high)) == 0) [[likely]]
            continue;
        if (!name.isLong() || name.high != known.high ||
            std::memcmp(reinterpret_cast<const char*>(name.low), shape.longNames.data() + known.low, name.size()) != 0)
            return false;
    }
    return true;
}

// Keeps the names of a small object (1 < count <= kSmallObject) in the shape and sorts them there.
void Reader::learn(Shape& shape, const detail::KeyWords* names, size_t count)
{
    shape.count = 0;  // unusable until complete
    shape.longNames.clear();
    for (size_t i = 0; i < count; ++i) {
        shape.names[i] = names[i];
        if (names[i].isLong()) {
            shape.names[i].low = shape.longNames.size();
            shape.longNames += names[i].view();
        }
    }
    // A stable insertion sort of the positions: equal names keep their order, so that the dictionary keeps the
    // last of them.
    uint8_t* const sorted = shape.order;
    for (size_t i = 0; i < count; ++i) {
        const uint8_t moving = uint8_t(i);
        size_t j = i;
        for (; j > 0 && names[moving] < names[sorted[j - 1]]; --j)
            sorted[j] = sorted[j - 1];
        sorted[j] = moving;
    }
    bool repeated = false;
    for (size_t i = 1; i < count && !repeated; ++i)
        repeated = names[sorted[i - 1]] == names[sorted[i]];
    shape.repeated = repeated;
    shape.count = uint8_t(count);
}

void Reader::closeObject(const Frame& frame)
{
    const size_t firstValue = frame.firstValue;
    const size_t firstKey = frame.firstKey;
    const uint32_t count = uint32_t(values_.size() - firstValue);
    // The members go in sorted by name (sorting their positions is cheaper than sorting the members); equal
    // names keep their order, so that the dictionary keeps the last of them.
    const detail::KeyWords* keys = keys_.data() + firstKey;
    // The object takes the place of its first member's value (moved from by then), or a new one when it is
    // empty: it is written where it stays rather than returned and moved there.
    if (count == 0)
        values_.emplace();
    if (count <= kSmallObject) {
        // A small object's order is one byte a member, handed to the builder as the shape keeps it.
        static constexpr uint8_t kFirst[1] = {0};
        const uint8_t* order = kFirst;
        bool repeated = false;
        if (count > 1) {
            auto word = [](const detail::KeyWords& name) { return name.isLong() ? name.high : name.low ^ name.high; };
            Shape& shape = shapes_[(word(keys[0]) * 0x9E3779B97F4A7C15u ^ word(keys[count - 1]) ^ count) % kShapes];
            if (!sameNames(shape, keys, count))
                learn(shape, keys, count);
            order = shape.order;
            repeated = shape.repeated;
        }
        pool_.object(keys, values_.data() + firstValue, order, count, repeated, frame.mark, values_[firstValue]);
    } else {
        if (order_.size() < count)
            order_.resize(count);
        for (uint32_t i = 0; i < count; ++i)
            order_[i] = i;
        std::stable_sort(order_.begin(), order_.begin() + count,
                         [keys](uint32_t x, uint32_t y) { return keys[x] < keys[y]; });
        bool repeated = false;
        for (size_t i = 1; i < count && !repeated; ++i)
            repeated = keys[order_[i - 1]] == keys[order_[i]];
        pool_.object(keys, values_.data() + firstValue, order_.data(), count, repeated, frame.mark,
                     values_[firstValue]);
    }
    values_.cutMovedFrom(firstValue + 1);
    dropFrom(keys_, firstKey);
}

void Reader::closeArray(const Frame& frame)
{
    const size_t first = frame.firstValue;
    const size_t count = values_.size() - first;
    if (count == 0)
        values_.emplace();
    pool_.array(values_.data() + first, count, frame.mark, values_[first]);
    values_.cutMovedFrom(first + 1);
}

const char* describe(const char* failure) { return failure ? failure : "invalid JSON"; }

}  // namespace

namespace {

void appendString(std::string& out, std::string_view s)
{
    static const char kHex[] = "0123456789abcdef";
    out += '"';
    for (char c : s) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        default:
            if (uint8_t(c) < 0x20) {
                out += "\\u00";
                out += kHex[uint8_t(c) >> 4];
                out += kHex[uint8_t(c) & 15];
            } else {
                out += c;
            }
        }
    }
    out += '"';
}

void appendNewline(std::string& out, bool pretty, int depth)
{
    if (pretty) {
        out += '\n';
        out.append(size_t(depth) * 2, ' ');
    }
}

void writeValue(std::string& out, const Value& v, bool pretty, int depth)
{
    char buf[64];
    switch (v.type()) {
    case Value::Type::Null:
    case Value::Type::Data:
    case Value::Type::Date: out += "null"; break;
    case Value::Type::Bool: out += v.asBool() ? "true" : "false"; break;
    case Value::Type::Integer: {
        auto r = v.isUnsigned() ? std::to_chars(buf, buf + sizeof buf, v.asUInt())
                                : std::to_chars(buf, buf + sizeof buf, v.asInt());
        out.append(buf, r.ptr);
        break;
    }
    case Value::Type::Real: {
        double d = v.asDouble();
        if (!std::isfinite(d)) {
            out += "null";
            break;
        }
        // Shortest text that reads back to the same double; a real keeps a fraction or an exponent so that it
        // reads back as a real and not as an integer.
        auto r = std::to_chars(buf, buf + sizeof buf, d);
        std::string_view text(buf, size_t(r.ptr - buf));
        out += text;
        if (text.find_first_of(".e") == std::string_view::npos)
            out += ".0";
        break;
    }
    case Value::Type::String: appendString(out, v.asString()); break;
    case Value::Type::Array: {
        const auto& a = v.asArray();
        if (a.empty()) {
            out += "[]";
            break;
        }
        out += '[';
        bool first = true;
        for (const auto& e : a) {
            if (!first)
                out += ',';
            first = false;
            appendNewline(out, pretty, depth + 1);
            writeValue(out, e, pretty, depth + 1);
        }
        appendNewline(out, pretty, depth);
        out += ']';
        break;
    }
    case Value::Type::Dictionary: {
        const auto& d = v.asDictionary();
        if (d.empty()) {
            out += "{}";
            break;
        }
        out += '{';
        bool first = true;
        for (const auto& [k, e] : d) {
            if (!first)
                out += ',';
            first = false;
            appendNewline(out, pretty, depth + 1);
            appendString(out, k);
            out += pretty ? " : " : ":";
            writeValue(out, e, pretty, depth + 1);
        }
        appendNewline(out, pretty, depth);
        out += '}';
        break;
    }
    }
}

bool isValidMember(const Value& v, int depth)
{
    if (depth > kMaxDepth)
        return false;
    switch (v.type()) {
    case Value::Type::Null:
    case Value::Type::Bool:
    case Value::Type::Integer:
    case Value::Type::String: return true;
    case Value::Type::Real: return std::isfinite(v.asDouble());
    case Value::Type::Data:
    case Value::Type::Date: return false;
    case Value::Type::Array:
        for (const auto& e : v.asArray())
            if (!isValidMember(e, depth + 1))
                return false;
        return true;
    case Value::Type::Dictionary:
        for (const auto& [k, e] : v.asDictionary())
            if (!isValidMember(e, depth + 1))
                return false;
        return true;
    }
    return false;
}

}  // namespace

std::optional<Value> parse(std::string_view text, std::string* error, bool allowFragments)
{
    auto failed = [&](const char* what, size_t offset) -> std::optional<Value> {
        if (error)
            *error = std::string(what) + " at offset " + std::to_string(offset);
        return std::nullopt;
    };
    size_t start = 0;
    if (text.size() >= 3 && uint8_t(text[0]) == 0xEF && uint8_t(text[1]) == 0xBB && uint8_t(text[2]) == 0xBF)
        start = 3;
    while (start < text.size() && isSpace(text[start]))
        ++start;
    if (start == text.size())
        return failed("empty document", start);
    if (!allowFragments && text[start] != '{' && text[start] != '[')
        return failed("a document must be an object or an array", start);

    // The reader reads the text where it lies; texts without escapes are copied once, into the document.
    Reader reader(text.data() + start, text.data() + text.size());
    if (!reader.read())
        return failed(describe(reader.failure()), start + reader.offset());
    size_t end = start + reader.offset();
    while (end < text.size() && isSpace(text[end]))
        ++end;
    if (end != text.size())
        return failed("extra text after the document", end);
    return reader.takeRoot();
}

std::optional<Value> parse(const Data& bytes, std::string* error, bool allowFragments)
{
    return parse(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), error, allowFragments);
}

std::string write(const Value& v, bool pretty)
{
    std::string out;
    writeValue(out, v, pretty, 0);
    return out;
}

bool isValidJSONObject(const Value& v)
{
    return (v.isArray() || v.isDictionary()) && isValidMember(v, 0);
}

}  // namespace fnd::Json
