/*
 * Keeps a request's header fields under names compared without case, and converts the request to
 * and from a dictionary value. HeaderNameLess orders the map, so lookup, replacement and appending
 * all treat "Accept" and "accept" as one field. toValue and fromValue must agree on their key
 * names, and fromValue puts header fields back through the ordinary setter, under the same rules.
 */
#include "Platform/Network/Request.h"

#include <algorithm>
#include <cctype>

namespace net {

namespace {
// Header names are ASCII tokens: only A to Z fold, whatever the process's locale, and without a library call per
// character (every answer's fields are sorted by this).
inline unsigned char folded(char c)
{
    const auto u = static_cast<unsigned char>(c);
    // The difference is an int compared as unsigned, so one test covers both ends: '@' (64) gives
    // -1, which becomes huge and fails, while 'C' (67) gives 2 and turns into 67 | 32 = 99, 'c'.
    return u - 'A' < 26u ? static_cast<unsigned char>(u | 0x20) : u;
}
}  // namespace

bool HeaderNameLess::operator()(std::string_view a, std::string_view b) const
{
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        const unsigned char x = folded(a[i]), y = folded(b[i]);
        if (x != y) return x < y;
    }
    // Equal lengths give false both ways round, which is how the map knows two names are the same.
    return a.size() < b.size();
}

Request::Request(std::string url, CachePolicy policy, std::optional<double> timeoutInterval)
    : url_(std::move(url)), timeout_(timeoutInterval), cachePolicy_(policy)
{
}

std::optional<std::string> Request::valueForHeaderField(std::string_view name) const
{
    auto it = headers_.find(name);
    if (it == headers_.end()) return std::nullopt;
    return it->second;
}

void Request::setValueForHeaderField(const std::string& value, const std::string& name)
{
    auto it = headers_.find(name);
    if (value.empty()) {
        if (it != headers_.end()) headers_.erase(it);
        return;
    }
    if (it != headers_.end())
        it->second = value;
    else
        headers_.emplace(name, value);
}

void Request::addValueForHeaderField(const std::string& value, const std::string& name)
{
    auto it = headers_.find(name);
    if (it == headers_.end())
        headers_.emplace(name, value);
    else
        it->second += ", " + value;
}

fnd::Value Request::toValue() const
{
    fnd::Value v = fnd::Value::dictionary();
    v["URL"] = url_;
    v["method"] = method_;
    fnd::Value headers = fnd::Value::dictionary();
    for (const auto& [name, value] : headers_) headers[name] = value;
    v["headers"] = std::move(headers);
    if (!body_.empty()) v["body"] = body_;
    // Left out when unset, so that a restored request still takes its session's time-out.
    if (timeout_) v["timeout"] = *timeout_;
    v["cachePolicy"] = int64_t(cachePolicy_);
    return v;
}

std::optional<Request> Request::fromValue(const fnd::Value& value)
{
    if (!value.isDictionary() || !value["URL"].isString()) return std::nullopt;
    Request r(value["URL"].asString());
    if (value["method"].isString() && !value["method"].asString().empty()) r.method_ = value["method"].asString();
    for (const auto& [name, field] : value["headers"].asDictionary())
        if (field.isString()) r.setValueForHeaderField(field.asString(), name);
    r.body_ = value["body"].asData();
    if (value["timeout"].isNumber()) r.timeout_ = value["timeout"].asDouble();
    int64_t policy = value["cachePolicy"].asInt(0);
    // Checked before the cast; a stored number outside 0 to 3 leaves the default policy.
    if (policy >= 0 && policy <= 3) r.cachePolicy_ = CachePolicy(policy);
    return r;
}

}  // namespace net
