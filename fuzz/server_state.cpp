// The tracker's server state: the encrypted text of a "getServerState" answer (Base64, AES) and the JSON
// object inside it, read into a ServerState. Never throws, whatever the bytes.
// fuzz-link: networking_tracker
#include "Networking/TrackerService/CryptoHelper.h"
#include "Networking/TrackerService/SerializableObjects.h"
#include "Networking/TrackerService/TrackerMethodCall.h"

#include <cstdint>
#include <string>

using namespace Orvane::Brevant::Networking::TrackerService;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    Json::Value value;
    if (TrackerMethodCall::parseAnswer(text, value) && value.isObject()) {
        ServerState::Ptr state = new ServerState();
        state->deserialize(value);
    }
    const String plaintext = CryptoHelper::decryptString(String(text), String("0123456789abcdef"));
    if (TrackerMethodCall::parseAnswer(plaintext.str(), value) && value.isObject()) {
        ServerState::Ptr state = new ServerState();
        state->deserialize(value);
    }
    return 0;
}
