#pragma once
// Whether "the internet" can be reached, and how: through Wi-Fi (any route whose interface is not cellular) or
// cellular only. Reachable when a default route (IPv4 or IPv6) leaves through an interface other than loopback.
// An interface is cellular when its name matches the cellular interface pattern (a shell-style pattern, none by
// default; from "cellularInterfacePattern" in Library/Preferences/device-profile.plist, or set by a test).
// The route table is watched through a netlink route socket (with a slow re-read as a fallback); a change posts
// kReachabilityChangedNotification on the main loop.

#include <sys/socket.h>

#include <atomic>
#include <cstdint>
#include <functional>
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

    // Whether an interface of this name counts as cellular under the current pattern.
    bool isCellularInterface(const std::string& name) const;
    // The interface the system would send packets to `address` through (the route it picks for
    // a datagram socket connected there; nothing is sent), nullopt when there is no route.
    static std::optional<std::string> interfaceTowards(const sockaddr* address, socklen_t length);

    // Told (on the thread that noticed: the watcher, or a caller of the setters or refresh())
    // after the routes or the cellular pattern changed, whether or not the status did. A
    // listener must not call the setters. Listeners outlive resetForTesting.
    using ChangeListener = std::function<void(Reachability&)>;
    static uint64_t addChangeListener(ChangeListener listener);
    static void removeChangeListener(uint64_t token);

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
    bool tablesFromFiles_ = false;  // set for tests: no kernel notice says when they change
    Status status_ = Status::NotReachable;
    std::vector<Route> routes_;
    std::string classedPattern_;  // the pattern routes_ and status_ were classed under
    int wakeFd_ = -1;
    std::atomic<bool> stopping_{false};
    std::thread watcher_;
};

}  // namespace net
