#pragma once
// The receiver's own codec of the cast channel's message (seven protobuf fields, written by hand
// so that a fault in the sender's codec cannot hide behind the same fault here) and of its frame:
// a four-byte big-endian length, at most 64 KiB, then the message.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace peers {

struct CastFrame {
    int protocolVersion = 0;
    std::string sourceId;
    std::string destinationId;
    std::string ns;
    int payloadType = 0;  // 0 text, 1 binary
    std::string payloadUtf8;
    std::string payloadBinary;
};

namespace castcodec {

constexpr size_t kMaxMessage = 64 * 1024;

// The message bytes (without the length).
std::string encode(const CastFrame& frame);
// The length followed by the message.
std::string framed(const CastFrame& frame);
// A message, or nothing when the bytes are not one (unknown wire types, lengths past the end).
std::optional<CastFrame> decode(std::string_view bytes);

}  // namespace castcodec
}  // namespace peers
