#pragma once
// Finds cast receivers: browses "_googlecast._tcp" through the DNS-SD front end, reads each
// service's TXT record ("id", "fn", "md") and resolves its address. A receiver is online once it
// has resolved with a device id, and offline when its service goes away. Scanning never stops
// once started. Main thread only; listeners hear of changes on the main run loop.

#include "Platform/Media/Cast/CastTypes.h"
#include "Platform/Network/DnsSd.h"

#include <map>
#include <memory>
#include <vector>

namespace av::cast {

class DeviceScannerListener {
public:
    virtual ~DeviceScannerListener() = default;
    virtual void deviceDidComeOnline(const Device& device) { (void)device; }
    virtual void deviceDidGoOffline(const Device& device) { (void)device; }
};

class DeviceScanner : public std::enable_shared_from_this<DeviceScanner> {
public:
    // Receivers whose service does not resolve in this time are tried again at the next TXT change.
    static constexpr double kResolveTimeout = 10.0;
    // At most this many services are followed at once (a flood of announcements stays bounded).
    static constexpr size_t kMaxServices = 64;

    static std::shared_ptr<DeviceScanner> make();
    ~DeviceScanner();

    void addListener(std::weak_ptr<DeviceScannerListener> listener);
    void removeListener(const std::shared_ptr<DeviceScannerListener>& listener);
    void setPassiveScan(bool passive) { passive_ = passive; }
    bool passiveScan() const { return passive_; }

    void startScan();
    bool isScanning() const { return browser_ != nullptr; }
    // Online receivers, in the order they came online.
    std::vector<Device> devices() const;

    class Events;

private:
    DeviceScanner() = default;
    struct Entry {
        std::shared_ptr<net::Service> service;
        std::shared_ptr<Events> events;
        std::optional<Device> device;  // set while online
        uint64_t order = 0;
    };
    void found(const std::shared_ptr<net::Service>& service);
    void removed(const std::shared_ptr<net::Service>& service);
    void update(const std::string& name);
    template <class F> void tell(F&& call);

    bool passive_ = false;
    std::shared_ptr<net::ServiceBrowser> browser_;
    std::shared_ptr<Events> browserEvents_;
    std::map<std::string, Entry> entries_;  // by instance name
    uint64_t order_ = 0;
    std::vector<std::weak_ptr<DeviceScannerListener>> listeners_;
};

}  // namespace av::cast
