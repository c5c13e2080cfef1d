#pragma once
// The frames of the WebSocket message session. A frame is one binary WebSocket message: a kind
// byte (1 message, 2 message with attachments, 3 heartbeat PING, 4 heartbeat PONG), then for
// kinds 1 and 2 a compressed block holding the id, namespace and payload, and for kind 2 the
// attachments, uncompressed. Integers are unsigned 32-bit little-endian.
//
// The blocks of one session are consecutive pieces of one zlib stream per direction (window
// bits 15, default level, memory level 8, default strategy), never reset or finished; each
// block ends with a sync flush so it can be inflated as soon as it arrives, and can refer back
// to text of earlier messages. A codec holds one such pair; a new session gets a new codec.
// One thread at a time.

#include "Platform/Foundation/Value.h"
#include "Source/connection/OVTethraMessage.h"

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

enum OVTethraFrameKind : uint8_t {
    kOVTethraFrameMessage = 1,
    kOVTethraFrameMessageWithAttachments = 2,
    kOVTethraFramePing = 3,
    kOVTethraFramePong = 4,
};

class OVTethraFrameCodec {
public:
    // A block that inflates to more than this cannot be read (the peer chooses what it sends).
    static constexpr size_t kMaxInflatedBlockSize = 16 * 1024 * 1024;

    OVTethraFrameCodec() = default;
    ~OVTethraFrameCodec();
    OVTethraFrameCodec(const OVTethraFrameCodec&) = delete;
    OVTethraFrameCodec& operator=(const OVTethraFrameCodec&) = delete;

    // The frame of a message. A heartbeat whose payload's "type" is "PING" or "PONG" is the
    // single kind byte. Nothing when the compressor fails (the console says why); the sending
    // stream is then unusable.
    std::optional<fnd::Data> serializeMessage(const OVTethraMessage& message);
    // The message of a frame; nullptr when the frame cannot be read (the console says why).
    std::shared_ptr<OVTethraMessage> deserializeMessage(const uint8_t* frame, size_t size);
    std::shared_ptr<OVTethraMessage> deserializeMessage(const fnd::Data& frame)
    {
        return deserializeMessage(frame.data(), frame.size());
    }

    // The compressed bytes this piece of the sending stream produced, ending on a byte
    // boundary when `flush` is set (sync flush). Nothing on a compressor error.
    std::optional<fnd::Data> deflateData(const uint8_t* bytes, size_t length, bool flush);
    // The bytes one block of the receiving stream inflates to (empty for an empty block);
    // nothing on a zlib error or beyond kMaxInflatedBlockSize.
    std::optional<fnd::Data> inflateData(const uint8_t* bytes, size_t length);

    // Ends the sending stream under the codec's feet, so that its next use fails as a broken
    // stream does (tests).
    void breakCompressorForTesting();

private:
    bool deflateInto(const uint8_t* bytes, size_t length, bool flush, fnd::Data& out);
    bool inflateInto(const uint8_t* bytes, size_t length, fnd::Data& out);

    z_stream deflater_{};
    z_stream inflater_{};
    bool deflaterReady_ = false;
    bool inflaterReady_ = false;
    fnd::Data content_;   // the uncompressed content of the block being written
    fnd::Data inflated_;  // the inflated content of the block being read
};
