#pragma once
// The certificates a TLS server presented, as DER bytes, leaf first. Taken from a finished
// handshake; it evaluates nothing (our servers are self-signed: pinning decides, above this
// layer). Immutable and safe to share between threads.

#include "Platform/Foundation/Value.h"

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

struct ssl_st;
struct x509_st;

namespace sec {

// The authentication method of a server-trust challenge (the only kind our clients answer).
constexpr const char* kAuthenticationMethodServerTrust = "ServerTrust";

class ServerTrust {
public:
    ServerTrust() = default;
    // `chain` holds DER certificates, the leaf at index 0. `host` and `port` name the server
    // the trust was presented by (for messages; empty/0 when unknown).
    explicit ServerTrust(std::vector<fnd::Data> chain, std::string host = {}, int port = 0);

    // The peer's certificates of a connected TLS session: the leaf, then the rest of the chain
    // it sent (without repeating the leaf). Null when the peer presented no certificate.
    static std::shared_ptr<ServerTrust> fromSsl(const ssl_st* ssl, std::string host = {}, int port = 0);
    // A trust holding one certificate.
    static std::shared_ptr<ServerTrust> fromCertificate(const x509_st* leaf, std::string host = {}, int port = 0);

    size_t certificateCount() const { return chain_.size(); }
    // DER bytes of the certificate at `index` (0 = leaf); empty out of range.
    const fnd::Data& certificateAtIndex(size_t index) const;
    const std::vector<fnd::Data>& certificates() const { return chain_; }

    const std::string& host() const { return host_; }
    int port() const { return port_; }

    // Whether the chain leads from the leaf to one of the system's certificate authorities, every
    // certificate in date and meant for a TLS server, and the leaf names `host` (a DNS name or an IP
    // address). Our own servers are never vouched for this way (they are pinned); public web
    // servers are.
    bool isTrustedBySystemAuthorities(const std::string& host) const;

private:
    std::vector<fnd::Data> chain_;
    std::string host_;
    int port_ = 0;
};

using ServerTrustPtr = std::shared_ptr<const ServerTrust>;

}  // namespace sec
