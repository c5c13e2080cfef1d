/*
 * Makes, loads and stores the certificate and key that a TLS server presents, and keeps short text
 * ids in files. Generating an identity and reading one back both end in fromPem, which derives the
 * DER bytes and the pin, so these always match the stored PEM. makeServerContext later parses that
 * PEM again and installs it in a Poco context. The functions that keep something in a folder try
 * its files first and create them when missing, so a later start gets the same values.
 */
#include "Tests/Peers/MediaServer/TlsIdentity.h"

#include "Tests/Peers/MediaServer/ReadFile.h"

#include "Server/Foundation/ProtocolConstants.h"

#include <openssl/bio.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <stdexcept>

namespace peers {

namespace {

// These deleters hand objects back to OpenSSL's own free functions, also when a failed check
// throws halfway through building a certificate.
struct KeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct CertFree {
    void operator()(X509* x) const { X509_free(x); }
};
struct BioFree {
    void operator()(BIO* b) const { BIO_free(b); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, KeyFree>;
using CertPtr = std::unique_ptr<X509, CertFree>;
using BioPtr = std::unique_ptr<BIO, BioFree>;

void check(bool ok, const char* what)
{
    if (!ok) throw std::runtime_error(std::string("TLS identity: ") + what + " failed");
}

std::string bioText(BIO* bio)
{
    char* data = nullptr;
    // The pointer leads into the BIO's own buffer, which has no terminating zero and goes away
    // with the BIO, so the text is copied by length.
    long length = BIO_get_mem_data(bio, &data);
    return std::string(data, size_t(length));
}

KeyPtr keyFromPem(const std::string& pem)
{
    // The BIO reads the string in place without copying it, so pem has to outlive the parse. A
    // parse failure gives a null pointer, which callers check.
    BioPtr bio(BIO_new_mem_buf(pem.data(), int(pem.size())));
    return KeyPtr(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
}

CertPtr certFromPem(const std::string& pem)
{
    BioPtr bio(BIO_new_mem_buf(pem.data(), int(pem.size())));
    return CertPtr(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
}

}  // namespace

std::string sha1Hex(const void* bytes, size_t length)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestLength = 0;
    // Empty input may come with a null pointer; this byte gives OpenSSL a valid address, and with
    // length 0 it is not read.
    static const unsigned char kEmpty = 0;
    check(EVP_Digest(length ? bytes : &kEmpty, length, digest, &digestLength, EVP_sha1(), nullptr) == 1, "SHA-1");
    static const char* kHex = "0123456789abcdef";
    std::string text;
    for (unsigned int i = 0; i < digestLength; ++i) {
        // High half first: the byte 0x3f becomes "3", then "f".
        text += kHex[digest[i] >> 4];
        text += kHex[digest[i] & 0xf];
    }
    return text;
}

std::string sha1Hex(const std::string& text) { return sha1Hex(text.data(), text.size()); }

TlsIdentity TlsIdentity::generate() { return generate(Options{}); }

TlsIdentity TlsIdentity::generate(const Options& options)
{
    KeyPtr key(EVP_EC_gen("P-256"));
    check(bool(key), "key generation");

    CertPtr cert(X509_new());
    check(bool(cert), "certificate allocation");
    // X.509 versions count from zero, so 2 means version 3, the one that allows the extensions
    // added below.
    check(X509_set_version(cert.get(), 2) == 1, "version");
    unsigned char serial[16];
    check(RAND_bytes(serial, sizeof serial) == 1, "serial");
    // The bytes are read big-endian, so this is the top one; with its high bit clear the DER
    // integer needs no leading zero byte and stays within 16 bytes.
    serial[0] &= 0x7f;  // positive
    BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
    check(bn && BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get())), "serial number");
    BN_free(bn);
    // Both times are offsets in seconds from now. With the defaults, validity begins 86400 seconds
    // ago, so a peer whose clock is slightly behind still accepts it, and ends 30 days ahead, a
    // span of 31 days.
    check(X509_gmtime_adj(X509_getm_notBefore(cert.get()), -long(options.validFromDaysAgo) * 86400) != nullptr,
          "not before");
    check(X509_gmtime_adj(X509_getm_notAfter(cert.get()), long(options.validForDays) * 86400) != nullptr, "not after");
    check(X509_set_pubkey(cert.get(), key.get()) == 1, "public key");

    // This points into the certificate, so adding the entry changes the subject directly and
    // nothing is freed. The issuer is a copy of it and must be set after the common name.
    X509_NAME* name = X509_get_subject_name(cert.get());
    check(X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                                     reinterpret_cast<const unsigned char*>(options.commonName.c_str()), -1, -1,
                                     0) == 1,
          "common name");
    check(X509_set_issuer_name(cert.get(), name) == 1, "issuer");

    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // The certificate is passed as both issuer and subject because it signs itself.
    X509V3_set_ctx(&ctx, cert.get(), cert.get(), nullptr, nullptr, 0);
    auto addExtension = [&](int nid, const std::string& value) {
        X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
        check(ext != nullptr, "extension");
        // X509_add_ext stores a copy, so the extension made here is still ours to free.
        X509_add_ext(cert.get(), ext, -1);
        X509_EXTENSION_free(ext);
    };
    if (!options.subjectAltNames.empty()) addExtension(NID_subject_alt_name, options.subjectAltNames);
    addExtension(NID_basic_constraints, "critical,CA:FALSE");
    addExtension(NID_key_usage, "critical,digitalSignature");
    addExtension(NID_ext_key_usage, "serverAuth");
    // The signature covers all the fields and extensions, so it comes last. Success returns the
    // signature's size, hence the test for more than zero.
    check(X509_sign(cert.get(), key.get(), EVP_sha256()) > 0, "signing");

    BioPtr certBio(BIO_new(BIO_s_mem()));
    check(PEM_write_bio_X509(certBio.get(), cert.get()) == 1, "certificate PEM");
    BioPtr keyBio(BIO_new(BIO_s_mem()));
    check(PEM_write_bio_PrivateKey(keyBio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) == 1, "key PEM");
    return fromPem(bioText(certBio.get()), bioText(keyBio.get()));
}

TlsIdentity TlsIdentity::fromPem(const std::string& certificatePem, const std::string& privateKeyPem)
{
    CertPtr cert = certFromPem(certificatePem);
    KeyPtr key = keyFromPem(privateKeyPem);
    check(cert && key, "reading the identity");
    check(X509_check_private_key(cert.get(), key.get()) == 1, "matching the key to the certificate");

    TlsIdentity identity;
    // The first call only measures. The second writes and moves its pointer past the end, which is
    // why it gets the separate variable out.
    int length = i2d_X509(cert.get(), nullptr);
    check(length > 0, "DER encoding");
    identity.der_.resize(size_t(length));
    unsigned char* out = identity.der_.data();
    i2d_X509(cert.get(), &out);
    identity.certPem_ = certificatePem;
    identity.keyPem_ = privateKeyPem;

    // The suffix byte goes onto a copy, so it counts in the hash but does not end up in der_.
    std::vector<uint8_t> pinned = identity.der_;
    pinned.push_back(Orvane::Foundation::ProtocolConstants::certificateHashSuffixByte);
    identity.pin_ = sha1Hex(pinned.data(), pinned.size());
    return identity;
}

Poco::Net::Context::Ptr TlsIdentity::makeServerContext() const
{
    Poco::Net::Context::Params params;
    params.verificationMode = Poco::Net::Context::VERIFY_NONE;
    params.loadDefaultCAs = false;
    params.cipherList = "DEFAULT";
    Poco::Net::Context::Ptr context = new Poco::Net::Context(Poco::Net::Context::TLS_SERVER_USE, params);
    context->requireMinimumProtocol(Poco::Net::Context::PROTO_TLSV1_2);
    CertPtr cert = certFromPem(certPem_);
    KeyPtr key = keyFromPem(keyPem_);
    check(cert && key, "reading the identity");
    SSL_CTX* ssl = context->sslContext();
    // The context takes its own references to certificate and key, so the local pointers may
    // release theirs on return.
    check(SSL_CTX_use_certificate(ssl, cert.get()) == 1, "installing the certificate");
    check(SSL_CTX_use_PrivateKey(ssl, key.get()) == 1, "installing the key");
    check(SSL_CTX_check_private_key(ssl) == 1, "matching key and certificate");
    return context;
}

TlsIdentity TlsIdentity::keptIn(const std::string& dir) { return keptIn(dir, Options{}); }

TlsIdentity TlsIdentity::keptIn(const std::string& dir, const Options& options)
{
    const std::string certificate = dir + "/certificate.pem", key = dir + "/key.pem";
    auto certificateText = readFile(certificate);
    auto keyText = readFile(key);
    // Both files are needed: if one is missing, a new pair replaces both, as a new key would not
    // fit an old certificate. When both exist, options are ignored, and unreadable content throws
    // instead of being replaced.
    if (certificateText && keyText) return fromPem(*certificateText, *keyText);
    ::mkdir(dir.c_str(), 0700);
    TlsIdentity identity = generate(options);
    int fd = ::open(key.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) throw std::runtime_error("cannot write " + key);
    const std::string& pem = identity.privateKeyPem();
    // A partial write counts as a failure.
    bool written = ::write(fd, pem.data(), pem.size()) == ssize_t(pem.size());
    ::close(fd);
    std::ofstream out(certificate, std::ios::binary | std::ios::trunc);
    out << identity.certificatePem();
    // Flushing forces buffered bytes out, so a full disk shows here; a file that failed to open
    // also leaves the stream failed.
    if (!written || !out.flush()) throw std::runtime_error("cannot write the identity in " + dir);
    return identity;
}

}  // namespace peers

namespace peers {

namespace {

// Both bounds are inclusive. The explicit ASCII ranges do not depend on the locale.
bool isIdText(const std::string& text, size_t shortest, size_t longest)
{
    if (text.size() < shortest || text.size() > longest) return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-')) return false;
    return true;
}

std::string randomHex(size_t bytes, bool upper)
{
    std::vector<unsigned char> random(bytes);
    if (RAND_bytes(random.data(), int(random.size())) != 1) throw std::runtime_error("no random bytes for an id");
    const char* hex = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    std::string text;
    for (unsigned char b : random) {
        text += hex[b >> 4];
        text += hex[b & 15];
    }
    return text;
}

// The id kept in the file `name` of the folder `dir` when it is one (`valid`), else one `make` makes,
// written there (the folder and the file private to the user).
std::string keptId(const std::string& dir, const std::string& name, bool (*valid)(const std::string&),
                   std::string (*make)())
{
    const std::string path = dir + "/" + name;
    if (auto text = readFile(path)) {
        // The cut at 128 is above the longest id accepted (64), so a run of 200 letters is still
        // refused after it. The loop below drops the line ending written with the id.
        std::string id = text->substr(0, std::min<size_t>(text->size(), 128));
        while (!id.empty() && (id.back() == '\n' || id.back() == '\r')) id.pop_back();
        if (valid(id)) return id;
    }
    const std::string made = make();
    ::mkdir(dir.c_str(), 0700);
    // Writing beside the file and renaming over it means a failed write leaves the previous file
    // as it was.
    const std::string next = path + ".new";
    int fd = ::open(next.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) throw std::runtime_error("cannot write " + path);
    const std::string line = made + "\n";
    const bool written = ::write(fd, line.data(), line.size()) == ssize_t(line.size());
    ::close(fd);
    if (!written || ::rename(next.c_str(), path.c_str()) != 0) throw std::runtime_error("cannot write " + path);
    return made;
}

}  // namespace

bool isKeptRemoteId(const std::string& text) { return isIdText(text, 16, 64); }

std::string keptRemoteId(const std::string& dir)
{
    // 16 bytes give 32 digits, within the accepted 16 to 64; an id its own check refused would be
    // replaced at every start.
    return keptId(dir, "remote-id", isKeptRemoteId, [] { return randomHex(16, false); });
}

bool isKeptServerId(const std::string& text) { return isIdText(text, 1, 63); }

// 6 bytes give 12 digits, so the id has 16 characters and passes isKeptServerId.
std::string newServerId() { return "SRV-" + randomHex(6, true); }

std::string keptServerId(const std::string& dir) { return keptId(dir, "server-id", isKeptServerId, newServerId); }

}  // namespace peers
