#include "Networking/TrackerService/SerializableObjects.h"
#include "Tests/Networking/TrackerService/TrackerTestSupport.h"

#include <gtest/gtest.h>

using namespace Orvane::Brevant::Networking::TrackerService;

namespace {

Json::Value parse(const std::string& text)
{
    Json::Value value;
    EXPECT_TRUE(Json::Reader().parse(text, value, false)) << text;
    return value;
}

const std::string kState = R"({"serverPin":"1","serverId":"S","remoteId":"R","certificateHash":"C",)";

TEST(ServerState, ReadsRequiredAndOptionalMembers)
{
    ServerState::Ptr state = new ServerState();
    ASSERT_TRUE(state->deserialize(parse(
        kState + R"("addresses":[{"address":"10.0.0.5","port":45633,"remote":false},)"
                 R"({"address":"::1","port":111169,"remote":true}],"extra":1})")));
    EXPECT_EQ("1", state->serverPin().str());
    EXPECT_EQ("S", state->serverId().str());
    EXPECT_EQ("R", state->remoteId().str());
    EXPECT_EQ("C", state->certificateHash().str());
    EXPECT_TRUE(state->addressesHash().empty());
    EXPECT_TRUE(state->publicProperties().isNull());
    ASSERT_EQ(2u, state->addresses().size());
    const AddressAndPort::Ptr& first = state->addresses().front();
    EXPECT_EQ("10.0.0.5", first->address().host().toString());
    EXPECT_EQ(45633, first->address().port());
    EXPECT_FALSE(first->isRemote());
    const AddressAndPort::Ptr& second = state->addresses().back();
    EXPECT_EQ("::1", second->address().host().toString());
    EXPECT_EQ(45633, second->address().port()); // 45633 + 65536: the low 16 bits
    EXPECT_TRUE(second->isRemote());
}

TEST(ServerState, RecordsThatDoNotRead)
{
    const char* cases[] = {
        R"({"serverId":"S","remoteId":"R","certificateHash":"C","serverPin":"1"})",                   // no addresses
        R"({"serverPin":"1","serverId":"S","remoteId":"R","addresses":[]})",                          // no hash
        R"({"serverPin":"1","serverId":"S","remoteId":"R","certificateHash":null,"addresses":[]})",   // null hash
        R"({"serverPin":"1","serverId":"S","remoteId":"R","certificateHash":"C","addresses":{}})",    // not an array
        R"({"serverPin":"1","serverId":"S","remoteId":"R","certificateHash":"C","addresses":[{"address":"1.2.3.4","port":1}]})",
        R"({"serverPin":"1","serverId":"S","remoteId":"R","certificateHash":"C","addresses":[{"address":{},"port":1,"remote":true}]})",
        R"({"serverPin":"1","serverId":"S","remoteId":"R","certificateHash":"C","addresses":[{"address":"1.2.3.4","port":"x","remote":true}]})",
        R"({"serverPin":"1","serverId":"S","remoteId":"R","certificateHash":"C","addresses":[{"address":"1.2.3.4","port":1,"remote":"yes"}]})",
        R"({"serverPin":"1","serverId":"S","remoteId":"R","certificateHash":"C","addresses":[{"address":"no such host.invalid","port":1,"remote":true}]})",
        R"({"serverPin":{"a":1},"serverId":"S","remoteId":"R","certificateHash":"C","addresses":[]})",
        R"([1,2])",
        R"("text")",
    };
    for (const char* text : cases) {
        ServerState::Ptr state = new ServerState();
        EXPECT_FALSE(state->deserialize(parse(text))) << text;
    }
}

TEST(ServerState, NumbersInTextMembersReadAsTheirText)
{
    ServerState::Ptr state = new ServerState();
    ASSERT_TRUE(state->deserialize(parse(
        R"({"serverPin":1234,"serverId":"S","remoteId":"R","certificateHash":true,"addresses":[],"addressesHash":"h"})")));
    EXPECT_EQ("1234", state->serverPin().str());
    EXPECT_EQ("true", state->certificateHash().str());
    EXPECT_EQ("h", state->addressesHash().str());
    EXPECT_TRUE(state->addresses().empty());
}

TEST(ServerState, PublicPropertiesTreeReadsAndWritesBack)
{
    ServerState::Ptr state = new ServerState();
    ASSERT_TRUE(state->deserialize(
        parse(kState + R"("addresses":[],"publicProperties":{"a":true,"b":[1,"x",null],"c":null}})")));
    auto* root = dynamic_cast<MapProperty*>(state->publicProperties().get());
    ASSERT_NE(nullptr, root);
    EXPECT_EQ("publicProperties", root->name().str());
    ASSERT_EQ(3u, root->value().size());
    auto* a = dynamic_cast<BoolProperty*>(root->value().at("a").get());
    ASSERT_NE(nullptr, a);
    EXPECT_TRUE(a->value());
    EXPECT_EQ("a", a->name().str());
    auto* b = dynamic_cast<ListProperty*>(root->value().at("b").get());
    ASSERT_NE(nullptr, b);
    ASSERT_EQ(3u, b->value().size());
    auto* one = dynamic_cast<DoubleProperty*>(b->value()[0].get());
    auto* x = dynamic_cast<TextProperty*>(b->value()[1].get());
    ASSERT_TRUE(one && x);
    EXPECT_EQ(1.0, one->value());
    EXPECT_EQ("x", x->value());
    EXPECT_TRUE(one->name().empty());
    EXPECT_TRUE(b->value()[2].isNull());
    EXPECT_TRUE(root->value().at("c").isNull());

    Json::Value written(Json::objectValue);
    ASSERT_TRUE(state->serialize(written));
    EXPECT_EQ(parse(R"({"a":true,"b":[1.0,"x"]})"), written["publicProperties"]);
    EXPECT_TRUE(written["publicProperties"]["b"][0].isDouble());
    EXPECT_EQ(parse(R"([])"), written["addresses"]);
}

TEST(AddressAndPort, WritesAddressesWithoutScopeInBrackets)
{
    struct Case
    {
        const char* host;
        const char* written;
    };
    for (const Case c : {Case{"fe80::1%lo", "[fe80::1]"}, Case{"192.168.1.2", "192.168.1.2"}, Case{"::1", "::1"}}) {
        AddressAndPort::Ptr address = new AddressAndPort();
        address->setAddress(Poco::Net::SocketAddress(c.host, 8080));
        address->setRemote(true);
        Json::Value value(Json::objectValue);
        ASSERT_TRUE(address->serialize(value));
        EXPECT_EQ(c.written, value["address"].asString());
        EXPECT_EQ(8080, value["port"].asInt());
        EXPECT_TRUE(value["remote"].asBool());
    }
}

TEST(PresenceRequest, CompactFormAndReading)
{
    PresenceRequest::Ptr request = new PresenceRequest(String("SRV-1"), String("h1"));
    Json::Value value(Json::objectValue);
    ASSERT_TRUE(request->serialize(value));
    EXPECT_EQ("{\"addressesHash\":\"h1\",\"serverId\":\"SRV-1\"}\n", Json::FastWriter().write(value));

    PresenceRequest::Ptr read = new PresenceRequest(String("old"), String("old"));
    EXPECT_FALSE(read->deserialize(parse(R"({"serverId":"S"})")));
    EXPECT_TRUE(read->serverId().empty());
    EXPECT_TRUE(read->deserialize(parse(R"({"serverId":"S","addressesHash":"h"})")));
    EXPECT_EQ("S", read->serverId().str());
    EXPECT_EQ("h", read->addressesHash().str());
}

} // namespace
