/*
 * Checks how server states, addresses and presence requests are read from and written to JSON, and
 * which limits hold for the addresses of one answer. The first tests parse literal JSON and look
 * at the members that result. The AddressBoundsTest cases put in a name lookup of their own, so
 * they decide which names answer, count the calls and find dropped addresses in the log. Lookups
 * run on separate threads and can outlive the read that started them, so the fixture releases the
 * waiting ones and waits for the running count to reach zero before it takes its lookup out.
 */
#include "Networking/TrackerService/SerializableObjects.h"
#include "Tests/Networking/TrackerService/TrackerTestSupport.h"

#include <gtest/gtest.h>

#include <Poco/Net/NetException.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace Orvane::Brevant::Networking::TrackerService;
using tracker_test::LogCapture;

namespace {

// A text that does not parse is recorded as a failure but the value is still returned, because the
// fatal ASSERT macros cannot be used in a function that returns a value.
Json::Value parse(const std::string& text)
{
    Json::Value value;
    EXPECT_TRUE(Json::Reader().parse(text, value, false)) << text;
    return value;
}

// Left open on purpose: it ends with a comma, and the tests append the addresses, further members
// and the closing brace.
const std::string kState = R"({"serverPin":"1","serverId":"S","remoteId":"R","certificateHash":"C",)";

TEST(ServerState, ReadsRequiredAndOptionalMembers)
{
    // The record has an unknown member and neither of the optional ones. The unknown member must
    // not fail the read, and the missing ones leave an empty hash and a null property tree.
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
    // The object rows each break the record in one place: a member missing, null, of the wrong
    // type, or an address that cannot be resolved. One bad address is enough to fail the state
    // around it. The last two rows are valid JSON but not objects.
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
    // Numbers and booleans have a text form and are accepted where text is expected. An object has
    // none, which is why the serverPin holding an object is among the failing records above.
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
    // The class of each node follows the JSON kind: an object gives a MapProperty, an array a
    // ListProperty, and the values inside a BoolProperty, DoubleProperty or TextProperty. The
    // casts check this, as a node of another class would give nullptr.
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
    // Names come from the member a value was read from, so the elements of a list have none.
    EXPECT_TRUE(one->name().empty());
    // A null keeps its place when read, as a null pointer in the list or under its key, which is
    // why both containers above have three entries.
    EXPECT_TRUE(b->value()[2].isNull());
    EXPECT_TRUE(root->value().at("c").isNull());

    Json::Value written(Json::objectValue);
    ASSERT_TRUE(state->serialize(written));
    // Writing leaves the nulls out: the list [1,"x",null] comes back with two elements and the
    // member c is gone. JSON values of different types do not compare equal, so the expected text
    // needs 1.0 for a number that was read as 1 and held as a double.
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
    // Only the address that came with a scope gets brackets, and it loses the scope: fe80::1%lo
    // becomes [fe80::1], while ::1 stays bare. The scope names the Linux loopback interface.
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
    // The exact text is compared: the members are in alphabetical order and FastWriter ends with a
    // line break.
    EXPECT_EQ("{\"addressesHash\":\"h1\",\"serverId\":\"SRV-1\"}\n", Json::FastWriter().write(value));

    PresenceRequest::Ptr read = new PresenceRequest(String("old"), String("old"));
    EXPECT_FALSE(read->deserialize(parse(R"({"serverId":"S"})")));
    // A failed read keeps nothing of serverId: neither the earlier "old" nor the "S" that the JSON
    // did contain.
    EXPECT_TRUE(read->serverId().empty());
    EXPECT_TRUE(read->deserialize(parse(R"({"serverId":"S","addressesHash":"h"})")));
    EXPECT_EQ("S", read->serverId().str());
    EXPECT_EQ("h", read->addressesHash().str());
}

// --- the bounds on an answer's addresses ---------------------------------------------------------

// One address element of an answer, local unless said.
std::string element(const std::string& host, int port, bool remote = false)
{
    // The host is pasted in without escaping, so it must not contain quotes or backslashes.
    return R"({"address":")" + host + R"(","port":)" + std::to_string(port) + R"(,"remote":)" +
           (remote ? "true" : "false") + "}";
}

std::string stateWith(const std::vector<std::string>& elements)
{
    std::string list;
    for (const std::string& e : elements)
        list += (list.empty() ? "" : ",") + e;
    // Closes the array and the object that kState left open.
    return kState + R"("addresses":[)" + list + "]}";
}

std::vector<std::string> hostsAndPorts(const ServerState& state)
{
    std::vector<std::string> out;
    for (const AddressAndPort::Ptr& a : state.addresses())
        out.push_back(a->address().host().toString() + ":" + std::to_string(a->address().port()));
    return out;
}

// The lookup the reads use in these tests: names starting with "slow" get no answer until the test
// ends, "fast.example" is 192.0.2.7 at once, any other name does not resolve. It counts its calls.
class AddressBoundsTest : public testing::Test
{
protected:
    void SetUp() override
    {
        LogCapture::instance().clear();
        // This runs on the lookup threads, not on the test's thread. It holds a pointer to the
        // fixture, so the fixture has to outlive each lookup that is still running.
        setAddressLookupForTesting([this](const std::string& host, Poco::UInt16 port) {
            ++calls;
            if (host.rfind("slow", 0) == 0) {
                std::unique_lock<std::mutex> lock(mutex);
                // The condition is tested before waiting, so a lookup that starts after the names
                // were released returns at once.
                opened.wait(lock, [this] { return open; });
                return Poco::Net::SocketAddress("192.0.2.99", port);
            }
            if (host == "fast.example")
                return Poco::Net::SocketAddress("192.0.2.7", port);
            throw Poco::Net::HostNotFoundException(host);
        });
    }

    void TearDown() override
    {
        // The order matters: release the names, wait for the threads, then remove the lookup. If
        // the fixture went away earlier, a running lookup would use a destroyed mutex and
        // condition variable.
        answerSlowNames();
        // The lookups left running end now that the slow names are answered.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        // The count is polled with a deadline, so a lookup that hangs shows up in the check below
        // and does not hold this loop for ever.
        while (runningAddressLookups() > 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_EQ(0, runningAddressLookups());
        setAddressLookupForTesting(nullptr);
    }

    void answerSlowNames()
    {
        {
            // The flag changes under the mutex. Otherwise a lookup could find it false, miss the
            // notification and then sleep with nothing left to wake it.
            std::lock_guard<std::mutex> lock(mutex);
            open = true;
        }
        opened.notify_all();
    }

    // Runs a read on a thread of its own: a read that waits for the slow names for ever fails
    // here instead of holding the test.
    template <class Read>
    bool within(Read read, std::chrono::seconds limit = std::chrono::seconds(60))
    {
        // The future from std::async waits for its thread when it is destroyed. Returning on a
        // timeout without releasing the slow names would therefore hang here, so they are answered
        // and the result is collected first.
        auto done = std::async(std::launch::async, read);
        if (done.wait_for(limit) != std::future_status::ready) {
            ADD_FAILURE() << "the read still waits for its lookups after " << limit.count() << " s";
            answerSlowNames();  // so that the read ends
            done.get();
            return false;
        }
        return done.get();
    }

    bool readWithin(ServerState& state, const Json::Value& value)
    {
        // Capturing by reference works because within() does not return before the read has ended,
        // on either path.
        return within([&] { return state.deserialize(value); });
    }

    // Atomic because the lookup threads increase it while the test's thread reads it.
    std::atomic<int> calls{0};
    std::mutex mutex;
    std::condition_variable opened;
    // Guarded by the mutex. Once true it stays true, so after answerSlowNames() the slow names
    // answer immediately.
    bool open = false;
};

TEST_F(AddressBoundsTest, OnlyTheFirstAddressesAreReadAndTheRestLogged)
{
    std::vector<std::string> elements;
    std::vector<std::string> expected;
    for (int i = 1; i <= 16; ++i) {
        elements.push_back(element("10.0.0." + std::to_string(i), 1000 + i));
        expected.push_back("10.0.0." + std::to_string(i) + ":" + std::to_string(1000 + i));
    }
    // Exactly the cap: all kept, nothing logged.
    ServerState::Ptr full = new ServerState();
    ASSERT_TRUE(full->deserialize(parse(stateWith(elements))));
    EXPECT_EQ(expected, hostsAndPorts(*full));
    EXPECT_EQ(0u, LogCapture::instance().count("dropped"));

    // Past the cap of their kind, names and an element that would not read among them: dropped unread.
    elements.push_back(element("10.0.0.17", 1017));
    elements.push_back(element("fast.example", 1018));
    // Read on its own terms this element would fail the whole state, so the success below shows
    // that it was not looked at.
    elements.push_back(R"({"address":{},"port":1,"remote":false})");
    elements.push_back(element("slow.example", 1020));
    ServerState::Ptr longer = new ServerState();
    ASSERT_TRUE(longer->deserialize(parse(stateWith(elements))));
    EXPECT_EQ(expected, hostsAndPorts(*longer));
    // Two of the dropped elements were names, yet no lookup was made: the limit applies before
    // names are resolved. Of 20 elements 16 are kept, which gives the 4 in the log.
    EXPECT_EQ(0, calls.load());
    EXPECT_EQ(1u, LogCapture::instance().count("dropped 4 addresses past the first 16 of their kind"))
        << LogCapture::instance().all();
}

// The bound holds for each kind apart: local addresses listed first, however many, never push out the
// remote ones after them (a name among them looked up), and each kind keeps its first ones in order.
TEST_F(AddressBoundsTest, EachKindKeepsItsFirstAddressesSoManyLocalOnesNeverDropARemoteOne)
{
    struct Case {
        const char* what;
        std::vector<std::string> elements;
        std::vector<std::string> kept;
        const char* logged;  // nullptr: nothing dropped
        int lookups;
    };
    std::vector<std::string> locals, localsKept;
    for (int i = 1; i <= 20; ++i) {
        locals.push_back(element("10.0.0." + std::to_string(i), i));
        if (i <= 16)
            localsKept.push_back("10.0.0." + std::to_string(i) + ":" + std::to_string(i));
    }
    // Takes the first list by value, so locals and remotes stay unchanged for the other cases.
    auto with = [](std::vector<std::string> list, const std::vector<std::string>& more) {
        list.insert(list.end(), more.begin(), more.end());
        return list;
    };
    std::vector<std::string> remotes, remotesKept;
    for (int i = 1; i <= 18; ++i) {
        remotes.push_back(element("203.0.113." + std::to_string(i), 100 + i, true));
        if (i <= 16)
            remotesKept.push_back("203.0.113." + std::to_string(i) + ":" + std::to_string(100 + i));
    }
    // In the first case 20 local addresses lose 4 and both remote ones stay, 18 in all, with one
    // lookup for fast.example. In the second, 18 remote ones lose 2 and the local one stays, 17 in
    // all.
    const Case cases[] = {
        {"twenty local, then two remote",
         with(locals, {element("198.51.100.1", 443, true), element("fast.example", 444, true)}),
         with(localsKept, {"198.51.100.1:443", "192.0.2.7:444"}), "dropped 4 addresses past the first 16 of their kind",
         1},
        {"eighteen remote, then one local", with(remotes, {element("10.1.1.1", 9)}), with(remotesKept, {"10.1.1.1:9"}),
         "dropped 2 addresses past the first 16 of their kind", 0},
        {"the kinds taking turns keep their order",
         {element("10.0.0.1", 1), element("198.51.100.1", 2, true), element("10.0.0.2", 3),
          element("198.51.100.2", 4, true)},
         {"10.0.0.1:1", "198.51.100.1:2", "10.0.0.2:3", "198.51.100.2:4"}, nullptr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Log and counter are cleared for each case, since the checks below expect exact counts
        // for one read.
        LogCapture::instance().clear();
        calls = 0;
        ServerState::Ptr state = new ServerState();
        ASSERT_TRUE(readWithin(*state, parse(stateWith(c.elements))));
        EXPECT_EQ(c.kept, hostsAndPorts(*state));
        EXPECT_EQ(c.lookups, calls.load());
        if (c.logged)
            EXPECT_EQ(1u, LogCapture::instance().count(c.logged)) << LogCapture::instance().all();
        else
            EXPECT_EQ(0u, LogCapture::instance().count("dropped")) << LogCapture::instance().all();
    }
}

TEST_F(AddressBoundsTest, NamesWithoutAnAnswerInTimeAreDroppedAndTheRestKeptInOrder)
{
    ServerState::Ptr state = new ServerState();
    const Json::Value value = parse(stateWith({element("10.0.0.1", 1), element("slow-1.example", 2),
                                               element("fast.example", 3), element("::1", 4),
                                               element("slow-2.example", 5)}));
    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(readWithin(*state, value));
    // The read waited for the slow names as long as the bound gives, not less.
    EXPECT_GE(std::chrono::steady_clock::now() - started, kAddressLookupTime);
    // The order is that of the answer, not that in which lookups finish: the resolved name stays
    // between the two literals.
    EXPECT_EQ((std::vector<std::string>{"10.0.0.1:1", "192.0.2.7:3", "::1:4"}), hostsAndPorts(*state));
    // The three are slow-1, fast and slow-2.
    EXPECT_EQ(3, calls.load());  // the literals need no lookup
    const std::string within = "no answer from the name lookup within " +
                               std::to_string(kAddressLookupTime.count()) + " ms";
    EXPECT_EQ(1u, LogCapture::instance().count("dropped address slow-1.example:2: " + within))
        << LogCapture::instance().all();
    EXPECT_EQ(1u, LogCapture::instance().count("dropped address slow-2.example:5: " + within));
    // Giving up on a name does not stop its thread. Both lookups stay blocked until TearDown()
    // answers them.
    EXPECT_EQ(2, runningAddressLookups());  // still looking, on their own threads

    // A name that does not resolve still fails the whole state, as it did.
    ServerState::Ptr unresolved = new ServerState();
    // A lookup that reports failure is treated differently from one that is late: the late name is
    // left out of the list, the failed one fails the state.
    EXPECT_FALSE(readWithin(*unresolved, parse(stateWith({element("10.0.0.1", 1), element("nowhere.example", 2)}))));
    EXPECT_EQ(1u, LogCapture::instance().count("couldn't parse address: nowhere.example:2"));
}

TEST_F(AddressBoundsTest, AnAddressAloneGivesUpOnANameAtTheLookupTime)
{
    // Replaces the lookup from SetUp() and shortens the waiting time to 100 ms, which is also the
    // number expected in the log message.
    setAddressLookupForTesting(
        [this](const std::string&, Poco::UInt16 port) {
            std::unique_lock<std::mutex> lock(mutex);
            opened.wait(lock, [this] { return open; });
            return Poco::Net::SocketAddress("192.0.2.99", port);
        },
        std::chrono::milliseconds(100));
    AddressAndPort::Ptr address = new AddressAndPort();
    const Json::Value slow = parse(element("slow.example", 7));
    // There is no list to leave the address out of, so the late name makes the read itself fail.
    EXPECT_FALSE(within([&] { return address->deserialize(slow); }));
    EXPECT_EQ(1u, LogCapture::instance().count("dropped address slow.example:7: no answer from the name lookup within 100 ms"));
    // A literal needs no lookup and no time.
    EXPECT_TRUE(address->deserialize(parse(element("192.0.2.1", 8))));
    EXPECT_EQ("192.0.2.1", address->address().host().toString());
}

TEST_F(AddressBoundsTest, NamesMetWhileTheLookupsRunningAreAtTheirCapAreNotLookedUp)
{
    // Each read below waits out the full lookup time, so it is cut to 20 ms to keep the series of
    // reads short.
    setAddressLookupForTesting(
        [this](const std::string&, Poco::UInt16 port) {
            ++calls;
            std::unique_lock<std::mutex> lock(mutex);
            opened.wait(lock, [this] { return open; });
            return Poco::Net::SocketAddress("192.0.2.99", port);
        },
        std::chrono::milliseconds(20));
    // Answers whose names never answer leave their lookups running, up to the cap.
    std::vector<std::string> slow;
    for (int i = 0; i < 16; ++i)
        slow.push_back(element("slow-" + std::to_string(i) + ".example", 1));
    // Each answer adds 16 lookups that stay blocked. The running count checked after the loop can
    // reach the cap exactly only if the cap is a multiple of 16.
    const int answers = kMaxRunningAddressLookups / 16;
    for (int n = 0; n < answers; ++n) {
        ServerState::Ptr state = new ServerState();
        ASSERT_TRUE(readWithin(*state, parse(stateWith(slow))));
        // Late names do not fail the state: it reads successfully with an empty list.
        EXPECT_TRUE(state->addresses().empty());
    }
    EXPECT_EQ(kMaxRunningAddressLookups, runningAddressLookups());
    // One more answer: its name is dropped without a lookup; its literal is kept.
    ServerState::Ptr state = new ServerState();
    ASSERT_TRUE(readWithin(*state, parse(stateWith({element("slow-last.example", 9), element("10.0.0.1", 2)}))));
    EXPECT_EQ((std::vector<std::string>{"10.0.0.1:2"}), hostsAndPorts(*state));
    // A lookup counts as running once its thread is started; on a busy machine the thread may reach the
    // lookup itself later, so the calls are waited for (and one too many would still show).
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (calls.load() < kMaxRunningAddressLookups && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(kMaxRunningAddressLookups, calls.load());
    EXPECT_EQ(1u, LogCapture::instance().count("dropped address slow-last.example:9: " +
                                               std::to_string(kMaxRunningAddressLookups) +
                                               " name lookups are running already"));
}

// The worst shape an answer can take: 4 MiB of name addresses. Only the first names are looked up.
TEST_F(AddressBoundsTest, AFourMebibyteAnswerOfNamesLooksUpOnlyTheFirst)
{
    std::string list;
    std::size_t count = 0;
    // 4 MiB is 4194304 bytes. The 200 bytes held back leave room for the last element, the members
    // in kState and the closing brackets, which the ASSERT_LE below confirms.
    while (list.size() < (std::size_t(4) << 20) - 200) {
        // The remainder keeps the ports between 0 and 59999, so none exceeds 16 bits. The ports
        // count up from 0, which makes the sixteenth and last kept address end in :15.
        list += (list.empty() ? "" : ",") + element("fast.example", int(count % 60000));
        ++count;
    }
    const std::string text = kState + R"("addresses":[)" + list + "]}";
    ASSERT_LE(text.size(), std::size_t(4) << 20);
    ServerState::Ptr state = new ServerState();
    ASSERT_TRUE(readWithin(*state, parse(text)));
    EXPECT_EQ(16u, state->addresses().size());
    EXPECT_EQ(16, calls.load());
    EXPECT_EQ("192.0.2.7:15", hostsAndPorts(*state).back());
    EXPECT_EQ(1u, LogCapture::instance().count("dropped " + std::to_string(count - 16) +
                                               " addresses past the first 16 of their kind"));
}

} // namespace
