/*
 * Classifies the machine's connectivity from its IPv4 and IPv6 routing tables and tells others
 * when it changes. One shared instance owns a watcher thread that sleeps on a netlink socket and
 * an eventfd; a wake, unless it is for shutdown, leads to refresh(), which reads the tables,
 * classes the default routes by the cellular name pattern and stores the result under mutex_. A
 * changed status is posted on the main run loop, while changed routes or a changed pattern call
 * the listeners on the refreshing thread. The setters run the same refresh() on their caller's
 * thread. Listeners are kept outside the instance and outlast it.
 */
#include "Platform/Network/Reachability.h"

#include <fnmatch.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <map>

#include "Platform/Foundation/FileUtil.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/Paths.h"
#include "Platform/Foundation/PropertyList.h"
#include "Platform/Foundation/RunLoop.h"

namespace net {

namespace {

constexpr unsigned kRouteUp = 0x0001;       // RTF_UP
constexpr unsigned kRouteReject = 0x0200;   // RTF_REJECT
constexpr size_t kMaxRouteTableBytes = 4 << 20;
// Without a route socket (none to bind) the tables are read again this often. With one, the
// watcher sleeps until the kernel reports a change: an idle program must not wake for nothing.
constexpr int kFallbackRereadMs = 2000;

std::mutex gInstanceMutex;
std::unique_ptr<Reachability> gInstance;

std::mutex gListenersMutex;
uint64_t gNextListener = 1;
std::map<uint64_t, std::shared_ptr<Reachability::ChangeListener>>& listeners()
{
    static std::map<uint64_t, std::shared_ptr<Reachability::ChangeListener>> m;
    return m;
}

bool sameRoutes(const std::vector<Reachability::Route>& a, const std::vector<Reachability::Route>& b)
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].interface != b[i].interface || a[i].isDefault != b[i].isDefault) return false;
    return true;
}

// Ports are not compared: the connected socket's own address carries one, those in the interface
// list do not.
bool sameAddress(const sockaddr* a, const sockaddr* b)
{
    if (!a || !b || a->sa_family != b->sa_family) return false;
    if (a->sa_family == AF_INET)
        return reinterpret_cast<const sockaddr_in*>(a)->sin_addr.s_addr ==
               reinterpret_cast<const sockaddr_in*>(b)->sin_addr.s_addr;
    if (a->sa_family == AF_INET6)
        return std::memcmp(&reinterpret_cast<const sockaddr_in6*>(a)->sin6_addr,
                           &reinterpret_cast<const sockaddr_in6*>(b)->sin6_addr, sizeof(in6_addr)) == 0;
    return false;
}

std::vector<std::string_view> fields(std::string_view line)
{
    std::vector<std::string_view> out;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
        if (i > start) out.push_back(line.substr(start, i - start));
    }
    return out;
}

// Sixteen digits fill the 64 bits of an unsigned long on 64-bit Linux; longer text is refused
// rather than overflowed. "1F" goes 1, then 1 * 16 + 15 = 31.
std::optional<unsigned long> hex(std::string_view text)
{
    if (text.empty() || text.size() > 16) return std::nullopt;
    unsigned long value = 0;
    for (char c : text) {
        int digit;
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        else return std::nullopt;
        value = value * 16 + unsigned(digit);
    }
    return value;
}

bool allZero(std::string_view text)
{
    return !text.empty() && text.find_first_not_of('0') == std::string_view::npos;
}

template <class Each>
void forEachLine(std::string_view text, Each each)
{
    while (!text.empty()) {
        size_t end = text.find('\n');
        each(text.substr(0, end));
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
}

std::string readText(const std::string& path)
{
    auto bytes = fnd::File::read(path);
    if (!bytes) return {};
    size_t n = std::min(bytes->size(), kMaxRouteTableBytes);
    return std::string(reinterpret_cast<const char*>(bytes->data()), n);
}

// Empty when the profile is missing, unreadable or has no string under the key; no interface then
// counts as cellular.
std::string patternFromDeviceProfile()
{
    auto bytes = fnd::File::read(fnd::Paths::preferences() + "/device-profile.plist");
    if (!bytes) return {};
    auto v = fnd::PropertyList::read(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    if (!v || !v->isDictionary()) return {};
    const fnd::Value& pattern = (*v)["cellularInterfacePattern"];
    return pattern.isString() ? pattern.asString() : std::string();
}

}  // namespace

std::vector<Reachability::Route> Reachability::parseIPv4Routes(std::string_view text)
{
    // Iface Destination Gateway Flags RefCnt Use Metric Mask ...; the first line names the columns.
    std::vector<Route> routes;
    bool header = true;
    forEachLine(text, [&](std::string_view line) {
        if (header) {
            header = false;
            return;
        }
        auto f = fields(line);
        if (f.size() < 8) return;
        auto destination = hex(f[1]);
        auto flags = hex(f[3]);
        auto mask = hex(f[7]);
        if (!destination || !flags || !mask) return;
        if (!(*flags & kRouteUp) || (*flags & kRouteReject)) return;
        routes.push_back(Route{std::string(f[0]), *destination == 0 && *mask == 0});
    });
    return routes;
}

std::vector<Reachability::Route> Reachability::parseIPv6Routes(std::string_view text)
{
    // destination prefix-length source prefix-length next-hop metric refcnt use flags iface; no header.
    std::vector<Route> routes;
    forEachLine(text, [&](std::string_view line) {
        auto f = fields(line);
        if (f.size() < 10 || f[0].size() != 32) return;
        auto prefix = hex(f[1]);
        auto flags = hex(f[8]);
        // The 32-digit destination is too long for hex() in one go, so its halves are checked
        // apart; allZero() then tests the whole text.
        if (!prefix || !flags || !hex(f[0].substr(0, 16)) || !hex(f[0].substr(16))) return;
        if (!(*flags & kRouteUp) || (*flags & kRouteReject)) return;
        routes.push_back(Route{std::string(f[9]), allZero(f[0]) && *prefix == 0});
    });
    return routes;
}

// One default route off loopback that is not cellular settles it as Wi-Fi, whatever its place in
// the list. With the pattern "rmnet*", defaults over rmnet0 and wlan0 give Wi-Fi, rmnet0 alone
// gives WWAN, and none gives NotReachable.
Reachability::Status Reachability::statusForRoutes(const std::vector<Route>& routes, const std::string& cellularPattern)
{
    bool cellular = false;
    for (const auto& route : routes) {
        if (!route.isDefault || route.interface == "lo") continue;
        bool isCellular = !cellularPattern.empty() && fnmatch(cellularPattern.c_str(), route.interface.c_str(), 0) == 0;
        if (!isCellular) return Status::ReachableViaWiFi;
        cellular = true;
    }
    return cellular ? Status::ReachableViaWWAN : Status::NotReachable;
}

Reachability& Reachability::internet()
{
    std::lock_guard lock(gInstanceMutex);
    if (!gInstance) gInstance.reset(new Reachability());
    return *gInstance;
}

void Reachability::resetForTesting()
{
    // Declared outside the lock's scope so that the instance is destroyed after gInstanceMutex is
    // released: the destructor joins the watcher, and a listener running there may be waiting in
    // internet() for that mutex.
    std::unique_ptr<Reachability> old;
    {
        std::lock_guard lock(gInstanceMutex);
        old = std::move(gInstance);
    }
}

Reachability::Reachability()
{
    cellularPattern_ = patternFromDeviceProfile();
    routes_ = readRoutes();
    classedPattern_ = cellularPattern_;
    status_ = statusForRoutes(routes_, cellularPattern_);
    wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    // Started last, since the watcher uses the pattern, routes and eventfd set above; until now no
    // other thread can see them, so no lock is held.
    watcher_ = std::thread([this] { watch(); });
}

Reachability::~Reachability()
{
    // Set before the write: a watcher woken earlier could drain the eventfd, find no stop and
    // sleep again. The count stays until read, so a write made before poll() starts still wakes
    // it. The descriptor is closed only after the join because the watcher polls it.
    stopping_ = true;
    if (wakeFd_ >= 0) {
        uint64_t one = 1;
        [[maybe_unused]] auto n = write(wakeFd_, &one, sizeof one);
    }
    if (watcher_.joinable()) watcher_.join();
    if (wakeFd_ >= 0) close(wakeFd_);
}

void Reachability::watch()
{
    pthread_setname_np(pthread_self(), "reachability");
    // Non-blocking, so that draining it in the loop below ends when the queue is empty instead of
    // waiting for the next message.
    int sock = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
    if (sock >= 0) {
        sockaddr_nl address{};
        address.nl_family = AF_NETLINK;
        address.nl_groups = RTMGRP_IPV4_ROUTE | RTMGRP_IPV6_ROUTE | RTMGRP_LINK;
        if (bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            close(sock);
            sock = -1;  // re-reading the tables now and then still notices changes
        }
    }
    while (!stopping_) {
        pollfd fds[2] = {{wakeFd_, POLLIN, 0}, {sock, POLLIN, 0}};
        bool kernelTables;
        {
            std::lock_guard lock(mutex_);
            kernelTables = !tablesFromFiles_;
        }
        // Tables read from files (tests) change without a kernel notice: those are read again
        // now and then.
        int n = poll(fds, sock >= 0 ? 2 : 1, sock >= 0 && kernelTables ? -1 : kFallbackRereadMs);
        if (n > 0 && (fds[0].revents & POLLIN)) {
            uint64_t count;
            [[maybe_unused]] auto r = read(wakeFd_, &count, sizeof count);
        }
        if (stopping_) break;
        // Drained before the tables are read: a change during the reading then leaves a message
        // for the next poll(). Draining afterwards could throw away its only notice.
        if (n > 0 && (fds[1].revents & POLLIN)) {
            // Every message (or an overflow, ENOBUFS, which lost some) means the tables are read
            // again below; what the messages say is not needed.
            char buffer[8192];
            while (recv(sock, buffer, sizeof buffer, 0) > 0) {
            }
        }
        try {
            refresh();
        } catch (const std::exception&) {
            // A table that cannot be read now is read again on the next turn.
        }
    }
    if (sock >= 0) close(sock);
}

// Takes no lock itself: refresh() calls it with mutex_ held, and the constructor before the
// watcher exists. IPv4 routes come first, and this fixed order matters to sameRoutes(), which
// compares position by position.
std::vector<Reachability::Route> Reachability::readRoutes() const
{
    auto routes = parseIPv4Routes(readText(ipv4Path_));
    auto v6 = parseIPv6Routes(readText(ipv6Path_));
    routes.insert(routes.end(), v6.begin(), v6.end());
    return routes;
}

void Reachability::refresh()
{
    bool changed, routesChanged;
    {
        std::lock_guard lock(mutex_);
        auto routes = readRoutes();
        Status now = statusForRoutes(routes, cellularPattern_);
        changed = now != status_;
        // A new pattern counts even when routes and status stay: going from none to "rmnet*" with
        // the default over wlan0 keeps Wi-Fi, yet isCellularInterface() now answers differently
        // for rmnet0.
        routesChanged = !sameRoutes(routes, routes_) || classedPattern_ != cellularPattern_;
        status_ = now;
        routes_ = std::move(routes);
        classedPattern_ = cellularPattern_;
    }
    if (changed)
        fnd::RunLoop::main().perform(
            [] { fnd::NotificationCenter::defaultCenter().post(kReachabilityChangedNotification); });
    if (routesChanged) {
        // Copied under the lock, called without it: a listener may then add or remove listeners or
        // ask for the status without deadlock, and the shared pointers keep a listener alive if it
        // is removed meanwhile.
        std::vector<std::shared_ptr<ChangeListener>> now;
        {
            std::lock_guard lock(gListenersMutex);
            for (const auto& [token, listener] : listeners()) now.push_back(listener);
        }
        for (const auto& listener : now) (*listener)(*this);
    }
}

bool Reachability::isCellularInterface(const std::string& name) const
{
    std::lock_guard lock(mutex_);
    return !cellularPattern_.empty() && !name.empty() && fnmatch(cellularPattern_.c_str(), name.c_str(), 0) == 0;
}

// Lets the kernel choose the route, then finds the interface that owns the source address it
// picked. Gives nothing when there is no route or no interface has that address.
std::optional<std::string> Reachability::interfaceTowards(const sockaddr* address, socklen_t length)
{
    if (!address || (address->sa_family != AF_INET && address->sa_family != AF_INET6)) return std::nullopt;
    const int fd = socket(address->sa_family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::nullopt;
    sockaddr_storage local{};
    socklen_t localLength = sizeof local;
    // Connecting a datagram socket only picks the route and the source address.
    const bool routed = connect(fd, address, length) == 0 &&
                        getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localLength) == 0;
    close(fd);
    if (!routed) return std::nullopt;
    ifaddrs* all = nullptr;
    if (getifaddrs(&all) != 0) return std::nullopt;
    std::optional<std::string> name;
    for (ifaddrs* i = all; i && !name; i = i->ifa_next)
        if (sameAddress(i->ifa_addr, reinterpret_cast<const sockaddr*>(&local))) name = std::string(i->ifa_name);
    freeifaddrs(all);
    return name;
}

uint64_t Reachability::addChangeListener(ChangeListener listener)
{
    std::lock_guard lock(gListenersMutex);
    const uint64_t token = gNextListener++;
    listeners()[token] = std::make_shared<ChangeListener>(std::move(listener));
    return token;
}

// An unknown token does nothing. A refresh() that copied the listeners before this call may still
// run the removed one after it returns.
void Reachability::removeChangeListener(uint64_t token)
{
    std::lock_guard lock(gListenersMutex);
    listeners().erase(token);
}

Reachability::Status Reachability::currentStatus() const
{
    std::lock_guard lock(mutex_);
    return status_;
}

void Reachability::setCellularInterfacePattern(std::string pattern)
{
    {
        std::lock_guard lock(mutex_);
        cellularPattern_ = std::move(pattern);
    }
    // Outside the lock, because refresh() takes mutex_ itself and one thread cannot lock a
    // std::mutex twice. Listeners called for the new pattern run on the caller's thread before
    // this returns.
    refresh();
}

std::string Reachability::cellularInterfacePattern() const
{
    std::lock_guard lock(mutex_);
    return cellularPattern_;
}

void Reachability::setRouteTablePathsForTesting(std::string ipv4Path, std::string ipv6Path)
{
    {
        std::lock_guard lock(mutex_);
        ipv4Path_ = std::move(ipv4Path);
        ipv6Path_ = std::move(ipv6Path);
        // Set before the wake below, since the watcher picks its timeout from it: a wait without
        // end becomes one of 2000 ms.
        tablesFromFiles_ = true;
    }
    // The watcher takes up its turns for the files.
    if (wakeFd_ >= 0) {
        uint64_t one = 1;
        [[maybe_unused]] auto n = write(wakeFd_, &one, sizeof one);
    }
    refresh();
}

}  // namespace net
