/*
 * Reads interface addresses from getifaddrs on every call; the only state kept is the chosen Wi-Fi
 * interface name, guarded by a mutex. list() turns each address into text, then adds copies of the
 * Wi-Fi interface's entries under the alias, and ipv4AddressOf searches that result, so the alias
 * works there too. Without a chosen name, the default route decides, read through Reachability's
 * route parser. Name lookup and numeric parsing share no state with the rest.
 */
#include "Platform/Network/InterfaceAddresses.h"

#include "Platform/Foundation/FileUtil.h"
#include "Platform/Network/Reachability.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <mutex>

namespace net {

namespace {

std::mutex gMutex;
std::string gWifiInterface;

std::string numeric(const sockaddr* address)
{
    // getifaddrs may give no netmask, and list() passes that null on; it becomes empty text, as
    // does an address of another family, since the buffer starts zeroed.
    if (!address) return {};
    char text[INET6_ADDRSTRLEN] = {};
    if (address->sa_family == AF_INET) {
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, text, sizeof text);
    } else if (address->sa_family == AF_INET6) {
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr, text, sizeof text);
    }
    return text;
}

std::string defaultRouteInterface()
{
    auto bytes = fnd::File::read("/proc/net/route");
    if (!bytes) return {};
    const size_t n = std::min<size_t>(bytes->size(), 1 << 20);
    // Table order decides: with default routes over eth0 and then wlan0, the answer is eth0.
    for (const auto& route : Reachability::parseIPv4Routes(std::string_view(reinterpret_cast<const char*>(bytes->data()), n)))
        if (route.isDefault) return route.interface;
    return {};
}

}  // namespace

std::string InterfaceAddresses::wifiInterface()
{
    {
        // The lock covers only the name; the route table is read after its release, so a slow read
        // holds up no setter.
        std::lock_guard<std::mutex> lock(gMutex);
        if (!gWifiInterface.empty()) return gWifiInterface;
    }
    return defaultRouteInterface();
}

void InterfaceAddresses::setWifiInterface(std::string name)
{
    std::lock_guard<std::mutex> lock(gMutex);
    gWifiInterface = std::move(name);
}

std::vector<InterfaceAddress> InterfaceAddresses::list()
{
    std::vector<InterfaceAddress> out;
    ifaddrs* all = nullptr;
    if (getifaddrs(&all) != 0) return out;
    for (ifaddrs* i = all; i; i = i->ifa_next) {
        if (!i->ifa_addr || !i->ifa_name) continue;
        const int family = i->ifa_addr->sa_family;
        if (family != AF_INET && family != AF_INET6) continue;
        InterfaceAddress a;
        a.name = i->ifa_name;
        a.family = family == AF_INET ? InterfaceAddress::Family::IPv4 : InterfaceAddress::Family::IPv6;
        a.address = numeric(i->ifa_addr);
        a.netmask = numeric(i->ifa_netmask);
        a.flags = i->ifa_flags;
        out.push_back(std::move(a));
    }
    freeifaddrs(all);
    const std::string wifi = wifiInterface();
    if (!wifi.empty() && wifi != kWifiInterfaceName) {
        // The count is taken before the loop because push_back lengthens the vector, and the
        // copies added need no visit. Indexing stays valid when the vector reallocates.
        const size_t count = out.size();
        for (size_t k = 0; k < count; ++k) {
            if (out[k].name != wifi) continue;
            InterfaceAddress alias = out[k];
            alias.name = kWifiInterfaceName;
            out.push_back(std::move(alias));
        }
    }
    return out;
}

std::optional<std::string> InterfaceAddresses::ipv4AddressOf(const std::string& interfaceName)
{
    std::optional<std::string> found;
    for (const auto& a : list())
        if (a.name == interfaceName && a.family == InterfaceAddress::Family::IPv4) found = a.address;
    return found;
}

std::vector<std::string> InterfaceAddresses::lookupIPv4(const std::string& host)
{
    std::vector<std::string> out;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    // One socket type keeps getaddrinfo from listing each address once per type; the search below
    // drops repeats that remain.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* result = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &result) != 0) return out;
    for (addrinfo* r = result; r; r = r->ai_next) {
        std::string text = numeric(r->ai_addr);
        if (!text.empty() && std::find(out.begin(), out.end(), text) == out.end()) out.push_back(text);
    }
    freeaddrinfo(result);
    return out;
}

std::optional<InterfaceAddress::Family> InterfaceAddresses::numericFamily(const std::string& text)
{
    // Sixteen bytes hold either family's result. inet_pton returns 1 only for a full numeric
    // address, so "localhost" or "10.1" gives nothing.
    in6_addr buffer{};
    if (inet_pton(AF_INET, text.c_str(), &buffer) == 1) return InterfaceAddress::Family::IPv4;
    if (inet_pton(AF_INET6, text.c_str(), &buffer) == 1) return InterfaceAddress::Family::IPv6;
    return std::nullopt;
}

}  // namespace net
