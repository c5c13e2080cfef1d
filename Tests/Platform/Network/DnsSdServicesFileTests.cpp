// Services announced through a file of the home: what is read, what is skipped, the caps, and the
// round trip through the in-process registry.

#include "Platform/Foundation/RunLoop.h"
#include "Platform/Network/DnsSd.h"
#include "Platform/Network/DnsSdServicesFile.h"
#include "Tests/Support/TestHome.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace {

// Feeds JSON text to the services-file reader and checks which entries survive, then checks that
// what survives can be written, read back and published. Bad entries are dropped one at a time
// without spoiling their neighbours, while text that is too large as a whole gives an empty list.
// The last test goes through a real file in the test home into the in-process registry, so it
// clears that shared registry first.
TEST(DnsSdServicesFile, EntriesAreReadOneByOne)
{
    // Nine array elements, of which only the first and the last are valid. The others each break
    // one rule: port missing, port 0, port 70000 (above the 16-bit limit of 65535), a host name
    // where an address literal belongs, a TXT value that is a number, a name that is a number, and
    // an element that is no object.
    const std::string text = R"([
        {"name": "Test-Receiver-1", "type": "_googlecast._tcp", "host": "127.0.0.1", "port": 8009,
         "addresses": ["127.0.0.1", "::1"], "txt": {"id": "abc", "fn": "Living Room", "md": "Chromecast"}},
        {"name": "No Port", "type": "_googlecast._tcp", "host": "127.0.0.1"},
        {"name": "Port Zero", "type": "_googlecast._tcp", "host": "127.0.0.1", "port": 0},
        {"name": "Big Port", "type": "_googlecast._tcp", "host": "127.0.0.1", "port": 70000},
        {"name": "Named Address", "type": "_x._tcp", "host": "h", "port": 1, "addresses": ["example.org"]},
        {"name": "Bad Txt", "type": "_x._tcp", "host": "h", "port": 1, "txt": {"id": 5}},
        {"name": 5, "type": "_x._tcp", "host": "h", "port": 1},
        7,
        {"name": "Plain", "type": "_dastrel._tcp", "domain": "local.", "host": "127.0.0.2", "port": 1}
    ])";
    auto services = net::readDnsSdServicesFile(text);
    ASSERT_EQ(services.size(), 2u);
    EXPECT_EQ(services[0].name, "Test-Receiver-1");
    // The entry gives no domain, so this is the reader's default.
    EXPECT_EQ(services[0].domain, "local.");
    EXPECT_EQ(services[0].port, 8009);
    ASSERT_EQ(services[0].addresses.size(), 2u);
    EXPECT_EQ(services[0].addresses[1].family, net::ServiceAddress::Family::IPv6);
    EXPECT_EQ(std::string(services[0].txt.at("fn").begin(), services[0].txt.at("fn").end()), "Living Room");
    EXPECT_EQ(services[1].name, "Plain");

    // Round trip of the writer.
    auto again = net::readDnsSdServicesFile(net::writeDnsSdServicesFile(services));
    ASSERT_EQ(again.size(), 2u);
    EXPECT_EQ(again[0].txt, services[0].txt);
    EXPECT_EQ(again[0].addresses, services[0].addresses);
}

TEST(DnsSdServicesFile, Caps)
{
    auto entry = [](int i) {
        // The raw strings close around the number: entry(3) gives a name of "S3".
        return R"({"name": "S)" + std::to_string(i) + R"(", "type": "_x._tcp", "host": "h", "port": 1})";
    };
    std::string many = "[";
    for (int i = 0; i < 20; ++i) many += (i ? "," : "") + entry(i);
    many += "]";
    EXPECT_EQ(net::readDnsSdServicesFile(many).size(), net::kDnsSdServicesFileMaxServices);
    // Texts over 255 bytes, five addresses, 33 TXT entries: skipped.
    const std::string longName = R"([{"name": ")" + std::string(256, 'n') + R"(", "type": "_x._tcp", "host": "h", "port": 1}])";
    EXPECT_TRUE(net::readDnsSdServicesFile(longName).empty());
    std::string addresses = R"([{"name": "A", "type": "_x._tcp", "host": "h", "port": 1, "addresses": [)";
    for (int i = 0; i < 5; ++i) addresses += std::string(i ? "," : "") + "\"127.0.0." + std::to_string(i + 1) + "\"";
    EXPECT_TRUE(net::readDnsSdServicesFile(addresses + "]}]").empty());
    std::string txt = R"([{"name": "T", "type": "_x._tcp", "host": "h", "port": 1, "txt": {)";
    for (int i = 0; i < 33; ++i) txt += std::string(i ? "," : "") + "\"k" + std::to_string(i) + "\": \"v\"";
    EXPECT_TRUE(net::readDnsSdServicesFile(txt + "}}]").empty());
    // A file over 64 KiB is not read; 4 MiB of nesting is refused in linear time.
    std::string padded = "[" + entry(0) + "]";
    // Trailing spaces keep the JSON valid, so only the size, exactly one byte over the cap, can
    // cause the refusal.
    padded += std::string(net::kDnsSdServicesFileMaxBytes - padded.size() + 1, ' ');
    EXPECT_TRUE(net::readDnsSdServicesFile(padded).empty());
    EXPECT_TRUE(net::readDnsSdServicesFile(std::string(4 * 1024 * 1024, '[')).empty());
}

TEST(DnsSdServicesFile, PublishedServicesAreFoundByBrowsers)
{
    net::DnsSd::resetForTesting();
    net::DnsSdAnnouncement a;
    a.name = "Test-Receiver-1";
    a.type = "_googlecast._tcp";
    a.hostName = "127.0.0.1";
    a.port = 8009;
    a.addresses = {{net::ServiceAddress::Family::IPv4, "127.0.0.1"}};
    const std::string path = testing_support::testHome() + "/services.json";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before it is read.
    std::ofstream(path) << net::writeDnsSdServicesFile({a});
    EXPECT_EQ(net::publishDnsSdServicesFile(path), 1u);
    auto listed = net::DnsSd::inProcess()->announcements();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].name, "Test-Receiver-1");
    EXPECT_EQ(listed[0].port, 8009);
    // A missing file publishes nothing and counts as 0.
    EXPECT_EQ(net::publishDnsSdServicesFile(testing_support::testHome() + "/none.json"), 0u);
}

}  // namespace
