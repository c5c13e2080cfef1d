// DNS-SD discovery of media servers: batches, TXT records read into the entries (name, hash,
// operating system), removals, starting afresh, and the order of change and arrival messages.

#include "Tests/Source/connection/DiscoveryTestSupport.h"

#include "Platform/Foundation/LifeCycle.h"
#include "Platform/Foundation/NotificationCenter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using connection_test::serverAnnouncement;

// Writes every message as one line: "have:", "added:a,b", "removed:a", "name:a=Alpha",
// "hash:a=…", "os:a=3".
struct Recorder : OVNetServiceDiscoveryDelegate, connection_test::ListLines {
    // Written as soon as a delegate joins and again when discovery starts afresh. An empty list
    // still leaves a line, the bare "have:".
    void ovNetServiceDiscoveryHaveConnections(OVNetServiceDiscovery&, const OVNetServiceConnections& l) override
    {
        note("have:", l);
    }
    void ovNetServiceDiscoveryAddedConnections(OVNetServiceDiscovery&, const OVNetServiceConnections& l) override
    {
        note("added:", l);
    }
    void ovNetServiceDiscoveryRemovedConnections(OVNetServiceDiscovery&, const OVNetServiceConnections& l) override
    {
        note("removed:", l);
    }
    void ovNetServiceDiscoveryConnectionNameDidChange(OVNetServiceDiscovery&,
                                                      const std::shared_ptr<OVNetServiceConnection>& c) override
    {
        // The "<nil>" text keeps an absent name apart from an empty one, which would end the line
        // right after the equals sign.
        lines.push_back("name:" + c->connectionId() + "=" + c->displayName().value_or("<nil>"));
    }
    void ovNetServiceDiscoveryConnectionCertificateHashDidChange(
        OVNetServiceDiscovery&, const std::shared_ptr<OVNetServiceConnection>& c) override
    {
        lines.push_back("hash:" + c->connectionId() + "=" + c->certificateHash().value_or("<nil>"));
    }
    void ovNetServiceDiscoveryConnectionSystemDidChange(OVNetServiceDiscovery&,
                                                        const std::shared_ptr<OVNetServiceConnection>& c) override
    {
        // The system is written as its number. The records in these tests turn "M" into 1, "W"
        // into 2, "L" into 3 and an unknown letter into 0.
        lines.push_back("os:" + c->connectionId() + "=" + std::to_string(c->operatingSystem()));
    }
};

class NetServiceDiscoveryTest : public connection_test::DiscoveryTest {
protected:
    // The joining delegate gets its "have:" line inside addDelegate, before any pump, so a test
    // that compares all lines must expect it first.
    std::shared_ptr<Recorder> join()
    {
        auto recorder = std::make_shared<Recorder>();
        OVNetServiceDiscovery::instance()->addDelegate(recorder);
        return recorder;
    }
    // Searches the current list by id and returns null when no entry matches, so a test that is
    // unsure of the entry should assert before using it.
    std::shared_ptr<OVNetServiceConnection> entry(const std::string& id)
    {
        for (const auto& c : OVNetServiceDiscovery::instance()->allConnections())
            if (c->connectionId() == id) return c;
        return nullptr;
    }
};

TEST_F(NetServiceDiscoveryTest, ServersAnnouncedTogetherArriveInOneReportInOrder)
{
    // Published before anyone listens, yet the list is still empty when the recorder joins. SRV-A
    // is found only while the loop is pumped, hence "have:" followed by "added:SRV-A".
    registry()->publish(serverAnnouncement("SRV-A"));
    auto recorder = join();
    pump();
    auto ids = registry()->publish({serverAnnouncement("SRV-B"), serverAnnouncement("SRV-C")});
    pump();
    EXPECT_EQ(recorder->lines, (std::vector<std::string>{"have:", "added:SRV-A", "added:SRV-B,SRV-C"}));
    EXPECT_TRUE(OVNetServiceDiscovery::instance()->isConnectionOnline("SRV-C"));

    // A late delegate hears the whole list first.
    auto late = join();
    EXPECT_EQ(late->lines, (std::vector<std::string>{"have:SRV-A,SRV-B,SRV-C"}));

    // Both ids go in one call, so their removal is reported as one line too, and SRV-A must stay
    // online.
    registry()->unpublish(ids);
    pump();
    EXPECT_EQ(recorder->lines.back(), "removed:SRV-B,SRV-C");
    EXPECT_FALSE(OVNetServiceDiscovery::instance()->isConnectionOnline("SRV-B"));
    EXPECT_TRUE(OVNetServiceDiscovery::instance()->isConnectionOnline("SRV-A"));
}

TEST_F(NetServiceDiscoveryTest, TextRecordsUpdateTheEntries)
{
    // The record comes with the announcement, but its values are still reported as changes after
    // the arrival, in the order name, hash, system.
    auto id = registry()->publish(serverAnnouncement("SRV-1", {{"Name", "Office"}, {"CHash", "aa11"}, {"OS", "M"}}));
    auto recorder = join();
    pump();
    EXPECT_EQ(recorder->lines, (std::vector<std::string>{"have:", "added:SRV-1", "name:SRV-1=Office", "hash:SRV-1=aa11",
                                                         "os:SRV-1=1"}));
    // The steps run in order on one entry, so each row's expected values build on the rows before
    // it. The empty record in the third row, for example, still expects "Studio", "aa11" and 2
    // from the second.
    struct Step {
        std::map<std::string, std::string> txt;
        std::vector<std::string> messages;
        std::string name;
        std::string hash;
        int32_t os;
    };
    // An empty "OS" counts as missing and keeps 2, while the unknown letter "X" is a value of its
    // own and sets the system to 0.
    const Step steps[] = {
        // The same values again: no message.
        {{{"Name", "Office"}, {"CHash", "aa11"}, {"OS", "M"}}, {}, "Office", "aa11", 1},
        {{{"Name", "Studio"}, {"CHash", "aa11"}, {"OS", "W"}}, {"name:SRV-1=Studio", "os:SRV-1=2"}, "Studio", "aa11", 2},
        // Missing keys say nothing: name, hash and system stay.
        {{}, {}, "Studio", "aa11", 2},
        {{{"OS", ""}}, {}, "Studio", "aa11", 2},
        {{{"OS", "X"}}, {"os:SRV-1=0"}, "Studio", "aa11", 0},
        {{{"CHash", "bb22"}, {"OS", "L"}}, {"hash:SRV-1=bb22", "os:SRV-1=3"}, "Studio", "bb22", 3},
    };
    for (const Step& step : steps) {
        // Dropping the earlier lines lets the comparison show exactly what this step caused,
        // including nothing at all.
        recorder->lines.clear();
        registry()->updateTxt(id, net::txtRecordWithStrings(step.txt));
        pump();
        EXPECT_EQ(recorder->lines, step.messages);
        auto e = entry("SRV-1");
        ASSERT_TRUE(e);
        EXPECT_EQ(e->displayName(), step.name);
        EXPECT_EQ(e->certificateHash(), step.hash);
        EXPECT_EQ(e->operatingSystem(), step.os);
    }
}

TEST_F(NetServiceDiscoveryTest, AnUnreadableNameCountsAsMissing)
{
    auto id = registry()->publish(serverAnnouncement("SRV-1", {{"Name", "Office"}}));
    auto recorder = join();
    pump();
    net::TxtRecord txt;
    // The bytes 0xff and 0xfe cannot occur in UTF-8, so this value does not decode to text and the
    // name read earlier has to stay.
    txt["Name"] = fnd::Data{0xff, 0xfe, 'x'};
    registry()->updateTxt(id, txt);
    pump();
    EXPECT_EQ(entry("SRV-1")->displayName(), "Office");
}

TEST_F(NetServiceDiscoveryTest, ARecordReadBeforeItsArrivalIsReportedFirstAsAChange)
{
    // The script replaces the registry so that the test decides when a batch ends. It is installed
    // before join() so that the search goes through it.
    auto backend = std::make_shared<connection_test::ScriptedDnsSd>();
    net::DnsSd::setBackend(backend);
    auto recorder = join();
    // With true the batch stays open: after the pump SRV-A is known but not yet reported. Its name
    // is therefore announced first, and SRV-B, sent with false, closes the batch and releases both
    // arrivals in one line.
    backend->found("SRV-A", true);
    pump();
    backend->txt("SRV-A", {{"Name", "Alpha"}});
    backend->found("SRV-B", false);
    pump();
    EXPECT_EQ(recorder->lines, (std::vector<std::string>{"have:", "name:SRV-A=Alpha", "added:SRV-A,SRV-B"}));
    EXPECT_EQ(entry("SRV-A")->displayName(), "Alpha");

    // A service still waiting in a batch is not taken out of it by its removal.
    recorder->lines.clear();
    backend->found("SRV-C", true);
    // The false here closes the batch, so SRV-C is reported as added and no "removed:" line
    // follows.
    backend->removed("SRV-C", false);
    pump();
    EXPECT_EQ(recorder->lines, (std::vector<std::string>{"added:SRV-C"}));
}

TEST_F(NetServiceDiscoveryTest, StartingAfreshEmptiesTheListUntilServersAreFoundAgain)
{
    registry()->publish(serverAnnouncement("SRV-A"));
    auto recorder = join();
    pump();
    recorder->lines.clear();

    // Returning to the foreground starts afresh.
    fnd::NotificationCenter::defaultCenter().post(fnd::kApplicationDidBecomeActiveNotification);
    // The list is emptied while the notification is being posted, before any pump. SRV-A is still
    // published, so the new search finds it again once the loop runs.
    EXPECT_EQ(recorder->lines, (std::vector<std::string>{"have:"}));
    EXPECT_FALSE(OVNetServiceDiscovery::instance()->isConnectionOnline("SRV-A"));
    pump();
    EXPECT_EQ(recorder->lines, (std::vector<std::string>{"have:", "added:SRV-A"}));
    EXPECT_TRUE(OVNetServiceDiscovery::instance()->isConnectionOnline("SRV-A"));
    // A search or watch left over from before the restart would make these counts 2.
    EXPECT_EQ(registry()->browseCount(), 1u) << "the old search ended";
    EXPECT_EQ(registry()->monitorCount(), 1u) << "the old TXT watches ended";
}

}  // namespace
