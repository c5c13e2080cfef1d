#pragma once

#include "Server/Foundation/String.h"

namespace Orvane::Brevant::Networking::TrackerService {

using Orvane::Foundation::String;

class CryptoHelper
{
public:
    // Bytes of the key taken from the key text.
    static constexpr std::size_t keyLength = 16;

    // Decrypts Base64 text (line breaks and blanks ignored) encrypted with AES-128-CBC
    // under the first 16 characters of the key text, each taken as one byte, and the
    // fixed initialisation vector of the tracker protocol (PKCS #7 padding). Returns the
    // plaintext, or empty text (logged) when the key text is shorter than 16 bytes, the
    // text is not Base64 or the decryption fails.
    static String decryptString(const String& text, const String& keyText);
};

} // namespace Orvane::Brevant::Networking::TrackerService
