/*
 * Turns service-discovery results into a list of cast devices and tells listeners as devices come
 * and go. A browser reports services by name; each one gets an entry with its own service object,
 * which is monitored for TXT changes and resolved for address and port. Both kinds of result lead
 * to update(), which publishes a device once id, address and port are all known. Callbacks arrive
 * through one shared events object that holds the scanner weakly.
 */
#include "Platform/Media/Cast/DeviceScanner.h"

#include "Server/Foundation/ProtocolConstants.h"

#include <algorithm>

namespace av::cast {

namespace {

// A missing key and an empty value both give an empty string, so callers need only one check.
std::string txtString(const net::TxtRecord& txt, const char* key)
{
    auto it = txt.find(key);
    if (it == txt.end()) return {};
    // Bounded: a TXT value is at most 255 bytes on the wire; keep it so.
    const size_t n = std::min<size_t>(it->second.size(), 255);
    return std::string(reinterpret_cast<const char*>(it->second.data()), n);
}

}  // namespace

class DeviceScanner::Events : public net::ServiceBrowserDelegate, public net::ServiceDelegate {
public:
    explicit Events(std::weak_ptr<DeviceScanner> owner) : owner_(std::move(owner)) {}
    void serviceBrowserDidFindService(net::ServiceBrowser&, const std::shared_ptr<net::Service>& service, bool) override
    {
        if (auto o = owner_.lock()) o->found(service);
    }
    void serviceBrowserDidRemoveService(net::ServiceBrowser&, const std::shared_ptr<net::Service>& service, bool) override
    {
        if (auto o = owner_.lock()) o->removed(service);
    }
    void serviceDidUpdateTxtRecord(net::Service& service, const net::TxtRecord&) override
    {
        if (auto o = owner_.lock()) {
            auto it = o->entries_.find(service.name());
            // Port 0 means no resolve has succeeded yet. If none is running either, the new TXT
            // record is taken as a sign of life and resolving starts again.
            if (it != o->entries_.end() && !it->second.service->isResolving() && it->second.service->port() == 0)
                it->second.service->resolveWithTimeout(kResolveTimeout);
            o->update(service.name());
        }
    }
    void serviceDidResolveAddress(net::Service& service) override
    {
        if (auto o = owner_.lock()) o->update(service.name());
    }

private:
    std::weak_ptr<DeviceScanner> owner_;
};

std::shared_ptr<DeviceScanner> DeviceScanner::make() { return std::shared_ptr<DeviceScanner>(new DeviceScanner()); }

DeviceScanner::~DeviceScanner()
{
    // The events object can no longer lock its weak owner here, so a callback set off by these
    // stops does nothing.
    if (browser_) browser_->stop();
    for (auto& [name, entry] : entries_) {
        entry.service->stop();
        entry.service->stopMonitoring();
    }
}

template <class F>
void DeviceScanner::tell(F&& call)
{
    // Iterates over a copy, so a listener may add or remove listeners from within its callback.
    const auto listeners = listeners_;
    for (auto& weak : listeners)
        if (auto listener = weak.lock()) call(*listener);
}

void DeviceScanner::addListener(std::weak_ptr<DeviceScannerListener> listener) { listeners_.push_back(std::move(listener)); }

void DeviceScanner::removeListener(const std::shared_ptr<DeviceScannerListener>& listener)
{
    listeners_.erase(std::remove_if(listeners_.begin(), listeners_.end(),
                                    [&](const std::weak_ptr<DeviceScannerListener>& w) {
                                        auto l = w.lock();
                                        // Expired listeners are dropped along with the requested
                                        // one.
                                        return !l || l == listener;
                                    }),
                     listeners_.end());
}

void DeviceScanner::startScan()
{
    if (browser_) return;
    // weak_from_this() works only once a shared_ptr owns the scanner, so this cannot move into the
    // constructor.
    browserEvents_ = std::make_shared<Events>(weak_from_this());
    browser_ = net::ServiceBrowser::make();
    browser_->setDelegate(browserEvents_);
    browser_->searchForServices(Orvane::Foundation::ProtocolConstants::castServiceType, "");
}

std::vector<Device> DeviceScanner::devices() const
{
    std::vector<std::pair<uint64_t, Device>> online;
    for (auto& [name, entry] : entries_)
        if (entry.device) online.emplace_back(entry.order, *entry.device);
    std::sort(online.begin(), online.end(), [](auto& a, auto& b) { return a.first < b.first; });
    std::vector<Device> out;
    for (auto& [order, device] : online) out.push_back(device);
    return out;
}

void DeviceScanner::found(const std::shared_ptr<net::Service>& service)
{
    if (entries_.count(service->name())) return;
    // The cap counts every entry, including services that never resolved to a device.
    if (entries_.size() >= kMaxServices) return;
    Entry entry;
    entry.service = net::Service::make(service->domain(), service->type(), service->name());
    entry.events = browserEvents_;
    entry.service->setDelegate(entry.events);
    // Stored before monitoring and resolving start, because update() ignores names without an
    // entry.
    entries_[service->name()] = entry;
    entry.service->startMonitoring();
    entry.service->resolveWithTimeout(kResolveTimeout);
}

void DeviceScanner::removed(const std::shared_ptr<net::Service>& service)
{
    auto it = entries_.find(service->name());
    if (it == entries_.end()) return;
    // The copy keeps the service and device usable after the erase; listeners that call devices()
    // from the callback no longer see this one.
    Entry entry = it->second;
    entries_.erase(it);
    entry.service->stop();
    entry.service->stopMonitoring();
    if (entry.device) tell([&](DeviceScannerListener& l) { l.deviceDidGoOffline(*entry.device); });
}

void DeviceScanner::update(const std::string& name)
{
    auto it = entries_.find(name);
    if (it == entries_.end()) return;
    Entry& entry = it->second;
    const net::TxtRecord& txt = entry.service->txtRecord();
    const std::string id = txtString(txt, "id");
    std::string address;
    for (const net::ServiceAddress& a : entry.service->addresses())
        if (a.family == net::ServiceAddress::Family::IPv4) {
            address = a.address;
            break;
        }
    // IPv4 is preferred wherever it stands in the list: IPv6 then IPv4 gives the IPv4 address,
    // while IPv6 alone gives the first IPv6 one.
    if (address.empty() && !entry.service->addresses().empty()) address = entry.service->addresses().front().address;
    // An incomplete result changes nothing: a new entry stays out of devices(), and one already
    // online keeps its last device.
    if (id.empty() || address.empty() || entry.service->port() == 0) return;
    Device device;
    device.deviceId = id;
    device.friendlyName = txtString(txt, "fn");
    if (device.friendlyName.empty()) device.friendlyName = name;
    device.modelName = txtString(txt, "md");
    device.serviceName = name;
    device.ipAddress = address;
    device.servicePort = entry.service->port();
    if (entry.device && *entry.device == device) return;
    const bool wasOnline = entry.device.has_value();
    // Numbered on coming online, not on discovery: if A is found first but B resolves first, B
    // gets 1 and A gets 2, and devices() lists B before A.
    if (!wasOnline) entry.order = ++order_;
    entry.device = device;
    // Last, since a listener may change entries_ and leave `entry` dangling; later changes to an
    // online device show only through devices().
    if (!wasOnline) tell([&](DeviceScannerListener& l) { l.deviceDidComeOnline(device); });
}

}  // namespace av::cast
