#pragma once
// The machine's interface addresses (getifaddrs), blocking IPv4 name lookup and numeric address
// parsing. Linux has no "en0": the interface that plays the Wi-Fi interface (a device-profile
// setting; by default the interface of the default route) is also reported under that name.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace net {

struct InterfaceAddress {
    enum class Family { IPv4, IPv6 };
    std::string name;     // "eth0", "lo", and "en0" for the Wi-Fi interface
    Family family = Family::IPv4;
    std::string address;  // numeric text
    std::string netmask;  // numeric text, may be empty
    unsigned flags = 0;   // IFF_UP, IFF_LOOPBACK ...
};

class InterfaceAddresses {
public:
    static constexpr const char* kWifiInterfaceName = "en0";

    // Every IPv4 and IPv6 address of every interface, then the Wi-Fi interface's once more
    // under "en0".
    static std::vector<InterfaceAddress> list();
    // The interface reported as "en0": the one set (from the device profile), else the interface
    // of the IPv4 default route; empty when there is none.
    static std::string wifiInterface();
    // Empty: back to the default-route interface.
    static void setWifiInterface(std::string name);

    // The last IPv4 address of `interfaceName` in list() (so "en0" works), or nothing.
    static std::optional<std::string> ipv4AddressOf(const std::string& interfaceName);

    // Blocking IPv4 name lookup: the numeric addresses, none when it fails.
    static std::vector<std::string> lookupIPv4(const std::string& host);
    // Numeric text: which family it is, or nothing when it is no address.
    static std::optional<InterfaceAddress::Family> numericFamily(const std::string& text);
};

}  // namespace net
