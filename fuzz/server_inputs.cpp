// fuzz-link: app_connection
// What a user types to add a server (host, port, PIN) and the server id the tracker answers. Any
// text gives: a port of 1...65535 or none; a host of at most 253 characters with no blank at
// either end and no control character, path separator or "@", or none; a PIN and a server id that
// pass only with their strict alphabets and lengths, so neither can carry a path or a control
// character into a connection id, file name or key.

#include "Source/connection/OVConnectionInputChecks.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {
bool strictChar(unsigned char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' || c == '_'; }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);

    if (auto port = ovinput::parsePort(text)) {
        if (*port < 1 || *port > 65535) std::abort();
        if (ovinput::parsePort(std::to_string(*port)) != port) std::abort();
    }

    if (auto host = ovinput::checkedHost(text)) {
        if (host->empty() || host->size() > ovinput::kMaxHostNameLength) std::abort();
        if (ovinput::trimmed(*host) != *host) std::abort();
        for (unsigned char c : *host)
            if (c < 0x21 || c >= 0x7F || c == '/' || c == '\\' || c == '@') std::abort();
        if (ovinput::checkedHost(*host) != host) std::abort();
    }

    const std::string pin = ovinput::pinWithoutWhitespace(text);
    for (char c : pin)
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') std::abort();
    if (ovinput::isValidServerPin(pin)) {
        if (pin.empty() || pin.size() > ovinput::kMaxServerPinLength) std::abort();
        for (unsigned char c : pin)
            if (!strictChar(c) || c == '_') std::abort();
    }

    if (ovinput::isValidServerId(text)) {
        if (text.empty() || text.size() > ovinput::kMaxServerIdLength) std::abort();
        for (unsigned char c : text)
            if (!strictChar(c)) std::abort();
    }
    return 0;
}
