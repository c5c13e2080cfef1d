/*
 * Checks the decryption of the tracker's encrypted state against two separate sources of
 * ciphertext, the openssl command and the test tracker's encryptState(). The first test shows that
 * both sources agree and that the text decrypts, which lets the other tests use encryptState()
 * alone and run without the command. Those then disturb the Base64 text or the key and look at
 * what decryptString() returns.
 */
#include "Networking/TrackerService/CryptoHelper.h"
#include "Server/Foundation/ProtocolConstants.h"
#include "Tests/Peers/Tracker/Tracker.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

using namespace Orvane::Brevant::Networking::TrackerService;

namespace {

// Gives two lowercase digits for each byte, high half first: 0x5a gives 5 and then a.
std::string hex(const unsigned char* bytes, std::size_t length)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < length; ++i) {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}

// Encrypts with the openssl command: AES-128-CBC, PKCS#7 padding, Base64 on one line.
std::string opensslEncrypt(const std::string& plaintext, const std::string& key16)
{
    // The text goes through a file, written in binary so that its closing line break stays as it
    // is. The inner block closes the stream, which flushes it before openssl reads the file.
    const std::string input = ::testing::TempDir() + "tracker-plain.txt";
    {
        std::ofstream out(input, std::ios::binary);
        out << plaintext;
    }
    const auto& iv = Orvane::Foundation::ProtocolConstants::trackerStateInitialisationVector;
    // hex() reads 16 bytes whatever the key's length, so key16 must hold at least that many.
    const std::string command = "openssl enc -aes-128-cbc -a -A -K " +
                                hex(reinterpret_cast<const unsigned char*>(key16.data()), 16) + " -iv " +
                                hex(iv, sizeof iv) + " -in " + input;
    std::string output;
    // If the pipe cannot be opened the output stays empty, which the caller's ASSERT_FALSE
    // reports.
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[512];
        std::size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
            output.append(buffer, n);
        pclose(pipe);
    }
    std::remove(input.c_str());
    return output;
}

const std::string kRemoteId = "0123456789abcdef0123";
const std::string kPlain = "{\"serverId\":\"SRV-1\",\"addresses\":[]}\n";

TEST(CryptoHelper, DecryptsWhatTheOpensslCommandEncrypts)
{
    const std::string encrypted = opensslEncrypt(kPlain, kRemoteId.substr(0, 16));
    ASSERT_FALSE(encrypted.empty()) << "the openssl command is needed";
    // The same key and vector on both sides: the peer's encryption agrees byte for byte.
    EXPECT_EQ(encrypted, peers::Tracker::encryptState(kPlain, kRemoteId));
    // Only the first 16 characters of the key text count.
    EXPECT_EQ(kPlain, CryptoHelper::decryptString(String(encrypted), String(kRemoteId)).str());
    EXPECT_EQ(kPlain, CryptoHelper::decryptString(String(encrypted), String(kRemoteId.substr(0, 16))).str());
}

TEST(CryptoHelper, LineBreaksAndBlanksInTheBase64AreSkipped)
{
    std::string encrypted = peers::Tracker::encryptState(kPlain, kRemoteId);
    encrypted.insert(8, "\n");
    // The second run of blanks lands after 19 of the original characters, since the first
    // insertion moved them by one. That is inside a Base64 group of four, not between two groups.
    encrypted.insert(20, " \t\r\n");
    EXPECT_EQ(kPlain, CryptoHelper::decryptString(String(encrypted), String(kRemoteId)).str());
}

TEST(CryptoHelper, FailuresGiveEmptyText)
{
    const std::string encrypted = peers::Tracker::encryptState(kPlain, kRemoteId);
    struct Case
    {
        const char* what;
        std::string text;
        std::string key;
    };
    // The short key has 15 characters, one too few. The truncated text has 8 Base64 characters,
    // which hold at most 6 bytes, less than one 16-byte AES block.
    const Case cases[] = {
        {"wrong key", encrypted, "fedcba9876543210"},
        {"short key", encrypted, "0123456789abcde"},
        {"empty key", encrypted, ""},
        {"not Base64", "!!not*base64!!", kRemoteId},
        {"truncated", encrypted.substr(0, 8), kRemoteId},
    };
    for (const Case& c : cases) {
        const String plain = CryptoHelper::decryptString(String(c.text), String(c.key));
        // A wrong key may pass the padding check by chance; it never gives the plaintext.
        EXPECT_NE(kPlain, plain.str()) << c.what;
        if (std::string(c.what) != "wrong key") {
            EXPECT_TRUE(plain.empty()) << c.what;
        }
    }
}

} // namespace
