// Frames of the WebSocket message session as they come from the server: the input is cut into
// frames (a two-byte length before each) read in order by one codec, so that later frames meet
// the inflate stream earlier ones left behind. Whatever the bytes: no crash, no unbounded
// buffer, and every message read carries only UTF-8 texts.
// fuzz-link: app_connection
#include "Platform/Foundation/Utf8.h"
#include "Source/connection/OVTethraFrameCodec.h"

#include <cstdint>
#include <cstdlib>

namespace {

void checkText(const std::optional<std::string>& text)
{
    if (text && !fnd::isValidUtf8(*text)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    OVTethraFrameCodec codec;
    size_t at = 0;
    while (at + 2 <= size) {
        const size_t length = std::min<size_t>(size_t(data[at]) | size_t(data[at + 1]) << 8, size - at - 2);
        at += 2;
        auto message = codec.deserializeMessage(data + at, length);
        at += length;
        if (!message) continue;
        checkText(message->messageId());
        checkText(message->messageNamespace());
        checkText(message->payload());
        for (const auto& [name, bytes] : message->attachments()) {
            if (!fnd::isValidUtf8(name)) std::abort();
            if (bytes.size() > length) std::abort();
        }
    }
    return 0;
}
