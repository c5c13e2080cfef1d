/*
 * Copies a TLS peer's certificates out of OpenSSL as DER bytes, so that a ServerTrust does not
 * depend on the session it came from, and checks such a copy against the system's authorities on
 * request. Both factories encode through derOf and give null rather than a trust without a leaf.
 * The system check decodes the stored bytes into OpenSSL objects of its own and changes no member.
 */
#include "Platform/Security/ServerTrust.h"

#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <memory>

namespace sec {

namespace {

fnd::Data derOf(const X509* certificate)
{
    if (!certificate) return {};
    // With a null output the encoder only measures; zero or less means there is nothing to encode
    // or it failed.
    int length = i2d_X509(certificate, nullptr);
    if (length <= 0) return {};
    fnd::Data der(static_cast<size_t>(length));
    unsigned char* out = der.data();
    // The encoder moves the pointer it is given past the bytes written, hence the separate `out`.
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
    // Pushed even when the encoding came out empty, so front() below always exists; that case is
    // turned into null once the leaf is freed.
    chain.push_back(derOf(leaf));
    if (STACK_OF(X509)* rest = SSL_get_peer_cert_chain(ssl)) {
        for (int i = 0; i < sk_X509_num(rest); ++i) {
            X509* cert = sk_X509_value(rest, i);
            // A peer stack of leaf, A, B thus gives the chain leaf, A, B and not leaf, leaf, A, B.
            if (X509_cmp(cert, leaf) == 0) continue;
            fnd::Data der = derOf(cert);
            if (!der.empty()) chain.push_back(std::move(der));
        }
    }
    // The get1 call gave a reference of our own, which must be released; the stack is only
    // borrowed from the session and must not be freed.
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
    // Static, so the reference returned for an index out of range stays valid after the call.
    static const fnd::Data kNone;
    return index < chain_.size() ? chain_[index] : kNone;
}

bool ServerTrust::isTrustedBySystemAuthorities(const std::string& host) const
{
    if (chain_.empty() || host.empty()) return false;
    auto decode = [](const fnd::Data& der) {
        const unsigned char* p = der.data();
        return d2i_X509(nullptr, &p, long(der.size()));
    };
    std::unique_ptr<X509, decltype(&X509_free)> leaf(decode(chain_[0]), X509_free);
    if (!leaf) return false;
    std::unique_ptr<STACK_OF(X509), void (*)(STACK_OF(X509)*)> rest(sk_X509_new_null(),
                                                                    [](STACK_OF(X509)* s) { sk_X509_pop_free(s, X509_free); });
    for (size_t i = 1; i < chain_.size(); ++i) {
        if (X509* c = decode(chain_[i])) sk_X509_push(rest.get(), c);
    }
    std::unique_ptr<X509_STORE, decltype(&X509_STORE_free)> store(X509_STORE_new(), X509_STORE_free);
    std::unique_ptr<X509_STORE_CTX, decltype(&X509_STORE_CTX_free)> context(X509_STORE_CTX_new(), X509_STORE_CTX_free);
    if (!store || !context || !rest || X509_STORE_set_default_paths(store.get()) != 1) return false;
    // The context borrows the store, the leaf and the stack. It is declared after them and so
    // destroyed before them; keep that order.
    if (X509_STORE_CTX_init(context.get(), store.get(), leaf.get(), rest.get()) != 1) return false;
    X509_VERIFY_PARAM* param = X509_STORE_CTX_get0_param(context.get());
    X509_VERIFY_PARAM_set_purpose(param, X509_PURPOSE_SSL_SERVER);
    // An address literal is matched against the certificate's addresses, a name against its names.
    if (X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str()) != 1 && X509_VERIFY_PARAM_set1_host(param, host.c_str(), host.size()) != 1) {
        return false;
    }
    // Only 1 means verified: 0 and negative results both count as no.
    return X509_verify_cert(context.get()) == 1;
}

}  // namespace sec
