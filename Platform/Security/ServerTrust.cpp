#include "Platform/Security/ServerTrust.h"

#include <openssl/ssl.h>
#include <openssl/x509.h>

namespace sec {

namespace {

fnd::Data derOf(const X509* certificate)
{
    if (!certificate) return {};
    int length = i2d_X509(certificate, nullptr);
    if (length <= 0) return {};
    fnd::Data der(static_cast<size_t>(length));
    unsigned char* out = der.data();
    if (i2d_X509(certificate, &out) != length) return {};
    return der;
}

}  // namespace

ServerTrust::ServerTrust(std::vector<fnd::Data> chain, std::string host, int port)
    : chain_(std::move(chain)), host_(std::move(host)), port_(port)
{
}

std::shared_ptr<ServerTrust> ServerTrust::fromSsl(const ssl_st* ssl, std::string host, int port)
{
    if (!ssl) return nullptr;
    // The leaf as the peer presented it; on the client side the stacked chain starts with it.
    X509* leaf = SSL_get1_peer_certificate(ssl);
    if (!leaf) return nullptr;
    std::vector<fnd::Data> chain;
    chain.push_back(derOf(leaf));
    if (STACK_OF(X509)* rest = SSL_get_peer_cert_chain(ssl)) {
        for (int i = 0; i < sk_X509_num(rest); ++i) {
            X509* cert = sk_X509_value(rest, i);
            if (X509_cmp(cert, leaf) == 0) continue;
            fnd::Data der = derOf(cert);
            if (!der.empty()) chain.push_back(std::move(der));
        }
    }
    X509_free(leaf);
    if (chain.front().empty()) return nullptr;
    return std::make_shared<ServerTrust>(std::move(chain), std::move(host), port);
}

std::shared_ptr<ServerTrust> ServerTrust::fromCertificate(const x509_st* leaf, std::string host, int port)
{
    fnd::Data der = derOf(leaf);
    if (der.empty()) return nullptr;
    return std::make_shared<ServerTrust>(std::vector<fnd::Data>{std::move(der)}, std::move(host), port);
}

const fnd::Data& ServerTrust::certificateAtIndex(size_t index) const
{
    static const fnd::Data kNone;
    return index < chain_.size() ? chain_[index] : kNone;
}

}  // namespace sec
