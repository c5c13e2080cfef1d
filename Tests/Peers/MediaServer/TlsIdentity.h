#pragma once
// The TLS identity of a local test server: an EC P-256 key and a self-signed certificate
// made at start, its pin, and the server context that presents it.

#include <Poco/Net/Context.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace peers {

class TlsIdentity {
public:
    struct Options {
        std::string commonName = "Test Media Server";
        // Subject alternative names in OpenSSL's notation.
        std::string subjectAltNames = "DNS:localhost,IP:127.0.0.1,IP:::1";
        int validFromDaysAgo = 1;
        int validForDays = 30;
    };

    // A new key and certificate. Throws std::runtime_error when OpenSSL fails.
    static TlsIdentity generate();
    static TlsIdentity generate(const Options& options);

    // The identity of a certificate and its private key in PEM, as certificatePem() and
    // privateKeyPem() give them. Throws std::runtime_error when either cannot be read.
    static TlsIdentity fromPem(const std::string& certificatePem, const std::string& privateKeyPem);

    // The identity kept in the folder `dir` (certificate.pem, key.pem), made there with `options`
    // when missing (the folder and the key private to the user), so that it outlasts a restart.
    // Throws std::runtime_error when it can be neither read nor written.
    static TlsIdentity keptIn(const std::string& dir);
    static TlsIdentity keptIn(const std::string& dir, const Options& options);

    const std::vector<uint8_t>& certificateDer() const { return der_; }
    const std::string& certificatePem() const { return certPem_; }
    const std::string& privateKeyPem() const { return keyPem_; }
    // Lower-case hex SHA-1 of the certificate's DER bytes followed by the certificate-hash
    // byte of the protocol: what clients pin and what the server announces.
    const std::string& pin() const { return pin_; }

    // A server context presenting this identity: TLS 1.2 and 1.3, no client certificates.
    Poco::Net::Context::Ptr makeServerContext() const;

private:
    std::vector<uint8_t> der_;
    std::string certPem_;
    std::string keyPem_;
    std::string pin_;
};

// The server's remote id kept in the folder `dir` (the file "remote-id"), made there at random
// (32 lower-hex digits, the file private to the user) when missing or not one, so that a client
// and a tracker that know the server by it still do after a restart. Throws std::runtime_error
// when it can be neither read nor written.
std::string keptRemoteId(const std::string& dir);
// A remote id as kept: 16 to 64 letters, digits and dashes.
bool isKeptRemoteId(const std::string& text);

// The server's id kept in the folder `dir` (the file "server-id"), made there when missing or not one
// (newServerId()), so that a server started apart is known by an id of its own, the same after a
// restart: a client's record of a server found by DNS-SD or added by PIN is named by it. Throws
// std::runtime_error when it can be neither read nor written.
std::string keptServerId(const std::string& dir);
// A server id as kept: 1 to 63 letters, digits and dashes (it names the server's DNS-SD service).
bool isKeptServerId(const std::string& text);
// A new server id: "SRV-" and 12 upper-case hexadecimal digits at random.
std::string newServerId();

// Lower-case hexadecimal SHA-1 of bytes (OpenSSL).
std::string sha1Hex(const void* bytes, size_t length);
std::string sha1Hex(const std::string& text);

}  // namespace peers
