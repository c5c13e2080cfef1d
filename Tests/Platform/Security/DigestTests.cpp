/*
 * Checks SHA-1 and SHA-256 against known digests, compares the text and byte-container forms with
 * each other, and pins the hex format. The vector test compares through hexString, so an error
 * there shows up as wrong digests too.
 */
#include "Platform/Security/Digest.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Vector {
    std::string input;
    const char* sha1;
    const char* sha256;
};

// Published test vectors (FIPS 180 examples and the NIST short/long messages).
const Vector kVectors[] = {
    {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709",
     "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d",
     "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983e441c3bd26ebaae4aa1f95129e5e54670f1",
     "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f",
     "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
};

TEST(DigestTests, PublishedVectors)
{
    for (const auto& v : kVectors) {
        // Cut to 20 characters so that a failure on the million-character input stays readable.
        SCOPED_TRACE(v.input.substr(0, 20));
        EXPECT_EQ(sec::hexString(sec::sha1(v.input)), v.sha1);
        EXPECT_EQ(sec::hexString(sec::sha256(v.input)), v.sha256);
        fnd::Data bytes(v.input.begin(), v.input.end());
        EXPECT_EQ(sec::sha1(bytes), sec::sha1(v.input));
        EXPECT_EQ(sec::sha256(bytes).size(), sec::kSHA256Length);
        EXPECT_EQ(sec::sha1(bytes).size(), sec::kSHA1Length);
    }
}

TEST(DigestTests, BinaryInputWithZeroBytes)
{
    // The digest covers every byte, zero bytes included: a text view must not stop at them.
    const std::string withZero("a\0b", 3);
    // The explicit length 3 above keeps the "b": without it the string would end at the zero byte,
    // equal "a", and this check would fail.
    EXPECT_NE(sec::sha1(withZero), sec::sha1(std::string_view("a")));
    EXPECT_EQ(sec::sha1(withZero), sec::sha1(fnd::Data{'a', 0, 'b'}));
}

TEST(DigestTests, HexStringIsLowerCaseTwoDigitsPerByte)
{
    // 0x00 and 0x0f must keep their leading zeros: four bytes give eight digits.
    EXPECT_EQ(sec::hexString(fnd::Data{0x00, 0x0f, 0xa0, 0xff}), "000fa0ff");
    EXPECT_EQ(sec::hexString(fnd::Data{}), "");
}

}  // namespace
