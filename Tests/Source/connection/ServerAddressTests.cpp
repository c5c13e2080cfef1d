// Server addresses: text form, equality, URLs and the local-network test.

#include "Source/connection/OVServerAddress.h"

#include "Platform/Foundation/Console.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstring>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <string>
#include <vector>

namespace {

TEST(ServerAddressTests, DescriptionEqualityAndIntegers)
{
    auto a = OVServerAddress::addressWithHostName("10.0.0.5", 8080);
    EXPECT_EQ(a->description(), "10.0.0.5:8080");
    EXPECT_TRUE(a->isEqualToAddress(a));
    EXPECT_TRUE(a->isEqualToAddress(OVServerAddress::addressWithHostName("10.0.0.5", 8080)));
    EXPECT_FALSE(a->isEqualToAddress(OVServerAddress::addressWithHostName("10.0.0.5", 8081)));
    EXPECT_FALSE(a->isEqualToAddress(OVServerAddress::addressWithHostName("10.0.0.50", 8080)));
    // A null pointer is a valid argument and compares unequal.
    EXPECT_FALSE(a->isEqualToAddress(std::shared_ptr<const OVServerAddress>()));

    struct Case {
        const char* text;
        bool integer;
    };
    // In these rows a text counts when a non-zero number can be read from its start, so " 7" and
    // "7x" pass. Zero passes only when spelled exactly "0"; "00", "+0" and "0.0" are refused, as
    // are texts with no leading number.
    const Case cases[] = {{"0", true}, {"12", true}, {"-3", true},  {" 7", true},  {"7x", true},
                          {"00", false}, {"", false}, {"x7", false}, {"0.0", false}, {"+0", false}};
    for (const auto& c : cases) EXPECT_EQ(OVServerAddress::isInteger(c.text), c.integer) << c.text;
}

TEST(ServerAddressTests, URLs)
{
    // The port is written out even where it is the default of the scheme, as with https and 443.
    auto a = OVServerAddress::addressWithHostName("server.local", 443);
    EXPECT_EQ(a->urlWithFormat("/verify?id=1"), "http://server.local:443/verify?id=1");
    EXPECT_EQ(a->secureUrlWithFormat("/json-1.0"), "https://server.local:443/json-1.0");
    EXPECT_EQ(a->urlWithProtocol("ws", "/tethra"), "ws://server.local:443/tethra");
    // An IPv6 host is bracketed so that its colons do not read as the port.
    EXPECT_EQ(OVServerAddress("fe80::1", 80).urlWithFormat("/x"), "http://[fe80::1]:80/x");
    // A host that already carries brackets must not get a second pair.
    EXPECT_EQ(OVServerAddress("[fe80::1]", 80).urlWithFormat("/x"), "http://[fe80::1]:80/x");
}

TEST(ServerAddressTests, LocalNetworkTable)
{
    struct Case {
        const char* host;
        bool local;
    };
    const Case cases[] = {
        {"10.0.0.5", true},
        {"10.255.255.255", true},
        {"192.168.1.2", true},
        {"192.169.1.2", false},
        {"172.16.0.1", true},
        {"172.20.0.1", true},
        {"172.31.255.255", true},
        {"172.15.0.1", false},
        {"172.32.0.1", false},
        {"127.0.0.1", true},        // loopback
        {"127.5.6.7", true},
        {"169.254.10.20", true},    // link-local
        {"169.253.0.1", false},
        {"8.8.8.8", false},
        {"11.0.0.1", false},
        {"::1", true},
        {"[::1]", true},
        {"fe80::1", true},
        {"[fe80::1]", true},
        {"febf::1", true},          // the far end of fe80::/10
        {"fec0::1", true},
        {"feff::1", true},          // the far end of fec0::/10
        {"fe7f::1", false},
        {"fc00::1", true},
        {"fd00::1", true},          // unique-local fc00::/7
        {"fdff:ffff::1", true},
        {"fe00::1", false},
        {"2001:4860:4860::8888", false},
        {"::ffff:8.8.8.8", false},  // not in the loopback interface's "/64"
        {"::2", false},
        {"", true},                  // an empty host counts as local
        {"localhost", true},         // a name: its first IPv4 address (127.0.0.1, from the hosts file)
    };
    for (const auto& c : cases) EXPECT_EQ(OVServerAddress(c.host, 80).isLocal(), c.local) << c.host;
}

TEST(ServerAddressTests, EmptyHostWritesAWarning)
{
    std::vector<std::string> lines;
    fnd::Console::setCaptureHook([&](const std::string& line) { lines.push_back(line); });
    EXPECT_TRUE(OVServerAddress("", 80).isLocal());
    // The hook holds a reference to the local vector, so it is removed before the first ASSERT,
    // which could leave the function early with the hook still installed.
    fnd::Console::clearCaptureHook();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "Warning - Emtpy server address isntance!");
}

// Collects the IPv6 addresses of the non-loopback interfaces. A failed query gives an empty list,
// which the test below treats as a reason to skip. Loopback is left out because its neighbours are
// not local: the table above expects false for ::2.
std::vector<in6_addr> interfaceAddresses()
{
    std::vector<in6_addr> out;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return out;
    for (ifaddrs* e = list; e; e = e->ifa_next)
        if (e->ifa_addr && e->ifa_addr->sa_family == AF_INET6 && !(e->ifa_flags & IFF_LOOPBACK))
            out.push_back(reinterpret_cast<sockaddr_in6*>(e->ifa_addr)->sin6_addr);
    freeifaddrs(list);
    return out;
}

TEST(ServerAddressTests, SameSlash64AsAnInterfaceIsLocal)
{
    EXPECT_FALSE(OVServerAddress::isIPv6AddressLocal(nullptr));
    auto interfaces = interfaceAddresses();
    if (interfaces.empty()) GTEST_SKIP() << "no IPv6 interface addresses on this machine";
    for (const in6_addr& address : interfaces) {
        in6_addr neighbour = address;
        // Bytes 0 to 7 are the /64 prefix and stay as they are. XOR with a non-zero value changes
        // a byte whatever it held, so 0x01 becomes 0x5b here and the result always differs from
        // the interface's own address.
        neighbour.s6_addr[15] ^= 0x5a;  // another host in the same /64
        neighbour.s6_addr[9] ^= 0x33;
        EXPECT_TRUE(OVServerAddress::isIPv6AddressLocal(neighbour.s6_addr));
        char text[INET6_ADDRSTRLEN];
        inet_ntop(AF_INET6, &neighbour, text, sizeof text);
        // The same neighbour is checked again as text, which also covers the parsing of the host.
        EXPECT_TRUE(OVServerAddress(text, 80).isLocal()) << text;
    }
    // A documentation prefix no interface has.
    in6_addr far{};
    inet_pton(AF_INET6, "2001:db8:dead:beef::1", &far);
    bool expected = false;
    // The expectation is computed from the first 8 bytes of each interface address instead of
    // being fixed to false, so the test holds even on a machine that does use this prefix.
    for (const in6_addr& address : interfaces) expected = expected || std::memcmp(address.s6_addr, far.s6_addr, 8) == 0;
    EXPECT_EQ(OVServerAddress::isIPv6AddressLocal(far.s6_addr), expected);
    EXPECT_EQ(OVServerAddress("2001:db8:dead:beef::1", 80).isLocal(), expected);
}

}  // namespace
