/*
 * Turns cast messages into length-prefixed protobuf frames and cuts an arriving byte stream back
 * into messages. Writing keeps no state. The reader keeps an unfinished frame between feeds and
 * counts its resets, so that a running feed can tell when its callback has started the reader
 * over.
 */
#include "Platform/Media/Cast/CastFrames.h"

#include "Platform/Media/Cast/cast_channel.pb.h"  // generated

namespace av::cast {

std::string encodeFrame(const CastMessage& message)
{
    proto::CastMessage m;
    m.set_protocol_version(proto::CastMessage::CASTV2_1_0);
    m.set_source_id(message.sourceId);
    m.set_destination_id(message.destinationId);
    m.set_namespace_(message.ns);
    m.set_payload_type(proto::CastMessage::STRING);
    m.set_payload_utf8(message.payload);
    std::string body;
    if (!m.SerializeToString(&body) || body.size() > kMaxMessageLength) return {};
    const uint32_t n = uint32_t(body.size());
    // Big-endian: a 300-byte body gets the prefix 00 00 01 2C.
    std::string out{char(n >> 24), char(n >> 16), char(n >> 8), char(n)};
    return out + body;
}

FrameReader::Result FrameReader::feed(std::string_view bytes, const std::function<void(CastMessage&&)>& onMessage)
{
    if (failed_) return Result::TooLong;
    buffer_.append(bytes);
    const uint64_t resets = resets_;
    size_t at = 0;
    while (buffer_.size() - at >= 4) {
        const auto* p = reinterpret_cast<const uint8_t*>(buffer_.data() + at);
        const uint32_t length = (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
        if (length > kMaxMessageLength) {
            failed_ = true;
            buffer_.clear();
            return Result::TooLong;
        }
        // An unfinished frame stays in the buffer, prefix included, and is read again from its
        // prefix on the next feed.
        if (buffer_.size() - at - 4 < length) break;
        proto::CastMessage m;
        const bool parsed = m.ParseFromArray(buffer_.data() + at + 4, int(length));
        // Moved on before the parse result is looked at, so an undecodable frame is stepped over.
        at += 4 + length;
        if (!parsed) {
            ++skipped_;
            continue;
        }
        CastMessage message;
        message.sourceId = m.source_id();
        message.destinationId = m.destination_id();
        message.ns = m.namespace_();
        message.binary = m.payload_type() == proto::CastMessage::BINARY;
        if (!message.binary) message.payload = m.payload_utf8();
        onMessage(std::move(message));
        // The reset emptied buffer_, so `at` no longer fits it and the erase below must not run.
        if (resets_ != resets) return Result::Ok;
        if (failed_) return Result::TooLong;
    }
    buffer_.erase(0, at);
    return Result::Ok;
}

void FrameReader::reset()
{
    buffer_.clear();
    skipped_ = 0;
    failed_ = false;
    ++resets_;
}

}  // namespace av::cast
