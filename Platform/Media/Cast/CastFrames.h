#pragma once
// The cast channel's wire form: each message is a four-byte big-endian length (at most 64 KiB)
// and a protobuf CastMessage. The reader takes bytes as they arrive and gives whole messages;
// a length over the cap is a fault after which the connection must end (the reader refuses
// everything afterwards), an undecodable message is skipped.

#include "Platform/Foundation/Value.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace av::cast {

constexpr size_t kMaxMessageLength = 64 * 1024;

struct CastMessage {
    std::string sourceId;
    std::string destinationId;
    std::string ns;
    std::string payload;  // UTF-8 text (binary payloads are not used and read as empty)
    bool binary = false;
};

// The framed bytes of a message (a string payload); empty when the message exceeds the cap.
std::string encodeFrame(const CastMessage& message);

class FrameReader {
public:
    enum class Result { Ok, TooLong };
    // Feeds bytes; calls `onMessage` for every whole message in order. TooLong stops at once
    // and every later call answers TooLong.
    Result feed(std::string_view bytes, const std::function<void(CastMessage&&)>& onMessage);
    size_t skipped() const { return skipped_; }
    size_t buffered() const { return buffer_.size(); }
    // Forgets everything buffered, for a new connection. Allowed from inside `onMessage`: the feed
    // that called it then stops, as its bytes belonged to the connection that ended.
    void reset();

private:
    std::string buffer_;
    size_t skipped_ = 0;
    bool failed_ = false;
    uint64_t resets_ = 0;
};

}  // namespace av::cast
