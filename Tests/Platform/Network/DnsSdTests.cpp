// DNS-SD front end over the in-process registry: browsing with batches and domains, TXT
// monitoring, resolution with its time-out on the manual clock, delivery on the main loop only,
// and the backend seam.

#include "Platform/Network/DnsSd.h"
#include "Platform/Network/DnsSdInProcess.h"

#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/RunLoop.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using net::DnsSdAnnouncement;

// Drives browsers and services through the public front end while the tests play the network by
// publishing, changing and withdrawing announcements in the in-process registry. Reports are
// queued for the main loop, so a typical test acts, pumps the loop and then compares what a
// recording delegate has collected. Time-outs run on a manual clock that the tests advance
// themselves. The registry, the backend and the clock are shared by the whole process, so the
// fixture resets them around each test.
constexpr const char* kType = "_probe._tcp";

// Derives the host and the TXT record from the name: "srv" gives host "srv.local." and a Name
// entry of "Server srv". The host keeps ".local." even when another domain is passed. IPv6 comes
// before IPv4, and the resolution test relies on that order when it reads the second address.
DnsSdAnnouncement announcement(const std::string& name, uint16_t port = 4000, std::string domain = "local.")
{
    DnsSdAnnouncement a;
    a.name = name;
    a.type = kType;
    a.domain = std::move(domain);
    a.hostName = name + ".local.";
    a.port = port;
    a.addresses = {{net::ServiceAddress::Family::IPv6, "fe80::1"}, {net::ServiceAddress::Family::IPv4, "127.0.0.1"}};
    a.txt = net::txtRecordWithStrings({{"Name", "Server " + name}});
    return a;
}

// Turns each browser report into a short string, so that order, kind and batching can be compared
// in one go.
struct BrowseRecorder : net::ServiceBrowserDelegate {
    std::vector<std::string> events;  // "+name" / "-name", with "…" when more are coming
    int stopped = 0;
    // Once false it stays false, so one report from another thread is enough to fail the check. It
    // also stays true when nothing arrives, so it means something only beside a check of the
    // events.
    bool onMainThread = true;

    void note(char sign, const net::Service& service, bool more)
    {
        onMainThread = onMainThread && fnd::RunLoop::isMainThread();
        events.push_back(std::string(1, sign) + service.name() + (more ? "…" : ""));
    }
    void serviceBrowserDidFindService(net::ServiceBrowser&, const std::shared_ptr<net::Service>& s, bool more) override
    {
        note('+', *s, more);
    }
    void serviceBrowserDidRemoveService(net::ServiceBrowser&, const std::shared_ptr<net::Service>& s, bool more) override
    {
        note('-', *s, more);
    }
    void serviceBrowserDidStopSearch(net::ServiceBrowser&) override { ++stopped; }
};

// Keeps every TXT record and error in order of arrival, so tests can check how many reports came
// as well as what they held.
struct ServiceRecorder : net::ServiceDelegate {
    std::vector<net::TxtRecord> txts;
    int resolved = 0;
    std::vector<fnd::ErrorPtr> failures;

    void serviceDidUpdateTxtRecord(net::Service&, const net::TxtRecord& txt) override { txts.push_back(txt); }
    void serviceDidResolveAddress(net::Service&) override { ++resolved; }
    void serviceDidNotResolve(net::Service&, const fnd::ErrorPtr& error) override { failures.push_back(error); }
};

std::string text(const net::TxtRecord& txt, const std::string& key)
{
    auto it = txt.find(key);
    return it == txt.end() ? "<none>" : std::string(it->second.begin(), it->second.end());
}

class DnsSdTest : public ::testing::Test {
protected:
    // The reset comes before the registry is fetched, so the test holds the registry that is in
    // use after it.
    void SetUp() override
    {
        net::DnsSd::resetForTesting();
        registry = net::DnsSd::inProcess();
    }
    void TearDown() override
    {
        // Undoes an installed backend or manual clock, also when a fatal assertion ended the test
        // early.
        net::DnsSd::resetForTesting();
        fnd::Clock::installSystem();
    }

    void pump() { fnd::RunLoop::main().runPending(); }

    // A service announced under the name that never answers a resolution; returns its id.
    auto publishNeverAnswering(const std::string& name)
    {
        auto id = registry->publish(announcement(name));
        // The mode is set through the id after publishing, so tests call this helper before they
        // start to resolve.
        registry->setResolveMode(id, DnsSdAnnouncement::ResolveMode::Never);
        return id;
    }
    // The service of the name, telling the recorder, asked to resolve within `timeout` seconds.
    static std::shared_ptr<net::Service> resolving(const std::shared_ptr<ServiceRecorder>& recorder,
                                                   const std::string& name, double timeout,
                                                   const std::string& domain = "")
    {
        // An empty domain becomes "local.". The delegate is set before resolving starts so that no
        // report can miss it, and the caller has to keep the returned service, as nothing is
        // stored here.
        auto service = net::Service::make(domain, kType, name);
        service->setDelegate(recorder);
        service->resolveWithTimeout(timeout);
        return service;
    }

    std::shared_ptr<net::InProcessDnsSd> registry;
};

TEST_F(DnsSdTest, BrowsingReportsBatchesInOrderOnTheMainLoop)
{
    registry->publish(announcement("present"));
    auto recorder = std::make_shared<BrowseRecorder>();
    auto browser = net::ServiceBrowser::make();
    browser->setDelegate(recorder);
    browser->searchForServices(kType);
    EXPECT_TRUE(recorder->events.empty()) << "reports never arrive inline";
    pump();
    EXPECT_EQ(recorder->events, (std::vector<std::string>{"+present"}));

    // Published in one call, the three form one batch: "…" marks all but the last. The service of
    // another type published next must not show up in the events.
    auto ids = registry->publish({announcement("a"), announcement("b"), announcement("c")});
    DnsSdAnnouncement otherType = announcement("x");
    otherType.type = "_other._tcp";
    registry->publish(otherType);
    pump();
    EXPECT_EQ(recorder->events, (std::vector<std::string>{"+present", "+a…", "+b…", "+c"}));

    // The ids follow the order of the announcements, so this withdraws "a" and "c" as one batch,
    // and "b" stays.
    registry->unpublish({ids[0], ids[2]});
    pump();
    EXPECT_EQ(recorder->events.back(), "-c");
    EXPECT_EQ(recorder->events[recorder->events.size() - 2], "-a…");
    EXPECT_TRUE(recorder->onMainThread);
}

TEST_F(DnsSdTest, StoppedBrowserReportsNothingMoreAndHearsItStopped)
{
    auto recorder = std::make_shared<BrowseRecorder>();
    auto browser = net::ServiceBrowser::make();
    browser->setDelegate(recorder);
    browser->searchForServices(kType);
    registry->publish(announcement("late"));  // queued for the main loop, not yet delivered
    // Stopping between the queueing and the pump is the point: a report already on its way must be
    // dropped, while the stop itself is still reported once.
    browser->stop();
    pump();
    EXPECT_TRUE(recorder->events.empty());
    EXPECT_EQ(recorder->stopped, 1);
    EXPECT_EQ(registry->browseCount(), 0u);

    registry->publish(announcement("after"));
    pump();
    EXPECT_TRUE(recorder->events.empty());
}

TEST_F(DnsSdTest, ANamedDomainLimitsTheSearchAndTheDefaultSeesTheLocalOne)
{
    registry->publish(announcement("local-one"));
    registry->publish(announcement("far-one", 4000, "example.org."));
    struct Case {
        std::string domain;
        std::vector<std::string> expected;
    };
    // The empty domain finds both services, in one batch. "LOCAL" must match "local.", so neither
    // case nor the final dot counts.
    for (const Case& c : {Case{"", {"+local-one…", "+far-one"}}, Case{"LOCAL", {"+local-one"}},
                          Case{"example.org.", {"+far-one"}}}) {
        auto recorder = std::make_shared<BrowseRecorder>();
        auto browser = net::ServiceBrowser::make();
        browser->setDelegate(recorder);
        browser->searchForServices(kType, c.domain);
        pump();
        // The copy keeps the order of arrival. Each expected entry may stand anywhere in it, but
        // the "…" still fixes which one came last.
        auto sorted = recorder->events;
        EXPECT_EQ(sorted.size(), c.expected.size()) << "domain '" << c.domain << "'";
        for (const auto& e : c.expected)
            EXPECT_NE(std::find(sorted.begin(), sorted.end(), e), sorted.end()) << e << " in '" << c.domain << "'";
    }
}

TEST_F(DnsSdTest, MonitoringDeliversTheCurrentRecordAndEveryChangeUntilStopped)
{
    auto id = registry->publish(announcement("srv"));
    auto recorder = std::make_shared<ServiceRecorder>();
    auto service = net::Service::make("", kType, "srv");
    EXPECT_EQ(service->domain(), "local.");
    service->setDelegate(recorder);
    // The current record is reported without any change to it, which gives the first of the two
    // records counted below.
    service->startMonitoring();
    pump();
    ASSERT_EQ(recorder->txts.size(), 1u);
    EXPECT_EQ(text(recorder->txts[0], "Name"), "Server srv");

    registry->updateTxt(id, net::txtRecordWithStrings({{"Name", "Renamed"}, {"OS", "L"}}));
    pump();
    ASSERT_EQ(recorder->txts.size(), 2u);
    EXPECT_EQ(text(service->txtRecord(), "Name"), "Renamed");
    EXPECT_EQ(text(service->txtRecord(), "OS"), "L");

    service->stopMonitoring();
    // This change comes after monitoring has stopped, so the count must stay at 2.
    registry->updateTxt(id, net::txtRecordWithStrings({{"Name", "Unseen"}}));
    pump();
    EXPECT_EQ(recorder->txts.size(), 2u);
    EXPECT_EQ(registry->monitorCount(), 0u);
}

TEST_F(DnsSdTest, ResolutionGivesHostPortAndAddresses)
{
    auto id = registry->publish(announcement("srv", 4321));
    auto recorder = std::make_shared<ServiceRecorder>();
    auto service = resolving(recorder, "srv", 10, "local.");
    pump();
    ASSERT_EQ(recorder->resolved, 1);
    EXPECT_EQ(service->hostName(), "srv.local.");
    EXPECT_EQ(service->port(), 4321);
    ASSERT_EQ(service->addresses().size(), 2u);
    EXPECT_EQ(service->addresses()[1].address, "127.0.0.1");
    EXPECT_FALSE(service->isResolving());

    // The same service resolves again, now without addresses. The two from the first answer must
    // be gone, not kept, while the port is still filled in.
    registry->setResolveMode(id, DnsSdAnnouncement::ResolveMode::NoAddresses);
    service->resolveWithTimeout(10);
    pump();
    EXPECT_EQ(recorder->resolved, 2);
    EXPECT_TRUE(service->addresses().empty());
    EXPECT_EQ(service->port(), 4321);
}

TEST_F(DnsSdTest, AServiceThatNeverAnswersTimesOutOnTheClock)
{
    // Installed before the resolution starts, so that its time-out is measured on this clock.
    auto& clock = fnd::Clock::installManual();
    publishNeverAnswering("mute");
    auto recorder = std::make_shared<ServiceRecorder>();
    auto service = resolving(recorder, "mute", 3);
    // The limit is 3 seconds: 2.999 is just short of it, and the next step reaches 3.001.
    // Advancing the clock delivers the failure by itself, with no pump.
    clock.advance(2.999);
    EXPECT_TRUE(recorder->failures.empty());
    clock.advance(0.002);
    ASSERT_EQ(recorder->failures.size(), 1u);
    EXPECT_EQ(recorder->failures[0]->domain, net::kDnsSdErrorDomain);
    EXPECT_EQ(recorder->failures[0]->code, net::kDnsSdErrorTimedOut);
    EXPECT_EQ(registry->pendingResolveCount(), 0u);
    EXPECT_EQ(recorder->resolved, 0);

    // Unknown services time out too; one that appears while waiting resolves then.
    auto later = resolving(recorder, "not-yet", 10);
    // Five of the ten seconds pass before the service appears. The later advance makes fifteen, so
    // a time-out left running after the answer would show up as a second failure.
    clock.advance(5);
    registry->publish(announcement("not-yet"));
    pump();
    EXPECT_EQ(recorder->resolved, 1);
    clock.advance(10);
    EXPECT_EQ(recorder->failures.size(), 1u);
}

TEST_F(DnsSdTest, StoppingAResolutionReportsNothing)
{
    auto& clock = fnd::Clock::installManual();
    auto id = publishNeverAnswering("srv");
    auto recorder = std::make_shared<ServiceRecorder>();
    auto service = resolving(recorder, "srv", 3);
    service->stop();
    // The service could answer from here on, and the clock then passes the 3-second limit, so a
    // resolution that was still alive would report either a success or a failure.
    registry->setResolveMode(id, DnsSdAnnouncement::ResolveMode::Addresses);
    clock.advance(5);
    pump();
    EXPECT_EQ(recorder->resolved, 0);
    EXPECT_TRUE(recorder->failures.empty());
    EXPECT_EQ(registry->pendingResolveCount(), 0u);
}

// A backend that answers on its own thread, like a system daemon's client library.
class ThreadedBackend : public net::DnsSdBackend {
public:
    Token browse(const std::string&, const std::string&, BrowseEvents events) override
    {
        // The thread is joined before returning, so the report is made off the main thread and
        // before the caller has its token. The false says that no more are coming, hence
        // "+threaded" without "…".
        std::thread([events] { events.found(net::ServiceKey{"threaded", kType, "local."}, false); }).join();
        return 1;
    }
    Token monitorTxt(const net::ServiceKey&, std::function<void(const net::TxtRecord&)>) override { return 2; }
    Token resolve(const net::ServiceKey&, std::function<void(const net::ResolvedService&)>) override { return 3; }
    void cancel(Token) override {}
};

TEST_F(DnsSdTest, AnInstalledBackendServesNewBrowsersAndItsThreadsReportOnMain)
{
    // Set before the browser is made, so the browser uses this backend. The service published in
    // the registry next must therefore stay unseen.
    net::DnsSd::setBackend(std::make_shared<ThreadedBackend>());
    registry->publish(announcement("in-process"));
    auto recorder = std::make_shared<BrowseRecorder>();
    auto browser = net::ServiceBrowser::make();
    browser->setDelegate(recorder);
    browser->searchForServices(kType);
    pump();
    EXPECT_EQ(recorder->events, (std::vector<std::string>{"+threaded"}));
    EXPECT_TRUE(recorder->onMainThread);
}

}  // namespace
