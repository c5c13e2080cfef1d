/*
 * Decrypts Base64 text with AES-128-CBC through Poco's cipher, using the leading bytes of the key
 * text and the protocol's fixed vector. A short key or a Poco exception is logged and gives empty
 * text, which an empty plaintext gives as well.
 */
#include "Networking/TrackerService/CryptoHelper.h"

#include "Logging/MessageContext.h"
#include "Server/Foundation/ProtocolConstants.h"

#include <Poco/Crypto/Cipher.h>
#include <Poco/Crypto/CipherFactory.h>
#include <Poco/Crypto/CipherKey.h>
#include <Poco/Exception.h>

#include <vector>

OV_LOG_CATEGORY("core.trackerService")

namespace Orvane::Brevant::Networking::TrackerService {

String CryptoHelper::decryptString(const String& text, const String& keyText)
{
    // A shorter key would make the cipher read past the key's bytes.
    if (keyText.size() < keyLength) {
        OV_LOG_ERROR(nullptr, "Error while decrypting string: %s", "the key is shorter than 16 bytes");
        return String();
    }
    try {
        // Characters past the sixteenth are ignored: a 20-character key text uses characters 0 to
        // 15, as raw bytes without any hashing.
        const Poco::Crypto::CipherKey::ByteVec key(keyText.begin(), keyText.begin() + keyLength);
        const auto& vector = Orvane::Foundation::ProtocolConstants::trackerStateInitialisationVector;
        const Poco::Crypto::CipherKey::ByteVec iv(std::begin(vector), std::end(vector));
        // Made anew for each call, so calls share no cipher state.
        Poco::Crypto::Cipher::Ptr cipher =
            Poco::Crypto::CipherFactory::defaultFactory().createCipher(Poco::Crypto::CipherKey("aes128", key, iv));
        return String(cipher->decryptString(text.str(), Poco::Crypto::Cipher::ENC_BASE64_NO_LF));
    } catch (const Poco::Exception& e) {
        // Bad padding after a wrong key, or text that is not Base64.
        OV_LOG_ERROR(nullptr, "Error while decrypting string: %s", e.displayText().c_str());
        return String();
    }
}

} // namespace Orvane::Brevant::Networking::TrackerService
