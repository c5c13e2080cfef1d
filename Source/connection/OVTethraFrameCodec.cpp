/*
 * Turns messages into the session's binary frames and back, with one long-lived zlib stream for
 * each direction. Writing gathers id, namespace and payload in content_, compresses them behind a
 * five-byte header and appends attachments as they are. Reading checks the header, inflates the
 * block into inflated_ and cuts it up with a bounds-checked Reader. Since a block may refer back
 * to earlier ones, frames must be sent in the order they were serialized and read in the order
 * they arrived; a lost or repeated one puts that direction out of step. Each stream is set up on
 * first use.
 */
#include "Source/connection/OVTethraFrameCodec.h"

#include "Platform/Foundation/Console.h"
#include "Platform/Foundation/Utf8.h"
#include "Server/Foundation/ProtocolConstants.h"

#include <algorithm>
#include <limits>
#include <string_view>

namespace {

namespace pc = Orvane::Foundation::ProtocolConstants;

constexpr const char* kTooShort = "Message too short.";

// Shifts pick out the bytes, so the order is the same on any host: 300 is 0x0000012C and is
// appended as 2C 01 00 00.
void appendU32(fnd::Data& out, uint32_t value)
{
    const uint8_t bytes[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
    out.insert(out.end(), bytes, bytes + 4);
}

// Overwrites four bytes that must already exist; serializeMessage fills in the block size with it.
void writeU32(uint8_t* at, uint32_t value)
{
    at[0] = uint8_t(value);
    at[1] = uint8_t(value >> 8);
    at[2] = uint8_t(value >> 16);
    at[3] = uint8_t(value >> 24);
}

uint32_t readU32(const uint8_t* at)
{
    // The caller must have checked that four bytes are there. Each byte is widened before its
    // shift, because a promoted int cannot hold a top byte of 0x80 or more shifted by 24.
    return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
}

// Guards the casts to uint32_t, which would drop the high bits: a size of 2^32 + 5 would be
// written as 5.
bool fitsU32(size_t n) { return n <= std::numeric_limits<uint32_t>::max(); }

// An absent text and an empty one both become four zero bytes, so the difference is lost on the
// wire. The size must have passed fitsU32.
void appendText(fnd::Data& out, const std::optional<std::string>& text)
{
    const size_t n = text ? text->size() : 0;
    appendU32(out, uint32_t(n));
    if (n) out.insert(out.end(), text->begin(), text->end());
}

// The "type" of a heartbeat's payload: "PING", "PONG" or something else.
std::string heartbeatType(const OVTethraMessage& message)
{
    auto payload = message.jsonPayload();
    // Without a dictionary there is no type to match, and serializeMessage sends the message as an
    // ordinary compressed one.
    if (!payload || !payload->isDictionary()) return {};
    const fnd::Value& type = (*payload)["type"];
    return type.isString() ? type.asString() : std::string();
}

// Rebuilds the message that a one-byte frame stands for, so the session can route it like the
// others. Its id is freshly made, as none travels with the frame.
std::shared_ptr<OVTethraMessage> heartbeat(const char* type)
{
    return std::make_shared<OVTethraMessage>(std::string(pc::tethraHeartbeatNamespace),
                                             std::string("{\"type\":\"") + type + "\"}");
}

// Reads length-prefixed texts off a byte range, checking every length against what is left.
class Reader {
public:
    // Keeps pointers only: the bytes must outlive the reader and the views it returns.
    Reader(const uint8_t* data, size_t size) : at_(data), end_(data + size) {}
    size_t left() const { return size_t(end_ - at_); }
    std::optional<uint32_t> u32()
    {
        if (left() < 4) return std::nullopt;
        const uint32_t value = readU32(at_);
        at_ += 4;
        return value;
    }
    std::optional<std::string_view> bytes(uint32_t n)
    {
        // Compares with what is left instead of advancing at_ first, since a huge length from the
        // peer would push the pointer beyond the buffer.
        if (n > left()) return std::nullopt;
        std::string_view view(reinterpret_cast<const char*>(at_), n);
        at_ += n;
        return view;
    }
    // A length and its text; nothing when either is cut short.
    std::optional<std::string_view> text()
    {
        // The length stays consumed even when the text behind it is cut short, so a caller must
        // stop reading once nothing is returned.
        auto n = u32();
        if (!n) return std::nullopt;
        return bytes(*n);
    }

private:
    const uint8_t* at_;
    const uint8_t* end_;
};

// Text that is not UTF-8 becomes an absent field.
std::optional<std::string> utf8(std::string_view bytes)
{
    if (!fnd::isValidUtf8(bytes)) return std::nullopt;
    // Copied because the view points into inflated_, which the next frame overwrites.
    return std::string(bytes);
}

}  // namespace

OVTethraFrameCodec::~OVTethraFrameCodec()
{
    // The flags mark streams that own zlib memory. After breakCompressorForTesting the flag is
    // still set, and this second deflateEnd finds no state and just returns an error.
    if (deflaterReady_) deflateEnd(&deflater_);
    if (inflaterReady_) inflateEnd(&inflater_);
}

void OVTethraFrameCodec::breakCompressorForTesting()
{
    // deflaterReady_ has to end up true: were it false, deflateInto would set up a new stream and
    // succeed.
    if (!deflaterReady_) {
        deflaterReady_ = deflateInit2(&deflater_, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY) == Z_OK;
    }
    // The stream's state is gone: the next deflate() answers Z_STREAM_ERROR.
    deflateEnd(&deflater_);
}

// --- writing ---------------------------------------------------------------------------------

std::optional<fnd::Data> OVTethraFrameCodec::serializeMessage(const OVTethraMessage& message)
{
    // Answering here keeps heartbeats out of the sending stream, so its history does not change;
    // the reader likewise returns before touching its own stream.
    if (message.messageNamespace() == pc::tethraHeartbeatNamespace) {
        const std::string type = heartbeatType(message);
        if (type == "PING") return fnd::Data{kOVTethraFramePing};
        if (type == "PONG") return fnd::Data{kOVTethraFramePong};
    }
    const auto& attachments = message.attachments();
    const auto& id = message.messageId();
    const auto& ns = message.messageNamespace();
    const auto& payload = message.payload();
    // Checked before the compressor runs, so a refusal here has not advanced the stream. Later
    // refusals may leave the peer a block short; the session ends on either kind.
    if ((id && !fitsU32(id->size())) || (ns && !fitsU32(ns->size())) || (payload && !fitsU32(payload->size()))) {
        fnd::Console::log("Tethra message too large to send");
        return std::nullopt;
    }

    // The block's content in one piece, compressed by one call with a sync flush: the stream
    // produces the same bytes as when fed field by field, and an empty id or namespace never
    // becomes a zero-length compressor call, which zlib refuses.
    content_.clear();
    // deserializeMessage relies on this order. An id "ab", no namespace and the payload "{}" make
    // 4+2 + 4 + 4+2 = 16 bytes.
    appendText(content_, id);
    appendText(content_, ns);
    appendText(content_, payload);

    fnd::Data frame;
    frame.reserve(content_.size() + 64);
    frame.push_back(attachments.empty() ? kOVTethraFrameMessage : kOVTethraFrameMessageWithAttachments);
    // Holds the place of the block size, which is unknown until deflateInto has appended the block
    // behind it.
    appendU32(frame, 0);
    if (!deflateInto(content_.data(), content_.size(), true, frame)) return std::nullopt;
    // One kind byte and four size bytes come first: a frame of 45 bytes at this point holds a
    // block of 40.
    const size_t blockSize = frame.size() - 5;
    if (!fitsU32(blockSize)) return std::nullopt;
    // The address is taken only now, because growing the frame may have moved its buffer.
    writeU32(frame.data() + 1, uint32_t(blockSize));

    if (!attachments.empty()) {
        if (!fitsU32(attachments.size())) return std::nullopt;
        appendU32(frame, uint32_t(attachments.size()));
        for (const auto& [name, data] : attachments) {
            if (!fitsU32(name.size()) || !fitsU32(data.size())) {
                fnd::Console::log("Tethra attachment too large to send");
                return std::nullopt;
            }
            appendU32(frame, uint32_t(name.size()));
            frame.insert(frame.end(), name.begin(), name.end());
            appendU32(frame, uint32_t(data.size()));
            frame.insert(frame.end(), data.begin(), data.end());
        }
    }
    return frame;
}

// Works on the same stream as serializeMessage, so each piece also becomes history that the
// receiver must have seen.
std::optional<fnd::Data> OVTethraFrameCodec::deflateData(const uint8_t* bytes, size_t length, bool flush)
{
    fnd::Data out;
    if (!deflateInto(bytes, length, flush, out)) return std::nullopt;
    return out;
}

// Appends behind what out already holds and cuts it back to that length on failure. Without flush,
// zlib may keep input back and deliver it in a later call.
bool OVTethraFrameCodec::deflateInto(const uint8_t* bytes, size_t length, bool flush, fnd::Data& out)
{
    if (!deflaterReady_) {
        const int status = deflateInit2(&deflater_, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY);
        if (status != Z_OK) {
            fnd::Console::logf("Deflating stream error: %s", deflater_.msg ? deflater_.msg : zError(status));
            return false;
        }
        deflaterReady_ = true;
    }
    // Nothing to add and nothing to flush: zlib would refuse the call.
    if (length == 0 && !flush) return true;

    const size_t start = out.size();
    // Room for the input and the flush marker; it grows by 1000 bytes whenever deflate fills it.
    size_t room = length + 16;
    out.resize(start + room);
    size_t written = 0;
    // zlib declares next_in without const but only reads through it. It is set once, as deflate
    // itself moves it along.
    deflater_.next_in = const_cast<Bytef*>(bytes);
    size_t inputLeft = length;
    for (;;) {
        // zlib counts in uInt, which is narrower than size_t on 64-bit platforms, so very long
        // buffers are handed over in slices.
        const uInt inStep = uInt(std::min<size_t>(inputLeft, std::numeric_limits<uInt>::max()));
        const uInt outStep = uInt(std::min<size_t>(room - written, std::numeric_limits<uInt>::max()));
        deflater_.avail_in = inStep;
        // Worked out anew each round, since the resize below may move the buffer.
        deflater_.next_out = out.data() + start + written;
        deflater_.avail_out = outStep;
        // Just the slice that finishes the input asks for the flush; flushing earlier slices would
        // add needless markers to the stream.
        const int status = deflate(&deflater_, flush && inStep == inputLeft ? Z_SYNC_FLUSH : Z_NO_FLUSH);
        inputLeft -= inStep - deflater_.avail_in;
        written += outStep - deflater_.avail_out;
        if (status == Z_BUF_ERROR && deflater_.avail_in == 0 && inputLeft == 0) break;  // nothing left to do
        // A call that neither takes input nor gives output would repeat forever, so it counts as a
        // failure even when the status is Z_OK.
        const bool stalled = deflater_.avail_in == inStep && deflater_.avail_out == outStep;
        if ((status != Z_OK && status != Z_STREAM_END) || stalled) {
            fnd::Console::logf("Deflating stream error: %s", deflater_.msg ? deflater_.msg : zError(status));
            out.resize(start);
            return false;
        }
        // Spare room shows that zlib had nothing more to write. A full buffer leaves that open, so
        // another round runs even with the input used up.
        if (deflater_.avail_out != 0 && inputLeft == 0) break;
        if (deflater_.avail_out == 0) {
            // For 100 bytes of input the room is 116 at first and 1116 after one growth.
            room += 1000;
            out.resize(start + room);
        }
    }
    out.resize(start + written);
    return true;
}

// --- reading ---------------------------------------------------------------------------------

std::optional<fnd::Data> OVTethraFrameCodec::inflateData(const uint8_t* bytes, size_t length)
{
    fnd::Data out;
    if (!inflateInto(bytes, length, out)) return std::nullopt;
    return out;
}

// Replaces the content of out, unlike deflateInto. After false, out may hold a partial block and
// must not be used.
bool OVTethraFrameCodec::inflateInto(const uint8_t* bytes, size_t length, fnd::Data& out)
{
    out.clear();
    if (length == 0) return true;
    if (!inflaterReady_) {
        if (inflateInit2(&inflater_, 15) != Z_OK) {
            fnd::Console::log("Inflateinit2 failed");
            return false;
        }
        inflaterReady_ = true;
    }
    // The buffer starts at one and a half times the block and grows by half the block.
    const size_t step = std::max<size_t>(length / 2, 64);
    // The floor of 64 gives short blocks useful room: 10 bytes start with 74, while 1000 bytes
    // start with 1500.
    out.resize(length + step);
    size_t written = 0;
    inflater_.next_in = const_cast<Bytef*>(bytes);
    size_t inputLeft = length;
    for (;;) {
        const uInt inStep = uInt(std::min<size_t>(inputLeft, std::numeric_limits<uInt>::max()));
        const uInt outStep = uInt(std::min<size_t>(out.size() - written, std::numeric_limits<uInt>::max()));
        inflater_.avail_in = inStep;
        inflater_.next_out = out.data() + written;
        inflater_.avail_out = outStep;
        const int status = inflate(&inflater_, Z_SYNC_FLUSH);
        inputLeft -= inStep - inflater_.avail_in;
        written += outStep - inflater_.avail_out;
        if (status == Z_STREAM_END) break;
        // No progress possible: the block is used up and the output was not cut short.
        if (status == Z_BUF_ERROR && inputLeft == 0) break;
        const bool stalled = inflater_.avail_in == inStep && inflater_.avail_out == outStep;
        if (status != Z_OK || stalled) {
            fnd::Console::logf("ZLib error %i", stalled ? Z_BUF_ERROR : status);
            return false;
        }
        // Tested while the output grows, so a small block that expands enormously is refused
        // before it can fill memory.
        if (written > kMaxInflatedBlockSize) {
            fnd::Console::log("Inflated message too large");
            return false;
        }
        // With the buffer full, more output may be waiting although all input has been taken, so
        // the loop ends only when room is left.
        if (inputLeft == 0 && inflater_.avail_out != 0) break;
        if (inflater_.avail_out == 0) out.resize(out.size() + step);
    }
    // Needed again because the first two breaks in the loop leave before its own size check.
    if (written > kMaxInflatedBlockSize) {
        fnd::Console::log("Inflated message too large");
        return false;
    }
    out.resize(written);
    return true;
}

std::shared_ptr<OVTethraMessage> OVTethraFrameCodec::deserializeMessage(const uint8_t* frame, size_t size)
{
    if (size == 0) {
        fnd::Console::log(kTooShort);
        return nullptr;
    }
    const uint8_t kind = frame[0];
    // Heartbeats have no header, so they are answered before the five-byte check; bytes behind the
    // kind are ignored.
    if (kind == kOVTethraFramePing) return heartbeat("PING");
    if (kind == kOVTethraFramePong) return heartbeat("PONG");
    if (size < 5) {
        fnd::Console::log(kTooShort);
        return nullptr;
    }
    const uint32_t blockSize = readU32(frame + 1);
    // size is at least 5 here, so the subtraction cannot wrap: a 20-byte frame has room for a
    // block of at most 15.
    if (blockSize > size - 5) {
        fnd::Console::log(kTooShort);
        return nullptr;
    }
    if (!inflateInto(frame + 5, blockSize, inflated_)) return nullptr;

    Reader content(inflated_.data(), inflated_.size());
    auto id = content.text();
    // Each read runs only if the one before succeeded, so a cut anywhere shows up as a missing
    // payloadLength and one check covers all three.
    auto ns = id ? content.text() : std::nullopt;
    auto payloadLength = ns ? content.u32() : std::nullopt;
    if (!payloadLength || *payloadLength > content.left()) {
        fnd::Console::log(kTooShort);
        return nullptr;
    }
    // The payload must use up the block exactly: a length of 10 with 12 bytes left is malformed,
    // with 8 left too short.
    if (*payloadLength != content.left()) {
        fnd::Console::log("Malformed message");
        return nullptr;
    }
    auto payload = content.bytes(*payloadLength);
    // Invalid UTF-8 costs the field, not the message. This constructor keeps the id from the wire
    // and makes none when it is absent.
    auto message = std::make_shared<OVTethraMessage>(utf8(*id), utf8(*ns), utf8(*payload));

    if (kind != kOVTethraFrameMessageWithAttachments) return message;
    Reader rest(frame + 5 + blockSize, size - 5 - blockSize);
    auto count = rest.u32();
    if (!count) {
        fnd::Console::log(kTooShort);
        return nullptr;
    }
    std::map<std::string, fnd::Data> attachments;
    // The count is the peer's claim, so no memory is reserved from it. Each entry takes at least
    // eight bytes for its two lengths, and an inflated count soon runs out of input.
    for (uint32_t i = 0; i < *count; ++i) {
        auto name = rest.text();
        auto data = name ? rest.text() : std::nullopt;
        if (!data) {
            fnd::Console::log(kTooShort);
            return nullptr;
        }
        // A name that is not UTF-8 cannot key the attachment: that one entry is left out.
        if (!fnd::isValidUtf8(*name)) continue;
        // When a name occurs twice the later entry wins.
        attachments.insert_or_assign(std::string(*name), fnd::Data(data->begin(), data->end()));
    }
    message->setAttachments(std::move(attachments));
    return message;
}
