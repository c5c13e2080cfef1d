/*
 * Serves key bytes from a table in memory to the URL-loading system. setKey and removeKeyForPath
 * change the table, and startLoading looks up the host part of the requested URL in it and answers
 * through the client. The table is shared by the whole process and guarded by the class lock,
 * because loads may run on another thread than the one that sets keys. A key must be in place
 * before its URL is loaded: a load does not wait for one.
 */
#include "Source/playback/OVKeyURLProtocol.h"

#include <map>
#include <memory>
#include <mutex>

namespace {

constexpr const char* kKeyErrorDomain = "OVKeyURLProtocolErrorDomain";

void wipe(fnd::Data& data)
{
    // Writing through a volatile pointer keeps the compiler from dropping stores into a buffer
    // that is cleared right afterwards.
    volatile uint8_t* p = data.data();
    for (size_t i = 0; i < data.size(); ++i) p[i] = 0;
    data.clear();
}

struct KeyTable {
    std::map<std::string, fnd::Data> keys;
    ~KeyTable()
    {
        for (auto& [path, key] : keys) wipe(key);
    }
};

// The table, made on first use; every access holds the class lock.
KeyTable& table()
{
    static KeyTable t;
    return t;
}

std::recursive_mutex& classLock() { return fnd::Object::classMutex("OVKeyURLProtocol"); }

}  // namespace

void OVKeyURLProtocol::initialize()
{
    static std::once_flag once;
    std::call_once(once, [] { net::UrlProtocolRegistry::registerProtocol(std::make_shared<OVKeyURLProtocol>()); });
}

bool OVKeyURLProtocol::canInitWithRequest(const net::Request& request)
{
    initialize();
    const auto& url = request.url();
    return url.size() >= 4 && url.compare(0, 4, "key:") == 0;
}

net::Request OVKeyURLProtocol::canonicalRequestForRequest(const net::Request& request)
{
    initialize();
    return request;
}

void OVKeyURLProtocol::setKey(const fnd::Data& key, const std::string& path)
{
    initialize();
    std::lock_guard lock(classLock());
    auto& slot = table().keys[path];
    // The old bytes are overwritten before the assignment, which might otherwise release or reuse
    // their storage unwiped. For a new path the slot is empty and this does nothing.
    wipe(slot);
    slot = key;
}

void OVKeyURLProtocol::removeKeyForPath(const std::string& path)
{
    initialize();
    std::lock_guard lock(classLock());
    auto it = table().keys.find(path);
    if (it == table().keys.end()) return;
    wipe(it->second);
    table().keys.erase(it);
}

bool OVKeyURLProtocol::hasKeyForPath(const std::string& path)
{
    initialize();
    std::lock_guard lock(classLock());
    return table().keys.count(path) > 0;
}

std::string OVKeyURLProtocol::keyPathOfURL(std::string_view url)
{
    auto colon = url.find(':');
    if (colon == std::string_view::npos) return {};
    auto rest = url.substr(colon + 1);
    // Without "//" there is no host: "key:abc" gives an empty path.
    if (rest.substr(0, 2) != "//") return {};
    rest.remove_prefix(2);
    auto end = rest.find_first_of("/?#");
    auto authority = rest.substr(0, end);
    if (auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    if (!authority.empty() && authority.front() == '[') {
        auto close = authority.find(']');
        return close == std::string_view::npos ? std::string() : std::string(authority.substr(1, close - 1));
    }
    if (auto port = authority.find(':'); port != std::string_view::npos) authority = authority.substr(0, port);
    return std::string(authority);
}

void OVKeyURLProtocol::startLoading(const net::Request& request, net::UrlProtocolClient& client)
{
    auto path = keyPathOfURL(request.url());
    fnd::Data key;
    bool found = false;
    {
        // The lock covers only the lookup. The client is called after its release, so its
        // callbacks do not hold up other users of the table.
        std::lock_guard lock(classLock());
        auto it = table().keys.find(path);
        if (it != table().keys.end()) {
            key = it->second;
            found = true;
        }
    }
    // An empty key stored under the path counts as missing here, although hasKeyForPath answers
    // true for it.
    if (!found || key.empty()) {
        client.didFailWithError(fnd::Error::make(kKeyErrorDomain, 1, "No stream key is known for this playback."));
        return;
    }
    net::HeaderFields headers;
    headers["Content-Length"] = std::to_string(key.size());
    // The client gets the response first, then the data, then the end of the load; the local key
    // is wiped only after these calls, as didLoadData is given a pointer into it.
    client.didReceiveResponse(net::Response(request.url(), 200, headers), net::CacheStoragePolicy::NotAllowed);
    client.didLoadData(key.data(), key.size());
    client.didFinishLoading();
    wipe(key);
}
