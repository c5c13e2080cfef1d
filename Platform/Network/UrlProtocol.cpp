/*
 * Keeps a process-wide list of URL handlers and runs a request through the first one that accepts
 * it, on the calling thread. loadThroughProtocol looks up the handler, then hands it a collector
 * that writes the response, body and error straight into the load it returns. The body sits in a
 * buffer that is zeroed before its memory is given up. One mutex guards the list.
 */
#include "Platform/Network/UrlProtocol.h"

#include <algorithm>
#include <mutex>

namespace net {

namespace {

std::mutex& registryMutex()
{
    static std::mutex m;
    return m;
}

std::vector<std::shared_ptr<UrlProtocol>>& registry()
{
    static std::vector<std::shared_ptr<UrlProtocol>> r;
    return r;
}

// Explicit wiping the optimiser may not drop.
void wipeBytes(uint8_t* p, size_t n)
{
    volatile uint8_t* v = p;
    while (n--) *v++ = 0;
}

class Collector : public UrlProtocolClient {
public:
    explicit Collector(ProtocolLoad& load) : load_(load) {}
    void didReceiveResponse(const Response& response, CacheStoragePolicy) override { load_.response = response; }
    void didLoadData(const uint8_t* bytes, size_t length) override
    {
        // Data arriving after the end or an error is dropped, so a wiped body is not filled again.
        if (!finished_) load_.data->append(bytes, length);
    }
    void didFinishLoading() override { finished_ = true; }
    void didFailWithError(fnd::ErrorPtr error) override
    {
        finished_ = true;
        load_.error = error ? error : fnd::Error::make("NSURLErrorDomain", -1, "The resource could not be loaded.");
        load_.data->wipe();
    }

private:
    ProtocolLoad& load_;
    bool finished_ = false;
};

}  // namespace

void WipedBytes::append(const uint8_t* bytes, size_t length)
{
    if (bytes_.size() + length > bytes_.capacity()) {
        // Grow by hand so no unwiped copy is left behind by a reallocation.
        std::vector<uint8_t> bigger;
        // At least doubles: 20 bytes added to a full 100-byte buffer reserve 200, not 120.
        bigger.reserve(std::max(bytes_.size() + length, bytes_.capacity() * 2));
        bigger.insert(bigger.end(), bytes_.begin(), bytes_.end());
        // The old block is zeroed before the new bytes are copied, so the input must not point
        // into this buffer.
        wipe();
        bytes_.swap(bigger);
    }
    bytes_.insert(bytes_.end(), bytes, bytes + length);
}

void WipedBytes::wipe()
{
    if (bytes_.capacity()) wipeBytes(bytes_.data(), bytes_.capacity());
    bytes_.clear();
}

void UrlProtocolRegistry::registerProtocol(std::shared_ptr<UrlProtocol> protocol)
{
    if (!protocol) return;
    std::lock_guard lock(registryMutex());
    auto& r = registry();
    if (std::find(r.begin(), r.end(), protocol) == r.end()) r.insert(r.begin(), std::move(protocol));
}

void UrlProtocolRegistry::unregisterProtocol(const std::shared_ptr<UrlProtocol>& protocol)
{
    std::lock_guard lock(registryMutex());
    auto& r = registry();
    r.erase(std::remove(r.begin(), r.end(), protocol), r.end());
}

std::shared_ptr<UrlProtocol> UrlProtocolRegistry::handlerFor(const Request& request)
{
    // canHandle runs on a copy, outside the lock, so a handler may register or unregister there
    // without deadlock.
    std::vector<std::shared_ptr<UrlProtocol>> copy;
    {
        std::lock_guard lock(registryMutex());
        copy = registry();
    }
    for (auto& p : copy)
        if (p->canHandle(request)) return p;
    return nullptr;
}

ProtocolLoad loadThroughProtocol(const Request& request)
{
    ProtocolLoad load;
    auto handler = UrlProtocolRegistry::handlerFor(request);
    if (!handler) return load;
    load.handled = true;
    // Refers to the local load, so the handler must make its last client call before stopLoading
    // returns.
    Collector collector(load);
    handler->startLoading(handler->canonicalRequest(request), collector);
    handler->stopLoading();
    return load;
}

}  // namespace net
