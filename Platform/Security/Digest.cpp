/*
 * Computes SHA-1 and SHA-256 digests and writes bytes as hexadecimal text. The overloads for
 * containers and string views pass pointer and length to the raw-byte forms, which share one
 * helper around OpenSSL's EVP_Digest.
 */
#include "Platform/Security/Digest.h"

#include <openssl/evp.h>

#include <stdexcept>

namespace sec {

namespace {

// Throws if OpenSSL reports failure, so a returned digest is always complete.
fnd::Data digest(const EVP_MD* md, const uint8_t* bytes, size_t length)
{
    fnd::Data out(EVP_MAX_MD_SIZE);
    unsigned int outLength = 0;
    static const uint8_t kEmpty = 0;
    // EVP_Digest wants a valid pointer even for no input.
    if (EVP_Digest(bytes ? bytes : &kEmpty, length, out.data(), &outLength, md, nullptr) != 1)
        throw std::runtime_error("digest computation failed");
    // The buffer starts at the largest size of any digest and shrinks to the real one, 32 bytes
    // for SHA-256.
    out.resize(outLength);
    return out;
}

}  // namespace

fnd::Data sha1(const uint8_t* bytes, size_t length) { return digest(EVP_sha1(), bytes, length); }
fnd::Data sha1(const fnd::Data& bytes) { return sha1(bytes.data(), bytes.size()); }
fnd::Data sha1(std::string_view bytes)
{
    return sha1(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

fnd::Data sha256(const uint8_t* bytes, size_t length) { return digest(EVP_sha256(), bytes, length); }
fnd::Data sha256(const fnd::Data& bytes) { return sha256(bytes.data(), bytes.size()); }
fnd::Data sha256(std::string_view bytes)
{
    return sha256(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

std::string hexString(const uint8_t* bytes, size_t length)
{
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(length * 2);
    for (size_t i = 0; i < length; ++i) {
        // High half first: 0x3f becomes "3", then "f". A length of 0 never touches the pointer.
        out.push_back(kDigits[bytes[i] >> 4]);
        out.push_back(kDigits[bytes[i] & 0x0f]);
    }
    return out;
}

std::string hexString(const fnd::Data& bytes) { return hexString(bytes.data(), bytes.size()); }

}  // namespace sec
