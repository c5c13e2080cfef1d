/*
 * Decides whether a host text points into the local network and builds URLs from the host and
 * port. isLocal() goes from the plain to the costly reading: an empty host, four numeric parts, an
 * IPv6 literal, and last a blocking name lookup. Any address it finds ends in one of two range
 * checks that work on numbers, not text. The host and port never change, yet the answer can, since
 * the interface list and the name lookup are asked anew on each call.
 */
#include "Source/connection/OVServerAddress.h"

#include "Platform/Foundation/Console.h"

#include <arpa/inet.h>
#include <cctype>
#include <cstring>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <vector>

namespace {

// The integer value of a text as far as it reads as one: leading blanks, a sign, digits.
int64_t integerValue(std::string_view text)
{
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    int64_t value = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        // Checked before the multiplication: a value at or below this bound still fits after being
        // multiplied by ten and given a digit of up to 9, so the signed arithmetic cannot
        // overflow.
        if (value > (INT64_MAX - 9) / 10) return negative ? INT64_MIN : INT64_MAX;  // saturate
        value = value * 10 + (text[i] - '0');
    }
    // Text without leading digits ends here as 0, so "abc" and "0" look the same to the caller; "
    // -12ab" gives -12.
    return negative ? -value : value;
}

// Keeps empty parts: "a..b" gives "a", "" and "b", and an empty text gives one empty part. The
// parts are views into the caller's text, which has to outlive them.
std::vector<std::string_view> split(std::string_view text, char separator)
{
    std::vector<std::string_view> parts;
    size_t start = 0;
    while (true) {
        size_t at = text.find(separator, start);
        parts.push_back(text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
        if (at == std::string_view::npos) break;
        start = at + 1;
    }
    return parts;
}

// Private (RFC 1918), loopback and link-local IPv4, by the first two parts.
bool isLocalIPv4(int64_t first, int64_t second)
{
    if (first == 10 || first == 127) return true;
    if (first == 192 && second == 168) return true;
    if (first == 169 && second == 254) return true;
    // 172.16/12 fixes only the upper four bits of the second part, hence a range: 172.20 is
    // inside, 172.32 is not.
    return first == 172 && second >= 16 && second <= 31;
}

// Expects 16 readable bytes in network order. The fixed ranges come first, so the interface list
// is fetched only when none of them matches.
bool isLocalIPv6(const uint8_t* b)
{
    static const uint8_t kLoopback[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    if (std::memcmp(b, kLoopback, 16) == 0) return true;
    uint16_t group = uint16_t((b[0] << 8) | b[1]);
    // A /10 covers the top ten bits, which the mask 0xffc0 keeps: bytes fe 9a form 0xfe9a, masked
    // to 0xfe80, a match.
    if ((group & 0xffc0) == 0xfe80) return true;  // link-local fe80::/10
    if ((group & 0xffc0) == 0xfec0) return true;  // site-local fec0::/10
    if ((b[0] & 0xfe) == 0xfc) return true;       // unique-local fc00::/7
    return OVServerAddress::isIPv6AddressLocal(b);
}

}  // namespace

OVServerAddress::OVServerAddress(std::string hostName, int32_t port) : hostName_(std::move(hostName)), port_(port) {}

std::shared_ptr<OVServerAddress> OVServerAddress::addressWithHostName(std::string hostName, int32_t port)
{
    return std::make_shared<OVServerAddress>(std::move(hostName), port);
}

std::string OVServerAddress::description() const { return hostName_ + ":" + std::to_string(port_); }

bool OVServerAddress::isEqualToAddress(const OVServerAddress* other) const
{
    if (other == this) return true;
    if (!other) return false;
    return hostName_ == other->hostName_ && port_ == other->port_;
}

bool OVServerAddress::isEqualToAddress(const std::shared_ptr<const OVServerAddress>& other) const
{
    return isEqualToAddress(other.get());
}

// integerValue() gives 0 both for "0" and for text that is no number, so the exact comparison
// tells them apart.
bool OVServerAddress::isInteger(std::string_view text) { return integerValue(text) != 0 || text == "0"; }

std::string OVServerAddress::urlWithProtocol(const std::string& scheme, const std::string& path) const
{
    std::string host = hostName_;
    // A bare IPv6 address needs brackets, or its colons read as the port separator.
    if (host.find(':') != std::string::npos && (host.empty() || host.front() != '[')) host = "[" + host + "]";
    return scheme + "://" + host + ":" + std::to_string(port_) + path;
}

std::string OVServerAddress::urlWithFormat(const std::string& path) const { return urlWithProtocol("http", path); }

std::string OVServerAddress::secureUrlWithFormat(const std::string& path) const
{
    return urlWithProtocol("https", path);
}

bool OVServerAddress::isIPv6AddressLocal(const uint8_t* address16)
{
    if (!address16) return false;
    struct ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return false;
    bool found = false;
    for (struct ifaddrs* entry = list; entry && !found; entry = entry->ifa_next) {
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET6) continue;
        // Loopback is ::1/128, not a /64: its zero prefix would take in every IPv4-mapped address.
        if (entry->ifa_flags & IFF_LOOPBACK) continue;
        const auto* in6 = reinterpret_cast<const sockaddr_in6*>(entry->ifa_addr);
        // Eight bytes are the 64-bit network prefix; the interface half of the address is left
        // out. A match ends the loop through its condition, so the list is still freed below.
        found = std::memcmp(in6->sin6_addr.s6_addr, address16, 8) == 0;
    }
    freeifaddrs(list);
    return found;
}

bool OVServerAddress::isLocal() const
{
    if (hostName_.empty()) {
        fnd::Console::log("Warning - Emtpy server address isntance!");
        return true;
    }

    auto parts = split(hostName_, '.');
    if (parts.size() == 4) {
        bool allIntegers = true;
        // A name such as "a.b.example.com" also has four parts, so each one must read as a number
        // before the host is taken as IPv4.
        for (auto part : parts) allIntegers = allIntegers && isInteger(part);
        if (allIntegers) {
            return isLocalIPv4(integerValue(parts[0]), integerValue(parts[1]));
        }
    }

    std::string text = hostName_;
    // inet_pton takes no brackets, so "[::1]" is reduced to "::1" in a copy; hostName_ stays as
    // supplied.
    if (!text.empty() && text.front() == '[') text.erase(0, 1);
    if (!text.empty() && text.back() == ']') text.pop_back();
    in6_addr address6{};
    if (inet_pton(AF_INET6, text.c_str(), &address6) == 1) return isLocalIPv6(address6.s6_addr);

    // A host name: its first IPv4 address decides.
    struct addrinfo hints {};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    struct addrinfo* result = nullptr;
    // A name that cannot be resolved counts as not local. This call can block for as long as the
    // resolver takes.
    if (getaddrinfo(hostName_.c_str(), nullptr, &hints, &result) != 0 || !result) return false;
    bool local = false;
    if (result->ai_addr && result->ai_addr->sa_family == AF_INET) {
        const auto* in4 = reinterpret_cast<const sockaddr_in*>(result->ai_addr);
        uint32_t a = ntohl(in4->sin_addr.s_addr);
        local = isLocalIPv4(a >> 24, (a >> 16) & 0xff);
    }
    freeaddrinfo(result);
    return local;
}
