/*
 * Builds throwaway X.509 certificates and P-256 keys with OpenSSL and hands out the paths of their
 * PEM files. The first call of either public accessor constructs the single Material, which makes
 * a temporary folder, two authorities and five server identities; later calls only look up stored
 * paths. A failed check throws out of that first call. The folder is removed when the static
 * object is destroyed at normal process exit, so paths must not be used after that.
 */
#include "Tests/Peers/Tracker/TrackerTls.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace peers {

namespace {

using KeyPtr = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using CertPtr = std::unique_ptr<X509, decltype(&X509_free)>;

// In OpenSSL's syntax the type ends at the first colon, so "DNS:::1" is the DNS name "::1".
// Addresses are listed under both types, to match clients that compare the host as text and
// clients that compare IP entries.
const char* kLoopbackNames =
    "DNS:localhost,DNS:127.0.0.1,DNS:127.0.0.2,DNS:127.0.0.3,DNS:::1,"
    "IP:127.0.0.1,IP:127.0.0.2,IP:127.0.0.3,IP:::1";

void check(bool ok, const char* what)
{
    if (!ok)
        throw std::runtime_error(std::string("tracker test TLS: ") + what);
}

KeyPtr makeKey()
{
    KeyPtr key(EVP_EC_gen("P-256"), EVP_PKEY_free);
    check(key != nullptr, "key generation");
    return key;
}

// The context lets OpenSSL compute values from the certificates: "hash" digests the subject's
// public key, "keyid:always" copies the key identifier out of the issuer. Both must therefore be
// set before the extension that reads them.
void addExtension(X509* cert, X509* issuer, int nid, const char* value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    check(ext != nullptr, "extension");
    // Adds a copy at the end (-1), so ext still belongs to this function and is freed below.
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

// A certificate for key, signed by issuerKey (issuerCert null: self-signed). Validity in
// seconds from now.
CertPtr makeCertificate(EVP_PKEY* key, const char* commonName, EVP_PKEY* issuerKey, X509* issuerCert, bool authority,
                        long notBefore, long notAfter, const char* names)
{
    CertPtr cert(X509_new(), X509_free);
    check(cert != nullptr, "certificate");
    // The field counts from zero: 2 means X.509 version 3, the one that allows extensions.
    X509_set_version(cert.get(), 2);
    unsigned char serial[16];
    RAND_bytes(serial, sizeof serial);
    // With the top bit clear, the DER integer needs no leading zero byte and stays within 16
    // bytes; a first byte of 0xff becomes 0x7f.
    serial[0] &= 0x7f;
    BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
    BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get()));
    BN_free(bn);
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), notBefore);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), notAfter);
    X509_set_pubkey(cert.get(), key);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Tracker Test"), -1, -1,
                               0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName), -1, -1,
                               0);
    // A self-signed certificate is its own issuer, so its subject name has to be complete before
    // it is copied as the issuer name.
    X509* issuer = issuerCert ? issuerCert : cert.get();
    X509_set_issuer_name(cert.get(), X509_get_subject_name(issuer));
    // Authorities need this too: a leaf's "keyid:always" fails if its issuer carries no key
    // identifier.
    addExtension(cert.get(), issuer, NID_subject_key_identifier, "hash");
    if (issuerCert)
        addExtension(cert.get(), issuer, NID_authority_key_identifier, "keyid:always");
    if (authority) {
        addExtension(cert.get(), issuer, NID_basic_constraints, "critical,CA:TRUE");
        addExtension(cert.get(), issuer, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        addExtension(cert.get(), issuer, NID_basic_constraints, "critical,CA:FALSE");
        addExtension(cert.get(), issuer, NID_key_usage, "critical,digitalSignature");
        addExtension(cert.get(), issuer, NID_ext_key_usage, "serverAuth");
        addExtension(cert.get(), issuer, NID_subject_alt_name, names);
    }
    // Signing comes last because the signature covers all the fields above; a later change would
    // invalidate it. The result is the signature's size, or 0 on failure.
    check(X509_sign(cert.get(), issuerKey, EVP_sha256()) > 0, "signing");
    return cert;
}

void writeCertificate(const std::string& path, X509* cert)
{
    FILE* f = std::fopen(path.c_str(), "w");
    check(f != nullptr, "writing a certificate");
    PEM_write_X509(f, cert);
    std::fclose(f);
}

void writeKey(const std::string& path, EVP_PKEY* key)
{
    FILE* f = std::fopen(path.c_str(), "w");
    check(f != nullptr, "writing a key");
    // No cipher and no passphrase: the key is stored in clear, so a server can load it without a
    // prompt.
    PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr);
    std::fclose(f);
}

struct Material
{
    std::string folder;
    std::string authorityFile;
    std::map<TrackerTlsIdentity, TlsFiles> identities;

    Material()
    {
        // Under $TMPDIR: a test program sets it to the root that the end of its run removes.
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/tracker-tls-XXXXXX";
        // mkdtemp replaces the X characters in place, so it needs a writable, terminated buffer
        // rather than the string's constant text.
        std::vector<char> tmpl(pattern.begin(), pattern.end());
        tmpl.push_back('\0');
        char* made = mkdtemp(tmpl.data());
        check(made != nullptr, "temporary folder");
        folder = made;

        const long day = 24 * 3600;
        KeyPtr caKey = makeKey();
        CertPtr ca = makeCertificate(caKey.get(), "Tracker Test Authority", caKey.get(), nullptr, true, -day,
                                     30 * day, nullptr);
        authorityFile = folder + "/authority.pem";
        writeCertificate(authorityFile, ca.get());

        // This authority's certificate is never written to a file, so clients get nothing by which
        // to trust it.
        KeyPtr otherKey = makeKey();
        CertPtr other = makeCertificate(otherKey.get(), "Untrusted Authority", otherKey.get(), nullptr, true, -day,
                                        30 * day, nullptr);

        // A null issuerKey makes the new key sign its own certificate; issuerCert must then be
        // null as well, or the issuer name would not match the signer.
        auto leaf = [&](TrackerTlsIdentity kind, const char* file, EVP_PKEY* issuerKey, X509* issuerCert,
                        long notBefore, long notAfter, const char* names) {
            KeyPtr key = makeKey();
            const char* commonName = kind == TrackerTlsIdentity::NameMismatch ? "tracker.other.test" : "localhost";
            CertPtr cert = makeCertificate(key.get(), commonName, issuerKey ? issuerKey : key.get(), issuerCert,
                                           false, notBefore, notAfter, names);
            TlsFiles files{folder + "/" + file + ".pem", folder + "/" + file + ".key"};
            writeCertificate(files.certificateFile, cert.get());
            writeKey(files.privateKeyFile, key.get());
            identities[kind] = files;
        };
        leaf(TrackerTlsIdentity::Trusted, "trusted", caKey.get(), ca.get(), -day, 30 * day, kLoopbackNames);
        leaf(TrackerTlsIdentity::SelfSigned, "self-signed", nullptr, nullptr, -day, 30 * day, kLoopbackNames);
        leaf(TrackerTlsIdentity::OtherCa, "other-authority", otherKey.get(), other.get(), -day, 30 * day,
             kLoopbackNames);
        // Valid from three days ago until one day ago: -259200 to -86400 seconds.
        leaf(TrackerTlsIdentity::Expired, "expired", caKey.get(), ca.get(), -3 * day, -day, kLoopbackNames);
        leaf(TrackerTlsIdentity::NameMismatch, "name-mismatch", caKey.get(), ca.get(), -day, 30 * day,
             "DNS:tracker.other.test");
    }

    ~Material()
    {
        // The error_code overload reports failure without throwing, which a destructor must not
        // do.
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
};

// A function-local static is built once even when several threads arrive together; if the
// constructor throws, the next call tries again.
Material& material()
{
    static Material instance;
    return instance;
}

} // namespace

const std::string& TrackerTls::authorityFile() { return material().authorityFile; }

// The map is not changed after construction, so the reference stays valid as long as the material;
// at() throws for a kind that has no entry.
const TlsFiles& TrackerTls::identity(TrackerTlsIdentity kind) { return material().identities.at(kind); }

} // namespace peers
