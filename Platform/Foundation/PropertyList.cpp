/*
 * Reads XML property lists into Value trees and writes such trees back as XML. read() checks the
 * size, then PlistReader pulls nodes from libxml2: document() finds the root, element() converts
 * one value, and dictionary() and array() call element() again for their children. These methods
 * share one cursor, and each relies on the previous one leaving it at the end of what it consumed.
 * The first failure is stored and makes run() return nullopt. Writing is a recursive walk that
 * appends to a single string.
 */
#include "Platform/Foundation/PropertyList.h"

#include <charconv>
#include <cmath>
#include <mutex>

#include <libxml/parser.h>
#include <libxml/xmlreader.h>

namespace fnd::PropertyList {

namespace {

// ---- reading ----------------------------------------------------------------------------------------------

bool isXmlSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The result is a view into s, so it must not outlive the caller's text.
std::string_view trim(std::string_view s)
{
    while (!s.empty() && isXmlSpace(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isXmlSpace(s.back()))
        s.remove_suffix(1);
    return s;
}

bool isBlank(std::string_view s)
{
    return trim(s).empty();
}

// int64 is tried first, and uint64 only when that overflows upward: "9223372036854775808" becomes
// an unsigned Value, while "-9223372036854775809" gives nullopt. Parsing must reach the end of the
// text, or "12x" would pass as 12.
std::optional<Value> parseInteger(std::string_view text)
{
    std::string_view s = trim(text);
    // from_chars() accepts no leading '+', so it is taken off first.
    if (!s.empty() && s.front() == '+')
        s.remove_prefix(1);
    if (s.empty())
        return std::nullopt;
    int64_t i = 0;
    auto r = std::from_chars(s.data(), s.data() + s.size(), i);
    if (r.ec == std::errc() && r.ptr == s.data() + s.size())
        return Value(i);
    if (r.ec == std::errc::result_out_of_range && s.front() != '-') {
        uint64_t u = 0;
        auto ru = std::from_chars(s.data(), s.data() + s.size(), u);
        if (ru.ec == std::errc() && ru.ptr == s.data() + s.size())
            return Value(u);
    }
    return std::nullopt;
}

std::optional<Value> parseReal(std::string_view text)
{
    std::string_view s = trim(text);
    if (!s.empty() && s.front() == '+')
        s.remove_prefix(1);
    if (s.empty())
        return std::nullopt;
    double d = 0;
    // from_chars() also understands "nan", "infinity" and "-infinity", so the special values
    // writeValue() emits can be read back, "+infinity" included now that its sign is gone. It
    // ignores the locale, so the decimal point is '.' everywhere.
    auto r = std::from_chars(s.data(), s.data() + s.size(), d);
    if (r.ec != std::errc() || r.ptr != s.data() + s.size())  // out of range of a double included
        return std::nullopt;
    return Value(d);
}

// Good for one run(): the cursor only moves forward. A parsing method that returns nullopt has
// already recorded a reason through fail(), so callers just pass the nullopt up.
class PlistReader {
public:
    PlistReader(const char* bytes, size_t size)
    {
        static std::once_flag once;
        // xmlInitParser() sets up libxml2's global state; call_once keeps the first readers of two
        // threads from racing on it.
        std::call_once(once, [] { xmlInitParser(); });
        // Errors without a parser context (input in a broken encoding) go to libxml2's generic handler, which
        // prints to standard error; the reader reports them through its own handler and result instead. The
        // handler is per thread in libxml2, so it is set on the parsing thread.
        xmlSetGenericErrorFunc(nullptr, &PlistReader::ignoreGenericError);
        // No network, no entity substitution, no DTD loading or validation: a document cannot make us read
        // anything but its own bytes.
        reader_ = xmlReaderForMemory(bytes, int(size), nullptr, nullptr, XML_PARSE_NONET);
        if (reader_)
            xmlTextReaderSetStructuredErrorHandler(reader_, &PlistReader::onError, this);
    }
    ~PlistReader()
    {
        if (reader_)
            xmlFreeTextReader(reader_);
    }
    // A copy would free reader_ twice, and libxml2 holds this object's address for onError().
    PlistReader(const PlistReader&) = delete;
    PlistReader& operator=(const PlistReader&) = delete;

    // A value can be complete and still be dropped: damage after the root shows up only in the
    // final loop, and then the result is nullopt. *error is written only on failure.
    std::optional<Value> run(std::string* error)
    {
        std::optional<Value> result;
        if (!reader_)
            fail("cannot create the XML reader");
        else
            result = document();
        if (!failed_) {
            // Read to the end so that damage after the root value is noticed too.
            int rc;
            while ((rc = xmlTextReaderRead(reader_)) == 1) {
            }
            // If onError() has already stored a more exact message, this general one is ignored.
            if (rc < 0)
                fail("malformed XML");
        }
        if (failed_) {
            if (error)
                *error = error_;
            return std::nullopt;
        }
        return result;
    }

private:
    static void ignoreGenericError(void*, const char*, ...) {}

    // libxml2 calls this from inside a read, so failed_ can become true although the read returns
    // 1. That is why the loops in nextStructural() and text() test failed_ as well as rc. Warnings
    // do not count as failures.
    static void onError(void* self, xmlErrorPtr err)
    {
        if (!err || err->level < XML_ERR_ERROR)
            return;
        auto* me = static_cast<PlistReader*>(self);
        std::string msg = err->message ? err->message : "XML error";
        // libxml2 ends its messages with a newline; the text is made a single line before the line
        // number is added.
        while (!msg.empty() && (msg.back() == '\n' || msg.back() == ' '))
            msg.pop_back();
        for (char& c : msg)
            if (c == '\n')
                c = ' ';
        if (err->line > 0)
            msg += " (line " + std::to_string(err->line) + ")";
        me->fail(msg);
    }

    // Callers may report a general reason after a precise one, as text() does with "unexpected end
    // of document" after "malformed XML".
    void fail(const std::string& message)
    {
        if (!failed_) {  // the first reason is the useful one
            failed_ = true;
            error_ = message;
        }
    }

    std::string name() const
    {
        const xmlChar* n = xmlTextReaderConstName(reader_);
        return n ? reinterpret_cast<const char*>(n) : "";
    }

    // The view points into memory of libxml2 and holds only until the next read, so it must be
    // used or copied at once.
    std::string_view nodeText() const
    {
        const xmlChar* v = xmlTextReaderConstValue(reader_);
        return v ? std::string_view(reinterpret_cast<const char*>(v)) : std::string_view();
    }

    std::string where() const
    {
        int line = xmlTextReaderGetParserLineNumber(reader_);
        return line > 0 ? " (line " + std::to_string(line) + ")" : "";
    }

    // Moves to the next element start or end, skipping whitespace, comments and declarations.
    // Returns the node type, or 0 at the end of the document or on failure.
    int nextStructural()
    {
        for (;;) {
            int rc = xmlTextReaderRead(reader_);
            if (rc < 0)
                fail("malformed XML");
            if (rc != 1 || failed_)
                return 0;
            switch (xmlTextReaderNodeType(reader_)) {
            case XML_READER_TYPE_ELEMENT: return XML_READER_TYPE_ELEMENT;
            case XML_READER_TYPE_END_ELEMENT: return XML_READER_TYPE_END_ELEMENT;
            case XML_READER_TYPE_TEXT:
            case XML_READER_TYPE_CDATA:
                // Blank text is skipped like a whitespace node, while the 5 in <array>5</array> is
                // an error.
                if (!isBlank(nodeText())) {
                    fail("unexpected text between elements" + where());
                    return 0;
                }
                break;
            case XML_READER_TYPE_ENTITY_REFERENCE:
                fail("entity references are not supported" + where());
                return 0;
            default: break;  // whitespace, comments, processing instructions, DOCTYPE
            }
        }
    }

    // The character content of the current element; the reader ends on its end tag.
    std::optional<std::string> text()
    {
        std::string out;
        // An empty element such as <string/> has no end tag node; reading on would swallow
        // whatever follows it.
        if (xmlTextReaderIsEmptyElement(reader_))
            return out;
        for (;;) {
            int rc = xmlTextReaderRead(reader_);
            if (rc < 0)
                fail("malformed XML");
            if (rc != 1 || failed_) {
                fail("unexpected end of document");
                return std::nullopt;
            }
            switch (xmlTextReaderNodeType(reader_)) {
            case XML_READER_TYPE_TEXT:
            case XML_READER_TYPE_CDATA:
            case XML_READER_TYPE_WHITESPACE:
            // Content can arrive in pieces, for example around a comment or a CDATA section, so it
            // is gathered: a<!--x-->b gives "ab".
            case XML_READER_TYPE_SIGNIFICANT_WHITESPACE: out += nodeText(); break;
            case XML_READER_TYPE_END_ELEMENT: return out;
            case XML_READER_TYPE_ELEMENT:
                fail("unexpected element <" + name() + "> in text" + where());
                return std::nullopt;
            case XML_READER_TYPE_ENTITY_REFERENCE:
                fail("entity references are not supported" + where());
                return std::nullopt;
            default: break;  // comments, processing instructions
            }
        }
    }

    // The <plist> wrapper is optional: any other root is taken as the value itself. <plist/> and
    // <plist></plist> succeed with a null Value, which differs from the nullopt of a failure.
    std::optional<Value> document()
    {
        if (nextStructural() != XML_READER_TYPE_ELEMENT) {
            fail("no root element");
            return std::nullopt;
        }
        if (name() != "plist")
            return element(0);
        if (xmlTextReaderIsEmptyElement(reader_))
            return Value();
        int node = nextStructural();
        if (node == XML_READER_TYPE_END_ELEMENT)
            return Value();
        if (node != XML_READER_TYPE_ELEMENT) {
            fail("unexpected end of document");
            return std::nullopt;
        }
        auto v = element(0);
        if (!v)
            return std::nullopt;
        // element() left the cursor at the end of the value, so the next structural node has to be
        // </plist>.
        if (nextStructural() != XML_READER_TYPE_END_ELEMENT) {
            fail("<plist> holds more than one value" + where());
            return std::nullopt;
        }
        return v;
    }

    // The value of the element the reader stands on; the reader ends on its end tag.
    std::optional<Value> element(int depth)
    {
        // The tag and the empty flag are taken now because text() and the container methods move
        // the cursor.
        const std::string tag = name();
        const bool empty = xmlTextReaderIsEmptyElement(reader_);
        if (tag == "dict" || tag == "array") {
            // depth counts the containers around this one. The outermost has 0, so kMaxDepth
            // nested containers are accepted and one more is refused, which bounds the recursion.
            if (depth >= kMaxDepth) {
                fail("nesting deeper than " + std::to_string(kMaxDepth) + where());
                return std::nullopt;
            }
            return tag == "dict" ? dictionary(empty, depth) : array(empty, depth);
        }
        if (tag == "true" || tag == "false") {
            auto t = text();
            if (!t)
                return std::nullopt;
            // Whitespace is tolerated, so <true> </true> is still true.
            if (!isBlank(*t)) {
                fail("<" + tag + "> must be empty" + where());
                return std::nullopt;
            }
            return Value(tag == "true");
        }
        if (tag == "string" || tag == "integer" || tag == "real" || tag == "date" || tag == "data") {
            auto t = text();
            if (!t)
                return std::nullopt;
            std::optional<Value> v;
            // A string keeps its surrounding whitespace, unlike numbers and dates, which are
            // trimmed before parsing.
            if (tag == "string")
                v = Value(std::move(*t));
            else if (tag == "integer")
                v = parseInteger(*t);
            else if (tag == "real")
                v = parseReal(*t);
            else if (tag == "date") {
                if (auto d = Date::fromISO8601(trim(*t)))
                    v = Value(*d);
            } else if (auto d = base64Decode(*t)) {
                v = Value(std::move(*d));
            }
            if (!v)
                fail("invalid <" + tag + "> \"" + std::string(trim(*t).substr(0, 40)) + "\"" + where());
            return v;
        }
        fail("unexpected element <" + tag + ">" + where());
        return std::nullopt;
    }

    // Each round consumes one <key> and the value after it, so </dict> is accepted only where a
    // key could start. The empty case returns before the loop, since <dict/> has no end tag to
    // wait for.
    std::optional<Value> dictionary(bool empty, int depth)
    {
        Value::Dictionary d;
        if (empty)
            return Value(std::move(d));
        for (;;) {
            int node = nextStructural();
            if (node == XML_READER_TYPE_END_ELEMENT)
                return Value(std::move(d));
            if (node != XML_READER_TYPE_ELEMENT) {
                fail("unexpected end of document in <dict>");
                return std::nullopt;
            }
            if (name() != "key") {
                fail("<dict> expects <key>, found <" + name() + ">" + where());
                return std::nullopt;
            }
            auto key = text();
            if (!key)
                return std::nullopt;
            node = nextStructural();
            // In <dict><key>a</key></dict> the node found here is </dict>, not a value.
            if (node != XML_READER_TYPE_ELEMENT) {
                fail("<key>" + key->substr(0, 40) + "</key> has no value" + where());
                return std::nullopt;
            }
            auto v = element(depth + 1);
            if (!v)
                return std::nullopt;
            d[std::move(*key)] = std::move(*v);  // a repeated key: the last one wins
        }
    }

    // Works like dictionary() without the keys: element() finishes each child, so the next node is
    // either another child or </array>.
    std::optional<Value> array(bool empty, int depth)
    {
        Value::Array a;
        if (empty)
            return Value(std::move(a));
        for (;;) {
            int node = nextStructural();
            if (node == XML_READER_TYPE_END_ELEMENT)
                return Value(std::move(a));
            if (node != XML_READER_TYPE_ELEMENT) {
                fail("unexpected end of document in <array>");
                return std::nullopt;
            }
            auto v = element(depth + 1);
            if (!v)
                return std::nullopt;
            a.push_back(std::move(*v));
        }
    }

    // Null when libxml2 could not create the reader; run() then fails before any parsing method
    // uses it.
    xmlTextReaderPtr reader_ = nullptr;
    bool failed_ = false;
    std::string error_;
};

// ---- writing ----------------------------------------------------------------------------------------------

// Decodes one UTF-8 sequence at s[i]; returns its length, or 0 when it is not valid UTF-8.
size_t decodeUtf8(std::string_view s, size_t i, uint32_t& cp)
{
    uint8_t c = uint8_t(s[i]);
    size_t len;
    // The smallest code point that needs this length. It rejects overlong forms: C0 AF decodes to
    // 0x2F, which is below 0x80.
    uint32_t min;
    if (c < 0x80) {
        cp = c;
        return 1;
    } else if ((c & 0xE0) == 0xC0) {
        len = 2, cp = c & 0x1F, min = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
        len = 3, cp = c & 0x0F, min = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
        len = 4, cp = c & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text is invalid; checking first keeps the loop inside
    // s.
    if (i + len > s.size())
        return 0;
    for (size_t k = 1; k < len; ++k) {
        uint8_t cc = uint8_t(s[i + k]);
        if ((cc & 0xC0) != 0x80)
            return 0;
        // Each continuation byte adds six bits: E2 82 AC starts as 0x2, becomes 0x82 and then
        // 0x20AC.
        cp = (cp << 6) | (cc & 0x3F);
    }
    // Surrogates are refused too, since UTF-8 may not encode them.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return len;
}

// Valid Unicode is not enough: XML 1.0 cannot carry U+0001 or U+FFFE even as a character
// reference.
bool isXmlChar(uint32_t cp)
{
    return cp == 0x9 || cp == 0xA || cp == 0xD || (cp >= 0x20 && cp <= 0xD7FF) || (cp >= 0xE000 && cp <= 0xFFFD) ||
           (cp >= 0x10000 && cp <= 0x10FFFF);
}

// Invalid bytes and characters XML forbids become U+FFFD, so such text does not read back
// unchanged, but the document stays well formed.
void appendEscaped(std::string& out, std::string_view s)
{
    static const char kReplacement[] = "\xEF\xBF\xBD";
    for (size_t i = 0; i < s.size();) {
        uint32_t cp;
        size_t len = decodeUtf8(s, i, cp);
        if (len == 0 || !isXmlChar(cp)) {
            out += kReplacement;
            // After an invalid byte, decoding resumes at the very next one, so "A", FF, "B" gives
            // "A", U+FFFD, "B". A valid but forbidden character is skipped whole. cp is set only
            // when len is not 0.
            i += len ? len : 1;
            continue;
        }
        switch (cp) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '\r': out += "&#13;"; break;  // a raw CR would come back as a newline
        default: out.append(s.substr(i, len));
        }
        i += len;
    }
}

void indent(std::string& out, int depth)
{
    out.append(size_t(depth), '\t');
}

// A non-null value writes complete lines, from its own indentation to the final newline, so
// callers add nothing around it.
void writeValue(std::string& out, const Value& v, int depth)
{
    // Large enough that to_chars() cannot fail: a 64-bit integer takes at most 20 characters and
    // the shortest form of a double at most 24.
    char buf[64];
    switch (v.type()) {
    case Value::Type::Null: return;  // nothing to write; callers skip nulls
    case Value::Type::Bool:
        indent(out, depth);
        out += v.asBool() ? "<true/>\n" : "<false/>\n";
        return;
    case Value::Type::Integer: {
        auto r = v.isUnsigned() ? std::to_chars(buf, buf + sizeof buf, v.asUInt())
                                : std::to_chars(buf, buf + sizeof buf, v.asInt());
        indent(out, depth);
        out += "<integer>";
        out.append(buf, r.ptr);
        out += "</integer>\n";
        return;
    }
    case Value::Type::Real: {
        double d = v.asDouble();
        indent(out, depth);
        out += "<real>";
        if (std::isnan(d))
            out += "nan";
        else if (std::isinf(d))
            out += d > 0 ? "+infinity" : "-infinity";
        else {
            // Without a precision, to_chars() writes the fewest digits that parse back to the same
            // double, so 0.1 is written as "0.1".
            auto r = std::to_chars(buf, buf + sizeof buf, d);
            out.append(buf, r.ptr);
        }
        out += "</real>\n";
        return;
    }
    case Value::Type::String:
        indent(out, depth);
        out += "<string>";
        appendEscaped(out, v.asString());
        out += "</string>\n";
        return;
    case Value::Type::Data: {
        indent(out, depth);
        if (v.asData().empty()) {
            out += "<data></data>\n";
            return;
        }
        out += "<data>\n";
        std::string b64 = base64Encode(v.asData());
        // Characters per line, not counting the tabs: 102 bytes encode to 136 characters and fill
        // two lines. On reading, element() hands these tabs and line breaks to base64Decode()
        // untrimmed.
        constexpr size_t kLine = 68;
        for (size_t i = 0; i < b64.size(); i += kLine) {
            indent(out, depth);
            out.append(b64, i, kLine);
            out += '\n';
        }
        indent(out, depth);
        out += "</data>\n";
        return;
    }
    case Value::Type::Date:
        indent(out, depth);
        out += "<date>" + v.asDate().iso8601() + "</date>\n";
        return;
    case Value::Type::Array: {
        indent(out, depth);
        bool any = false;
        // An array holding only nulls is written like an empty one.
        for (const auto& e : v.asArray())
            any = any || !e.isNull();
        if (!any) {
            out += "<array/>\n";
            return;
        }
        out += "<array>\n";
        // Nulls write nothing, so [1, null, 2] reads back as [1, 2] and later elements change
        // their index.
        for (const auto& e : v.asArray())
            writeValue(out, e, depth + 1);
        indent(out, depth);
        out += "</array>\n";
        return;
    }
    case Value::Type::Dictionary: {
        indent(out, depth);
        bool any = false;
        for (const auto& [k, e] : v.asDictionary())
            any = any || !e.isNull();
        if (!any) {
            out += "<dict/>\n";
            return;
        }
        out += "<dict>\n";
        for (const auto& [k, e] : v.asDictionary()) {
            // Tested before the key is written, because dictionary() rejects a <key> that has no
            // value.
            if (e.isNull())
                continue;
            indent(out, depth + 1);
            out += "<key>";
            appendEscaped(out, k);
            out += "</key>\n";
            writeValue(out, e, depth + 1);
        }
        indent(out, depth);
        out += "</dict>\n";
        return;
    }
    }
}

}  // namespace

// An input of exactly kMaxInputSize bytes is still accepted. Both early checks run before any
// libxml2 object is created, and error may be null throughout.
std::optional<Value> read(std::string_view xml, std::string* error)
{
    if (xml.size() > kMaxInputSize) {
        if (error)
            *error = "property list larger than " + std::to_string(kMaxInputSize) + " bytes";
        return std::nullopt;
    }
    if (xml.empty()) {
        if (error)
            *error = "empty property list";
        return std::nullopt;
    }
    PlistReader reader(xml.data(), xml.size());
    return reader.run(error);
}

// Only a view of the bytes is passed on, without a copy.
std::optional<Value> read(const Data& xml, std::string* error)
{
    return read(std::string_view(reinterpret_cast<const char*>(xml.data()), xml.size()), error);
}

// Counts containers only, so a scalar fits even at 0. [[1]] needs 2: the outer array is tested
// with 2, the inner with 1 and the number with 0. Called with kMaxDepth, it accepts the same
// nesting as element(). The recursion stops at the limit however deep the tree goes.
bool fitsDepth(const Value& v, int maxDepth)
{
    if (!v.isArray() && !v.isDictionary())
        return true;
    if (maxDepth < 1)
        return false;
    if (v.isArray()) {
        for (const Value& e : v.asArray())
            if (!fitsDepth(e, maxDepth - 1))
                return false;
    } else {
        for (const auto& [k, e] : v.asDictionary())
            if (!fitsDepth(e, maxDepth - 1))
                return false;
    }
    return true;
}

// The depth is not checked here: a tree nested deeper than kMaxDepth is written, but read()
// refuses the result, which fitsDepth() can tell beforehand. A null v leaves <plist> without a
// value, and read() turns that back into a null Value.
std::string writeXML(const Value& v)
{
    std::string out =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
        "<plist version=\"1.0\">\n";
    writeValue(out, v, 0);
    out += "</plist>\n";
    return out;
}

}  // namespace fnd::PropertyList
