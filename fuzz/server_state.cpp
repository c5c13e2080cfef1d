// The tracker's server state: the encrypted text of a "getServerState" answer (Base64, AES) and the JSON
// object inside it, read into a ServerState. Never throws, whatever the bytes. Host names are looked up
// by a stand-in with no network (a name with a dot resolves, any other does not), and a list of any
// length costs no more than its first addresses.
// fuzz-link: networking_tracker
#include "Networking/TrackerService/CryptoHelper.h"
#include "Networking/TrackerService/SerializableObjects.h"
#include "Networking/TrackerService/TrackerMethodCall.h"

#include <Poco/Net/NetException.h>

#include <cstdint>
#include <cstdlib>
#include <string>

using namespace Orvane::Brevant::Networking::TrackerService;

namespace {

void readState(const Json::Value& value)
{
    ServerState::Ptr state = new ServerState();
    if (!state->deserialize(value))
        return;
    std::size_t ofKind[2] = {0, 0};  // local, remote
    for (const AddressAndPort::Ptr& address : state->addresses())
        if (++ofKind[address->isRemote() ? 1 : 0] > kMaxServerAddresses)
            std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool offline = [] {
        setAddressLookupForTesting([](const std::string& host, Poco::UInt16 port) {
            if (host.find('.') == std::string::npos)
                throw Poco::Net::HostNotFoundException(host);
            return Poco::Net::SocketAddress("192.0.2.1", port);
        });
        return true;
    }();
    (void)offline;
    const std::string text(reinterpret_cast<const char*>(data), size);
    Json::Value value;
    if (TrackerMethodCall::parseAnswer(text, value) && value.isObject())
        readState(value);
    const String plaintext = CryptoHelper::decryptString(String(text), String("0123456789abcdef"));
    if (TrackerMethodCall::parseAnswer(plaintext.str(), value) && value.isObject())
        readState(value);
    return 0;
}
