#pragma once
// What a local test server received: one entry per request, and the protocol faults it saw.
// Appended from the server's threads; read as snapshots from any thread.

#include <json/value.h>

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace peers {

struct LoggedRequest {
    uint64_t id = 0;               // 1, 2, ... in arrival order
    double time = 0;               // monotonic seconds
    std::string listener;          // "127.0.0.1:port" the request came in on
    std::string client;            // "127.0.0.1:port" it came from: one per connection
    bool tls = false;              // transport
    std::string method;            // "GET"
    std::string path;              // "/verify" (decoded, without query)
    std::string query;             // raw query text
    std::map<std::string, std::string> queryParams;  // decoded
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;              // first 64 KiB
    std::optional<Json::Value> json;  // the parsed body, where there is one
    std::vector<std::string> events;  // stream events

    // The value of the last header named `name` as it came (names as sent), "" without one.
    std::string header(const std::string& name) const
    {
        std::string found;
        for (const auto& [n, value] : headers)
            if (n == name) found = value;
        return found;
    }
};

class RequestLog {
public:
    static constexpr size_t kBodyLimit = 64 * 1024;

    uint64_t append(LoggedRequest entry);  // returns the id given to it
    void setBody(uint64_t id, const std::string& body);
    void setJson(uint64_t id, Json::Value json);
    void addEvent(uint64_t id, std::string event);
    void addFault(std::string fault);  // a request that broke the protocol

    std::vector<LoggedRequest> entries() const;
    std::vector<LoggedRequest> entries(const std::string& path) const;
    size_t count(const std::string& path) const;
    std::optional<LoggedRequest> last(const std::string& path) const;
    std::vector<std::string> faults() const;
    void clear();

private:
    mutable std::mutex mutex_;
    std::vector<LoggedRequest> entries_;
    std::vector<std::string> faults_;
};

}  // namespace peers
