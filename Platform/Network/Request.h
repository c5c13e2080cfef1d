#pragma once
// An HTTP request as the loading classes take it: URL, method, header fields, body, time-out
// and cache policy. A plain value: copying it makes the mutable copy.

#include "Platform/Foundation/Value.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace net {

// Header names compare without regard to case; the spelling first set is kept.
struct HeaderNameLess {
    bool operator()(std::string_view a, std::string_view b) const;
    using is_transparent = void;
};
using HeaderFields = std::map<std::string, std::string, HeaderNameLess>;

// There is no cache in this layer: every policy loads from the network. The value is kept so
// that requests carry what their makers asked for.
enum class CachePolicy : int {
    UseProtocolCachePolicy = 0,
    ReloadIgnoringLocalCacheData = 1,
    ReturnCacheDataElseLoad = 2,
    ReturnCacheDataDontLoad = 3,
};

class Request {
public:
    static constexpr double kDefaultTimeoutInterval = 60.0;

    Request() = default;
    explicit Request(std::string url, CachePolicy policy = CachePolicy::UseProtocolCachePolicy,
                     std::optional<double> timeoutInterval = std::nullopt);

    const std::string& url() const { return url_; }
    void setUrl(std::string url) { url_ = std::move(url); }

    // "GET" unless set.
    const std::string& method() const { return method_; }
    void setMethod(std::string method) { method_ = std::move(method); }

    const HeaderFields& allHeaderFields() const { return headers_; }
    // The value of a header field (any case), or nullopt.
    std::optional<std::string> valueForHeaderField(std::string_view name) const;
    // Replaces the field; an empty value removes it.
    void setValueForHeaderField(const std::string& value, const std::string& name);
    // Appends to an existing field with ", ".
    void addValueForHeaderField(const std::string& value, const std::string& name);

    const fnd::Data& body() const { return body_; }
    void setBody(fnd::Data body) { body_ = std::move(body); }

    // The longest a load may sit idle (connect, waiting for the answer, between pieces of the
    // body) before it fails as timed out. 60 s unless set; a session uses its configuration's
    // request time-out for requests whose own was never set.
    double timeoutInterval() const { return timeout_.value_or(kDefaultTimeoutInterval); }
    bool hasExplicitTimeoutInterval() const { return timeout_.has_value(); }
    void setTimeoutInterval(double seconds) { timeout_ = seconds; }

    CachePolicy cachePolicy() const { return cachePolicy_; }
    void setCachePolicy(CachePolicy policy) { cachePolicy_ = policy; }

    // Whether the load may go over an idle connection an earlier load to the same scheme, host
    // and port left open, and may leave its own open for a later one (HTTP keep-alive). Off
    // unless set. A reused HTTPS connection raises the trust challenge again, with the
    // certificates of its handshake, before any request byte.
    bool allowsConnectionReuse() const { return allowsConnectionReuse_; }
    void setAllowsConnectionReuse(bool allows) { allowsConnectionReuse_ = allows; }

    // A dictionary of URL, method, header fields, body and time-out, for archiving a request
    // (resume data); fromValue gives nullopt for a value that is not such a dictionary.
    fnd::Value toValue() const;
    static std::optional<Request> fromValue(const fnd::Value& value);

    bool operator==(const Request&) const = default;

private:
    std::string url_;
    std::string method_ = "GET";
    HeaderFields headers_;
    fnd::Data body_;
    std::optional<double> timeout_;
    CachePolicy cachePolicy_ = CachePolicy::UseProtocolCachePolicy;
    bool allowsConnectionReuse_ = false;
};

}  // namespace net
