/*
 * Works out the media type, charset and body length once, at construction, from the header fields.
 * Content-Type is split at its semicolons, and Content-Length counts only when the body is not
 * chunked. Missing or unusable fields leave the defaults: empty strings and -1.
 */
#include "Platform/Network/Response.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace net {

namespace {

std::string trimmed(std::string_view s)
{
    size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
    return std::string(s.substr(b, e - b));
}

std::string lowered(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

bool chunked(const HeaderFields& headers)
{
    auto it = headers.find("Transfer-Encoding");
    return it != headers.end() && lowered(it->second).find("chunked") != std::string::npos;
}

}  // namespace

Response::Response(std::string url, int statusCode, HeaderFields headers)
    : url_(std::move(url)), statusCode_(statusCode), headers_(std::move(headers))
{
    if (auto type = valueForHeaderField("Content-Type")) {
        std::string_view t = *type;
        size_t semicolon = t.find(';');
        mimeType_ = lowered(trimmed(t.substr(0, semicolon)));
        // Each pass takes one parameter and moves t past it, because semicolon is then counted
        // from the start of rest. Text/HTML; Charset="UTF-8" gives the type text/html, then one
        // pass that stores utf-8. A later charset replaces an earlier one.
        while (semicolon != std::string_view::npos) {
            std::string_view rest = t.substr(semicolon + 1);
            semicolon = rest.find(';');
            std::string param = trimmed(rest.substr(0, semicolon));
            size_t eq = param.find('=');
            if (eq != std::string::npos && lowered(trimmed(param.substr(0, eq))) == "charset") {
                std::string value = trimmed(std::string_view(param).substr(eq + 1));
                // The size test keeps a lone quote mark from counting as both ends.
                if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
                textEncodingName_ = lowered(value);
            }
            t = rest;
        }
    }
    if (!chunked(headers_)) {
        if (auto length = valueForHeaderField("Content-Length")) {
            std::string text = trimmed(*length);
            int64_t n = -1;
            auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
            // The number must reach the end of the text: "12, 12" stops at the comma and an
            // overflowing value sets ec, so both leave -1.
            if (ec == std::errc() && end == text.data() + text.size() && n >= 0) expectedContentLength_ = n;
        }
    }
}

std::optional<std::string> Response::valueForHeaderField(std::string_view name) const
{
    auto it = headers_.find(name);
    if (it == headers_.end()) return std::nullopt;
    return it->second;
}

}  // namespace net
