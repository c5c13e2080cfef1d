#include "Platform/UI/StyleSheet.h"

#include "Platform/Foundation/Utf8.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <new>
#include <set>
#include <type_traits>

namespace ui::style {

namespace {

constexpr bool isBlank(char c) { return c == ' ' || c == '\t'; }
constexpr bool isDigit(char c) { return c >= '0' && c <= '9'; }
constexpr bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Names are most of the bytes of most sheets: their characters are looked up in one table.
enum : uint8_t { kNameStart = 1, kNameChar = 2 };
constexpr std::array<uint8_t, 256> kNameTable = [] {
    std::array<uint8_t, 256> table{};
    for (int c = 0; c < 256; ++c) {
        const bool start = isLetter(char(c)) || c == '_' || c == '$';
        table[size_t(c)] = uint8_t((start ? kNameStart : 0) | (start || isDigit(char(c)) || c == '-' ? kNameChar : 0));
    }
    return table;
}();
bool isNameStart(char c) { return kNameTable[static_cast<unsigned char>(c)] & kNameStart; }
bool isNameChar(char c) { return kNameTable[static_cast<unsigned char>(c)] & kNameChar; }
bool isHex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

int lineOf(const std::string& text, size_t offset)
{
    return 1 + int(std::count(text.begin(), text.begin() + std::min(offset, text.size()), '\n'));
}

std::string nearText(const std::string& text, size_t offset)
{
    std::string rest = offset < text.size() ? text.substr(offset) : std::string();
    std::string shown;
    if (rest.size() > 25) {
        size_t cut = 25;
        // Never split a UTF-8 sequence.
        while (cut > 0 && (static_cast<unsigned char>(rest[cut]) & 0xC0) == 0x80) --cut;
        shown = rest.substr(0, cut) + " ...";
    } else {
        shown = rest;
    }
    return "\"" + shown + "\"";
}

ParseError makeError(const std::string& text, size_t offset, std::string description, std::string reason)
{
    ParseError e;
    e.description = std::move(description);
    e.reason = std::move(reason);
    e.line = lineOf(text, offset);
    e.near = nearText(text, offset);
    return e;
}

// CR LF and lone CR become line breaks; trailing white space becomes one line break.
std::string normalise(const std::string& in)
{
    std::string out;
    if (in.find('\r') == std::string::npos) {
        // The trailing white space is left out of the copy rather than copied and cut. It can be
        // most of a padded sheet: spaces are passed over eight at a time.
        size_t end = in.size();
        while (end >= 8 && std::memcmp(in.data() + end - 8, "        ", 8) == 0) end -= 8;
        while (end > 0 && (isBlank(in[end - 1]) || in[end - 1] == '\n')) --end;
        out.reserve(end + 1);
        out.assign(in, 0, end);
        if (end < in.size()) out.push_back('\n');
        return out;
    }
    out.reserve(in.size() + 1);
    for (size_t i = 0; i < in.size(); ++i) {
        if (in[i] == '\r') {
            out.push_back('\n');
            if (i + 1 < in.size() && in[i + 1] == '\n') ++i;
        } else {
            out.push_back(in[i]);
        }
    }
    size_t end = out.size();
    while (end > 0 && (isBlank(out[end - 1]) || out[end - 1] == '\n')) --end;
    if (end < out.size()) {
        out.resize(end);
        out.push_back('\n');
    }
    return out;
}

const char* const kOperators[] = {"...", "**=", "..", "&&", "||", "!=", "<=", ">=", "==", "?=", ":=", "**",
                                  "+=",  "-=",  "*=", "/=", "%=", "+",  "-",  "*",  "/",  "%",  ",",  "=",
                                  "?",   ":",   "!",  "~",  "<",  ">",  "&",  "[",  "]"};

// A token as the reader keeps it while it reads: where it stands and what kind it is, 8 bytes.
// Its text, number, colour and truth value all follow from the bytes it covers, so they are made
// (into a full Token) only for the tokens a statement keeps; so does its line, the count of line
// breaks before its end. A 4 MiB sheet of one-byte tokens then costs 8 MB of lexemes instead of a
// hundred of full tokens, most of it never written (and the pages of what is written are most of
// what reading such a sheet costs).
struct Lexeme {
    Lexeme() = default;
    // Made in place: a lexeme put together apart and copied in is read back from the stores of its
    // bit fields, which the processor cannot forward to one load.
    Lexeme(size_t from, size_t to, TokenKind k) : offset(uint32_t(from)), end(uint32_t(to)), kind(k) {}
    uint32_t offset = 0;
    uint32_t end : 26 = 0;
    TokenKind kind : 6 = TokenKind::End;
};
static_assert(sizeof(Lexeme) == 8);
static_assert(kMaxStyleSheetBytes + 2 < (size_t(1) << 26));
static_assert(std::is_trivially_copyable_v<Lexeme> && std::is_trivially_destructible_v<Lexeme>);

// The lexemes of a text, in one block with room for all a text can make, reserved at the start
// and touched only as far as they are written. A lexeme is appended with one compare and one
// store: the appending of a vector is not made in line in the tokenizer's loop, and cost more than
// reading the lexeme did.
class Lexemes {
public:
    Lexemes() = default;
    explicit Lexemes(size_t capacity) { reserve(capacity); }

    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    const Lexeme* data() const { return data_.get(); }
    const Lexeme& operator[](size_t i) const { return data_[i]; }
    const Lexeme* begin() const { return data_.get(); }
    const Lexeme* end() const { return data_.get() + size_; }
    void clear() { size_ = 0; }

    [[gnu::always_inline]] void push(size_t from, size_t to, TokenKind kind)
    {
        if (size_ == capacity_) [[unlikely]]
            reserve(capacity_ * 2 + 16);
        new (data_.get() + size_) Lexeme(from, to, kind);
        ++size_;
    }

private:
    struct Free {
        void operator()(Lexeme* p) const { std::free(p); }
    };
    [[gnu::noinline]] void reserve(size_t capacity)
    {
        if (capacity <= capacity_) return;
        auto* grown = static_cast<Lexeme*>(std::malloc(capacity * sizeof(Lexeme)));
        if (!grown) throw std::bad_alloc();
        if (size_ > 0) std::memcpy(static_cast<void*>(grown), data_.get(), size_ * sizeof(Lexeme));
        data_.reset(grown);
        capacity_ = capacity;
    }

    std::unique_ptr<Lexeme[], Free> data_;
    size_t size_ = 0;
    size_t capacity_ = 0;
};

// The line of a position of a text, counted on from the position asked before: the reader asks
// in (almost always) increasing order, so counting stays linear in the text.
class LineCursor {
public:
    explicit LineCursor(const std::string& text) : t_(text) {}
    int lineAt(size_t offset)
    {
        offset = std::min(offset, t_.size());
        if (offset >= pos_)
            line_ += breaks(t_.data() + pos_, t_.data() + offset);
        else
            line_ -= breaks(t_.data() + offset, t_.data() + pos_);
        pos_ = offset;
        return line_;
    }

private:
    // Line breaks are far apart: found with memchr rather than compared byte by byte.
    static int breaks(const char* from, const char* to)
    {
        int n = 0;
        while (from < to) {
            const void* at = std::memchr(from, '\n', size_t(to - from));
            if (!at) break;
            ++n;
            from = static_cast<const char*>(at) + 1;
        }
        return n;
    }

    const std::string& t_;
    size_t pos_ = 0;
    int line_ = 1;
};

gfx::Color colourOf(std::string_view hex)
{
    auto part = [&](size_t i, size_t len) {
        unsigned v = 0;
        for (size_t k = i; k < i + len; ++k) {
            const char c = hex[k];
            v = v * 16 + unsigned(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
        }
        return double(v);
    };
    if (hex.size() == 3) return gfx::Color(part(0, 1) * 17 / 255.0, part(1, 1) * 17 / 255.0, part(2, 1) * 17 / 255.0, 1);
    return gfx::Color(part(0, 2) / 255.0, part(2, 2) / 255.0, part(4, 2) / 255.0, hex.size() == 8 ? part(6, 2) / 255.0 : 1.0);
}

// The full token of a lexeme of `text`, made into `tok` (new): a statement's tokens are made where
// they stay, not made apart and moved in.
void makeToken(Token& tok, const std::string& text, const Lexeme& l, LineCursor& lines)
{
    tok.kind = l.kind;
    tok.offset = l.offset;
    tok.end = l.end;
    tok.line = lines.lineAt(l.end);
    const std::string_view covered(text.data() + l.offset, l.end - l.offset);
    switch (l.kind) {
    case TokenKind::End: break;
    case TokenKind::Semicolon:
    case TokenKind::Carat: tok.text.assign(covered.substr(0, 1)); break;  // without the blanks after it
    case TokenKind::Space: tok.text = " "; break;
    case TokenKind::Newline:
    case TokenKind::Indent: tok.text = "\n"; break;
    case TokenKind::Outdent:
        if (l.end > l.offset) tok.text = "\n";  // the closing outdents at the end have no text
        break;
    case TokenKind::String: tok.text.assign(covered.substr(1, covered.size() - 2)); break;
    case TokenKind::Number: {
        std::string_view digits = covered;
        if (digits.back() == '%')
            digits.remove_suffix(1);
        else if (digits.back() == 't' || digits.back() == 'x')
            digits.remove_suffix(2);  // "pt" or "px"
        tok.text.assign(digits);
        // The digits are a decimal number as written ("-", digits, "." and digits): read
        // without the locale and the formats strtod looks for, except out of range, where strtod
        // gives the infinity or zero it always gave.
        if (std::from_chars(digits.data(), digits.data() + digits.size(), tok.number).ec != std::errc())
            tok.number = std::strtod(tok.text.c_str(), nullptr);
        break;
    }
    case TokenKind::Color:
        tok.text.assign(covered);
        tok.color = colourOf(covered.substr(1));
        break;
    case TokenKind::Boolean:
        tok.text.assign(covered);
        tok.boolean = covered == "true" || covered == "YES";
        break;
    default: tok.text.assign(covered); break;
    }
}

Token tokenOf(const std::string& text, const Lexeme& l, LineCursor& lines)
{
    Token tok;
    makeToken(tok, text, l, lines);
    return tok;
}

struct LexResult {
    Lexemes lexemes;
    std::optional<ParseError> error;
};

class Tokenizer {
public:
    enum class Step { More, Done, Failed };

    explicit Tokenizer(const std::string& text) : t_(text) {}

    LexResult run()
    {
        LexResult result;
        // Room for all a text can make: past the token cap it stops, and indents (with their
        // outdents) are the only lexemes beyond one a byte. Pages never written are never touched.
        result.lexemes = Lexemes(2 * std::min(t_.size(), kMaxTokens) + 4);
        if (produce(result.lexemes, SIZE_MAX) == Step::Failed) {
            result.lexemes.clear();
            result.error = std::move(error_);
        }
        return result;
    }

    // Appends lexemes to `out` until it holds `upTo` of them, the text ends (with the closing
    // outdents and the end) or an error stops it (then error() tells it); run() asks for all.
    Step produce(Lexemes& out, size_t upTo)
    {
        if (state_ != Step::More) return state_;
        out_ = &out;
        if (!checked_) {
            checked_ = true;
            if (!fnd::isValidUtf8(t_)) return fail(makeError(t_, 0, "Invalid style string", "Could not determine token"));
        }
        // Every token counts, the end and the closing outdents too.
        while (out.size() < upTo) {
            if (p_ >= t_.size()) {
                while (levels_.size() > 1) {
                    levels_.pop_back();
                    push(TokenKind::Outdent, p_, p_);
                }
                push(TokenKind::End, p_, p_);
                if (out.size() > kMaxTokens) return tooMany();
                return state_ = Step::Done;
            }
            if (!next())
                return fail(error_ ? *error_ : makeError(t_, p_, "Invalid style string", "Could not determine token"));
            if (out.size() > kMaxTokens) return tooMany();
        }
        return state_;
    }

    const std::optional<ParseError>& error() const { return error_; }

private:
    Step fail(ParseError e)
    {
        error_ = std::move(e);
        return state_ = Step::Failed;
    }
    // At the lexeme past the cap, the last one made.
    Step tooMany() { return fail(makeError(t_, (*out_)[out_->size() - 1].offset, "Invalid style string", "Too many tokens")); }

    [[gnu::always_inline]] void push(TokenKind kind, size_t from, size_t to) { out_->push(from, to, kind); }

    bool startsWith(const char* s) const { return t_.compare(p_, std::strlen(s), s) == 0; }

    bool next()
    {
        const char c = t_[p_];
        const size_t start = p_;
        // Blanks first: they are every other token of most lines, and start no other kind.
        if (isBlank(c)) {
            while (p_ < t_.size() && isBlank(t_[p_])) ++p_;
            push(TokenKind::Space, start, p_);
            return true;
        }
        if (isNameStart(c)) {
            // Not a number, colour, string or punctuation: a truth value or else a name, which a
            // name start always begins.
            if ((c == 't' || c == 'f' || c == 'Y' || c == 'N') && boolean()) return true;
            size_t q = p_ + 1;
            while (q < t_.size() && isNameChar(t_[q])) ++q;
            p_ = q;
            push(TokenKind::Name, start, q);
            return true;
        }
        if (c == ';' || c == '^') {
            ++p_;
            while (p_ < t_.size() && isBlank(t_[p_])) ++p_;
            push(c == ';' ? TokenKind::Semicolon : TokenKind::Carat, start, p_);
            return true;
        }
        if (c == '/' && startsWith("//")) {
            while (p_ < t_.size() && t_[p_] != '\n') ++p_;
            return true;
        }
        if (c == '/' && startsWith("/*")) {
            size_t close = t_.find("*/", p_ + 2);
            size_t stop = close == std::string::npos ? t_.size() : close + 2;
            p_ = stop;
            return true;
        }
        if (c == '\n') return newline();
        switch (c) {
        case '[': ++p_; push(TokenKind::OpenSquare, start, p_); return true;
        case ']': ++p_; push(TokenKind::CloseSquare, start, p_); return true;
        case '{': ++p_; ++braces_; push(TokenKind::OpenCurly, start, p_); return true;
        case '}': ++p_; if (braces_ > 0) --braces_; push(TokenKind::CloseCurly, start, p_); return true;
        case '(': ++p_; push(TokenKind::OpenParen, start, p_); return true;
        case ')': ++p_; push(TokenKind::CloseParen, start, p_); return true;
        default: break;
        }
        if (c == '#' && colour()) return true;
        if ((c == '"' || c == '\'') && string()) return true;
        if (number()) return true;
        if (boolean()) return true;
        if (name()) return true;
        if (op()) return true;
        return selectorText();
    }

    bool newline()
    {
        // Blank lines (and lines holding only a line comment) are skipped to the next line with
        // content; its leading blanks are the indentation.
        const size_t start = p_;
        size_t q = p_;
        size_t lineStart = q;
        for (;;) {
            ++q;
            lineStart = q;
            size_t r = q;
            while (r < t_.size() && isBlank(t_[r])) ++r;
            if (r < t_.size() && t_.compare(r, 2, "//") == 0)
                while (r < t_.size() && t_[r] != '\n') ++r;
            if (r >= t_.size()) {
                p_ = t_.size();
                push(TokenKind::Newline, start, p_);
                return true;
            }
            if (t_[r] == '\n') {
                q = r;
                continue;
            }
            break;
        }
        size_t r = lineStart;
        bool tabs = false, spaces = false;
        while (r < t_.size() && isBlank(t_[r])) {
            (t_[r] == '\t' ? tabs : spaces) = true;
            ++r;
        }
        const size_t width = r - lineStart;
        p_ = r;
        if (braces_ > 0) {
            push(TokenKind::Newline, start, p_);
            return true;
        }
        if (width > 0) {
            char used = tabs ? '\t' : ' ';
            if ((tabs && spaces) || (indentChar_ != 0 && indentChar_ != used)) {
                error_ = makeError(t_, lineStart, "Invalid indentation",
                                   "You can use tabs or spaces to indent, but not both.");
                return false;
            }
            indentChar_ = used;
        }
        if (width > levels_.back()) {
            levels_.push_back(width);
            push(TokenKind::Indent, start, p_);
        } else if (width == levels_.back()) {
            push(TokenKind::Newline, start, p_);
        } else {
            while (levels_.size() > 1 && levels_.back() > width) {
                levels_.pop_back();
                push(TokenKind::Outdent, start, p_);
            }
            if (levels_.back() < width) {
                levels_.push_back(width);
                push(TokenKind::Indent, start, p_);
            }
        }
        return true;
    }

    bool colour()
    {
        size_t q = p_ + 1;
        while (q < t_.size() && isHex(t_[q])) ++q;
        size_t digits = q - p_ - 1;
        if (digits != 8 && digits != 6 && digits != 3) return false;
        size_t start = p_;
        size_t end = q;
        while (q < t_.size() && isBlank(t_[q])) ++q;
        p_ = q;
        push(TokenKind::Color, start, end);
        return true;
    }

    bool string()
    {
        char quote = t_[p_];
        size_t close = t_.find(quote, p_ + 1);
        if (close == std::string::npos) return false;
        const size_t start = p_;
        p_ = close + 1;
        push(TokenKind::String, start, p_);
        return true;
    }

    bool number()
    {
        size_t q = p_;
        if (q < t_.size() && t_[q] == '-') ++q;
        size_t digitsStart = q;
        while (q < t_.size() && isDigit(t_[q])) ++q;
        bool intPart = q > digitsStart;
        if (q < t_.size() && t_[q] == '.' && q + 1 < t_.size() && isDigit(t_[q + 1])) {
            ++q;
            while (q < t_.size() && isDigit(t_[q])) ++q;
        } else if (!intPart) {
            return false;
        }
        if (t_.compare(q, 2, "pt") == 0 || t_.compare(q, 2, "px") == 0)
            q += 2;
        else if (q < t_.size() && t_[q] == '%')
            q += 1;
        size_t start = p_;
        p_ = q;
        push(TokenKind::Number, start, q);
        return true;
    }

    bool boolean()
    {
        static const char* const words[] = {"true", "false", "YES", "NO"};
        const char c = t_[p_];
        if (c != 't' && c != 'f' && c != 'Y' && c != 'N') return false;
        for (const char* word : words) {
            size_t len = std::strlen(word);
            if (t_.compare(p_, len, word) == 0 && (p_ + len >= t_.size() || !isNameChar(t_[p_ + len]))) {
                size_t start = p_;
                p_ += len;
                push(TokenKind::Boolean, start, p_);
                return true;
            }
        }
        return false;
    }

    bool name()
    {
        size_t q = p_;
        if (q < t_.size() && t_[q] == '@') ++q;
        // Inside a run of dashes already known not to lead to a name, nothing is scanned again:
        // each dash of the run becomes an operator, and rescanning the rest at every one of them
        // would make a long run cost the square of its length.
        if (q < t_.size() && t_[q] == '-' && q < deadDashesEnd_) return false;
        while (q < t_.size() && t_[q] == '-') ++q;
        if (q >= t_.size() || !isNameStart(t_[q])) {
            deadDashesEnd_ = q;
            return false;
        }
        ++q;
        while (q < t_.size() && isNameChar(t_[q])) ++q;
        size_t start = p_;
        p_ = q;
        push(TokenKind::Name, start, q);
        return true;
    }

    bool op()
    {
        // The operators by their first byte, longest first.
        static const std::array<std::vector<std::string_view>, 256> byFirst = [] {
            std::array<std::vector<std::string_view>, 256> table;
            for (const char* o : kOperators) table[static_cast<unsigned char>(o[0])].push_back(o);
            return table;
        }();
        // Compared byte by byte in line: an operator is one to three bytes, the first known equal.
        const char* here = t_.data() + p_;
        const size_t left = t_.size() - p_;
        for (std::string_view o : byFirst[static_cast<unsigned char>(t_[p_])]) {
            if (o.size() > left) continue;
            size_t k = 1;
            while (k < o.size() && here[k] == o[k]) ++k;
            if (k == o.size()) {
                size_t start = p_;
                p_ += o.size();
                push(TokenKind::Operator, start, p_);
                return true;
            }
        }
        return false;
    }

    bool selectorText()
    {
        size_t q = p_;
        while (q < t_.size()) {
            char c = t_[q];
            if (isBlank(c) || c == ',' || c == '\n' || c == '{' || t_.compare(q, 2, "//") == 0) break;
            if (static_cast<unsigned char>(c) < 0x20) break;
            ++q;
        }
        if (q == p_) return false;
        size_t start = p_;
        p_ = q;
        push(TokenKind::Selector, start, q);
        return true;
    }

    const std::string& t_;
    size_t p_ = 0;
    int braces_ = 0;
    char indentChar_ = 0;
    std::vector<size_t> levels_{0};
    size_t deadDashesEnd_ = 0;  // the end of the last run of dashes not followed by a name
    Lexemes* out_ = nullptr;
    bool checked_ = false;   // the text was found valid UTF-8
    Step state_ = Step::More;
    std::optional<ParseError> error_;
};

// --- parser ------------------------------------------------------------------------------------

struct Failure {
    ParseError error;
};

bool isEndOfStatement(TokenKind k)
{
    return k == TokenKind::Newline || k == TokenKind::Semicolon || k == TokenKind::OpenCurly ||
           k == TokenKind::Indent || k == TokenKind::Outdent || k == TokenKind::CloseCurly || k == TokenKind::End;
}

std::string lower(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

bool isPathInside(const std::filesystem::path& root, const std::filesystem::path& candidate)
{
    auto r = root.lexically_normal();
    auto c = candidate.lexically_normal();
    auto rs = r.string();
    auto cs = c.string();
    if (!rs.empty() && rs.back() != '/') rs.push_back('/');
    return cs.compare(0, rs.size(), rs) == 0;
}

// What one read (a file and everything it imports) may use up, all files together: the bytes
// read, and the tokens (those of the text, those variables put in and the selector parts nested
// nodes copy from their parents). Without a common budget a small file could import the same large
// file many times, or multiply one long variable or selector over many nodes.
struct ReadState {
    std::set<std::string> importing;  // the files being read, to find cycles
    size_t bytes = 0;
    size_t tokens = 0;
    // Room left in the sheet's last block of selector parts.
    SelectorPart* freeParts = nullptr;
    size_t partsLeft = 0;
};

enum class ReadStatus { Read, Missing, TooLarge };

// A file that was not read: over the common budget, else missing or empty.
ParseError fileError(ReadStatus status, const std::string& path)
{
    const bool tooLarge = status == ReadStatus::TooLarge;
    ParseError e;
    e.description = tooLarge ? "File is too large" : "File does not exist or is empty";
    e.reason = tooLarge ? "A style sheet and its imports may hold at most 4 MiB" : "Could not parse file";
    e.path = path;
    return e;
}

class Parser {
public:
    Parser(std::string text, std::string path, std::string folder, const ParseOptions& options, StyleSheet& sheet,
           int importDepth, ReadState& state)
        : owned_(std::make_shared<const std::string>(std::move(text))), text_(*owned_), path_(std::move(path)),
          folder_(std::move(folder)), options_(options), sheet_(sheet), importDepth_(importDepth), state_(state)
    {
        sheet_.texts.push_back(owned_);  // the selector parts' names view it
    }

    void run()
    {
        LexResult lr = Tokenizer(text_).run();  // the text is normalised already
        if (lr.error) {
            lr.error->path = path_;
            throw Failure{*lr.error};
        }
        spend(lr.lexemes.size(), 0);
        toks_ = std::move(lr.lexemes);
        Context top;
        top.topLevel = true;
        parseBlock(top, TokenKind::End);
    }

private:
    struct Context {
        bool topLevel = false;
        bool propertiesOnly = false;
        std::vector<Selector> selectors;
        std::vector<DeviceCondition> conditions;
        StyleNode* node = nullptr;
        std::vector<Property>* group = nullptr;
        int depth = 0;
    };

    [[noreturn]] void fail(size_t offset, std::string description, std::string reason)
    {
        ParseError e = makeError(text_, offset, std::move(description), std::move(reason));
        e.path = path_;
        throw Failure{e};
    }
    [[noreturn]] void unexpected(const Token& t)
    {
        std::string shown = t.kind == TokenKind::End ? "end of file" : text_.substr(t.offset, t.end - t.offset);
        if (t.kind == TokenKind::Newline || t.kind == TokenKind::Indent || t.kind == TokenKind::Outdent)
            shown = "line break";
        fail(t.offset, "Unexpected token `" + shown + "`", "Token does not belong in current context");
    }

    // Counts tokens against the budget of the whole read.
    void spend(size_t tokens, size_t offset)
    {
        state_.tokens += tokens;
        if (state_.tokens > kMaxTokens) fail(offset, "Invalid style string", "Too many tokens");
    }

    const Lexeme& at(size_t i) const { return toks_[std::min(i, toks_.size() - 1)]; }
    TokenKind curKind() const { return at(i_).kind; }
    Token cur() { return tokenOf(at(i_)); }
    Token tokenOf(const Lexeme& l) { return style::tokenOf(text_, l, lines_); }

    // Moves past the statement from here (square and round brackets kept whole) and gives the range
    // of its lexemes, blanks at its end left out.
    std::pair<size_t, size_t> skipStatement()
    {
        const size_t begin = i_;
        int depth = 0;
        while (true) {
            const Lexeme& t = at(i_);
            if (t.kind == TokenKind::End) break;
            if (depth == 0 && isEndOfStatement(t.kind)) break;
            if (t.kind == TokenKind::OpenSquare || t.kind == TokenKind::OpenParen) ++depth;
            if ((t.kind == TokenKind::CloseSquare || t.kind == TokenKind::CloseParen) && depth > 0) --depth;
            if (depth > 0 && (t.kind == TokenKind::Newline || t.kind == TokenKind::Indent || t.kind == TokenKind::Outdent))
                break;  // a bracket left open at the end of a line
            ++i_;
        }
        size_t end = i_;
        while (end > begin && toks_[end - 1].kind == TokenKind::Space) --end;
        return {begin, end};
    }

    // The full tokens of a range of lexemes.
    std::vector<Token> tokensOf(size_t begin, size_t end)
    {
        std::vector<Token> out;
        out.reserve(end - begin);
        for (size_t k = begin; k < end; ++k) makeToken(out.emplace_back(), text_, toks_[k], lines_);
        return out;
    }

    std::string_view textOf(const Lexeme& l) const { return std::string_view(text_.data() + l.offset, l.end - l.offset); }

    void parseBlock(Context& ctx, TokenKind closer)
    {
        if (ctx.depth > kMaxNestingDepth) fail(cur().offset, "Invalid style string", "Style nodes nested too deeply");
        std::vector<DeviceCondition> pending;  // conditions for the next style node
        while (true) {
            const Lexeme& t = at(i_);
            if (t.kind == TokenKind::Space || t.kind == TokenKind::Newline || t.kind == TokenKind::Semicolon) {
                ++i_;
                continue;
            }
            if (t.kind == closer) {
                if (closer != TokenKind::End) ++i_;
                return;
            }
            if (t.kind == TokenKind::End) {
                if (closer == TokenKind::Outdent) return;  // the end closes indentation blocks
                unexpected(cur());
            }
            if (t.kind == TokenKind::Outdent || t.kind == TokenKind::CloseCurly || t.kind == TokenKind::Indent)
                unexpected(cur());
            const size_t startOffset = t.offset;
            const auto [stBegin, stEnd] = skipStatement();
            if (stBegin == stEnd) unexpected(cur());
            const TokenKind term = curKind();
            const bool block = term == TokenKind::OpenCurly || term == TokenKind::Indent;
            // A style node of the statement's selectors, under the conditions waiting for it.
            const auto openNode = [&, stBegin = stBegin, stEnd = stEnd] {
                std::vector<Selector> selectors = parseSelectors(stBegin, stEnd, ctx.selectors);
                std::vector<DeviceCondition> conditions = ctx.conditions;
                conditions.insert(conditions.end(), pending.begin(), pending.end());
                pending.clear();
                parseNode(std::move(selectors), std::move(conditions), ctx.depth + 1);
            };
            // The common case, a style node's selectors, is read from the lexemes themselves: a sheet
            // of long selectors would otherwise make a full token of every name and blank in them.
            if (block && !ctx.propertiesOnly && isPlainSelectorList(stBegin, stEnd)) {
                openNode();
                continue;
            }
            std::vector<Token> st = tokensOf(stBegin, stEnd);
            const Token& first = st.front();

            if (first.kind == TokenKind::Name && first.text == "@import") {
                if (!ctx.topLevel) fail(startOffset, "@import cannot be used inside style selectors", "");
                doImport(st);
                continue;
            }
            if (first.kind == TokenKind::Name && (first.text == "@media" || first.text == "@device")) {
                if (ctx.propertiesOnly) unexpected(first);
                DeviceCondition cond = parseCondition(st);
                if (block) {
                    std::vector<DeviceCondition> conditions = ctx.conditions;
                    conditions.push_back(std::move(cond));
                    conditions.insert(conditions.end(), pending.begin(), pending.end());
                    pending.clear();
                    if (ctx.node) {
                        // Inside a node: the block's properties form a node of the same selectors.
                        parseNode(ctx.selectors, std::move(conditions), ctx.depth + 1);
                    } else {
                        TokenKind close = openBlock();
                        Context inner = ctx;
                        inner.conditions = std::move(conditions);
                        inner.depth = ctx.depth + 1;
                        parseBlock(inner, close);
                    }
                } else {
                    pending.push_back(std::move(cond));
                }
                continue;
            }
            if (isVariable(st)) {
                if (!ctx.topLevel)
                    fail(startOffset, "Variables cannot be declared inside style selectors", "Variable: " + first.text);
                if (first.text[0] == '@')
                    fail(startOffset, "Variables cannot begin with `@` character",
                         "`@` is reserved for @media, @version and property lookup");
                size_t from = 1;
                while (st[from].kind != TokenKind::Operator) ++from;
                // The value without the blanks around it, its tokens moved rather than copied: a
                // variable can hold most of a million.
                size_t to = st.size();
                while (++from < to && st[from].kind == TokenKind::Space) {}
                while (to > from && st[to - 1].kind == TokenKind::Space) --to;
                const std::string name = first.text;
                sheet_.variables[name] = group(substitute(std::move(st), from, to));
                continue;
            }
            if (block) {
                const Token& last = st.back();
                if (last.kind == TokenKind::Selector && last.text == "@") {
                    // A group of child properties of one compound value.
                    if (!ctx.node && !ctx.group) fail(startOffset, "Invalid style property", "Needs to be within a style node");
                    std::vector<Token> head(st.begin(), st.end() - 1);
                    while (!head.empty() && head.back().kind == TokenKind::Space) head.pop_back();
                    Property prop = parseProperty(std::move(head), startOffset);
                    TokenKind close = openBlock();
                    Context inner;
                    inner.propertiesOnly = true;
                    inner.group = &prop.children;
                    inner.depth = ctx.depth + 1;
                    parseBlock(inner, close);
                    (ctx.group ? *ctx.group : ctx.node->properties).push_back(std::move(prop));
                    continue;
                }
                if (ctx.propertiesOnly) unexpected(st.front());
                openNode();
                continue;
            }
            // A property.
            if (!ctx.node && !ctx.group) fail(startOffset, "Invalid style property", "Needs to be within a style node");
            (ctx.group ? *ctx.group : ctx.node->properties).push_back(parseProperty(std::move(st), startOffset));
        }
    }

    // A style node whose block starts at the current token.
    void parseNode(std::vector<Selector> selectors, std::vector<DeviceCondition> conditions, int depth)
    {
        sheet_.nodes.emplace_back();
        size_t index = sheet_.nodes.size() - 1;
        TokenKind close = openBlock();
        // Properties are gathered apart: nested nodes may grow the node list meanwhile. The
        // selectors and conditions lend themselves to the block (its nested nodes start from them)
        // and come back to the node after it.
        StyleNode gathered;
        Context inner;
        inner.selectors = std::move(selectors);
        inner.conditions = std::move(conditions);
        inner.node = &gathered;
        inner.depth = depth;
        parseBlock(inner, close);
        StyleNode& node = sheet_.nodes[index];
        node.selectors = std::move(inner.selectors);
        node.conditions = std::move(inner.conditions);
        node.properties = std::move(gathered.properties);
    }

    // Consumes "{" or an indent; gives the token that closes the block.
    TokenKind openBlock()
    {
        TokenKind k = curKind();
        ++i_;
        return k == TokenKind::OpenCurly ? TokenKind::CloseCurly : TokenKind::Outdent;
    }

    // More than one non-blank token count as one group.
    static std::vector<Token> group(std::vector<Token>&& v)
    {
        size_t solid = size_t(std::count_if(v.begin(), v.end(), [](const Token& t) { return t.kind != TokenKind::Space; }));
        if (solid <= 1) return v;
        Token open, close;
        open.kind = TokenKind::OpenParen, open.text = "(";
        close.kind = TokenKind::CloseParen, close.text = ")";
        if (!v.empty()) open.line = close.line = v.front().line;
        if (v.capacity() >= v.size() + 2) {
            // Room left by the statement the value was cut from: the value moves along in place.
            v.insert(v.begin(), std::move(open));
            v.push_back(std::move(close));
            return std::move(v);
        }
        // Made once at its size: inserting in front of a long value would move all of it twice.
        std::vector<Token> grouped;
        grouped.reserve(v.size() + 2);
        grouped.push_back(std::move(open));
        std::move(v.begin(), v.end(), std::back_inserter(grouped));
        grouped.push_back(std::move(close));
        return grouped;
    }

    std::vector<Token> substitute(std::vector<Token>&& value)
    {
        const size_t size = value.size();
        return substitute(std::move(value), 0, size);
    }
    // The tokens begin..end of `tokens`, with the values of variables put in, made in place of the
    // tokens: a value can hold most of a million of them, and a copy of each (a hundred bytes) costs
    // more than reading it did.
    std::vector<Token> substitute(std::vector<Token>&& tokens, size_t begin, size_t end)
    {
        if (2 * (end - begin) < tokens.size()) {
            // A value much shorter than its statement ("alpha: 0.5") is moved into a vector of its
            // size rather than kept in the statement's: a sheet keeps many thousands of them.
            std::vector<Token> value(std::make_move_iterator(tokens.begin() + long(begin)),
                                     std::make_move_iterator(tokens.begin() + long(end)));
            return substitute(std::move(value), 0, end - begin);
        }
        tokens.erase(tokens.begin() + long(end), tokens.end());
        tokens.erase(tokens.begin(), tokens.begin() + long(begin));
        const auto variable = [&](const Token& t) {
            return t.kind == TokenKind::Name ? sheet_.variables.find(t.text) : sheet_.variables.end();
        };
        size_t k = 0;
        while (k < tokens.size() && variable(tokens[k]) == sheet_.variables.end()) ++k;
        if (k == tokens.size()) return std::move(tokens);
        std::vector<Token> out;
        out.reserve(tokens.size());
        std::move(tokens.begin(), tokens.begin() + long(k), std::back_inserter(out));
        for (; k < tokens.size(); ++k) {
            Token& t = tokens[k];
            auto it = variable(t);
            if (it != sheet_.variables.end()) {
                spend(it->second.size(), t.offset);
                out.insert(out.end(), it->second.begin(), it->second.end());
                continue;
            }
            out.push_back(std::move(t));
        }
        return out;
    }

    // A statement that is neither an import, a device condition, a variable nor a group of child
    // properties: what is left before a block is a list of selectors.
    bool isPlainSelectorList(size_t begin, size_t end) const
    {
        const Lexeme& first = toks_[begin];
        if (first.kind == TokenKind::Name) {
            const std::string_view name = textOf(first);
            if (name == "@import" || name == "@media" || name == "@device") return false;
            size_t k = begin + 1;
            while (k < end && toks_[k].kind == TokenKind::Space) ++k;
            if (end - begin >= 2 && k < end && toks_[k].kind == TokenKind::Operator && textOf(toks_[k]) == "=")
                return false;
        }
        const Lexeme& last = toks_[end - 1];
        return !(last.kind == TokenKind::Selector && textOf(last) == "@");
    }

    static bool isVariable(const std::vector<Token>& st)
    {
        if (st.size() < 2 || st[0].kind != TokenKind::Name) return false;
        size_t k = 1;
        while (k < st.size() && st[k].kind == TokenKind::Space) ++k;
        return k < st.size() && st[k].kind == TokenKind::Operator && st[k].text == "=";
    }

    void doImport(const std::vector<Token>& st)
    {
        std::string name;
        for (size_t k = 1; k < st.size(); ++k) {
            const Token& t = st[k];
            if (t.kind == TokenKind::Space && name.empty()) continue;
            if (t.kind == TokenKind::String)
                name += t.text;
            else
                name += text_.substr(t.offset, t.end - t.offset);
        }
        while (!name.empty() && isBlank(name.back())) name.pop_back();
        if (!name.empty() && name[0] == '$') {
            auto it = sheet_.variables.find(name);
            name.clear();
            if (it != sheet_.variables.end())
                for (const Token& t : it->second)
                    if (t.kind != TokenKind::OpenParen && t.kind != TokenKind::CloseParen) name += t.text;
        }
        if (name.empty()) fail(st.front().offset, "@import does not specify file to import", "");
        namespace fs = std::filesystem;
        fs::path rel(name);
        bool escapes = folder_.empty() || rel.is_absolute();
        for (const auto& piece : rel)
            if (piece == "..") escapes = true;
        fs::path target = fs::path(folder_) / rel;
        std::string root = options_.confinedTo.empty() ? folder_ : options_.confinedTo;
        std::error_code ec;
        if (!escapes) {
            fs::path real = fs::weakly_canonical(target, ec);
            fs::path realRoot = fs::weakly_canonical(root, ec);
            if (ec || !isPathInside(realRoot, real)) escapes = true;
        }
        if (escapes)
            fail(st.front().offset, "@import of a file outside the stylesheet's folder", "Imported file: " + name);
        if (importDepth_ + 1 > kMaxImportDepth || state_.importing.count(target.lexically_normal().string()))
            fail(st.front().offset, "@import nested too deeply or in a cycle", "Imported file: " + name);
        std::string content;
        ReadStatus status = readFile(target.string(), content, kMaxStyleSheetBytes - std::min(state_.bytes, kMaxStyleSheetBytes));
        if (status != ReadStatus::Read) {
            ParseError e = fileError(status, target.string());
            e.line = lineOf(text_, st.front().offset);
            e.near = nearText(text_, st.front().offset);
            throw Failure{e};
        }
        state_.bytes += content.size();
        std::string key = target.lexically_normal().string();
        state_.importing.insert(key);
        Parser sub(normalise(content), target.string(), target.parent_path().string(), options_, sheet_,
                   importDepth_ + 1, state_);
        sub.run();
        state_.importing.erase(key);
    }

public:
    // The whole file when it can be read, is not empty and holds at most `limit` bytes.
    static ReadStatus readFile(const std::string& path, std::string& out, size_t limit)
    {
        std::error_code ec;
        if (!std::filesystem::is_regular_file(path, ec)) return ReadStatus::Missing;
        auto size = std::filesystem::file_size(path, ec);
        if (ec || size == 0) return ReadStatus::Missing;
        if (size > limit) return ReadStatus::TooLarge;
        std::ifstream in(path, std::ios::binary);
        if (!in) return ReadStatus::Missing;
        // Read up to one byte past the limit: a file that grew since its size was taken is refused too.
        out.clear();
        out.reserve(size_t(size));
        char chunk[65536];
        while (out.size() <= limit && in.read(chunk, sizeof chunk).gcount() > 0)
            out.append(chunk, size_t(in.gcount()));
        if (out.empty()) return ReadStatus::Missing;
        if (out.size() > limit) return ReadStatus::TooLarge;
        return ReadStatus::Read;
    }

private:
    DeviceCondition parseCondition(const std::vector<Token>& st)
    {
        DeviceCondition cond;
        cond.emplace_back();
        size_t k = 1;
        auto skip = [&] {
            while (k < st.size() && st[k].kind == TokenKind::Space) ++k;
        };
        bool expectCheck = true;
        while (true) {
            skip();
            if (k >= st.size()) break;
            const Token& t = st[k];
            if (t.kind == TokenKind::Operator && t.text == ",") {
                cond.emplace_back();
                expectCheck = true;
                ++k;
                continue;
            }
            if (t.kind == TokenKind::Name && lower(t.text) == "and") {
                expectCheck = true;
                ++k;
                continue;
            }
            if (!expectCheck) unexpected(t);
            if (t.kind == TokenKind::Name) {
                std::string w = lower(t.text);
                DeviceCheck c;
                if (w == "pad" || w == "ipad")
                    c.kind = DeviceCheck::Kind::Tablet;
                else if (w == "phone" || w == "iphone")
                    c.kind = DeviceCheck::Kind::Phone;
                else
                    unexpected(t);
                cond.back().push_back(c);
                ++k;
                expectCheck = false;
                continue;
            }
            if (t.kind == TokenKind::OpenParen) {
                ++k;
                skip();
                if (k >= st.size() || st[k].kind != TokenKind::Name) unexpected(k < st.size() ? st[k] : t);
                DeviceCheck c;
                std::string w = lower(st[k].text);
                if (w == "version")
                    c.kind = DeviceCheck::Kind::Version;
                else if (w == "screen-width")
                    c.kind = DeviceCheck::Kind::ScreenWidth;
                else if (w == "screen-height")
                    c.kind = DeviceCheck::Kind::ScreenHeight;
                else
                    unexpected(st[k]);
                ++k;
                skip();
                if (k < st.size() && st[k].kind == TokenKind::Operator && st[k].text == ":") ++k;
                skip();
                if (k < st.size() && st[k].kind == TokenKind::Operator) {
                    const std::string& r = st[k].text;
                    if (r == "<")
                        c.relation = DeviceCheck::Relation::Less;
                    else if (r == "<=")
                        c.relation = DeviceCheck::Relation::LessOrEqual;
                    else if (r == ">=")
                        c.relation = DeviceCheck::Relation::GreaterOrEqual;
                    else if (r == ">")
                        c.relation = DeviceCheck::Relation::Greater;
                    else if (r == "==" || r == "=")
                        c.relation = DeviceCheck::Relation::Equal;
                    else
                        unexpected(st[k]);
                    ++k;
                    skip();
                }
                if (k >= st.size() || st[k].kind != TokenKind::Number) unexpected(k < st.size() ? st[k] : t);
                c.value = st[k].number;
                c.valueText = st[k].text;
                ++k;
                skip();
                if (k >= st.size() || st[k].kind != TokenKind::CloseParen) unexpected(k < st.size() ? st[k] : t);
                ++k;
                cond.back().push_back(c);
                expectCheck = false;
                continue;
            }
            unexpected(t);
        }
        for (const auto& alt : cond)
            if (alt.empty()) unexpected(st.front());
        return cond;
    }

    Arguments parseArguments(const std::vector<Token>& toks)
    {
        Arguments args;
        size_t k = 0;
        auto skip = [&] {
            while (k < toks.size() &&
                   (toks[k].kind == TokenKind::Space || (toks[k].kind == TokenKind::Operator && toks[k].text == ",")))
                ++k;
        };
        while (true) {
            skip();
            if (k >= toks.size()) break;
            if (toks[k].kind != TokenKind::Name) unexpected(toks[k]);
            std::string key = toks[k].text;
            ++k;
            while (k < toks.size() && toks[k].kind == TokenKind::Space) ++k;
            if (k < toks.size() && toks[k].kind == TokenKind::Operator && toks[k].text == ":") ++k;
            while (k < toks.size() && toks[k].kind == TokenKind::Space) ++k;
            if (k >= toks.size()) unexpected(toks.back());
            std::vector<Token> value{toks[k]};
            ++k;
            args.emplace_back(std::move(key), substitute(std::move(value)));
        }
        return args;
    }

    Property parseProperty(std::vector<Token>&& st, size_t offset)
    {
        Property p;
        // The token knows its line: counting the lines from the start of the text for every
        // property would cost the square of the file's length.
        p.line = st.empty() ? lineOf(text_, offset) : st[0].line;
        if (st.empty() || st[0].kind != TokenKind::Name) unexpected(st.empty() ? cur() : st[0]);
        p.name = camelCase(st[0].text);
        size_t k = 1;
        auto skip = [&] {
            while (k < st.size() && st[k].kind == TokenKind::Space) ++k;
        };
        skip();
        if (k < st.size() && st[k].kind == TokenKind::OpenSquare) {
            size_t open = k++;
            std::vector<Token> inside;
            while (k < st.size() && st[k].kind != TokenKind::CloseSquare) inside.push_back(st[k++]);
            if (k >= st.size()) unexpected(st[open]);
            ++k;
            p.arguments = parseArguments(inside);
            skip();
        }
        if (k < st.size() && st[k].kind == TokenKind::Operator && st[k].text == ":") ++k;
        // The value's tokens without the blanks around them, put in straight from the statement.
        size_t last = st.size();
        while (k < last && st[k].kind == TokenKind::Space) ++k;
        while (last > k && st[last - 1].kind == TokenKind::Space) --last;
        p.values = substitute(std::move(st), k, last);
        return p;
    }

    // The selectors of the lexemes begin..end (not empty), each joined to every parent.
    std::vector<Selector> parseSelectors(size_t begin, size_t end, const std::vector<Selector>& parents)
    {
        // Split into selectors at "," and each into parts at blanks and ">"; a part is the range of
        // its first and last token.
        const Lexeme* st = toks_.data() + begin;
        const size_t count = end - begin;
        std::vector<Selector> own;
        // Whether a selector's first part joins the parent's last with "&"; kept like the chain.
        std::vector<bool>& ownJoined = joined_;
        ownJoined.clear();
        // Kept from one statement to the next: a sheet of many long selectors grows it once.
        std::vector<PartRange>& chain = chain_;
        chain.clear();
        size_t partStart = SIZE_MAX;
        bool nextIsChild = false;
        int depth = 0;
        auto endPart = [&](size_t end) {
            if (partStart == SIZE_MAX) return;
            chain.push_back({partStart, end - 1, nextIsChild});
            partStart = SIZE_MAX;
            nextIsChild = false;
        };
        auto endChain = [&] {
            Selector& sel = own.emplace_back();
            SelectorPart* parts = newParts(chain.size());
            bool joinedFirst = false;
            for (size_t p = 0; p < chain.size(); ++p) {
                bool joined = false;
                SelectorPart& sp = parts[p];
                const Lexeme& first = st[chain[p].first];
                if (chain[p].first == chain[p].last && isPlainName(first)) {
                    // Most parts are one plain class name.
                    sp.setClassName(textOf(first));
                    checkClass(textOf(first), first.offset);
                } else {
                    parsePart(first, st[chain[p].last], joined, p == 0 && !parents.empty(), sp, sel.partArguments);
                }
                sp.setChildOfPrevious(joined ? false : chain[p].child);
                if (joined) joinedFirst = true;  // only the first part may join: merged below
            }
            sel.parts = {parts, chain.size()};
            ownJoined.push_back(joinedFirst);
            chain.clear();
        };
        for (size_t k = 0; k < count; ++k) {
            const Lexeme& t = st[k];
            if (t.kind == TokenKind::OpenSquare) ++depth;
            if (t.kind == TokenKind::CloseSquare && depth > 0) --depth;
            if (t.kind == TokenKind::Selector) {  // ".primary[state:" is one piece of selector text
                const std::string_view piece = textOf(t);
                depth = std::max(0, depth + int(std::count(piece.begin(), piece.end(), '[')) -
                                        int(std::count(piece.begin(), piece.end(), ']')));
            }
            if (depth == 0 && t.kind == TokenKind::Space) {
                endPart(k);
                continue;
            }
            if (depth == 0 && t.kind == TokenKind::Operator && textOf(t) == ">") {
                endPart(k);
                nextIsChild = true;
                continue;
            }
            if (depth == 0 && t.kind == TokenKind::Operator && textOf(t) == ",") {
                endPart(k);
                if (chain.empty()) unexpected(tokenOf(t));
                endChain();
                nextIsChild = false;
                continue;
            }
            if (partStart == SIZE_MAX) partStart = k;
        }
        endPart(count);
        if (chain.empty()) unexpected(tokenOf(st[count - 1]));
        endChain();
        if (parents.empty()) return own;
        std::vector<Selector> combined;
        combined.reserve(parents.size() * own.size());
        for (const Selector& parent : parents) {
            for (size_t c = 0; c < own.size(); ++c) {
                const Selector& child = own[c];
                // Every nested node copies its parents' parts: counted, or a long selector over many
                // small nested nodes (or a long list of alternatives at every level) would multiply.
                spend(parent.parts.size(), st[0].offset);
                Selector& s = combined.emplace_back();
                const size_t size = parent.parts.size() + child.parts.size() - (ownJoined[c] ? 1 : 0);
                SelectorPart* parts = newParts(size);
                SelectorPart* to = std::copy(parent.parts.begin(), parent.parts.end(), parts);
                auto from = child.parts.begin();
                if (ownJoined[c]) {
                    // The arguments stay in order: the parent's last part's come last among the parent's.
                    const SelectorPart& sp = *from++;
                    SelectorPart& last = to[-1];
                    if (!sp.className().empty()) last.setClassName(sp.className()), last.setIncludeSubclasses(sp.includeSubclasses());
                    if (!sp.styleClass().empty()) last.setStyleClass(sp.styleClass());
                }
                std::copy(from, child.parts.end(), to);
                s.parts = {parts, size};
                s.partArguments.reserve(parent.partArguments.size() + child.partArguments.size());
                s.partArguments = parent.partArguments;
                s.partArguments.insert(s.partArguments.end(), child.partArguments.begin(), child.partArguments.end());
            }
        }
        return combined;
    }

    // The part from the lexeme `first` to the lexeme `last` of its statement, into `sp` (new).
    void parsePart(const Lexeme& first, const Lexeme& last, bool& joined, bool mayJoin, SelectorPart& sp,
                   Arguments& arguments)
    {
        size_t from = first.offset, to = last.end;
        const std::string_view raw(text_.data() + from, to - from);
        size_t q = 0;
        if (q < raw.size() && raw[q] == '&') {
            if (!mayJoin) unexpected(tokenOf(first));
            joined = true;
            ++q;
        }
        if (q < raw.size() && raw[q] == '^') {
            sp.setIncludeSubclasses(true);
            ++q;
            while (q < raw.size() && isBlank(raw[q])) ++q;
        }
        size_t nameStart = q;
        if (q < raw.size() && isNameStart(raw[q])) {
            ++q;
            while (q < raw.size() && (isNameStart(raw[q]) || isDigit(raw[q]))) ++q;
        }
        const std::string_view className = raw.substr(nameStart, q - nameStart);
        sp.setClassName(className);
        if (q < raw.size() && raw[q] == '.') {
            size_t s = ++q;
            while (q < raw.size() && raw[q] != '[') ++q;
            sp.setStyleClass(raw.substr(s, q - s));
            if (q == s) fail(from + q, "Invalid style string", "Could not determine token");
        }
        if (q < raw.size() && raw[q] == '[') {
            size_t close = raw.rfind(']');
            if (close == std::string::npos || close < q) unexpected(tokenOf(last));
            TokenizeResult inner = tokenize(std::string(raw.substr(q + 1, close - q - 1)));
            if (inner.error) fail(from + q, "Invalid style string", "Could not determine token");
            std::vector<Token> args;
            for (Token t : inner.tokens) {
                if (t.kind == TokenKind::End || t.kind == TokenKind::Newline) continue;
                t.offset += from + q + 1;
                t.end += from + q + 1;
                args.push_back(std::move(t));
            }
            Arguments own = parseArguments(args);
            arguments.insert(arguments.end(), std::make_move_iterator(own.begin()), std::make_move_iterator(own.end()));
            q = close + 1;
        }
        if (q != raw.size()) unexpected(tokenOf(last));
        if (className.empty()) {
            if (!joined) fail(from, "Invalid class name `" + std::string(raw) + "`", "Every selector must have a objectClass");
        } else {
            checkClass(className, from);
        }
    }

    // A name lexeme that is a whole class name, as parsePart would read it: without "@" or "-".
    bool isPlainName(const Lexeme& l) const
    {
        const std::string_view name = textOf(l);
        return l.kind == TokenKind::Name && isNameStart(name[0]) && std::memchr(name.data(), '-', name.size()) == nullptr;
    }

    // Fails unless the class is known.
    void checkClass(std::string_view className, size_t offset)
    {
        // Long selectors name the same class over and over: asked once for each run of it.
        if (!sameName(className, lastKnownClass_)) askClass(className, offset);
    }
    [[gnu::noinline]] void askClass(std::string_view className, size_t offset)
    {
        if (!options_.classExists) return;
        if (!options_.classExists(std::string(className)))
            fail(offset, "Invalid class name `" + std::string(className) + "`", "Every selector must have a objectClass");
        lastKnownClass_ = className;
    }

    // Room for `count` parts of one selector, in the sheet's last block of parts or a new one.
    SelectorPart* newParts(size_t count)
    {
        if (count > state_.partsLeft) {
            const size_t size = std::max(count, kPartsPerBlock);
            std::shared_ptr<SelectorPart[]> block = std::make_shared<SelectorPart[]>(size);
            state_.freeParts = block.get();
            state_.partsLeft = size;
            sheet_.partBlocks.push_back(std::move(block));
        }
        SelectorPart* parts = state_.freeParts;
        state_.freeParts += count;
        state_.partsLeft -= count;
        return parts;
    }
    static constexpr size_t kPartsPerBlock = 4096;

    // Class names are short: compared in line, without a call to compare their few bytes.
    static bool sameName(std::string_view a, std::string_view b)
    {
        if (a.size() != b.size()) return false;
        for (size_t i = 0; i < a.size(); ++i)
            if (a[i] != b[i]) return false;
        return true;
    }

    // A part of a selector: the range of its first and last lexeme, joined to the part before by ">".
    struct PartRange {
        size_t first, last;
        bool child;
    };

    const std::shared_ptr<const std::string> owned_;
    const std::string& text_;
    std::string path_;
    std::string folder_;
    const ParseOptions& options_;
    StyleSheet& sheet_;
    int importDepth_;
    ReadState& state_;
    Lexemes toks_;
    LineCursor lines_{text_};
    size_t i_ = 0;
    std::vector<PartRange> chain_;
    std::vector<bool> joined_;
    std::string_view lastKnownClass_;  // the class name classExists accepted last
};

ParseResult runParse(const std::string& text, const std::string& path, const std::string& folder,
                     const ParseOptions& options)
{
    ParseResult result;
    auto sheet = std::make_shared<StyleSheet>();
    try {
        for (const auto& [name, value] : options.variables) {
            TokenizeResult tr = tokenize(value);
            if (tr.error) continue;
            std::vector<Token> toks;
            for (Token& t : tr.tokens)
                if (t.kind != TokenKind::End && t.kind != TokenKind::Newline) toks.push_back(std::move(t));
            sheet->variables[name] = std::move(toks);
        }
        if (text.size() > kMaxStyleSheetBytes) throw Failure{fileError(ReadStatus::TooLarge, path)};
        ReadState state;
        state.bytes = text.size();
        if (!path.empty()) state.importing.insert(std::filesystem::path(path).lexically_normal().string());
        ParseOptions opts = options;
        if (opts.confinedTo.empty()) opts.confinedTo = folder;
        Parser parser(normalise(text), path, folder, opts, *sheet, 0, state);
        parser.run();
    } catch (const Failure& f) {
        result.error = f.error;
        return result;
    }
    for (size_t i = 0; i < sheet->nodes.size(); ++i) sheet->nodes[i].order = i;
    result.sheet = std::move(sheet);
    return result;
}

}  // namespace

std::string ParseError::fullText() const
{
    std::string s = description;
    if (!reason.empty()) s += " (" + reason + ")";
    if (line > 0) s += " at line " + std::to_string(line);
    if (!near.empty()) s += " near " + near;
    if (!path.empty()) s += " in " + path;
    return s;
}

TokenizeResult tokenize(const std::string& text)
{
    const std::string normal = normalise(text);
    LexResult lr = Tokenizer(normal).run();
    TokenizeResult result;
    result.error = std::move(lr.error);
    result.tokens.reserve(lr.lexemes.size());
    LineCursor lines(normal);
    for (const Lexeme& l : lr.lexemes) result.tokens.push_back(tokenOf(normal, l, lines));
    return result;
}

int Selector::precedence() const
{
    int sum = 0;
    for (size_t i = 0; i < parts.size(); ++i) {
        const SelectorPart& p = parts[i];
        const bool last = i + 1 == parts.size();
        if (last) {
            if (!p.className().empty()) sum += p.includeSubclasses() ? 3 : 4;
            if (!p.styleClass().empty()) sum += 3000;
        } else {
            if (!p.className().empty()) sum += (p.childOfPrevious() ? 3 : 2) - (p.includeSubclasses() ? 1 : 0);
            if (!p.styleClass().empty()) sum += p.childOfPrevious() ? 2000 : 1000;
        }
    }
    return sum;
}

std::string camelCase(const std::string& name)
{
    std::string out;
    bool upper = false;
    for (char c : name) {
        if (c == '-') {
            upper = !out.empty();
            continue;
        }
        out.push_back(upper ? char(std::toupper(static_cast<unsigned char>(c))) : c);
        upper = false;
    }
    return out;
}

ParseResult parseFile(const std::string& path, const ParseOptions& options)
{
    std::string text;
    ReadStatus status = Parser::readFile(path, text, kMaxStyleSheetBytes);
    if (status != ReadStatus::Read) {
        ParseResult r;
        r.error = fileError(status, path);
        return r;
    }
    std::string folder = std::filesystem::path(path).parent_path().string();
    if (folder.empty()) folder = ".";
    return runParse(text, path, folder, options);
}

ParseResult parseText(const std::string& text, const ParseOptions& options, const std::string& folder)
{
    return runParse(text, {}, folder, options);
}

}  // namespace ui::style
