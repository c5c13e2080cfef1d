// Property lists written by an independent writer (Python's plistlib) must read
// back to the same values.

#include "PropertyList/PropertyListParser.h"

#include "Tests/Support/TestHome.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using namespace Orvane::Brevant::Apple;
using Orvane::Foundation::Buffer;
using Orvane::Foundation::String;

namespace {

// Builds a canonical text of any value, in the same form the Python side prints:
// {"key":value,...} [v,...] "text" 12 r:<%.9g of the float> d:<seconds> x:<hex> true false
AutoPtr<Parser> parserFor(PropertyType type, std::string& out);

std::string canonicalText(const std::string& text)
{
    std::string out = "\"";
    // Read as unsigned, the bytes of a UTF-8 sequence are 0x80 or more and are copied as they are.
    // As a signed char they would be negative, fall below 0x20 and be escaped.
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", c);
            out += escape;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

// Each parser appends its value's text to a string its container owns.
struct AnyDictionary : DictionaryParser
{
    explicit AnyDictionary(std::string& out) : out(out) {}
    void begin() override { out += "{"; }
    void end() override
    {
        // Entries are joined in the order they arrived, without sorting. This matches the expected
        // text because the writer sorts the keys both in the property list and in canon(). Two
        // entries give {"a":1,"b":true}, none gives {}.
        for (std::size_t i = 0; i < entries.size(); ++i)
            out += (i ? "," : "") + canonicalText(entries[i].first) + ":" + *entries[i].second;
        out += "}";
    }
    // The key is recorded at once, but its text stays empty until the returned parser has received
    // the value. That is why the joining waits for end().
    AutoPtr<Parser> parserForKey(const String& key, PropertyType type) override
    {
        entries.emplace_back(key.str(), std::make_unique<std::string>());
        return parserFor(type, *entries.back().second);
    }
    std::string& out;
    // The strings are held by pointer because child parsers keep references to them. Were they
    // stored directly in the pair, growth of the vector would move them and leave those references
    // dangling.
    std::vector<std::pair<std::string, std::unique_ptr<std::string>>> entries;
};

struct AnyArray : ArrayParser
{
    explicit AnyArray(std::string& out) : out(out) {}
    void begin() override { out += "["; }
    void end() override
    {
        for (std::size_t i = 0; i < elements.size(); ++i)
            out += (i ? "," : "") + *elements[i];
        out += "]";
    }
    AutoPtr<Parser> parserForIndex(std::int32_t index, PropertyType type) override
    {
        // Elements must be announced as 0, 1, 2 and so on without gaps, so the index equals the
        // number of elements seen so far. An ASSERT macro cannot be used here, since the function
        // returns a value.
        EXPECT_EQ(static_cast<std::size_t>(index), elements.size());
        elements.push_back(std::make_unique<std::string>());
        return parserFor(type, *elements.back());
    }
    std::string& out;
    // Held by pointer for the same reason as the dictionary's entries: the element parsers refer
    // to these strings while the vector grows.
    std::vector<std::unique_ptr<std::string>> elements;
};

struct AnyInteger : IntegerParser
{
    explicit AnyInteger(std::string& out) : out(out) {}
    // The writer also picks the two ends of the signed 64-bit range, so a narrower type on the way
    // here would show up as a different number.
    void setValue(std::int64_t v) override { out += std::to_string(v); }
    std::string& out;
};
struct AnyReal : FloatParser
{
    explicit AnyReal(std::string& out) : out(out) {}
    void setValue(float v) override
    {
        char text[40];
        // Nine significant digits are enough to tell any two floats apart. The writer rounds its
        // double to a float before printing, so 0.1 becomes r:0.100000001 on both sides.
        std::snprintf(text, sizeof text, "r:%.9g", static_cast<double>(v));
        out += text;
    }
    std::string& out;
};
struct AnyDate : TimestampParser
{
    explicit AnyDate(std::string& out) : out(out) {}
    // Whole seconds since 1970 lose nothing here, as the writer adds whole seconds to its start
    // date. It takes its dates as UTC when it computes the expected number.
    void setValue(const Poco::Timestamp& v) override { out += "d:" + std::to_string(v.epochTime()); }
    std::string& out;
};
struct AnyString : StringParser
{
    explicit AnyString(std::string& out) : out(out) {}
    void setValue(const String& v) override { out += canonicalText(v.str()); }
    std::string& out;
};
struct AnyBoolean : BooleanParser
{
    explicit AnyBoolean(std::string& out) : out(out) {}
    void setValue(bool v) override { out += v ? "true" : "false"; }
    std::string& out;
};
struct AnyData : DataParser
{
    explicit AnyData(std::string& out) : out(out) {}
    // Gives the same lower-case digits as Python's bytes.hex(), two for each byte, so 0x0a reads
    // 0a and keeps its leading zero. An empty buffer gives x: alone.
    void setValue(const Buffer& v) override
    {
        out += "x:";
        char hex[3];
        for (std::size_t i = 0; i < v.size(); ++i) {
            std::snprintf(hex, sizeof hex, "%02x", v.at(i));
            out += hex;
        }
    }
    std::string& out;
};

// Containers call this for their children, so a tree of parsers grows as the document is read. The
// new parser keeps a reference to out, which must therefore outlive the parse.
AutoPtr<Parser> parserFor(PropertyType type, std::string& out)
{
    switch (type) {
    case PropertyType::Dictionary:
        return AutoPtr<Parser>(new AnyDictionary(out));
    case PropertyType::Array:
        return AutoPtr<Parser>(new AnyArray(out));
    case PropertyType::String:
        return AutoPtr<Parser>(new AnyString(out));
    case PropertyType::Integer:
        return AutoPtr<Parser>(new AnyInteger(out));
    case PropertyType::Real:
        return AutoPtr<Parser>(new AnyReal(out));
    case PropertyType::Date:
        return AutoPtr<Parser>(new AnyDate(out));
    case PropertyType::Boolean:
        return AutoPtr<Parser>(new AnyBoolean(out));
    case PropertyType::Data:
        return AutoPtr<Parser>(new AnyData(out));
    }
    // Reached for a type that has no case above; the caller then gets a null parser.
    return AutoPtr<Parser>();
}

// Writes random property lists with a fixed seed, each as <n>.plist with its
// canonical text in <n>.txt.
const char* const writer = R"PY(
import datetime, plistlib, random, struct, sys

folder, count = sys.argv[1], int(sys.argv[2])
rnd = random.Random(20240229)
ALPHABET = "abcXYZ09 <>&\"'\t\n\u00fc\u20ac\U0001F600"

def text():
    return "".join(rnd.choice(ALPHABET) for _ in range(rnd.randint(0, 12)))

def value(depth):
    kind = rnd.randint(0, 8 if depth < 3 else 6)
    if kind == 0: return text()
    if kind == 1: return rnd.choice([0, -1, 1, 1000000, -2**63, 2**63 - 1, rnd.randint(-10**12, 10**12)])
    if kind == 2: return rnd.choice([0.0, -2.5, 0.1, 1e-30, 3.4e38, rnd.uniform(-1e6, 1e6)])
    if kind == 3: return rnd.choice([True, False])
    if kind == 4: return bytes(rnd.randint(0, 255) for _ in range(rnd.randint(0, 70)))
    if kind == 5: return datetime.datetime(2000, 1, 1) + datetime.timedelta(seconds=rnd.randint(0, 10**9))
    if kind == 6: return ""
    if kind == 7: return [value(depth + 1) for _ in range(rnd.randint(0, 4))]
    return {text(): value(depth + 1) for _ in range(rnd.randint(0, 4))}

def quoted(s):
    out = '"'
    for ch in s:
        if ch in '"\\': out += "\\" + ch
        elif ord(ch) < 0x20: out += "\\u%04x" % ord(ch)
        else: out += ch
    return out + '"'

def canon(v):
    if isinstance(v, bool): return "true" if v else "false"
    if isinstance(v, int): return str(v)
    if isinstance(v, float): return "r:%.9g" % struct.unpack("f", struct.pack("f", v))[0]
    if isinstance(v, str): return quoted(v)
    if isinstance(v, bytes): return "x:" + v.hex()
    if isinstance(v, datetime.datetime):
        return "d:%d" % int(v.replace(tzinfo=datetime.timezone.utc).timestamp())
    if isinstance(v, list): return "[" + ",".join(canon(e) for e in v) + "]"
    return "{" + ",".join(quoted(k) + ":" + canon(v[k]) for k in sorted(v)) + "}"

for n in range(count):
    root = {text(): value(1) for _ in range(rnd.randint(1, 6))} if n % 4 else value(0)
    # Text with carriage returns would come back as line feeds, as XML requires.
    with open("%s/%d.plist" % (folder, n), "wb") as f:
        plistlib.dump(root, f, fmt=plistlib.FMT_XML, sort_keys=True)
    with open("%s/%d.txt" % (folder, n), "w", encoding="utf-8") as f:
        f.write(canon(root))
)PY";

// Binary mode keeps the bytes as the writer stored them. A file that cannot be opened reads as an
// empty string, which the test notices when it looks for the plist tag.
std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The shell's lookup exits with zero when it finds python3; its output is discarded to keep the
// test log quiet.
bool havePython()
{
    return std::system("command -v python3 >/dev/null 2>&1") == 0;
}

} // namespace

// The writer script first stores all documents with their expected texts, then each document is
// parsed and its text compared. The fixed seed lets a failure be repeated. Documents 0, 4, 8 and
// so on may have a root of any type, the others have a dictionary.
TEST(PlistCrossCheckTest, ListsWrittenByPlistlibReadBackToTheSameValues)
{
    if (!havePython())
        GTEST_SKIP() << "python3 is not available";

    const std::string folder = testing_support::testHome();
    const std::string script = folder + "/writer.py";
    // The temporary stream is closed at the end of this statement, so the whole script is on disk
    // before Python starts.
    std::ofstream(script) << writer;
    const int count = 40;
    // Joining standard error to the output lets a Python traceback appear in the message of the
    // assertion below.
    const std::string command = "python3 '" + script + "' '" + folder + "' " + std::to_string(count) + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(nullptr, pipe);
    std::string output;
    char chunk[256];
    // The pipe is read to its end before pclose waits for the process; a writer with much output
    // could otherwise block on a full pipe.
    while (std::fgets(chunk, sizeof chunk, pipe))
        output += chunk;
    ASSERT_EQ(0, pclose(pipe)) << output;

    for (int n = 0; n < count; ++n) {
        const std::string base = folder + "/" + std::to_string(n);
        const std::string document = readFile(base + ".plist");
        std::string parsed;
        // The root can be of any type: choose its parser from the root element's tag.
        const std::size_t open = document.find("<plist version=\"1.0\">");
        ASSERT_NE(std::string::npos, open);
        // Starting one past the opening bracket of the plist tag makes the next bracket that of
        // the root element.
        std::size_t tagStart = document.find('<', open + 1);
        // The name ends at a slash, a closing bracket or a space, so both <dict> and <dict/> give
        // dict.
        std::size_t tagEnd = document.find_first_of("/> ", tagStart + 1);
        const std::string tag = document.substr(tagStart + 1, tagEnd - tagStart - 1);
        // The tags true and false have no line of their own and end up in the last branch.
        const PropertyType type = tag == "dict"      ? PropertyType::Dictionary
                                  : tag == "array"   ? PropertyType::Array
                                  : tag == "string"  ? PropertyType::String
                                  : tag == "integer" ? PropertyType::Integer
                                  : tag == "real"    ? PropertyType::Real
                                  : tag == "date"    ? PropertyType::Date
                                  : tag == "data"    ? PropertyType::Data
                                                     : PropertyType::Boolean;
        // The parsers write into parsed by reference, so it is complete once the call returns.
        ASSERT_NO_THROW(parsePropertyList(String(document), parserFor(type, parsed))) << document;
        EXPECT_EQ(readFile(base + ".txt"), parsed) << document;
    }
}
