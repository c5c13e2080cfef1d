#pragma once
// Whether "the internet" can be reached, and how: through Wi-Fi (any route whose interface is not cellular) or
// cellular only. Reachable when a default route (IPv4 or IPv6) leaves through an interface other than loopback.
// An interface is cellular when its name matches the cellular interface pattern (a shell-style pattern, none by
// default; from "cellularInterfacePattern" in Library/Preferences/device-profile.plist, or set by a test).
// The route table is watched through a netlink route socket (with a slow re-read as a fallback); a change posts
// kReachabilityChangedNotification on the main loop.

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace net {

constexpr const char* kReachabilityChangedNotification = "kNetworkReachabilityChangedNotification";

class Reachability {
public:
    enum class Status { NotReachable = 0, ReachableViaWiFi = 1, ReachableViaWWAN = 2 };

    struct Route {
        std::string interface;
        bool isDefault = false;
    };

    // The monitor of the internet connection, made (and watching) on first use.
    static Reachability& internet();
    // Stops and drops the monitor; the next internet() reads the settings and the routes again (tests).
    static void resetForTesting();

    ~Reachability();
    Reachability(const Reachability&) = delete;
    Reachability& operator=(const Reachability&) = delete;

    Status currentStatus() const;
    bool isReachable() const { return currentStatus() != Status::NotReachable; }
    bool isReachableViaWiFi() const { return currentStatus() == Status::ReachableViaWiFi; }
    bool isReachableViaWWAN() const { return currentStatus() == Status::ReachableViaWWAN; }

    // Empty: no interface is cellular. Takes effect at once (a change posts the notice on the main loop).
    void setCellularInterfacePattern(std::string pattern);
    std::string cellularInterfacePattern() const;
    // Reads routes from these files (the /proc/net formats) in place of the system's (tests).
    void setRouteTablePathsForTesting(std::string ipv4Path, std::string ipv6Path);
    // Reads the routes now and posts the notice when the status changed.
    void refresh();

    // The status the routes give under a pattern.
    static Status statusForRoutes(const std::vector<Route>& routes, const std::string& cellularPattern);
    // Parsers of the /proc/net/route and /proc/net/ipv6_route texts; malformed lines are skipped.
    static std::vector<Route> parseIPv4Routes(std::string_view text);
    static std::vector<Route> parseIPv6Routes(std::string_view text);

private:
    Reachability();
    void watch();
    std::vector<Route> readRoutes() const;

    mutable std::mutex mutex_;
    std::string cellularPattern_;
    std::string ipv4Path_ = "/proc/net/route";
    std::string ipv6Path_ = "/proc/net/ipv6_route";
    Status status_ = Status::NotReachable;
    int wakeFd_ = -1;
    std::atomic<bool> stopping_{false};
    std::thread watcher_;
};

}  // namespace net
