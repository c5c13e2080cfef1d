// The frames of the WebSocket message session: bytes checked against frames Python's zlib
// writes, round trips through one stream per direction, and frames that cannot be read.
#include "Platform/Foundation/Console.h"
#include "Platform/Foundation/Json.h"
#include "Source/connection/OVTethraFrameCodec.h"
#include "Tests/Peers/MediaServer/RawStream.h"
#include "Tests/Support/TestHelpers.h"
#include "Tests/Support/TestHome.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>

namespace {

using testing_support::ConsoleCapture;

// Copies every byte of the string, embedded zeros included, so callers pass binary content as
// std::string.
fnd::Data bytes(const std::string& text) { return fnd::Data(text.begin(), text.end()); }

std::string hex(const fnd::Data& data)
{
    std::string out;
    // Two digits and the terminating zero that snprintf writes. The %02x keeps leading zeros, so
    // byte 5 becomes "05" and the text compares equal with Python's hex().
    char digits[3];
    for (uint8_t b : data) {
        std::snprintf(digits, sizeof digits, "%02x", b);
        out += digits;
    }
    return out;
}

fnd::Data fromHex(const std::string& hex)
{
    fnd::Data out;
    // Takes two digits at a time; i + 1 < size makes a leftover single digit drop out instead of
    // being read past the end. std::stoi throws if a pair does not start with a hex digit.
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(uint8_t(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

// Little-endian, whatever the host's byte order: each char() keeps the low eight bits of the
// shifted value, so 5 becomes 05 00 00 00 and 0x1234 becomes 34 12 00 00.
std::string u32(uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; }

// The inflated content of a block.
std::string content(const std::string& id, const std::string& ns, const std::string& payload, int lengthDelta = 0)
{
    // Each field is its length followed by its bytes. lengthDelta changes only the declared
    // payload length, never the payload: for "{}" a delta of -1 declares 1 and leaves a byte over,
    // +1 declares 3 where 2 remain. The sum is taken in int64_t so that a negative delta does not
    // mix with an unsigned size.
    return u32(uint32_t(id.size())) + id + u32(uint32_t(ns.size())) + ns +
           u32(uint32_t(int64_t(payload.size()) + lengthDelta)) + payload;
}

// The test's own sending stream, straight on zlib.
class TestDeflater {
public:
    // Window bits of 15 select the zlib wrapper, so the first block carries the two header bytes.
    // z_ has to be zeroed before this call, since zlib reads its allocator pointers here; the {}
    // on the member does that.
    TestDeflater() { deflateInit2(&z_, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY); }
    ~TestDeflater() { deflateEnd(&z_); }
    // A sync flush ends the block on a byte boundary but keeps the stream and its window open.
    // Later blocks may refer back to earlier ones, so a receiver has to read the blocks of one
    // TestDeflater in the order they were made.
    std::string block(const std::string& input) { return peers::deflateAll(z_, input, Z_SYNC_FLUSH); }
    // kind, block length, block, tail.
    fnd::Data frame(uint8_t kind, const std::string& inner, const std::string& tail = {})
    {
        // Compressed first, because the length in the frame counts deflated bytes. The tail is
        // added outside the block and stays uncompressed, which is where kind 2 carries its
        // attachments.
        const std::string b = block(inner);
        return bytes(std::string(1, char(kind)) + u32(uint32_t(b.size())) + b + tail);
    }

private:
    z_stream z_{};
};

// The optional texts keep an absent field apart from an empty one. The map holds attachments
// sorted by name, the same order the Python script gets from sorted().
struct MessageCase {
    std::optional<std::string> id, ns, payload;
    std::map<std::string, fnd::Data> attachments;
};

std::shared_ptr<OVTethraMessage> messageOf(const MessageCase& s)
{
    // Passing the id explicitly keeps the frames reproducible; a default-constructed message makes
    // up a new id each time.
    auto m = std::make_shared<OVTethraMessage>(s.id, s.ns, s.payload);
    m->setAttachments(s.attachments);
    return m;
}

// Writes the frames of the messages with Python's zlib: one compressobj for the whole session,
// each length and text fed as its own piece, the last one followed by a sync flush.
std::vector<std::string> framesFromPython(const std::vector<MessageCase>& specs)
{
    const std::string folder = testing_support::testHome();
    // The ofstream is a temporary, so the script is flushed and closed at the end of this
    // statement, before Python is started. The specs file below relies on the same thing.
    std::ofstream(folder + "/frames.py") << R"PY(
import json, struct, sys, zlib
specs = json.load(open(sys.argv[1]))
c = zlib.compressobj(-1, zlib.DEFLATED, 15, 8, 0)
for s in specs:
    if s["ns"] == "urn:tethra-internal:heartbeat" and s["payload"] in ('{"type":"PING"}', '{"type":"PONG"}'):
        print("03" if "PING" in s["payload"] else "04")
        continue
    block = b""
    for text in (s["id"], s["ns"], s["payload"]):
        t = (text or "").encode("utf-8")
        block += c.compress(struct.pack("<I", len(t)))
        block += c.compress(t)
    block += c.flush(zlib.Z_SYNC_FLUSH)
    att = sorted(s["attachments"].items())
    frame = bytes([2 if att else 1]) + struct.pack("<I", len(block)) + block
    if att:
        frame += struct.pack("<I", len(att))
        for name, data in att:
            n = name.encode("utf-8")
            d = bytes.fromhex(data)
            frame += struct.pack("<I", len(n)) + n + struct.pack("<I", len(d)) + d
    print(frame.hex())
)PY";
    // JSON has no byte type, so attachment data travels as hex and the script turns it back.
    // Absent texts become null, which the script writes as a zero length with no bytes.
    fnd::Value::Array list;
    for (const auto& s : specs) {
        fnd::Value::Dictionary atts;
        for (const auto& [name, data] : s.attachments) atts.emplace(name, fnd::Value(hex(data)));
        list.push_back(fnd::Value(fnd::Value::Dictionary{
            {"id", s.id ? fnd::Value(*s.id) : fnd::Value()},
            {"ns", s.ns ? fnd::Value(*s.ns) : fnd::Value()},
            {"payload", s.payload ? fnd::Value(*s.payload) : fnd::Value()},
            {"attachments", fnd::Value(atts)},
        }));
    }
    std::ofstream(folder + "/specs.json") << fnd::Json::write(fnd::Value(list));
    // Standard error joins the same pipe, so a Python traceback ends up in the text that the
    // failure below prints.
    const std::string command = "python3 '" + folder + "/frames.py' '" + folder + "/specs.json' 2>&1";
    std::vector<std::string> lines;
    FILE* pipe = popen(command.c_str(), "r");
    // An empty result does not pass unnoticed: the caller asserts one line per message.
    if (!pipe) return lines;
    std::string all;
    char chunk[4096];
    while (std::fgets(chunk, sizeof chunk, pipe)) all += chunk;
    // pclose waits for the script and returns its exit status. On failure whatever was read is
    // reported, and no partial list of frames is returned.
    if (pclose(pipe) != 0) {
        ADD_FAILURE() << all;
        return {};
    }
    size_t start = 0;
    // Only text ended by a newline counts as a line. The script prints one line per message, so
    // line i belongs to message i.
    for (size_t end; (end = all.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(all.substr(start, end - start));
    return lines;
}

// The shell's exit status tells whether python3 is on the path; both output streams are discarded.
bool havePython() { return std::system("command -v python3 >/dev/null 2>&1") == 0; }

const std::string kPreview = "urn:tethra:com.orvane.v1.scrubbingPreview";
const std::string kHeartbeat = "urn:tethra-internal:heartbeat";

TEST(TethraFrameCodec, FramesMatchAnIndependentZlibInBothDirections)
{
    // The expected frames come from running Python, so without it there is nothing to compare with
    // and the test is skipped, not failed.
    if (!havePython()) GTEST_SKIP() << "python3 is not available";
    const std::string id = "0F3C1A2B-9D4E-4F00-8A11-5B6C7D8E9F01";
    // Order matters, as all of these share one compression stream. The heartbeat in the middle
    // also shows that its single byte leaves that stream where it was: the frames after it must
    // still match.
    const std::vector<MessageCase> specs = {
        {id, kPreview, R"({"position":12.5,"type":"SET_POSITION"})", {}},
        {id, kPreview, R"({"position":13.5,"type":"SET_POSITION"})", {}},
        {id, kHeartbeat, R"({"type":"PING"})", {}},
        {"A", "urn:tethra-internal:bye", std::nullopt, {}},
        // Empty id and namespace: a compressor that fed them as pieces of their own would fail.
        {"", "", "{}", {}},
        {id, kPreview, "{\"name\":\"Gr\xc3\xbc\xc3\x9f\x65\"}", {{"imageData", fromHex("ffd8ffe000104a46")}, {"b", {}}}},
    };
    const std::vector<std::string> expected = framesFromPython(specs);
    // Stops here if the script failed or printed too little, since expected[i] is indexed below.
    ASSERT_EQ(expected.size(), specs.size());

    OVTethraFrameCodec sender;
    for (size_t i = 0; i < specs.size(); ++i) {
        auto frame = sender.serializeMessage(*messageOf(specs[i]));
        ASSERT_TRUE(frame) << i;
        // Compared as hex so that a mismatch prints readable bytes.
        EXPECT_EQ(hex(*frame), expected[i]) << "frame " << i;
    }
    // The first block starts the stream with its zlib header; a repeated namespace costs little.
    EXPECT_EQ(expected[0].substr(10, 4), "789c");
    // The two messages differ in a single digit, so the second is nearly all references back into
    // the window. Had the stream been restarted per message, both frames would be about the same
    // size.
    EXPECT_LT(expected[1].size() * 4, expected[0].size());
    EXPECT_EQ(expected[2], "03");

    // Read back in order by a receiver of its own.
    OVTethraFrameCodec receiver;
    // Reads Python's frames, not the sender's, so that a mistake shared by both halves of the
    // codec would still show.
    for (size_t i = 0; i < specs.size(); ++i) {
        auto message = receiver.deserializeMessage(fromHex(expected[i]));
        ASSERT_TRUE(message) << i;
        if (i == 2) {
            EXPECT_EQ(message->messageNamespace(), kHeartbeat);
            EXPECT_EQ(message->payload(), R"({"type":"PING"})");
            // The frame is the byte 03 alone and carries no id. The message read from it has one
            // all the same, so only the length of a UUID text is checked and not specs[i].id.
            EXPECT_EQ(message->messageId()->size(), 36u);
            continue;
        }
        EXPECT_EQ(message->messageId(), specs[i].id) << i;
        EXPECT_EQ(message->messageNamespace(), specs[i].ns) << i;
        // An absent payload is sent as length zero and comes back as an empty text. If it came
        // back absent, the left side would be "<nil>" and the comparison with "" would fail.
        EXPECT_EQ(message->payload().value_or("<nil>"), specs[i].payload.value_or("")) << i;
        EXPECT_EQ(message->attachments(), specs[i].attachments) << i;
    }
}

TEST(TethraFrameCodec, RoundTripsThroughOneStreamPerDirection)
{
    // A fixed seed gives the same letters and picture bytes in every run.
    std::mt19937 gen(11);
    // Random letters carry about 4.7 bits each, so this payload stays large even when deflated.
    // The 500000 equal letters below are the opposite: a tiny block that inflates to a large one.
    std::string letters(300000, '\0');
    for (char& c : letters) c = char('a' + gen() % 26);
    fnd::Data picture(70000);
    for (auto& b : picture) b = uint8_t(gen());

    // The sender only deflates and the receiver only inflates here. Both live across all the
    // messages, since the streams run on from one frame to the next.
    OVTethraFrameCodec sender, receiver;
    const std::vector<MessageCase> specs = {
        {"1", kPreview, R"({"type":"STOP"})", {}},
        {"2", "urn:tethra:test", letters, {}},
        {"3", "urn:tethra:test", std::string(500000, 'a'), {}},
        {"4", kPreview, R"({"type":"SCRUBBING_PREVIEW"})", {{"imageData", picture}, {"", fnd::Data{1}}}},
        {"5", kPreview, "", {}},
    };
    for (const auto& spec : specs) {
        auto frame = sender.serializeMessage(*messageOf(spec));
        ASSERT_TRUE(frame);
        // Kind 2 is used only if there are attachments; an empty payload, as in the last message,
        // is still kind 1.
        EXPECT_EQ((*frame)[0], spec.attachments.empty() ? 1 : 2);
        auto message = receiver.deserializeMessage(*frame);
        ASSERT_TRUE(message) << *spec.id;
        EXPECT_EQ(message->messageId(), spec.id);
        EXPECT_EQ(message->messageNamespace(), spec.ns);
        // A plain boolean check, so that a mismatch does not print hundreds of thousands of
        // characters.
        EXPECT_TRUE(message->payload() == spec.payload) << *spec.id;
        EXPECT_EQ(message->attachments(), spec.attachments);
    }

    // Incompressible bytes: the compressor's output buffer must grow past its first size.
    OVTethraFrameCodec deflating, inflating;
    auto deflated = deflating.deflateData(picture.data(), picture.size(), true);
    ASSERT_TRUE(deflated);
    // Random bytes cannot be shortened: deflate stores them and adds block headers, so the output
    // ends up larger than its input.
    EXPECT_GT(deflated->size(), picture.size());
    EXPECT_EQ(inflating.inflateData(deflated->data(), deflated->size()), picture);

    // Heartbeats are single bytes and leave the streams alone.
    OVTethraMessage pong(kHeartbeat, std::string(R"({"type":"PONG"})"));
    EXPECT_EQ(sender.serializeMessage(pong), fnd::Data{4});
    auto read = receiver.deserializeMessage(fnd::Data{4});
    ASSERT_TRUE(read);
    EXPECT_EQ(read->jsonPayload(), fnd::Value(fnd::Value::Dictionary{{"type", fnd::Value("PONG")}}));
    // Another heartbeat is an ordinary message.
    OVTethraMessage other(kHeartbeat, std::string(R"({"type":"NOPE"})"));
    // Sent through the same codecs after the PONG. The receiver can read it only if the heartbeat
    // moved neither stream.
    auto frame = sender.serializeMessage(other);
    ASSERT_TRUE(frame);
    EXPECT_EQ((*frame)[0], 1);
    EXPECT_EQ(receiver.deserializeMessage(*frame)->payload(), R"({"type":"NOPE"})");
}

// Frames whose bytes are fixed by hand; each case gets fresh streams.
struct BadFrame {
    const char* name;
    // A function and not ready bytes, so that each frame is compressed by the fresh deflater its
    // case is given.
    std::function<fnd::Data(TestDeflater&)> frame;
    const char* line;  // what the console says
};

TEST(TethraFrameCodec, RejectsUnreadableFramesWithTheirReason)
{
    const std::string ok = content("id", "urn:x", "{}");
    // A length that reaches past the available bytes, in the frame or in the inflated block, gives
    // "Message too short."; a byte left over after the payload gives "Malformed message". Errors
    // in the deflate data itself carry zlib's own code, where -3 is Z_DATA_ERROR.
    const std::vector<BadFrame> cases = {
        {"empty", [](TestDeflater&) { return fnd::Data{}; }, "Message too short."},
        {"kind only", [](TestDeflater&) { return fnd::Data{1, 0, 0}; }, "Message too short."},
        {"block past the end",
         [&](TestDeflater& d) {
             // f[0] is the kind and f[1] the low byte of the block length, so the frame now claims
             // one byte more than it holds.
             fnd::Data f = d.frame(1, ok);
             f[1] += 1;
             return f;
         },
         "Message too short."},
        {"payload one byte short", [](TestDeflater& d) { return d.frame(1, content("id", "urn:x", "{}", -1)); },
         "Malformed message"},
        {"payload one byte long", [](TestDeflater& d) { return d.frame(1, content("id", "urn:x", "{}", +1)); },
         "Message too short."},
        {"id cut short", [](TestDeflater& d) { return d.frame(1, u32(10) + "abc"); }, "Message too short."},
        {"no payload length", [](TestDeflater& d) { return d.frame(1, u32(1) + "a" + u32(1) + "b"); },
         "Message too short."},
        {"kind 2 without count", [&](TestDeflater& d) { return d.frame(2, ok); }, "Message too short."},
        {"kind 2 count cut", [&](TestDeflater& d) { return d.frame(2, ok, "\x01\x00"); }, "Message too short."},
        {"attachment cut", [&](TestDeflater& d) { return d.frame(2, ok, u32(1) + u32(5) + "ab"); },
         "Message too short."},
        {"attachment data cut", [&](TestDeflater& d) { return d.frame(2, ok, u32(1) + u32(1) + "a" + u32(9) + "xy"); },
         "Message too short."},
        // A zlib header, then a stored block whose length and its complement disagree.
        {"not deflate data",
         [](TestDeflater&) {
             // The length 12 is given because the literal contains zero bytes and would otherwise
             // end at the first. After the header 78 9c and the block type 00, the length is 05
             // 00; its complement would be fa ff, but 00 00 follows.
             const std::string block("\x78\x9c\x00\x05\x00\x00\x00hello", 12);
             return bytes("\x01" + u32(uint32_t(block.size())) + block);
         },
         "ZLib error -3"},
        {"no zlib header", [](TestDeflater&) { return bytes(std::string("\x01\x03\x00\x00\x00\x00\x01\x00", 8)); },
         "ZLib error -3"},
        // A few kilobytes that would inflate past the cap.
        {"inflates past the cap",
         [](TestDeflater& d) {
             // The payload alone is one byte over the cap, and the id, namespace and length fields
             // come on top. Equal spaces deflate to very little, so the frame itself stays small.
             return d.frame(1, content("id", "urn:x", std::string(OVTethraFrameCodec::kMaxInflatedBlockSize + 1, ' ')));
         },
         "Inflated message too large"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestDeflater deflater;
        OVTethraFrameCodec codec;
        const fnd::Data frame = c.frame(deflater);
        // Capturing starts after the frame is built, so the captured lines come from the decoding
        // alone.
        ConsoleCapture console;
        EXPECT_EQ(codec.deserializeMessage(frame), nullptr);
        // The whole list is compared: exactly one line per rejected frame, not merely the expected
        // line among others.
        EXPECT_EQ(console.lines(), std::vector<std::string>{c.line});
    }
}

TEST(TethraFrameCodec, ReadsOddButReadableFrames)
{
    // All frames below share this deflater and this codec, so each one read also shows that the
    // odd frame before it left the stream usable.
    TestDeflater d;
    OVTethraFrameCodec codec;
    const std::string id = "id-1";

    // Kind 7 is read as kind 1; bytes after the block are ignored.
    auto seven = codec.deserializeMessage(d.frame(7, content(id, "urn:x", "{\"a\":1}"), "trailing"));
    ASSERT_TRUE(seven);
    EXPECT_EQ(seven->payload(), "{\"a\":1}");
    EXPECT_TRUE(seven->attachments().empty());

    // Kind 2 with no attachments, then with a repeated name (the later one wins), a name that
    // is not UTF-8 (that entry alone is dropped) and bytes after the last entry.
    auto none = codec.deserializeMessage(d.frame(2, content(id, "urn:x", ""), u32(0)));
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->attachments().empty());
    EXPECT_EQ(none->payload(), "");
    // Count 3, then the entries a=1, a=2 and ff=3, each with a length before its name and before
    // its data. The four bytes "rest" belong to no entry.
    const std::string entries = u32(3) + u32(1) + "a" + u32(1) + "1" + u32(1) + "a" + u32(1) + "2" + u32(1) + "\xff" +
                                u32(1) + "3" + "rest";
    auto repeated = codec.deserializeMessage(d.frame(2, content(id, "urn:x", ""), entries));
    ASSERT_TRUE(repeated);
    EXPECT_EQ(repeated->attachments(), (std::map<std::string, fnd::Data>{{"a", fnd::Data{'2'}}}));

    // Texts that are not UTF-8 become absent fields; the message is still delivered.
    auto odd = codec.deserializeMessage(d.frame(1, content("\xc3", "urn:\xff", "{\"x\":\"\xed\xa0\x80\"}")));
    // c3 begins a two-byte sequence that never ends, ff occurs nowhere in UTF-8, and ed a0 80
    // would encode a surrogate, which UTF-8 forbids. Each field is judged alone, and an absent
    // payload yields no JSON either.
    ASSERT_TRUE(odd);
    EXPECT_FALSE(odd->messageId());
    EXPECT_FALSE(odd->messageNamespace());
    EXPECT_FALSE(odd->payload());
    EXPECT_FALSE(odd->jsonPayload());

    // An empty block inflates to nothing: too short for its fields.
    ConsoleCapture console;
    // The explicit size 5 keeps the four zero bytes of the block length, which the literal would
    // otherwise lose.
    EXPECT_EQ(codec.deserializeMessage(bytes(std::string("\x01\x00\x00\x00\x00", 5))), nullptr);
    EXPECT_TRUE(console.contains("Message too short."));
}

TEST(TethraFrameCodec, AStreamRestartedWithoutANewSessionCannotBeRead)
{
    TestDeflater first;
    OVTethraFrameCodec codec;
    // Puts the codec's receiving stream past its zlib header; a second header is then no longer
    // expected.
    ASSERT_TRUE(codec.deserializeMessage(first.frame(1, content("1", "urn:x", "{}"))));
    // The peer starts a new stream (a fresh zlib header) in the middle of the session.
    TestDeflater restarted;
    ConsoleCapture console;
    // After the sync flush the decoder expects a deflate block. The low three bits of the header
    // byte 78 are zero and read as a stored block, and the bytes after it are not a length with
    // its complement, hence a data error.
    EXPECT_EQ(codec.deserializeMessage(restarted.frame(1, content("2", "urn:x", "{}"))), nullptr);
    EXPECT_TRUE(console.contains("ZLib error -3"));
}

TEST(TethraFrameCodec, ABrokenCompressorFailsTheFrameNotTheProcess)
{
    OVTethraFrameCodec codec;
    // The first frame succeeds, so the failure below can only come from breaking the compressor.
    ASSERT_TRUE(codec.serializeMessage(OVTethraMessage(kPreview, std::string("{}"))));
    codec.breakCompressorForTesting();
    ConsoleCapture console;
    EXPECT_FALSE(codec.serializeMessage(OVTethraMessage(kPreview, std::string("{}"))));
    EXPECT_TRUE(console.contains("Deflating stream error: "));
    // Heartbeats need no compressor.
    EXPECT_EQ(codec.serializeMessage(OVTethraMessage(kHeartbeat, std::string(R"({"type":"PING"})"))), fnd::Data{3});
}

TEST(TethraMessage, FreshIdsAndJsonPayloads)
{
    OVTethraMessage a, b;
    ASSERT_TRUE(a.messageId() && b.messageId());
    EXPECT_NE(a.messageId(), b.messageId());
    // 32 hex digits and four hyphens.
    EXPECT_EQ(a.messageId()->size(), 36u);
    EXPECT_EQ(a.messageId()->find_first_of("abcdef"), std::string::npos);  // upper-case digits

    a.setJsonPayload(fnd::Value(fnd::Value::Dictionary{{"type", fnd::Value("STOP")}, {"n", fnd::Value(2)}}));
    // The keys are written in sorted order, n before type, although they were given the other way
    // round.
    EXPECT_EQ(a.payload(), R"({"n":2,"type":"STOP"})");
    a.setPayload(std::string("not json"));
    // The JSON view follows the current payload: after setPayload the earlier value is gone, and
    // text that does not parse gives no value.
    EXPECT_FALSE(a.jsonPayload());
}

}  // namespace
