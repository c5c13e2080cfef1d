/*
 * Writes and reads one cast channel message by hand in the protobuf wire format. encode lays the
 * fields down in ascending order, framed puts the length in front, and decode expects the message
 * bytes with that length already taken off. Nothing is kept between calls.
 */
#include "Tests/Peers/CastReceiver/CastCodec.h"

namespace peers::castcodec {

namespace {

// Low seven bits go first, and the high bit says more follow: 300 becomes 0xAC 0x02.
void putVarint(std::string& out, uint64_t value)
{
    while (value >= 0x80) {
        out.push_back(char((value & 0x7f) | 0x80));
        value >>= 7;
    }
    out.push_back(char(value));
}

// The tag is written as a single byte, which holds only for fields up to 15; field 7 gives 0x3A.
void putBytes(std::string& out, int field, const std::string& bytes)
{
    out.push_back(char((field << 3) | 2));
    putVarint(out, bytes.size());
    out += bytes;
}

// Fails when the bytes run out or a tenth byte still asks for more; at has moved on even then.
bool getVarint(std::string_view bytes, size_t& at, uint64_t& value)
{
    value = 0;
    for (int shift = 0; shift < 64; shift += 7) {
        if (at >= bytes.size()) return false;
        const uint8_t b = uint8_t(bytes[at++]);
        value |= uint64_t(b & 0x7f) << shift;
        if (!(b & 0x80)) return true;
    }
    return false;
}

}  // namespace

std::string encode(const CastFrame& frame)
{
    std::string out;
    out.push_back(0x08);
    putVarint(out, uint64_t(frame.protocolVersion));
    putBytes(out, 2, frame.sourceId);
    putBytes(out, 3, frame.destinationId);
    putBytes(out, 4, frame.ns);
    out.push_back(0x28);
    putVarint(out, uint64_t(frame.payloadType));
    if (frame.payloadType == 1)
        putBytes(out, 7, frame.payloadBinary);
    else
        putBytes(out, 6, frame.payloadUtf8);
    return out;
}

std::string framed(const CastFrame& frame)
{
    const std::string body = encode(frame);
    std::string out;
    const uint32_t n = uint32_t(body.size());
    out.push_back(char(n >> 24));
    out.push_back(char(n >> 16));
    out.push_back(char(n >> 8));
    out.push_back(char(n));
    return out + body;
}

std::optional<CastFrame> decode(std::string_view bytes)
{
    CastFrame frame;
    size_t at = 0;
    while (at < bytes.size()) {
        uint64_t key = 0;
        if (!getVarint(bytes, at, key)) return std::nullopt;
        const int field = int(key >> 3), wire = int(key & 7);
        if (wire == 0) {
            uint64_t v = 0;
            if (!getVarint(bytes, at, v)) return std::nullopt;
            if (field == 1) frame.protocolVersion = int(v);
            if (field == 5) frame.payloadType = int(v);
        } else if (wire == 2) {
            uint64_t n = 0;
            // Comparing with what is left, not adding n to at, keeps a huge n from wrapping past
            // the check.
            if (!getVarint(bytes, at, n) || n > bytes.size() - at) return std::nullopt;
            std::string value(bytes.substr(at, size_t(n)));
            at += size_t(n);
            switch (field) {
            case 2: frame.sourceId = std::move(value); break;
            case 3: frame.destinationId = std::move(value); break;
            case 4: frame.ns = std::move(value); break;
            case 6: frame.payloadUtf8 = std::move(value); break;
            case 7: frame.payloadBinary = std::move(value); break;
            // An unknown field has been stepped over already, so it does no harm.
            default: break;
            }
        } else {
            return std::nullopt;
        }
    }
    return frame;
}

}  // namespace peers::castcodec
