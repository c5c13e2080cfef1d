// Reachability of the internet from the route tables: Wi-Fi through any non-cellular default route, cellular
// when every default route leaves through an interface of the cellular pattern, and change notices on main.

#include "Platform/Network/Reachability.h"

#include "Platform/Foundation/FileUtil.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/Paths.h"
#include "Platform/Foundation/RunLoop.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

namespace {

using Status = net::Reachability::Status;

const char* kIPv4Header = "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";
const char* kEth0Default = "eth0\t00000000\t010200C0\t0003\t0\t0\t0\t00000000\t0\t0\t0\n";
const char* kEth0Subnet = "eth0\t000200C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n";
const char* kWwanDefault = "wwan0\t00000000\t0100000A\t0003\t0\t0\t100\t00000000\t0\t0\t0\n";
const char* kDownDefault = "eth1\t00000000\t010200C0\t0002\t0\t0\t0\t00000000\t0\t0\t0\n";
// An IPv6 default through wlan0, and the kernel's unreachable default on loopback.
const char* kV6WlanDefault =
    "00000000000000000000000000000000 00 00000000000000000000000000000000 00 fe800000000000000000000000000001 "
    "00000400 00000001 00000000 00000003     wlan0\n";
const char* kV6LoReject =
    "00000000000000000000000000000000 00 00000000000000000000000000000000 00 00000000000000000000000000000000 "
    "ffffffff 00000001 00000000 00200200       lo\n";

TEST(Reachability, StatusFromTheRouteTables)
{
    struct Case {
        std::string ipv4, ipv6, pattern;
        Status expected;
    } cases[] = {
        {std::string(kIPv4Header) + kEth0Default + kEth0Subnet, "", "", Status::ReachableViaWiFi},
        {std::string(kIPv4Header) + kEth0Subnet, "", "", Status::NotReachable},  // no default route
        {std::string(kIPv4Header) + kDownDefault, "", "", Status::NotReachable},  // default route not up
        {std::string(kIPv4Header) + kEth0Default, "", "eth*", Status::ReachableViaWWAN},
        {std::string(kIPv4Header) + kEth0Default + kWwanDefault, "", "wwan*", Status::ReachableViaWiFi},
        {std::string(kIPv4Header) + kWwanDefault, "", "wwan*", Status::ReachableViaWWAN},
        {std::string(kIPv4Header) + kWwanDefault, kV6WlanDefault, "wwan*", Status::ReachableViaWiFi},
        {"", std::string(kV6LoReject), "", Status::NotReachable},
        {"", std::string(kV6WlanDefault), "", Status::ReachableViaWiFi},
        {"garbage\nwith no\tcolumns", "short line\n", "", Status::NotReachable},
    };
    for (const auto& c : cases) {
        auto routes = net::Reachability::parseIPv4Routes(c.ipv4);
        auto v6 = net::Reachability::parseIPv6Routes(c.ipv6);
        routes.insert(routes.end(), v6.begin(), v6.end());
        EXPECT_EQ(net::Reachability::statusForRoutes(routes, c.pattern), c.expected) << c.ipv4 << c.ipv6 << c.pattern;
    }
}

TEST(Reachability, ChangesArePostedOnTheMainLoop)
{
    const std::string v4 = fnd::Paths::tmp() + "route", v6 = fnd::Paths::tmp() + "ipv6_route";
    auto write = [](const std::string& path, const std::string& text) {
        ASSERT_TRUE(fnd::File::writeAtomically(path, std::string_view(text)));
    };
    write(v4, std::string(kIPv4Header) + kEth0Default);
    write(v6, "");

    auto& reachability = net::Reachability::internet();
    int notices = 0;
    auto token = fnd::NotificationCenter::defaultCenter().observe(
        net::kReachabilityChangedNotification, nullptr, [&](const fnd::Notification&) {
            EXPECT_TRUE(fnd::RunLoop::isMainThread());
            ++notices;
        });
    reachability.setCellularInterfacePattern("");
    reachability.setRouteTablePathsForTesting(v4, v6);
    fnd::RunLoop::main().runPending();
    notices = 0;
    EXPECT_EQ(reachability.currentStatus(), Status::ReachableViaWiFi);

    reachability.setCellularInterfacePattern("eth0");  // the test setting that reaches cellular
    EXPECT_EQ(reachability.currentStatus(), Status::ReachableViaWWAN);
    EXPECT_EQ(notices, 0);  // not on the caller's turn
    fnd::RunLoop::main().runUntil([&] { return notices > 0; }, 5);
    EXPECT_EQ(notices, 1);

    // The route table changes under the watcher: noticed without being asked.
    write(v4, std::string(kIPv4Header) + kEth0Subnet);
    fnd::RunLoop::main().runUntil([&] { return notices > 1; }, 15);
    EXPECT_EQ(notices, 2);
    EXPECT_FALSE(reachability.isReachable());

    reachability.setCellularInterfacePattern("");  // no status change: no notice
    fnd::RunLoop::main().runPending();
    EXPECT_EQ(notices, 2);
    fnd::NotificationCenter::defaultCenter().remove(token);
    net::Reachability::resetForTesting();
}

// The context switches of the process's thread of that name (-1: none), and whether it sleeps.
std::pair<long, bool> threadSwitches(const std::string& name)
{
    for (const auto& task : fnd::File::list("/proc/self/task")) {
        const std::string dir = "/proc/self/task/" + task;
        std::string comm;
        std::getline(std::ifstream(dir + "/comm"), comm);
        if (comm != name) continue;
        long switches = 0;
        bool sleeping = false;
        std::ifstream lines(dir + "/status");
        for (std::string line; std::getline(lines, line);) {
            if (line.rfind("State:", 0) == 0) sleeping = line.find("S (sleeping)") != std::string::npos;
            if (line.find("ctxt_switches:") != std::string::npos) switches += std::stol(line.substr(line.find(':') + 1));
        }
        return {switches, sleeping};
    }
    return {-1, false};
}

TEST(Reachability, TheWatcherSleepsWhileTheRoutesStayTheSame)
{
    net::Reachability::resetForTesting();
    auto& reachability = net::Reachability::internet();
    (void)reachability.currentStatus();
    // Its thread has started and waits.
    std::pair<long, bool> at;
    ASSERT_TRUE(fnd::RunLoop::main().runUntil([&] {
        at = threadSwitches("reachability");
        return at.first >= 0 && at.second;
    }, 30));
    // A stretch with no route change: the watcher is not woken once (it used to read the tables
    // again every two seconds).
    std::this_thread::sleep_for(std::chrono::seconds(3));
    EXPECT_EQ(threadSwitches("reachability").first, at.first);
    net::Reachability::resetForTesting();
}

TEST(Reachability, RealRoutesFollowTheCellularSetting)
{
    auto& reachability = net::Reachability::internet();
    reachability.setCellularInterfacePattern("");
    Status open = reachability.currentStatus();
    if (open == Status::NotReachable) GTEST_SKIP() << "this machine has no default route";
    EXPECT_EQ(open, Status::ReachableViaWiFi);
    reachability.setCellularInterfacePattern("*");
    EXPECT_EQ(reachability.currentStatus(), Status::ReachableViaWWAN);
    net::Reachability::resetForTesting();
}

}  // namespace
