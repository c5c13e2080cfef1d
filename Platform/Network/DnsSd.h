#pragma once
// DNS-SD (service discovery): browsing a service type, watching a service's TXT record and
// resolving a service to its host, port and addresses. The work is done by a replaceable
// backend; by default the in-process registry of DnsSdInProcess.h, so nothing leaves the
// machine unless a system backend is installed. Browsers and services are used on the main
// thread and report to their delegates there (in the common run-loop modes), whatever
// thread the backend answers on.

#include "Platform/Foundation/Error.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Foundation/Value.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace net {

class InProcessDnsSd;

constexpr const char* kDnsSdErrorDomain = "DnsSdErrorDomain";
enum DnsSdErrorCode : int64_t {
    kDnsSdErrorTimedOut = 1,  // the service did not resolve in time
};

// The browsing domain of the local network; also what an empty domain means when resolving.
constexpr const char* kDnsSdLocalDomain = "local.";

// A TXT record, decoded: key -> value bytes (a key without "=" has empty bytes).
using TxtRecord = std::map<std::string, fnd::Data>;

struct ServiceAddress {
    enum class Family { IPv4, IPv6 };
    Family family = Family::IPv4;
    std::string address;  // numeric text: "127.0.0.1", "::1"
    bool operator==(const ServiceAddress&) const = default;
};

// One service instance: its name within a type and a domain.
struct ServiceKey {
    std::string name;
    std::string type;    // "_example._tcp"
    std::string domain;  // "local."
    bool operator==(const ServiceKey&) const = default;
};

// What resolution found.
struct ResolvedService {
    std::string hostName;  // "host.local."
    uint16_t port = 0;
    std::vector<ServiceAddress> addresses;
};

// The machinery under browsers and services. Callbacks may come on any thread, never while
// the caller of a method below holds a lock of the backend; none comes after cancel()
// returned for its token (the front end also ignores late ones).
class DnsSdBackend {
public:
    using Token = uint64_t;  // never 0
    struct BrowseEvents {
        std::function<void(const ServiceKey& service, bool moreComing)> found;
        std::function<void(const ServiceKey& service, bool moreComing)> removed;
    };

    virtual ~DnsSdBackend() = default;
    // Services of `type`; an empty domain browses the default domains (the local network).
    // Services present now are reported as found at once.
    virtual Token browse(const std::string& type, const std::string& domain, BrowseEvents events) = 0;
    // The service's TXT record now (when it is known) and after every change.
    virtual Token monitorTxt(const ServiceKey& service, std::function<void(const TxtRecord&)> updated) = 0;
    // Calls `resolved` once when the service resolves. Failure is silence: the front end owns
    // the time-out.
    virtual Token resolve(const ServiceKey& service, std::function<void(const ResolvedService&)> resolved) = 0;
    virtual void cancel(Token token) = 0;
};

// The backend seam.
class DnsSd {
public:
    // The backend every new browser and service uses.
    static std::shared_ptr<DnsSdBackend> backend();
    static void setBackend(std::shared_ptr<DnsSdBackend> backend);
    // The process's in-process registry (the default backend), where test peers publish.
    static std::shared_ptr<InProcessDnsSd> inProcess();
    // A fresh, empty in-process registry becomes the backend.
    static void resetForTesting();
};

class Service;
class ServiceBrowser;

class ServiceBrowserDelegate {
public:
    virtual ~ServiceBrowserDelegate() = default;
    virtual void serviceBrowserDidFindService(ServiceBrowser& browser, const std::shared_ptr<Service>& service,
                                              bool moreComing)
    {
        (void)browser, (void)service, (void)moreComing;
    }
    virtual void serviceBrowserDidRemoveService(ServiceBrowser& browser, const std::shared_ptr<Service>& service,
                                                bool moreComing)
    {
        (void)browser, (void)service, (void)moreComing;
    }
    virtual void serviceBrowserDidStopSearch(ServiceBrowser& browser) { (void)browser; }
};

class ServiceDelegate {
public:
    virtual ~ServiceDelegate() = default;
    virtual void serviceDidUpdateTxtRecord(Service& service, const TxtRecord& txt) { (void)service, (void)txt; }
    // hostName(), port() and addresses() are set; addresses may be empty.
    virtual void serviceDidResolveAddress(Service& service) { (void)service; }
    virtual void serviceDidNotResolve(Service& service, const fnd::ErrorPtr& error) { (void)service, (void)error; }
};

// Browses one service type. Main thread only.
class ServiceBrowser : public std::enable_shared_from_this<ServiceBrowser> {
public:
    static std::shared_ptr<ServiceBrowser> make();
    ~ServiceBrowser();

    // Held weakly.
    void setDelegate(std::weak_ptr<ServiceBrowserDelegate> delegate) { delegate_ = std::move(delegate); }
    // Starts the search (stopping an earlier one). Found and removed services arrive on later
    // turns of the main loop.
    void searchForServices(const std::string& type, const std::string& domain = "");
    // Ends the search: nothing more is found or removed; the delegate then hears
    // serviceBrowserDidStopSearch on a later turn, when it is still set.
    void stop();
    bool isSearching() const { return token_ != 0; }

    ServiceBrowser(const ServiceBrowser&) = delete;
    ServiceBrowser& operator=(const ServiceBrowser&) = delete;

private:
    ServiceBrowser() = default;
    void deliver(const ServiceKey& key, bool moreComing, bool found, uint64_t generation);

    std::weak_ptr<ServiceBrowserDelegate> delegate_;
    std::shared_ptr<DnsSdBackend> backend_;
    DnsSdBackend::Token token_ = 0;
    uint64_t generation_ = 0;  // each search counts up; late events of an earlier one are dropped
};

// One service instance. Main thread only.
class Service : public std::enable_shared_from_this<Service> {
public:
    // An empty domain means "local.".
    static std::shared_ptr<Service> make(const std::string& domain, const std::string& type, const std::string& name);
    ~Service();

    const std::string& name() const { return key_.name; }
    const std::string& type() const { return key_.type; }
    const std::string& domain() const { return key_.domain; }
    const ServiceKey& key() const { return key_; }
    // Same name, type and domain.
    bool isEqual(const Service& other) const { return key_ == other.key_; }

    void setDelegate(std::weak_ptr<ServiceDelegate> delegate) { delegate_ = std::move(delegate); }

    // The TXT record as it is now and at every change, to serviceDidUpdateTxtRecord.
    void startMonitoring();
    void stopMonitoring();
    const TxtRecord& txtRecord() const { return txt_; }

    // Resolves: serviceDidResolveAddress, or serviceDidNotResolve with kDnsSdErrorTimedOut
    // after `timeout` seconds of fnd::Clock (no time-out when not positive). Restarts a
    // resolution under way.
    void resolveWithTimeout(double timeout);
    // Ends a resolution under way without a report.
    void stop();
    bool isResolving() const { return resolveToken_ != 0; }

    // Set by resolution.
    const std::string& hostName() const { return resolved_.hostName; }
    uint16_t port() const { return resolved_.port; }
    const std::vector<ServiceAddress>& addresses() const { return resolved_.addresses; }

    Service(const Service&) = delete;
    Service& operator=(const Service&) = delete;

private:
    explicit Service(ServiceKey key) : key_(std::move(key)) {}
    void resolveEnded();

    ServiceKey key_;
    std::weak_ptr<ServiceDelegate> delegate_;
    std::shared_ptr<DnsSdBackend> backend_;
    DnsSdBackend::Token monitorToken_ = 0;
    DnsSdBackend::Token resolveToken_ = 0;
    uint64_t monitorGeneration_ = 0;
    uint64_t resolveGeneration_ = 0;
    std::shared_ptr<fnd::PerformHandle> timeout_;
    TxtRecord txt_;
    ResolvedService resolved_;
};

}  // namespace net
