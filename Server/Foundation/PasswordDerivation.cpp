#include "Server/Foundation/PasswordDerivation.h"

#include "Server/Foundation/ProtocolConstants.h"

// The block-level SHA-256 interface lets every iteration reuse the hashed key
// pads, one compression per hash, with no allocation; the newer digest
// interface would copy and allocate contexts for each of the 20000 hashes.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/crypto.h>
#include <openssl/sha.h>

#include <algorithm>
#include <cstring>

namespace Orvane::Foundation {

namespace {

constexpr std::size_t blockSize = 64;
constexpr std::size_t digestSize = 32;

// The SHA-256 states after absorbing the key XOR the inner and the outer pad.
struct HmacKey
{
    SHA256_CTX inner;
    SHA256_CTX outer;

    HmacKey(const unsigned char* key, std::size_t keyLength)
    {
        unsigned char padded[blockSize] = {};
        if (keyLength > blockSize)
            SHA256(key, keyLength, padded);
        else if (keyLength > 0)
            std::memcpy(padded, key, keyLength);

        unsigned char pad[blockSize];
        for (std::size_t i = 0; i < blockSize; ++i)
            pad[i] = padded[i] ^ 0x36;
        SHA256_Init(&inner);
        SHA256_Update(&inner, pad, blockSize);
        for (std::size_t i = 0; i < blockSize; ++i)
            pad[i] = padded[i] ^ 0x5C;
        SHA256_Init(&outer);
        SHA256_Update(&outer, pad, blockSize);

        OPENSSL_cleanse(padded, sizeof padded);
        OPENSSL_cleanse(pad, sizeof pad);
    }

    ~HmacKey()
    {
        OPENSSL_cleanse(&inner, sizeof inner);
        OPENSSL_cleanse(&outer, sizeof outer);
    }

    // HMAC over a message of any length.
    void mac(const unsigned char* first, std::size_t firstLength, const unsigned char* second,
             std::size_t secondLength, unsigned char out[digestSize]) const
    {
        SHA256_CTX context = inner;
        SHA256_Update(&context, first, firstLength);
        SHA256_Update(&context, second, secondLength);
        SHA256_Final(out, &context);
        context = outer;
        SHA256_Update(&context, out, digestSize);
        SHA256_Final(out, &context);
        OPENSSL_cleanse(&context, sizeof context);
    }
};

// Prepares the single final block of a hash over one 64-byte pad block and a
// 32-byte message: the message goes into bytes 0 to 31 and the padding for a
// 96-byte input follows.
void preparePaddedBlock(unsigned char block[blockSize])
{
    std::memset(block, 0, blockSize);
    block[digestSize] = 0x80;
    const std::uint64_t bits = (blockSize + digestSize) * 8;
    for (int i = 0; i < 8; ++i)
        block[blockSize - 1 - i] = static_cast<unsigned char>(bits >> (8 * i));
}

// Compresses the prepared block on context, a copy of state, and writes the
// digest, big-endian, into out.
inline void finishHash(const SHA256_CTX& state, SHA256_CTX& context, const unsigned char block[blockSize],
                       unsigned char out[digestSize])
{
    context = state;
    SHA256_Transform(&context, block);
    for (int i = 0; i < 8; ++i) {
        const SHA_LONG word = context.h[i];
        out[4 * i] = static_cast<unsigned char>(word >> 24);
        out[4 * i + 1] = static_cast<unsigned char>(word >> 16);
        out[4 * i + 2] = static_cast<unsigned char>(word >> 8);
        out[4 * i + 3] = static_cast<unsigned char>(word);
    }
}

String toUpperHex(const unsigned char* bytes, std::size_t length)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string text(length * 2, '0');
    for (std::size_t i = 0; i < length; ++i) {
        text[2 * i] = digits[bytes[i] >> 4];
        text[2 * i + 1] = digits[bytes[i] & 0x0F];
    }
    return String(std::move(text));
}

String deriveHex(const String& password, const unsigned char* salt, std::size_t saltLength, std::uint32_t iterations)
{
    unsigned char key[digestSize];
    pbkdf2HmacSha256(reinterpret_cast<const unsigned char*>(password.data()), password.size(), salt, saltLength, key,
                     sizeof key, iterations);
    String hex = toUpperHex(key, sizeof key);
    OPENSSL_cleanse(key, sizeof key);
    return hex;
}

} // namespace

void pbkdf2HmacSha256(const unsigned char* password, std::size_t passwordLength, const unsigned char* salt,
                      std::size_t saltLength, unsigned char* output, std::size_t outputLength,
                      std::uint32_t iterations)
{
    const HmacKey key(password, passwordLength);
    // innerBlock carries U(j-1) into the inner hash, outerBlock the inner
    // digest into the outer one.
    unsigned char innerBlock[blockSize];
    unsigned char outerBlock[blockSize];
    preparePaddedBlock(innerBlock);
    preparePaddedBlock(outerBlock);
    unsigned char sum[digestSize];
    SHA256_CTX scratch;

    std::uint32_t blockNumber = 1;
    while (outputLength > 0) {
        const unsigned char counter[4] = {
            static_cast<unsigned char>(blockNumber >> 24), static_cast<unsigned char>(blockNumber >> 16),
            static_cast<unsigned char>(blockNumber >> 8), static_cast<unsigned char>(blockNumber)};
        key.mac(salt, saltLength, counter, sizeof counter, innerBlock); // U1, into bytes 0-31
        std::memcpy(sum, innerBlock, digestSize);
        for (std::uint32_t j = 2; j <= iterations; ++j) {
            finishHash(key.inner, scratch, innerBlock, outerBlock);
            finishHash(key.outer, scratch, outerBlock, innerBlock); // Uj
            for (std::size_t i = 0; i < digestSize; ++i)
                sum[i] ^= innerBlock[i];
        }
        const std::size_t take = std::min(outputLength, digestSize);
        std::memcpy(output, sum, take);
        output += take;
        outputLength -= take;
        ++blockNumber;
    }
    OPENSSL_cleanse(innerBlock, sizeof innerBlock);
    OPENSSL_cleanse(outerBlock, sizeof outerBlock);
    OPENSSL_cleanse(sum, sizeof sum);
    OPENSSL_cleanse(&scratch, sizeof scratch);
}

String encryptPassword(const String& password)
{
    return deriveHex(password, reinterpret_cast<const unsigned char*>(ProtocolConstants::applicationPasswordSalt),
                     ProtocolConstants::applicationPasswordSaltLength, passwordFirstStageIterations);
}

String encryptPassword(const String& firstStage, const String& serverSalt)
{
    return deriveHex(firstStage, reinterpret_cast<const unsigned char*>(serverSalt.data()), serverSalt.size(),
                     passwordSecondStageIterations);
}

} // namespace Orvane::Foundation
