// The saved connections: discovered servers merged into the saved list (batches on top, known
// ids only marked seen, departures marked), TXT changes reaching the records (with the pin
// kept against foreign hashes), typed records inheriting a known hash, and the list kept in the
// user defaults.

#include "Tests/Source/connection/DiscoveryTestSupport.h"

#include "Platform/Foundation/Console.h"
#include "Platform/Foundation/UserDefaults.h"
#include "Source/connection/OVServerAddress.h"
#include "Tests/Support/TestHelpers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using connection_test::serverAnnouncement;
using Record = std::shared_ptr<OVConnectionConfiguration>;

// Turns each delegate call into one text line, a prefix followed by the ids in list order, such as
// "added:SRV-A,SRV-C". Tests compare these lines to see what was announced, in which order, and
// that nothing more was.
struct Recorder : OVConnectionManagerDelegate, connection_test::ListLines {
    void ovConnectionManagerHaveConnections(OVConnectionManager&, const OVConnectionConfigurations& l) override
    {
        note("have:", l);
    }
    void ovConnectionManagerAddedConnections(OVConnectionManager&, const OVConnectionConfigurations& l) override
    {
        note("added:", l);
    }
    void ovConnectionManagerRemovedConnections(OVConnectionManager&, const OVConnectionConfigurations& l) override
    {
        note("removed:", l);
    }
};

// The name differs from the bare id, so a test can tell whether an announcement replaced it. It
// also matters for loading: a record with neither a name nor an address is left out of the list.
Record savedRecord(const std::string& id, std::optional<std::string> hash = std::nullopt)
{
    auto r = std::make_shared<OVConnectionConfiguration>();
    r->setConnectionId(id);
    r->setDisplayName("Saved " + id);
    r->setCertificateHash(std::move(hash));
    return r;
}

// Tests store a list first and only then touch the manager, because it loads the saved records
// when it is created. The helpers for ids, joining and single records all go through the shared
// instance, so calling one of them too early would fix the list before it is stored.
class ConnectionManagerTest : public connection_test::DiscoveryTest {
protected:
    // The list as the manager would find it on the next start.
    static void storeList(const std::vector<Record>& records)
    {
        fnd::Value list = fnd::Value::array();
        for (const auto& r : records) list.append(r->toDictionary());
        fnd::UserDefaults::standard().set(kOVConnectionsDefaultsKey, list);
    }
    // Ids in list order, as stored in the user defaults file (read back from disk).
    static std::vector<std::string> storedIds()
    {
        // A second defaults object on the same path sees only what has reached the file. A change
        // that the shared object held in memory alone would not show here.
        const fnd::Value list = fnd::UserDefaults(fnd::UserDefaults::standard().path()).object(kOVConnectionsDefaultsKey);
        std::vector<std::string> ids;
        for (const auto& d : list.asArray()) ids.push_back(d["connectionId"].asString());
        return ids;
    }
    static fnd::Value storedRecord(const std::string& id)
    {
        const fnd::Value list = fnd::UserDefaults(fnd::UserDefaults::standard().path()).object(kOVConnectionsDefaultsKey);
        for (const auto& d : list.asArray())
            if (d["connectionId"].asString() == id) return d;
        // An unknown id gives an empty value, on which a test for a key is simply false. A test
        // for a missing key should therefore first make sure that the record is there.
        return {};
    }
    static std::vector<std::string> ids()
    {
        std::vector<std::string> list;
        for (const auto& r : OVConnectionManager::instance()->connections()) list.push_back(r->connectionId().value_or("?"));
        return list;
    }
    // Joining reports the current list at once, without a pump, so the first line of a new
    // recorder is its "have:" line.
    static std::shared_ptr<Recorder> join()
    {
        auto recorder = std::make_shared<Recorder>();
        OVConnectionManager::instance()->addDelegate(recorder);
        return recorder;
    }
    // The tests dereference the result directly, so the id asked for has to be in the list.
    static Record record(const std::string& id) { return OVConnectionManager::instance()->connectionForId(id); }
};

TEST_F(ConnectionManagerTest, FoundServersJoinTheTopInOrderAndKnownOnesAreOnlyMarkedSeen)
{
    storeList({savedRecord("OLD-1"), savedRecord("SRV-B")});
    auto manager = OVConnectionManager::instance();
    auto recorder = join();
    EXPECT_EQ(recorder->lines, (std::vector<std::string>{"have:OLD-1,SRV-B"}));
    EXPECT_EQ(record("OLD-1")->bonjourStatus(), -1) << "the fresh discovery reported nothing yet";

    // The four servers go out as one batch in which SRV-B is already saved. The other three must
    // arrive in a single announcement and keep their batch order at the top, while SRV-B stays
    // last where it was.
    registry()->publish({serverAnnouncement("SRV-A"), serverAnnouncement("SRV-B"), serverAnnouncement("SRV-C"),
                         serverAnnouncement("SRV-D")});
    pump();
    EXPECT_EQ(recorder->lines.back(), "added:SRV-A,SRV-C,SRV-D") << "the known server is not announced again";
    EXPECT_EQ(ids(), (std::vector<std::string>{"SRV-A", "SRV-C", "SRV-D", "OLD-1", "SRV-B"}));
    EXPECT_EQ(storedIds(), ids());
    EXPECT_EQ(record("SRV-B")->bonjourStatus(), 1);
    // Being seen changes the status only; the saved name of a known server stays.
    EXPECT_EQ(record("SRV-B")->displayName(), "Saved SRV-B");
    EXPECT_EQ(record("SRV-A")->bonjourStatus(), 1);
    EXPECT_EQ(record("SRV-A")->connectionType(), OVConnectionConfiguration::kConnectionTypeDiscovered);
    EXPECT_EQ(record("OLD-1")->bonjourStatus(), -1);
}

TEST_F(ConnectionManagerTest, ServersAnnouncedAtStartAreMergedIntoTheLoadedList)
{
    storeList({savedRecord("OLD-1")});
    registry()->publish(serverAnnouncement("SRV-A", {{"Name", "Living Room"}, {"CHash", "c0ffee"}, {"OS", "W"}}));
    OVNetServiceDiscovery::instance();
    pump();  // the discovery has seen the server and read its record before the manager exists
    // No pump follows this line, so the merge of servers already found, and the saving of them,
    // must happen while the manager is being created.
    auto manager = OVConnectionManager::instance();
    EXPECT_EQ(ids(), (std::vector<std::string>{"SRV-A", "OLD-1"}));
    auto a = record("SRV-A");
    EXPECT_EQ(a->displayName(), "Living Room");
    EXPECT_EQ(a->certificateHash(), "c0ffee");
    // The announced system is a letter and the record keeps a number: "W" becomes 2 here, and "L"
    // becomes 3 in the test of text record changes.
    EXPECT_EQ(a->operatingSystem(), 2);
    EXPECT_EQ(storedRecord("SRV-A")["displayName"].asString(), "Living Room");
}

TEST_F(ConnectionManagerTest, DeparturesAndRefreshesOnlyMarkTheRecords)
{
    auto ids0 = registry()->publish({serverAnnouncement("SRV-A"), serverAnnouncement("SRV-B")});
    auto manager = OVConnectionManager::instance();
    pump();
    // The returned ids follow the order of publishing, so index 0 withdraws SRV-A and leaves SRV-B
    // announced.
    registry()->unpublish(ids0[0]);
    pump();
    EXPECT_EQ(record("SRV-A")->bonjourStatus(), -1);
    EXPECT_EQ(ids(), (std::vector<std::string>{"SRV-A", "SRV-B"})) << "records stay when their server leaves";

    // The check before the pump sees the reset alone, with no discovery result in yet. After the
    // pump SRV-B is found again and goes from -1 to 1, while SRV-A, no longer published, stays at
    // -1.
    manager->refresh();
    EXPECT_EQ(record("SRV-B")->bonjourStatus(), -1) << "a fresh start marks every record unseen first";
    pump();
    EXPECT_EQ(record("SRV-B")->bonjourStatus(), 1);
    EXPECT_EQ(record("SRV-A")->bonjourStatus(), -1);
}

TEST_F(ConnectionManagerTest, TextRecordChangesReachTheRecordsAndAreSaved)
{
    auto id = registry()->publish(serverAnnouncement("SRV-1"));
    auto manager = OVConnectionManager::instance();
    pump();
    EXPECT_FALSE(record("SRV-1")->displayName());
    // Shows first that the record was stored. Without this, the missing name on the next line
    // would also pass for a record that was never saved.
    EXPECT_TRUE(storedRecord("SRV-1").contains("connectionId"));
    EXPECT_FALSE(storedRecord("SRV-1").contains("displayName")) << "saved first with its id only";

    registry()->updateTxt(id, net::txtRecordWithStrings({{"Name", "Office"}, {"CHash", "1111"}, {"OS", "L"}}));
    pump();
    EXPECT_EQ(record("SRV-1")->displayName(), "Office");
    EXPECT_EQ(record("SRV-1")->certificateHash(), "1111") << "a record without a pin adopts the announced hash";
    EXPECT_EQ(record("SRV-1")->operatingSystem(), 3);
    EXPECT_EQ(storedRecord("SRV-1")["displayName"].asString(), "Office");
    EXPECT_EQ(storedRecord("SRV-1")["certificateHash"].asString(), "1111");
    EXPECT_EQ(storedRecord("SRV-1")["system"].asInt(), 3);

    // A record without "Name" keeps the name.
    registry()->updateTxt(id, net::txtRecordWithStrings({{"CHash", "1111"}}));
    pump();
    EXPECT_EQ(record("SRV-1")->displayName(), "Office");
    EXPECT_EQ(storedRecord("SRV-1")["displayName"].asString(), "Office");
}

TEST_F(ConnectionManagerTest, AnAnnouncedHashNeverReplacesAPinnedOne)
{
    storeList({savedRecord("SRV-1", std::string("pinned0"))});
    std::vector<std::string> console;
    // The hook writes into a local vector through a reference, so it is cleared again once the
    // pump is done and before the vector goes away.
    fnd::Console::setCaptureHook([&](const std::string& line) { console.push_back(line); });
    registry()->publish(serverAnnouncement("SRV-1", {{"Name", "Impostor"}, {"CHash", "foreign"}}));
    auto manager = OVConnectionManager::instance();
    pump();
    fnd::Console::clearCaptureHook();
    EXPECT_EQ(record("SRV-1")->certificateHash(), "pinned0");
    EXPECT_EQ(storedRecord("SRV-1")["certificateHash"].asString(), "pinned0");
    bool logged = false;
    // Only the server id is looked for, so the wording of the message may change without breaking
    // the test.
    for (const auto& line : console) logged = logged || line.find("SRV-1") != std::string::npos;
    EXPECT_TRUE(logged) << "the ignored hash is logged";

    // Only the user's decision changes a pin.
    manager->updateCertificateHash(std::string("accepted"), "SRV-1");
    EXPECT_EQ(storedRecord("SRV-1")["certificateHash"].asString(), "accepted");
}

TEST_F(ConnectionManagerTest, ATypedRecordTakesTheHashOfTheServerLastResolvedAtItsAddress)
{
    storeList({savedRecord("SRV-1", std::string("known-hash")), savedRecord("SRV-2", std::string("other-hash"))});
    auto manager = OVConnectionManager::instance();
    // Cached addresses are never saved, so they are set on the loaded records and not in the
    // stored list. Both servers share one host and differ only in port, which makes a match on the
    // host alone give itself away.
    record("SRV-1")->setCachedAddress(OVServerAddress::addressWithHostName("192.168.1.20", 45000));
    record("SRV-2")->setCachedAddress(OVServerAddress::addressWithHostName("192.168.1.20", 45001));
    auto recorder = join();

    auto typed = [](const std::string& id, int port) {
        auto r = std::make_shared<OVConnectionConfiguration>();
        r->setConnectionId(id);
        r->setConnectionType(OVConnectionConfiguration::kConnectionTypeCustom);
        r->setCustomAddress(OVServerAddress::addressWithHostName("192.168.1.20", port));
        return r;
    };
    // Port 45000 matches SRV-1 and not SRV-2 at 45001, so the new record takes "known-hash". The
    // second typed record uses 45999, which neither server has, and stays without a hash.
    manager->addConnection(typed("generated-id-1", 45000));
    EXPECT_EQ(record("generated-id-1")->certificateHash(), "known-hash");
    manager->addConnection(typed("generated-id-2", 45999));
    EXPECT_FALSE(record("generated-id-2")->certificateHash()) << "no server known there: the first contact decides";

    // Every added record goes to the top, so the later of the two comes first, while the recorder
    // lists them in the order they were added.
    EXPECT_EQ(ids(), (std::vector<std::string>{"generated-id-2", "generated-id-1", "SRV-1", "SRV-2"}));
    EXPECT_EQ(storedIds(), ids());
    EXPECT_EQ(recorder->lines, (std::vector<std::string>{"have:SRV-1,SRV-2", "added:generated-id-1", "added:generated-id-2"}));
}

TEST_F(ConnectionManagerTest, RemovingForgetsCredentialsAndMovingTellsNoDelegate)
{
    storeList({savedRecord("A"), savedRecord("B"), savedRecord("C")});
    auto passwords = OVPasswordManager::instance();
    passwords->storeUserName(std::string("ann"), "HASH-A", std::string("A"));
    passwords->storeUserName(std::string("bob"), "HASH-B", std::string("B"));
    auto manager = OVConnectionManager::instance();
    auto recorder = join();

    manager->removeConnection(record("B"));
    // Removing a record must clear both the login and the remembered user name kept under its id.
    // The entry for A is read afterwards to show that only B was touched.
    EXPECT_FALSE(passwords->credentialsForConnectionId(std::string("B"), true));
    EXPECT_FALSE(passwords->userNameForConnectionId(std::string("B")));
    auto kept = passwords->credentialsForConnectionId(std::string("A"), true);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->password(), "HASH-A");
    EXPECT_EQ(recorder->lines.back(), "removed:B");
    EXPECT_EQ(storedIds(), (std::vector<std::string>{"A", "C"}));

    // Emptied first, so that the check after the move speaks for the move alone. The list is A, C
    // by now, and moving index 0 to 1 gives C, A, which is saved though nobody is told.
    recorder->lines.clear();
    manager->moveConnectionFromIndex(0, 1);
    EXPECT_EQ(storedIds(), (std::vector<std::string>{"C", "A"}));
    EXPECT_TRUE(recorder->lines.empty());
}

TEST_F(ConnectionManagerTest, TheSavedListSurvivesARestart)
{
    auto manager = OVConnectionManager::instance();
    auto typed = std::make_shared<OVConnectionConfiguration>();
    typed->setConnectionId("generated-id-7");
    typed->setDisplayName("Attic");
    typed->setConnectionType(OVConnectionConfiguration::kConnectionTypeCustom);
    typed->setCustomAddress(OVServerAddress::addressWithHostName("10.0.0.9", 45000));
    typed->setCertificateHash("feed");
    manager->addConnection(typed);
    manager->addConnection(savedRecord("SRV-9"));
    // These three updates find the record by id after it was added. No save is asked for here, so
    // each has to reach the file through its own call.
    manager->updateRemoteId(std::string("R-9"), "SRV-9");
    manager->updateMultiUserMode(true, "SRV-9");
    manager->updateOperatingSystem(1, "SRV-9");

    // Both the shared objects and the defaults held in memory are dropped before the manager is
    // asked for again; otherwise the list could come from memory and prove nothing about the file.
    resetShared();
    fnd::UserDefaults::resetStandardForTesting();  // read the file afresh
    auto reloaded = OVConnectionManager::instance();
    ASSERT_EQ(reloaded->connections().size(), 2u);
    // The old manager is still held by the local pointer, so the new one cannot land at the same
    // address and a difference really means a new object.
    EXPECT_NE(reloaded, manager);
    // SRV-9 was added last and so stands at index 0, with the typed record below it at index 1.
    auto nine = reloaded->connections()[0];
    EXPECT_EQ(nine->connectionId(), "SRV-9");
    EXPECT_EQ(nine->remoteId(), "R-9");
    EXPECT_TRUE(nine->multiUserMode());
    EXPECT_EQ(nine->operatingSystem(), 1);
    auto seven = reloaded->connections()[1];
    EXPECT_EQ(seven->displayName(), "Attic");
    ASSERT_TRUE(seven->customAddress());
    EXPECT_EQ(seven->customAddress()->description(), "10.0.0.9:45000");
    EXPECT_EQ(seven->certificateHash(), "feed");
    EXPECT_EQ(seven->bonjourStatus(), -1) << "not seen by the fresh discovery";
}

}  // namespace

// To be loaded, a saved entry needs an id and, besides that, a name or an address. Of the six
// entries here four fail: a string, an empty dictionary, one without an id and one with an id
// alone. The other two keep their order.
TEST_F(ConnectionManagerTest, SavedRecordsThatNameNoServerAreLeftOutAndCounted)
{
    fnd::Value list = fnd::Value::array();
    list.append(savedRecord("GOOD-1")->toDictionary());
    list.append(fnd::Value("Broken"));                                     // not a record
    list.append(fnd::Value::dictionary());                                 // nothing in it
    // Starts from a complete record, so the missing id is the only reason to leave it out.
    fnd::Value noId = savedRecord("X")->toDictionary();
    noId.remove("connectionId");
    list.append(noId);                                                     // no id
    auto nameless = std::make_shared<OVConnectionConfiguration>();
    nameless->setConnectionId("NAMELESS");
    list.append(nameless->toDictionary());                                 // neither a name nor an address
    auto typed = std::make_shared<OVConnectionConfiguration>();
    typed->setConnectionId("TYPED");
    typed->setConnectionType(OVConnectionConfiguration::kConnectionTypeCustom);
    typed->setCustomAddress(OVServerAddress::addressWithHostName("10.0.0.7", 4000));
    list.append(typed->toDictionary());                                    // no name, but an address
    fnd::UserDefaults::standard().set(kOVConnectionsDefaultsKey, list);

    // Has to exist before the manager is created, because the message is written while the list is
    // loaded.
    testing_support::ConsoleCapture console;
    auto manager = OVConnectionManager::instance();
    EXPECT_EQ(ids(), (std::vector<std::string>{"GOOD-1", "TYPED"}));
    EXPECT_EQ(manager->unreadableRecordCount(), 4u);
    EXPECT_TRUE(console.contains("4 of the saved records could not be read"));
}
