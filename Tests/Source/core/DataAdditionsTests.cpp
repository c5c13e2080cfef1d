// SHA-1 texts and Base64 in 64-column CR LF lines with its tolerant decoder, checked
// against fixed vectors and against OpenSSL's command line.

#include "Source/core/OVDataAdditions.h"
#include "Source/core/OVStringAdditions.h"

#include "Tests/Support/TestHome.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <string>

namespace {

fnd::Data bytesOf(const std::string& s) { return fnd::Data(s.begin(), s.end()); }

fnd::Data pattern(size_t n)
{
    fnd::Data d(n);
    // The cast keeps the low eight bits, so values wrap: index 36 gives 255 and index 37 gives 262
    // - 256 = 6. Since 7 is odd, 256 successive bytes are all different.
    for (size_t i = 0; i < n; ++i) d[i] = uint8_t(i * 7 + 3);
    return d;
}

TEST(DataAdditionsTests, SHA1TextOfDataAndString)
{
    EXPECT_EQ(ovSHA1(fnd::Data{}), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
    EXPECT_EQ(ovSHA1(bytesOf("abc")), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(ovSHA1(std::string_view("abc")), "a9993e364706816aba3e25717850c26c9cd0d89d");
    // A string hashes its UTF-8 bytes.
    std::string umlaut = "\xC3\xA4";
    EXPECT_EQ(ovSHA1(umlaut), ovSHA1(fnd::Data{0xC3, 0xA4}));
}

TEST(DataAdditionsTests, Base64PublishedVectors)
{
    // RFC 4648 section 10.
    const std::pair<const char*, const char*> vectors[] = {
        {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
    };
    for (const auto& [plain, encoded] : vectors) {
        SCOPED_TRACE(plain);
        EXPECT_EQ(ovBase64EncodedString(bytesOf(plain)), encoded);
        EXPECT_EQ(ovDataFromBase64String(encoded), bytesOf(plain));
    }
}

TEST(DataAdditionsTests, Base64LineBreaks)
{
    struct Case {
        size_t bytes;
        std::vector<size_t> lineLengths;  // characters per line
    };
    // Three bytes become four characters, so 48 bytes fill a 64-column line exactly. 49 bytes need
    // a second line of one padded group; for 100, the 4 bytes left after two full lines take two
    // groups, 8 characters.
    const Case cases[] = {
        {0, {}},
        {1, {4}},
        {2, {4}},
        {47, {64}},
        {48, {64}},
        {49, {64, 4}},
        {96, {64, 64}},
        {97, {64, 64, 4}},
        {100, {64, 64, 8}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        std::string text = ovBase64EncodedString(pattern(c.bytes));
        std::vector<size_t> lines;
        size_t start = 0;
        // Splits at CR LF and notes the line lengths. Empty text gives no lines at all, and the
        // last line is the one that ends without a break.
        while (start < text.size()) {
            size_t crlf = text.find("\r\n", start);
            size_t end = crlf == std::string::npos ? text.size() : crlf;
            lines.push_back(end - start);
            if (crlf == std::string::npos) break;
            start = crlf + 2;
            ASSERT_LT(start, text.size()) << "no break after the last line";
        }
        EXPECT_EQ(lines, c.lineLengths);
        // The split above looks only for the CR LF pair and would count a lone LF as an ordinary
        // character, so it is looked for separately.
        for (size_t i = 0; i < text.size(); ++i)
            if (text[i] == '\n') {
                EXPECT_TRUE(i > 0 && text[i - 1] == '\r') << "a bare LF at " << i;
            }
        EXPECT_EQ(ovDataFromBase64String(text), pattern(c.bytes));
    }
    // One byte leaves two characters of padding and two bytes leave one: 0xff gives "/w==" and
    // 0xff 0xee gives "/+4=".
    EXPECT_EQ(ovBase64EncodedString(fnd::Data{0xff}).substr(2), "==");
    EXPECT_EQ(ovBase64EncodedString(fnd::Data{0xff, 0xee}).substr(3), "=");
}

TEST(DataAdditionsTests, Base64TolerantDecoding)
{
    struct Case {
        const char* text;
        fnd::Data expected;
    };
    // Characters carry six bits each, which decides the incomplete groups: two hold 12 bits,
    // enough for one byte; three hold 18, enough for two; a single one holds too few for any.
    const Case cases[] = {
        {"Zm9v\r\n", bytesOf("foo")},              // a break after a complete group
        {"\r\n", {}},                              // a break alone
        {"Zm 9v\tYm\nFy", bytesOf("foobar")},      // blanks anywhere
        {"Z=m=9=v", bytesOf("foo")},               // "=" skipped wherever it stands
        {"Zm9v!*Ym~Fy", bytesOf("foobar")},        // any other stray ASCII
        {"Zg", bytesOf("f")},                      // two characters: one byte
        {"Zm8", bytesOf("fo")},                    // three characters: two bytes
        {"Zm9vY", bytesOf("foo")},                 // a single leftover character: nothing
        {"Z", {}},
        {"", {}},
        {"Zm9v\xC3\xA4", {}},                      // non-ASCII anywhere: empty data
        {"\xE2\x80\x8BZm9v", {}},
        {"Zm9v\x80", {}},                          // a lone high byte is not ASCII either
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ovDataFromBase64String(c.text), c.expected);
    }
    // A zero character is ASCII and skipped like other strays.
    EXPECT_EQ(ovDataFromBase64String(std::string("Zm\0" "9v", 5)), bytesOf("foo"));
}

// Returns what the command wrote to standard output, or an empty string if it could not be started
// or ended with a failure; partial output of a failed command is dropped. A successful command
// that prints nothing gives the same result.
std::string runCommand(const std::string& command)
{
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return out;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    if (pclose(pipe) != 0) return "";
    return out;
}

bool haveOpenSSL() { return std::system("openssl version >/dev/null 2>&1") == 0; }

TEST(DataAdditionsTests, CrossCheckWithOpenSSLCommandLine)
{
    if (!haveOpenSSL()) GTEST_SKIP() << "openssl command not installed";
    // The fixed seed gives the same sample bytes on every run, so a mismatch can be repeated.
    std::mt19937 random(12345);
    const std::string path = testing_support::testHome() + "/sample.bin";
    for (size_t length : {0u, 1u, 2u, 48u, 49u, 97u, 1000u}) {
        SCOPED_TRACE(length);
        fnd::Data data(length);
        for (auto& b : data) b = uint8_t(random());
        // The stream is a temporary, destroyed at the end of this statement. That flushes and
        // closes the file before the openssl command opens it.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data.data()), std::streamsize(length));

        std::string digest = runCommand("openssl dgst -sha1 -r '" + path + "'");
        // The -r format puts the digest first, followed by the file name. A failed command gives
        // an empty string, which must stop here before the first 40 characters are compared.
        ASSERT_GE(digest.size(), 40u);
        EXPECT_EQ(ovSHA1(data), digest.substr(0, 40));

        // OpenSSL writes the same 64-column lines with LF and a final break.
        std::string expected = runCommand("openssl base64 -in '" + path + "'");
        std::string ours = ovBase64EncodedString(data);
        std::string normalised;
        for (size_t i = 0; i < ours.size(); ++i) {
            // A CR LF pair becomes one LF; the extra increment steps over the second character of
            // the pair.
            if (ours.compare(i, 2, "\r\n") == 0) {
                normalised += '\n';
                ++i;
            } else {
                normalised += ours[i];
            }
        }
        // For zero bytes openssl writes nothing, not even a final break, so an empty text must
        // stay empty.
        if (!normalised.empty()) normalised += '\n';
        EXPECT_EQ(normalised, expected);
        // Decodes the command's own text, so bare LF breaks and a break after the last line must
        // be accepted too.
        EXPECT_EQ(ovDataFromBase64String(expected), data);
    }
}

}  // namespace
