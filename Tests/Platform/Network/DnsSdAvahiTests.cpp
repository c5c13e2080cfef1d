// DNS-SD through the system daemon: the test starts a private D-Bus and Avahi daemon in a network
// namespace of its own (a pair of virtual interfaces there, so no packet reaches any network), publishes a
// service through one client and finds, watches and resolves it through another. Skipped, with
// the reason, where the daemons cannot be started (no root, no daemons installed, no namespaces).

#include "Platform/Foundation/RunLoop.h"
#include "Platform/Network/DnsSd.h"
#include "Platform/Network/DnsSdAvahi.h"
#include "Tests/Support/TestHome.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {

// The private bus and daemon, in their own process group; stopped at the end.
class PrivateDaemon {
public:
    PrivateDaemon()
    {
        if (geteuid() != 0) {
            fail("the daemons need root");
            return;
        }
        for (const char* tool : {"/usr/bin/dbus-daemon", "/usr/sbin/avahi-daemon", "/usr/bin/unshare", "/usr/sbin/ip"})
            if (access(tool, X_OK) != 0) {
            fail(std::string(tool) + " is not installed");
            return;
        }
        dir_ = testing_support::testHome() + "/dnssd";
        std::filesystem::create_directories(dir_);
        const std::string bus = dir_ + "/bus";
        std::ofstream(dir_ + "/bus.conf") << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration "
                                             "1.0//EN\" \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                                             "<busconfig><type>system</type><listen>unix:path="
                                          << bus
                                          << "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                                             "<allow user=\"*\"/><allow own=\"*\"/><allow send_destination=\"*\"/>"
                                             "<allow receive_sender=\"*\"/></policy></busconfig>\n";
        std::ofstream(dir_ + "/avahi.conf") << "[server]\nuse-ipv4=yes\nuse-ipv6=no\nallow-interfaces=vsdd0\n"
                                               "enable-dbus=yes\n[publish]\npublish-hinfo=no\npublish-workstation=no\n";
        // Inside a fresh network namespace only a virtual pair of interfaces exists, and a private /run
        // keeps the daemon's pid file apart from any system daemon.
        const std::string script =
            "set -e; mount -t tmpfs tmpfs /run; mkdir -p /run/avahi-daemon /run/dbus;"
            "ip link set lo up; ip link add vsdd0 type veth peer name vsdd1;"
            "ip link set vsdd1 multicast on up; ip link set vsdd0 multicast on up;"
            "ip addr add 10.253.0.1/24 dev vsdd0;"
            "dbus-daemon --config-file=" + dir_ + "/bus.conf --nofork --nopidfile & D=$!;"
            "for i in $(seq 50); do [ -S " + bus + " ] && break; sleep 0.1; done;"
            "DBUS_SYSTEM_BUS_ADDRESS=unix:path=" + bus +
            " avahi-daemon -f " + dir_ + "/avahi.conf --no-drop-root --no-chroot --no-rlimits --no-proc-title "
            "> " + dir_ + "/avahi.log 2>&1 & A=$!;"
            "trap 'kill $D $A 2>/dev/null; wait' TERM; wait";
        posix_spawnattr_t attr;
        posix_spawnattr_init(&attr);
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attr, 0);
        const char* argv[] = {"unshare", "--net", "--mount", "--propagation", "private", "/bin/sh", "-c",
                              script.c_str(), nullptr};
        int rc = posix_spawn(&pid_, "/usr/bin/unshare", nullptr, &attr, const_cast<char**>(argv), environ);
        posix_spawnattr_destroy(&attr);
        if (rc != 0) {
            fail("cannot start the daemons");
            return;
        }
        setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + bus).c_str(), 1);
        // The daemon answers once it has registered on the bus.
        std::string last;
        for (int i = 0; i < 100; ++i) {
            if (auto client = net::AvahiDnsSd::connect(&last)) return;
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = 0;
                fail("the daemons ended at once (no namespaces here?)");
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        fail("the private daemon does not answer: " + last);
    }

    ~PrivateDaemon()
    {
        unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
        if (pid_ > 0) {
            // The whole group; the shell waits for its daemons, so none is left behind.
            kill(-pid_, SIGTERM);
            int status = 0;
            waitpid(pid_, &status, 0);
        }
    }

    const std::optional<std::string>& unavailable() const { return unavailable_; }

private:
    void fail(std::string why) { unavailable_ = std::move(why); }

    std::string dir_;
    pid_t pid_ = 0;
    std::optional<std::string> unavailable_;
};

struct Found : net::ServiceBrowserDelegate, net::ServiceDelegate {
    std::vector<std::string> found, removed;
    std::optional<net::TxtRecord> txt;
    bool resolved = false;
    fnd::ErrorPtr notResolved;
    void serviceBrowserDidFindService(net::ServiceBrowser&, const std::shared_ptr<net::Service>& s, bool) override
    {
        found.push_back(s->name());
    }
    void serviceBrowserDidRemoveService(net::ServiceBrowser&, const std::shared_ptr<net::Service>& s, bool) override
    {
        removed.push_back(s->name());
    }
    void serviceDidUpdateTxtRecord(net::Service&, const net::TxtRecord& record) override { txt = record; }
    void serviceDidResolveAddress(net::Service&) override { resolved = true; }
    void serviceDidNotResolve(net::Service&, const fnd::ErrorPtr& e) override { notResolved = e; }
};

bool waitFor(const std::function<bool()>& condition)
{
    return fnd::RunLoop::main().runUntil(condition, 15);
}

TEST(DnsSdSystemDaemon, ProgramsStartedApartFindEachOther)
{
    PrivateDaemon daemon;
    if (daemon.unavailable()) GTEST_SKIP() << "no private DNS-SD daemon: " << *daemon.unavailable();

    // The server's side: its own client publishes the service on a loopback address.
    auto serverSide = net::AvahiDnsSd::connect();
    ASSERT_TRUE(serverSide);
    net::DnsSdAnnouncement a;
    a.name = "SRV-1";
    a.type = "_dastrel._tcp";
    a.port = 45123;
    a.addresses = {{net::ServiceAddress::Family::IPv4, "127.0.0.1"}};
    a.txt = net::txtRecordWithStrings({{"Name", "Test Server"}, {"OS", "L"}});
    auto publication = serverSide->publish(a);
    ASSERT_NE(publication, 0u);

    // The program's side: the daemon's backend chosen because it answers.
    ASSERT_TRUE(net::useSystemDnsSdIfAvailable());
    auto delegate = std::make_shared<Found>();
    auto browser = net::ServiceBrowser::make();
    browser->setDelegate(delegate);
    browser->searchForServices("_dastrel._tcp");
    ASSERT_TRUE(waitFor([&] { return !delegate->found.empty(); }));
    EXPECT_EQ(delegate->found.front(), "SRV-1");

    auto service = net::Service::make("local.", "_dastrel._tcp", "SRV-1");
    service->setDelegate(delegate);
    service->startMonitoring();
    service->resolveWithTimeout(10);
    ASSERT_TRUE(waitFor([&] { return delegate->txt && (delegate->resolved || delegate->notResolved); }));
    ASSERT_TRUE(delegate->resolved) << delegate->notResolved->localizedDescription();
    EXPECT_EQ(service->port(), 45123);
    ASSERT_FALSE(service->addresses().empty());
    EXPECT_EQ(service->addresses().front().address, "127.0.0.1");
    const fnd::Data name = delegate->txt->at("Name");
    EXPECT_EQ(std::string(name.begin(), name.end()), "Test Server");

    serverSide->cancel(publication);
    EXPECT_TRUE(waitFor([&] { return !delegate->removed.empty(); }));
    service->stopMonitoring();
    browser->stop();
    net::DnsSd::resetForTesting();
}

}  // namespace
