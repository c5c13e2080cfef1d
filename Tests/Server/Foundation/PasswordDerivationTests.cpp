/*
 * Checks the PBKDF2-HMAC-SHA256 routine and the two password stages built on it. The raw routine
 * is held against fixed vectors and then against OpenSSL over a grid of lengths that cross block
 * boundaries. encryptPassword() is checked through its text output: the one-argument form turns a
 * password into 64 upper-case hex digits, and the two-argument form takes that text with a salt
 * and gives another such string. A change to any expected value here would also change stored or
 * transmitted results.
 */
#include "Server/Foundation/PasswordDerivation.h"
#include "Server/Foundation/ProtocolConstants.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <cstdint>
#include <string>
#include <vector>

using namespace Orvane::Foundation;

namespace {

// Writes two lower-case digits per byte, high half first, to match the vectors: 0x5F becomes "5f".
// The password stages use upper case, so their results are compared without this helper.
std::string hex(const std::vector<unsigned char>& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 0xF];
    }
    return out;
}

// Sizes are passed beside the pointers, so a zero byte inside a password or salt is data and does
// not end it. The output is exactly the requested length.
std::vector<unsigned char> derive(const std::string& password, const std::string& salt, std::uint32_t iterations,
                                  std::size_t length)
{
    std::vector<unsigned char> out(length);
    pbkdf2HmacSha256(reinterpret_cast<const unsigned char*>(password.data()), password.size(),
                     reinterpret_cast<const unsigned char*>(salt.data()), salt.size(), out.data(), out.size(),
                     iterations);
    return out;
}

// Independent reference for derive(): the same inputs in the same order, computed by OpenSSL.
std::vector<unsigned char> opensslDerive(const std::string& password, const std::string& salt, int iterations,
                                         std::size_t length)
{
    std::vector<unsigned char> out(length);
    PKCS5_PBKDF2_HMAC(password.data(), int(password.size()), reinterpret_cast<const unsigned char*>(salt.data()),
                      int(salt.size()), iterations, EVP_sha256(), int(out.size()), out.data());
    return out;
}

// 64 digits stand for the 32 bytes of a SHA-256 sized result. Lower-case digits are rejected,
// because the second stage takes the first stage's text as input and a change of case would change
// its result.
bool isUpperHex64(const String& text)
{
    if (text.size() != 64)
        return false;
    for (char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')))
            return false;
    }
    return true;
}

} // namespace

TEST(Pbkdf2HmacSha256, PublishedVectors)
{
    struct Case
    {
        std::string password;
        std::string salt;
        std::uint32_t iterations;
        std::size_t length;
        const char* expected;
    };
    // PBKDF2 produces 32 bytes per block here, so the 64-byte cases need two blocks and the
    // 40-byte case takes one block and 8 bytes of the next. In the last case the explicit lengths
    // 9 and 5 keep the embedded zero byte; built from the bare literals, the strings would end at
    // "pass" and "sa".
    const Case cases[] = {
        // RFC 7914, section 11
        {"passwd", "salt", 1, 64,
         "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc"
         "49ca9cccf179b645991664b39d77ef317c71b845b1e30bd509112041d3a19783"},
        {"Password", "NaCl", 80000, 64,
         "4ddcd8f60b98be21830cee5ef22701f9641a4418d04c0414aeff08876b34ab56"
         "a1d425a1225833549adb841b51c9b3176a272bdebba1d078478f62b397f33c8d"},
        // The SHA-256 counterparts of the RFC 6070 vectors.
        {"password", "salt", 1, 32, "1205e6fc161dddfb14f8287977a37bcd63783cab6d92f937beb974ae29ac28af"},
        {"password", "salt", 2, 32, "ae47278a53b4057655595c429dcdabb20d3bd8ece4dcaa1d80193424c1e15c69"},
        {"password", "salt", 4096, 32, "c5e99f135ad1f1ab1a7a8b1647f2e6c444cbc2788dc83cdd2b05aa5405d79f43"},
        {"passwordPASSWORDpassword", "saltSALTsaltSALTsaltSALTsaltSALTsalt", 4096, 40,
         "348c89dbcbd32b2f32d814b8116e84cf2b17347ebc1800181c4e2a1fb8dd53e1c635518c7dac47e9"},
        {std::string("pass\0word", 9), std::string("sa\0lt", 5), 4096, 16, "89b69d0516f829893c696226650a8687"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.password << " / " << c.iterations);
        EXPECT_EQ(hex(derive(c.password, c.salt, c.iterations, c.length)), c.expected);
    }
}

TEST(Pbkdf2HmacSha256, AgreesWithOpenSslAcrossBlockBoundaries)
{
    // Keys around the 64-byte HMAC block (longer ones are hashed first), salts
    // around the SHA-256 block, and outputs spanning several PBKDF2 blocks.
    const std::size_t keyLengths[] = {0, 1, 32, 63, 64, 65, 131};
    const std::size_t saltLengths[] = {0, 5, 55, 56, 64, 100};
    // 33 takes a single byte from the second block, and 97 is three full blocks plus one byte, so
    // the block counter and the cut-off of the last block are both covered.
    const std::size_t outputLengths[] = {1, 32, 33, 64, 97};
    for (std::size_t k : keyLengths) {
        for (std::size_t s : saltLengths) {
            for (std::size_t o : outputLengths) {
                const std::string key(k, 'k');
                // A byte with its high bit set goes wrong if it is ever widened as a signed char.
                const std::string salt(s, '\xA5');
                SCOPED_TRACE(testing::Message() << "key " << k << " salt " << s << " out " << o);
                // Three iterations are enough to exercise the chaining of rounds while the 7 * 6 *
                // 5 = 210 combinations stay quick.
                EXPECT_EQ(derive(key, salt, 3, o), opensslDerive(key, salt, 3, o));
            }
        }
    }
    // A key longer than the block acts as its SHA-256 digest.
    const std::string longKey(131, 'k');
    unsigned char digest[32];
    SHA256(reinterpret_cast<const unsigned char*>(longKey.data()), longKey.size(), digest);
    // HMAC replaces a key longer than 64 bytes by its hash, so the 131-byte key and its 32-byte
    // digest must derive the same output. The digest is given an explicit length because it may
    // contain zero bytes.
    EXPECT_EQ(derive(longKey, "salt", 2, 32), derive(std::string(reinterpret_cast<char*>(digest), 32), "salt", 2, 32));
}

TEST(PasswordDerivation, FirstStage)
{
    // Fails at compile time if the length of this salt constant changes.
    static_assert(ProtocolConstants::applicationPasswordSaltLength == 43);
    struct Case
    {
        const char* password;
        const char* expected;
    };
    // An empty password is valid input and gives a full-length result. The two spellings of the
    // umlaut are one code point (C3 A4) and a plain "a" with a combining mark (CC 88); they give
    // different results, so a caller that wants them to match has to normalise beforehand.
    const Case cases[] = {
        {"secret", "5FEA8C8E84E2A2B809A8269E78A68C67CE7B9E02A2C5443737CCD1177F6FD145"},
        {"", "AFF4D0E049C9E6D99767CE90C46BBD49E3387794602652B595B36AFF642B94DE"},
        // The same visible text in two Unicode normalisations: hashed as given.
        {"p\xC3\xA4sswort", "8DCDC134969FCB347797C224036512743940956B90E33A3C7013FAF4F4B9DDC4"},
        {"pa\xCC\x88sswort", "4B7AE27672423424DFAB1F064E2A8D9D0EC2DE12418BECE86517F6676967A063"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.password);
        const String first = encryptPassword(String(c.password));
        EXPECT_TRUE(isUpperHex64(first)) << first;
        EXPECT_EQ(first, c.expected);
    }
}

TEST(PasswordDerivation, SecondStage)
{
    // This is the first-stage result for "secret", so the second stage can be tested without
    // depending on the first.
    const String first("5FEA8C8E84E2A2B809A8269E78A68C67CE7B9E02A2C5443737CCD1177F6FD145");
    struct Case
    {
        std::string salt;
        const char* expected;
    };
    const Case cases[] = {
        {"s4lt-0001", "3D322FC3B001F906296C64A93C69C2E04BD812BDFFE5B2B92FDFA699A0A0809B"},
        // A salt longer than the HMAC block is used unchanged.
        {std::string(100, 'x'), "1D3B14D35E4154243C89C2812414B90F6937CFDDB9A5C7E562C5AEA8A82EB4E9"},
    };
    for (const Case& c : cases) {
        // The first-stage text goes in as it is, together with a salt chosen by the caller.
        const String second = encryptPassword(first, String(c.salt));
        EXPECT_TRUE(isUpperHex64(second)) << second;
        EXPECT_EQ(second, c.expected);
    }
    // Both stages chained from the plain password must reach the value that the first case gives
    // from the precomputed text.
    EXPECT_EQ(encryptPassword(encryptPassword(String("secret")), String("s4lt-0001")),
              "3D322FC3B001F906296C64A93C69C2E04BD812BDFFE5B2B92FDFA699A0A0809B");
}
