#pragma once
// One host and port of a media server, as typed, discovered, handed out by the tracker or
// remembered. Builds server URLs and tells whether it points into the local network.
// Immutable once made.

#include "Platform/Foundation/Object.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

class OVServerAddress : public fnd::Object {
public:
    OVServerAddress(std::string hostName, int32_t port);
    static std::shared_ptr<OVServerAddress> addressWithHostName(std::string hostName, int32_t port);

    const char* className() const override { return "OVServerAddress"; }

    // Exactly as supplied; never resolved in place.
    const std::string& hostName() const { return hostName_; }
    int32_t port() const { return port_; }

    // "host:port".
    std::string description() const;

    // Same host text and port. A null address is never equal.
    bool isEqualToAddress(const std::shared_ptr<const OVServerAddress>& other) const;
    bool isEqualToAddress(const OVServerAddress* other) const;
    bool operator==(const OVServerAddress& other) const { return isEqualToAddress(&other); }

    // True when the text's integer value (leading blanks, sign and digits, as far as they
    // go) is not 0, or the text is exactly "0".
    static bool isInteger(std::string_view text);

    // "<scheme>://<host>:<port><path>"; an IPv6 host is put in brackets.
    std::string urlWithProtocol(const std::string& scheme, const std::string& path) const;
    std::string urlWithFormat(const std::string& path) const;        // "http"
    std::string secureUrlWithFormat(const std::string& path) const;  // "https"

    // True when an IPv6 address of one of this machine's interfaces (loopback aside) has the
    // same first 64 bits as the 16-byte address. False for a null pointer.
    static bool isIPv6AddressLocal(const uint8_t* address16);

    // Whether the address is in the local network: private, loopback and link-local IPv4
    // (10/8, 172.16/12, 192.168/16, 127/8, 169.254/16); IPv6 loopback, link-local,
    // site-local and unique-local (::1, fe80::/10, fec0::/10, fc00::/7) or in the /64 of an
    // interface of this machine; a host name by its first IPv4 address (a blocking lookup).
    // An empty host counts as local.
    bool isLocal() const;

private:
    std::string hostName_;
    int32_t port_ = 0;
};
