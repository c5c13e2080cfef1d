/*
 * Turns typed or received text into values that can be used, or rejects it. parsePort and
 * checkedHost trim their input and return the cleaned value or nullopt, while isValidServerPin and
 * isValidServerId judge the text exactly as given. A PIN therefore goes through
 * pinWithoutWhitespace first, since a blank left inside fails the check. Character tests are plain
 * ASCII ranges, so results do not depend on the locale.
 */
#include "Source/connection/OVConnectionInputChecks.h"

#include <arpa/inet.h>


namespace ovinput {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
bool isAsciiAlnum(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool isHostName(std::string_view host)
{
    if (host.empty() || host.size() > kMaxHostNameLength) return false;
    size_t start = 0;
    // The bound is <= so that a final dot still yields a last, empty label: "a." gives "a", then
    // start 2 equals the size and the empty label is rejected.
    while (start <= host.size()) {
        size_t end = host.find('.', start);
        if (end == std::string_view::npos) end = host.size();
        std::string_view label = host.substr(start, end - start);
        if (label.empty() || label.size() > 63) return false;
        if (label.front() == '-' || label.back() == '-') return false;
        for (char c : label)
            if (!isAsciiAlnum(c) && c != '-') return false;
        start = end + 1;
    }
    return true;
}

bool isIpLiteral(std::string_view host)
{
    if (host.size() > 64) return false;
    std::string text(host);
    unsigned char buffer[16];
    if (inet_pton(AF_INET, text.c_str(), buffer) == 1) return true;
    if (text.size() >= 2 && text.front() == '[' && text.back() == ']') text = text.substr(1, text.size() - 2);
    return inet_pton(AF_INET6, text.c_str(), buffer) == 1;
}

}  // namespace

std::string trimmed(std::string_view text)
{
    size_t b = 0, e = text.size();
    while (b < e && isBlank(text[b])) ++b;
    while (e > b && isBlank(text[e - 1])) --e;
    return std::string(text.substr(b, e - b));
}

std::optional<int32_t> parsePort(std::string_view text)
{
    const std::string t = trimmed(text);
    // Five characters cap the value at 99999, so the sum below cannot overflow; "00080" gives 80,
    // "000080" is refused.
    if (t.empty() || t.size() > 5) return std::nullopt;
    int32_t value = 0;
    for (char c : t) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    if (value < 1 || value > 65535) return std::nullopt;
    return value;
}

std::optional<std::string> checkedHost(std::string_view text)
{
    std::string host = trimmed(text);
    // An all-numeric dotted name must be a real IPv4 address, not a host name ("999.1.1.1").
    bool dottedDigits = !host.empty();
    for (char c : host)
        if (!(c == '.' || (c >= '0' && c <= '9'))) dottedDigits = false;
    if (isIpLiteral(host)) return host;
    if (dottedDigits) return std::nullopt;
    if (isHostName(host)) return host;
    return std::nullopt;
}

std::string pinWithoutWhitespace(std::string_view text)
{
    std::string pin;
    pin.reserve(text.size());
    for (char c : text)
        if (!isBlank(c)) pin.push_back(c);
    return pin;
}

bool isValidServerPin(std::string_view pin)
{
    if (pin.empty() || pin.size() > kMaxServerPinLength) return false;
    for (char c : pin)
        if (!isAsciiAlnum(c) && c != '-') return false;
    return true;
}

bool isValidServerId(std::string_view serverId)
{
    if (serverId.empty() || serverId.size() > kMaxServerIdLength) return false;
    for (char c : serverId)
        if (!isAsciiAlnum(c) && c != '-' && c != '_') return false;
    return true;
}

}  // namespace ovinput
