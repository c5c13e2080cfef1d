#pragma once
// Custom URL protocols: handlers registered process-wide answer URLs of their own schemes in
// process, without any network access. The loader that consults the registry (the media
// engine's input hook) calls the handler on its own thread and collects the answer.

#include "Platform/Foundation/Error.h"
#include "Platform/Network/Request.h"
#include "Platform/Network/Response.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace net {

enum class CacheStoragePolicy : int { Allowed = 0, AllowedInMemoryOnly = 1, NotAllowed = 2 };

// What a handler tells its loader, in order: a response, data, then the end or an error.
class UrlProtocolClient {
public:
    virtual ~UrlProtocolClient() = default;
    virtual void didReceiveResponse(const Response& response, CacheStoragePolicy policy) = 0;
    virtual void didLoadData(const uint8_t* bytes, size_t length) = 0;
    virtual void didFinishLoading() = 0;
    virtual void didFailWithError(fnd::ErrorPtr error) = 0;
};

class UrlProtocol {
public:
    virtual ~UrlProtocol() = default;
    virtual bool canHandle(const Request& request) const = 0;
    virtual Request canonicalRequest(const Request& request) const { return request; }
    // On the loader's thread.
    virtual void startLoading(const Request& request, UrlProtocolClient& client) = 0;
    virtual void stopLoading() {}
};

class UrlProtocolRegistry {
public:
    // Later registrations are asked first. Registering the same handler twice has no effect.
    static void registerProtocol(std::shared_ptr<UrlProtocol> protocol);
    static void unregisterProtocol(const std::shared_ptr<UrlProtocol>& protocol);
    // The handler that takes the request, or none.
    static std::shared_ptr<UrlProtocol> handlerFor(const Request& request);
};

// Loads a request through its handler synchronously: the data (in a buffer that is wiped when
// it goes) or the handler's error. No handler: nullptr and no error.
class WipedBytes {
public:
    WipedBytes() = default;
    ~WipedBytes() { wipe(); }
    WipedBytes(const WipedBytes&) = delete;
    WipedBytes& operator=(const WipedBytes&) = delete;
    void append(const uint8_t* bytes, size_t length);
    void wipe();
    const std::vector<uint8_t>& bytes() const { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
};

struct ProtocolLoad {
    bool handled = false;
    Response response;
    std::unique_ptr<WipedBytes> data = std::make_unique<WipedBytes>();
    fnd::ErrorPtr error;
};
ProtocolLoad loadThroughProtocol(const Request& request);

}  // namespace net
